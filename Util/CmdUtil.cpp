/*
 * Runs external programs as ChildProcess objects, so each one is killed if this program dies, and
 * returns their output in several shapes. RunProcess gives an outcome with lines and honours time
 * limits and a caller's stop flag. GetOutputAsStr, GetOutputAsLineList and RunToFile wait without
 * a time limit once the program has started. They throw a std::string naming the command when it
 * cannot be started. The program is always started from a program and argument list, so no shell
 * reads the arguments.
 */
#include "Util/CmdUtil.h"

#include "Util/ChildProcess.h"
#include "Util/QtCmdRunner.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <fstream>

namespace {

// How long a start may take, and how long to wait for the end after a kill.
constexpr int kWaitMs = 30000;
// How often a wait looks at the caller's stop flag.
constexpr int kStopSliceMs = 50;

void startFromList(QProcess& process, const CommandLine& cmd)
{
    process.start(QString::fromStdString(cmd.program), StringListToQStringList(cmd.arguments),
                  QIODevice::ReadWrite);
}

// The command as shown in failure texts: the caller's own text if it has one, otherwise one built
// from the program and its arguments.
std::string textOf(const CommandLine& cmd)
{
    return cmd.text.empty() ? CommandLine::ToText(cmd.program, cmd.arguments) : cmd.text;
}

// The program's whole standard output, read until it ends (its standard error goes where ours goes).
// Throws the failure text followed by the command when the program cannot be started.
QByteArray readAllOutput(const CommandLine& cmd, const std::string& failureText)
{
    Util::ChildProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startFromList(process, cmd);
    if (!process.waitForStarted(kWaitMs))
        throw std::string(failureText + textOf(cmd));
    // Closing the input tells a program that reads it that no more is coming; without this the
    // unbounded wait below could last for ever.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

} // namespace

std::vector<std::string> CmdUtil::RunProcessLines(const CommandLine& cmd)
{
    // Only the lines are kept, so a timeout, a stop or a failed start gives whatever output there
    // was, possibly none.
    return RunProcess(cmd).lines;
}

CmdUtil::RunResult CmdUtil::RunProcess(const CommandLine& cmd, int startTimeoutMs, int runTimeoutMs,
                                       const std::atomic<bool>* stop)
{
    RunResult result;
    const auto stopRaised = [stop]() { return stop != nullptr && stop->load(); };
    if (stopRaised()) {
        result.end = RunEnd::Cancelled;
        result.reason = "was stopped before it started";
        return result;
    }

    Util::ChildProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    // Standard error is discarded, so only standard output makes up the lines.
    process.setStandardErrorFile(QProcess::nullDevice());
    startFromList(process, cmd);

    // Both waits go in short slices, so that a raised stop flag ends them within moments.
    QElapsedTimer clock;
    clock.start();
    const auto sliceLeft = [&clock](int timeoutMs) {
        // The time left, clamped to 1..50 ms. With a 1000 ms limit and 980 ms gone the slice is 20
        // ms. With 1010 ms gone it is 1 ms, and the loop condition then ends the wait.
        return static_cast<int>(std::min<qint64>(std::max<qint64>(timeoutMs - clock.elapsed(), 1), kStopSliceMs));
    };
    while (process.state() == QProcess::Starting && !stopRaised() && clock.elapsed() < startTimeoutMs)
        process.waitForStarted(sliceLeft(startTimeoutMs));
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        result.end = RunEnd::FailedToStart;
        result.reason = "could not be started: " + process.errorString().toStdString();
        return result;
    }
    // Still Starting here means the start wait ended by the stop flag or the time limit. The run
    // loop is then skipped, and the result says "timed out starting" unless the stop was raised.
    const bool started = process.state() != QProcess::Starting;
    clock.restart();
    while (process.state() == QProcess::Running && !stopRaised() && clock.elapsed() < runTimeoutMs)
        process.waitForFinished(sliceLeft(runTimeoutMs));

