#include "ui/FileHandOver.h"

#include "Util/LogUtil.h"
#include "ui/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The message: this word, the number of paths, then each path as QDataStream writes a QString
// (its length in bytes, then UTF-16, all big-endian). QDataStream gives a null string the length
// 0xffffffff; the given paths are never null, so that length is no hand-over.
// The first word keeps a stray connection from being read as paths.
const quint32 kMagic = 0x56444d31; // "VDM1"
const quint32 kNullString = 0xffffffff;
const char kReceived = 'R';
const char kConfirmed = 'C';
// In place of the receipt: the instance closes and takes no files any more.
const char kClosing = 'W';
// In place of the receipt: the instance asks whether to close; the files wait for the answer.
const char kAsking = 'A';
// More paths than this in one hand-over are no hand-over, nor is a longer path.
const quint32 kMaxFiles = 100000;
const quint32 kMaxPathBytes = 64 * 1024;
// A connection that has not sent its paths by then is dropped.
const int kSendingBoundMs = 10000;
// A socket address holds at most 108 bytes on Linux.
const int kMaxSocketPath = 100;

int remainingOf(const QElapsedTimer& clock, int timeoutMs)
{
    return static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed()));
}

// What the kernel says of the process at the other end of a connected local socket (for a listener,
// the one that listens); false when it cannot be told.
bool peerCredentials(qintptr descriptor, struct ucred* credentials)
{
    socklen_t size = sizeof *credentials;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, credentials, &size) == 0 &&
           size == sizeof *credentials;
}

// The user of that process, or -1 when it cannot be told.
qint64 peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    return peerCredentials(descriptor, &credentials) ? qint64(credentials.uid) : -1;
}

// That process, or -1 when it cannot be told.
qint64 peerProcess(qintptr descriptor)
{
    struct ucred credentials {};
    return peerCredentials(descriptor, &credentials) ? qint64(credentials.pid) : -1;
}

std::string userText(qint64 uid)
{
    return uid < 0 ? std::string("an unknown user") : "user " + std::to_string(uid);
}

} // namespace

// What one connection has sent so far. The paths are read as their bytes come: `pending` holds only
// what has not been read yet, so a long message costs no more than its length.
struct FileHandOver::Exchange
{
    QByteArray pending;
    bool headerRead = false;
    quint32 count = 0;
    QStringList paths;
    bool received = false;
    bool confirmed = false;
    // Confirmed or dropped: nothing more is read.
    bool finished = false;
    QTimer* bound = nullptr;
};

QString FileHandOver::ServerName(const QString& dataFolder)
{
    return ServerName(dataFolder, qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString FileHandOver::ServerName(const QString& dataFolder, const QString& runtimeFolder)
{
    const QString name = SingleInstance::UserKey(QStringLiteral("VidmoraFiles"), dataFolder);
    // The runtime folder belongs to the user alone (mode 0700); the temporary folder, Qt's choice for a
    // bare name, is shared with everyone. A socket's address is short: when the temporary folder's
    // path is too long as well (a long TMPDIR), the system's own /tmp takes the socket.
    QStringList folders;
    if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir())
        folders << runtimeFolder;
    folders << QDir::tempPath() << QStringLiteral("/tmp");
    for (const QString& folder : folders) {
        const QString path = QDir::cleanPath(folder) + QLatin1Char('/') + name;
        if (QFile::encodeName(path).size() < kMaxSocketPath)
            return path;
    }
    return name;
}

uid_t FileHandOver::ThisUser()
{
    // What the kernel reports for the other end is its effective user.
    return ::geteuid();
}

bool FileHandOver::Send(const QString& serverName, const QStringList& paths, int timeoutMs)
{
    return SendFiles(serverName, paths, timeoutMs, SendOptions()) == Sent::Taken;
}

bool FileHandOver::Send(const QString& serverName, const QStringList& paths, int timeoutMs,
                        const SendOptions& options)
{
    return SendFiles(serverName, paths, timeoutMs, options) == Sent::Taken;
}

FileHandOver::Sent FileHandOver::SendFiles(const QString& serverName, const QStringList& paths, int timeoutMs,
                                           const SendOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    // The instance listens only shortly after it has made its marker: a start that comes in between
    // tries again for a while.
    for (;;) {
        socket.connectToServer(serverName);
        if (socket.waitForConnected(remainingOf(clock, timeoutMs)))
            break;
        if (clock.elapsed() + 100 >= timeoutMs) {
            if (!options.quiet)
                LogUtil::LogInfo("FileHandOver, no running instance takes files: " +
                                 socket.errorString().toStdString());
            return Sent::NotTaken;
        }
        socket.abort();
        QThread::msleep(100);
    }
    // Not one byte goes to a listener of another user.
    const qint64 listener = peerUser(socket.socketDescriptor());
    if (listener != static_cast<qint64>(options.user)) {
        LogUtil::LogWarning("FileHandOver, " + userText(listener) + " listens at " +
                            socket.fullServerName().toStdString() + ", not this user; the files are not sent.");
        socket.abort();
        return Sent::NotTaken;
    }
    // Until the confirmation has gone out, giving up leaves nothing behind: abort() drops what is
    // still unwritten and closes the connection, which the instance reads as no hand-over.
    auto giveUp = [&socket, &options](const char* why, Sent sent = Sent::NotTaken) {
        if (!options.quiet)
            LogUtil::LogInfo(std::string("FileHandOver, ") + why);
        socket.abort();
        return sent;
    };

    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kMagic << quint32(paths.size());
    for (const QString& path : paths)
        out << path;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingOf(clock, timeoutMs)) || clock.elapsed() >= timeoutMs)
            return giveUp("the running instance does not read the files.");
    }
    while (socket.bytesAvailable() < 1) {
        if (clock.elapsed() >= timeoutMs || !socket.waitForReadyRead(remainingOf(clock, timeoutMs)))
            return giveUp("the running instance does not answer.");
    }
    char answer = 0;
    socket.getChar(&answer);
    // The caller waits on these answers and logs its wait, not each answer.
    if (answer == kAsking || answer == kClosing) {
        socket.abort();
        return answer == kAsking ? Sent::Asking : Sent::Closing;
    }
    if (answer != kReceived)
        return giveUp("the running instance gave no receipt.");
    if (options.watch)
        options.watch(Step::ReceiptRead);

    // The instance has the files and waits for this byte alone; there is nothing more to wait for.
    // The instance has read everything sent so far, so the byte goes out at once or not at all, and
    // once out it reaches the instance even after this process has ended: from here it is taken.
    // The instance reads no more once it has stopped taking files: the byte then finds the
    // connection closed for reading and does not go out, and the files are not taken.
    socket.putChar(kConfirmed);
    if (!socket.flush() || socket.bytesToWrite() > 0)
        return giveUp("the confirmation did not go out; the running instance takes no files now.", Sent::Closing);
    if (options.watch)
        options.watch(Step::ConfirmationWritten);
    socket.disconnectFromServer();
    LogUtil::LogInfo("FileHandOver, " + std::to_string(paths.size()) +
                     " file(s) handed to the running instance.");
    return Sent::Taken;
}

