#pragma once
// The end of a child that a test forked itself. Once the test has started a QProcess, Qt has a SIGCHLD
// handler installed without SA_RESTART, and a plain waitpid() may come back with EINTR when any child
// ends.

#include <cerrno>

#include <sys/types.h>
#include <sys/wait.h>

namespace TestSupport {

// waitpid() again after each interruption; its result otherwise.
inline pid_t WaitForChild(pid_t pid, int* status, int options = 0)
{
    pid_t waited = -1;
    do
        waited = ::waitpid(pid, status, options);
    while (waited == -1 && errno == EINTR);
    return waited;
}

} // namespace TestSupport
