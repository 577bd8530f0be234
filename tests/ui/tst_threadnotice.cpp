// ctest-timeout: 120
// A worker thread's notice: shown on the GUI thread by the auto-closing information box while the
// worker waits, released when the box closes (by itself or by the user) or when the screen goes away.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThreadPool>

#include "tests/common/TestMain.h"
#include "tests/ui/ModalHelper.h"

#include "Util/ThreadInformationMessageBox.h"
#include "ui/CountDownMsgBox.h"
#include "ui/MsgBoxUtil.h"

#include <atomic>

using Util::ThreadInformationMessageBox;

namespace {

// Installed as the shower in init(), so each notice that a worker posts appears as the
// auto-closing information box, with no parent window.
void showAutoClosing(const std::string& title, const std::string& text)
{
    MsgBoxUtil::AutoCloseInfo(nullptr, title, text);
}

// Filled in by a pool thread and read on the GUI thread, hence the atomics. done is stored last,
// so once a test sees it true, elapsedMs and pendingAtReturn hold real values and not the -1 they
// start with.
struct Worker
{
    std::atomic<bool> done{false};
    std::atomic<qint64> elapsedMs{-1};
    std::atomic<int> pendingAtReturn{-1};

    void start(const QString& title, const QString& text)
    {
        // The task captures this, so the Worker must outlive it; cleanup() waits up to 5 s for the
        // pool before the next test.
        QThreadPool::globalInstance()->start([this, title, text] {
            QElapsedTimer clock;
            clock.start();
            ThreadInformationMessageBox::show(title, text);
            elapsedMs = clock.elapsed();
            pendingAtReturn = ThreadInformationMessageBox::Pending();
            done = true;
        });
    }
};

} // namespace

class ThreadNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // With a 20 ms tick the countdown ends quickly, and the first test can check that the
        // worker was held for the whole count.
        CountDownMsgBox::SetTickInterval(20);
        ThreadInformationMessageBox::SetShower(&showAutoClosing);
    }
    void cleanup()
    {
        // The shower is withdrawn and any open box closed before the pool is awaited, so no worker
        // is left blocked; the 1000 ms tick is then put back.
        ThreadInformationMessageBox::SetShower(nullptr);
        ModalHelper::closeAllModals();
        QThreadPool::globalInstance()->waitForDone(5000);
        CountDownMsgBox::SetTickInterval(1000);
    }

    void leftAloneTheBoxClosesItselfAndReleasesTheWorker()
    {
        QString title, text;
        QThread* boxThread = nullptr;
        // Runs when the box appears and only records what it sees; the box is left to close
        // itself.
        ModalHelper::onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            boxThread = box->thread();
        });
        // The GUI thread keeps running while the worker waits.
        int guiTicks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++guiTicks; });
        ticker.start(10);

        Worker worker;
        worker.start(QStringLiteral("提示"), QStringLiteral("服务器通知"));
        QTRY_VERIFY_WITH_TIMEOUT(worker.done.load(), 10000);

        QCOMPARE(title, QStringLiteral("提示"));
        // The notice, three line breaks, then the countdown starting at 10.
        QVERIFY(text.startsWith(QStringLiteral("服务器通知\n\n\n   10 ")));
        QCOMPARE(boxThread, qApp->thread());
        // Ten ticks of 20 ms each: the worker blocked for at least 200 ms.
        QVERIFY2(worker.elapsedMs >= 10 * 20, qPrintable(QString::number(worker.elapsedMs)));
        QCOMPARE(worker.pendingAtReturn.load(), 0);
        // The 10 ms ticker fired more than five times, so the GUI event loop kept running while
        // the worker waited.
        QVERIFY(guiTicks > 5);
    }

    void closedByTheUserTheWorkerGoesOnAtOnce()
    {
        CountDownMsgBox::SetTickInterval(1000); // the countdown alone would take 11 s
        ModalHelper::clickOnNextBox(QMessageBox::Ok);
        Worker worker;
        worker.start(QStringLiteral("t"), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(worker.done.load(), 5000);
        // Well below the 11 s countdown, so the click alone released the worker.
        QVERIFY2(worker.elapsedMs < 5000, qPrintable(QString::number(worker.elapsedMs)));
        QCOMPARE(worker.pendingAtReturn.load(), 0);
    }

    void withoutAScreenNothingIsShownAndNobodyWaits()
    {
        // Without a shower, show() must return without a box; the 500 ms watch and the 600 ms wait
        // check that none turns up later.
        ThreadInformationMessageBox::SetShower(nullptr);
        bool shown = false;
        ModalHelper::onNextModal([&](QWidget*) { shown = true; }, 500);
        Worker worker;
        worker.start(QStringLiteral("t"), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(worker.done.load(), 2000);
        QTest::qWait(600);
        QVERIFY(!shown);
    }

    void aScreenThatGoesAwayReleasesAWaitingWorker()
    {
        CountDownMsgBox::SetTickInterval(1000);
        Worker worker;
        bool waitedWhileOpen = false, releasedWhileOpen = false;
        // Runs inside the box's own event loop, while the box is open.
        ModalHelper::onNextModal([&](QWidget* box) {
            QTest::qWait(200);
            waitedWhileOpen = !worker.done.load();
            // The main window closes: the worker must not wait for a box any longer.
            ThreadInformationMessageBox::SetShower(nullptr);
            QElapsedTimer clock;
            clock.start();
            while (!worker.done.load() && clock.elapsed() < 2000)
                QTest::qWait(10);
            // Set only if the worker was freed while the box was still visible, so withdrawing the
            // shower alone released it.
            releasedWhileOpen = worker.done.load() && box->isVisible();
            box->close();
        });
        worker.start(QStringLiteral("t"), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(worker.done.load(), 5000);
        QVERIFY(waitedWhileOpen);
        QVERIFY(releasedWhileOpen);
        // The pending count drops back to 0 once the box is closed.
        QTRY_COMPARE_WITH_TIMEOUT(ThreadInformationMessageBox::Pending(), 0, 2000);
    }
};

VIDMORA_GUI_TEST_MAIN(ThreadNoticeTest)
#include "tst_threadnotice.moc"