FileHandOver::FileHandOver(QObject* parent, uid_t user)
    : QObject(parent)
    , server(new QLocalServer(this))
    , user(user)
    , sendingBoundMs(kSendingBoundMs)
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &FileHandOver::acceptConnections);
}

FileHandOver::~FileHandOver() = default;

bool FileHandOver::Listen(const QString& serverName)
{
    // Only the one instance listens, so a socket of that name is left over from one that died.
    QLocalServer::removeServer(serverName);
    if (!server->listen(serverName)) {
        LogUtil::LogWarning("FileHandOver, cannot take files from later starts: " +
                            server->errorString().toStdString());
        return false;
    }
    LogUtil::LogInfo("FileHandOver, later starts hand their files over at " +
                     server->fullServerName().toStdString());
    return true;
}

QStringList FileHandOver::TakeFiles()
{
    QStringList taken;
    taken.swap(files);
    return taken;
}

void FileHandOver::SetSendingBound(int ms)
{
    sendingBoundMs = ms;
}

void FileHandOver::SetTaking(bool take)
{
    SetState(take ? State::Taking : State::Closing);
}

void FileHandOver::SetState(State to)
{
    if (state == to)
        return;
    const State from = state;
    state = to;
    refusalLogged = false;
    waitingStarts.clear();
    switch (to) {
    case State::Taking:
        LogUtil::LogInfo("FileHandOver, later starts' files are taken again.");
        break;
    case State::AskingToClose:
        LogUtil::LogInfo("FileHandOver, later starts' files wait while the close is asked.");
        break;
    case State::Closing:
        LogUtil::LogInfo("FileHandOver, later starts' files are not taken any more: the instance closes.");
        break;
    }
    // No receipt goes out outside Taking, so only leaving it leaves hand-overs to decide.
    if (from != State::Taking)
        return;
    // A copy: deciding a connection may announce files, and the window that opens them runs events
    // meanwhile, which may change the list.
    const auto connections = open;
    for (const auto& connection : connections) {
        if (connection.first && connection.second->received && !connection.second->finished)
            decideNow(connection.first, connection.second);
    }
}

void FileHandOver::decideNow(QLocalSocket* socket, const std::shared_ptr<Exchange>& exchange)
{
    // After this the kernel refuses the later start's writes; what it wrote before stays readable.
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_RD);
    socket->waitForReadyRead(0);
    if (socket->bytesAvailable() > 0)
        readExchange(socket, exchange);
    if (!exchange->finished) {
        exchange->finished = true;
        LogUtil::LogInfo("FileHandOver, a later start had not confirmed its " +
                         std::to_string(exchange->paths.size()) + " file(s) when files were no longer taken; "
                         "it keeps them.");
        socket->abort();
        socket->deleteLater();
    }
}

