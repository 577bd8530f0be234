// ctest-timeout: 400
// ctest-labels: slow
// Closing the window while real encoders run and more jobs wait in the queue. From the answer on the
// window's event loop keeps turning (the longest gap between two turns of a 0-ms timer chain stays
// short) and the waiting dialog of the stops shows soon; every encoder is asked to end before the
// close waits for any worker; and events that arrive during the close (a later start's files, a
// snapshot, a job that completes, a click on the menu icon) open nothing into the closing window:
// the later start keeps its files and takes the instance's place once it has ended.

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include "tests/common/Clips.h"
#include "tests/common/TestMain.h"
#include "tests/engine/HeldWorkers.h"
#include "tests/ui/ModalHelper.h"

#include "Util/CommandLine.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/CountDownMsgBox.h"
#include "ui/FileHandOver.h"
#include "ui/LaterStart.h"
#include "ui/MyLabel.h"
#include "ui/SettingWindow1File.h"
#include "ui/SingleInstance.h"
#include "ui/WaitingLoadingFile.h"
#include "ui/WaitingStopJobs.h"
#include "ui/Widget.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <future>
#include <signal.h>
#include <thread>

namespace {

bool processAlive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

// Turns of the window's event loop: a 0-ms timer chain, and the longest time between two turns.
class LoopTurns : public QObject
{
public:
    LoopTurns()
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this]() {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        timer.start();
    }
    void stop()
    {
        timer.stop();
        longestGap = qMax(longestGap, clock.elapsed() - last);
    }
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0;
    qint64 longestGap = 0;
};

bool isQuestion(QWidget* w)
{
    return qobject_cast<QMessageBox*>(w) != nullptr;
}

bool isStopDialog(QWidget* w)
{
    return qobject_cast<WaitingStopJobs*>(w) != nullptr;
}

} // namespace

class CloseRunningJobsTest : public QObject
{
    Q_OBJECT

    QString input;
    QString folder;
    int outputs = 0;

    // Jobs in the window's transcoding table: `encoders` of them run at once, `queued` wait.
    struct Jobs
    {
        std::vector<std::shared_ptr<JobFile>> records;
        std::vector<JobManager::JobPtr> running;
        std::vector<int> pids;
    };
    // `endless`: the running ones are real encoders that cannot end on their own within the test (a
    // generated picture at the speed of real time, for ten minutes): only a stop ends them.
    Jobs addJobs(Widget& window, int encoders, int queued, bool endless = false)
    {
        Jobs jobs;
        JobManager& manager = JobManager::Instance();
        for (int i = 0; i < encoders + queued; ++i) {
            auto record = std::make_shared<JobFile>();
            record->Create(input.toStdString(),
                           (folder + QStringLiteral("/long_output_%1.mp4").arg(++outputs)).toStdString(), "95",
                           "h264", ".mp4");
            window.UIOp_AddJobToRunning(record);
            JobManager::JobPtr job = manager.AddExistingJob(record);
            if (i < encoders) {
                if (endless)
                    job->SetFFmpegCmd(CommandLine::FromList(
                        TestSupport::ffmpegProgram().toStdString(),
                        {"-y", "-re", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=600", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", record->GetOutputFile()}));
                else
                    job->GenerateFFmpegCmd();
                if (job->Run())
                    jobs.running.push_back(job);
            } else {
                job->Enqueue();
            }
            manager.AddToRunningJobs(job);
            jobs.records.push_back(record);
        }
        for (const auto& job : jobs.running) {
            if (TestSupport::waitFor([&job] { return job->GetPid() > 0; }, 30000))
                jobs.pids.push_back(job->GetPid());
        }
        return jobs;
    }

    // Every job ended stopped, its row says so, and no encoder is left.
    void checkStopped(Widget& window, const Jobs& jobs)
    {
        QCOMPARE(JobManager::Instance().GetRunningJobCount(), 0);
        for (int pid : jobs.pids)
            QVERIFY(!processAlive(pid));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetRunning"));
        for (const auto& record : jobs.records) {
            QVERIFY(record->IsStopped());
            QVERIFY(!record->IsCompleted());
            const int row = window.UIOp_GetJobRow_Running(record->GetJobID());
            QVERIFY(row >= 0);
            QCOMPARE(table->item(row, 2)->text(), QStringLiteral("stopped"));
            QCOMPARE(table->item(row, 3)->text(), QStringLiteral("stopped"));
        }
    }

private slots:
    void initTestCase()
    {
        folder = TestSupport::homeDir() + QStringLiteral("/videos");
        TestSupport::Clip shape(640, 360, 120);
        shape.audio = false;
        input = TestSupport::makeClip(shape, folder, QStringLiteral("long.mp4"));
        QVERIFY(!input.isEmpty());
    }
    void cleanup()
    {
        // A close that ends before its dialog is due leaves the dialog's action waiting.
        ModalHelper::cancelPending();
        ModalHelper::closeAllModals();
        TestSupport::removeStoredJobs();
    }

