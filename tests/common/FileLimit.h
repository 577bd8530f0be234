#pragma once
// A full disk without root: the work runs in a child process (a fork of this test) whose files may
// grow to a given size at most, so that a write past it fails as on a disk with no room left.

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// Runs `work` in a child process whose files may grow to `limit` bytes at most, as if the disk were
// full from there on. With `cutShort` the write past the limit is cut short and fails (SIGXFSZ
// ignored); without it the kernel ends the child there, in the middle of its work (a crash). Returns
// the child's wait status; it exits 0 when `work` returned true, 1 otherwise.
inline int inChildWithFileLimit(rlim_t limit, bool cutShort, const std::function<bool()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, cutShort ? SIG_IGN : SIG_DFL);
        struct rlimit small;
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ::_exit(3);
        ::_exit(work() ? 0 : 1);
    }
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

inline bool exitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

} // namespace TestSupport