void FileHandOver::acceptConnections()
{
    // Connections that have gone since.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [](const auto& connection) { return !connection.first || connection.second->finished; }),
               open.end());
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        const qint64 caller = peerUser(socket->socketDescriptor());
        if (caller != static_cast<qint64>(user)) {
            LogUtil::LogWarning("FileHandOver, a connection from " + userText(caller) +
                                ", not this user, refused.");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto exchange = std::make_shared<Exchange>();
        open.emplace_back(socket, exchange);
        exchange->bound = new QTimer(socket);
        exchange->bound->setSingleShot(true);
        connect(exchange->bound, &QTimer::timeout, socket, [socket]() {
            LogUtil::LogInfo("FileHandOver, a later start did not finish sending its files, dropped.");
            socket->abort();
            socket->deleteLater();
        });
        exchange->bound->start(sendingBoundMs);

        connect(socket, &QLocalSocket::readyRead, this, [this, socket, exchange]() { readExchange(socket, exchange); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, exchange]() {
            // A confirmation that came just before the close still counts.
            if (exchange->received && !exchange->finished && socket->bytesAvailable() > 0)
                readExchange(socket, exchange);
            if (exchange->received && !exchange->finished)
                LogUtil::LogInfo("FileHandOver, a later start left before it confirmed its " +
                                 std::to_string(exchange->paths.size()) + " file(s); they are not added.");
            exchange->finished = true;
            socket->deleteLater();
        });
    }
}

void FileHandOver::readExchange(QLocalSocket* socket, const std::shared_ptr<Exchange>& exchange)
{
    if (exchange->finished)
        return;
    auto drop = [socket, &exchange](const std::string& why) {
        exchange->finished = true;
        LogUtil::LogInfo("FileHandOver, " + why);
        socket->abort();
        socket->deleteLater();
    };

    if (!exchange->received) {
        QByteArray& bytes = exchange->pending;
        bytes += socket->readAll();
        const auto wordAt = [&bytes](int at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
        int at = 0;
        if (!exchange->headerRead) {
            if (bytes.size() < 4)
                return;
            // Each checked before anything is read after it: a stray writer's bytes are no count.
            if (wordAt(0) != kMagic)
                return drop("a connection that is no hand-over, dropped.");
            if (bytes.size() < 8)
                return;
            exchange->count = wordAt(4);
            if (exchange->count > kMaxFiles)
                return drop("a connection that is no hand-over, dropped.");
            exchange->headerRead = true;
            exchange->paths.reserve(static_cast<int>(exchange->count));
            at = 8;
        }
        while (static_cast<quint32>(exchange->paths.size()) < exchange->count && bytes.size() - at >= 4) {
            const quint32 length = wordAt(at);
            // A later start sends no null path (that length), and no path that is no UTF-16.
            if (length == kNullString || length % 2 != 0 || length > kMaxPathBytes)
                return drop("a connection that is no hand-over, dropped.");
            if (static_cast<quint32>(bytes.size() - at - 4) < length)
                break; // the rest of this path is still on its way
            QString path(static_cast<int>(length / 2), Qt::Uninitialized);
            qFromBigEndian<ushort>(bytes.constData() + at + 4, length / 2, path.data());
            exchange->paths << path;
            at += 4 + static_cast<int>(length);
        }
        bytes.remove(0, at);
        if (static_cast<quint32>(exchange->paths.size()) < exchange->count)
            return;
        // A later start sends nothing more before it has the receipt.
        if (!bytes.isEmpty())
            return drop("a hand-over that did not wait for its receipt, dropped.");
        exchange->bound->stop();
        if (state != State::Taking) {
            // The later start keeps its files and asks again, or opens them once this instance ended.
            // It asks every few moments: one line tells of it until the state changes.
            exchange->finished = true;
            if (!refusalLogged)
                LogUtil::LogInfo("FileHandOver, " + std::to_string(exchange->paths.size()) +
                                 " file(s) of a later start not taken now; it keeps them" +
                                 (state == State::AskingToClose ? " until the close is answered." : "."));
            refusalLogged = true;
            // A later start asks again and again while it waits: only its first try is news.
            const bool beginsToWait = state == State::AskingToClose &&
                                      waitingStarts.insert(peerProcess(socket->socketDescriptor())).second;
            socket->putChar(state == State::AskingToClose ? kAsking : kClosing);
            socket->flush();
            socket->disconnectFromServer();
            if (beginsToWait)
                emit laterStartWaits();
            return;
        }
        // Nothing is added unless the receipt is out: the confirmation can only answer it. From here
        // the connection ends with the confirmation or with the later start's close, however late.
        socket->putChar(kReceived);
        if (!socket->flush() || socket->bytesToWrite() > 0 || socket->state() != QLocalSocket::ConnectedState)
            return drop("a later start left before it confirmed its " + std::to_string(exchange->paths.size()) +
                        " file(s); they are not added.");
        exchange->received = true;
    }

    char answer = 0;
    if (exchange->confirmed || !socket->getChar(&answer))
        return;
    if (answer != kConfirmed)
        return drop("a hand-over without its confirmation, dropped.");
    exchange->confirmed = true;
    exchange->finished = true;
    LogUtil::LogInfo("FileHandOver, " + std::to_string(exchange->paths.size()) +
                     " file(s) handed over by a later start.");
    files += exchange->paths;
    socket->disconnectFromServer();
    emit filesArrived();
}