    void theWindowGoesOnWhileRunningEncodersStop_data()
    {
        QTest::addColumn<int>("encoders");
        QTest::addColumn<int>("queued");
        QTest::newRow("three encoders and forty queued jobs") << 3 << 40;
        QTest::newRow("eight encoders and 130 queued jobs") << 8 << 130;
    }
    void theWindowGoesOnWhileRunningEncodersStop()
    {
        QFETCH(int, encoders);
        QFETCH(int, queued);
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Jobs jobs = addJobs(window, encoders, queued);
        QCOMPARE(int(jobs.pids.size()), encoders);

        LoopTurns turns;
        qint64 dialogAfterMs = -1;
        ModalHelper::onModalWhere(isQuestion, [&](QWidget* w) {
            turns.start();
            static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        });
        ModalHelper::onModalWhere(isStopDialog, [&](QWidget*) { dialogAfterMs = turns.clock.elapsed(); }, 120000);
        QVERIFY(window.close());
        turns.stop();
        const qint64 closeMs = turns.clock.elapsed();
        const QByteArray measured = QStringLiteral("the close took %1 ms, the longest gap between turns was %2 ms, "
                                                   "the dialog showed after %3 ms")
                                        .arg(closeMs)
                                        .arg(turns.longestGap)
                                        .arg(dialogAfterMs)
                                        .toUtf8();
        qInfo("%s", measured.constData());
        QVERIFY(!window.isVisible());
        // Bounds that hold on two busy processors: the dialog is due after 300 ms.
        QVERIFY2(turns.longestGap < 1500, measured.constData());
        if (closeMs > 2500)
            QVERIFY2(dialogAfterMs >= 0 && dialogAfterMs < 2500, measured.constData());
        checkStopped(window, jobs);
    }

    // Encoders whose workers do not end when they are killed, and that do not end unless they are
    // stopped: every one of them is asked to end at once, so none goes on running while the close
    // waits for another one's worker. The first worker is held until all encoders have ended, so the
    // close's first wait cannot return before each encoder was asked to end.
    void everyEncoderEndsBeforeTheCloseWaitsForAWorker()
    {
        TestSupport::HeldWorkers held(60000);
        Widget window;
        window.show();
        const Jobs jobs = addJobs(window, 3, 2, true);
        QCOMPARE(int(jobs.pids.size()), 3);

        std::atomic<bool> allHeld{false};
        std::atomic<bool> encoderLeft{true};
        std::thread watcher;
        ModalHelper::onModalWhere(isQuestion, [&](QWidget* w) {
            watcher = std::thread([&]() {
                // The first worker held: the close waits for it now. The others come within moments,
                // or never when their encoders were not asked to end.
                bool each = held.waitForHeld(20000);
                for (int i = 1; i < 3 && each; ++i)
                    each = held.waitForHeld(15000);
                allHeld = each;
                bool left = false;
                for (int pid : jobs.pids)
                    left = left || processAlive(pid);
                encoderLeft = left;
                // More than were held: also workers that a failing close would start after these.
                held.letGo(20);
            });
            static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        });
        const bool closed = window.close();
        if (watcher.joinable())
            watcher.join();
        QVERIFY(closed);
        QVERIFY2(allHeld, "the close waited for a worker before it asked the other encoders to end");
        QVERIFY(!encoderLeft);
        checkStopped(window, jobs);
    }

