// ctest-timeout: 180
// The desktop as a Linux user meets it, checked through Qt on the real widgets: the Windows fonts the
// interface names, and the interface's own font, resolve to the CJK sans face the install brings (one
// face for Chinese, digits and Latin), Qt's own texts (standard buttons, the file dialogs) follow the interface language, and both
// file dialogs start in a folder of the user's instead of the program's own folder.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "ui/DesktopPlatform.h"
#include "ui/MsgBoxUtil.h"
#include "ui/MyLabel.h"
#include "ui/SettingWindow1File.h"
#include "ui/Widget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

namespace {

// What a file dialog showed when it opened.
struct DialogSeen
{
    QString folder;
    QString lookIn;
    QString fileName;
    QString accept;
    QString cancel;
};

// Records the next file dialog and cancels it.
void recordFileDialog(DialogSeen* seen)
{
    WindowDriver::onModal<QFileDialog>([seen](QFileDialog* dialog) {
        seen->folder = dialog->directory().absolutePath();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            seen->lookIn = label->text();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel")))
            seen->fileName = label->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            for (QAbstractButton* b : box->buttons()) {
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    seen->accept = b->text();
                else if (box->buttonRole(b) == QDialogButtonBox::RejectRole)
                    seen->cancel = b->text();
            }
        }
        dialog->reject();
    });
}

