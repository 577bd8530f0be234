// ctest-timeout: 180
// Files handed from a later start to the running instance over the user's local socket, both sides in
// this process (the later start's side on a thread of its own, as in another process): the paths
// arrive whole and in order, only a confirmed hand-over counts, an instance that answers too late
// (it hung) drops what it read, the confirmation decides on both sides whatever the clocks do, no
// path goes to or comes from a process of another user, a hundred thousand paths go through, a socket
// left by a dead instance is replaced, a stray connection harms nothing, and the main window comes to
// the front and sends the files down the road of a new video.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/RoadAnswerer.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/FileHandOver.h"
#include "ui/Widget.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QThread>
#include <QtEndian>

#include "ui/LaterStart.h"
#include "ui/SingleInstance.h"

#include <atomic>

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

} // namespace

Q_DECLARE_METATYPE(FileHandOver::Step)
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
        // In the user's private runtime folder, named after the data folder like the instance keys.
        QCOMPARE(QFileInfo(a).absolutePath(), QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath());
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("VidmoraFiles_")));
        QVERIFY(FileHandOver::ServerName(work.filePath(QStringLiteral("b"))) != a);
        QCOMPARE(FileHandOver::ServerName(work.filePath(QStringLiteral("a/"))), a);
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
            QCOMPARE(::waitpid(child, &status, 0), child);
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
        QCOMPARE(::waitpid(child, &status, 0), child);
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

    // An instance that takes no files for now answers "not now": the later start keeps its files, and
    // they go through once the instance takes files again.
    void laterStartsKeepTheirFilesWhileNoneAreTaken()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        instance.SetTaking(false);
        const QStringList paths{QStringLiteral("/videos/kept.mp4")};
        auto send = [&name, &paths]() {
            return std::async(std::launch::async, [name, paths]() {
                return FileHandOver::SendFiles(name, paths, 4000, FileHandOver::SendOptions());
            });
        };
        std::future<FileHandOver::Sent> refused = send();
        QTRY_VERIFY_WITH_TIMEOUT(refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
        QCOMPARE(refused.get(), FileHandOver::Sent::NotNow);
        QTest::qWait(50);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());

        instance.SetTaking(true);
        std::future<FileHandOver::Sent> taken = send();
        QTRY_VERIFY_WITH_TIMEOUT(taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
        QCOMPARE(taken.get(), FileHandOver::Sent::Taken);
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), paths);
    }

    // A hand-over whose receipt is out when the instance stops taking files is decided at once, and
    // both sides agree: a confirmation already on its way counts (the files are announced before
    // SetTaking returns), and one that comes after fails in the later start's hands.
    void aReceiptOutWhenTakingStopsIsDecidedAtOnce_data()
    {
        QTest::addColumn<bool>("confirmedFirst");
        QTest::newRow("the confirmation was on its way") << true;
        QTest::newRow("the confirmation comes after") << false;
    }
    void aReceiptOutWhenTakingStopsIsDecidedAtOnce()
    {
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
            instance.SetTaking(false);
            QCOMPARE(arrived.count(), 1);
            QCOMPARE(instance.TakeFiles(), paths);
            QCOMPARE(sent.get(), FileHandOver::Sent::Taken);
        } else {
            instance.SetTaking(false);
            goOn.release();
            QTRY_VERIFY_WITH_TIMEOUT(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
            QCOMPARE(sent.get(), FileHandOver::Sent::NotNow);
            QVERIFY(!confirmationWritten);
            QTest::qWait(50);
            QCOMPARE(arrived.count(), 0);
            QCOMPARE(instance.TakeFiles(), QStringList());
        }
    }

    // A later start and an instance that takes no files for now: the later start asks again and takes
    // the instance's place once it has ended, or hands the files over once it takes files again; past
    // the bound it gives way to the box. The instance here is this thread, the later start another.
    void aLaterStartWaitsForAClosingInstance_data()
    {
        QTest::addColumn<QString>("instanceDoes");
        QTest::addColumn<int>("closingMs");
        QTest::addColumn<LaterStart::Outcome>("outcome");
        QTest::newRow("it takes the files") << "take" << 20000 << LaterStart::Outcome::HandedOver;
        QTest::newRow("it ends while the start waits") << "end" << 20000 << LaterStart::Outcome::BecameInstance;
        QTest::newRow("it takes files again while the start waits") << "take again" << 20000
                                                                     << LaterStart::Outcome::HandedOver;
        QTest::newRow("it does not end within the bound") << "stay" << 1500 << LaterStart::Outcome::AlreadyRunning;
        QTest::newRow("nothing listens and no instance runs") << "none" << 20000
                                                              << LaterStart::Outcome::BecameInstance;
    }
    void aLaterStartWaitsForAClosingInstance()
    {
        QFETCH(QString, instanceDoes);
        QFETCH(int, closingMs);
        QFETCH(LaterStart::Outcome, outcome);
        const QString name = freshName();
        const QString keys = QStringLiteral("VidmoraLaterStart-%1-%2").arg(QCoreApplication::applicationPid()).arg(round);
        auto owner = std::make_unique<SingleInstance>(keys, keys + QStringLiteral("-segment"));
        auto instance = std::make_unique<FileHandOver>();
        if (instanceDoes == QLatin1String("none")) {
            owner.reset();
            instance.reset();
        } else {
            QVERIFY(owner->Acquire());
            QVERIFY(instance->Listen(name));
            if (instanceDoes != QLatin1String("take"))
                instance->SetTaking(false);
        }
        const QStringList paths{QStringLiteral("/videos/waiting.mp4")};
        SingleInstance later(keys, keys + QStringLiteral("-segment"));
        LaterStart::Bounds bounds;
        bounds.closingMs = closingMs;
        std::future<LaterStart::Outcome> started = std::async(std::launch::async, [&]() {
            return LaterStart::HandOver(later, name, paths, bounds);
        });
        const auto done = [&started]() { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        const QString notNow = QStringLiteral("file(s) of a later start not taken now; it keeps them.");
        const int refusals = countOf(notNow);
        if (instanceDoes == QLatin1String("end") || instanceDoes == QLatin1String("take again")) {
            // Asked at least twice: the later start keeps asking while it waits.
            QTRY_VERIFY_WITH_TIMEOUT(countOf(notNow) >= refusals + 2, 20000);
            QVERIFY(!done());
            if (instanceDoes == QLatin1String("end")) {
                instance.reset();
                owner.reset();
            } else {
                instance->SetTaking(true);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
        QCOMPARE(started.get(), outcome);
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
        QCOMPARE(whileAsked, FileHandOver::Sent::NotNow);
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
