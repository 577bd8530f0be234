// ctest-timeout: 600
// ctest-labels: x11;slow
// ctest-sources: XSession.cpp
// The program's windows as a window manager on a real X server (Xvfb with openbox) meets them, each
// run in a child process on that display:
// - every dialog that blocks the window, built without a parent widget (the settings dialog, a job's
//   "Property", the boxes of the close confirmation, of Empty Recycle Bin and of a notice), is the
//   window's transient as the window manager reads it (WM_TRANSIENT_FOR, the dialog window type),
//   keeps its title bar hints, opens centred over the window and stays above it when the window is
//   raised;
// - on a desktop at 192 dpi (Xft.dpi, no QT_* variable) the window and its dialogs scale whole: twice
//   the device pixels, the menu icon drawn in them, and every text whole in both languages.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/TextFits.h"
#include "tests/ui/WindowDriver.h"
#include "tests/ui/XSession.h"

#include "Util/AppGlobals.h"
#include "Util/ThreadInformationMessageBox.h"
#include "Util/TxtUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/DesktopPlatform.h"
#include "ui/MsgBoxUtil.h"
#include "ui/MyLabel.h"
#include "ui/SettingWindow1File.h"
#include "ui/Widget.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

const char* const kChildVariable = "VIDMORA_X11_CHILD";

bool inChild()
{
    return qgetenv(kChildVariable) == "1";
}

// What the window manager was shown of a dialog while it blocked the window.
struct DialogSeen
{
    bool shown = false;
    bool managed = false;
    XProbe::Window transientFor = 0;
    QStringList types;
    long functions = -1;
    bool restacked = false;
    int dialogLevel = -1; // places in the stacking order, bottom first
    int windowLevel = -1;
    QRect dialog;
    QRect window;
};

// _MOTIF_WM_HINTS functions.
const long kMinimize = 1 << 3;
const long kMaximize = 1 << 4;
const long kClose = 1 << 5;

} // namespace

class TestX11Desktop : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString clip;
    QString longClip;

    // Reads what the window manager knows of `dialog` over `window`, raises the window, reads the
    // stacking order, and closes the dialog.
    static void inspect(QWidget* dialog, XProbe::Window window, DialogSeen* seen)
    {
        XProbe probe;
        seen->shown = true;
        const auto id = static_cast<XProbe::Window>(dialog->winId());
        seen->managed = probe.isOpen() && TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, 30000);
        if (seen->managed) {
            seen->transientFor = probe.transientFor(id);
            seen->types = probe.windowTypes(id);
            seen->functions = probe.motifFunctions(id);
            seen->restacked = probe.raiseAndWaitForRestack(window, 30000);
            const QVector<XProbe::Window> order = probe.stacking();
            seen->dialogLevel = order.indexOf(id);
            seen->windowLevel = order.indexOf(window);
            seen->dialog = probe.clientRect(id);
            seen->window = probe.clientRect(window);
        }
        dialog->close();
    }

    std::shared_ptr<JobFile> storeJob(const QString& input, const QString& outputName, bool deleted)
    {
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (work.path() + QLatin1Char('/') + outputName).toStdString(), "96", "h264",
                       ".mp4");
        record->SetCompleted(true);
        if (deleted)
            record->SetDeleted(true);
        return record;
    }

