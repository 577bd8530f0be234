// ctest-labels: slow
// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
// The job lists and the queue: what starts at once and what waits, the polling thread's start rule
// (also on fewer CPUs than the machine has), running again, stopping, deleting completely, failed
// queued jobs and the names that jobs hold.
#include "tests/common/TestMain.h"

#include "Util/OSUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "engine/MediaInfo.h"
#include "engine/UpdateGUIThread.h"
#include "tests/common/Clips.h"
#include "tests/common/CpuAffinity.h"
#include "tests/engine/HeldWorkers.h"
#include "tests/engine/JobTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace JobTest;

// The load rule starts a queued job beside a running one only where the program may use two CPUs or
// more; with one, no second job ever runs beside the first.
#define SKIP_WITHOUT_ROOM_BESIDE_A_RUNNING_JOB()                                                        \
    do {                                                                                                \
        if (OSUtil::UsableCpuCount() < 2)                                                               \
            QSKIP("the test program may use one CPU: no queued job starts beside a running one");       \
    } while (false)

namespace {

QByteArray bytesOf(const std::string& path) { return TestSupport::fileBytes(path); }


bool exists(const std::string& path)
{
    return QFileInfo::exists(QString::fromStdString(path));
}

// A job the manager knows, with a stand-in command, run through "Transcode again".
JobManager::JobPtr runStandIn(JobManager& manager, const CommandLine& cmd, const std::string& output)
{
    JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", output));
    job->SetFFmpegCmd(cmd);
    manager.RunJob(job->GetJobFile()->GetJobID());
    return job;
}

int timesReported(const QStringList& snapshots, const JobManager::JobPtr& job, const QString& value)
{
    const QString member = QStringLiteral("\"%1\":\"%2\"").arg(QString::fromStdString(idOf(job)), value);
    int n = 0;
    for (const QString& text : snapshots)
        n += text.contains(member) ? 1 : 0;
    return n;
}

} // namespace

class TestJobQueue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::string path(const QString& name) const { return (m_dir.path() + QLatin1Char('/') + name).toStdString(); }

    QString clip(const QString& name, int width = 640, int height = 360, double seconds = 1.0)
    {
        return TestSupport::makeClip(TestSupport::Clip(width, height, seconds), m_dir.path(), name);
    }

