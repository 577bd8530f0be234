#include "Util/ChildProcess.h"

#include "Util/FdIo.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Util {

namespace {

// Collects the started program's end, in a thread of its own that waits for it.
void reapWhenItEnds(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: the program runs all the same, and its end stays uncollected until
        // this program ends.
    }
}

// Reads the end of the start-report pipe: nothing once the child has executed its program (the pipe
// closes on exec), or the errno of the exec that failed.
int startError(int fd)
{
    int error = 0;
    return FdIo::ReadFull(fd, &error, sizeof error) == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The first descriptor that the sweeps mark: standard input, output and error stay open.
const int kFirstMarked = 3;
// The most descriptor numbers that the last of the sweeps tries, whatever the limit says.
const rlim_t kMostNumbersTried = rlim_t(1) << 20;

void markCloseOnExec(int fd)
{
    // FD_CLOEXEC is the only descriptor flag there is.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool markWithCloseRange()
{
#ifdef SYS_close_range
    // Through the system call itself: the C library's wrapper may be missing, the kernel's call not.
    // An older kernel answers ENOSYS, or EINVAL for the flag.
    return ::syscall(SYS_close_range, static_cast<unsigned>(kFirstMarked), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#else
    return false;
#endif
}

// The layout getdents64 fills the buffer with.
struct DirectoryEntry
{
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool markWithProcFolder()
{
    // opendir() would allocate; the folder is read with the system call into a buffer on the stack.
    int folder;
    do {
        folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder < 0 && errno == EINTR);
    if (folder < 0)
        return false;
    alignas(DirectoryEntry) char buffer[4096];
    bool complete = true;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            complete = false;
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
            at += entry->length;
            int fd = 0;
            bool number = entry->name[0] != '\0';
            for (const char* c = entry->name; *c != '\0' && number; ++c) {
                number = *c >= '0' && *c <= '9' && fd < (INT_MAX - 9) / 10;
                fd = fd * 10 + (*c - '0');
            }
            if (number && fd >= kFirstMarked && fd != folder)
                markCloseOnExec(fd);
        }
    }
    ::close(folder);
    return complete;
}

bool markEveryNumber()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t end = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMostNumbersTried
                           ? kMostNumbersTried
                           : limit.rlim_cur;
    for (rlim_t fd = kFirstMarked; fd < end; ++fd)
        markCloseOnExec(static_cast<int>(fd));
    return true;
}

// What a thread tells the fork it is about to make. Plain data, so that the fork handlers, which run
// where nothing may allocate or take a lock, can read it.
struct ForkMark
{
    bool bound = false;      // the thread's next fork is the start of a StartedProcess
    bool stopParent = false; // the test's stop after that fork
    pid_t parent = 0;        // this process, as it was before the fork
};

// Each thread's own: a fork copies only the forking thread, so the child reads the mark of the thread
// that forked it, and a fork made by any other thread meanwhile finds that thread's mark unset.
thread_local ForkMark nextFork;

// The test's stop: this process stops before the calling thread goes on. Sent to the calling thread
// itself, which stops the others too on its way back from the call; a signal to the process would be
// taken by the main thread, and this one would go on meanwhile.
void stopHere()
{
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGSTOP);
}

// In the parent, at once after a fork: the mark is used up.
void afterForkInParent()
{
    ForkMark& mark = nextFork;
    if (!mark.bound)
        return;
    mark.bound = false;
    if (mark.stopParent) {
        mark.stopParent = false;
        stopHere();
    }
}

// In the child, at once after the fork and before the child can wait for anything: a marked fork is
// bound to its parent's life. The death signal is not inherited by the child's own forks but stays
// across its exec.
void afterForkInChild()
{
    ForkMark& mark = nextFork;
    if (!mark.bound)
        return;
    mark.bound = false;
    mark.stopParent = false;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the call above.
    if (::getppid() != mark.parent)
        ::_exit(127);
}

// The program's file name that the test's stop after a fork is for; empty when there is no such stop.
const std::string& stopAfterForkOf()
{
    static const std::string name = [] {
        const char* value = std::getenv("VIDMORA_STOP_AFTER_FORK");
        return std::string(value != nullptr ? value : "");
    }();
    return name;
}

