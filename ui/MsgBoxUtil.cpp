#include "ui/MsgBoxUtil.h"

#include "Util/AppGlobals.h"
#include "Util/StringUtil.h"
#include "online/SSCValues.h"
#include "ui/CountDownMsgBox.h"
#include "ui/DesktopPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>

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

// ---- A box within the screen ----
// A box may show texts from outside the program (the server's notice, the support contacts, a version
// of the installer, a file name) of any length. Qt's message box grows with its text without bound: the
// box then stands taller than the screen, with its title bar and buttons out of reach. A text that
// does not fit moves into a read-only text area of bounded size, which scrolls; a title that does not
// fit is cut, with "…". Short texts keep the box as Qt lays it out.

// Room for what a window manager adds around a box: the title bar above and the borders.
int frameWidthAllowance(const QFontMetrics& fm)
{
    return fm.height();
}
int frameHeightAllowance(const QFontMetrics& fm)
{
    return 4 * fm.height();
}

// The available area of the screen a box opens on: that of the window it opens over (the program's
// window, for a box without a parent), where the box is centred; else, with no window to open over,
// of the screen where the pointer is, where Qt then puts it.
QRect roomFor(const QMessageBox& box, QWidget* window)
{
    const QScreen* screen = nullptr;
    if (const QWidget* over = DesktopPlatform::WindowOpenedOver(&box, window))
        screen = over->screen();
    if (screen == nullptr)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The widest a box may get, as Qt's message box bounds it and as the screen holds it with its frame.
int widestBox(const QRect& room, const QFontMetrics& fm)
{
    const int screenWidth = room.width();
    const int qtLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    return qMax(1, qMin(qtLimit, room.width() - frameWidthAllowance(fm)));
}

struct BoxParts
{
    QGridLayout* grid = nullptr;
    QLabel* label = nullptr;
    QLabel* icon = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

BoxParts partsOf(QMessageBox& box)
{
    BoxParts parts;
    parts.grid = qobject_cast<QGridLayout*>(box.layout());
    parts.label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    parts.icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    parts.buttons = box.findChild<QDialogButtonBox*>();
    return parts;
}

// The width a box's text column loses to the icon and the margins.
int besideText(const BoxParts& parts)
{
    const QMargins margins = parts.grid->contentsMargins();
    int beside = margins.left() + margins.right();
    if (parts.icon != nullptr && !parts.icon->isHidden())
        beside += parts.icon->sizeHint().width() + qMax(0, parts.grid->horizontalSpacing());
    return beside;
}

// The height a box needs besides its text: its margins, buttons and check box.
int besideTextHeight(QMessageBox& box, const BoxParts& parts)
{
    const QMargins margins = parts.grid->contentsMargins();
    const int spacing = qMax(0, parts.grid->verticalSpacing());
    int beside = margins.top() + margins.bottom() + spacing;
    if (parts.buttons != nullptr)
        beside += parts.buttons->sizeHint().height();
    if (QCheckBox* check = box.checkBox())
        beside += check->sizeHint().height() + spacing + 7;
    return beside;
}

// Whether `text` shows whole in the box's label within the screen: measured wrapped at the narrowest
// width Qt gives a long text, which makes it the tallest it gets; a word wider than the widest box
// does not fit.
bool textFits(QMessageBox& box, const BoxParts& parts, const QRect& room, const QString& text)
{
    const QFontMetrics fm(parts.label->font());
    const int widest = widestBox(room, fm) - besideText(parts);
    const int narrowest = qMax(1, qMin(widest, qMin(room.width() / 2, 500) - besideText(parts)));
    const int tallest = room.height() - frameHeightAllowance(fm) - besideTextHeight(box, parts);
    const QRect needed = fm.boundingRect(QRect(0, 0, narrowest, INT_MAX / 4), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return needed.width() <= widest && needed.height() <= tallest;
}

// Puts `text` into a read-only text area above the label, as wide as a comfortable line or the
// screen allows and as tall as the text or the screen allows; it scrolls beyond. The label stays below
// it when it says something else (`labelShown`, a countdown), and is hidden otherwise.
void showInTextArea(QMessageBox& box, const QString& text, const QRect& room, bool labelShown)
{
    const BoxParts parts = partsOf(box);
    if (parts.grid == nullptr || parts.label == nullptr)
        return;
    const QFontMetrics fm(parts.label->font());
    auto* area = new QPlainTextEdit;
    area->setObjectName(QStringLiteral("longText"));
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setPlainText(text);

    const int width = qMax(fm.averageCharWidth() * 20,
                           qMin(fm.averageCharWidth() * 72, widestBox(room, fm) - besideText(parts)));
    const int chrome = 2 * area->frameWidth() + 2 * int(area->document()->documentMargin()) + 2;
    const int scrollBar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const QString rest = labelShown ? parts.label->text() : QString();
    const int spacing = qMax(0, parts.grid->verticalSpacing());
    const int restHeight =
        rest.isEmpty() ? 0
                       : fm.boundingRect(QRect(0, 0, width, INT_MAX / 4), Qt::TextWordWrap, rest).height() + spacing;
    const int tallest = qMax(fm.height() * 3, room.height() - frameHeightAllowance(fm) -
                                                  besideTextHeight(box, parts) - restHeight);
    const QRect needed = fm.boundingRect(QRect(0, 0, qMax(1, width - chrome - scrollBar), INT_MAX / 4),
                                         Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextExpandTabs, text);
    area->setFixedSize(width, qMin(tallest, needed.height() + chrome + fm.height()));

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("longTextColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(spacing);
    layout->addWidget(area);
    // The label leaves the box's grid for the column (the grid lets go of a widget given elsewhere).
    layout->addWidget(parts.label);
    if (!labelShown)
        parts.label->hide();
    parts.grid->addWidget(column, 0, 1, 1, 1);
}

// A title a title bar cannot show whole on the screen is cut to what it can, marked with "…".
void boundTitle(QMessageBox& box, const QRect& room)
{
    const QString title = box.windowTitle();
    const int widest = widestBox(room, QFontMetrics(QApplication::font()));
    if (DesktopPlatform::TitleBarWidth(title) <= widest)
        return;
    const QString mark = QStringLiteral("…");
    int low = 0;
    int high = title.size();
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (DesktopPlatform::TitleBarWidth(title.left(mid) + mark) <= widest)
            low = mid;
        else
            high = mid - 1;
    }
    box.setWindowTitle(title.left(low) + mark);
}

// A message box is as wide as its texts and buttons need, and Qt leaves room for the title by a
// measure of its own that a window manager's title bar, with its buttons and bold type, outgrows (the
// title then shows as "…"). An invisible item beside the buttons widens the box's layout to what the
// title bar needs; the box keeps it through every later resize (a countdown's new text).
void widenForTitle(QMessageBox& box, const QRect& room)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (grid == nullptr || buttons == nullptr)
        return;
    const int index = grid->indexOf(buttons);
    if (index < 0)
        return;
    const QMargins margins = grid->contentsMargins();
    const int wanted = qMin(DesktopPlatform::TitleBarWidth(box.windowTitle()),
                            widestBox(room, QFontMetrics(QApplication::font())));
    const int width = wanted - margins.left() - margins.right();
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
    const QRect room = roomFor(box, window);
    boundTitle(box, room);
    const BoxParts parts = partsOf(box);
    if (parts.grid != nullptr && parts.label != nullptr && box.findChild<QPlainTextEdit*>(QStringLiteral("longText")) == nullptr &&
        !textFits(box, parts, room, box.text())) {
        // The label keeps the text (what the box says), hidden; the text area shows it.
        showInTextArea(box, box.text(), room, false);
    }
    widenForTitle(box, room);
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
    const QString notice = u8(text);
    const QString countdown = QStringLiteral("   %1 ") + QObject::tr("seconds to close this window automatically");
    CountDownMsgBox box(u8(title), notice + QStringLiteral("\n\n\n") + countdown, QMessageBox::Information,
                        QMessageBox::Ok, parent, 11);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.SetCount(11);
    box.button(QMessageBox::Ok)->setText(QObject::tr("Close this window"));
    // A notice too long for the screen goes into a text area that scrolls; the countdown stays below it,
    // in view.
    const QRect room = roomFor(box, parent);
    const BoxParts parts = partsOf(box);
    if (parts.grid != nullptr && parts.label != nullptr &&
        !textFits(box, parts, room, notice + QStringLiteral("\n\n\n") + countdown.arg(10))) {
        box.SetTextTemplate(countdown);
        box.setText(countdown.arg(10));
        showInTextArea(box, notice, room, true);
    }
    Exec(box, parent);
}
