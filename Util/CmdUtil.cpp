#include "Util/CmdUtil.h"

#include "Util/ChildProcess.h"
#include "Util/QtCmdRunner.h"

#include <QProcess>
#include <QRegularExpression>

#include <fstream>

namespace {

constexpr int kWaitMs = 30000;

void startFromList(QProcess& process, const CommandLine& cmd)
{
    process.start(QString::fromStdString(cmd.program), StringListToQStringList(cmd.arguments),
                  QIODevice::ReadWrite);
}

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
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

} // namespace

std::vector<std::string> CmdUtil::RunProcessLines(const CommandLine& cmd)
{
    Util::ChildProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.setStandardErrorFile(QProcess::nullDevice());
    startFromList(process, cmd);
    process.waitForStarted(kWaitMs);
    process.waitForFinished(kWaitMs);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    return QStringListToStringList(text.split(lineBreak, Qt::SkipEmptyParts));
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

    std::ofstream file(filePath, std::ios::out | std::ios::trunc | std::ios::binary);
    OfstreamCloser closer(file);
    if (!file.is_open()) {
        process.kill();
        process.waitForFinished(kWaitMs);
        throw std::string("Open file failed:" + filePath);
    }
    file << "Start to execute cmd: " << textOf(cmd) << "\n";
    for (;;) {
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            file.write(chunk.constData(), chunk.size());
            file.flush();
        }
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        process.waitForReadyRead(1000);
    }
}

std::vector<std::string> CmdUtil::GetRunnerOutputLines(const CommandLine& cmd)
{
    std::vector<std::string> lines;
    Util::QtCmdRunner runner(cmd);
    runner.Start();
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

