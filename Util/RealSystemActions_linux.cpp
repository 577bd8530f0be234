// The Linux side of the system actions.
#include "RealSystemActions.h"

#include "LogUtil.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace Util {

bool RealSystemActions::ShutdownMachine()
{
    // Sessions and CI run as root: this must never be reached from a test.
    if (std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr) {
        LogUtil::LogWarning("RealSystemActions::ShutdownMachine, refused: VIDMORA_NO_SHUTDOWN is set");
        return false;
    }
    const bool started = QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
    if (!started)
        LogUtil::LogError("RealSystemActions::ShutdownMachine, systemctl poweroff could not be started");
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
