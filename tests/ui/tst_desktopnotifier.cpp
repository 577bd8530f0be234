// ctest-timeout: 120
// Desktop notifications when jobs end, against a notification service of the test's own on a private
// message bus: while the program is in the background, the jobs that complete or fail in one
// progress snapshot give one notification with the program's name, the file names and "completed"
// or "failed"; while the window or one of the program's dialogs is active, none. Without a notification service (or without a bus)
// the log says so once and the tables go on as before.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/PrivateBus.h"

#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/DesktopNotifier.h"
#include "ui/ShowDeviceID.h"
#include "ui/Widget.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <QThread>
#include <QWindow>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace {

// One Notify call as the service received it.
struct Notification
{
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

class RecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        std::lock_guard<std::mutex> lock(mutex);
        calls << Notification{appName, icon, summary, body, hints};
        return static_cast<uint>(calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    std::mutex mutex;
    QList<Notification> calls;
};

// Another program's window in front: a window of no widget, which the program does not count as one of
// its own (another program's window cannot be made here; on the desktop, the program then has no
// active window either).
struct OtherProgram : QWindow
{
    OtherProgram()
    {
        resize(200, 100);
        show();
    }
    // The program's windows all lose the focus.
    void comeToFront()
    {
        requestActivate();
        QTRY_VERIFY(QGuiApplication::focusWindow() == this);
        QTRY_VERIFY(QApplication::activeWindow() == nullptr);
    }
};

// The tables of the window with a notifier wired to them as the window wires its own, and another
// program's window that can take the focus from them.
struct NotifiedTables : JobTablesFixture
{
    OtherProgram other;
    DesktopNotifier notifier;

    explicit NotifiedTables(const QDBusConnection& bus)
        : notifier(&host, bus)
    {
        tables.jobsEnded = [this](const std::vector<std::string>& completed, const std::vector<std::string>& failed) {
            std::vector<DesktopNotifier::EndedJob> ended;
            for (const std::string& id : completed)
                ended.push_back({JobManager::Instance().FindJob(id)->GetJobFile()->GetInputFile(), true});
            for (const std::string& id : failed)
                ended.push_back({JobManager::Instance().FindJob(id)->GetJobFile()->GetInputFile(), false});
            notifier.JobsEnded(ended);
        };
    }
    void activate(QWidget& w)
    {
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
    }
    void activate(OtherProgram& w) { w.comeToFront(); }
};

const JobsProgressMap::mapped_type kDone{"0.000000", "1.000000"};
JobsProgressMap::mapped_type failedEntry()
{
    return {JobsProgressFailedText(), JobsProgressFailedText()};
}

const char* const kNoService = "DesktopNotifier, no desktop notification service";

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus;
    QThread serviceThread;
    RecordingNotifications* service = nullptr;

