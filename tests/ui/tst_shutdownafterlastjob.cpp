// ctest-timeout: 120
// The shutdown after the last job: with the box ticked and nothing left in the engine's transcoding
// list, the countdown opens once a snapshot that holds a completed (or failed) job has been written into
// the tables, and, left alone, shuts the machine down.
// The job tables run on their own, as the window builds them. The countdown's steps are shortened;
// the shutdown reaches the test recorder, never the machine.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>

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
    static bool isCountdown(QWidget* w) { return qobject_cast<CountDownMsgBox*>(w) != nullptr; }
    static bool isInformation(QWidget* w)
    {
        return qobject_cast<QMessageBox*>(w) != nullptr && !isCountdown(w);
    }
    void deliver(const JobsProgressMap& progress) { fixture->deliver(progress); }
    int completedRow(const std::string& job) const
    {
        return fixture->tables.FindJobRow(JobTable::Completed, job);
    }
    int runningRow(const std::string& job) const
    {
        return fixture->tables.FindJobRow(JobTable::Transcoding, job);
    }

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
        // A power-off left waiting would keep the tables from ever asking again.
        while (TestSupport::recorder().answerShutdown(true)) {
        }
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

    void twoJobsDoneTogetherAskOnceWhenBothHaveMoved()
    {
        std::string a = addIdleRunningRow("together-a");
        std::string b = addIdleRunningRow("together-b");
        int asked = 0;
        bool bothMoved = false;
        auto answer = [&](QWidget* w) {
            ++asked;
            bothMoved = completedRow(a) >= 0 && completedRow(b) >= 0 && runningRow(a) < 0 && runningRow(b) < 0;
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
        QVERIFY(bothMoved);
    }

    // The engine reported the job done while it still listed it (nothing to shut down for yet), and
    // reports it done once more in the next snapshot, when its row has long moved.
    void aJobReportedDoneAgainAfterItsRowMovedStillShutsDown()
    {
        const std::string job = addIdleRunningRow("reported-twice");
        JobManager::JobPtr engineJob = JobManager::Instance().FindJob(job);
        JobManager::Instance().AddToRunningJobs(engineJob);
        const int completedBefore = fixture->done->rowCount();
        bool askedTooEarly = false;
        ModalHelper::onNextModal([&](QWidget* w) { askedTooEarly = true; w->close(); }, 500);
        deliver({{job, {"0.000000", "1.000000"}}});
        QTest::qWait(600);
        QVERIFY(!askedTooEarly);
        QVERIFY(completedRow(job) >= 0);

        JobManager::Instance().RemoveFromRunningJobs(engineJob);
        deliver({{job, {"0.000000", "1.000000"}}});
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(fixture->done->rowCount(), completedBefore + 1); // moved once, not twice
    }

    void aFailedRowShowsFailedBeforeTheCountdownOpens_data()
    {
        // The snapshot lists its entries in JobID order: the failed job before the finished one or
        // after it.
        QTest::addColumn<bool>("failedFirst");
        QTest::newRow("failed job listed first") << true;
        QTest::newRow("failed job listed last") << false;
    }
    void aFailedRowShowsFailedBeforeTheCountdownOpens()
    {
        QFETCH(bool, failedFirst);
        std::string a = addIdleRunningRow("mixed-a");
        std::string b = addIdleRunningRow("mixed-b");
        if (b < a)
            std::swap(a, b);
        const std::string failed = failedFirst ? a : b;
        const std::string finished = failedFirst ? b : a;
        const QString failedText = QString::fromStdString(JobsProgressFailedText());
        QString cellsAtCountdown;
        bool finishedMoved = false;
        int asked = 0;
        ModalHelper::onNextModal([&](QWidget* w) {
            ++asked;
            const int row = runningRow(failed);
            if (row >= 0)
                cellsAtCountdown = fixture->running->item(row, 2)->text() + "|" +
                                   fixture->running->item(row, 3)->text();
            finishedMoved = completedRow(finished) >= 0;
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
        });
        deliver({{failed, {JobsProgressFailedText(), JobsProgressFailedText()}},
                 {finished, {"0.000000", "1.000000"}}});
        QCOMPARE(asked, 1);
        QCOMPARE(cellsAtCountdown, failedText + "|" + failedText);
        QVERIFY(finishedMoved);
        QVERIFY(runningRow(failed) >= 0);
    }

    // Files handed over by a second start, and Start of the add road, work while the countdown shows.
    // A job queued or running when it ends (or is accepted) is the new last job: no power-off now, the
    // box stays ticked, and the countdown comes again once that job has ended.
    void aJobStartedDuringTheCountdownPutsOffThePowerOff_data()
    {
        QTest::addColumn<bool>("queued"); // else running
        QTest::addColumn<bool>("acceptedAtOnce"); // "Shutdown now" clicked, else the count runs out
        QTest::newRow("queued, count ran out") << true << false;
        QTest::newRow("running, count ran out") << false << false;
        QTest::newRow("queued, shutdown now clicked") << true << true;
    }
    void aJobStartedDuringTheCountdownPutsOffThePowerOff()
    {
        QFETCH(bool, queued);
        QFETCH(bool, acceptedAtOnce);
        const std::string last = addIdleRunningRow("last-before");
        const std::string late = addIdleRunningRow("started-during-countdown");
        JobManager::JobPtr lateJob = JobManager::Instance().FindJob(late);
        // The engine forgets the new job when the test ends, also after a failed check.
        const auto endLateJob = [lateJob] {
            lateJob->SetQueueing(false);
            lateJob->SetRunning(false);
            JobManager::Instance().RemoveFromRunningJobs(lateJob);
        };
        const auto atTheEnd = qScopeGuard(endLateJob);
        int countdowns = 0;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget* w) {
            ++countdowns;
            // What the engine holds once Start has taken the new job.
            if (queued)
                lateJob->SetQueueing(true);
            else
                lateJob->SetRunning(true);
            JobManager::Instance().AddToRunningJobs(lateJob);
            if (acceptedAtOnce)
                qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
        });
        deliver({{last, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 1);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 0);
        QVERIFY(shutdownBox->isChecked());
        QVERIFY2(TestSupport::infoLogText().contains(
                     QStringLiteral("power-off cancelled: 1 job(s) queued or running since the countdown opened")),
                 qPrintable(TestSupport::infoLogText().right(600)));

        // The new job ends: it was the last one, and the countdown, left alone, powers off once.
        endLateJob();
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{late, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 2);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QVERIFY(completedRow(late) >= 0);
    }

    // A polkit agent asks for a password and the power-off's answer is slow to come: the window goes
    // on meanwhile, snapshots that arrive start no second countdown or power-off, and a refusal still
    // shows "Shutdown failed!" with the box left ticked.
    void theWindowGoesOnWhileThePowerOffAwaitsItsAnswer()
    {
        TestSupport::recorder().setAnswerLater(true);
        const std::string first = addIdleRunningRow("awaiting-answer");
        int countdowns = 0;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{first, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 1);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(TestSupport::recorder().pendingShutdowns(), 1);

        // The window's thread is free: its events are handled.
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        QTRY_VERIFY(fired);

        // More jobs end while the answer is awaited: their rows move, nothing more is asked. A
        // countdown, left alone, would have run out (and asked again) before each delivery returned.
        const std::string second = addIdleRunningRow("ended-while-awaiting");
        deliver({{second, {"0.000000", "1.000000"}}});
        deliver({{second, {"0.000000", "1.000000"}}});
        QVERIFY(completedRow(second) >= 0);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);

        QString failureText;
        ModalHelper::onModalWhere(isInformation, [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            failureText = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(TestSupport::recorder().answerShutdown(false));
        QCOMPARE(failureText, QStringLiteral("Shutdown failed!"));
        QVERIFY(shutdownBox->isChecked());
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);

        // Once the refusal has been told, the next last job asks again.
        const std::string third = addIdleRunningRow("after-refusal");
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{third, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 2);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 2);
        QVERIFY(TestSupport::recorder().answerShutdown(true));
    }
};

VIDMORA_GUI_TEST_MAIN(ShutdownAfterLastJobTest)
#include "tst_shutdownafterlastjob.moc"