// Whether the test's stop is for the program at `path`.
bool stopsAfterForkOf(const std::string& path)
{
    const std::string& name = stopAfterForkOf();
    return !name.empty() && path.substr(path.find_last_of('/') + 1) == name;
}

// Installs the fork handlers once, before the first start.
void watchForks()
{
    static const bool installed = [] {
        stopAfterForkOf();
        return ::pthread_atfork(nullptr, afterForkInParent, afterForkInChild) == 0;
    }();
    (void)installed;
}

} // namespace

bool MarkDescriptorsCloseOnExec(DescriptorSweep way)
{
    switch (way) {
    case DescriptorSweep::ProcFolder:
        return markWithProcFolder();
    case DescriptorSweep::EveryNumber:
        return markEveryNumber();
    case DescriptorSweep::Best:
        break;
    }
    return markWithCloseRange() || markWithProcFolder() || markEveryNumber();
}

void RestoreDefaultSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // SIGKILL and SIGSTOP cannot be changed, nor the C library's own signals; those calls just fail.
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

StartedProcess::StartedProcess(QObject* parent)
    : StartedProcess(Lifetime::OutlivesProgram, parent)
{
}

StartedProcess::StartedProcess(Lifetime lifetime, QObject* parent)
    : QProcess(parent)
    , m_lifetime(lifetime)
    , m_parentPid(static_cast<qint64>(::getpid()))
{
    watchForks();
    // Qt enters the Starting state on the starting thread just before it forks, and leaves it once the
    // child has been forked (or could not be).
    connect(this, &QProcess::stateChanged, this, &StartedProcess::markNextFork, Qt::DirectConnection);
}

void StartedProcess::markNextFork(ProcessState state)
{
    ForkMark& mark = nextFork;
    mark.bound = state == Starting;
    mark.parent = ::getpid();
    mark.stopParent = mark.bound && stopsAfterForkOf(QFile::encodeName(program()).toStdString());
}

void StartedProcess::setupChildProcess()
{
    // Only async-signal-safe calls here. Qt's wait for the parent's word is over: the child was bound
    // to the parent's life at the fork (and is bound here again, should that fork not have been marked).
    if (m_lifetime == Lifetime::EndsWithProgram)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    else
        ::prctl(PR_SET_PDEATHSIG, 0);
    // QProcess has put the program's channels on 0, 1 and 2 by now; its own start-report pipe is
    // close-on-exec already and tells a failed exec back.
    RestoreDefaultSignals();
    MarkDescriptorsCloseOnExec();
    if (m_lifetime == Lifetime::EndsWithProgram && static_cast<qint64>(::getppid()) != m_parentPid)
        ::_exit(127);
}

ChildProcess::ChildProcess(QObject* parent)
    : StartedProcess(Lifetime::EndsWithProgram, parent)
{
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          std::string* failure)
{
    const auto fail = [failure](const std::string& reason) {
        if (failure != nullptr)
            *failure = reason;
        return false;
    };
    if (program.empty())
        return fail("no program named");
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
        if (found.isEmpty())
            return fail("not found in PATH");
        path = QFile::encodeName(found).toStdString();
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    char** const environment = environ;

    // The C library's posix_spawn leaves its own internal signals ignored in the program it starts, so
    // the child is forked and restores the signals itself. From the fork to the exec it makes
    // async-signal-safe calls only: another thread may hold any lock at the moment of the fork.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(std::generic_category().message(errno));
    // Blocked around the fork, so that no handler of this program runs in the child before the child
    // has given every signal its default action.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // This fork's child must outlive this program: it is not bound by the fork handler. It waits for
    // nothing on its way to the exec, so a kill of this program leaves no copy of it waiting.
    nextFork.bound = false;
    const bool stopAfterFork = stopsAfterForkOf(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        RestoreDefaultSignals();
        ::setsid();
        MarkDescriptorsCloseOnExec();
        ::execve(argv[0], argv.data(), environment);
        const int error = errno;
        FdIo::WriteAll(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    if (pid > 0 && stopAfterFork)
        stopHere();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return fail(std::generic_category().message(forkError));
    }
    const int error = startError(report[0]);
    ::close(report[0]);
    if (error != 0) {
        // The child ends at once; its end is collected here.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(std::generic_category().message(error));
    }
    reapWhenItEnds(pid);
    return true;
}

} // namespace Util
