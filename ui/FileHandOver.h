#pragma once
// Files handed from a later start of the program to the instance that runs for this user. A start
// that finds the program already running sends the paths it was given over a local socket and ends;
// the running instance adds them. The socket is named like the single-instance keys (a digest of the
// user's data folder), so another user's instance, or a test with its own home folder, never hears
// of them; it lies in the user's private runtime folder where there is one.
//
// The exchange has three steps: the later start sends its paths, the instance answers that it has
// them, and the later start confirms. Only a confirmed hand-over counts on either side. An instance
// that answers too late (it hung, for instance) is never confirmed and drops what it read, so the
// later start's "already running" box and the instance never both act on the same files.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

class FileHandOver : public QObject
{
    Q_OBJECT

public:
    // The socket's name for the user whose data folder this is.
    static QString ServerName(const QString& dataFolder);

    // The later start's side: hands `paths` to the instance listening on `serverName`. True once the
    // instance has them and the hand-over is confirmed; false when no instance took them within
    // about `timeoutMs` (none listens, it hangs, it died).
    static bool Send(const QString& serverName, const QStringList& paths, int timeoutMs);

    explicit FileHandOver(QObject* parent = nullptr);
    ~FileHandOver() override;

    // Listens on `serverName`, for this user only; a socket left behind by an instance that died is
    // removed first. False, with a log line, when it cannot listen.
    bool Listen(const QString& serverName);

    // The paths handed over since the last call, in the order they came.
    QStringList TakeFiles();

signals:
    // Paths have been handed over; TakeFiles gives them.
    void filesArrived();

private:
    void acceptConnections();

    QLocalServer* server;
    QStringList files;
};
