#include "ui/DesktopNotifier.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
// A service that has not answered by then counts as missing.
const int kCallTimeoutMs = 5000;
// More lines than this are not read in a notification bubble anyway.
const std::size_t kMaxBodyLines = 10;

// The icon by its theme name: the window's icon when it has one, else the desktop entry's id, under
// which the installed icon is named.
QString iconName(const QWidget* window)
{
    const QIcon icon = window != nullptr ? window->windowIcon() : QGuiApplication::windowIcon();
    if (!icon.name().isEmpty())
        return icon.name();
    return QGuiApplication::desktopFileName();
}

} // namespace

DesktopNotifier::DesktopNotifier(QWidget* window, const QDBusConnection& bus)
    : window(window)
    , bus(bus)
{
}

QString DesktopNotifier::Summary(const std::vector<EndedJob>& jobs)
{
    if (jobs.size() == 1)
        return jobs.front().completed ? tr("Transcoding completed") : tr("Transcoding failed");
    return tr("%1 transcoding jobs ended").arg(jobs.size());
}

QString DesktopNotifier::Body(const std::vector<EndedJob>& jobs)
{
    QStringList lines;
    for (const EndedJob& job : jobs) {
        if (static_cast<std::size_t>(lines.size()) == kMaxBodyLines) {
            lines << QStringLiteral("...");
            break;
        }
        // Notification services may read the text as markup: a file name is plain text.
        const QString name = QString::fromStdString(OSUtil::FileName(job.file)).toHtmlEscaped();
        lines << name + QStringLiteral(": ") + (job.completed ? tr("completed") : tr("failed"));
    }
    return lines.join(QLatin1Char('\n'));
}

void DesktopNotifier::JobsEnded(const std::vector<EndedJob>& jobs)
{
    if (jobs.empty())
        return;
    // The user looks at the program while any of its windows is active: the main window, or one of
    // its dialogs and boxes over it (the device id, a question, the add road's dialogs).
    if (QApplication::activeWindow() != nullptr)
        return;
    if (!bus.isConnected()) {
        reportMissingService("no session bus");
        return;
    }

    bool anyFailed = false;
    for (const EndedJob& job : jobs)
        anyFailed = anyFailed || !job.completed;
    QVariantMap hints;
    hints.insert(QStringLiteral("category"),
                 anyFailed ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    call << QString::fromStdString(GetAppName()) << uint(0) << iconName(window) << Summary(jobs)
         << Body(jobs) << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), &pendingCalls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &pendingCalls,
                     [this](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isError())
                             reportMissingService(reply.error().name().toStdString() + ", " +
                                                  reply.error().message().toStdString());
                     });
    LogUtil::LogInfo("DesktopNotifier, notifying " + std::to_string(jobs.size()) + " ended job(s).");
}

void DesktopNotifier::reportMissingService(const std::string& reason)
{
    if (missingReported)
        return;
    missingReported = true;
    LogUtil::LogInfo("DesktopNotifier, no desktop notification service (" + reason +
                     "), jobs end without notifications.");
}
