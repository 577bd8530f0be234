// ctest-timeout: 180
// ctest-labels: slow
// A job added through the engine with a real clip and the real encoder: its row shows live progress
// from the polling thread's snapshots and moves to the completed table when the encode has ended; a
// snapshot the engine took just before the job was stopped does not write over "stopped", also when the
// stop gave up waiting for the job's worker.

#include <QApplication>
#include <QProcess>
#include <QTableWidget>

#include "tests/common/Clips.h"
#include "tests/common/TestMain.h"
#include "tests/engine/HeldWorkers.h"
#include "tests/ui/ModalHelper.h"

#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/Widget.h"

#include <memory>
#include <optional>

class LiveProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ModalHelper::closeAllModals(); }

    void aRunningJobShowsProgressAndMovesToCompleted()
    {
        const QString folder = TestSupport::homeDir() + QStringLiteral("/videos");
        const QString input =
            TestSupport::makeClip(TestSupport::Clip(640, 360, 60), folder, QStringLiteral("熊 clip.mp4"));
        QVERIFY(!input.isEmpty());
        const QString output = folder + QStringLiteral("/熊 clip_output.mp4");

        Widget window;
        window.show();
        auto* running = window.findChild<QTableWidget*>("tableWidgetRunning");
        auto* done = window.findChild<QTableWidget*>("tableWidgetDone");

        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), output.toStdString(), "95", "h264", ".mp4");
        const std::string id = record->GetJobID();
        window.UIOp_AddJobToRunning(record);
        JobManager::Instance().AddJob(record);

        // Watch the row until it leaves the transcoding table.
        QStringList progressSeen, remainingSeen;
        QElapsedTimer clock;
        clock.start();
        while (window.UIOp_GetJobRow_Running(id) >= 0 && clock.elapsed() < 120000) {
            const int row = window.UIOp_GetJobRow_Running(id);
            const QString progress = running->item(row, 3)->text();
            const QString remaining = running->item(row, 2)->text();
            if (progressSeen.isEmpty() || progressSeen.last() != progress)
                progressSeen << progress;
            if (remainingSeen.isEmpty() || remainingSeen.last() != remaining)
                remainingSeen << remaining;
            QTest::qWait(50);
        }
        QVERIFY2(window.UIOp_GetJobRow_Running(id) < 0, "the job did not complete in time");

        // At least one snapshot between start and end: a percentage above 0 and below 100.
        bool live = false;
        for (const QString& p : progressSeen) {
            if (!p.endsWith('%'))
                continue;
            const double value = p.left(p.size() - 1).toDouble();
            live = live || (value > 0.0 && value < 100.0);
        }
        QVERIFY2(live, qPrintable(progressSeen.join(" | ")));
        QVERIFY2(remainingSeen.first() == QStringLiteral("-:-:-"), qPrintable(remainingSeen.join(" | ")));

        const int row = window.UIOp_GetJobRow_Completed(id);
        QVERIFY(row >= 0);
        QCOMPARE(done->item(row, 1)->text(), input);
        QCOMPARE(done->item(row, 2)->text(), QStringLiteral("0 sec"));
        QCOMPARE(done->item(row, 3)->text(), QStringLiteral("100.00%"));
        QVERIFY(record->IsCompleted());

        // The output is a real H.264 video.
        QProcess probe;
        probe.start(TestSupport::ffprobeProgram(),
                    {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                     "-of", "default=nw=1:nk=1", output});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264"));
    }

    void aSnapshotTakenJustBeforeAStopLeavesStopped_data()
    {
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("the encoder ends at once") << false;
        // Its worker held at its end, as by an encoder that does not die when killed.
        QTest::newRow("the stop gives up waiting for the worker") << true;
    }

    void aSnapshotTakenJustBeforeAStopLeavesStopped()
    {
        QFETCH(bool, givesUp);
        std::optional<TestSupport::HeldWorkers> workers;
        if (givesUp)
            workers.emplace();

        const QString folder = TestSupport::homeDir() + QStringLiteral("/videos");
        const QString input =
            TestSupport::makeClip(TestSupport::Clip(640, 360, 60), folder, QStringLiteral("stop clip.mp4"));
        QVERIFY(!input.isEmpty());

        Widget window;
        window.show();
        auto* running = window.findChild<QTableWidget*>("tableWidgetRunning");
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (folder + QStringLiteral("/stop clip_output.mp4")).toStdString(), "95",
                       "h264", ".mp4");
        const std::string id = record->GetJobID();
        window.UIOp_AddJobToRunning(record);
        JobManager::Instance().AddJob(record);
        auto cells = [&]() {
            const int row = window.UIOp_GetJobRow_Running(id);
            return row < 0 ? QString() : running->item(row, 2)->text() + "|" + running->item(row, 3)->text();
        };
        // Encoding, with a percentage in its row.
        QVERIFY2(TestSupport::waitFor([&]() { return cells().endsWith('%') && !cells().endsWith("|0.00%"); },
                                      60000),
                 qPrintable(cells()));

        // The engine's snapshot of this moment, still on its way to the window when the user stops.
        const std::string snapshot = JobManager::Instance().GetJobsProgress();
        QVERIFY(snapshot.find(id) != std::string::npos);
        window.StopAllRunningJobs();
        QCOMPARE(cells(), QStringLiteral("stopped|stopped"));
        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        if (givesUp)
            QVERIFY(workers->waitForHeld());
        QCOMPARE(job->HasWorker(), givesUp);
        window.update_jobsProgress_mainWindowUI(QString::fromStdString(snapshot));
        QCOMPARE(cells(), QStringLiteral("stopped|stopped"));
        QVERIFY(record->IsStopped());

        // The worker that ends later leaves the row and the record as the stop left them.
        if (workers)
            workers->letGo();
        QVERIFY(TestSupport::waitFor([&] { return !job->HasWorker(); }, 20000));
        window.update_jobsProgress_mainWindowUI(QString::fromStdString(snapshot));
        QCOMPARE(cells(), QStringLiteral("stopped|stopped"));
        QVERIFY(record->IsStopped());
        QVERIFY(!record->IsCompleted());
        QVERIFY(!job->IsRunning());
    }
};

VIDMORA_GUI_TEST_MAIN(LiveProgressTest)
#include "tst_liveprogress.moc"
