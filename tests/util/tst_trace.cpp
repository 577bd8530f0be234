// Developer traces and the copy of the log on standard error never stop the program: a standard
// output or a standard error that is closed or that nobody reads neither ends nor holds up the threads
// that trace or log.
// ctest-timeout: 180
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "Util/LogUtil.h"
#include "Util/Trace.h"

#include <QRegularExpression>
#include <QSet>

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
    // Two threads trace or log (or both) more than a thousand jobs' snapshots in seconds. With the output closed, the child finishes its work and exits 0 (no SIGPIPE). With an
    // output that nobody reads, the work finishes while the pipe stays full; once the test reads, the
    // lines come whole (the traces' and the log's, when both outputs are one pipe), the dropped ones
    // counted by their writer, and the lines traced and logged last before the exit arrive too. The
    // log file holds every line logged, dropped or not.
    void tracesNeverStopTheThreads_data()
    {
        QTest::addColumn<QByteArray>("role"); // what the threads do with each line: trace, log, or both
        QTest::addColumn<bool>("closed");
        QTest::newRow("standard output closed") << QByteArray("traces") << true;
        QTest::newRow("standard output never read") << QByteArray("traces") << false;
        QTest::newRow("log, both outputs closed") << QByteArray("log") << true;
        QTest::newRow("log, both outputs one pipe never read") << QByteArray("log") << false;
        QTest::newRow("traces and log, both outputs one pipe never read") << QByteArray("mixed") << false;
    }
    void tracesNeverStopTheThreads()
    {
        QFETCH(QByteArray, role);
        QFETCH(bool, closed);
        using Output = TestSupport::TracedChild::Output;
        const bool traces = role != "log";
        const bool logs = role != "traces";
        const Output output = logs ? (closed ? Output::ClosedWithErrors : Output::ReadWithErrors)
                                   : (closed ? Output::Closed : Output::Read);
        TestSupport::TracedChild child;
        QVERIFY(child.start(QStringLiteral("tracingChild"), kRole, role, output));
        QVERIFY2(child.waitForNotice("WORK DONE", 60000), child.errors.constData());
        if (!closed) {
            // The pipe is never read: the writers fill it, while the work has already finished.
            QVERIFY2(child.waitForFullOutput(60000), qPrintable(QString::number(child.unreadOutput())));
        }
        QVERIFY(child.tell("go\n"));
        const int status = child.finish(60000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("status %1\n").arg(status) + child.testReport() + child.errors));
        if (logs)
            QVERIFY2(child.waitForNotice("every line in the log file", 10000), child.said.constData());
        if (closed)
            return;
        const QList<QByteArray> lines = child.output.split('\n');
        QCOMPARE(lines.last(), QByteArray()); // ends with a whole line
        // A log line is glog's record; a trace is the text alone. Index 0 counts traces, 1 log lines.
        const QRegularExpression record(QStringLiteral("^I\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +\\d+ LogUtil\\.cpp:\\d+\\] "));
        const QRegularExpression droppedLine(QStringLiteral("^(\\d+) (trace|log) lines dropped\\.$"));
        const QRegularExpression text(QStringLiteral("^(?:[AB] \\d+ jobsProgress:\\{.*\\}|before the exit \\d+)$"));
        int dropped[2] = {0, 0}, late[2] = {0, 0}, kept[2] = {0, 0};
        for (int i = 0; i + 1 < lines.size(); ++i) {
            QString line = QString::fromUtf8(lines[i]);
            const QRegularExpressionMatch count = droppedLine.match(line);
            if (count.hasMatch()) {
                dropped[count.captured(2) == QLatin1String("log") ? 1 : 0] += count.captured(1).toInt();
                continue;
            }
            const QRegularExpressionMatch prefix = record.match(line);
            const int kind = prefix.hasMatch() ? 1 : 0;
            line.remove(0, prefix.capturedLength());
            if (kind == 1 && line == QLatin1String("Clean google log."))
                continue;
            QVERIFY2(text.match(line).hasMatch(), qPrintable(QString::fromUtf8(lines[i]).left(300)));
            if (line.startsWith(QStringLiteral("before the exit")))
                ++late[kind];
            else
                ++kept[kind];
        }
        const int perKind[2] = {traces ? 2 * kLinesPerThread : 0, logs ? 2 * kLinesPerThread : 0};
        for (int kind : {0, 1}) {
            QVERIFY(perKind[kind] == 0 || dropped[kind] > 0);
            QCOMPARE(kept[kind] + dropped[kind], perKind[kind]);
            QCOMPARE(late[kind], perKind[kind] > 0 ? 100 : 0);
        }
    }

    // Run only as the child of the test above.
    void tracingChild()
    {
        if (qEnvironmentVariableIsEmpty(kRole))
            QSKIP("runs as a child of tracesNeverStopTheThreads");
        const QByteArray role = qgetenv(kRole);
        const bool logs = role != "traces";
        const bool traces = role != "log";
        const auto write = [logs, traces](const std::string& line) {
            if (logs)
                LogUtil::LogInfo(line);
            if (traces)
                Util::Trace(line);
        };
        const auto work = [&write](char name) {
            for (int i = 0; i < kLinesPerThread; ++i)
                write(snapshotLine(name, i));
        };
        std::thread a(work, 'A');
        std::thread b(work, 'B');
        a.join();
        b.join();
        TestSupport::workDoneWaitForTheTest(role);
        // The test reads now: what waited goes out. The lines traced and logged just before the normal
        // exit are still written then.
        QVERIFY(Util::FlushTraces(60000));
        QVERIFY(Util::FlushStandardError(60000));
        if (logs) {
            // (Reading the log file logs a line of its own; standard error has room for it by now.)
            QSet<QString> inFile;
            for (const QString& line : TestSupport::infoLogText().split(QLatin1Char('\n')))
                inFile.insert(line.section(QStringLiteral("] "), 1));
            int missing = 0;
            for (char name : {'A', 'B'})
                for (int i = 0; i < kLinesPerThread; ++i)
                    missing += inFile.contains(QString::fromStdString(snapshotLine(name, i))) ? 0 : 1;
            TestSupport::tellTheTest(missing == 0 ? "every line in the log file"
                                                  : QByteArray::number(missing) + " lines missing in the log file");
        }
        for (int i = 0; i < 100; ++i)
            write("before the exit " + std::to_string(i));
    }
};

VIDMORA_TEST_MAIN(TestTrace)
#include "tst_trace.moc"
