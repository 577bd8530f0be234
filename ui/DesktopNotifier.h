#pragma once
// Desktop notifications when jobs end: while none of the program's windows is active, the jobs that
// completed or failed in one progress snapshot are told in one notification through the desktop's
// notification service (org.freedesktop.Notifications on the session bus). It carries the program's
// name and icon, each file's name and whether it completed or failed. Where no service answers, the
// log says so once and nothing else happens; the program never waits for the service.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QWidget;

class DesktopNotifier
{
    // The notification's texts belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    struct EndedJob
    {
        // The input file's path.
        std::string file;
        bool completed;
    };

    // `window` is the main window (its icon goes with the notification). Nothing is posted while any
    // window of the program is the active window.
    DesktopNotifier(QWidget* window, const QDBusConnection& bus);

    // The jobs that ended in one snapshot; one notification for all of them, or none.
    void JobsEnded(const std::vector<EndedJob>& jobs);

    // The notification's title and text for these jobs (at least one).
    static QString Summary(const std::vector<EndedJob>& jobs);
    static QString Body(const std::vector<EndedJob>& jobs);

private:
    // Once per run: the service is missing (or the bus), and the log says so.
    void reportMissingService(const std::string& reason);

    QPointer<QWidget> window;
    QDBusConnection bus;
    // Parents the watchers of calls still under way, so none outlives this object.
    QObject pendingCalls;
    bool missingReported = false;
};