    QDBusConnection program() { return QDBusConnection::connectToBus(bus->address, QStringLiteral("program")); }

private slots:
    void initTestCase()
    {
        bus = std::make_unique<PrivateBus>();
        if (bus->address.isEmpty())
            QFAIL("dbus-daemon gave no private bus (package dbus-daemon)");
        // The window's own notifier uses the session bus: this private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toUtf8());
        // The service answers on a thread of its own, as a service in another process does.
        service = new RecordingNotifications;
        service->moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection services = QDBusConnection::connectToBus(bus->address, QStringLiteral("services"));
        QVERIFY(services.isConnected());
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("services"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        serviceThread.quit();
        serviceThread.wait();
        delete service;
        bus.reset();
    }
    void cleanup() { TestSupport::removeStoredJobs(); }

    void oneJobEndedInTheBackground_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("category");
        QTest::newRow("completed") << true << "Transcoding completed" << "holiday & friends.mp4: completed"
                                   << "transfer.complete";
        QTest::newRow("failed") << false << "Transcoding failed" << "holiday & friends.mp4: failed"
                                << "transfer.error";
    }
    void oneJobEndedInTheBackground()
    {
        QFETCH(bool, completed);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(QString, category);
        NotifiedTables f(program());
        f.activate(f.other);
        const std::string job = f.addIdleRunningRow("holiday & friends");
        const int before = service->received().size();
        f.deliver({{job, completed ? kDone : failedEntry()}});
        QTRY_COMPARE(service->received().size(), before + 1);
        const Notification n = service->received().last();
        QCOMPARE(n.appName, QStringLiteral("Vidmora"));
        QCOMPARE(n.summary, summary);
        // The file name is plain text: a service that reads markup shows the "&" as it is.
        QCOMPARE(n.body, QString(body).replace(QStringLiteral("&"), QStringLiteral("&amp;")));
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(), category);
        // The row went where it goes without notifications.
        QCOMPARE(f.tables.FindJobRow(completed ? JobTable::Completed : JobTable::Transcoding, job), 0);
    }

    void severalJobsInOneSnapshotGiveOneNotification()
    {
        NotifiedTables f(program());
        f.activate(f.other);
        const std::string a = f.addIdleRunningRow("a");
        const std::string b = f.addIdleRunningRow("b");
        const std::string c = f.addIdleRunningRow("c");
        const std::string busy = f.addIdleRunningRow("busy");
        const int before = service->received().size();
        f.deliver({{a, kDone}, {b, failedEntry()}, {c, kDone}, {busy, {"12.000000", "0.400000"}}});
        QTRY_COMPARE(service->received().size(), before + 1);
        const Notification n = service->received().last();
        QCOMPARE(n.summary, QStringLiteral("3 transcoding jobs ended"));
        QStringList lines = n.body.split(QLatin1Char('\n'));
        lines.sort();
        QCOMPARE(lines, (QStringList{"a.mp4: completed", "b.mp4: failed", "c.mp4: completed"}));
        // A snapshot in which nothing ends tells nothing.
        f.deliver({{busy, {"6.000000", "0.700000"}}});
        QTest::qWait(200);
        QCOMPARE(service->received().size(), before + 1);
    }

    void nothingWhileTheWindowIsActive()
    {
        NotifiedTables f(program());
        f.activate(f.host);
        const std::string job = f.addIdleRunningRow("watched");
        const std::string later = f.addIdleRunningRow("unwatched");
        const int before = service->received().size();
        f.deliver({{job, kDone}});
        // The window in the background again: the next job's end is told, the one before is not.
        f.activate(f.other);
        f.deliver({{later, kDone}});
        QTRY_COMPARE(service->received().size(), before + 1);
        QCOMPARE(service->received().last().body, QStringLiteral("unwatched.mp4: completed"));
    }

    // One of the program's own windows in front, a dialog over the main window or a box of its own,
    // counts as the program in front: nothing is told then.
    void nothingWhileADialogOfTheProgramIsActive_data()
    {
        QTest::addColumn<bool>("deviceIdBox"); // else a message box without a parent
        QTest::newRow("the device id box") << true;
        QTest::newRow("a box without a parent") << false;
    }
    void nothingWhileADialogOfTheProgramIsActive()
    {
        QFETCH(bool, deviceIdBox);
        NotifiedTables f(program());
        std::unique_ptr<QWidget> dialog;
        if (deviceIdBox)
            dialog = std::make_unique<ShowDeviceID>(&f.host);
        else
            dialog = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Information"),
                                                   QStringLiteral("A question"), QMessageBox::Ok);
        dialog->show();
        f.activate(*dialog);
        QVERIFY(!f.host.isActiveWindow());
        const std::string job = f.addIdleRunningRow("under-a-dialog");
        const std::string later = f.addIdleRunningRow("after-the-dialog");
        const int before = service->received().size();
        f.deliver({{job, kDone}});
        // The program in the background again: the next end is told, the one before is not.
        dialog->close();
        f.activate(f.other);
        f.deliver({{later, kDone}});
        QTRY_COMPARE(service->received().size(), before + 1);
        QCOMPARE(service->received().last().body, QStringLiteral("after-the-dialog.mp4: completed"));
    }

    void theMainWindowNotifies()
    {
        auto window = std::make_unique<Widget>();
        window->show();
        OtherProgram other;
        other.comeToFront();
        auto record = std::make_shared<JobFile>();
        record->Create("/videos/night.mp4", "/out/night_output.mp4", "95", "h264", ".mp4");
        JobManager::Instance().AddExistingJob(record);
        window->UIOp_AddJobToRunning(record);
        const int before = service->received().size();
        window->update_jobsProgress_mainWindowUI(
            QString::fromStdString(EncodeJobsProgress({{record->GetJobID(), kDone}})));
        QTRY_COMPARE(service->received().size(), before + 1);
        QCOMPARE(service->received().last().body, QStringLiteral("night.mp4: completed"));
        QCOMPARE(window->UIOp_GetJobRow_Completed(record->GetJobID()), 0);
    }

    void withoutAServiceTheLogSaysSoOnce_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("a bus without the service") << true;
        QTest::newRow("no bus") << false;
    }
    void withoutAServiceTheLogSaysSoOnce()
    {
        QFETCH(bool, withBus);
        PrivateBus empty;
        QVERIFY(!empty.address.isEmpty());
        const QString name = QStringLiteral("empty-%1").arg(QTest::currentDataTag());
        const QString address = withBus ? empty.address : QStringLiteral("unix:path=/nonexistent/vidmora-test-bus");
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        QCOMPARE(connection.isConnected(), withBus);
        {
            NotifiedTables f(connection);
            f.activate(f.other);
            const int logged = TestSupport::infoLogText().count(kNoService);
            const std::string a = f.addIdleRunningRow("first-" + std::string(QTest::currentDataTag()));
            const std::string b = f.addIdleRunningRow("second-" + std::string(QTest::currentDataTag()));
            f.deliver({{a, kDone}});
            QTRY_COMPARE_WITH_TIMEOUT(TestSupport::infoLogText().count(kNoService), logged + 1, 15000);
            f.deliver({{b, failedEntry()}});
            // The second end is applied as usual, and the log does not repeat itself.
            QCOMPARE(f.tables.FindJobRow(JobTable::Completed, a), 0);
            QVERIFY(f.tables.FindJobRow(JobTable::Transcoding, b) >= 0);
            QTest::qWait(withBus ? 500 : 100);
            QCOMPARE(TestSupport::infoLogText().count(kNoService), logged + 1);
        }
        QDBusConnection::disconnectFromBus(name);
    }
};

VIDMORA_GUI_TEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
