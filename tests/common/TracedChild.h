#pragma once
// This test program run again as a child process, its standard output a pipe that the test controls:
// read, never read (and so full), or closed at once. Standard error is a pipe of its own, or the same
// pipe as standard output (`2>&1`). Standard input is a pipe too, and so is descriptor 3, the child's
// notices: the child says there when its work is done and waits for a line on standard input before it
// ends. The child starts with SIGPIPE's default action and no blocked signals, whatever this process
// has set, so a write to a closed reader would end it as it ends the program for a user. QtTest's own
// report goes to a file, so that standard output carries the child's traces alone.

#include "tests/common/ChildWait.h"
#include "tests/common/TestMain.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TestSupport {

class TracedChild
{
public:
    enum class Output {
        Read,           // not read until finish()
        Closed,         // the read end closed at once
        ReadWithErrors, // as Read, standard error into the same pipe
        ClosedWithErrors, // as Closed, standard error into the same pipe
    };

    ~TracedChild()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            TestSupport::WaitForChild(pid, nullptr);
        }
        for (int fd : {out, err, in, outRoom, notices})
            if (fd >= 0)
                ::close(fd);
    }

    // Starts the test function `function` of this program with `role` in the environment variable
    // `roleVariable`. With Output::Closed the read end of its standard output is closed at once; the pipe
    // holds `pipeBytes` (a page at least). With `fullAtStart` the test fills that pipe before the child
    // starts.
    bool start(const QString& function, const char* roleVariable, const QByteArray& role, Output output,
               int pipeBytes = 4096, bool fullAtStart = false)
    {
        const std::string exe = QCoreApplication::applicationFilePath().toStdString();
        report = QString(reportDir.path() + QStringLiteral("/report.txt")).toStdString();
        std::vector<std::string> env{std::string(roleVariable) + "=" + role.toStdString()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind(std::string(roleVariable) + "=", 0) != 0)
                env.emplace_back(*e);
        return startProgram(exe, {function.toStdString(), "-o", report + ",txt"}, env, output, pipeBytes,
                            fullAtStart);
    }

    // The same for another program, with exactly the environment `env` ("NAME=value" each).
    bool startProgram(const std::string& exe, const std::vector<std::string>& arguments,
                      std::vector<std::string> env, Output output, int pipeBytes = 4096, bool fullAtStart = false)
    {
        int outPipe[2], errPipe[2], inPipe[2], noticePipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0 ||
            ::pipe2(noticePipe, O_CLOEXEC) != 0)
            return false;
        ::fcntl(outPipe[1], F_SETPIPE_SZ, pipeBytes);
        if (fullAtStart && !fill(outPipe[1]))
            return false;
        const bool shared = output == Output::ReadWithErrors || output == Output::ClosedWithErrors;
        const bool closed = output == Output::Closed || output == Output::ClosedWithErrors;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, shared ? outPipe[1] : errPipe[1], 2);
        posix_spawn_file_actions_adddup2(&actions, noticePipe[1], 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, pipeOnly;
        sigemptyset(&none);
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &pipeOnly);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> args{exe};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // The test keeps a write end of a pipe it does not read, to see whether the pipe has room left.
        if (!closed)
            outRoom = ::fcntl(outPipe[1], F_DUPFD_CLOEXEC, 0);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        ::close(inPipe[0]);
        ::close(noticePipe[1]);
        out = outPipe[0];
        err = errPipe[0];
        in = inPipe[1];
        notices = noticePipe[0];
        if (shared) {
            ::close(err);
            err = -1;
        }
        if (closed) {
            ::close(out);
            out = -1;
        }
        if (rc != 0)
            pid = -1;
        return rc == 0;
    }

    // Reads the child's notices until they hold `marker`, and a standard error of its own all along
    // (so that it never fills); false after timeoutMs or once the notices end without it. Standard
    // output is not read meanwhile.
    bool waitForNotice(const QByteArray& marker, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!said.contains(marker)) {
            struct pollfd p[2] = {{notices, POLLIN, 0}, {err, POLLIN, 0}};
            const int ready = ::poll(p, err >= 0 ? 2 : 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            if (p[1].revents != 0 && !readInto(err, errors)) {
                ::close(err);
                err = -1;
            }
            if (p[0].revents != 0 && !readInto(notices, said))
                return said.contains(marker);
        }
        return true;
    }

    // Waits for the child's end without reading anything; false after timeoutMs. Its wait status is
    // then what finish() returns.
    bool waitForEnd(int timeoutMs)
    {
        return TestSupport::waitFor(
            [this]() {
                if (pid <= 0)
                    return true;
                int status = -1;
                if (TestSupport::WaitForChild(pid, &status, WNOHANG) != pid)
                    return false;
                ended = status;
                pid = -1;
                return true;
            },
            timeoutMs);
    }

    // Sends the signal to the child.
    void signal(int sig)
    {
        if (pid > 0)
            ::kill(pid, sig);
    }

    // The bytes waiting unread in the standard output pipe.
    int unreadOutput() const
    {
        int n = -1;
        return ::ioctl(out, FIONREAD, &n) == 0 ? n : -1;
    }
    // Waits until the child has filled its unread standard output pipe: no page of it is free, so a
    // write of more than the little room left in its last page waits; false after timeoutMs. The
    // child's trace writer fills it on a thread of its own, in its own time.
    bool waitForFullOutput(int timeoutMs)
    {
        return TestSupport::waitFor(
            [this]() {
                struct pollfd p = {outRoom, POLLOUT, 0};
                return outRoom >= 0 && ::poll(&p, 1, 0) == 0;
            },
            timeoutMs);
    }

    // Sends a line to the child's standard input.
    bool tell(const QByteArray& line) { return ::write(in, line.constData(), size_t(line.size())) == line.size(); }

    // Reads standard output and standard error until the child ends them both, then waits for its end;
    // its wait status, or -1 after timeoutMs.
    int finish(int timeoutMs)
    {
        // The end of standard output comes only once no write end is left open.
        if (outRoom >= 0) {
            ::close(outRoom);
            outRoom = -1;
        }
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            std::vector<struct pollfd> open;
            if (out >= 0)
                open.push_back({out, POLLIN, 0});
            if (err >= 0)
                open.push_back({err, POLLIN, 0});
            if (open.empty())
                break;
            const int ready = ::poll(open.data(), open.size(), int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -1;
            for (const struct pollfd& p : open) {
                if (p.revents == 0)
                    continue;
                int& fd = p.fd == out ? out : err;
                if (!readInto(fd, fd == out ? output : errors)) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (pid <= 0)
            return ended;
        int status = -1;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }

    // QtTest's report of the child.
    QByteArray testReport() const
    {
        QFile f(QString::fromStdString(report));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no report>");
    }

    QByteArray output; // what standard output brought
    QByteArray errors; // what a standard error of its own brought
    QByteArray said;   // the child's notices

private:
    // Fills the pipe behind the write end, through a description of its own that does not wait (the
    // child's keeps waiting).
    static bool fill(int writeEnd)
    {
        const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::string bytes(4096, 'x');
        while (::write(fd, bytes.data(), bytes.size()) > 0) {
        }
        // Then the last bytes of the last page.
        while (::write(fd, bytes.data(), 1) > 0) {
        }
        const bool full = errno == EAGAIN;
        ::close(fd);
        return full;
    }

    // False at the end of the stream.
    static bool readInto(int fd, QByteArray& into)
    {
        char buffer[65536];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        into.append(buffer, int(n));
        return true;
    }

    QTemporaryDir reportDir;
    std::string report;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int in = -1;
    int outRoom = -1; // a write end of standard output's pipe, while the test does not read it
    int notices = -1;
    int ended = -1; // the wait status that waitForEnd() took
};

// In the child: a notice to the test.
inline void tellTheTest(const QByteArray& what)
{
    const QByteArray line = what + "\n";
    (void)!::write(3, line.constData(), size_t(line.size()));
}

// In the child: the work is done (said in the notices), then wait for the test's line on standard input.
inline void workDoneWaitForTheTest(const QByteArray& what)
{
    tellTheTest("WORK DONE " + what);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
}

} // namespace TestSupport
