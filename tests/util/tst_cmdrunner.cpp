// ctest-timeout: 120
#include "tests/common/TestMain.h"

#include "Util/CmdUtil.h"
#include "Util/QtCmdRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

CommandLine shell(const std::string& script, const std::vector<std::string>& args = {})
{
    // With sh -c, the word after the script becomes $0, so the extra arguments arrive as $1, $2
    // and so on, exactly as given.
    std::vector<std::string> all{"-c", script, "sh"};
    all.insert(all.end(), args.begin(), args.end());
    return CommandLine::FromList("/bin/sh", all);
}

// Every line of a run, read the way the job worker reads: until the runner says it is completed.
QStringList readAll(Util::QtCmdRunner& runner)
{
    QStringList lines;
    // Each ReadStdout returns one line. The last read before IsCompleted becomes true can be
    // empty, which is why several expected lists end with "".
    while (!runner.IsCompleted())
        lines << QString::fromStdString(runner.ReadStdout());
    return lines;
}

} // namespace

class TestCmdRunner : public QObject
{
    Q_OBJECT
private slots:
    void linesAreCutAtEveryKindOfLineEnd_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        // "a\r\nb\rc" gives "a\n", "b\n", "c". CRLF counts as a single line end, a lone CR also
        // ends a line, and each line end comes back as "\n". The unterminated tail comes back
        // without one, and then no trailing "" follows.
        QTest::newRow("crlf, lone cr, unterminated rest")
            << "printf 'a\\r\\nb\\rc'" << QStringList{"a\n", "b\n", "c"};
        QTest::newRow("empty lines stay")
            << "printf 'x\\n\\ny\\n'" << QStringList{"x\n", "\n", "y\n", ""};
        QTest::newRow("encoder progress rewritten with cr")
            << "printf 'frame=  1 time=00:00:00.10   \\rframe=  2 time=00:00:00.20   \\rLsize=1kB\\n'"
            << QStringList{"frame=  1 time=00:00:00.10   \n", "frame=  2 time=00:00:00.20   \n",
                           "Lsize=1kB\n", ""};
        // A program that writes nothing still gives one empty read before the runner reports that
        // it is completed.
        QTest::newRow("no output at all") << "true" << QStringList{""};
    }
    void linesAreCutAtEveryKindOfLineEnd()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Util::QtCmdRunner runner(shell(script.toStdString()));
        QVERIFY(runner.Start());
        QCOMPARE(readAll(runner), expected);
        QVERIFY(runner.IsCompleted());
        // Once the run is completed, further reads return an empty string.
        QCOMPARE(runner.ReadStdout(), std::string());
        QCOMPARE(runner.GetExitCode(), 0);
        QVERIFY(!runner.IsCrashExit());
    }

    void crlfSplitBetweenTwoReadsGivesAnEmptyLine()
    {
        // The CR ends the line "a" as soon as it arrives. The LF that comes half a second later is
        // not paired with it, so it ends an extra empty line.
        Util::QtCmdRunner runner(shell("printf 'a\\r'; sleep 0.5; printf '\\nb'"));
        QVERIFY(runner.Start());
        QCOMPARE(readAll(runner), (QStringList{"a\n", "\n", "b"}));
    }

    void progressArrivesWhileTheProgramRuns()
    {
        Util::QtCmdRunner runner(shell("printf 'step1\\r'; sleep 2; printf 'step2\\r'"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(runner.Start());
        QCOMPARE(runner.ReadStdout(), std::string("step1\n"));
        // The program sleeps 2 s after its first CR, so a first line that arrives within 1.5 s
        // shows it was handed out before the program ended.
        QVERIFY2(timer.elapsed() < 1500, "the first progress line waited for the program's end");
        QVERIFY(!runner.HasFinished());
        QCOMPARE(runner.ReadStdout(), std::string("step2\n"));
    }

    void outputStillBufferedAtTheEndIsHandedOut()
    {
        // Thousands of lines arrive in large chunks just before the program ends; a reader that stops
        // at IsCompleted must still see every one of them.
        Util::QtCmdRunner runner(shell("i=1; while [ $i -le 3000 ]; do echo line$i; i=$((i+1)); done"));
        QVERIFY(runner.Start());
        QStringList lines = readAll(runner);
        // Empty reads, at least the final one, are removed before counting so that only the 3000
        // echoed lines remain.
        lines.removeAll(QString());
        QCOMPARE(lines.size(), 3000);
        QCOMPARE(lines.first(), QStringLiteral("line1\n"));
        QCOMPARE(lines.last(), QStringLiteral("line3000\n"));
    }

    void argumentsReachTheProgramWhole_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("quote and blanks") << "-i \"a b\" -y";
        QTest::newRow("leading dash") << "-f";
        // The argument reaches the script as a quoted "$1", so the shell never interprets it as
        // code. Any semicolon, substitution or glob in it stays plain text.
        QTest::newRow("shell text") << "x; touch pwned $(id) `id` *";
        QTest::newRow("unicode") << QString::fromUtf8("视频 ü.mp4");
        QTest::newRow("empty") << "";
    }
    void argumentsReachTheProgramWhole()
    {
        QFETCH(QString, argument);
        const std::string arg = argument.toStdString();
        // The program writes its first argument back between brackets, so that it is not lost
        // when it is empty and so that a split into several arguments would show.
        const CommandLine cmd = shell("printf '[%s]' \"$1\"; [ $# -eq 1 ] || printf ' argc=%s' $#", {arg});

        Util::QtCmdRunner runner(cmd);
        QVERIFY(runner.Start());
        QCOMPARE(QString::fromStdString(runner.ReadStdout()), "[" + argument + "]");

        // The same command goes through RunProcessLines too, so both ways of running a program are
        // checked for how they pass arguments.
        const std::vector<std::string> lines = CmdUtil::RunProcessLines(cmd);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(lines[0]), "[" + argument + "]");
    }

    void aMissingProgramDoesNotStart()
    {
        Util::QtCmdRunner runner(CommandLine::FromList("/nonexistent/encoder.exe", {"-i", "x"}));
        // A missing program makes Start return false, and the process id stays -1.
        QVERIFY(!runner.Start());
        QVERIFY(runner.FailedToStart());
        QCOMPARE(runner.GetProcessId(), -1);
        // The runner does not count as completed until one ReadStdout has been called. That read
        // returns empty, and only then does IsCompleted turn true.
        QVERIFY(!runner.IsCompleted());
        QCOMPARE(runner.ReadStdout(), std::string());
        QVERIFY(runner.IsCompleted());
        // The exit code stays -1, and HasFinished stays false, because the program never ran.
        QCOMPARE(runner.GetExitCode(), -1);
        QVERIFY(!runner.HasFinished());

        QVERIFY(CmdUtil::RunProcessLines(CommandLine::FromList("/nonexistent/x", {})).empty());
    }

    void exitCodeAndCrashAreReported_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("success") << "echo done" << 0 << false;
        QTest::newRow("failure") << "echo bad; exit 3" << 3 << false;
        // -2 is only a marker meaning "don't compare the exit code", because the code after a kill
        // by a signal is not checked.
        QTest::newRow("killed by a signal") << "echo x; kill -KILL $$" << -2 << true;
    }
    void exitCodeAndCrashAreReported()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        Util::QtCmdRunner runner(shell(script.toStdString()));
        QVERIFY(runner.Start());
        // Before anything has been read, the program has not finished, so the exit code is -1.
        QCOMPARE(runner.GetExitCode(), -1);
        readAll(runner);
        QVERIFY(runner.HasFinished());
        QCOMPARE(runner.IsCrashExit(), crashed);
        if (exitCode >= 0)
            QCOMPARE(runner.GetExitCode(), exitCode);
        // After the run ends, the process id goes back to -1.
        QCOMPARE(runner.GetProcessId(), -1);
    }

    void processIdIsKnownRightAfterStart()
    {
        Util::QtCmdRunner runner(shell("echo $$; sleep 0.3"));
        QVERIFY(runner.Start());
        const int pid = runner.GetProcessId();
        QVERIFY(pid > 1);
        // The process id matches the native pid, and the script echoes its own pid as $$, which
        // proves the id is the shell's real pid.
        QCOMPARE(runner.GetNativePid(), qint64(pid));
        QCOMPARE(runner.ReadStdout(), std::to_string(pid) + "\n");
        readAll(runner);
        QCOMPARE(runner.GetProcessId(), -1);
    }

    void aStopBeforeTheStartMeansNoProgramRuns()
    {
        QTemporaryDir dir;
        const std::string marker = dir.filePath("ran").toStdString();
        Util::QtCmdRunner runner(shell("touch \"$1\"; sleep 30", {marker}));
        // A stop that is requested before Start makes Start return false. The 200 ms wait gives a
        // shell that was launched by mistake enough time to create the marker file.
        runner.RequestStop();
        QVERIFY(!runner.Start());
        QCOMPARE(runner.GetProcessId(), -1);
        QCOMPARE(runner.ReadStdout(), std::string());
        QVERIFY(runner.IsCompleted());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(QString::fromStdString(marker)));
    }

    void aStopFromAnotherThreadEndsASilentProgram()
    {
        // As in a job: the runner lives on a worker thread without an event loop, blocked reading a
        // program that writes nothing; the stop comes from the GUI thread.
        std::atomic<Util::QtCmdRunner*> published{nullptr};
        std::atomic<bool> crashed{false};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // Because of exec, sleep replaces the shell, so the stop has to end the very process
            // that is silently holding the output open.
            Util::QtCmdRunner runner(shell("echo started; exec sleep 30"));
            runner.Start();
            published.store(&runner);
            while (!runner.IsCompleted())
                runner.ReadStdout();
            crashed.store(runner.IsCrashExit());
            published.store(nullptr);
            done.store(true);
        });
        QTRY_VERIFY(published.load() != nullptr);
        // The pause gives the worker time to block inside ReadStdout before the stop arrives.
        QTest::qWait(300);
        QElapsedTimer timer;
        timer.start();
        published.load()->RequestStop();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        worker.join();
        QVERIFY2(timer.elapsed() < 2000, "the stop waited for the program instead of ending it");
        // A stop that ends the program is reported as a crash exit.
        QVERIFY(crashed.load());
    }

    void stdoutOnlyRunnerLeavesStandardErrorOut()
    {
        const CommandLine cmd = shell("echo out; echo err >&2");
        // The stdout-only runner never sees "err". The merged runner returns it as well, after
        // "out" in this run.
        QCOMPARE(CmdUtil::GetRunnerStdoutLines(cmd), (std::vector<std::string>{"out\n", ""}));
        std::vector<std::string> merged = CmdUtil::GetRunnerOutputLines(cmd);
        QCOMPARE(merged, (std::vector<std::string>{"out\n", "err\n", ""}));
    }

    void runProcessLinesDropsEmptyPieces()
    {
        // "x\r\n\r\ny\n" splits into "x", "", "y". The line ends are removed, the empty piece is
        // dropped, and the standard error text does not appear.
        QCOMPARE(CmdUtil::RunProcessLines(shell("printf 'x\\r\\n\\r\\ny\\n'; echo noise >&2")),
                 (std::vector<std::string>{"x", "y"}));
    }

    // How a short run ended: by itself (with its code), not at all, out of time, by a signal, or by
    // the caller's stop. Only the first is an answer of the program; the others end it at once.
    void runProcessTellsHowTheRunEnded_data()
    {
        QTest::addColumn<QString>("script"); // empty: a program that does not exist
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("lines");
        using End = CmdUtil::RunEnd;
        QTest::newRow("exit 0") << "echo a; echo b" << int(End::Exited) << 0 << "" << QStringList{"a", "b"};
        QTest::newRow("exit 1, an answer too") << "echo no; exit 1" << int(End::Exited) << 1 << ""
                                               << QStringList{"no"};
        // The reason is matched as a prefix, so text can follow the fixed start.
        QTest::newRow("missing program") << "" << int(End::FailedToStart) << -1 << "could not be started: "
                                         << QStringList{};
        QTest::newRow("killed") << "echo half; kill -KILL $$" << int(End::Killed) << -1
                                << "was killed (ended by a signal)" << QStringList{"half"};
        QTest::newRow("out of time") << "echo half; exec sleep 30" << int(End::TimedOut) << -1
                                     << "timed out after 300 ms" << QStringList{"half"};
        QTest::newRow("stopped") << "echo half; touch \"$1\"; exec sleep 30" << int(End::Cancelled) << -1
                                 << "was stopped" << QStringList{"half"};
    }

    void runProcessTellsHowTheRunEnded()
    {
        QFETCH(QString, script);
        QFETCH(int, end);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString marker = dir.filePath("runs");
        // An empty script selects a path inside the temporary folder that does not exist.
        const CommandLine cmd = script.isEmpty() ? CommandLine::FromList(dir.filePath("absent").toStdString(), {})
                                                 : shell(script.toStdString(), {marker.toStdString()});
        // The helper thread waits for the marker, which the script creates right after "echo
        // half". It then sets the flag, so the stop arrives while the program sleeps.
        const bool stopping = end == int(CmdUtil::RunEnd::Cancelled);
        std::atomic<bool> stop{false};
        std::thread stopper;
        if (stopping)
            stopper = std::thread([&] {
                while (!QFile::exists(marker))
                    QThread::msleep(5);
                stop = true;
            });
        QElapsedTimer timer;
        timer.start();
        const CmdUtil::RunResult result =
            CmdUtil::RunProcess(cmd, 30000, end == int(CmdUtil::RunEnd::TimedOut) ? 300 : 20000, &stop);
        const qint64 ms = timer.elapsed();
        if (stopper.joinable())
            stopper.join();
        QCOMPARE(int(result.end), end);
        QCOMPARE(result.exitCode, exitCode);
        // The reason must start with the expected text, and it must be empty exactly when the
        // expected text is empty.
        QVERIFY2(QString::fromStdString(result.reason).startsWith(reason) && (reason.isEmpty() == result.reason.empty()),
                 result.reason.c_str());
        QCOMPARE(TestSupport::toQStringList(result.lines), lines);
        // Every row ends well before the 30 s sleep would, so a timeout, a kill or a stop ends the
        // program at once rather than waiting for it.
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
    }

    void runProcessStoppedBeforeItStartsRunsNothing()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        // The flag is already set before RunProcess is called, so the run is cancelled and the
        // marker file must never appear.
        std::atomic<bool> stop{true};
        const CmdUtil::RunResult result = CmdUtil::RunProcess(shell("touch \"$1\"", {marker.toStdString()}), 30000,
                                                              30000, &stop);
        QCOMPARE(int(result.end), int(CmdUtil::RunEnd::Cancelled));
        QTest::qWait(200);
        QVERIFY(!QFile::exists(marker));
    }

    void pipeFunctionsReadTheWholeOutput()
    {
        const CommandLine cmd = shell("printf 'one\\ntwo'");
        QCOMPARE(CmdUtil::GetOutputAsStr(cmd), std::string("one\ntwo"));
        QCOMPARE(CmdUtil::GetOutputAsLineList(cmd), (std::vector<std::string>{"one\n", "two"}));

        const std::string longLine(5000, 'z');
        const std::vector<std::string> pieces =
            CmdUtil::GetOutputAsLineList(shell("printf '%s\\n' \"$1\"", {longLine}));
        // A 5000-byte line comes back in pieces: 2047, 2047 and then 5000 − 4094 = 906 bytes plus
        // "\n".
        QCOMPARE(pieces.size(), std::size_t(3));
        QCOMPARE(pieces[0].size(), std::size_t(2047));
        QCOMPARE(pieces[2], std::string(5000 - 2 * 2047, 'z') + "\n");

        QTemporaryDir dir;
        const std::string file = dir.filePath("out.txt").toStdString();
        CmdUtil::RunToFile(cmd, file);
        QFile f(QString::fromStdString(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // RunToFile writes a header with the command text before the program's output.
        QCOMPARE(f.readAll().toStdString(), "Start to execute cmd: " + cmd.text + "\none\ntwo");
    }

    void pipeFunctionsThrowForAMissingProgram()
    {
        const CommandLine cmd = CommandLine::FromList("/nonexistent/tool", {"a b"});
        try {
            CmdUtil::GetOutputAsStr(cmd);
            QFAIL("no failure thrown");
        } catch (const std::string& e) {
            // The failure is thrown as a std::string holding the function name and the command
            // text, with the blank-containing argument quoted.
            QCOMPARE(e, std::string("popen failed in CmdUtil::GetOutputAsStr,command:/nonexistent/tool \"a b\""));
        }
        QVERIFY_EXCEPTION_THROWN(CmdUtil::GetOutputAsLineList(cmd), std::string);
        QTemporaryDir dir;
        QVERIFY_EXCEPTION_THROWN(CmdUtil::RunToFile(cmd, dir.filePath("x").toStdString()), std::string);
    }

    void encoderProgressArrivesLive()
    {
        // The real encoder at its input's own pace: progress lines must come while it runs.
        Util::QtCmdRunner runner(CommandLine::FromList(
            "bin/encoder.exe", {"-hide_banner", "-re", "-f", "lavfi", "-i",
                                "testsrc=duration=2:size=64x48:rate=10", "-f", "null", "-"}));
        QVERIFY(runner.Start());
        int liveProgress = 0;
        bool sawEnd = false;
        while (!runner.IsCompleted()) {
            const std::string line = runner.ReadStdout();
            // A progress line only counts if HasFinished is still false when it is read, meaning
            // it arrived while the encoder was running.
            if (line.find("frame=") != std::string::npos && line.find("time=") != std::string::npos
                && !runner.HasFinished())
                ++liveProgress;
            // One of these markers appears in the encoder's closing summary.
            if (line.find("Lsize=") != std::string::npos || line.find("video:") != std::string::npos)
                sawEnd = true;
        }
        QVERIFY2(liveProgress >= 2, qPrintable(QString("live progress lines: %1").arg(liveProgress)));
        QVERIFY(sawEnd);
        QCOMPARE(runner.GetExitCode(), 0);
    }

    void commandTextQuotesWhatNeedsIt()
    {
        // Arguments that are empty or contain blanks are wrapped in quotes. Quotes inside an
        // argument are kept as they are, without escaping.
        QCOMPARE(CommandLine::ToText("bin/encoder.exe", {"-i", "/v/a b.mp4", "", "say \"hi\""}),
                 std::string("bin/encoder.exe -i \"/v/a b.mp4\" \"\" \"say \"hi\"\""));
        // When a CommandLine is built with its own text, GetCommandText returns that text
        // unchanged.
        Util::QtCmdRunner runner(CommandLine{"/bin/true", {}, "shown text"});
        QCOMPARE(runner.GetCommandText(), std::string("shown text"));
    }
};

VIDMORA_TEST_MAIN(TestCmdRunner)
#include "tst_cmdrunner.moc"