private slots:
    // Three videos added in a row: the first runs, the others wait with placeholder outputs; the
    // polling thread starts the second at its next cycle and the third at the one after; each
    // completion is reported once and every output is a real H.264/AAC file.
    void threeJobsAddedInARow()
    {
        SKIP_WITHOUT_ROOM_BESIDE_A_RUNNING_JOB();
        JobManager manager;
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 1; i <= 3; ++i) {
            const QString input = clip(QStringLiteral("row%1.mp4").arg(i), 1280, 720, 2.0);
            QVERIFY(!input.isEmpty());
            jobs.push_back(manager.AddJob(newRecord(input.toStdString(),
                                                    path(QStringLiteral("row%1_output.mp4").arg(i)), "85")));
        }
        QVERIFY(jobs[0]->IsRunning() || jobs[0]->IsCompleted());
        for (int i = 1; i <= 2; ++i) {
            QVERIFY(jobs[size_t(i)]->IsQueueing());
            QVERIFY(!jobs[size_t(i)]->IsCmdGenerated());
            QCOMPARE(bytesOf(jobs[size_t(i)]->GetJobFile()->GetOutputFile()), QByteArray("\r\n"));
        }
        QCOMPARE(manager.GetRunningJobCount(), 3);
        QCOMPARE(manager.GetQueueJobCount(), 2);

        // At each load measurement, which jobs still wait.
        QMutex mutex;
        QStringList waitingAtMeasurement;
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(50);
        poller.setCpuUsageFunction([&](int) {
            QString waiting;
            for (int i = 0; i < 3; ++i)
                waiting += jobs[size_t(i)]->IsQueueing() ? QString::number(i + 1) : QString();
            QMutexLocker lock(&mutex);
            waitingAtMeasurement << waiting;
            return 50;
        });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return manager.GetRunningJobCount() == 0; }, 120000));
        poller.stop();

        {
            QMutexLocker lock(&mutex);
            // Where the program may use two CPUs only, nothing is measured while two jobs run; should
            // both end within one cycle, the third starts at once, as when none of ours runs.
            const bool bothEndedTogether = OSUtil::UsableCpuCount() == 2 &&
                                           waitingAtMeasurement == QStringList({QStringLiteral("23")});
            if (!bothEndedTogether)
                QCOMPARE(waitingAtMeasurement, QStringList({QStringLiteral("23"), QStringLiteral("3")}));
        }
        const QStringList texts = snapshots.texts();
        QVERIFY(texts.first().contains(QStringLiteral("\"%1\":\"queueing|queueing\"")
                                           .arg(QString::fromStdString(idOf(jobs[2])))));
        for (const JobManager::JobPtr& job : jobs) {
            QVERIFY(job->IsCompleted());
            QCOMPARE(timesReported(texts, job, QStringLiteral("0.000000|1.000000")), 1);
            QCOMPARE(probeStreams(QString::fromStdString(job->GetJobFile()->GetOutputFile())),
                     QStringList({QStringLiteral("h264 854x480"), QStringLiteral("aac")}));
        }
    }

    // While the load stays at 80 % nothing starts from the queue, cycle after cycle.
    void loadOfEightyStartsNothing()
    {
        SKIP_WITHOUT_ROOM_BESIDE_A_RUNNING_JOB();
        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));
        auto second = runStandIn(manager, shell("exit 0"), path(QStringLiteral("b.mp4")));
        auto third = runStandIn(manager, shell("exit 0"), path(QStringLiteral("c.mp4")));
        QVERIFY(running->IsRunning());
        QVERIFY(second->IsQueueing() && third->IsQueueing());

        std::atomic<int> measurements{0};
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(30);
        poller.setCpuUsageFunction([&](int) {
            ++measurements;
            return 80;
        });
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return measurements >= 5; }, 10000));
        poller.stop();
        QVERIFY(second->IsQueueing() && third->IsQueueing());
        QVERIFY(!second->IsRunning() && !third->IsRunning());
        stopEverything(manager);
    }

    // With queued jobs and none of ours running, the next one starts in the poller's first cycle
    // whatever other programs' load; the load is not even measured.
    void queueStartsAtOnceWhenNoneOfOursRuns()
    {
        SKIP_WITHOUT_ROOM_BESIDE_A_RUNNING_JOB();
        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));
        auto first = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("b.mp4")));
        auto second = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("c.mp4")));
        QVERIFY(first->IsQueueing() && second->IsQueueing());
        manager.StopJob(idOf(running));
        QCOMPARE(manager.GetExeJobCount(), 0);

        std::atomic<int> measurements{0};
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(30);
        poller.setCpuUsageFunction([&](int) {
            ++measurements;
            return 100;
        });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return first->IsRunning(); }, 10000));
        // Now one of ours runs: the second waits for the load to drop, which it never does here.
        QVERIFY(TestSupport::waitFor([&] { return measurements >= 3; }, 10000));
        poller.stop();
        QVERIFY(second->IsQueueing());
        QVERIFY(!second->IsRunning());
        stopEverything(manager);
    }

    // Given fewer CPUs than the machine has, the queue fills them and no more, however low the load
    // reads: with two CPUs of eight, two jobs run and the rest wait cycle after cycle; a job that ends
    // makes room for the next one.
    void neverMoreJobsThanTheAllowedCpus()
    {
        // Two CPUs where the test program has more than two, else one.
        const std::vector<int> all = TestSupport::affinityOf(0);
        QVERIFY(!all.empty());
        const int allowed = all.size() > 2 ? 2 : 1;
        TestSupport::CpuAffinityScope fewer(std::vector<int>(all.begin(), all.begin() + allowed));
        QVERIFY(fewer.isSet());
        // A CPU quota of the test's control group may allow fewer still.
        const int usable = OSUtil::UsableCpuCount();
        QVERIFY(usable >= 1 && usable <= allowed);

        JobManager manager;
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 0; i < usable + 3; ++i)
            jobs.push_back(runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("cpus%1.mp4").arg(i))));
        QCOMPARE(manager.GetExeJobCount(), 1);

        // The jobs run until they are stopped, so the most that ever ran at once is the most seen.
        std::atomic<int> mostRunning{0};
        const auto note = [&] {
            const int now = manager.GetExeJobCount();
            int seen = mostRunning.load();
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
        };
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(30);
        poller.setCpuUsageFunction([&](int) {
            note();
            return 0;
        });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor(
            [&] {
                note();
                return manager.GetExeJobCount() == usable;
            },
            20000));
        const auto moreCycles = [&](int cycles) {
            const int from = snapshots.count();
            return TestSupport::waitFor(
                [&] {
                    note();
                    return snapshots.count() >= from + cycles;
                },
                20000);
        };
        QVERIFY(moreCycles(10));
        QCOMPARE(mostRunning.load(), usable);
        QCOMPARE(manager.GetQueueJobCount(), 3);

        manager.StopJob(idOf(jobs[0]));
        QVERIFY(TestSupport::waitFor(
            [&] {
                note();
                return manager.GetQueueJobCount() == 2 && manager.GetExeJobCount() == usable;
            },
            20000));
        QVERIFY(moreCycles(10));
        poller.stop();
        QCOMPARE(mostRunning.load(), usable);
        QCOMPARE(manager.GetQueueJobCount(), 2);
        stopEverything(manager);
    }

    // The poller's own load reading is that of the CPUs the program may use: with both of its two
    // CPUs kept busy, a second job waits cycle after cycle, however idle the machine's other CPUs are.
    void busyAllowedCpusHoldTheQueue()
    {
        const std::vector<int> all = TestSupport::affinityOf(0);
        if (all.size() < 2)
            QSKIP("the test program may use one CPU only");
        TestSupport::CpuAffinityScope two({all[0], all[1]});
        QVERIFY(two.isSet());
        if (OSUtil::UsableCpuCount() < 2)
            QSKIP("a CPU quota of the test's control group allows one CPU only");
        // Three spinning shells for two CPUs: neither CPU is ever idle.
        TestSupport::BusyChild busy[3];
        for (const TestSupport::BusyChild& child : busy)
            QVERIFY(child.isRunning());

        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("busy1.mp4")));
        auto waiting = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("busy2.mp4")));
        QVERIFY(running->IsRunning() && waiting->IsQueueing());

        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(200);
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return snapshots.count() >= 6; }, 30000));
        poller.stop();
        QVERIFY(waiting->IsQueueing());
        QVERIFY(!waiting->IsRunning());
        stopEverything(manager);
    }

    // A new video starts at once when the only listed job waits and none runs.
    void addWhileOnlyAQueuedJobWaits()
    {
        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));
        auto waiting = runStandIn(manager, shell("exit 0"), path(QStringLiteral("b.mp4")));
        QVERIFY(waiting->IsQueueing());
        manager.StopJob(idOf(running));
        QCOMPARE(manager.GetExeJobCount(), 0);

        const QString input = clip(QStringLiteral("now.mp4"));
        QVERIFY(!input.isEmpty());
        auto added = manager.AddJob(newRecord(input.toStdString(), path(QStringLiteral("now_output.mp4"))));
        QVERIFY(!added->IsQueueing());
        QVERIFY(added->IsRunning() || added->IsCompleted());
        QVERIFY(TestSupport::waitFor([&] { return !added->IsRunning(); }, 60000));
        QVERIFY(added->IsCompleted());
        QVERIFY(waiting->IsQueueing());
        stopEverything(manager);
    }

    // Running again a stopped job while another runs: it waits, its command is built at once, and
    // no placeholder is made for it.
    void runAgainWhileAnotherRuns()
    {
        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));

        const QString input = clip(QStringLiteral("again.mp4"));
        QVERIFY(!input.isEmpty());
        auto record = newRecord(input.toStdString(), path(QStringLiteral("again_output.mp4")));
        record->SetStopped(true);
        auto again = manager.AddExistingJob(record);
        QCOMPARE(manager.GetRunningJobCount(), 1);

        manager.RunJob(idOf(again));
        QVERIFY(again->IsQueueing());
        QVERIFY(!again->IsStopped());
        QVERIFY(!record->IsStopped());
        QVERIFY(again->IsCmdGenerated());
        QVERIFY(!again->GetFFmpegCmd().empty());
        QVERIFY(!exists(record->GetOutputFile()));
        QCOMPARE(manager.GetRunningJobCount(), 2);

        // An unknown id changes nothing.
        manager.RunJob("no-such-job");
        manager.StopJob("no-such-job");
        QCOMPARE(manager.GetRunningJobCount(), 2);
        stopEverything(manager);
    }

    // Running again a job whose completion was not reported yet: it runs again, listed once.
    void runAgainBeforeTheCompletionIsReported()
    {
        JobManager manager;
        auto job = runStandIn(manager, shell("exit 0"), path(QStringLiteral("a.mp4")));
        QVERIFY(TestSupport::waitFor([&] { return !job->IsRunning(); }, 20000));
        QVERIFY(job->IsCompleted());
        QCOMPARE(manager.GetRunningJobCount(), 1);

        job->SetFFmpegCmd(shell("exec sleep 30"));
        manager.RunJob(idOf(job));
        QVERIFY(job->IsRunning());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(manager.GetRunningJobCount(), 1);
        stopEverything(manager);
        QCOMPARE(manager.GetRunningJobCount(), 0);
    }

    // "Transcode again" and the snapshot that takes an ended job off the list, in either order: the
    // re-run either runs the job, which is then listed and reported with its progress, or, for a
    // completion that was already reported (its row moves to the completed table), is refused.
    void runAgainRacingTheSnapshot_data()
    {
        QTest::addColumn<QString>("end");     // the stand-in's first run
        QTest::addColumn<bool>("reportedFirst");
        QTest::addColumn<bool>("runsAgain");
        QTest::newRow("failed, reported first") << "exit 3" << true << true;
        QTest::newRow("failed, run again first") << "exit 3" << false << true;
        QTest::newRow("completed, reported first") << "exit 0" << true << false;
        QTest::newRow("completed, run again first") << "exit 0" << false << true;
    }

    void runAgainRacingTheSnapshot()
    {
        QFETCH(QString, end);
        QFETCH(bool, reportedFirst);
        QFETCH(bool, runsAgain);
        JobManager manager;
        auto job = runStandIn(manager, shell(end.toStdString()), path(QStringLiteral("race.mp4")));
        QVERIFY(TestSupport::waitFor([&] { return !job->IsRunning(); }, 20000));
        QCOMPARE(manager.GetRunningJobCount(), 1);

        const QString id = QString::fromStdString(idOf(job));
        if (reportedFirst) {
            QVERIFY(DecodeJobProgressList(manager.GetJobsProgress()).count(idOf(job)) == 1);
            QCOMPARE(manager.GetRunningJobCount(), 0);
        }
        job->SetFFmpegCmd(shell("printf '  Duration: 00:00:10.00, start: 0.000000\\n'; "
                                "printf 'frame=   10 fps=0.0 q=0.0 size=0kB time=00:00:02.50 bitrate=N/A speed=0.5x \\r'; "
                                "exec sleep 30"));
        QCOMPARE(manager.RunJob(idOf(job)), runsAgain);
        QCOMPARE(job->IsRunning(), runsAgain);
        QCOMPARE(manager.GetRunningJobCount(), runsAgain ? 1 : 0);
        if (runsAgain) {
            QVERIFY(TestSupport::waitFor([&] { return job->GetProgress() > 0; }, 20000));
            const JobProgressList snapshot = DecodeJobProgressList(manager.GetJobsProgress());
            QVERIFY2(snapshot.count(idOf(job)) == 1, qPrintable(id));
            QCOMPARE(int(snapshot.at(idOf(job)).state), int(JobProgress::State::Running));
            QCOMPARE(snapshot.at(idOf(job)).fraction, 0.25);
            QCOMPARE(manager.GetRunningJobCount(), 1);
        } else {
            QVERIFY(job->IsCompleted());
        }
        stopEverything(manager);
    }

    // The same race left to the threads: the polling thread takes snapshots as fast as it can while
    // failed jobs are run again; every re-run runs and stays listed until it is stopped.
    void runAgainWhileThePollerReportsTheFailure()
    {
        JobManager manager;
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(1);
        poller.setCpuUsageFunction([](int) { return 100; });
        poller.start();
        auto job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", path(QStringLiteral("stress.mp4"))));
        for (int round = 0; round < 30; ++round) {
            job->SetFFmpegCmd(shell("exit 3"));
            QVERIFY(manager.RunJob(idOf(job)));
            QVERIFY(TestSupport::waitFor([&] { return job->IsFailed(); }, 20000));
            // A spread of moments around the poller's report of the failure.
            QThread::usleep(static_cast<unsigned long>((round * 373) % 2000));
            job->SetFFmpegCmd(shell("exec sleep 30"));
            QVERIFY(manager.RunJob(idOf(job)));
            QVERIFY(job->IsRunning());
            const JobManager::JobList listed = manager.GetRunningJobs();
            QVERIFY2(std::find(listed.begin(), listed.end(), job) != listed.end(), qPrintable(QString::number(round)));
            manager.StopJob(idOf(job));
        }
        poller.stop();
    }

    // A stop that reaches its bound still ends: the job is stopped in its flags, its record and the
    // snapshots. Its worker, held at its end here as by an encoder that does not die when killed, ends
    // later without changing any of that; until it has, the job does not run again.
    void aStopThatGivesUpStillEnds()
    {
        TestSupport::HeldWorkers workers;

        JobManager manager;
        auto job = runStandIn(manager,
                              shell("printf '  Duration: 00:00:10.00, start: 0.000000\\n'; "
                                    "printf 'frame=   10 fps=0.0 q=0.0 size=0kB time=00:00:02.50 bitrate=N/A speed=0.5x \\r'; "
                                    "exec sleep 30"),
                              path(QStringLiteral("gives-up.mp4")));
        const std::string id = idOf(job);
        QVERIFY(TestSupport::waitFor([&] { return job->GetProgress() > 0; }, 20000));
        QVERIFY(manager.GetJobsProgress().find(id) != std::string::npos);

        QElapsedTimer timer;
        timer.start();
        manager.StopJob(id);
        QVERIFY(timer.elapsed() >= 200);
        QVERIFY(workers.waitForHeld());
        QVERIFY(job->HasWorker());
        const auto stoppedState = [&] {
            JobFile onDisk;
            onDisk.Load(job->GetJobFile()->GetJobFilePath());
            return !job->IsRunning() && !job->IsQueueing() && job->IsStopped() && !job->IsCompleted() &&
                   !job->IsFailed() && onDisk.IsStopped() && !onDisk.IsCompleted();
        };
        QVERIFY(stoppedState());
        QCOMPARE(job->GetProgress(), -1.0);
        QVERIFY(TestSupport::infoLogText().contains(
            QStringLiteral("JobV3::Stop,the worker has not ended after 200 ms; the job is stopped and the worker ends on "
                           "its own, jobID:") +
            QString::fromStdString(id)));
        QCOMPARE(manager.GetRunningJobCount(), 0);
        QCOMPARE(manager.GetExeJobCount(), 0);
        QCOMPARE(manager.GetJobsProgress(), std::string("{}"));

        // No second run beside the worker that still ends, neither at once nor from the queue.
        QVERIFY(!manager.RunJob(id));
        QVERIFY(!job->Run());
        auto other = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("beside.mp4")));
        QVERIFY(other->IsRunning());
        QVERIFY(!manager.RunJob(id));
        QVERIFY(stoppedState());
        QCOMPARE(manager.GetRunningJobCount(), 1);
        manager.StopJob(idOf(other));
        QVERIFY(workers.waitForHeld());

        // The held workers end; the job stays as the stop left it, and may run again.
        workers.letGo(2);
        QVERIFY(TestSupport::waitFor([&] { return !job->HasWorker() && !other->HasWorker(); }, 20000));
        QVERIFY(stoppedState());
        QCOMPARE(job->GetProgress(), -1.0);
        JobV3::SetWorkerEndHook(nullptr);
        job->SetFFmpegCmd(shell("exit 0"));
        QVERIFY(manager.RunJob(id));
        QVERIFY(TestSupport::waitFor([&] { return job->IsCompleted(); }, 20000));
    }

    // Stopping a queued job takes it out of the queue; its placeholder stays.
    void stopAQueuedJob()
    {
        JobManager manager;
        runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));
        const QString input = clip(QStringLiteral("wait.mp4"));
        QVERIFY(!input.isEmpty());
        auto waiting = manager.AddJob(newRecord(input.toStdString(), path(QStringLiteral("wait_output.mp4"))));
        QVERIFY(waiting->IsQueueing());
        QCOMPARE(manager.GetQueueJobCount(), 1);

        manager.StopJob(idOf(waiting));
        QCOMPARE(manager.GetQueueJobCount(), 0);
        QCOMPARE(manager.GetRunningJobCount(), 1);
        QVERIFY(waiting->IsStopped());
        QVERIFY(waiting->GetJobFile()->IsStopped());
        QCOMPARE(bytesOf(waiting->GetJobFile()->GetOutputFile()), QByteArray("\r\n"));
        // The polling thread's start finds nothing to start.
        manager.RunQueueJob();
        QVERIFY(!waiting->IsRunning());
        stopEverything(manager);
    }

    // A video whose input disappears while it waits fails when the queue starts it: the snapshot
    // reports it once as failed and drops it, which also counts as finished.
    void inputDeletedWhileQueued_data()
    {
        QTest::addColumn<bool>("probedWhenAdded");
        QTest::newRow("probed when added, as the window does") << true;
        QTest::newRow("never probed") << false;
    }

    void inputDeletedWhileQueued()
    {
        SKIP_WITHOUT_ROOM_BESIDE_A_RUNNING_JOB();
        QFETCH(bool, probedWhenAdded);
        JobManager manager;
        auto running = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("a.mp4")));
        const QString input = clip(probedWhenAdded ? QStringLiteral("vanish1.mp4") : QStringLiteral("vanish2.mp4"));
        QVERIFY(!input.isEmpty());
        if (probedWhenAdded)
            QCOMPARE(MediaInfo::GetMediaInfo(input.toStdString()).at("HasVideo"), std::string("true"));
        auto vanishing = manager.AddJob(newRecord(input.toStdString(), path(QFileInfo(input).baseName() + "_output.mp4")));
        QVERIFY(vanishing->IsQueueing());
        QVERIFY(QFile::remove(input));

        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(50);
        poller.setCpuUsageFunction([](int) { return 0; });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return manager.GetRunningJobCount() == 1; }, 30000));
        QVERIFY(TestSupport::waitFor([&] { return snapshots.count() >= 3; }, 10000));
        poller.stop();

        QVERIFY(vanishing->IsFailed());
        QVERIFY(vanishing->IsStopped());
        QVERIFY(!vanishing->IsCompleted());
        QVERIFY(vanishing->GetJobFile()->IsStopped());
        QVERIFY(!vanishing->GetJobFile()->IsCompleted());
        QCOMPARE(timesReported(snapshots.texts(), vanishing, QStringLiteral("Failed|Failed")), 1);
        QCOMPARE(timesReported(snapshots.texts(), vanishing, QStringLiteral("0.000000|1.000000")), 0);
        QCOMPARE(manager.GetRunningJobs().size(), size_t(1));
        QVERIFY(running->IsRunning());
        stopEverything(manager);
    }

    // A video whose output folder goes while it waits: the queue's start makes the folder again and
    // converts the video. Where the folder cannot be made (a file stands where a folder on its way
    // should be), no window can be asked: the run fails as a failed encode does, reported once, with
    // the job, the folder and the reason in the log.
    void outputFolderGoneWhileQueued_data()
    {
        QTest::addColumn<bool>("canBeMade");
        QTest::newRow("removed") << true;
        QTest::newRow("a file in the way") << false;
    }

    void outputFolderGoneWhileQueued()
    {
        QFETCH(bool, canBeMade);
        JobManager manager;
        auto holder = runStandIn(manager, shell("exec sleep 30"), path(QStringLiteral("holder.mp4")));
        const QString input = clip(canBeMade ? QStringLiteral("folder1.mp4") : QStringLiteral("folder2.mp4"));
        QVERIFY(!input.isEmpty());
        const QString top = m_dir.path() + (canBeMade ? QStringLiteral("/gone") : QStringLiteral("/blocked"));
        const std::string folder = (top + QStringLiteral("/deeper")).toStdString();
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        auto waiting = manager.AddJob(newRecord(input.toStdString(), folder + "/clip_output.mp4"));
        QVERIFY(waiting->IsQueueing());
        QVERIFY(exists(folder + "/clip_output.mp4"));
        QVERIFY(QDir(top).removeRecursively());
        if (!canBeMade) {
            QFile file(top);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        manager.StopJob(idOf(holder));

        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(50);
        poller.setCpuUsageFunction([](int) { return 0; });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return manager.GetRunningJobCount() == 0; }, 60000));
        poller.stop();

        const std::string id = idOf(waiting);
        if (canBeMade) {
            QVERIFY(waiting->IsCompleted());
            QVERIFY(waiting->GetJobFile()->IsCompleted());
            QCOMPARE(probeStreams(QString::fromStdString(folder + "/clip_output.mp4")).size(), 2);
            QVERIFY(TestSupport::infoLogText().contains(
                QString::fromStdString("JobManager,made the missing output folder:" + folder + ", jobID:" + id)));
            return;
        }
        QVERIFY(waiting->IsFailed());
        QVERIFY(waiting->IsStopped());
        QVERIFY(!waiting->IsCompleted());
        JobFile onDisk;
        onDisk.Load(waiting->GetJobFile()->GetJobFilePath());
        QVERIFY(onDisk.IsStopped());
        QVERIFY(!onDisk.IsCompleted());
        QCOMPARE(timesReported(snapshots.texts(), waiting, QStringLiteral("Failed|Failed")), 1);
        QVERIFY(!QFileInfo(top).isDir());
        QVERIFY2(TestSupport::infoLogText().contains(QString::fromStdString(
                     "transcoding failed, jobID:" + id + ", exit code:-1, the output folder could not be made: " +
                     folder + ": Not a directory")),
                 qPrintable(TestSupport::infoLogText().right(2000)));
    }

    // The window's own starts meet the same: a start when the folder cannot be made fails at once and
    // is reported in the job's row; one whose folder was only removed makes it again and runs.
    void startsMakeTheOutputFolder_data()
    {
        QTest::addColumn<bool>("runAgain");
        QTest::addColumn<bool>("canBeMade");
        QTest::newRow("added, removed") << false << true;
        QTest::newRow("added, a file in the way") << false << false;
        QTest::newRow("run again, removed") << true << true;
        QTest::newRow("run again, a file in the way") << true << false;
    }

    void startsMakeTheOutputFolder()
    {
        QFETCH(bool, runAgain);
        QFETCH(bool, canBeMade);
        JobManager manager;
        const QString top = m_dir.path() + QStringLiteral("/start-%1-%2").arg(runAgain).arg(canBeMade);
        const std::string folder = (top + QStringLiteral("/sub")).toStdString();
        const std::string output = folder + "/out.mp4";
        if (!canBeMade) {
            QFile file(top);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        JobManager::JobPtr job;
        if (runAgain) {
            job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", output));
            job->SetFFmpegCmd(shellWriting("printf data > \"$1\"", output));
            QVERIFY(manager.RunJob(idOf(job)));
        } else {
            const QString input = clip(QStringLiteral("start%1.mp4").arg(canBeMade));
            QVERIFY(!input.isEmpty());
            job = manager.AddJob(newRecord(input.toStdString(), output));
        }
        QVERIFY(TestSupport::waitFor([&] { return job->IsCompleted() || job->IsFailed(); }, 60000));
        QCOMPARE(job->IsCompleted(), canBeMade);
        QCOMPARE(QFileInfo(QString::fromStdString(folder)).isDir(), canBeMade);
        const std::string snapshot = manager.GetJobsProgress();
        if (canBeMade) {
            QVERIFY(exists(output));
            return;
        }
        QVERIFY2(snapshot.find("\"" + idOf(job) + "\":\"Failed|Failed\"") != std::string::npos, snapshot.c_str());
        QCOMPARE(manager.GetRunningJobCount(), 0);
        QVERIFY(job->GetJobFile()->IsStopped());
        QVERIFY(TestSupport::infoLogText().contains(QString::fromStdString(
            "transcoding failed, jobID:" + idOf(job) + ", exit code:-1, the output folder could not be made: " +
            folder + ": Not a directory")));
    }

    void totalDelete_data()
    {
        QTest::addColumn<bool>("inRecycleBin");
        QTest::addColumn<bool>("deleteOutput");
        QTest::addColumn<bool>("outputExists");

        QTest::newRow("with its output") << true << true << true;
        QTest::newRow("output asked for but missing") << true << true << false;
        QTest::newRow("output kept") << true << false << true;
        QTest::newRow("not in the recycle bin") << false << true << true;
    }

    void totalDelete()
    {
        QFETCH(bool, inRecycleBin);
        QFETCH(bool, deleteOutput);
        QFETCH(bool, outputExists);
        JobManager manager;
        const std::string output = path(QStringLiteral("deleted_output.mp4"));
        QFile::remove(QString::fromStdString(output));
        if (outputExists) {
            QFile f(QString::fromStdString(output));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("video");
        }
        auto job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", output));
        if (inRecycleBin)
            manager.DeleteJob(idOf(job));
        QCOMPARE(job->GetJobFile()->IsDeleted(), inRecycleBin);
        const std::string jobFile = job->GetJobFile()->GetJobFilePath();
        QVERIFY(exists(jobFile));

        manager.TotalDelete(idOf(job), deleteOutput);
        QCOMPARE(exists(jobFile), !inRecycleBin);
        QCOMPARE(exists(output), outputExists && !(inRecycleBin && deleteOutput));
        QCOMPARE(manager.FindJob(idOf(job)) == nullptr, inRecycleBin);
        QFile::remove(QString::fromStdString(output));
    }

    // FindJob answers from its index: after adds, removals from the middle, re-adds, and a second
    // entry of the same JobID (which stands in for the first once that is removed).
    void findJobFollowsTheList()
    {
        JobManager manager;
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 0; i < 40; ++i)
            jobs.push_back(manager.AddExistingJob(newRecord("/nowhere/in.mp4", path(QStringLiteral("find.mp4")))));
        for (const auto& job : jobs)
            QCOMPARE(manager.FindJob(idOf(job)), job);
        QCOMPARE(manager.FindJob("no such job"), JobManager::JobPtr());

        for (size_t i = 5; i < jobs.size(); i += 7)
            manager.RemoveFromAllJobs(jobs[i]);
        for (size_t i = 0; i < jobs.size(); ++i)
            QCOMPARE(manager.FindJob(idOf(jobs[i])), (i >= 5 && (i - 5) % 7 == 0) ? JobManager::JobPtr() : jobs[i]);
        manager.AddToAllJobs(jobs[12]);
        QCOMPARE(manager.FindJob(idOf(jobs[12])), jobs[12]);
        QCOMPARE(manager.GetAllJobs().back(), jobs[12]);

        // Two jobs of one record: the first is found until it leaves the list.
        auto twin = std::make_shared<JobV3>(jobs[20]->GetJobFile());
        manager.AddToAllJobs(twin);
        QCOMPARE(manager.FindJob(idOf(twin)), jobs[20]);
        manager.RemoveFromAllJobs(twin); // removes the first entry of that JobID
        QCOMPARE(manager.FindJob(idOf(twin)), twin);
        manager.RemoveFromAllJobs(twin);
        QCOMPARE(manager.FindJob(idOf(twin)), JobManager::JobPtr());

        // A job deleted completely is gone from the index too.
        manager.DeleteJob(idOf(jobs[0]));
        manager.TotalDelete(idOf(jobs[0]), false);
        QCOMPARE(manager.FindJob(idOf(jobs[0])), JobManager::JobPtr());
        QCOMPARE(manager.FindJob(idOf(jobs[1])), jobs[1]);
        QCOMPARE(manager.GetAllJobCount(), 34); // 40, five removed, one back, 20 and 0 gone
    }

    // A job deleted completely stays valid for a thread that took a copy of the list just before.
    void deletedJobOutlivesACopyOfTheList()
    {
        JobManager manager;
        auto job = runStandIn(manager, shell("exit 0"), path(QStringLiteral("a.mp4")));
        QVERIFY(TestSupport::waitFor([&] { return !job->IsRunning(); }, 20000));
        std::weak_ptr<JobV3> watch = job;
        JobManager::JobList copy = manager.GetRunningJobs();
        job->SetDeleted(true);
        job.reset();
        manager.TotalDelete(idOf(copy.front()), false);
        QCOMPARE(manager.GetAllJobCount(), 0);
        QCOMPARE(manager.GetRunningJobCount(), 0);
        QVERIFY(!watch.expired());
        QCOMPARE(copy.front()->GetProgress(), 1.0);
        copy.clear();
        QVERIFY(watch.expired());
    }

    // The free-name search skips names promised to known jobs, even with no file of that name yet.
    void outputNamesOfKnownJobsAreTaken()
    {
        JobManager manager;
        const std::string folder = path(QStringLiteral("names"));
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        manager.AddExistingJob(newRecord("/in/clip.mp4", folder + "/clip_output.mp4"));
        manager.AddExistingJob(newRecord("/in/clip.mkv", folder + "/clip_output_2.mp4"));
        const std::set<std::string> taken = manager.GetAllOutputPaths();
        QCOMPARE(taken.size(), size_t(2));
        QVERIFY(manager.IsOutputPathTaken(folder + "/clip_output.mp4"));
        QVERIFY(!manager.IsOutputPathTaken(folder + "/clip_output_3.mp4"));
        QCOMPARE(OSUtil::UniqueOutputPath(folder, "clip.mov", ".mp4", taken), folder + "/clip_output_3.mp4");
    }
};

VIDMORA_TEST_MAIN(TestJobQueue)
#include "tst_jobqueue.moc"
