// ctest-timeout: 60
// Keeping the machine awake: the login manager's "sleep:idle" inhibitor and the screen saver's
// inhibitor are taken at construction and released at destruction. A private message bus stands in
// for the system and session buses, with small stand-ins for the two services; without a bus nothing
// happens and nothing waits.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include "tests/common/TestMain.h"
#include "tests/ui/PrivateBus.h"

#include "ui/KeepAwake.h"
#include "ui/Widget.h"

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

class FakeLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::mutex mutex;
    QStringList calls;
    int readEnd = -1;

public slots:
    // Makes a pipe and records the call as its four arguments joined with '|', e.g.
    // "sleep:idle|Vidmora|Transcoding videos|block". It hands out the write end as the lock and
    // keeps the read end for the test. If the pipe fails, it returns an invalid descriptor and
    // records nothing.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        std::lock_guard<std::mutex> lock(mutex);
        calls << QStringList{what, who, why, mode}.join('|');
        // Only the latest call's read end is kept; a second Inhibit replaces it.
        readEnd = fds[0];
        QDBusUnixFileDescriptor lockFd(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return lockFd;
    }
};

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::mutex mutex;
    QStringList calls;

public slots:
    // The cookie is always 4711, which is why the release is expected as "UnInhibit|4711".
    uint Inhibit(const QString& application, const QString& reason)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls << "Inhibit|" + application + "|" + reason;
        return 4711;
    }
    void UnInhibit(uint cookie)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls << "UnInhibit|" + QString::number(cookie);
    }
};

class KeepAwakeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> privateBus;
    QString address;
    QThread serviceThread;
    FakeLogin1* login1 = nullptr;
    FakeScreenSaver* screenSaver = nullptr;

    // The slots append on serviceThread, so the list is copied under the service's mutex instead
    // of being read directly.
    QStringList calls(FakeScreenSaver* s)
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        return s->calls;
    }
    QStringList calls(FakeLogin1* s)
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        return s->calls;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        privateBus = std::make_unique<PrivateBus>();
        address = privateBus->address;
        QVERIFY2(!address.isEmpty(), "the private bus gave no address");
        // The program's own buses are this private one, for the main window's test below.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

        // The stand-in services answer on a thread of their own, as services in other processes do.
        login1 = new FakeLogin1;
        screenSaver = new FakeScreenSaver;
        // Moved before registration, so the bus delivers each incoming call on serviceThread while
        // the test thread blocks waiting for the reply.
        login1->moveToThread(&serviceThread);
        screenSaver->moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection services = QDBusConnection::connectToBus(address, QStringLiteral("services"));
        QVERIFY(services.isConnected());
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), login1,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), screenSaver,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void cleanupTestCase()
    {
        // The connection is dropped before the thread stops, and the objects are deleted only
        // after wait(), so no slot can run on a deleted object.
        QDBusConnection::disconnectFromBus(QStringLiteral("services"));
        serviceThread.quit();
        serviceThread.wait();
        delete login1;
        delete screenSaver;
        privateBus.reset();
    }

    void bothInhibitorsHoldForTheObjectsLifetime()
    {
        // A connection separate from "services", so calls travel over the bus as they would
        // between processes.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("program"));
        QVERIFY(bus.isConnected());
        int readEnd = -1;
        {
            // The same connection serves as both the system bus and the session bus.
            KeepAwake awake(QStringLiteral("Transcoding videos"), bus, bus);
            QVERIFY(awake.HoldsSleepInhibitor());
            QVERIFY(awake.HoldsScreenSaverInhibitor());
            QCOMPARE(calls(login1), QStringList{"sleep:idle|Vidmora|Transcoding videos|block"});
            QCOMPARE(calls(screenSaver), QStringList{"Inhibit|Vidmora|Transcoding videos"});
            {
                std::lock_guard<std::mutex> lock(login1->mutex);
                readEnd = login1->readEnd;
            }
            QVERIFY(readEnd >= 0);
            // The lock is still open: nothing to read, no hang-up.
            struct pollfd p = {readEnd, POLLIN, 0};
            // A timeout of 0 only checks the pipe: a closed write end would make the read end
            // readable, so poll would return 1.
            QCOMPARE(::poll(&p, 1, 0), 0);
        }
        // Released: the screen saver heard of it and the lock's descriptor is closed.
        QCOMPARE(calls(screenSaver).value(1), QStringLiteral("UnInhibit|4711"));
        struct pollfd p = {readEnd, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 2000), 1);
        char c;
        // A read of 0 bytes confirms end of file, not data written into the pipe.
        QCOMPARE(::read(readEnd, &c, 1), ssize_t(0));
        ::close(readEnd);
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }

    void theMainWindowKeepsTheMachineAwakeWhileItExists()
    {
        // Calls from the earlier test are skipped by starting at this count.
        const int before = calls(screenSaver).size();
        auto window = std::make_unique<Widget>();
        QCOMPARE(calls(screenSaver).mid(before), QStringList{"Inhibit|Vidmora|Transcoding videos"});
        // Two calls: one from bothInhibitorsHoldForTheObjectsLifetime and one from the window's
        // construction.
        QCOMPARE(calls(login1).size(), 2);
        window->show();
        QTest::qWait(100);
        // Showing the window and running events for 100 ms adds no second Inhibit.
        QCOMPARE(calls(screenSaver).size(), before + 1);
        window.reset();
        QCOMPARE(calls(screenSaver).mid(before),
                 (QStringList{"Inhibit|Vidmora|Transcoding videos", "UnInhibit|4711"}));
    }

    void withoutABusNothingHappensAndNothingWaits()
    {
        // The path does not exist, so this connection never connects.
        QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/vidmora-test-bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        QElapsedTimer clock;
        clock.start();
        {
            KeepAwake awake(QStringLiteral("Transcoding videos"), none, none);
            QVERIFY(!awake.HoldsSleepInhibitor());
            QVERIFY(!awake.HoldsScreenSaverInhibitor());
        }
        // Neither the calls nor the release may block for a reply; a full second is the limit.
        QVERIFY(clock.elapsed() < 1000);
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }

    void aBusWithoutTheServicesIsNoBother()
    {
        // A second private bus on which nobody offers the two services.
        PrivateBus empty;
        QVERIFY(!empty.address.isEmpty());
        QDBusConnection bus = QDBusConnection::connectToBus(empty.address, QStringLiteral("empty"));
        QVERIFY(bus.isConnected());
        QElapsedTimer clock;
        clock.start();
        {
            KeepAwake awake(QStringLiteral("Transcoding videos"), bus, bus);
            QVERIFY(!awake.HoldsSleepInhibitor());
            QVERIFY(!awake.HoldsScreenSaverInhibitor());
        }
        // On a bus with no such services, each call fails once the bus reports the missing name.
        // That allows more time than a dead connection, but it must still finish in under 3000 ms.
        QVERIFY(clock.elapsed() < 3000);
        QDBusConnection::disconnectFromBus(QStringLiteral("empty"));
    }
};

VIDMORA_GUI_TEST_MAIN(KeepAwakeTest)
#include "tst_keepawake.moc"
