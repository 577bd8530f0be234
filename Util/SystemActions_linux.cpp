// The Linux side of the system actions. They stand below the logging (logging needs the per-user
// folders, which need the path functions, which reach these actions), so what they have to say goes to
// standard output as developer traces.
#include "SystemActions.h"

#include "Trace.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace Util {

bool RealSystemActions::ShutdownMachine()
{
    // Sessions and CI run as root: this must never be reached from a test.
    if (std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr) {
        Util::Trace("Warning,RealSystemActions::ShutdownMachine, refused: VIDMORA_NO_SHUTDOWN is set");
        return false;
    }
    const bool started = QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
    if (!started)
        Util::Trace("Error,RealSystemActions::ShutdownMachine, systemctl poweroff could not be started");
    return started;
}

bool RealSystemActions::OpenFolder(const std::string& folder)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folder)});
}

bool RealSystemActions::StartDetached(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

} // namespace Util
