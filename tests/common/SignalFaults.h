#pragma once
// Signal faults that a started program inherits unless it is started with the default actions: for as
// long as this lives, SIGPIPE (as the program has it) and SIGUSR1 are ignored in the whole process, and
// SIGUSR2 is blocked in this thread; as it was before once it goes. QProcess itself gives SIGPIPE back
// its default action in the child, so SIGUSR1 and SIGUSR2 are what shows a start that restores nothing.

#include <csignal>
#include <cstring>
#include <pthread.h>

namespace TestSupport {

class InheritableSignalFaults
{
public:
    InheritableSignalFaults()
    {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &savedPipe);
        ::sigaction(SIGUSR1, &ignore, &savedUsr1);
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &usr2, &savedMask);
    }
    ~InheritableSignalFaults()
    {
        ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        ::sigaction(SIGUSR1, &savedUsr1, nullptr);
        ::sigaction(SIGPIPE, &savedPipe, nullptr);
    }
    InheritableSignalFaults(const InheritableSignalFaults&) = delete;
    InheritableSignalFaults& operator=(const InheritableSignalFaults&) = delete;

private:
    struct sigaction savedPipe;
    struct sigaction savedUsr1;
    sigset_t savedMask;
};

} // namespace TestSupport
