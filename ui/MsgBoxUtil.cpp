#include "ui/MsgBoxUtil.h"

#include "Util/AppGlobals.h"
#include "Util/StringUtil.h"
#include "online/SSCValues.h"
#include "ui/CountDownMsgBox.h"
#include "ui/DesktopPlatform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QSpacerItem>

namespace {

QString u8(const std::string& text)
{
    return QString::fromStdString(text);
}

QString appName()
{
    return u8(GetAppName());
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    MsgBoxUtil::Exec(box, parent);
}

// A message box is as wide as its texts and buttons need, and Qt leaves room for the title by a
// measure of its own that a window manager's title bar, with its buttons and bold type, outgrows (the
// title then shows as "…"). An invisible item beside the buttons widens the box's layout to what the
// title bar needs; the box keeps it through every later resize (a countdown's new text).
void widenForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (grid == nullptr || buttons == nullptr)
        return;
    const int index = grid->indexOf(buttons);
    if (index < 0)
        return;
    const QMargins margins = grid->contentsMargins();
    const int width = DesktopPlatform::TitleBarWidth(box.windowTitle()) - margins.left() - margins.right();
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), row, column, rowSpan,
                  columnSpan);
}

void infoBox(QWidget* parent, const QString& key)
{
    information(parent, QObject::tr("Information"), key + QStringLiteral("!"));
}

} // namespace

int MsgBoxUtil::Exec(QMessageBox& box, QWidget* window)
{
    DesktopPlatform::KeepAboveWindow(&box, window);
    widenForTitle(box);
    return box.exec();
}

void MsgBoxUtil::ShowCustomerSupport(QWidget* parent)
{
    const QString email = u8(SSCValues::Get_support_email());
    const QString wechat = u8(SSCValues::Get_support_wechat());

    QString text = QObject::tr("If you're having a problem with our service and need help,go to") +
                   QStringLiteral(":\n\n");
    if (IsLoggedIn())
        text += QObject::tr("Support Wechat") + QStringLiteral(": ") + wechat + QStringLiteral("\n");
    else
        text += QObject::tr("Support Email") + QStringLiteral(": ") + email + QStringLiteral("\n");
    text += QStringLiteral("\n") +
            QObject::tr("Please help to provide DeviceID when you contact customer service") +
            QStringLiteral(".\n\n") + QObject::tr("How to get DeviceID? Menu->DeviceID");

    information(parent, QObject::tr("Customer Support"), text);
}

void MsgBoxUtil::ShowAbout(QWidget* parent)
{
    const QString n = appName();
    const QString v = u8(GetVersion());
    const QString text =
        n + QStringLiteral(" ") + v + QStringLiteral("\n\n") + n + QStringLiteral(", ") +
        QObject::tr("Support various formats transcode to mp4, make transcoding easier and simpler") +
        QStringLiteral("!\n\n") + n + QStringLiteral(" ") +
        QObject::tr("simplify complex audio and video transcoding parameters to only video quality by "
                    "percentage. Through complex calculations, select the optimal transcoding "
                    "parameters for users, greatly reducing the complexity of transcoding and allowing "
                    "users to transcode faster and simpler.");
    information(parent, QObject::tr("About") + n, text);
}

void MsgBoxUtil::InfoTranscodeOngoing(QWidget* parent)
{
    infoBox(parent, QObject::tr("Transcode ongoing, please first stop the all transcoding"));
}

void MsgBoxUtil::InfoOver4K(QWidget* parent)
{
    infoBox(parent,
            QObject::tr("Resolution larger than 4k are not supported (4k and below are supported)"));
}

void MsgBoxUtil::InfoWidthUnder480(QWidget* parent)
{
    infoBox(parent, QObject::tr("Video width less than 480 are not supported"));
}

void MsgBoxUtil::InfoAudioOnly(QWidget* parent)
{
    infoBox(parent, QObject::tr("Not support audio only file"));
}

void MsgBoxUtil::InfoNonVideo(QWidget* parent)
{
    infoBox(parent, QObject::tr("Non video files are not supported"));
}

void MsgBoxUtil::InfoQlv(QWidget* parent)
{
    infoBox(parent, QObject::tr("qlv is in Tencent's private format and currently not supported"));
}

void MsgBoxUtil::InfoQsv(QWidget* parent)
{
    infoBox(parent, QObject::tr("qsv is a private format of iQiyi and is currently not supported"));
}

