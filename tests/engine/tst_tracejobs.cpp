// ctest-labels: slow
// ctest-timeout: 420
// ctest-sources: JobTestSupport.cpp
// Jobs run to their end whatever becomes of standard output and standard error: real encodes with the
// polling thread tracing its snapshots and the window's thread tracing each one it receives, while
// standard output is closed or a pipe that nobody reads; and queued jobs start and complete, and
// SIGTERM ends the program, while both outputs are one pipe that nobody reads.
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "Util/LogUtil.h"
#include "Util/Trace.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/UpdateGUIThread.h"
#include "tests/engine/JobTestSupport.h"

#include <QTemporaryDir>

#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace JobTest;

namespace {
const char kRole[] = "VIDMORA_TRACEJOBS_CHILD";
const int kJobs = 3;
// More log text than the copy to standard error holds in its queue and in the writer's batch together
// (4 MiB each), so that standard error stays full and lines are dropped while the jobs run.
const int kFloodLines = 100000;

std::string floodLine(int i)
{
    return "flood " + std::to_string(i) + " UpdateGUIThread::run, jobsProgress:{\"0c1d2e3f-4a5b-4e6f-9a7b\":\"15.0|0.25\"}";
}
} // namespace

class TestTraceJobs : public QObject
{
    Q_OBJECT
private slots:
    void jobsFinishWhateverStandardOutputDoes_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("standard output closed") << true;
        QTest::newRow("standard output never read") << false;
    }
    void jobsFinishWhateverStandardOutputDoes()
    {
        QFETCH(bool, closed);
        TestSupport::TracedChild child;
        QVERIFY(child.start(QStringLiteral("jobsChild"), kRole, "jobs",
                            closed ? TestSupport::TracedChild::Output::Closed
                                   : TestSupport::TracedChild::Output::Read));
        QVERIFY2(child.waitForNotice("WORK DONE", 120000), child.errors.right(3000).constData());
        if (!closed) {
            // The pipe was never read while the work ran: the trace writer fills it.
            QVERIFY2(child.waitForFullOutput(60000), qPrintable(QString::number(child.unreadOutput())));
        }
        QVERIFY(child.tell("go\n"));
        const int status = child.finish(60000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("status %1\n").arg(status) + child.testReport() + child.errors.right(3000)));
        if (!closed) {
            // The traces that waited arrive once the test reads, the last one too.
            QVERIFY(child.output.contains("UpdateGUIThread::run, jobsProgress:{"));
            QVERIFY(child.output.contains("window, jobsProgress:{"));
            QVERIFY2(child.output.endsWith("jobs ended, the program ends.\n"), child.output.right(300).constData());
        }
    }

    // Both outputs go into one pipe that is never read, and that is full before the jobs start: one
    // job runs and the others wait in the queue. Every queued job starts and completes, the log file
    // holds every line logged, and SIGTERM then ends the program normally, all while nothing is read.
    void queuedJobsRunAndSigtermEndsWithBothOutputsFull_data()
    {
        QTest::addColumn<bool>("fullAtStart");
        QTest::newRow("filled by the program") << false;
        QTest::newRow("full before the program starts") << true;
    }
    void queuedJobsRunAndSigtermEndsWithBothOutputsFull()
    {
        QFETCH(bool, fullAtStart);
        TestSupport::TracedChild child;
        QVERIFY(child.start(QStringLiteral("bothOutputsFullChild"), kRole, "full",
                            TestSupport::TracedChild::Output::ReadWithErrors, 65536, fullAtStart));
        QVERIFY2(child.waitForNotice("WORK DONE", 180000), child.said.constData());
        QVERIFY2(child.waitForFullOutput(60000), qPrintable(QString::number(child.unreadOutput())));
        child.signal(SIGTERM);
        QVERIFY2(child.waitForEnd(60000), "SIGTERM did not end the program");
        const int status = child.finish(60000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("status %1\n").arg(status) + child.testReport() + child.said));
        QVERIFY2(child.waitForNotice("EVENT LOOP ENDED", 10000), child.said.constData());
    }

    // Run only as the child of the test above.
    void bothOutputsFullChild()
    {
        if (qEnvironmentVariableIsEmpty(kRole))
            QSKIP("runs as a child of queuedJobsRunAndSigtermEndsWithBothOutputsFull");
        LogUtil::InstallTerminationHandler();
        for (int i = 0; i < kFloodLines; ++i)
            LogUtil::LogInfo(floodLine(i));
        TestSupport::tellTheTest("FLOODED");

        QTemporaryDir outputs;
        JobManager manager;
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(10);
        // The machine's load is not what this test is about: queued jobs may start beside a running one.
        poller.setCpuUsageFunction([](int waitMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            return 0;
        });
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 0; i < 4; ++i) {
            const std::string output = outputs.filePath(QStringLiteral("out%1.mp4").arg(i)).toStdString();
            JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", output));
            job->SetFFmpegCmd(realTimeEncoder(output, 1));
            manager.RunJob(idOf(job));
            jobs.push_back(job);
        }
        QVERIFY(jobs[0]->IsRunning());
        for (int i = 1; i < 4; ++i)
            QVERIFY(jobs[i]->IsQueueing());
        poller.start();
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (const JobManager::JobPtr& job : jobs)
                    if (!job->IsCompleted())
                        return false;
                return true;
            },
            120000));
        const QString log = TestSupport::infoLogText();
        for (const JobManager::JobPtr& job : jobs) {
            QVERIFY(!job->IsFailed());
            QVERIFY(log.contains(QStringLiteral("] JobV3::Run begin, jobID:") + QString::fromStdString(idOf(job))));
        }
        const QRegularExpression flood(QStringLiteral("\\] flood (\\d+) "));
        int logged = 0;
        for (auto it = flood.globalMatch(log); it.hasNext(); it.next())
            ++logged;
        QCOMPARE(logged, kFloodLines);

        // The polling thread goes on with its cycles while the event loop waits for SIGTERM.
        TestSupport::tellTheTest("WORK DONE");
        QCoreApplication::exec();
        TestSupport::tellTheTest("EVENT LOOP ENDED");
        LogUtil::LogInfo("the program ends.");
        poller.stop();
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("] LogUtil, signal 15 received")));
    }

    // Run only as the child of the test above.
    void jobsChild()
    {
        if (qEnvironmentVariableIsEmpty(kRole))
            QSKIP("runs as a child of jobsFinishWhateverStandardOutputDoes");
        QTemporaryDir outputs;
        JobManager manager;
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(10);
        std::atomic<int> received{0};
        // The window's side: each snapshot traced on this thread as it arrives.
        connect(&poller, &UpdateGUIThread::signal_transcode_progress_update, this, [&](const QString& text) {
            Util::Trace("window, jobsProgress:" + text.toStdString());
            ++received;
        });
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 0; i < kJobs; ++i) {
            const std::string output = outputs.filePath(QStringLiteral("out%1.mp4").arg(i)).toStdString();
            JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", output));
            job->SetFFmpegCmd(realTimeEncoder(output, 3));
            manager.RunJob(idOf(job));
            jobs.push_back(job);
        }
        poller.start();
        // The encodes take their real time; the snapshots go on arriving all that while.
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (const JobManager::JobPtr& job : jobs)
                    if (job->IsRunning() || job->IsQueueing())
                        return false;
                return received.load() >= 40;
            },
            90000));
        poller.stop();
        TestSupport::workDoneWaitForTheTest(QByteArray::number(received.load()) + " snapshots");
        Util::Trace("jobs ended, the program ends.");
    }
};

VIDMORA_TEST_MAIN(TestTraceJobs)
#include "tst_tracejobs.moc"
