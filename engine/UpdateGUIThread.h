#pragma once
// The polling thread. About once a second it takes the job manager's progress snapshot (while the
// transcoding list is not empty) and emits it, and while jobs are queued it starts one of them: at once
// when none of the program's own jobs runs, else only when fewer of them run than the program may use
// CPUs and the load of those CPUs is 79 % or less. The engine reaches the window only through the
// signal, delivered queued on the GUI thread.
//
// The thread runs until it is stopped (stop(), or the destructor) or until the process-wide job
// manager's destruction has begun; it never uses a manager that is being destroyed.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class JobManager;

class UpdateGUIThread : public QThread
{
    Q_OBJECT
public:
    // The load in percent of the CPUs the program may use, over a wait of that many milliseconds.
    using CpuUsageFunction = std::function<int(int waitMilliseconds)>;

    // Polls the process-wide job manager.
    explicit UpdateGUIThread(QObject* parent = nullptr);
    // Polls the given manager, which must outlive the thread's run.
    explicit UpdateGUIThread(JobManager* manager, QObject* parent = nullptr);
    // Stops the thread and waits for it.
    ~UpdateGUIThread() override;

    // Replaces the CPU-load reading (OSUtil::CpuUsagePercent by default). Set before start().
    void setCpuUsageFunction(CpuUsageFunction cpuUsage);
    // Each of the cycle's two waits, and the CPU-load measurement, in milliseconds (500 by default).
    // Set before start().
    void setHalfCycleMs(int milliseconds);

    // Asks the thread to end; it leaves its waits at once.
    void requestStop();
    // requestStop(), then waits until the thread has ended.
    void stop();

signals:
    void signal_transcode_progress_update(QString jobsProgress);

protected:
    void run() override;

private:
    // Waits; false when a stop was asked for.
    bool pause(int milliseconds);
    bool stopRequested() const { return m_stop.load(); }

    JobManager* m_manager = nullptr;
    CpuUsageFunction m_cpuUsage;
    int m_halfCycleMs = 500;
    std::atomic<bool> m_stop{false};
    QMutex m_waitMutex;
    QWaitCondition m_wake;
};
