// ctest-timeout: 360
// Files handed from a later start to the running instance over the user's local socket, both sides in
// this process (the later start's side on a thread of its own, as in another process): the paths
// arrive whole and in order, only a confirmed hand-over counts, an instance that answers too late
// (it hung) drops what it read, the confirmation decides on both sides whatever the clocks do, no
// path goes to or comes from a process of another user, a hundred thousand paths go through, a socket
// left by a dead instance is replaced, a stray connection harms nothing, and the main window comes to
// the front and sends the files down the road of a new video. While the window asks whether to close,
// a later start waits for the answer however long it takes, and then hands its files over or takes
// the instance's place.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/ChildWait.h"
#include "tests/common/Clips.h"
#include "tests/common/ProgramHome.h"
#include "tests/ui/RoadAnswerer.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/FileHandOver.h"
#include "ui/Widget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QThread>
#include <QtEndian>

#include "ui/LaterStart.h"
#include "ui/SingleInstance.h"

#include <atomic>
#include <csignal>

#include <functional>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The later start's side, on a thread of its own.
std::future<bool> sendLater(const QString& name, const QStringList& paths, int timeoutMs = 4000,
                            const FileHandOver::SendOptions& options = FileHandOver::SendOptions())
{
    return std::async(std::launch::async, [name, paths, timeoutMs, options]() {
        return FileHandOver::Send(name, paths, timeoutMs, options);
    });
}

// The first step of a hand-over as a later start writes it.
QByteArray handOverMessage(const QStringList& paths)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint32(0x56444d31) << quint32(paths.size());
    for (const QString& path : paths)
        out << path;
    return message;
}

// The words of a message, big-endian, as a later start or a stray writer puts them.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (const quint32 value : values) {
        char word[4];
        qToBigEndian(value, word);
        bytes.append(word, 4);
    }
    return bytes;
}

// The one user every system has besides root.
const uid_t kNobody = 65534;

// Runs `body` in a child process that has become the user nobody; `body` reports through the pipe
// it is given. The child's pid, or -1. Only root can become another user.
pid_t asNobody(int reportFd, const std::function<void(int)>& body)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::alarm(30); // a child that waits for nothing more ends on its own
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(2);
    body(reportFd);
    ::_exit(0);
}

// Reads one byte from `fd` within `timeoutMs`; 0 when none came.
char readByte(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &c, 1) == 1)
        return c;
    return 0;
}

// Accepts one connection on `listenFd` and counts what it brings until it is closed; -1 when none came
// or it stayed open.
int bytesUntilClosed(int listenFd)
{
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1)
        return -1;
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        return -1;
    int count = 0;
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        char buffer[4096];
        const ssize_t n = ::poll(&q, 1, 20000) == 1 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? count : -1;
        }
        count += static_cast<int>(n);
    }
}

// A Unix socket bound at `path`, not yet listening.
int boundSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