    // While the close waits for held workers: a later start hands files over, a snapshot arrives with
    // a job that completed, and the menu icon is clicked. Nothing opens into the closing window, the
    // finished job's row moves without a shutdown countdown, and the later start waits for the
    // instance to end and then goes on as the instance with its files.
    void aCloseDuringWhichEventsArrive()
    {
        TestSupport::HeldWorkers held(60000);
        // The instance as main makes it: its marker and its hand-over.
        const QString keys = QStringLiteral("VidmoraCloseEvents-%1").arg(QCoreApplication::applicationPid());
        auto marker = std::make_unique<SingleInstance>(keys, keys + QStringLiteral("-segment"));
        QVERIFY(marker->Acquire());
        const QString name = FileHandOver::ServerName(TestSupport::homeDir() + QStringLiteral("/close-events"));
        auto handOver = std::make_unique<FileHandOver>();
        QVERIFY(handOver->Listen(name));

        Widget window;
        window.show();
        window.AcceptHandOver(handOver.get());
        window.findChild<QCheckBox*>(QStringLiteral("checkBoxShutdown"))->setChecked(true);
        const Jobs jobs = addJobs(window, 2, 3);
        QCOMPARE(int(jobs.pids.size()), 2);
        auto finished = std::make_shared<JobFile>();
        finished->Create(input.toStdString(), (folder + QStringLiteral("/finished_output.mp4")).toStdString(), "95",
                         "h264", ".mp4");
        window.UIOp_AddJobToRunning(finished);
        JobManager::Instance().AddExistingJob(finished);

        // Anything the road of a new video or the shutdown would open counts, and is closed again.
        QStringList opened;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&opened]() {
            QWidget* w = ModalHelper::activeModal();
            if (qobject_cast<SettingWindow1File*>(w) || qobject_cast<WaitingLoadingFile*>(w) ||
                qobject_cast<CountDownMsgBox*>(w)) {
                opened << QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened << QString::fromLatin1(popup->metaObject()->className());
                popup->close();
            }
        });
        watch.start(5);

        const QString handed = TestSupport::makeClip(320, 240, false, folder, QStringLiteral("handed.mp4"));
        QVERIFY(!handed.isEmpty());
        SingleInstance later(keys, keys + QStringLiteral("-segment"));
        std::future<LaterStart::Outcome> laterStart;
        const QString notNow = QStringLiteral("file(s) of a later start not taken now; it keeps them.");
        bool midClose = false;
        ModalHelper::onModalWhere(isQuestion, [](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
        ModalHelper::onModalWhere(isStopDialog, [&](QWidget* dialog) {
            midClose = true;
            // The close ends once the workers go, also when a check below fails.
            struct LetGo
            {
                TestSupport::HeldWorkers& held;
                ~LetGo() { held.letGo(2); }
            } letGo{held};
            // A later start with a file.
            const int refusals = TestSupport::infoLogText().count(notNow);
            // The program's own bounds: the closing bound follows the stop bound that holds here.
            const LaterStart::Bounds bounds = LaterStart::ProgramBounds();
            laterStart = std::async(std::launch::async, [&later, name, handed, bounds]() {
                return LaterStart::HandOver(later, name, {handed}, bounds);
            });
            QTRY_VERIFY_WITH_TIMEOUT(TestSupport::infoLogText().count(notNow) > refusals, 30000);
            // A snapshot: one job completed, one of those being stopped still running.
            JobsProgressWriter snapshot(2);
            snapshot.add(finished->GetJobID(), "0", "1");
            snapshot.add(jobs.records[0]->GetJobID(), "12", "0.5");
            window.update_jobsProgress_mainWindowUI(QString::fromStdString(snapshot.take()));
            // A click on the menu icon, through the window system as the user's click comes.
            const MyLabel* menuIcon = window.findChild<MyLabel*>();
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              menuIcon->mapTo(&window, menuIcon->rect().center()));
            QTest::qWait(100);
            QVERIFY(dialog->isVisible());
        }, 120000);
        QVERIFY(window.close());
        watch.stop();
        QVERIFY(midClose);
        QVERIFY(laterStart.valid());
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(' '))));
        QVERIFY(window.IsAddingIdle());
        QCOMPARE(handOver->TakeFiles(), QStringList());
        checkStopped(window, jobs);
        QVERIFY(window.UIOp_GetJobRow_Running(finished->GetJobID()) < 0);
        QCOMPARE(window.UIOp_GetRowCount_Completed(), 1);

        // The later start still waits; once the instance has ended, it is the instance.
        QVERIFY(laterStart.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready);
        handOver.reset();
        marker.reset();
        QTRY_VERIFY_WITH_TIMEOUT(laterStart.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready, 30000);
        QCOMPARE(laterStart.get(), LaterStart::Outcome::BecameInstance);
    }
};

VIDMORA_GUI_TEST_MAIN(CloseRunningJobsTest)
#include "tst_closerunningjobs.moc"
