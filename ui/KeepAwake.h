#pragma once
// Keeps the machine and the display awake while the program runs: a "sleep:idle" inhibitor of the
// login manager (system bus) and an inhibitor of the session's screen saver (session bus). Both are
// taken by the constructor and released by the destructor. Without a bus, or when a service is
// missing, nothing happens and nothing is reported.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

class KeepAwake
{
public:
    explicit KeepAwake(const QString& reason);
    // The same with the two buses given (tests run a private bus).
    KeepAwake(const QString& reason, const QDBusConnection& systemBus,
              const QDBusConnection& sessionBus);
    ~KeepAwake();

    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool HoldsSleepInhibitor() const { return sleepLock.isValid(); }
    bool HoldsScreenSaverInhibitor() const { return hasCookie; }

private:
    void takeSleepInhibitor(const QString& reason);
    void takeScreenSaverInhibitor(const QString& reason);

    QDBusConnection systemBus;
    QDBusConnection sessionBus;
    // The login manager keeps its inhibitor while this descriptor stays open.
    QDBusUnixFileDescriptor sleepLock;
    quint32 cookie = 0;
    bool hasCookie = false;
};
