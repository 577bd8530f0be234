// The POSIX half of LogUtil: the crash writer and the termination signals. Everything that runs inside
// a signal handler here is async-signal-safe: no allocation, no locks, only open/write/close/poll/raise.

#include "Util/LogUtil.h"
#include "Util/LogUtil_platform.h"

#include "Util/FdIo.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace {

char g_dumpPath[4096] = {0};
std::atomic<int> g_wakeWriteFd{-1};
volatile sig_atomic_t g_quitPending = 0;

// Writes as much of the bytes as the descriptor takes without waiting, in pieces of at most PIPE_BUF
// bytes, each of which goes whole into a pipe with room (a pipe that nobody reads keeps none). False
// once it takes no more: the rest is left out.
bool writeWhileRoom(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        struct pollfd out = {fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1 || (out.revents & POLLOUT) == 0)
            return false;
        const std::size_t piece = size < PIPE_BUF ? size : PIPE_BUF;
        const ssize_t n = Util::FdIo::WriteSome(fd, data, piece);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeText(int fd, const char* text)
{
    return writeWhileRoom(fd, text, std::strlen(text));
}

bool writeDecimal(int fd, std::size_t value)
{
    char digits[32];
    int i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && i > 0);
    return writeWhileRoom(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

void endAsTheSignalWould(int sig)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    // Delivered with the default action once this handler returns.
    ::raise(sig);
}

void onTerminationSignal(int sig)
{
    const int savedErrno = errno;
    const int fd = g_wakeWriteFd.load();
    if (fd < 0 || g_quitPending) {
        // No event loop to end, or one already asked to end and still running: a second Ctrl+C or
        // SIGTERM ends the process at once, still without a crash report.
        endAsTheSignalWould(sig);
    } else {
        g_quitPending = 1;
        const char byte = static_cast<char>(sig);
        Util::FdIo::WriteAll(fd, &byte, 1);
    }
    errno = savedErrno;
}

void installHandler(int sig)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

} // namespace

namespace LogUtilPlatform {

void SetDumpFilePath(const std::string& path)
{
    if (path.size() < sizeof g_dumpPath) {
        std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);
    }
}

std::string DumpFilePath()
{
    return std::string(g_dumpPath);
}

void InstallTerminationSignals()
{
    installHandler(SIGTERM);
    installHandler(SIGINT);
    // Started programs get the default action back (ChildProcess).
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace LogUtilPlatform

void LogUtil::FailureWriter(const char* data, std::size_t size)
{
    if (g_dumpPath[0] != '\0') {
        const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            Util::FdIo::WriteAll(fd, data, size);
            ::close(fd);
        }
    }
    // The developer traces of each piece, on standard output, as far as it has room for them: a crash
    // never waits for a reader (the trace writer cannot take them now). The piece is in the file above.
    (void)(writeText(STDOUT_FILENO, "QRT,size:") && writeDecimal(STDOUT_FILENO, size) &&
           writeText(STDOUT_FILENO, "\nQRT,str:") && writeWhileRoom(STDOUT_FILENO, data, size) &&
           writeText(STDOUT_FILENO, "\n"));
}

void LogUtil::InstallTerminationHandler()
{
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr)
        return;
    // Set glog up first: its handlers would otherwise replace ours later.
    instance();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogInfo("LogUtil::InstallTerminationHandler, pipe failed.");
        return;
    }
    installed = true;
    const int readFd = fds[0];
    auto* notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readFd]() {
        char bytes[16];
        int sig = 0;
        ssize_t n;
        while ((n = Util::FdIo::ReadSome(readFd, bytes, sizeof bytes)) > 0)
            sig = bytes[n - 1];
        LogInfo("LogUtil, signal " + std::to_string(sig) + " received, quit the event loop.");
        QCoreApplication::quit();
    });
    g_wakeWriteFd.store(fds[1]);
    LogUtilPlatform::InstallTerminationSignals();
}
