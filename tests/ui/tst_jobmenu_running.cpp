// ctest-timeout: 180
// ctest-labels: slow
// The context menu of busy jobs with the real encoder: a running job can be stopped but not deleted
// or run again, a stopped one runs again to the end, a queued one is stopped without an encoder, and a
// failed one shows "Failed", stays in the transcoding table and can be run again; one whose stop gave up
// waiting for its worker is not run again until that worker has ended.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/engine/HeldWorkers.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/Widget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

using TestSupport::waitFor;

bool processAlive(int pid)
{
    return pid > 1 && ::kill(pid, 0) == 0;
}

} // namespace

class TestJobMenuRunning : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString longClip;   // long enough to be stopped mid-encode
    QString shortClip;
    int serial = 0;

    // A new job handed to the engine as the add flow does.
    std::shared_ptr<JobFile> addJob(Widget& window, const QString& input)
    {
        ++serial;
        auto record = std::make_shared<JobFile>();
        const QString output = work.path() + QStringLiteral("/out/job%1_output.mp4").arg(serial);
        record->Create(input.toStdString(), output.toStdString(), "95", "h264", ".mp4");
        window.UIOp_AddJobToRunning(record);
        JobManager::Instance().AddJob(record);
        return record;
    }

    QString menuOf(Widget& window, const std::string& id, const QString& entry)
    {
        QString enabled;
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetRunning"));
        const int row = window.UIOp_GetJobRow_Running(id);
        if (row < 0)
            return QStringLiteral("no row");
        const bool opened = WindowDriver::rightClickRow(table, row, [&](QMenu* menu) {
            for (const auto& e : WindowDriver::entriesOf(menu))
                enabled += e.second ? QLatin1Char('1') : QLatin1Char('0');
            if (entry.isEmpty())
                menu->close();
            else
                WindowDriver::choose(menu, entry);
        });
        return opened ? enabled : QStringLiteral("no menu");
    }

    static QString cells(Widget& window, const std::string& id)
    {
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetRunning"));
        const int row = window.UIOp_GetJobRow_Running(id);
        if (row < 0)
            return QStringLiteral("no row");
        return table->item(row, 2)->text() + QLatin1Char('|') + table->item(row, 3)->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(work.path() + QStringLiteral("/out")));
        longClip = TestSupport::makeClip(TestSupport::Clip(640, 360, 60.0), work.path(), QStringLiteral("long.mp4"));
        QVERIFY(!longClip.isEmpty());
        shortClip = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("short.mp4"));
        QVERIFY(!shortClip.isEmpty());
    }

    void cleanup()
    {
        ModalHelper::closeAllModals();
        for (const JobManager::JobPtr& job : JobManager::Instance().GetRunningJobs())
            JobManager::Instance().StopJob(job->GetJobFile()->GetJobID());
    }

    void runningJobIsStoppedNotDeletedThenRunsAgainToTheEnd()
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto record = addJob(window, longClip);
        const std::string id = record->GetJobID();
        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        QVERIFY(job->IsRunning());
        QVERIFY(waitFor([&]() { return job->GetPid() > 1; }, 10000));
        const int pid = job->GetPid();

        // input, output, again, stop, delete, delete completely, empty bin, property
        QCOMPARE(menuOf(window, id, QString()), QStringLiteral("11011001"));

        WindowDriver::BoxSeen refused;
        WindowDriver::answerBox(&refused);
        QCOMPARE(menuOf(window, id, QStringLiteral("Delete")), QStringLiteral("11011001"));
        QVERIFY(refused.shown);
        QCOMPARE(refused.text, QStringLiteral("Transcode ongoing, please first stop the all transcoding!"));
        QVERIFY(window.UIOp_GetJobRow_Running(id) >= 0);
        QVERIFY(!record->IsDeleted());
        QVERIFY(job->IsRunning());

        QCOMPARE(menuOf(window, id, QStringLiteral("Stop transcoding")), QStringLiteral("11011001"));
        QVERIFY(!job->IsRunning());
        QVERIFY(!processAlive(pid));
        QCOMPARE(cells(window, id), QStringLiteral("stopped|stopped"));
        QVERIFY(record->IsStopped());

        // Stopped: it can run again (from the start) and goes on to the end.
        QCOMPARE(menuOf(window, id, QStringLiteral("Transcode again")), QStringLiteral("11101001"));
        QVERIFY(job->IsRunning() || job->IsQueueing());
        QVERIFY(!record->IsStopped());
        QVERIFY2(waitFor([&]() { return window.UIOp_GetJobRow_Completed(id) >= 0; }, 150000),
                 qPrintable(cells(window, id)));
        QVERIFY(record->IsCompleted());
    }

    void queuedJobIsStoppedWithoutAnEncoder()
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto first = addJob(window, longClip);
        auto second = addJob(window, shortClip);
        JobManager::JobPtr running = JobManager::Instance().FindJob(first->GetJobID());
        JobManager::JobPtr queued = JobManager::Instance().FindJob(second->GetJobID());
        QVERIFY(running->IsRunning());
        QVERIFY(queued->IsQueueing());

        QCOMPARE(menuOf(window, second->GetJobID(), QStringLiteral("Stop transcoding")), QStringLiteral("11011001"));
        QVERIFY(!queued->IsQueueing());
        QVERIFY(!queued->IsRunning());
        QCOMPARE(cells(window, second->GetJobID()), QStringLiteral("stopped|stopped"));
        // The other job goes on.
        QVERIFY(running->IsRunning());
        QTest::qWait(1500);
        QVERIFY(!queued->IsRunning());
        QCOMPARE(cells(window, second->GetJobID()), QStringLiteral("stopped|stopped"));
    }

    // A stop that gives up waiting for its worker (held at its end here, as by an encoder that does not
    // die when killed) still shows the job stopped; "Transcode again" is refused with the busy box until
    // that worker has ended, and then runs the job.
    void aJobWhoseWorkerStillEndsIsNotRunAgain()
    {
        TestSupport::HeldWorkers workers;

        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto record = addJob(window, longClip);
        const std::string id = record->GetJobID();
        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        QVERIFY(waitFor([&]() { return job->GetPid() > 1; }, 10000));

        QCOMPARE(menuOf(window, id, QStringLiteral("Stop transcoding")), QStringLiteral("11011001"));
        QVERIFY(workers.waitForHeld());
        QVERIFY(job->HasWorker());
        QVERIFY(!job->IsRunning());
        QCOMPARE(cells(window, id), QStringLiteral("stopped|stopped"));
        QVERIFY(record->IsStopped());

        WindowDriver::BoxSeen refused;
        WindowDriver::answerBox(&refused);
        QCOMPARE(menuOf(window, id, QStringLiteral("Transcode again")), QStringLiteral("11101001"));
        QVERIFY(refused.shown);
        QCOMPARE(refused.text, QStringLiteral("Transcode ongoing, please first stop the all transcoding!"));
        QVERIFY(!job->IsRunning() && !job->IsQueueing());
        QCOMPARE(cells(window, id), QStringLiteral("stopped|stopped"));
        QVERIFY(record->IsStopped());

        workers.letGo();
        QVERIFY(waitFor([&]() { return !job->HasWorker(); }, 20000));
        QCOMPARE(cells(window, id), QStringLiteral("stopped|stopped"));
        JobV3::SetWorkerEndHook(nullptr);
        QCOMPARE(menuOf(window, id, QStringLiteral("Transcode again")), QStringLiteral("11101001"));
        QVERIFY(job->IsRunning() || job->IsQueueing());
        QVERIFY(waitFor([&]() { return cells(window, id).endsWith('%'); }, 30000));
    }

    // A job whose output folder cannot be made (a file stands in its place) fails: its row says so
    // and stays; once the file is gone it can be run again, which makes the folder, and completes.
    void failedJobStaysAndRunsAgain()
    {
        const QString folder = work.path() + QStringLiteral("/gone");
        {
            QFile inTheWay(folder);
            QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        }
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto record = std::make_shared<JobFile>();
        const QString output = folder + QStringLiteral("/short_output.mp4");
        record->Create(shortClip.toStdString(), output.toStdString(), "95", "h264", ".mp4");
        const std::string id = record->GetJobID();
        window.UIOp_AddJobToRunning(record);
        JobManager::Instance().AddJob(record);

        QVERIFY2(waitFor([&]() { return cells(window, id) == QStringLiteral("Failed|Failed"); }, 20000),
                 qPrintable(cells(window, id)));
        QTest::qWait(1500);
        QCOMPARE(cells(window, id), QStringLiteral("Failed|Failed"));
        QCOMPARE(window.UIOp_GetJobRow_Completed(id), -1);
        QVERIFY(!record->IsCompleted());

        QVERIFY(QFile::remove(folder));
        QCOMPARE(menuOf(window, id, QStringLiteral("Transcode again")), QStringLiteral("11101001"));
        QVERIFY2(waitFor([&]() { return window.UIOp_GetJobRow_Completed(id) >= 0; }, 60000),
                 qPrintable(cells(window, id)));
        QVERIFY(record->IsCompleted());
        QVERIFY(QFileInfo(output).size() > 1000);
    }
};

VIDMORA_GUI_TEST_MAIN(TestJobMenuRunning)
#include "tst_jobmenu_running.moc"
