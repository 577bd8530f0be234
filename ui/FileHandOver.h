#pragma once
// Files handed from a later start of the program to the instance that runs for this user. A start
// that finds the program already running sends the paths it was given over a local socket and ends;
// the running instance adds them. The socket is named like the single-instance keys (a digest of the
// user's data folder), so another user's instance, or a test with its own home folder, never hears
// of them; it lies in the user's private runtime folder where there is one. Without one it lies in
// the shared temporary folder, where anyone who works the name out could listen or call: each side
// checks that the process at the other end runs as this user and speaks to no one else.
//
// The exchange has three steps: the later start sends its paths, the instance answers that it has
// them, and the later start confirms. Only a confirmed hand-over counts on either side, and the one
// byte of the confirmation decides it: once it has gone into the socket the later start counts the
// files as taken, whatever happens after, and the instance, which from its answer on waits for the
// confirmation or the close, adds them. A later start that gives up before it confirms closes the
// connection unconfirmed, and the instance drops what it read, so the later start's "already
// running" box and the instance never both act on the same files, and files a later start counts as
// taken are not dropped.
//
// An instance that takes no files for now answers a later start's paths in place of the receipt with
// what it does: it asks its user whether to close (the answer may still be no, and then it takes
// them), or it closes (it takes none any more). The later start keeps its files either way: it asks
// again, or waits for the instance to end and opens them itself. A hand-over whose receipt is out
// when the instance stops taking files is decided at once: a confirmation already on its way counts,
// and any later one fails in the later start's hands (the instance reads no more), which the later
// start takes as "closing".

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

class FileHandOver : public QObject
{
    Q_OBJECT

public:
    // The socket's name for the user whose data folder this is: in the runtime folder
    // (XDG_RUNTIME_DIR), or where its path would be too long, in the temporary folder.
    static QString ServerName(const QString& dataFolder);
    // The same for a process whose runtime folder is `runtimeFolder` (empty: none).
    static QString ServerName(const QString& dataFolder, const QString& runtimeFolder);

    // The user this process runs as: the only one either side speaks to.
    static uid_t ThisUser();

    // Where the later start's side stands; a watcher given to Send hears of each step as it is done.
    enum class Step { ReceiptRead, ConfirmationWritten };
    struct SendOptions
    {
        // The user the listening instance must run as.
        uid_t user = ThisUser();
        std::function<void(Step)> watch;
        // Logs nothing when no instance answers: for a caller that tries again and again and logs
        // the outcome of its wait itself.
        bool quiet = false;
    };

    // How a hand-over ended for the later start.
    enum class Sent {
        // The instance has the files and the hand-over is confirmed.
        Taken,
        // The instance asks whether to close: it takes no files until the answer, and takes them
        // again when it is no.
        Asking,
        // The instance closes: it takes no files any more.
        Closing,
        // No instance of the user took them within about the time-out (none listens, it hangs, it
        // died, another user listens there).
        NotTaken,
    };

    // The later start's side: hands `paths` to the instance listening on `serverName`.
    static Sent SendFiles(const QString& serverName, const QStringList& paths, int timeoutMs,
                          const SendOptions& options);
    // True when SendFiles says Taken.
    static bool Send(const QString& serverName, const QStringList& paths, int timeoutMs);
    static bool Send(const QString& serverName, const QStringList& paths, int timeoutMs,
                     const SendOptions& options);

    // An instance that takes files only from later starts run as `user`.
    explicit FileHandOver(QObject* parent = nullptr, uid_t user = ThisUser());
    ~FileHandOver() override;

    // Listens on `serverName`, for this user only; a socket left behind by an instance that died is
    // removed first. False, with a log line, when it cannot listen.
    bool Listen(const QString& serverName);

    // The paths handed over since the last call, in the order they came.
    QStringList TakeFiles();

    // How long a connection may take to send its paths before it is dropped (10 s).
    void SetSendingBound(int ms);

    // What the instance does with later starts' files.
    enum class State {
        // It adds them (from the start on).
        Taking,
        // It asks whether to close: they wait for the answer.
        AskingToClose,
        // It closes: it takes none any more.
        Closing,
    };
    // Leaving Taking decides every hand-over whose receipt is out, before this returns: files whose
    // confirmation had come are announced by filesArrived as usual, the others are dropped.
    void SetState(State state);
    State GetState() const { return state; }
    // Taking, or Closing.
    void SetTaking(bool taking);
    bool IsTaking() const { return state == State::Taking; }

signals:
    // Paths have been handed over; TakeFiles gives them.
    void filesArrived();
    // While the close is asked, a later start has begun to wait for the answer with its files: told
    // once for each later start (its tries again are not news), after it has been answered.
    void laterStartWaits();

private:
    struct Exchange;

    void acceptConnections();
    void readExchange(QLocalSocket* socket, const std::shared_ptr<Exchange>& exchange);
    // Reads no more of a connection whose receipt is out: what it sent so far is read, and a
    // confirmation it sends from now on fails in its hands.
    void decideNow(QLocalSocket* socket, const std::shared_ptr<Exchange>& exchange);

    QLocalServer* server;
    uid_t user;
    int sendingBoundMs;
    State state = State::Taking;
    // A later start asks again every few moments while it waits: its refusals are logged once for
    // each state.
    bool refusalLogged = false;
    // The later starts (their processes) that wait for the answer to the close question.
    std::set<qint64> waitingStarts;
    QStringList files;
    // The connections of this instance that are still open.
    std::vector<std::pair<QPointer<QLocalSocket>, std::shared_ptr<Exchange>>> open;
};