    if (process.state() != QProcess::NotRunning) {
        if (stopRaised()) {
            result.end = RunEnd::Cancelled;
            result.reason = "was stopped";
        } else {
            result.end = RunEnd::TimedOut;
            result.reason = started ? "timed out after " + std::to_string(runTimeoutMs) + " ms"
                                    : "timed out starting after " + std::to_string(startTimeoutMs) + " ms";
        }
        process.kill();
        // Output read below still includes what the killed program wrote before the kill.
        process.waitForFinished(kWaitMs);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.end = RunEnd::Killed;
        result.reason = "was killed (ended by a signal)";
    } else {
        result.end = RunEnd::Exited;
        result.exitCode = process.exitCode();
    }
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    // Splitting on CR or LF and dropping empty pieces turns "a\r\n\nb" into "a" and "b".
    result.lines = QStringListToStringList(text.split(lineBreak, Qt::SkipEmptyParts));
    return result;
}

std::vector<std::string> CmdUtil::RunProcessLines(const std::string& program,
                                                  const std::vector<std::string>& arguments)
{
    return RunProcessLines(CommandLine::FromList(program, arguments));
}

std::string CmdUtil::GetOutputAsStr(const CommandLine& cmd)
{
    const QByteArray out = readAllOutput(cmd, "popen failed in CmdUtil::GetOutputAsStr,command:");
    return out.toStdString();
}

std::vector<std::string> CmdUtil::GetOutputAsLineList(const CommandLine& cmd)
{
    const std::string out =
        readAllOutput(cmd, "popen failed in CmdUtil::GetOutputAsLineList,command:").toStdString();
    // Pieces as a line reader with a 2048-byte buffer returns them: up to and including "\n", at most
    // 2047 bytes each.
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        end = (end == std::string::npos) ? out.size() : end + 1;
        // A 5000-byte output with no newline gives pieces of 2047, 2047 and 906 bytes; "a\nb"
        // gives "a\n" and "b".
        if (end - pos > 2047)
            end = pos + 2047;
        pieces.push_back(out.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

void CmdUtil::RunToFile(const CommandLine& cmd, const std::string& filePath)
{
    Util::ChildProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startFromList(process, cmd);
    if (!process.waitForStarted(kWaitMs))
        throw std::string("popen failed in CmdUtil::RunToFile,command:" + textOf(cmd));
    process.closeWriteChannel();

    // The file is truncated first; standard error goes to this program's own error channel, not
    // into the file.
    std::ofstream file(filePath, std::ios::out | std::ios::trunc | std::ios::binary);
    OfstreamCloser closer(file);
    if (!file.is_open()) {
        // The child is killed and waited for before throwing, so no program runs on with nowhere
        // to write.
        process.kill();
        process.waitForFinished(kWaitMs);
        throw std::string("Open file failed:" + filePath);
    }
    file << "Start to execute cmd: " << textOf(cmd) << "\n";
    for (;;) {
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            file.write(chunk.constData(), chunk.size());
            // Flushing each chunk lets the file be read while the program still runs.
            file.flush();
        }
        // The loop stops only when the program has ended and no output is left unread, so the last
        // bytes are not lost.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        // At most one second per wait, so the end of the program is noticed even when it writes
        // nothing more.
        process.waitForReadyRead(1000);
    }
}

std::vector<std::string> CmdUtil::GetRunnerOutputLines(const CommandLine& cmd)
{
    std::vector<std::string> lines;
    Util::QtCmdRunner runner(cmd);
    runner.Start();
    // Each value ReadStdout returns is kept as one entry until the runner reports completion.
    while (!runner.IsCompleted())
        lines.push_back(runner.ReadStdout());
    return lines;
}

std::vector<std::string> CmdUtil::GetRunnerStdoutLines(const CommandLine& cmd)
{
    std::vector<std::string> lines;
    Util::QtCmdRunnerFFprobe runner(cmd);
    runner.Start();
    while (!runner.IsCompleted())
        lines.push_back(runner.ReadStdout());
    return lines;
}

