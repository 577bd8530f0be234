#include "Util/ChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace Util {

ChildProcess::ChildProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(static_cast<qint64>(::getpid()))
{
}

void ChildProcess::setupChildProcess()
{
    // Only async-signal-safe calls here. The kernel sends the signal when the thread that started the
    // child ends; the runners start their programs from the thread that waits for them to end.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program ignores SIGPIPE; an ignored signal would stay ignored in the started program.
    ::signal(SIGPIPE, SIG_DFL);
    // The parent may have died between the fork and the call above.
    if (static_cast<qint64>(::getppid()) != m_parentPid)
        ::_exit(127);
}

} // namespace Util
