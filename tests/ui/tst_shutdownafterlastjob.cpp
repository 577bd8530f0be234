// ctest-timeout: 120
// The shutdown after the last job: with the box ticked and nothing left in the engine's transcoding
// list, the countdown opens once a snapshot that holds a completed (or failed) job has been written into
// the tables, and, left alone, shuts the machine down.
// The job tables run on their own, as the window builds them. The countdown's steps are shortened;
// the shutdown reaches the test recorder, never the machine.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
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

// A job that Start takes while the countdown shows: `begin` puts it where the engine then holds it,
// queued or running, and `end` lets the engine forget it again.
struct LateJob
{
    JobManager::JobPtr job;

    void begin(bool queued) const
    {
        if (queued)
            job->SetQueueing(true);
        else
            job->SetRunning(true);
        JobManager::Instance().AddToRunningJobs(job);
    }
    void end() const
    {
        job->SetQueueing(false);
        job->SetRunning(false);
        JobManager::Instance().RemoveFromRunningJobs(job);
    }
};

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
    // A job queued or running while it shows (or when it is accepted) is the new last job: no
    // power-off now, the box stays ticked, and the countdown comes again once that job has ended.
    void aJobStartedDuringTheCountdownPutsOffThePowerOff_data()
    {
        QTest::addColumn<bool>("queued"); // else running
        QTest::addColumn<bool>("acceptedAtOnce"); // "Shutdown now" clicked, else the box is left alone
        QTest::newRow("queued, box left alone") << true << false;
        QTest::newRow("running, box left alone") << false << false;
        QTest::newRow("queued, shutdown now clicked") << true << true;
    }
    void aJobStartedDuringTheCountdownPutsOffThePowerOff()
    {
        QFETCH(bool, queued);
        QFETCH(bool, acceptedAtOnce);
        const std::string last = addIdleRunningRow("last-before");
        const std::string late = addIdleRunningRow("started-during-countdown");
        const LateJob lateJob{JobManager::Instance().FindJob(late)};
        // The engine forgets the new job when the test ends, also after a failed check.
        const auto atTheEnd = qScopeGuard([&lateJob] { lateJob.end(); });
        int countdowns = 0;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget* w) {
            ++countdowns;
            // What the engine holds once Start has taken the new job.
            lateJob.begin(queued);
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
        lateJob.end();
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{late, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 2);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QVERIFY(completedRow(late) >= 0);
    }

    // The countdown closes by itself as soon as a job is queued or running again, long before its
    // count could run out, and no "Shutdown now!" is left on the screen that would only write a log
    // line. The log says why; the end of the new job opens the next countdown.
    void aJobStartedDuringTheCountdownClosesIt_data()
    {
        QTest::addColumn<bool>("queued"); // else running
        QTest::newRow("queued") << true;
        QTest::newRow("running") << false;
    }
    void aJobStartedDuringTheCountdownClosesIt()
    {
        QFETCH(bool, queued);
        // One step of the count lasts longer than the test: only the new job can close the box.
        CountDownMsgBox::SetTickInterval(100000);
        const std::string last = addIdleRunningRow("last-before-closing");
        const std::string late = addIdleRunningRow("closes-the-countdown");
        const LateJob lateJob{JobManager::Instance().FindJob(late)};
        // The engine forgets the new job when the test ends, also after a failed check.
        const auto atTheEnd = qScopeGuard([&lateJob] { lateJob.end(); });
        QElapsedTimer sinceTheJobStarted;
        qint64 closedAfter = -1;
        int countAtClose = -1;
        QString textAtClose;
        bool closedByTheTest = false;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget* w) {
            auto* box = qobject_cast<CountDownMsgBox*>(w);
            QObject::connect(box, &QDialog::finished, box, [&, box] {
                closedAfter = sinceTheJobStarted.elapsed();
                countAtClose = box->Count();
                textAtClose = box->text();
            });
            // Should the box stay, the test closes it rather than wait for its count.
            QTimer::singleShot(30000, box, [&, box] {
                closedByTheTest = true;
                box->button(QMessageBox::No)->click();
            });
            lateJob.begin(queued);
            sinceTheJobStarted.start();
        });
        deliver({{last, {"0.000000", "1.000000"}}});
        QVERIFY(!closedByTheTest);
        QVERIFY2(closedAfter >= 0 && closedAfter < 10000, qPrintable(QString::number(closedAfter)));
        QCOMPARE(countAtClose, 60);
        QVERIFY2(textAtClose.contains(QStringLiteral(" 60 ")), qPrintable(textAtClose));
        QCOMPARE(TestSupport::recorder().count("shutdown"), 0);
        QVERIFY(shutdownBox->isChecked());
        QVERIFY2(TestSupport::infoLogText().contains(
                     QStringLiteral("power-off cancelled: 1 job(s) queued or running since the countdown "
                                    "opened; the countdown closed, the machine shuts down after the last job")),
                 qPrintable(TestSupport::infoLogText().right(600)));

        // The new job was the last one: its end opens the next countdown, which, left alone, powers off.
        CountDownMsgBox::SetTickInterval(5);
        lateJob.end();
        int countdowns = 0;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{late, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 1);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
    }

    // A polkit agent asks for a password and the power-off's answer is slow to come: the window goes
    // on meanwhile, snapshots that arrive start no second countdown or power-off, and a refusal still
    // shows "Shutdown failed!" with the box left ticked.
    void theWindowGoesOnWhileThePowerOffAwaitsItsAnswer()
    {
        TestSupport::recorder().setAnswerLater(true);
        const std::string first = addIdleRunningRow("awaiting-answer");
        const std::string second = addIdleRunningRow("ended-while-awaiting");
        // A chain of 0-ms timer events: one turn of the window's event loop each.
        struct
        {
            QTimer timer;
            QElapsedTimer clock;
            qint64 last = -1;
            int heldTurns = 0;
            qint64 longestHeldGap = 0;
        } pulse;
        pulse.clock.start();
        QObject::connect(&pulse.timer, &QTimer::timeout, &pulse.timer, [&pulse] {
            const qint64 now = pulse.clock.elapsed();
            // A gap that ends while the answer is held back counts whole: it may have begun with the
            // request for the power-off.
            if (TestSupport::recorder().pendingShutdowns() > 0 && pulse.last >= 0) {
                pulse.longestHeldGap = qMax(pulse.longestHeldGap, now - pulse.last);
                ++pulse.heldTurns;
            }
            pulse.last = now;
        });
        pulse.timer.start(0);
        int countdowns = 0;
        ModalHelper::onModalWhere(isCountdown, [&](QWidget*) { ++countdowns; });
        deliver({{first, {"0.000000", "1.000000"}}});
        QCOMPARE(countdowns, 1);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(TestSupport::recorder().pendingShutdowns(), 1);

        // More jobs end while the answer is awaited: their rows move, nothing more is asked. A
        // countdown, left alone, would have run out (and asked again) before each delivery returned.
        deliver({{second, {"0.000000", "1.000000"}}});
        deliver({{second, {"0.000000", "1.000000"}}});
        QVERIFY(completedRow(second) >= 0);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);

        // The answer is still held back, and the window's thread is free all that time: the pulse,
        // started before the last job ended, counts the turns of the event loop and the longest time
        // between two of them while the answer is awaited. Waiting below spins the loop, but a block
        // anywhere on the thread (in the deliveries or in the power-off's path) is a long gap.
        QTRY_VERIFY_WITH_TIMEOUT(pulse.heldTurns >= 200, 30000);
        pulse.timer.stop();
        QCOMPARE(TestSupport::recorder().pendingShutdowns(), 1);
        QVERIFY2(pulse.longestHeldGap < 1500, qPrintable(QString::number(pulse.longestHeldGap)));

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
