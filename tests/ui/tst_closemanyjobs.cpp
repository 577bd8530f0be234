// ctest-timeout: 180
// Closing the window with many queued jobs: every job is stopped and its file says so, while the
// window's event loop goes on; the waiting dialog of the stops shows once they take longer than a
// moment, and a window that is hidden just waits for them.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "tests/common/TestMain.h"
#include "tests/ui/ModalHelper.h"

#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/WaitingStopJobs.h"
#include "ui/Widget.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool isStopDialog(QWidget* w)
{
    return qobject_cast<WaitingStopJobs*>(w) != nullptr;
}

} // namespace

class CloseManyJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ModalHelper::closeAllModals();
    }

    // Stops that last: the window's events go on at once, the dialog shows over it with its line, and
    // Escape does not end the wait.
    void theDialogShowsWhileTheStopsLast()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        std::atomic<bool> release{false};
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks]() { ++ticks; });
        tick.start(0);
        int ticksBeforeDialog = -1;
        QString line;
        bool openAfterEscape = false;
        ModalHelper::onModalWhere(isStopDialog, [&](QWidget* dialog) {
            ticksBeforeDialog = ticks;
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("label_text")))
                line = label->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
            openAfterEscape = dialog->isVisible();
            release = true;
        });
        WaitingStopJobs::Run(&window, [&release]() {
            QElapsedTimer clock;
            clock.start();
            while (!release && clock.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        QVERIFY2(release, "the dialog did not show");
        QVERIFY(ticksBeforeDialog > 0);
        QCOMPARE(line, QStringLiteral("Stopping the transcoding tasks..."));
        QVERIFY(openAfterEscape);
        QVERIFY(ModalHelper::activeModal() == nullptr);
    }

    // A hidden window (the program is ending) waits for the stops without running its event loop.
    void aHiddenWindowJustWaits()
    {
        QWidget window;
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks]() { ++ticks; });
        tick.start(0);
        std::atomic<bool> ran{false};
        WaitingStopJobs::Run(&window, [&ran]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ran = true;
        });
        QVERIFY(ran);
        QCOMPARE(ticks, 0);
    }

    // OK on the close question with a few hundred queued jobs: every job file ends stopped and whole,
    // every row says so, and a timer of the window's thread fires while the stops are under way.
    void closingStopsEveryQueuedJobWhileTheWindowGoesOn()
    {
        const int count = 400;
        Widget window;
        window.show();
        JobManager& manager = JobManager::Instance();
        std::vector<std::shared_ptr<JobFile>> records;
        for (int i = 0; i < count; ++i) {
            auto record = std::make_shared<JobFile>();
            const std::string name = "/nowhere/queued " + std::to_string(i);
            record->Create(name + ".mp4", name + "_output.mp4", "95", "h264", ".mp4");
            window.UIOp_AddJobToRunning(record);
            JobManager::JobPtr job = manager.AddExistingJob(record);
            job->Enqueue();
            manager.AddToRunningJobs(job);
            records.push_back(record);
        }
        const auto stopped = [&records]() {
            int n = 0;
            for (const auto& record : records)
                n += record->IsStopped() ? 1 : 0;
            return n;
        };

        // Counted from the answer on: ticks that see some jobs stopped and others not yet.
        int stoppedAtAnswer = -1;
        int ticksMidway = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&]() {
            const int n = stopped();
            if (stoppedAtAnswer >= 0 && n > stoppedAtAnswer && n < count)
                ++ticksMidway;
        });
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      stoppedAtAnswer = stopped();
                                      tick.start(0);
                                      static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
                                  });
        QVERIFY(window.close());
        tick.stop();
        QVERIFY(!window.isVisible());
        QVERIFY2(ticksMidway > 0, "the window's events waited for the stops");
        QCOMPARE(manager.GetRunningJobCount(), 0);

        auto* running = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetRunning"));
        for (const auto& record : records) {
            JobFile saved;
            saved.Load(record->GetJobFilePath());
            QCOMPARE(saved.GetJobID(), record->GetJobID());
            QVERIFY(saved.IsStopped());
            QVERIFY(!saved.IsCompleted());
            JobManager::JobPtr job = manager.FindJob(record->GetJobID());
            QVERIFY(job && !job->IsQueueing() && !job->IsRunning());
            // The polling thread may have run a queued job before the close; it failed (no input).
            if (job->IsFailed())
                continue;
            const int row = window.UIOp_GetJobRow_Running(record->GetJobID());
            QVERIFY(row >= 0);
            QCOMPARE(running->item(row, 2)->text(), QStringLiteral("stopped"));
            QCOMPARE(running->item(row, 3)->text(), QStringLiteral("stopped"));
        }
        TestSupport::removeStoredJobs();
    }
};

VIDMORA_GUI_TEST_MAIN(CloseManyJobsTest)
#include "tst_closemanyjobs.moc"
