// The Linux side of the system actions.
#include "Util/RealSystemActions.h"

#include "Util/LogUtil.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>

namespace Util {

bool RealSystemActions::ShutdownMachine()
{
    // Sessions and CI run as root: this must never be reached from a test.
    if (std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr) {
        LogUtil::LogWarning("RealSystemActions::ShutdownMachine, refused: VIDMORA_NO_SHUTDOWN is set");
        return false;
    }
    return RunPowerOffCommand("systemctl", {"poweroff"});
}

bool RealSystemActions::RunPowerOffCommand(const std::string& program, const std::vector<std::string>& args,
                                           int timeoutMs)
{
    std::string command = program;
    QStringList list;
    for (const std::string& a : args) {
        command += " " + a;
        list << QString::fromStdString(a);
    }
    const std::string prefix = "RealSystemActions::ShutdownMachine, " + command;
    // systemctl asks logind and answers at once; a refusal comes back as its exit code. The wait is
    // bounded for a polkit agent that asks for a password nobody gives.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(10000)) {
        LogUtil::LogError(prefix + " could not be started (" + process.errorString().toStdString() + ")");
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        LogUtil::LogError(prefix + " did not answer within " + std::to_string(timeoutMs / 1000) +
                          " s, the machine stays on");
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        LogUtil::LogError(prefix + " crashed, the machine stays on");
        return false;
    }
    if (process.exitCode() != 0) {
        LogUtil::LogError(prefix + " failed with exit code " + std::to_string(process.exitCode()) +
                          ", the machine stays on");
        return false;
    }
    LogUtil::LogInfo(prefix + " accepted");
    return true;
}

namespace {

// The exit codes xdg-open documents.
std::string xdgOpenFailure(int exitCode)
{
    switch (exitCode) {
    case 1:
        return "error in the command line";
    case 2:
        return "the folder does not exist";
    case 3:
        return "no program to open it was found";
    case 4:
        return "the file manager failed";
    default:
        return "unknown failure";
    }
}

} // namespace

bool RealSystemActions::OpenFolder(const std::string& folder)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        LogUtil::LogError("RealSystemActions::OpenFolder, xdg-open not found (package xdg-utils), folder:" +
                          folder);
        return false;
    }
    // Not owned by anything: xdg-open may wait for the file manager it starts, and the program may
    // end first; destroying the process object then would kill it. It deletes itself once it ends,
    // and its end is reported through the caller's event loop.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({QString::fromStdString(folder)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, folder](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             LogUtil::LogError("RealSystemActions::OpenFolder, xdg-open crashed, folder:" + folder);
                         else if (exitCode != 0)
                             LogUtil::LogError("RealSystemActions::OpenFolder, xdg-open failed with exit code " +
                                               std::to_string(exitCode) + " (" + xdgOpenFailure(exitCode) +
                                               "), folder:" + folder);
                         process->deleteLater();
                     });
    process->start();
    if (!process->waitForStarted(10000)) {
        LogUtil::LogError("RealSystemActions::OpenFolder, xdg-open could not be started (" +
                          process->errorString().toStdString() + "), folder:" + folder);
        delete process;
        return false;
    }
    return true;
}

bool RealSystemActions::StartDetached(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

} // namespace Util
