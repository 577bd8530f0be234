// The Linux side of the system actions.
#include "Util/RealSystemActions.h"

#include "Util/ChildProcess.h"
#include "Util/LogUtil.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace Util {

void RealSystemActions::ShutdownMachine(ShutdownAnswer answer)
{
    // Sessions and CI run as root: this must never be reached from a test.
    if (std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr) {
        LogUtil::LogWarning("RealSystemActions::ShutdownMachine, refused: VIDMORA_NO_SHUTDOWN is set");
        if (answer)
            answer(false);
        return;
    }
    RunPowerOffCommand("systemctl", {"poweroff"}, std::move(answer));
}

void RealSystemActions::RunPowerOffCommand(const std::string& program, const std::vector<std::string>& args,
                                           ShutdownAnswer answer, int timeoutMs)
{
    std::string command = program;
    QStringList list;
    for (const std::string& a : args) {
        command += " " + a;
        list << QString::fromStdString(a);
    }
    const std::string prefix = "RealSystemActions::ShutdownMachine, " + command;
    // systemctl asks logind and answers at once; a refusal comes back as its exit code. A polkit agent
    // may first ask for a password, for as long as nobody answers it: the window's thread must not
    // wait for that, so the process reports its end through the event loop, and the wait is bounded
    // by a timer.
    QProcess* process = new StartedProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);

    // The answer is told once, by a pass of the event loop of its own rather than from inside the
    // process object's signals: the caller may open a box with it.
    auto pending = std::make_shared<ShutdownAnswer>(std::move(answer));
    auto told = std::make_shared<bool>(false);
    auto tell = [pending, told](bool accepted) {
        if (*told)
            return;
        *told = true;
        ShutdownAnswer once = std::move(*pending);
        if (once)
            QTimer::singleShot(0, [once, accepted] { once(accepted); });
    };

    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, deadline, prefix, tell](QProcess::ProcessError error) {
                         // A crash is judged by the end that follows it; no end follows a failed start.
                         if (error != QProcess::FailedToStart)
                             return;
                         deadline->stop();
                         LogUtil::LogError(prefix + " could not be started (" + process->errorString().toStdString() +
                                           ")");
                         tell(false);
                         process->deleteLater();
                     });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, deadline, prefix, tell, told](int exitCode, QProcess::ExitStatus status) {
                         deadline->stop();
                         process->deleteLater();
                         if (*told) // it did not answer in time and was killed
                             return;
                         if (status != QProcess::NormalExit) {
                             LogUtil::LogError(prefix + " crashed, the machine stays on");
                             tell(false);
                         } else if (exitCode != 0) {
                             LogUtil::LogError(prefix + " failed with exit code " + std::to_string(exitCode) +
                                               ", the machine stays on");
                             tell(false);
                         } else {
                             LogUtil::LogInfo(prefix + " accepted");
                             tell(true);
                         }
                     });
    QObject::connect(deadline, &QTimer::timeout, process, [process, prefix, tell, timeoutMs] {
        // The process object goes once the killed command's end has been reported.
        process->kill();
        LogUtil::LogError(prefix + " did not answer within " + std::to_string(timeoutMs / 1000) +
                          " s, the machine stays on");
        tell(false);
    });
    deadline->start(timeoutMs);
    process->start(QString::fromStdString(program), list);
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
    QProcess* process = new StartedProcess;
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
    std::string failure;
    if (StartDetachedProcess(program, args, &failure))
        return true;
    // The arguments stay out of the log: a web address may carry a code.
    LogUtil::LogError("RealSystemActions::StartDetached, " + program + " could not be started (" + failure + ")");
    return false;
}

} // namespace Util
