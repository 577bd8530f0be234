// ctest-timeout: 180
// ctest-labels: slow
// Closing the main window while jobs run: the question, Cancel and Escape keep the window and the
// jobs, OK stops every running or queued job (its encoder is gone) and closes the window.

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include "tests/common/Clips.h"
#include "tests/common/TestMain.h"
#include "tests/ui/ModalHelper.h"

#include "Util/AppGlobals.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/Widget.h"

#include <cerrno>
#include <signal.h>

namespace {

// Signal 0 only probes for the process; EPERM means it exists under another owner, so only ESRCH
// counts as gone. The pid > 0 guard matters because kill() with 0 or a negative pid targets
// process groups.
bool processAlive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

} // namespace

class CloseConfirmTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Widget> window;
    // Shared by every test slot: the cancel rows must leave both jobs alive for
    // okStopsEveryJobAndCloses, which runs after them in declaration order.
    std::shared_ptr<JobFile> first, second;
    // Stays -1 until initTestCase sees the first job's encoder start; processAlive treats -1 as
    // not alive.
    int encoderPid = -1;

    std::shared_ptr<JobFile> addJob(const QString& input, const QString& output)
    {
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), output.toStdString(), "95", "h264", ".mp4");
        // The job goes into both the running table and the manager, so later checks can find its
        // table row and its state.
        window->UIOp_AddJobToRunning(record);
        JobManager::Instance().AddJob(record);
        return record;
    }

    JobManager::JobPtr job(const std::shared_ptr<JobFile>& record)
    {
        return JobManager::Instance().FindJob(record->GetJobID());
    }

    // Answers the next question box and returns what it asked.
    QStringList answerNextQuestion(const QString& how)
    {
        // Held by shared_ptr so the copy captured by the lambda fills the same list this method
        // returns.
        auto texts = std::make_shared<QStringList>();
        // Armed before close() because the question box appears during that call, and the callback
        // has filled texts by the time close() returns.
        ModalHelper::onNextModal([texts, how](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            *texts << box->windowTitle() << box->text() << box->informativeText()
                   << (box->defaultButton() == box->button(QMessageBox::Ok) ? "ok-default" : "");
            // Any other value, as in the "close control" row, closes the box through its window
            // close rather than a button.
            if (how == "ok")
                box->button(QMessageBox::Ok)->click();
            else if (how == "cancel")
                box->button(QMessageBox::Cancel)->click();
            else if (how == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        const bool closed = window->close();
        // The result reads [open|closed, title, text, informative text, "ok-default" or ""], e.g.
        // {"open", app name, "Information", question, "ok-default"} after a cancel.
        texts->prepend(closed ? "closed" : "open");
        return *texts;
    }

private slots:
    void initTestCase()
    {
        const QString folder = TestSupport::homeDir() + QStringLiteral("/videos");
        TestSupport::Clip shape(640, 360, 120);
        shape.audio = false;
        const QString input = TestSupport::makeClip(shape, folder, QStringLiteral("long.mp4"));
        QVERIFY(!input.isEmpty());

        window = std::make_unique<Widget>();
        window->show();
        first = addJob(input, folder + QStringLiteral("/long_output.mp4"));
        // The second job waits in the queue behind the first (or runs beside it once the poller
        // finds the machine idle enough).
        second = addJob(input, folder + QStringLiteral("/long_output_2.mp4"));
        // Waits up to 30 s for the first encoder process, whose pid is kept to prove later that OK
        // really ends it.
        QTRY_VERIFY_WITH_TIMEOUT(job(first)->GetPid() > 0, 30000);
        encoderPid = job(first)->GetPid();
        QVERIFY(processAlive(encoderPid));
    }
    void cleanupTestCase()
    {
        // Closes any box a failed test left open before the window is destroyed.
        ModalHelper::closeAllModals();
        window.reset();
    }

    void cancelKeepsTheWindowAndTheJobs_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close control") << "close";
    }
    void cancelKeepsTheWindowAndTheJobs()
    {
        QFETCH(QString, how);
        const QStringList asked = answerNextQuestion(how);
        // "open" means close() returned false, so the close was refused.
        QCOMPARE(asked.value(0), QStringLiteral("open"));
        QCOMPARE(asked.value(1), QString::fromStdString(GetAppName()));
        QCOMPARE(asked.value(2), QStringLiteral("Information"));
        QCOMPARE(asked.value(3), QStringLiteral("Exit? if yes, all transcoding task will be terminated!!!"));
        QCOMPARE(asked.value(4), QStringLiteral("ok-default"));
        QVERIFY(window->isVisible());
        QVERIFY(job(first)->IsRunning());
        // The second job may still be queued or may already run, depending on when the poller
        // starts it.
        QVERIFY(job(second)->IsRunning() || job(second)->IsQueueing());
        QVERIFY(processAlive(encoderPid));
    }

    void okStopsEveryJobAndCloses()
    {
        // Must run after the cancel rows, since it closes the window they rely on.
        const QStringList asked = answerNextQuestion("ok");
        QCOMPARE(asked.value(0), QStringLiteral("closed"));
        QVERIFY(!window->isVisible());
        for (const auto& record : {first, second}) {
            QVERIFY(!job(record)->IsRunning());
            QVERIFY(!job(record)->IsQueueing());
            // Stopped but not completed: OK ends the jobs rather than letting them finish.
            QVERIFY(record->IsStopped());
            QVERIFY(!record->IsCompleted());
            // The rows stay in the running table after the stop, with columns 2 and 3 both reading
            // "stopped".
            auto* running = window->findChild<QTableWidget*>("tableWidgetRunning");
            const int row = window->UIOp_GetJobRow_Running(record->GetJobID());
            QVERIFY(row >= 0);
            QCOMPARE(running->item(row, 2)->text(), QStringLiteral("stopped"));
            QCOMPARE(running->item(row, 3)->text(), QStringLiteral("stopped"));
        }
        QCOMPARE(JobManager::Instance().GetRunningJobCount(), 0);
        // The encoder process recorded in initTestCase must have ended.
        QVERIFY(!processAlive(encoderPid));
    }
};

VIDMORA_GUI_TEST_MAIN(CloseConfirmTest)
#include "tst_closeconfirm.moc"
