#pragma once
// A message bus of the test's own: a dbus-daemon started for the test, ended with it.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

class PrivateBus
{
public:
    // Empty when dbus-daemon is not installed or gave no address.
    QString address;

    PrivateBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        daemon.start(program, {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!daemon.canReadLine() && clock.elapsed() < 10000)
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }

private:
    QProcess daemon;
};