void MsgBoxUtil::ShowInformation(QWidget* parent, const std::string& title, const std::string& text)
{
    information(parent, u8(title), u8(text));
}

MsgBoxUtil::TotalDeleteAnswer MsgBoxUtil::ConfirmTotalDelete(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, appName(),
                    QObject::tr("Are you sure to completely delete the transcoding task") +
                        QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QObject::tr("OK, delete now") + QStringLiteral("!"));
    box.button(QMessageBox::No)->setText(QObject::tr("Cancel, do not delete") + QStringLiteral("!"));
    auto* check = new QCheckBox(QObject::tr("Also delete the transcoding output files") +
                                QStringLiteral("."));
    check->setChecked(true);
    box.setCheckBox(check);
    Exec(box, parent);

    TotalDeleteAnswer answer;
    answer.confirmed = box.clickedButton() == box.button(QMessageBox::Yes);
    answer.deleteOutput = check->isChecked();
    return answer;
}

void MsgBoxUtil::ShowMapLines(QWidget* parent, const StringMap& map)
{
    QMessageBox box(QMessageBox::NoIcon, appName(), u8(StringUtil::map_to_aligned_str(map)),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QObject::tr("close window"));
    Exec(box, parent);
}

int MsgBoxUtil::AskInstallNewVersion(QWidget* parent, const std::string& currentVersion,
                                     const std::string& downloadedVersion, bool forced)
{
    const QString title = appName() + QStringLiteral(" - ") + QObject::tr("Found new version") +
                          QStringLiteral("!");
    const QString text = QObject::tr("Current version") + QStringLiteral(":") + u8(currentVersion) +
                         QStringLiteral(", ") + QObject::tr("downloaded new version") +
                         QStringLiteral(":") + u8(downloadedVersion) + QStringLiteral("\n") +
                         QObject::tr("Do you want to install the new version") + QStringLiteral("?");
    QMessageBox box(QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok | QMessageBox::Close | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QObject::tr("Install"));
    box.button(QMessageBox::Close)->setText(QObject::tr("Not install"));
    box.button(QMessageBox::Cancel)->setText(QObject::tr("Exit"));
    if (forced)
        box.button(QMessageBox::Close)->setEnabled(false);
    Exec(box, parent);

    QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Ok))
        return 1;
    if (clicked == box.button(QMessageBox::Close))
        return 2;
    if (clicked == box.button(QMessageBox::Cancel))
        return 3;
    return -1;
}

bool MsgBoxUtil::ShutdownCountdown(QWidget* parent, const std::function<bool()>& withdrawn)
{
    const QString textTemplate = QObject::tr("All transcoding tasks have been completed") +
                                 QStringLiteral(",  %1 ") + QObject::tr("seconds to shutdown");
    CountDownMsgBox box(QObject::tr("Shutdown countdown"), textTemplate, QMessageBox::Warning,
                        QMessageBox::Yes | QMessageBox::No, parent, 61);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.SetCount(61);
    box.setWindowTitle(appName());
    box.button(QMessageBox::Yes)->setText(QObject::tr("Shutdown now") + QStringLiteral("!"));
    box.button(QMessageBox::No)->setText(QObject::tr("Cancel shutdown") + QStringLiteral("!"));
    if (withdrawn)
        box.WithdrawWhen(withdrawn);
    Exec(box, parent);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void MsgBoxUtil::InfoLoginNotAvailable(QWidget* parent)
{
    infoBox(parent, QObject::tr("Login is not available"));
}

void MsgBoxUtil::InfoVideoNotReadable(QWidget* parent)
{
    infoBox(parent, QObject::tr("The video could not be read, please try again"));
}

void MsgBoxUtil::InfoShutdownFailed(QWidget* parent)
{
    infoBox(parent, QObject::tr("Shutdown failed"));
}

void MsgBoxUtil::AutoCloseInfo(QWidget* parent, const std::string& title, const std::string& text)
{
    const QString textTemplate = u8(text) + QStringLiteral("\n\n\n   %1 ") +
                                 QObject::tr("seconds to close this window automatically");
    CountDownMsgBox box(u8(title), textTemplate, QMessageBox::Information, QMessageBox::Ok, parent,
                        11);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.SetCount(11);
    box.button(QMessageBox::Ok)->setText(QObject::tr("Close this window"));
    Exec(box, parent);
}