private slots:
    void initTestCase()
    {
        if (!inChild())
            return;
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DesktopPlatform::UseInterfaceFonts();
        TestSupport::Clip shape(1280, 720, 2);
        clip = TestSupport::makeClip(shape, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!clip.isEmpty());
    }
    void cleanup() { ModalHelper::closeAllModals(); }

    // ---- Run by CTest: each child on a display of its own ----

    void onAnXServerWithAWindowManager_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("dialogs over the window") << "childDialogsStayAbove" << 0 << QSize(1280, 1024);
        // Room for the window at twice its size.
        QTest::newRow("a desktop at 192 dpi") << "childScalesWhole" << 192 << QSize(2560, 1600);
    }
    void onAnXServerWithAWindowManager()
    {
        if (inChild())
            QSKIP("runs the children");
        QFETCH(QString, child);
        QFETCH(int, dpi);
        QFETCH(QSize, screen);
        XSession session(screen, dpi);
        if (!session.start()) {
            if (session.missing())
                QSKIP(qPrintable(session.why()));
            QFAIL(qPrintable(session.why()));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desktop asks for its scale through the X resources alone.
        for (const QString& name : env.keys()) {
            if (name.startsWith(QLatin1String("QT_")))
                env.remove(name);
        }
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), session.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(QDir::currentPath());
        process.start(QCoreApplication::applicationFilePath(), {child});
        QVERIFY(process.waitForStarted(10000));
        const bool finished = process.waitForFinished(400000);
        if (!finished)
            process.kill();
        process.waitForFinished(10000);
        const QString out = QString::fromLocal8Bit(process.readAll());
        QVERIFY2(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestX11Desktop::%1(").arg(child)), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("SKIP   : TestX11Desktop::%1(").arg(child)), qPrintable(out));
    }

    // ---- Run only inside the children started above ----

    void childDialogsStayAbove_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("settings for a new video") << "settings";
        QTest::newRow("property of a job") << "property";
        QTest::newRow("empty recycle bin") << "recycle bin";
        QTest::newRow("notice of a task") << "notice";
        // Last: it leaves a stopped job behind.
        QTest::newRow("close confirmation") << "close";
    }
    void childDialogsStayAbove()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, dialog);
        // Jobs of its own for each window: the job manager keeps those it knows, and a window loads
        // the others.
        const std::string completed = storeJob(clip, QStringLiteral("done_output.mp4"), false)->GetJobID();
        const std::string binned = storeJob(clip, QStringLiteral("binned_output.mp4"), true)->GetJobID();
        Widget window;
        // Away from the middle of the screen, where a dialog without an owner would go.
        window.move(40, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto windowId = static_cast<XProbe::Window>(window.winId());
        {
            XProbe probe;
            QVERIFY(probe.isOpen());
            QVERIFY(TestSupport::waitFor([&]() { return probe.stacking().contains(windowId); }, 30000));
        }
        const bool settings = dialog == QLatin1String("settings") || dialog == QLatin1String("property");
        DialogSeen seen;
        WindowDriver::onModalWhere(
            [settings](QWidget* w) {
                return settings ? qobject_cast<SettingWindow1File*>(w) != nullptr : qobject_cast<QMessageBox*>(w) != nullptr;
            },
            [&](QWidget* w) { inspect(w, windowId, &seen); }, 120000);

        if (dialog == QLatin1String("settings")) {
            WindowDriver::answerFileDialog(clip);
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAdd1File")), Qt::LeftButton);
        } else if (dialog == QLatin1String("property")) {
            QVERIFY(WindowDriver::rightClickRow(window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDone")),
                                                window.UIOp_GetJobRow_Completed(completed),
                                                [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Property")); }));
        } else if (dialog == QLatin1String("recycle bin")) {
            QVERIFY(WindowDriver::rightClickRow(
                window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDel")), window.UIOp_GetJobRow_Del(binned),
                [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Empty Recycle Bin")); }));
        } else if (dialog == QLatin1String("notice")) {
            Util::ThreadInformationMessageBox::show(QStringLiteral("Notice"), QStringLiteral("The service is back."));
        } else {
            // A job runs, so closing the window asks first.
            TestSupport::Clip shape(640, 360, 120);
            shape.audio = false;
            const QString input = TestSupport::makeClip(shape, work.path(), QStringLiteral("long.mp4"));
            QVERIFY(!input.isEmpty());
            auto record = std::make_shared<JobFile>();
            record->Create(input.toStdString(), (work.path() + QStringLiteral("/long_output.mp4")).toStdString(), "95",
                           "h264", ".mp4");
            window.UIOp_AddJobToRunning(record);
            JobManager::Instance().AddJob(record);
            QTRY_VERIFY_WITH_TIMEOUT(JobManager::Instance().GetRunningJobCount() > 0, 30000);
            QVERIFY(!window.close());
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 120000);

        QVERIFY(seen.managed);
        QCOMPARE(seen.transientFor, windowId);
        QCOMPARE(seen.types.value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
        if (settings) {
            // A title bar with a close button only.
            QVERIFY2(seen.functions >= 0, "no _MOTIF_WM_HINTS");
            QVERIFY(seen.functions & kClose);
            QVERIFY(!(seen.functions & (kMinimize | kMaximize)));
        }
        QVERIFY(seen.restacked);
        QVERIFY(seen.windowLevel >= 0);
        QVERIFY2(seen.dialogLevel > seen.windowLevel,
                 qPrintable(QStringLiteral("dialog at %1, window at %2").arg(seen.dialogLevel).arg(seen.windowLevel)));
        const QPoint offset = (seen.dialog.topLeft() + QPoint(seen.dialog.width() / 2, seen.dialog.height() / 2)) -
                              (seen.window.topLeft() + QPoint(seen.window.width() / 2, seen.window.height() / 2));
        QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4,
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4 over window %5,%6 %7x%8")
                                .arg(seen.dialog.x()).arg(seen.dialog.y()).arg(seen.dialog.width()).arg(seen.dialog.height())
                                .arg(seen.window.x()).arg(seen.window.y()).arg(seen.window.width()).arg(seen.window.height())));
    }

    void childScalesWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("cn") << "cn";
        QTest::newRow("en") << "en";
    }
    void childScalesWhole()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, language);
        const InterfaceLanguage interface(language);
        const std::string completed = storeJob(clip, QStringLiteral("done_output.mp4"), false)->GetJobID();
        XProbe probe;
        QVERIFY(probe.isOpen());
        // What the X resources say reaches Qt as the scale, not as larger fonts.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        QCOMPARE(QFontInfo(QApplication::font()).pixelSize(), 12);

        // A saved login, so that the avatar is shown too.
        const QString appData = QString::fromStdString(GetAppDataDir());
        QVERIFY(TxtUtil::WriteUtf8File(GetAppDataDir() + "/" + GetUidFileName(), "42"));
        QVERIFY(TxtUtil::WriteUtf8File(GetAppDataDir() + "/" + GetNicknameFileName(), "Eve"));
        QImage face(100, 100, QImage::Format_RGB32);
        face.fill(Qt::darkCyan);
        QVERIFY(face.save(appData + QStringLiteral("/") + QString::fromStdString(GetFaceImgFileName()), "PNG"));

        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto windowId = static_cast<XProbe::Window>(window.winId());
        QVERIFY(TestSupport::waitFor([&]() { return probe.stacking().contains(windowId); }, 30000));
        QCOMPARE(window.size(), QSize(800, 600));
        QCOMPARE(probe.clientRect(windowId).size(), QSize(1600, 1200));

        MyLabel* menu = nullptr;
        for (MyLabel* label : window.findChildren<MyLabel*>()) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                menu = label;
        }
        QVERIFY(menu != nullptr);
        const QPixmap icon = menu->pixmap(Qt::ReturnByValue);
        QCOMPARE(icon.devicePixelRatio(), 2.0);
        QCOMPARE(icon.size(), menu->size() * 2);
        auto* avatarLabel = window.findChild<QLabel*>(QStringLiteral("lbIcon"));
        QVERIFY(avatarLabel != nullptr);
        // The avatar follows the window once its decoder has answered.
        QVERIFY(TestSupport::waitFor([&]() { return !avatarLabel->pixmap(Qt::ReturnByValue).isNull(); }, 30000));
        const QPixmap avatar = avatarLabel->pixmap(Qt::ReturnByValue);
        QCOMPARE(avatar.devicePixelRatio(), 2.0);
        QCOMPARE(avatar.size(), avatarLabel->size() * 2);

        TextFits fits;
        fits.checkAll(&window);
        for (const bool property : {false, true}) {
            SettingWindow1File settings(nullptr, clip.toStdString(), (work.path() + "/clip_output.mp4").toStdString(),
                                        property, property ? completed : std::string());
            settings.show();
            QVERIFY(QTest::qWaitForWindowExposed(&settings));
            const auto id = static_cast<XProbe::Window>(settings.winId());
            QVERIFY(TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, 30000));
            QCOMPARE(probe.clientRect(id).size(), settings.size() * 2);
            fits.checkAll(&settings);
        }
        QVERIFY2(fits.checked >= 12, qPrintable(QString::number(fits.checked)));
        QVERIFY2(fits.cuts.isEmpty(), qPrintable(fits.cuts.join(QLatin1Char('\n'))));

        // A box, too.
        QSize logical;
        QSize device;
        ModalHelper::onNextModal([&](QWidget* box) {
            const auto id = static_cast<XProbe::Window>(box->winId());
            if (TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, 30000)) {
                logical = box->size();
                device = probe.clientRect(id).size();
            }
            box->close();
        });
        MsgBoxUtil::InfoShutdownFailed(&window);
        QVERIFY(logical.isValid());
        QCOMPARE(device, logical * 2);
    }
};

// As the program does, the scaling is asked for before the application object exists, and the
// screen's own dpi holds (no 96 dpi forced as for the other tests).
int main(int argc, char** argv)
{
    TestSupport::prepareEnvironment();
    DesktopPlatform::ScaleWithTheScreen();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestSupport::afterApplication(true);
        TestX11Desktop tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    TestSupport::cleanupEnvironment();
    return rc;
}

#include "tst_x11desktop.moc"
