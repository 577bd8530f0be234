// ctest-labels: slow
// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
// Jobs run to their end whatever becomes of standard output: real encodes with the polling thread
// tracing its snapshots and the window's thread tracing each one it receives, while standard output
// is closed or a pipe that nobody reads.
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "Util/Trace.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/UpdateGUIThread.h"
#include "tests/engine/JobTestSupport.h"

#include <QTemporaryDir>

#include <atomic>

using namespace JobTest;

namespace {
const char kRole[] = "VIDMORA_TRACEJOBS_CHILD";
const int kJobs = 3;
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
        QVERIFY2(child.waitForError("WORK DONE", 120000), child.errors.right(3000).constData());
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
