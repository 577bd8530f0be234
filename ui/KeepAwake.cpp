/*
 * Takes two D-Bus inhibitors in the constructor and gives them back in the destructor, each
 * through a blocking call bounded by kCallTimeoutMs. The sleep inhibitor is held as an open
 * descriptor. The screen saver's is a cookie that must be sent back through UnInhibit. A bus that
 * is not connected, or a reply that is an error or times out, leaves that holder empty, so its
 * Holds query reports false.
 */
#include "ui/KeepAwake.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

namespace {
// A bus that answers slowly must not hold up the start of the program.
const int kCallTimeoutMs = 2000;
// The "who" the services show as owner of each inhibitor.
const char* kAppName = "Vidmora";
} // namespace

KeepAwake::KeepAwake(const QString& reason)
    : KeepAwake(reason, QDBusConnection::systemBus(), QDBusConnection::sessionBus())
{
}

KeepAwake::KeepAwake(const QString& reason, const QDBusConnection& system,
                     const QDBusConnection& session)
    : systemBus(system)
    , sessionBus(session)
{
    takeSleepInhibitor(reason);
    takeScreenSaverInhibitor(reason);
}

KeepAwake::~KeepAwake()
{
    // hasCookie, not the cookie's value, tells whether Inhibit answered, so only a cookie actually
    // received is sent back.
    if (hasCookie && sessionBus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << cookie;
        sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    }
    // Dropping the last copy of the descriptor closes it, which ends the login manager's inhibitor.
    sleepLock = QDBusUnixFileDescriptor();
}

void KeepAwake::takeSleepInhibitor(const QString& reason)
{
    if (!systemBus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The login manager's arguments are what, who, why and mode; "block" prevents sleep and idle
    // for as long as the descriptor is open.
    call << QStringLiteral("sleep:idle") << QString::fromLatin1(kAppName) << reason
         << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = systemBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.isValid())
        sleepLock = reply.value();
}

void KeepAwake::takeScreenSaverInhibitor(const QString& reason)
{
    if (!sessionBus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QString::fromLatin1(kAppName) << reason;
    // The returned cookie is the only handle UnInhibit accepts for this inhibitor.
    QDBusReply<quint32> reply = sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.isValid()) {
        cookie = reply.value();
        hasCookie = true;
    }
}
