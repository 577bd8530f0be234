// Reading and writing a descriptor through the signals that interrupt the calls: everything written
// arrives, in order, however often the writer or the reader is interrupted; a full non-blocking
// descriptor stops the plain write and is waited for by the waiting one.
// ctest-timeout: 120
#include "tests/common/TestMain.h"

#include "Util/FdIo.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

void onSignal(int) {}

// SIGUSR1 with a handler that does nothing and without SA_RESTART: a read or write it interrupts fails
// with EINTR (or returns what it moved so far). As before once this object goes.
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &saved);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &saved, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction saved;
};

// Both ends of a pipe, closed when this object goes.
struct Pipe
{
    int ends[2] = {-1, -1};
    explicit Pipe(int flags = 0) { (void)::pipe2(ends, O_CLOEXEC | flags); }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int which)
    {
        if (ends[which] >= 0)
            ::close(ends[which]);
        ends[which] = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TestFdIo : public QObject
{
    Q_OBJECT
private slots:
    // 8 MB through a pipe of 64 KiB, while the writer, the reader or both are sent signals without
    // end: each call they interrupt is made again, and not one byte is lost or doubled.
    void interruptedCallsAreMadeAgain_data()
    {
        QTest::addColumn<bool>("interruptWriter");
        QTest::addColumn<bool>("interruptReader");
        QTest::newRow("writer interrupted") << true << false;
        QTest::newRow("reader interrupted") << false << true;
        QTest::newRow("both interrupted") << true << true;
    }
    void interruptedCallsAreMadeAgain()
    {
        QFETCH(bool, interruptWriter);
        QFETCH(bool, interruptReader);
        const InterruptingSignal signal;
        Pipe pipe;
        QVERIFY(pipe.ends[0] >= 0);
        const QByteArray sent = pattern(8 << 20);
        QByteArray received(sent.size() + 1, '\0');

        std::atomic<int> threadsDone{0};
        bool written = false;
        ssize_t got = -2;
        int readError = 0;
        std::thread writer([&] {
            // A reader that gave up makes the write fail with EPIPE rather than end the test; the
            // signal left pending goes with the thread.
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
            written = Util::FdIo::WriteAll(pipe.ends[1], sent.constData(), std::size_t(sent.size()));
            pipe.closeEnd(1);
            ++threadsDone;
        });
        std::thread reader([&] {
            // One byte more room than is sent: the end of the pipe ends the read.
            got = Util::FdIo::ReadFull(pipe.ends[0], received.data(), std::size_t(received.size()));
            readError = errno;
            pipe.closeEnd(0);
            ++threadsDone;
        });
        // Signals until both have finished (a thread that has ended but is not joined yet takes them
        // as well).
        while (threadsDone.load() < 2) {
            if (interruptWriter)
                ::pthread_kill(writer.native_handle(), SIGUSR1);
            if (interruptReader)
                ::pthread_kill(reader.native_handle(), SIGUSR1);
            std::this_thread::yield();
        }
        writer.join();
        reader.join();
        QVERIFY(written);
        QVERIFY2(got >= 0, std::strerror(readError));
        QCOMPARE(qint64(got), qint64(sent.size()));
        received.truncate(int(got));
        QVERIFY(received == sent);
    }

    // A full non-blocking pipe: the plain write stops with EAGAIN (a signal handler must never wait for
    // a reader), the waiting write waits for room and tells each piece.
    void aFullNonBlockingDescriptor()
    {
        Pipe pipe(O_NONBLOCK);
        QVERIFY(pipe.ends[0] >= 0);
        const QByteArray sent = pattern(1 << 20);
        QVERIFY(!Util::FdIo::WriteAll(pipe.ends[1], sent.constData(), std::size_t(sent.size())));
        QCOMPARE(errno, EAGAIN);
        // Empties the pipe again.
        QByteArray drain(sent.size(), '\0');
        QVERIFY(Util::FdIo::ReadSome(pipe.ends[0], drain.data(), std::size_t(drain.size())) > 0);
        QVERIFY(Util::FdIo::ReadSome(pipe.ends[0], drain.data(), std::size_t(drain.size())) < 0);
        QCOMPARE(errno, EAGAIN);

        QByteArray received;
        std::thread reader([&] {
            char buffer[4096];
            // The write end stays non-blocking; the read end is shared with it, so it is polled.
            while (received.size() < sent.size()) {
                struct pollfd in = {pipe.ends[0], POLLIN, 0};
                ::poll(&in, 1, -1);
                const ssize_t n = Util::FdIo::ReadSome(pipe.ends[0], buffer, sizeof buffer);
                if (n > 0)
                    received.append(buffer, int(n));
                else if (n == 0 || errno != EAGAIN)
                    break;
            }
        });
        int pieces = 0;
        const bool written = Util::FdIo::WriteAllWaitingForRoom(pipe.ends[1], sent.constData(),
                                                                std::size_t(sent.size()), [&pieces] { ++pieces; });
        reader.join();
        QVERIFY(written);
        QVERIFY2(pieces > 1, qPrintable(QString::number(pieces)));
        QVERIFY(received == sent);
    }

    // A pipe whose reader has gone: the write stops at once with EPIPE (SIGPIPE blocked here, as the
    // program ignores it).
    void aGoneReaderStopsTheWrite()
    {
        sigset_t pipeOnly;
        sigset_t before;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
        Pipe pipe;
        pipe.closeEnd(0);
        const char bytes[] = "lost";
        const bool written = Util::FdIo::WriteAll(pipe.ends[1], bytes, sizeof bytes);
        const int error = errno;
        const struct timespec none = {0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &none) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        QVERIFY(!written);
        QCOMPARE(error, EPIPE);
    }
};

VIDMORA_TEST_MAIN(TestFdIo)
#include "tst_fdio.moc"
