#include "engine/UpdateGUIThread.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/Trace.h"
#include "engine/JobManager.h"

#include <QMutexLocker>

#include <exception>
#include <string>

namespace {

// The queue starts another job only below this load.
const int kMaxLoadForNewJob = 79;

// The manager for one step of a cycle: the given one, or the process-wide one for as long as it may
// be used.
class ManagerUse
{
public:
    explicit ManagerUse(JobManager* given)
        : m_given(given)
    {
        if (!m_given)
            m_lease = JobManager::Acquire();
    }
    JobManager* get() const { return m_given ? m_given : (m_lease ? &*m_lease : nullptr); }

private:
    JobManager* m_given;
    JobManager::Lease m_lease;
};

} // namespace

UpdateGUIThread::UpdateGUIThread(QObject* parent)
    : UpdateGUIThread(nullptr, parent)
{
}

UpdateGUIThread::UpdateGUIThread(JobManager* manager, QObject* parent)
    : QThread(parent)
    , m_manager(manager)
    , m_cpuUsage([](int waitMs) { return OSUtil::CpuUsagePercent(waitMs); })
{
}

UpdateGUIThread::~UpdateGUIThread()
{
    stop();
}

void UpdateGUIThread::setCpuUsageFunction(CpuUsageFunction cpuUsage)
{
    if (cpuUsage)
        m_cpuUsage = std::move(cpuUsage);
}

void UpdateGUIThread::setHalfCycleMs(int milliseconds)
{
    if (milliseconds > 0)
        m_halfCycleMs = milliseconds;
}

void UpdateGUIThread::requestStop()
{
    QMutexLocker locker(&m_waitMutex);
    m_stop = true;
    m_wake.wakeAll();
}

void UpdateGUIThread::stop()
{
    requestStop();
    if (QThread::currentThread() != this)
        wait();
}

bool UpdateGUIThread::pause(int milliseconds)
{
    QMutexLocker locker(&m_waitMutex);
    if (m_stop)
        return false;
    m_wake.wait(&m_waitMutex, static_cast<unsigned long>(milliseconds));
    return !m_stop;
}

void UpdateGUIThread::run()
{
    Util::Trace("UpdateGUIThread::run, thread begin.");
    while (!stopRequested()) {
        Util::Trace("UpdateGUIThread::run, cycle begin.");
        bool queued = false;
        bool ownJobRuns = true;
        bool roomForAnother = false;
        try {
            ManagerUse use(m_manager);
            JobManager* manager = use.get();
            if (!manager)
                break;
            if (manager->GetRunningJobCount() > 0) {
                const std::string snapshot = manager->GetJobsProgress();
                Util::Trace("UpdateGUIThread::run, jobsProgress:" + snapshot);
                emit signal_transcode_progress_update(QString::fromStdString(snapshot));
            }
            queued = manager->GetQueueJobCount() > 0;
            const int ownRunning = queued ? manager->GetExeJobCount() : 0;
            ownJobRuns = ownRunning > 0;
            // No more encoders at once than the CPUs the program may use: beyond that they only
            // share the same CPUs, and a load that never reaches the bar would start every job.
            roomForAnother = queued && ownRunning < OSUtil::UsableCpuCount();
        } catch (const std::string& e) {
            LogUtil::LogInfo("UpdateGUIThread::run, snapshot failed: " + e);
        } catch (const std::exception& e) {
            LogUtil::LogInfo(std::string("UpdateGUIThread::run, snapshot failed: ") + e.what());
        }

        if (queued && !roomForAnother) {
            Util::Trace("UpdateGUIThread::run, as many jobs run as the program may use CPUs, none started.");
            if (!pause(m_halfCycleMs))
                break;
        } else if (queued) {
            // The load rule is for jobs started beside one of ours. With none of ours running, the
            // load is other programs' and waiting for it to drop could take for ever: start at once,
            // as adding a job does. The load is measured without holding the manager.
            int load = 0;
            if (ownJobRuns) {
                try {
                    load = m_cpuUsage(m_halfCycleMs);
                } catch (...) {
                    load = 100;
                }
            } else if (!pause(m_halfCycleMs)) {
                break;
            }
            if (stopRequested())
                break;
            if (load <= kMaxLoadForNewJob) {
                try {
                    ManagerUse use(m_manager);
                    JobManager* manager = use.get();
                    if (!manager)
                        break;
                    manager->RunQueueJob();
                } catch (const std::string& e) {
                    LogUtil::LogInfo("UpdateGUIThread::run, starting a queued job failed: " + e);
                } catch (const std::exception& e) {
                    LogUtil::LogInfo(std::string("UpdateGUIThread::run, starting a queued job failed: ") +
                                     e.what());
                }
            }
        } else if (!pause(m_halfCycleMs)) {
            break;
        }
        Util::Trace("UpdateGUIThread::run, cycle end.");
        if (!pause(m_halfCycleMs))
            break;
    }
    Util::Trace("UpdateGUIThread::run, thread end.");
}
