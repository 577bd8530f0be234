#pragma once
// Fewer CPUs for the test program: the affinity of the calling thread (the main thread, whose mask the
// program reads as its own, and which threads and children started meanwhile inherit) narrowed for a
// scope, and a busy child that keeps a CPU of that mask from ever being idle.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace TestSupport {

// Narrows the calling thread's affinity to `cpus` and puts the old mask back at the end of the scope.
class CpuAffinityScope
{
public:
    explicit CpuAffinityScope(const std::vector<int>& cpus)
    {
        CPU_ZERO(&m_old);
        m_saved = ::sched_getaffinity(0, sizeof m_old, &m_old) == 0;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu : cpus)
            CPU_SET(cpu, &narrow);
        m_set = m_saved && ::sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~CpuAffinityScope()
    {
        if (m_set)
            ::sched_setaffinity(0, sizeof m_old, &m_old);
    }
    CpuAffinityScope(const CpuAffinityScope&) = delete;
    CpuAffinityScope& operator=(const CpuAffinityScope&) = delete;

    bool isSet() const { return m_set; }

private:
    cpu_set_t m_old;
    bool m_saved = false;
    bool m_set = false;
};

// The CPUs of a process's (or, for 0, the calling thread's) affinity mask, ascending.
inline std::vector<int> affinityOf(pid_t pid)
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(pid, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

// A shell that spins until it is ended, on the CPUs of the calling thread's mask when it starts.
class BusyChild
{
public:
    BusyChild()
    {
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        m_process.waitForStarted(10000);
    }
    ~BusyChild()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    BusyChild(const BusyChild&) = delete;
    BusyChild& operator=(const BusyChild&) = delete;

    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace TestSupport
