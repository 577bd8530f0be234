// ctest-timeout: 120
// The shutdown after the last job: with the box ticked and nothing left in the engine's transcoding
// list, the countdown opens when a job completes (or fails) and, left alone, shuts the machine down.
// The job tables run on their own, as the window builds them. The countdown's steps are shortened;
// the shutdown reaches the test recorder, never the machine.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "tests/common/TestMain.h"
#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/ModalHelper.h"

#include "Util/SystemActions.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/CountDownMsgBox.h"

class ShutdownAfterLastJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<JobTablesFixture> fixture;
    QCheckBox* shutdownBox = nullptr;

    std::string addIdleRunningRow(const std::string& name) { return fixture->addIdleRunningRow(name); }
    void deliver(const JobsProgressMap& progress) { fixture->deliver(progress); }
    int completedRow(const std::string& job) const { return fixture->tables.FindJobRow(2, job); }
    int runningRow(const std::string& job) const { return fixture->tables.FindJobRow(1, job); }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<JobTablesFixture>();
        shutdownBox = fixture->shutdownBox;
    }
    void cleanupTestCase() { fixture.reset(); }
    void init()
    {
        CountDownMsgBox::SetTickInterval(5);
        TestSupport::recorder().clear();
        shutdownBox->setChecked(true);
    }
    void cleanup()
    {
        TestSupport::recorder().setResult(true);
        ModalHelper::closeAllModals();
        CountDownMsgBox::SetTickInterval(1000);
    }

    void leftAloneTheCountdownShutsTheMachineDown()
    {
        const std::string job = addIdleRunningRow("last");
        QWidget* countdownParent = nullptr;
        ModalHelper::onNextModal([&](QWidget* w) { countdownParent = w->parentWidget(); });
        deliver({{job, {"0.000000", "1.000000"}}});
        QCOMPARE(countdownParent, &fixture->host);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(completedRow(job) >= 0, true);
    }

    // The power-off is refused (polkit, an inhibitor): the window says so, and the box stays ticked
    // for the next try.
    void aRefusedShutdownIsShownAndTheBoxStaysTicked()
    {
        const std::string job = addIdleRunningRow("refused");
        TestSupport::recorder().setResult(false);
        QString failureText, failureTitle;
        QMessageBox::Icon failureIcon = QMessageBox::NoIcon;
        ModalHelper::onModalWhere(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box != nullptr && qobject_cast<CountDownMsgBox*>(w) == nullptr;
            },
            [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                failureText = box->text();
                failureTitle = box->windowTitle();
                failureIcon = box->icon();
                box->button(QMessageBox::Ok)->click();
            });
        deliver({{job, {"0.000000", "1.000000"}}});
        TestSupport::recorder().setResult(true);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(failureText, QStringLiteral("Shutdown failed!"));
        QCOMPARE(failureTitle, QStringLiteral("Information"));
        QCOMPARE(failureIcon, QMessageBox::Information);
        QVERIFY(shutdownBox->isChecked());
        QVERIFY(completedRow(job) >= 0);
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
        QVERIFY(runningRow(job) >= 0);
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
            firstMoved = completedRow(a) >= 0;
            secondWaiting = runningRow(b) >= 0;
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
        QVERIFY(completedRow(b) >= 0);
    }
};

VIDMORA_GUI_TEST_MAIN(ShutdownAfterLastJobTest)
#include "tst_shutdownafterlastjob.moc"