QPushButton* button(Widget& window, const char* name)
{
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

class TestDesktopPlatform : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString input;

private slots:
    void initTestCase()
    {
        DesktopPlatform::UseInterfaceFonts();
        input = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!input.isEmpty());
    }
    void cleanup() { ModalHelper::closeAllModals(); }

    // ---- Fonts ---------------------------------------------------------------------------------------

    void windowsFontsResolveToOneCjkSansFace_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("output folder line (微软雅黑)") << "lineEditOutputDir";
        QTest::newRow("quality list of the settings dialog (SimSun)") << "quality";
        QTest::newRow("format list of the settings dialog (SimSun)") << "format";
        QTest::newRow("add button (the interface's own font)") << "btnAdd1File";
        QTest::newRow("help link of the settings dialog (SimSun under a style sheet)") << "help";
    }
    void windowsFontsResolveToOneCjkSansFace()
    {
        QFETCH(QString, where);
        Widget window;
        SettingWindow1File settings(nullptr, input.toStdString(), (work.path() + "/out.mp4").toStdString(), false,
                                    std::string());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QWidget* widget = where == QLatin1String("quality")  ? settings.QualityCombo()
                          : where == QLatin1String("format") ? settings.FormatCombo()
                          : where == QLatin1String("help")   ? settings.findChild<MyLabel*>()
                                                             : window.findChild<QWidget*>(where);
        QVERIFY(widget != nullptr);
        QCOMPARE(QFontInfo(widget->font()).family(), DesktopPlatform::CjkSansFace());
        // That one face draws digits, Latin letters and Chinese alike: nothing falls back to another.
        const QFontMetrics metrics(widget->font());
        for (const QChar c : QStringLiteral("95%(recommended)输出视频质量"))
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
    }

    // ---- Qt's own texts ------------------------------------------------------------------------------

    void standardButtonsSpeakTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // OK, Cancel, Yes, No
        QTest::newRow("cn") << "cn" << QStringList{"确定", "取消", "是(&Y)", "否(&N)"};
        QTest::newRow("en") << "en" << QStringList{"OK", "Cancel", "&Yes", "&No"};
    }
    void standardButtonsSpeakTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        const InterfaceLanguage interface(language);
        QCOMPARE(interface.Translators().QtLoaded(), language == QLatin1String("cn"));

        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        QCOMPARE((QStringList{box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text(),
                              box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()}),
                 texts);

        // The program's own information box shows the same OK.
        QString shown;
        ModalHelper::onNextModal([&shown](QWidget* w) {
            auto* info = qobject_cast<QMessageBox*>(w);
            shown = info->button(QMessageBox::Ok)->text();
            info->button(QMessageBox::Ok)->click();
        });
        MsgBoxUtil::ShowInformation(nullptr, "DebugInfo", "bin folder not found");
        QCOMPARE(shown, texts.at(0));
    }

    void theAddDialogStartsAtHomeInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // look in, file name, accept, cancel
        QTest::newRow("cn") << "cn" << QStringList{"查找范围：", "文件名称(&N)：", "打开(&O)", "取消"};
        QTest::newRow("en") << "en" << QStringList{"Look in:", "File &name:", "&Open", "Cancel"};
    }
    void theAddDialogStartsAtHomeInTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // No file has been taken through the dialog yet.
        UserSettings::instance().SetAddVideoDir(std::string());
        const InterfaceLanguage interface(language);
        Widget window;
        window.show();
        DialogSeen seen;
        recordFileDialog(&seen);
        QTest::mouseClick(button(window, "btnAdd1File"), Qt::LeftButton);
        QCOMPARE(seen.folder, QDir::homePath());
        QCOMPARE(seen.folder, TestSupport::homeDir());
        QCOMPARE((QStringList{seen.lookIn, seen.fileName, seen.accept, seen.cancel}), texts);
    }

    // ---- Dialogs without a parent widget --------------------------------------------------------------

    // The settings dialog of a new video has no parent widget (its flags stay), yet a window manager
    // keeps it above the window it blocks: the window is its transient parent while it runs.
    void theSettingsDialogStaysAboveTheWindowItBlocks()
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool seen = false;
        QWidget* parent = &window;
        QWindow* transientParent = nullptr;
        Qt::WindowType type = Qt::Widget;
        WindowDriver::answerFileDialog(input);
        WindowDriver::onModal<SettingWindow1File>([&](SettingWindow1File* dialog) {
            seen = true;
            parent = dialog->parentWidget();
            transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            type = dialog->windowType();
            dialog->close();
        }, 60000);
        QTest::mouseClick(button(window, "btnAdd1File"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QCOMPARE(parent, static_cast<QWidget*>(nullptr));
        QVERIFY(window.windowHandle() != nullptr);
        QCOMPARE(transientParent, window.windowHandle());
        // Qt's X11 plugin writes WM_TRANSIENT_FOR for dialog-type windows only (tst_x11desktop reads it
        // on an X server with a window manager).
        QCOMPARE(type, Qt::Dialog);
    }

    // ---- The output-folder dialog's start ------------------------------------------------------------

    void theOutputDialogStartsInTheOutputFolder_data()
    {
        QTest::addColumn<QString>("stored"); // relative to the work folder
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("expected"); // "stored" or "home"
        QTest::newRow("stored folder") << "Videos/我的 输出" << true << "stored";
        QTest::newRow("stored folder gone") << "gone/away" << false << "home";
    }
    void theOutputDialogStartsInTheOutputFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, exists);
        QFETCH(QString, expected);
        const QString folder = work.filePath(stored);
        if (exists)
            QVERIFY(QDir().mkpath(folder));
        const std::string before = UserSettings::instance().GetStoredOutputDir();
        UserSettings::instance().SetOutputDir(folder.toStdString());

        const InterfaceLanguage interface(QStringLiteral("cn"));
        Widget window;
        window.show();
        DialogSeen seen;
        recordFileDialog(&seen);
        QTest::mouseClick(button(window, "btnChangeOutput"), Qt::LeftButton);
        QCOMPARE(seen.folder, expected == QLatin1String("home") ? QDir::homePath() : folder);
        QCOMPARE(seen.accept, QStringLiteral("选择(&C)"));
        UserSettings::instance().SetOutputDir(before);
    }
};

VIDMORA_GUI_TEST_MAIN(TestDesktopPlatform)
#include "tst_desktopplatform.moc"
