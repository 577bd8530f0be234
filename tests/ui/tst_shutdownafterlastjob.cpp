// ctest-timeout: 120
// The shutdown after the last job: with the box ticked and nothing left in the engine's transcoding
// list, the countdown opens when a job completes (or fails) and, left alone, shuts the machine down.
// The countdown's steps are shortened; the shutdown reaches the test recorder, never the machine.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "TestMain.h"
#include "ModalHelper.h"

#include "CountDownMsgBox.h"
#include "JobFile.h"
#include "JobManager.h"
#include "JobV3.h"
#include "JobsProgress.h"
#include "SystemActions.h"
#include "Widget.h"

class ShutdownAfterLastJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Widget> window;
    QCheckBox* shutdownBox = nullptr;

    std::string addIdleRunningRow(const std::string& name)
    {
        auto record = std::make_shared<JobFile>();
        record->Create("/videos/" + name + ".mp4", "/out/" + name + "_output.mp4", "95", "h264", ".mp4");
        JobManager::Instance().AddExistingJob(record);
        window->UIOp_AddJobToRunning(record);
        return record->GetJobID();
    }

    void deliver(const JobsProgressMap& progress)
    {
        window->update_jobsProgress_mainWindowUI(QString::fromStdString(EncodeJobsProgress(progress)));
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<Widget>();
        window->show();
        shutdownBox = window->findChild<QCheckBox*>("checkBoxShutdown");
        QVERIFY(shutdownBox);
    }
    void cleanupTestCase() { window.reset(); }
    void init()
    {
        CountDownMsgBox::SetTickInterval(5);
        TestSupport::recorder().clear();
        shutdownBox->setChecked(true);
    }
    void cleanup()
    {
        ModalHelper::closeAllModals();
        CountDownMsgBox::SetTickInterval(1000);
    }

    void leftAloneTheCountdownShutsTheMachineDown()
    {
        const std::string job = addIdleRunningRow("last");
        QWidget* countdownParent = nullptr;
        ModalHelper::onNextModal([&](QWidget* w) { countdownParent = w->parentWidget(); });
        deliver({{job, {"0.000000", "1.000000"}}});
        QCOMPARE(countdownParent, window.get());
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(window->UIOp_GetJobRow_Completed(job) >= 0, true);
    }

    void cancellingKeepsTheMachineRunningAndTheBoxTicked()
    {
        const std::string job = addIdleRunningRow("cancelled");
        ModalHelper::clickOnNextBox(QMessageBox::No);
        deliver({{job, {"0.000000", "1.000000"}}});
        QCOMPARE(TestSupport::recorder().count("shutdown"), 0);
        QVERIFY(shutdownBox->isChecked());
    }

    void withTheBoxUntickedNothingIsAsked()
    {
        shutdownBox->setChecked(false);
        const std::string job = addIdleRunningRow("unticked");
        bool asked = false;
        ModalHelper::onNextModal([&](QWidget* w) { asked = true; w->close(); }, 500);
        deliver({{job, {"0.000000", "1.000000"}}});
        QTest::qWait(600);
        QVERIFY(!asked);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 0);
    }

    void aJobDoneWhileAnotherIsListedAsksNothing()
    {
        const std::string finished = addIdleRunningRow("first");
        const std::string other = addIdleRunningRow("still-listed");
        // The engine still lists the other job (running, queued or not yet reported).
        JobManager::JobPtr otherJob = JobManager::Instance().FindJob(other);
        JobManager::Instance().AddToRunningJobs(otherJob);
        bool asked = false;
        ModalHelper::onNextModal([&](QWidget* w) { asked = true; w->close(); }, 500);
        deliver({{finished, {"0.000000", "1.000000"}}});
        QTest::qWait(600);
        JobManager::Instance().RemoveFromRunningJobs(otherJob);
        QVERIFY(!asked);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 0);
    }

    void aFailedLastJobCountsAsFinished()
    {
        const std::string job = addIdleRunningRow("failed");
        bool asked = false;
        ModalHelper::onNextModal([&](QWidget* w) {
            asked = true;
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
        });
        deliver({{job, {JobsProgressFailedText(), JobsProgressFailedText()}}});
        QVERIFY(asked);
        QVERIFY(window->UIOp_GetJobRow_Running(job) >= 0);
    }

    void twoJobsDoneTogetherAskOnceWhileTheFirstIsHandled()
    {
        std::string a = addIdleRunningRow("together-a");
        std::string b = addIdleRunningRow("together-b");
        if (b < a)
            std::swap(a, b);
        int asked = 0;
        bool firstMoved = false, secondWaiting = false;
        auto answer = [&](QWidget* w) {
            ++asked;
            firstMoved = window->UIOp_GetJobRow_Completed(a) >= 0;
            secondWaiting = window->UIOp_GetJobRow_Running(b) >= 0;
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
        };
        ModalHelper::onNextModal(answer);
        deliver({{a, {"0.000000", "1.000000"}}, {b, {"-1.000000", "1.000000"}}});
        // A second countdown right after the first was cancelled would be one too many.
        bool askedAgain = false;
        ModalHelper::onNextModal([&](QWidget* w) { askedAgain = true; w->close(); }, 500);
        QTest::qWait(600);
        QCOMPARE(asked, 1);
        QVERIFY(!askedAgain);
        QVERIFY(firstMoved);
        QVERIFY(secondWaiting);
        QVERIFY(window->UIOp_GetJobRow_Completed(b) >= 0);
    }
};

VIDMORA_GUI_TEST_MAIN(ShutdownAfterLastJobTest)
#include "tst_shutdownafterlastjob.moc"
