// ctest-timeout: 180
// No text of the main window, the settings dialog, the two login dialogs or the device-id dialog is
// cut, in either language, with the fonts the program sets up: every button, check box, label (wrapped
// ones at their width), list item, tab and column title fits the room its widget gives it (the widgets
// have fixed sizes, so a wider text would lose its end), and so does the waiting spinner. Line edits
// are left out: they scroll.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/common/ScriptedBrowser.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/TextFits.h"

#include "Util/AppGlobals.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "online/SSCValues.h"
#include "online/login/WaitingWxLogin.h"
#include "online/login/WxLoginWindow.h"
#include "ui/DesktopPlatform.h"
#include "ui/SettingWindow1File.h"
#include "ui/ShowDeviceID.h"
#include "ui/Widget.h"

#include <QLabel>
#include <QTemporaryDir>

#include <memory>

class TestTextFits : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString input;
    std::string jobId;

private slots:
    void initTestCase()
    {
        DesktopPlatform::UseInterfaceFonts();
        ScriptedBrowser::Install();
        TestSupport::Clip clip;
        clip.width = 1920;
        clip.height = 1080;
        clip.duration = 2.0;
        input = TestSupport::makeClip(clip, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!input.isEmpty());
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (work.path() + QStringLiteral("/clip_output.mkv")).toStdString(), "97",
                       "h264", ".mkv");
        JobManager::Instance().AddExistingJob(record);
        jobId = record->GetJobID();
    }

    void noTextIsCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("texts"); // at least this many texts are checked
        const struct { const char* window; int texts; } windows[] = {
            {"main window", 6},        {"settings for a new job", 6}, {"settings of a job", 6},
            {"login wait", 1},         {"login window", 2},           {"login window, long service name", 2},
            {"device id", 4},
        };
        for (const char* language : {"cn", "en"}) {
            for (const auto& w : windows)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(language, w.window)))
                    << language << w.window << w.texts;
        }
    }
    void noTextIsCut()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        QFETCH(int, texts);
        const InterfaceLanguage interface(language);
        std::unique_ptr<QWidget> top;
        const std::string site = SSCValues::Get_login_site();
        if (window == QLatin1String("main window")) {
            top = std::make_unique<Widget>();
        } else if (window == QLatin1String("login wait")) {
            // No login service here: the dialog's fetch ends at once.
            SSCValues::Set_login_site("");
            top = std::make_unique<WaitingWxLogin>(nullptr, "wx");
        } else if (window.startsWith(QLatin1String("login window"))) {
            SSCValues::Set_login_site(window.endsWith(QLatin1String("long service name"))
                                          ? "https://passport-login.social-aggregator.example.com"
                                          : "https://login.example.com");
            top = std::make_unique<WxLoginWindow>(nullptr, "https://127.0.0.1:9/qr");
            SSCValues::Set_login_site(site);
        } else if (window == QLatin1String("device id")) {
            top = std::make_unique<ShowDeviceID>(nullptr);
        } else {
            const bool property = window == QLatin1String("settings of a job");
            top = std::make_unique<SettingWindow1File>(
                nullptr, input.toStdString(), (work.path() + QStringLiteral("/clip_output.mp4")).toStdString(),
                property, property ? jobId : std::string());
        }
        top->show();
        // The login's waiting dialog closes itself as soon as its fetch has ended, which can come before
        // the screen has shown it; its texts are laid out from the show on.
        if (qobject_cast<WaitingWxLogin*>(top.get()) == nullptr)
            QVERIFY(QTest::qWaitForWindowExposed(top.get()));

        TextFits fits;
        fits.checkAll(top.get());
        if (auto* waiting = qobject_cast<WaitingWxLogin*>(top.get()))
            QTRY_VERIFY_WITH_TIMEOUT(waiting->IsTaskDone(), 30000);
        top.reset();
        SSCValues::Set_login_site(site);
        QVERIFY2(fits.checked >= texts, qPrintable(QString::number(fits.checked)));
        QVERIFY2(fits.cuts.isEmpty(), qPrintable(fits.cuts.join(QLatin1Char('\n'))));
    }
};

VIDMORA_GUI_TEST_MAIN(TestTextFits)
#include "tst_textfits.moc"