template <typename T>
bool ready(const std::future<T>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A Unix socket at `path` that takes connections into its queue and never answers, or (closed) only
// a file that no one listens behind.
int rawListener(const QString& path, bool keepOpen)
{
    const int fd = boundSocket(path);
    if (fd < 0 || ::listen(fd, 5) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (!keepOpen) {
        ::close(fd);
        return 0;
    }
    return fd;
}

// Counts the activations of a window.
class Activations : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

int countOf(const QString& part)
{
    return TestSupport::infoLogText().count(part);
}

// The real program, in the run folder of this build.
} // namespace

Q_DECLARE_METATYPE(FileHandOver::Step)
Q_DECLARE_METATYPE(FileHandOver::State)
Q_DECLARE_METATYPE(FileHandOver::Sent)
Q_DECLARE_METATYPE(LaterStart::Outcome)

class TestFileHandOver : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    int round = 0;

    // A socket name of its own for each test: a data folder of its own.
    QString freshName()
    {
        const QString folder = work.filePath(QStringLiteral("user-%1").arg(++round));
        QDir().mkpath(folder);
        return FileHandOver::ServerName(folder);
    }

private slots:
    void cleanup()
    {
        ModalHelper::closeAllModals();
        TestSupport::removeStoredJobs();
    }

    void theSocketBelongsToTheUser()
    {
        const QString a = FileHandOver::ServerName(work.filePath(QStringLiteral("a")));
        QCOMPARE(a, FileHandOver::ServerName(work.filePath(QStringLiteral("a")), qEnvironmentVariable("XDG_RUNTIME_DIR")));
        // Named after the data folder like the instance keys.
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("VidmoraFiles_")));
        QVERIFY(FileHandOver::ServerName(work.filePath(QStringLiteral("b"))) != a);
        QCOMPARE(FileHandOver::ServerName(work.filePath(QStringLiteral("a/"))), a);
    }

    // In the user's private runtime folder where the socket's address fits (108 bytes); else in the
    // temporary folder, and where that is too long as well, in /tmp.
    void theSocketLiesWhereItsAddressFits_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("a short runtime folder") << "short";
        QTest::newRow("a runtime folder too long") << "long";
        QTest::newRow("no runtime folder") << "none";
    }
    void theSocketLiesWhereItsAddressFits()
    {
        QFETCH(QString, runtime);
        QTemporaryDir shortFolder(QStringLiteral("/tmp/vr-XXXXXX"));
        QVERIFY(shortFolder.isValid());
        const QString longFolder = shortFolder.filePath(QString(100, QLatin1Char('r')));
        QVERIFY(QDir().mkpath(longFolder));
        const QString folder = runtime == QLatin1String("short") ? shortFolder.path()
                               : runtime == QLatin1String("long") ? longFolder
                                                                  : QString();
        const QString name = FileHandOver::ServerName(work.filePath(QStringLiteral("a")), folder);
        QString expected = shortFolder.path();
        if (runtime != QLatin1String("short")) {
            expected = QDir::cleanPath(QDir::tempPath());
            if (QFile::encodeName(expected + QLatin1Char('/') + QFileInfo(name).fileName()).size() >= 100)
                expected = QStringLiteral("/tmp");
        }
        QCOMPARE(QFileInfo(name).absolutePath(), expected);
        QVERIFY(QFile::encodeName(name).size() < 108);
        // An instance listens there, and a later start finds it.
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/fits.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QStringList got;
        QTRY_VERIFY(!(got += instance.TakeFiles()).isEmpty());
        QCOMPARE(got, QStringList{"/videos/fits.mp4"});
    }

    void handedPathsArriveWholeAndInOrder()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const QStringList paths{QStringLiteral("/videos/a \"quoted\" name.mp4"), QStringLiteral("/videos/line\nbreak.mkv"),
                                QStringLiteral("/视频/假期.mov"), QStringLiteral("/videos/a.mp4")};
        std::future<bool> sent = sendLater(name, paths);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), paths);
        QCOMPARE(instance.TakeFiles(), QStringList());

        // A second later start is heard as well.
        std::future<bool> again = sendLater(name, {QStringLiteral("/videos/b.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(again), 20000);
        QVERIFY(again.get());
        QTRY_COMPARE(arrived.count(), 2);
        QCOMPARE(instance.TakeFiles(), QStringList{"/videos/b.mp4"});
    }

    void noInstanceTakesTheFiles_data()
    {
        QTest::addColumn<QString>("listener");
        QTest::newRow("nothing at the name") << "none";
        QTest::newRow("a socket file no one listens behind") << "stale";
        QTest::newRow("a listener that never answers") << "silent";
    }
    void noInstanceTakesTheFiles()
    {
        QFETCH(QString, listener);
        const QString name = freshName();
        int fd = -1;
        if (listener == QLatin1String("stale"))
            QCOMPARE(rawListener(name, false), 0);
        else if (listener == QLatin1String("silent"))
            QVERIFY((fd = rawListener(name, true)) > 0);
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")}, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(!sent.get());
        if (fd > 0)
            ::close(fd);
    }

    // An instance that hangs while a later start waits for it: the later start gives up, and when
    // the instance goes on, it reads the paths but does not add them, since no confirmation came.
    void aLateInstanceDropsWhatItRead()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const int dropped = countOf(QStringLiteral("left before it confirmed its 1 file(s); they are not added."));
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/late.mp4")}, 1500);
        // This thread is the instance's, and it does not run its events until the later start gave up.
        QVERIFY(!sent.get());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("left before it confirmed its 1 file(s); they are not added.")),
                                  dropped + 1, 15000);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // The later start may be held up at any point after the instance has answered (a busy machine):
    // neither its deadline nor the instance's bound for sending the paths passing then changes
    // anything, the files are taken, and the instance adds them.
    void theConfirmationDecidesWhateverTheClocks_data()
    {
        QTest::addColumn<FileHandOver::Step>("heldAt");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("held after the receipt past the deadline") << FileHandOver::Step::ReceiptRead << 10000;
        QTest::newRow("held after the receipt past the instance's bound") << FileHandOver::Step::ReceiptRead << 200;
        QTest::newRow("held after the confirmation past the deadline") << FileHandOver::Step::ConfirmationWritten << 10000;
    }
    void theConfirmationDecidesWhateverTheClocks()
    {
        QFETCH(FileHandOver::Step, heldAt);
        QFETCH(int, boundMs);
        const QString name = freshName();
        FileHandOver instance;
        instance.SetSendingBound(boundMs);
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const int timeoutMs = 1000;
        FileHandOver::SendOptions options;
        // The instance runs its events meanwhile.
        options.watch = [heldAt, timeoutMs](FileHandOver::Step step) {
            if (step == heldAt)
                QThread::msleep(timeoutMs + 200);
        };
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/held.mp4")}, timeoutMs, options);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), QStringList{"/videos/held.mp4"});
    }

    // A confirmation that did not wait for the receipt (it came with the paths, and the writer was
    // gone before the receipt could be sent) is none.
    void aConfirmationBeforeTheReceiptIsNone()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        auto dropped = []() {
            return countOf(QStringLiteral("did not wait for its receipt, dropped.")) +
                   countOf(QStringLiteral("left before it confirmed its 1 file(s); they are not added."));
        };
        const int before = dropped();
        QLocalSocket writer;
        writer.connectToServer(name);
        QVERIFY(writer.waitForConnected(5000));
        writer.write(handOverMessage({QStringLiteral("/videos/a.mp4")}) + 'C');
        QVERIFY(writer.waitForBytesWritten(5000));
        writer.abort();
        QTRY_COMPARE(dropped(), before + 1);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // Without a runtime folder the socket lies where anyone may listen: a listener of another user
    // hears not one byte, and the later start gives way to the box at once.
    void aListenerOfAnotherUserHearsNothing_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("a listener of the user the start expects not") << false;
        QTest::newRow("a listener run by nobody") << true;
    }
    void aListenerOfAnotherUserHearsNothing()
    {
        QFETCH(bool, real);
        if (real && ::geteuid() != 0)
            QSKIP("only root can run a listener as another user");
        const QString name = freshName();
        const int refusals = countOf(QStringLiteral("not this user; the files are not sent."));
        FileHandOver::SendOptions options;
        int listenFd = -1;
        int report[2] = {-1, -1};
        pid_t child = -1;
        if (real) {
            // Bound here, listening as nobody: a listener's user is the one it listens as.
            listenFd = boundSocket(name);
            QVERIFY(listenFd >= 0);
            QCOMPARE(::pipe(report), 0);
            child = asNobody(report[1], [listenFd](int out) {
                if (::listen(listenFd, 5) != 0)
                    ::_exit(3);
                const char listening = 'L';
                if (::write(out, &listening, 1) != 1)
                    ::_exit(4);
                const int heard = bytesUntilClosed(listenFd);
                if (::write(out, &heard, sizeof heard) != sizeof heard)
                    ::_exit(5);
            });
            QVERIFY(child > 0);
            ::close(listenFd);
            ::close(report[1]);
            QCOMPARE(readByte(report[0], 20000), 'L');
        } else {
            listenFd = rawListener(name, true);
            QVERIFY(listenFd > 0);
            options.user = FileHandOver::ThisUser() + 1;
        }
        QVERIFY(!FileHandOver::Send(name, {QStringLiteral("/videos/private.mp4")}, 4000, options));
        QCOMPARE(countOf(QStringLiteral("not this user; the files are not sent.")), refusals + 1);
        int heard = -1;
        if (real) {
            pollfd p{report[0], POLLIN, 0};
            QCOMPARE(::poll(&p, 1, 20000), 1);
            QCOMPARE(::read(report[0], &heard, sizeof heard), ssize_t(sizeof heard));
            ::close(report[0]);
            int status = 0;
            QCOMPARE(TestSupport::WaitForChild(child, &status), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            heard = bytesUntilClosed(listenFd);
            ::close(listenFd);
        }
        QCOMPARE(heard, 0);
    }

    // Nor does the instance take paths from a process of another user that reached its socket.
    void theInstanceTakesNothingFromAnotherUser_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("an instance that expects another user") << false;
        QTest::newRow("a later start run by nobody") << true;
    }
    void theInstanceTakesNothingFromAnotherUser()
    {
        QFETCH(bool, real);
        if (real && ::geteuid() != 0)
            QSKIP("only root can start a sender as another user");
        const int refusals = countOf(QStringLiteral("not this user, refused."));
        if (!real) {
            const QString name = freshName();
            FileHandOver instance(nullptr, FileHandOver::ThisUser() + 1);
            QVERIFY(instance.Listen(name));
            QSignalSpy spy(&instance, &FileHandOver::filesArrived);
            std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")});
            QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
            QVERIFY(!sent.get());
            QCOMPARE(countOf(QStringLiteral("not this user, refused.")), refusals + 1);
            QCOMPARE(spy.count(), 0);
            QCOMPARE(instance.TakeFiles(), QStringList());
            return;
        }
        // A folder and a socket that nobody may reach, as the shared temporary folder would be.
        QTemporaryDir shared(QStringLiteral("/tmp/vidmora-handover-XXXXXX"));
        QVERIFY(shared.isValid());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
        const QString name = shared.filePath(QStringLiteral("VidmoraFiles_shared"));
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0777), 0);
        QSignalSpy spy(&instance, &FileHandOver::filesArrived);
        const QByteArray message = handOverMessage({QStringLiteral("/videos/planted.mp4")});
        const QByteArray path = QFile::encodeName(name);
        int report[2] = {-1, -1};
        QCOMPARE(::pipe(report), 0);
        const pid_t child = asNobody(report[1], [&message, &path](int out) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            char outcome = 'X'; // could not connect
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                // The instance may have closed the connection before all is written.
                const bool whole = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
                // The receipt, or 'E' when the instance closed the connection.
                outcome = readByte(fd, 20000);
                if (outcome == 0)
                    outcome = 'E';
                if (outcome == 'R' && (!whole || ::send(fd, "C", 1, MSG_NOSIGNAL) != 1))
                    outcome = 'W';
            }
            if (::write(out, &outcome, 1) != 1)
                ::_exit(4);
        });
        QVERIFY(child > 0);
        ::close(report[1]);
        char outcome = 0;
        // Read once: the macro looks at its condition again after the loop.
        QTRY_VERIFY_WITH_TIMEOUT(outcome != 0 || (outcome = readByte(report[0], 0)) != 0, 30000);
        ::close(report[0]);
        int status = 0;
        QCOMPARE(TestSupport::WaitForChild(child, &status), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(outcome, 'E');
        QCOMPARE(countOf(QStringLiteral("not this user, refused.")), refusals + 1);
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("a connection from user 65534, not this user, refused.")));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // As many paths as one hand-over may carry go through, whole and in order.
    void aHundredThousandPathsGoThrough()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        QStringList paths;
        for (int i = 0; i < 100000; ++i)
            paths << QStringLiteral("/videos/season %1/片段 %2.mp4").arg(i / 1000).arg(i);
        std::future<bool> sent = sendLater(name, paths, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 60000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), paths);
    }

    void aSocketLeftByADeadInstanceIsReplaced()
    {
        const QString name = freshName();
        QCOMPARE(rawListener(name, false), 0);
        QVERIFY(QFileInfo::exists(name));
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
    }

    void aStrayConnectionHarmsNothing()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const int strays = countOf(QStringLiteral("FileHandOver, a connection that is no hand-over, dropped."));
        QLocalSocket stray;
        stray.connectToServer(name);
        QVERIFY(stray.waitForConnected(5000));
        stray.write(QByteArray(64, 'x'));
        QTRY_COMPARE(countOf(QStringLiteral("FileHandOver, a connection that is no hand-over, dropped.")), strays + 1);
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);

        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), QStringList{"/videos/a.mp4"});
    }

    // What a later start would never send is no hand-over: the instance closes the connection before
    // any receipt, and adds nothing. A message that stops short is dropped once its time is up.
    void theParserRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const quint32 magic = 0x56444d31;
        const QByteArray onePath = handOverMessage({QStringLiteral("/videos/a.mp4")});
        QTest::newRow("an odd length") << words({magic, 1, 3}) + QByteArray("abc");
        QTest::newRow("a path over 64 KiB") << words({magic, 1, 64 * 1024 + 2});
        QTest::newRow("over 100,000 paths") << words({magic, 100001});
        QTest::newRow("0xFFFFFFFF paths") << words({magic, 0xFFFFFFFF});
        QTest::newRow("a null path (length 0xFFFFFFFF)") << words({magic, 1, 0xFFFFFFFF});
        QTest::newRow("0xFFFFFFFF after a whole path")
            << words({magic, 2}) + onePath.mid(8) + words({0xFFFFFFFF});
        QTest::newRow("a truncated header") << words({magic}) + QByteArray("\0\0", 2);
        QTest::newRow("a truncated path") << words({magic, 1, 20}) + QByteArray("\0/\0v\0i", 6);
        QTest::newRow("a truncated list") << words({magic, 2}) + onePath.mid(8);
    }
    void theParserRefuses()
    {
        QFETCH(QByteArray, bytes);
        const QString name = freshName();
        FileHandOver instance;
        instance.SetSendingBound(300);
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        QLocalSocket writer;
        writer.connectToServer(name);
        QVERIFY(writer.waitForConnected(5000));
        writer.write(bytes);
        QVERIFY(writer.waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QLocalSocket::UnconnectedState, 15000);
        QCOMPARE(writer.readAll(), QByteArray());
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // The longest path that one hand-over may carry is still taken.
    void theLongestPathIsTaken()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const QString longest = QStringLiteral("/") + QString(32 * 1024 - 1, QLatin1Char('v'));
        QCOMPARE(longest.size() * 2, 64 * 1024);
        std::future<bool> sent = sendLater(name, {longest});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), QStringList{longest});
    }

    // An instance that takes no files for now says in place of the receipt what it does: it asks
    // whether to close, or it closes (the byte an older later start knows as "not now"). The later
    // start keeps its files, and they go through once the instance takes files again.
    void laterStartsKeepTheirFilesWhileNoneAreTaken_data()
    {
        QTest::addColumn<FileHandOver::State>("state");
        QTest::addColumn<FileHandOver::Sent>("sent");
        QTest::addColumn<char>("answer");
        QTest::newRow("asking whether to close") << FileHandOver::State::AskingToClose << FileHandOver::Sent::Asking
                                                 << 'A';
        QTest::newRow("closing") << FileHandOver::State::Closing << FileHandOver::Sent::Closing << 'W';
    }
    void laterStartsKeepTheirFilesWhileNoneAreTaken()
    {
        QFETCH(FileHandOver::State, state);
        QFETCH(FileHandOver::Sent, sent);
        QFETCH(char, answer);
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        instance.SetState(state);
        const QStringList paths{QStringLiteral("/videos/kept.mp4")};
        auto send = [&name, &paths]() {
            return std::async(std::launch::async, [name, paths]() {
                return FileHandOver::SendFiles(name, paths, 4000, FileHandOver::SendOptions());
            });
        };
        std::future<FileHandOver::Sent> refused = send();
        QTRY_VERIFY_WITH_TIMEOUT(ready(refused), 20000);
        QCOMPARE(refused.get(), sent);
        // The byte itself, as a later start of any version reads it.
        std::future<char> raw = std::async(std::launch::async, [&name, &paths]() {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(5000))
                return 'X';
            socket.write(handOverMessage(paths));
            char got = 'E';
            if (socket.waitForBytesWritten(5000) && socket.waitForReadyRead(5000))
                socket.getChar(&got);
            return got;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(raw), 20000);
        QCOMPARE(raw.get(), answer);
        QTest::qWait(50);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());

        instance.SetState(FileHandOver::State::Taking);
        std::future<FileHandOver::Sent> taken = send();
        QTRY_VERIFY_WITH_TIMEOUT(ready(taken), 20000);
        QCOMPARE(taken.get(), FileHandOver::Sent::Taken);
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), paths);
    }

    // While the close is asked, the instance tells (laterStartWaits) of a later start that begins to
    // wait, once: not of its tries again, not while it closes, and once more after the question was
    // answered and asked again. (The later starts here are threads of one process, as one later start.)
    void aLaterStartThatBeginsToWaitIsToldOnce_data()
    {
        QTest::addColumn<FileHandOver::State>("state");
        QTest::addColumn<int>("told");
        QTest::newRow("asking whether to close") << FileHandOver::State::AskingToClose << 1;
        QTest::newRow("closing") << FileHandOver::State::Closing << 0;
    }
    void aLaterStartThatBeginsToWaitIsToldOnce()
    {
        QFETCH(FileHandOver::State, state);
        QFETCH(int, told);
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy waits(&instance, &FileHandOver::laterStartWaits);
        const QStringList paths{QStringLiteral("/videos/waits.mp4")};
        auto tryOnce = [&name, &paths]() {
            std::future<FileHandOver::Sent> sent = std::async(std::launch::async, [name, paths]() {
                return FileHandOver::SendFiles(name, paths, 4000, FileHandOver::SendOptions());
            });
            return TestSupport::waitFor([&sent]() { return ready(sent); }, 20000) ? sent.get() : FileHandOver::Sent::NotTaken;
        };
        const FileHandOver::Sent refused =
            state == FileHandOver::State::AskingToClose ? FileHandOver::Sent::Asking : FileHandOver::Sent::Closing;
        instance.SetState(state);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tryOnce(), refused);
        QCOMPARE(waits.count(), told);
        instance.SetState(FileHandOver::State::Taking);
        instance.SetState(state);
        QCOMPARE(tryOnce(), refused);
        QCOMPARE(waits.count(), 2 * told);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // A hand-over whose receipt is out when the instance stops taking files is decided at once, and
    // both sides agree: a confirmation already on its way counts (the files are announced before
    // SetTaking returns), and one that comes after fails in the later start's hands.
    void aReceiptOutWhenTakingStopsIsDecidedAtOnce_data()
    {
        QTest::addColumn<FileHandOver::State>("state");
        QTest::addColumn<bool>("confirmedFirst");
        for (const auto& stop : {std::make_pair("closing", FileHandOver::State::Closing),
                                 std::make_pair("asking", FileHandOver::State::AskingToClose)}) {
            QTest::addRow("%s, the confirmation was on its way", stop.first) << stop.second << true;
            QTest::addRow("%s, the confirmation comes after", stop.first) << stop.second << false;
        }
    }
    void aReceiptOutWhenTakingStopsIsDecidedAtOnce()
    {
        QFETCH(FileHandOver::State, state);
        QFETCH(bool, confirmedFirst);
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        std::atomic<bool> receiptRead{false};
        std::atomic<bool> confirmationWritten{false};
        QSemaphore goOn;
        FileHandOver::SendOptions options;
        options.watch = [&](FileHandOver::Step step) {
            if (step == FileHandOver::Step::ReceiptRead) {
                receiptRead = true;
                goOn.acquire();
            } else {
                confirmationWritten = true;
            }
        };
        const QStringList paths{QStringLiteral("/videos/decided.mp4")};
        std::future<FileHandOver::Sent> sent = std::async(std::launch::async, [&name, &paths, &options]() {
            return FileHandOver::SendFiles(name, paths, 4000, options);
        });
        QTRY_VERIFY_WITH_TIMEOUT(receiptRead, 20000);
        if (confirmedFirst) {
            // The confirmation is in the socket, unread: this thread runs no events meanwhile.
            goOn.release();
            for (int i = 0; i < 2000 && !confirmationWritten; ++i)
                QThread::msleep(5);
            QVERIFY(confirmationWritten);
            QCOMPARE(arrived.count(), 0);
            instance.SetState(state);
            QCOMPARE(arrived.count(), 1);
            QCOMPARE(instance.TakeFiles(), paths);
            QCOMPARE(sent.get(), FileHandOver::Sent::Taken);
        } else {
            instance.SetState(state);
            goOn.release();
            QTRY_VERIFY_WITH_TIMEOUT(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
            // It cannot tell why: it takes the instance as closing, and its next try learns more.
            QCOMPARE(sent.get(), FileHandOver::Sent::Closing);
            QVERIFY(!confirmationWritten);
            QTest::qWait(50);
            QCOMPARE(arrived.count(), 0);
            QCOMPARE(instance.TakeFiles(), QStringList());
        }
    }

    // A later start and an instance that takes no files for now: the later start asks again and takes
    // the instance's place once it has ended, or hands the files over once it takes files again. An
    // instance that asks whether to close is waited for past any bound; one that closes (or stops
    // answering) is waited for within the bound counted from then, and past it the start gives way to
    // the box. The instance here is this thread, the later start another.
    void aLaterStartWaitsForAClosingInstance_data()
    {
        // What the instance does when the start comes (take, ask, close, or there is none), and then,
        // once the start waits (held past the bound when it asks).
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("closingMs");
        QTest::addColumn<LaterStart::Outcome>("outcome");
        QTest::newRow("it takes the files") << "take" << "" << 20000 << LaterStart::Outcome::HandedOver;
        QTest::newRow("it closes and ends while the start waits") << "close" << "end" << 20000
                                                                  << LaterStart::Outcome::BecameInstance;
        QTest::newRow("it closes, then takes files again") << "close" << "take" << 20000
                                                           << LaterStart::Outcome::HandedOver;
        QTest::newRow("it closes and does not end within the bound") << "close" << "" << 1500
                                                                     << LaterStart::Outcome::AlreadyRunning;
        QTest::newRow("nothing listens and no instance runs") << "none" << "" << 20000
                                                              << LaterStart::Outcome::BecameInstance;
        QTest::newRow("it asks past the bound, then takes the files") << "ask" << "take" << 1500
                                                                      << LaterStart::Outcome::HandedOver;
        QTest::newRow("it asks past the bound, then is gone") << "ask" << "end" << 1500
                                                              << LaterStart::Outcome::BecameInstance;
        QTest::newRow("it asks past the bound, then closes and ends") << "ask" << "close and end" << 3000
                                                                      << LaterStart::Outcome::BecameInstance;
        QTest::newRow("it asks past the bound, then closes and does not end")
            << "ask" << "close" << 1500 << LaterStart::Outcome::AlreadyRunning;
        QTest::newRow("it asks past the bound, then stops answering and does not end")
            << "ask" << "go silent" << 1500 << LaterStart::Outcome::AlreadyRunning;
    }
    void aLaterStartWaitsForAClosingInstance()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(int, closingMs);
        QFETCH(LaterStart::Outcome, outcome);
        const QString name = freshName();
        const QString keys = QStringLiteral("VidmoraLaterStart-%1-%2").arg(QCoreApplication::applicationPid()).arg(round);
        auto owner = std::make_unique<SingleInstance>(keys, keys + QStringLiteral("-segment"));
        auto instance = std::make_unique<FileHandOver>();
        if (first == QLatin1String("none")) {
            owner.reset();
            instance.reset();
        } else {
            QVERIFY(owner->Acquire());
            QVERIFY(instance->Listen(name));
            if (first == QLatin1String("ask"))
                instance->SetState(FileHandOver::State::AskingToClose);
            else if (first == QLatin1String("close"))
                instance->SetState(FileHandOver::State::Closing);
        }
        // The later start's lines of its wait, its lines of each try, and the instance's refusals.
        const QString answerWait = QStringLiteral("file(s) wait for the answer.");
        const QString endWait = QStringLiteral("ms for it to end.");
        const QString eachTry = QStringLiteral("the running instance takes no files now.");
        const QString askedRefusal = QStringLiteral("it keeps them until the close is answered.");
        const int answerWaits = countOf(answerWait);
        const int endWaits = countOf(endWait);
        const int eachTries = countOf(eachTry);
        const int askedRefusals = countOf(askedRefusal);

        const QStringList paths{QStringLiteral("/videos/waiting.mp4")};
        SingleInstance later(keys, keys + QStringLiteral("-segment"));
        LaterStart::Bounds bounds;
        bounds.closingMs = closingMs;
        std::future<LaterStart::Outcome> started = std::async(std::launch::async, [&]() {
            return LaterStart::HandOver(later, name, paths, bounds);
        });
        const std::function<bool()> done = [&started]() { return ready(started); };
        const auto end = [&]() {
            instance.reset();
            owner.reset();
        };
        // From when the instance closes (or is silent): the later start's bound runs from then.
        QElapsedTimer sinceClose;
        if (first == QLatin1String("ask")) {
            // Its wait has begun once the instance has refused it.
            QTRY_VERIFY_WITH_TIMEOUT(countOf(askedRefusal) > askedRefusals, 10000);
            QVERIFY2(!TestSupport::waitFor(done, closingMs + 500), "the later start gave up while the close was asked");
            if (then == QLatin1String("take")) {
                instance->SetState(FileHandOver::State::Taking);
            } else if (then == QLatin1String("end")) {
                end();
            } else if (then == QLatin1String("go silent")) {
                sinceClose.start();
                instance.reset();
            } else {
                sinceClose.start();
                instance->SetState(FileHandOver::State::Closing);
                if (then == QLatin1String("close and end")) {
                    QTRY_VERIFY_WITH_TIMEOUT(countOf(endWait) > endWaits, 20000);
                    end();
                }
            }
        } else if (first == QLatin1String("close")) {
            QTRY_VERIFY_WITH_TIMEOUT(countOf(endWait) > endWaits, 20000);
            if (then == QLatin1String("end")) {
                QVERIFY(!done());
                end();
            } else if (then == QLatin1String("take")) {
                QVERIFY(!done());
                instance->SetState(FileHandOver::State::Taking);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
        QCOMPARE(started.get(), outcome);
        if (outcome == LaterStart::Outcome::AlreadyRunning && sinceClose.isValid())
            QVERIFY2(sinceClose.elapsed() >= closingMs, "the bound ran before the instance closed");
        // One line for each wait, however many tries it took.
        QVERIFY(countOf(endWait) <= endWaits + 1);
        QCOMPARE(countOf(eachTry), eachTries);
        if (first == QLatin1String("ask")) {
            QCOMPARE(countOf(answerWait), answerWaits + 1);
            QCOMPARE(countOf(askedRefusal), askedRefusals + 1);
        }
        if (!instance)
            return;
        // The confirmation reaches the instance when it next runs its events.
        QStringList got;
        if (outcome == LaterStart::Outcome::HandedOver) {
            QTRY_VERIFY_WITH_TIMEOUT(!(got += instance->TakeFiles()).isEmpty(), 10000);
            QCOMPARE(got, paths);
        } else {
            QTest::qWait(50);
            QCOMPARE(instance->TakeFiles(), QStringList());
        }
    }

    // A file opened while the window asks whether to close, with the question held open longer than
    // the program's own bound of a later start: the later start waits for the answer all along. After
    // Cancel the file opens in this window; after OK the later start's bound begins, and it becomes
    // the instance once this one has ended. Its wait is one line of its log, not one for each try.
    void aFileOpenedWhileTheCloseIsAskedWaitsForTheAnswer_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("held past the bound, then Cancel") << false;
        QTest::newRow("held past the bound, then OK") << true;
    }
    void aFileOpenedWhileTheCloseIsAskedWaitsForTheAnswer()
    {
        QFETCH(bool, closes);
        const QString outDir = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        const QString base = closes ? QStringLiteral("asked then closed") : QStringLiteral("asked then kept");
        const QString handed = TestSupport::makeClip(640, 360, true, work.path(), base + QStringLiteral(".mp4"));
        QVERIFY(!handed.isEmpty());
        // The instance as main makes it: its marker, its hand-over and its window.
        const QString name = freshName();
        const QString keys = QStringLiteral("VidmoraAsked-%1-%2").arg(QCoreApplication::applicationPid()).arg(round);
        auto owner = std::make_unique<SingleInstance>(keys, keys + QStringLiteral("-segment"));
        QVERIFY(owner->Acquire());
        auto instance = std::make_unique<FileHandOver>();
        QVERIFY(instance->Listen(name));
        auto window = std::make_unique<Widget>();
        window->show();
        window->AcceptHandOver(instance.get());
        // Listed but neither running nor queued: the close asks, and the queue starts nothing meanwhile.
        auto record = std::make_shared<JobFile>();
        record->Create("/nowhere/held.mp4", "/nowhere/held_output.mp4", "95", "h264", ".mp4");
        window->UIOp_AddJobToRunning(record);
        JobManager::JobPtr job = JobManager::Instance().AddExistingJob(record);
        JobManager::Instance().AddToRunningJobs(job);

        const LaterStart::Bounds bounds = LaterStart::ProgramBounds();
        const QString answerWait = QStringLiteral("file(s) wait for the answer.");
        const QString endWait = QStringLiteral("ms for it to end.");
        const QString eachTry = QStringLiteral("the running instance takes no files now.");
        const QString askedRefusal = QStringLiteral("it keeps them until the close is answered.");
        const int answerWaits = countOf(answerWait);
        const int endWaits = countOf(endWait);
        const int eachTries = countOf(eachTry);
        const int askedRefusals = countOf(askedRefusal);
        SingleInstance later(keys, keys + QStringLiteral("-segment"));
        std::future<LaterStart::Outcome> started;
        const std::function<bool()> done = [&started]() { return started.valid() && ready(started); };
        bool waitBegan = false;
        bool heldPast = false;
        QElapsedTimer sinceAnswer;
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      started = std::async(std::launch::async, [&later, name, handed, bounds]() {
                                          return LaterStart::HandOver(later, name, {handed}, bounds);
                                      });
                                      // Its wait has begun once the instance has refused it.
                                      waitBegan = TestSupport::waitFor(
                                          [&]() { return done() || countOf(askedRefusal) > askedRefusals; }, 20000);
                                      // The user thinks longer than the bound, counted from the wait's beginning.
                                      QElapsedTimer held;
                                      held.start();
                                      heldPast = !TestSupport::waitFor(done, bounds.closingMs + 2000);
                                      qInfo("the question was held open for %lld ms, the bound is %d ms",
                                            held.elapsed(), bounds.closingMs);
                                      sinceAnswer.start();
                                      static_cast<QMessageBox*>(w)
                                          ->button(closes ? QMessageBox::Ok : QMessageBox::Cancel)
                                          ->click();
                                  });
        QCOMPARE(window->close(), closes);
        QVERIFY(started.valid());
        QVERIFY(waitBegan);
        QVERIFY2(heldPast, "the later start gave up while the question was open");
        if (!closes) {
            // The file goes the road of a new video in this window.
            RoadAnswerer answers;
            QTRY_VERIFY_WITH_TIMEOUT(done(), 20000);
            QCOMPARE(started.get(), LaterStart::Outcome::HandedOver);
            QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 1 && window->IsAddingIdle(), 60000);
            QCOMPARE(answers.seen, QStringList{QStringLiteral("settings:") + base + QStringLiteral("_output.mp4")});
            QVERIFY(instance->IsTaking());
            JobManager::Instance().RemoveFromRunningJobs(job);
        } else {
            // The window has closed; the later start waits for the instance, which ends as main ends it.
            QTRY_VERIFY_WITH_TIMEOUT(countOf(endWait) > endWaits, 20000);
            QVERIFY(!done());
            window.reset();
            instance.reset();
            owner.reset();
            QTRY_VERIFY_WITH_TIMEOUT(done(), bounds.closingMs + 10000);
            QCOMPARE(started.get(), LaterStart::Outcome::BecameInstance);
            QVERIFY(sinceAnswer.elapsed() < bounds.closingMs);
        }
        // The wait for the answer is one line, and the wait for the end another.
        QCOMPARE(countOf(answerWait), answerWaits + 1);
        QCOMPARE(countOf(endWait), endWaits + (closes ? 1 : 0));
        QCOMPARE(countOf(eachTry), eachTries);
    }

    // A later start of the real program whose files wait for the answer to the close question has no
    // bound of its own, and runs before the program handles SIGTERM: the signal still ends it at
    // once. This process plays the instance that asks.
    void aLaterStartWaitingForTheAnswerEndsOnSigterm()
    {
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        TestSupport::ProgramHome home(QStringLiteral("vidmora-asked-later-start"));
        SingleInstance marker(SingleInstance::UserKey(QStringLiteral("Vidmora"), home.dataFolder()),
                              SingleInstance::UserKey(QStringLiteral("VidmoraObject"), home.dataFolder()));
        QVERIFY(marker.Acquire());
        FileHandOver instance;
        QVERIFY(instance.Listen(FileHandOver::ServerName(home.dataFolder(), home.dir.filePath(QStringLiteral("runtime")))));
        instance.SetState(FileHandOver::State::AskingToClose);
        const QString askedRefusal = QStringLiteral("it keeps them until the close is answered.");
        const int refusals = countOf(askedRefusal);

        QProcess later;
        later.setProcessEnvironment(home.environment());
        later.start(TestSupport::ProgramPath(), {QStringLiteral("/videos/asked.mp4")});
        QVERIFY(later.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(countOf(askedRefusal) > refusals, 30000);
        QCOMPARE(later.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(later.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 10000);
        // Ended by the signal itself, not by a handler that would have gone on to the box.
        QCOMPARE(later.exitStatus(), QProcess::CrashExit);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    // A close that begins while a later start's confirmation is on its way gives way to the files:
    // they are the window's, so it stays open and opens them, and it goes on taking files.
    void aCloseGivesWayToFilesConfirmedAsItBegins()
    {
        const QString outDir = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        const QString handed = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("as closing.mp4"));
        QVERIFY(!handed.isEmpty());
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        auto window = std::make_unique<Widget>();
        window->show();
        window->AcceptHandOver(&instance);

        std::atomic<bool> receiptRead{false};
        std::atomic<bool> confirmationWritten{false};
        QSemaphore goOn;
        FileHandOver::SendOptions options;
        options.watch = [&](FileHandOver::Step step) {
            if (step == FileHandOver::Step::ReceiptRead) {
                receiptRead = true;
                goOn.acquire();
            } else {
                confirmationWritten = true;
            }
        };
        std::future<FileHandOver::Sent> sent = std::async(std::launch::async, [&name, &handed, &options]() {
            return FileHandOver::SendFiles(name, {handed}, 4000, options);
        });
        QTRY_VERIFY_WITH_TIMEOUT(receiptRead, 20000);
        goOn.release();
        for (int i = 0; i < 2000 && !confirmationWritten; ++i)
            QThread::msleep(5);
        QVERIFY(confirmationWritten);
        RoadAnswerer answers;
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(sent.get(), FileHandOver::Sent::Taken);
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 1 && window->IsAddingIdle(), 60000);
        QCOMPARE(answers.seen, QStringList{"settings:as closing_output.mp4"});
        QVERIFY(instance.IsTaking());
    }

    // While the window asks whether to close, later starts keep their files; after Cancel the window
    // takes files again.
    void filesWaitWhileTheCloseIsAsked()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        auto window = std::make_unique<Widget>();
        window->show();
        window->AcceptHandOver(&instance);
        auto record = std::make_shared<JobFile>();
        record->Create("/nowhere/asked.mp4", "/nowhere/asked_output.mp4", "95", "h264", ".mp4");
        window->UIOp_AddJobToRunning(record);
        // Listed but neither running nor queued (ended, not yet reported): the close asks, and the
        // queue starts nothing meanwhile.
        JobManager::JobPtr job = JobManager::Instance().AddExistingJob(record);
        JobManager::Instance().AddToRunningJobs(job);

        const QStringList paths{QStringLiteral("/videos/while asked.mp4")};
        auto send = [&name, &paths]() {
            return std::async(std::launch::async, [name, paths]() {
                return FileHandOver::SendFiles(name, paths, 4000, FileHandOver::SendOptions());
            });
        };
        FileHandOver::Sent whileAsked = FileHandOver::Sent::Taken;
        bool asked = false;
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      asked = true;
                                      std::future<FileHandOver::Sent> sent = send();
                                      if (TestSupport::waitFor([&sent] { return ready(sent); }, 20000))
                                          whileAsked = sent.get();
                                      static_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
                                  });
        QVERIFY(!window->close());
        QVERIFY(asked);
        QCOMPARE(whileAsked, FileHandOver::Sent::Asking);
        QCOMPARE(instance.TakeFiles(), QStringList());
        QVERIFY(instance.IsTaking());
        // The file goes the road now (it is refused: there is no such file).
        RoadAnswerer answers;
        std::future<FileHandOver::Sent> after = send();
        QTRY_VERIFY_WITH_TIMEOUT(ready(after), 20000);
        QCOMPARE(after.get(), FileHandOver::Sent::Taken);
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 1 && window->IsAddingIdle(), 60000);
        QVERIFY(answers.seen.value(0).contains(QStringLiteral("while asked.mp4")));
        JobManager::Instance().RemoveFromRunningJobs(job);
    }

    // The running window: it comes to the front and the handed file goes the whole road to a job;
    // files handed over before the window took the socket are not lost.
    void theWindowComesToTheFrontAndAddsTheFiles()
    {
        const QString outDir = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        const QString early = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("early.mp4"));
        const QString handed = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("handed.mp4"));
        QVERIFY(!early.isEmpty() && !handed.isEmpty());

        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        std::future<bool> before = sendLater(name, {early});
        QTRY_VERIFY_WITH_TIMEOUT(ready(before), 20000);
        QVERIFY(before.get());

        auto window = std::make_unique<Widget>();
        window->show();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        RoadAnswerer answers;
        answers.start = QStringList{QStringLiteral("handed_output.mp4")};
        window->AcceptHandOver(&instance);
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 1 && window->IsAddingIdle(), 60000);
        QCOMPARE(answers.seen, QStringList{"settings:early_output.mp4"});

        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        Activations activations;
        window->installEventFilter(&activations);
        // The window comes to the front before the road's dialogs show.
        bool frontFirst = false;
        answers.beforeSettings = [&](SettingWindow1File*) { frontFirst = activations.count > 0; };
        std::future<bool> sent = sendLater(name, {handed});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 2 && window->IsAddingIdle(), 60000);
        QVERIFY(frontFirst);
        QCOMPARE(answers.seen.last(), QStringLiteral("settings:handed_output.mp4"));
        QCOMPARE(window->UIOp_GetRowCount_Running(), 1);
        const QString id = QString::fromStdString(window->UIOp_GetJobID(JobTable::Transcoding, 0));
        JobFile record;
        record.Load(QDir(QString::fromStdString(GetAppJobFileDir())).filePath(id + ".jobfile").toStdString());
        QCOMPARE(QString::fromStdString(record.GetInputFile()), handed);
        JobManager::Instance().StopJob(id.toStdString());
    }
};

VIDMORA_GUI_TEST_MAIN(TestFileHandOver)
#include "tst_filehandover.moc"
