// ctest-timeout: 180
// ctest-labels: x11
// ctest-sources: XSession.cpp
// The main window's offer of a downloaded installer at start-up, with real files in the "appdata"
// folder and the real box. The answers that end the program run in a child process each, since the
// end of the event loop cannot be undone inside one test program. Where the offer and the window open
// is seen on a real X server with a window manager (Xvfb with openbox), in a child on that display.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/ui/WindowDriver.h"
#include "tests/ui/XSession.h"

#include "Util/AppGlobals.h"
#include "Util/SystemActions.h"
#include "Util/TxtUtil.h"
#include "ui/Widget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

namespace {

// Set only in the environment of the child started by answersThatEndTheProgram. programEnds skips
// unless it is set, so the rows that end the event loop run only in that child.
const char* const kChildVariable = "VIDMORA_INSTALLER_OFFER_CHILD";
// Marks the child on the X display: the parent test skips when it is set, and
// childOfferOverTheWindow skips when it is not.
const char* const kX11ChildVariable = "VIDMORA_INSTALLER_OFFER_X11_CHILD";

// The folder where these tests place the record and installers, expecting the window's start-up
// offer to find them there.
QString appData()
{
    return QString::fromStdString(GetAppDataDir());
}

// Removes only files, not folders, so each row starts without a record or installer.
void clearAppData()
{
    QDir dir(appData());
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
}

// The record text is written as UTF-8; the write's result is not checked here.
void writeRecord(const QString& text)
{
    TxtUtil::WriteUtf8File((appData() + QStringLiteral("/installer_info.dat")).toStdString(), text.toStdString());
}

// The content is irrelevant; if the open fails, no file is made and the row's file list shows it.
void writeInstaller(const QString& version)
{
    QFile file(appData() + QStringLiteral("/installer_") + version + QStringLiteral(".exe"));
    if (file.open(QIODevice::WriteOnly))
        file.write("installer");
}

QStringList appDataFiles()
{
    QStringList names = QDir(appData()).entryList(QDir::Files);
    names.sort();
    return names;
}

// notInstallEnabled starts true and changes only if the box has a "Not install" button.
struct OfferSeen
{
    bool shown = false;
    QString title;
    QString text;
    bool notInstallEnabled = true;
    QStringList buttons;
};

// Watches for the offer and answers it with the button of that text (empty: Escape).
void answerOffer(OfferSeen* seen, const QString& answer)
{
    // Registers a handler for the next QMessageBox. Everything is recorded before answering, since
    // a click closes the box. An empty answer presses Escape, and an answer that matches no button
    // just closes the box.
    WindowDriver::onModal<QMessageBox>([seen, answer](QMessageBox* box) {
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons << b->text();
            if (b->text() == QLatin1String("Not install"))
                seen->notInstallEnabled = b->isEnabled();
        }
        if (answer.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == answer) {
                b->click();
                return;
            }
        }
        box->close();
    });
}

} // namespace

class TestInstallerOfferWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each row starts with an empty recorder and an empty appdata folder.
    void init()
    {
        TestSupport::recorder().clear();
        clearAppData();
    }

    // Closes any box a failing row left open, so it cannot answer for the next test.
    void cleanup() { ModalHelper::closeAllModals(); }

    void programGoesOn_data()
    {
        // An empty record writes no file at all.
        QTest::addColumn<QString>("record");       // empty: no record file
        QTest::addColumn<QStringList>("installers");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QStringList>("remaining");
        const QString info = QStringLiteral("installer_info.dat");
        QTest::newRow("nothing downloaded") << QString() << QStringList() << false << QStringList();
        QTest::newRow("leftover installer of the running version")
            << QString() << QStringList{"1.1.2"} << false << QStringList();
        QTest::newRow("same version") << "1.1.2,false" << QStringList{"1.1.2"} << false << QStringList();
        QTest::newRow("recorded installer missing") << "1.2.0,false" << QStringList() << false << QStringList{info};
        // "1.2.0;rm" is not a safe version text, so the record is deleted and nothing is offered.
        QTest::newRow("version that is no version")
            << "1.2.0;rm,false" << QStringList() << false << QStringList();
        QTest::newRow("newer, not installed")
            << "1.2.0,false" << QStringList{"1.2.0"} << true << QStringList{info, "installer_1.2.0.exe"};
    }

    void programGoesOn()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, installers);
        QFETCH(bool, offered);
        QFETCH(QStringList, remaining);
        if (!record.isEmpty())
            writeRecord(record);
        for (const QString& version : installers)
            writeInstaller(version);

        OfferSeen seen;
        // The handler must be in place before Widget is built, because the offer opens inside its
        // constructor; seen.shown is therefore already final right after construction.
        answerOffer(&seen, QStringLiteral("Not install"));
        Widget window;
        QCOMPARE(seen.shown, offered);
        if (offered) {
            QCOMPARE(seen.title, QStringLiteral("Vidmora - Found new version!"));
            // The text joins the running version 1.1.2 with the recorded version.
            QCOMPARE(seen.text, QStringLiteral("Current version:1.1.2, downloaded new version:1.2.0\n"
                                               "Do you want to install the new version?"));
            QVERIFY(seen.notInstallEnabled);
        }
        // After "Not install", or with no offer, the program goes on: the window shows, and
        // nothing is started.
        window.show();
        QTest::qWait(400);
        QVERIFY(window.isVisible());
        remaining.sort();
        QCOMPARE(appDataFiles(), remaining);
        QVERIFY(TestSupport::recorder().calls().empty());
        ModalHelper::closeAllModals();
    }

    // The offer opens before the window shows, centred over where the window then shows: the window
    // manager places neither of them elsewhere.
    void theOfferOpensWhereTheWindowShows()
    {
        if (qEnvironmentVariableIsSet(kX11ChildVariable))
            QSKIP("runs the child");
        // A session that cannot start because its tools are absent skips the test; any other
        // failure to start fails it.
        XSession session(QSize(1280, 1024));
        if (!session.start()) {
            if (session.missing())
                QSKIP(qPrintable(session.why()));
            QFAIL(qPrintable(session.why()));
        }
        QProcessEnvironment env = session.clientEnvironment();
        env.insert(QString::fromLatin1(kX11ChildVariable), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Reruns this same test binary with only the child's test function as its argument, on the
        // session's display.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childOfferOverTheWindow")});
        // Kills the child if it takes more than 150 seconds, then waits again so it is reaped
        // before its output is read.
        const bool finished = child.waitForFinished(150000);
        if (!finished)
            child.kill();
        child.waitForFinished(10000);
        const QString output = QString::fromUtf8(child.readAll());
        // The child's verdict and where it failed, not only the end of its output.
        QStringList verdict;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("FAIL")) || line.contains(QLatin1String("Loc: [")) ||
                line.startsWith(QLatin1String("PASS")) || line.startsWith(QLatin1String("SKIP")))
                verdict << line;
        }
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(verdict.join(QLatin1Char('\n')) + QStringLiteral("\n") + output.right(3000)));
        // The PASS line is required as well, because a child that skipped would also exit with
        // code 0.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestInstallerOfferWindow::childOfferOverTheWindow()")),
                 qPrintable(output.right(3000)));
    }

    void childOfferOverTheWindow()
    {
        if (!qEnvironmentVariableIsSet(kX11ChildVariable))
            QSKIP("runs in a child process of theOfferOpensWhereTheWindowShows");
        // Ensures the child really uses the X server, since the placement checks read window
        // positions through it.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        writeRecord(QStringLiteral("1.2.0,false"));
        writeInstaller(QStringLiteral("1.2.0"));
        // Where the window manager shows the offer, read while it shows.
        bool offerManaged = false;
        QRect offer;
        // Reads where the window manager put the box while it is still open. It waits up to 30 s
        // for the box to appear in the stacking list, then takes its rectangle and clicks "Not
        // install" so the constructor can return.
        WindowDriver::onModal<QMessageBox>([&](QMessageBox* box) {
            XProbe probe;
            const auto id = static_cast<XProbe::Window>(box->winId());
            offerManaged = probe.isOpen() &&
                           TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, 30000);
            if (offerManaged)
                offer = probe.clientRect(id);
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == QLatin1String("Not install"))
                    b->click();
            }
        });
        Widget window;
        QVERIFY(offerManaged);
        window.show();
        XProbe probe;
        const auto id = static_cast<XProbe::Window>(window.winId());
        // The window is managed once its id appears in the stacking list, as with the box.
        QVERIFY(probe.isOpen() && TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, 30000));
        const QRect shown = probe.clientRect(id);
        const QRect screen = window.screen()->availableGeometry();
        const QString where = QStringLiteral("offer %1,%2 %3x%4; window %5,%6 %7x%8")
                                  .arg(offer.x()).arg(offer.y()).arg(offer.width()).arg(offer.height())
                                  .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
        QVERIFY2(screen.contains(shown), qPrintable(where));
        // Centred over the window, give or take the window manager's frame.
        const QPoint apart = offer.center() - shown.center();
        // The 40-pixel tolerance absorbs the window manager's frame between the two rectangles.
        QVERIFY2(qAbs(apart.x()) <= 40 && qAbs(apart.y()) <= 40, qPrintable(where));
    }

    // Each row runs programEnds in a child process of its own.
    void answersThatEndTheProgram_data()
    {
        // The column exists only to give each row a tag; the tag picks the matching programEnds
        // row in the child.
        QTest::addColumn<int>("unused");
        QTest::newRow("exit") << 0;
        QTest::newRow("escape") << 0;
        QTest::newRow("install forced") << 0;
    }

    void answersThatEndTheProgram()
    {
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // "programEnds:tag" makes the child run that single data row.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("programEnds:") + tag});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // The tag is part of the checked PASS line, so this row's case ran in the child and was
        // not skipped.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestInstallerOfferWindow::programEnds(") + tag),
                 qPrintable(output));
    }

    void programEnds_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("installed");
        QTest::newRow("exit") << "1.2.0,false" << "Exit" << false << false;
        // "yes" is not forced, and an empty answer presses Escape.
        QTest::newRow("escape") << "1.2.0,yes" << QString() << false << false;
        QTest::newRow("install forced") << "1.2.0,true" << "Install" << true << true;
    }

    void programEnds()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in a child process of answersThatEndTheProgram");
        QFETCH(QString, record);
        QFETCH(QString, answer);
        QFETCH(bool, forced);
        QFETCH(bool, installed);
        writeRecord(record);
        writeInstaller(QStringLiteral("1.2.0"));
        const QString installer = appData() + QStringLiteral("/installer_1.2.0.exe");

        OfferSeen seen;
        answerOffer(&seen, answer);
        Widget window;
        QVERIFY(seen.shown);
        // "Not install" is disabled exactly when the record says forced.
        QCOMPARE(seen.notInstallEnabled, !forced);
        QCOMPARE(seen.buttons.size(), 3);
        QVERIFY(seen.buttons.contains(QStringLiteral("Install")));
        QVERIFY(seen.buttons.contains(QStringLiteral("Exit")));

        // As main does: the window is shown and the event loop starts; it ends by itself shortly after.
        window.show();
        QEventLoop loop;
        // The timer would end the loop with 7 after 5 s, so a return of 0 means the program ended
        // the loop itself, and the elapsed check requires that to happen within 2 s.
        QTimer::singleShot(5000, &loop, [&loop]() { loop.exit(7); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(loop.exec(), 0);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!window.isVisible());

        // Neither file is removed here: after an install the next start tidies up.
        QCOMPARE(appDataFiles(), (QStringList{"installer_1.2.0.exe", "installer_info.dat"}));
        const auto calls = TestSupport::recorder().calls();
        // Only the forced install starts anything: one startDetached of the installer, which has
        // owner-execute permission by then.
        if (installed) {
            QCOMPARE(calls.size(), std::size_t(1));
            QCOMPARE(calls[0].action, std::string("startDetached"));
            QCOMPARE(QString::fromStdString(calls[0].target), installer);
            QVERIFY(QFile::permissions(installer) & QFileDevice::ExeOwner);
        } else {
            QVERIFY(calls.empty());
        }
    }
};

VIDMORA_GUI_TEST_MAIN(TestInstallerOfferWindow)
#include "tst_installeroffer_window.moc"
