// Developer traces never stop the program: a standard output that is closed or that nobody reads
// neither ends nor holds up the threads that trace.
// ctest-timeout: 120
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "Util/Trace.h"

#include <QRegularExpression>

#include <string>
#include <thread>

namespace {

const char kRole[] = "VIDMORA_TRACE_CHILD";
// About 11 MB in all: more than the trace queue and the batch the writer has taken from it can hold
// together (4 MiB each) with the pipe, so that lines are dropped whenever the writer takes its batch.
const int kLinesPerThread = 40000;

// A progress snapshot of a few jobs, as the polling thread and the window trace it.
std::string snapshotLine(char thread, int i)
{
    return std::string(1, thread) + " " + std::to_string(i) +
           " jobsProgress:{\"0c1d2e3f-4a5b-4e6f-9a7b-3f2b8c1e5d4a\":\"15.000000|0.250000\","
           "\"9a7b0c1d-2e3f-4a5b-8c1e-5d4a3f2b4e6f\":\"queueing|queueing\"}";
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT
private slots:
    // Two threads trace more than a thousand jobs' snapshots in seconds. With standard output closed,
    // the child finishes its work and exits 0 (no SIGPIPE). With a standard output that nobody reads,
    // the work finishes while the pipe stays full; once the test reads, the lines come whole, the
    // dropped ones counted, and the lines traced last before the exit arrive too.
    void tracesNeverStopTheThreads_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("standard output closed") << true;
        QTest::newRow("standard output never read") << false;
    }
    void tracesNeverStopTheThreads()
    {
        QFETCH(bool, closed);
        TestSupport::TracedChild child;
        QVERIFY(child.start(QStringLiteral("tracingChild"), kRole, "threads",
                            closed ? TestSupport::TracedChild::Output::Closed
                                   : TestSupport::TracedChild::Output::Read));
        QVERIFY2(child.waitForNotice("WORK DONE", 60000), child.errors.constData());
        if (!closed) {
            // The pipe is never read: the trace writer fills it, while the work has already finished.
            QVERIFY2(child.waitForFullOutput(60000), qPrintable(QString::number(child.unreadOutput())));
        }
        QVERIFY(child.tell("go\n"));
        const int status = child.finish(60000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("status %1\n").arg(status) + child.testReport() + child.errors));
        if (closed)
            return;
        const QList<QByteArray> lines = child.output.split('\n');
        QCOMPARE(lines.last(), QByteArray()); // ends with a whole line
        const QRegularExpression shape(QStringLiteral("^(?:[AB] \\d+ jobsProgress:\\{.*\\}|\\d+ trace lines dropped\\.|"
                                                      "before the exit \\d+)$"));
        int dropped = 0, late = 0, kept = 0;
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line.left(300)));
            if (line.endsWith(QStringLiteral(" trace lines dropped.")))
                dropped += line.section(QLatin1Char(' '), 0, 0).toInt();
            else if (line.startsWith(QStringLiteral("before the exit")))
                ++late;
            else
                ++kept;
        }
        QVERIFY(dropped > 0);
        QCOMPARE(kept + dropped, 2 * kLinesPerThread);
        QCOMPARE(late, 100);
    }

    // Run only as the child of the test above.
    void tracingChild()
    {
        if (qEnvironmentVariableIsEmpty(kRole))
            QSKIP("runs as a child of tracesNeverStopTheThreads");
        const auto work = [](char name) {
            for (int i = 0; i < kLinesPerThread; ++i)
                Util::Trace(snapshotLine(name, i));
        };
        std::thread a(work, 'A');
        std::thread b(work, 'B');
        a.join();
        b.join();
        TestSupport::workDoneWaitForTheTest("threads");
        // The test reads now: what waited goes out. The lines traced just before the normal exit are
        // still written then.
        QVERIFY(Util::FlushTraces(60000));
        for (int i = 0; i < 100; ++i)
            Util::Trace("before the exit " + std::to_string(i));
    }
};

VIDMORA_TEST_MAIN(TestTrace)
#include "tst_trace.moc"
