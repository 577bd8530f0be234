#include "ui/FileHandOver.h"

#include "Util/LogUtil.h"
#include "ui/SingleInstance.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The first word of a hand-over, so that a stray connection is not read as paths.
const quint32 kMagic = 0x56444d31; // "VDM1"
const char kReceived = 'R';
const char kConfirmed = 'C';
// More paths than this in one hand-over are no hand-over.
const quint32 kMaxFiles = 100000;
// A connection that has not finished its exchange by then is dropped.
const int kConnectionBoundMs = 10000;
// A socket address holds at most 108 bytes on Linux.
const int kMaxSocketPath = 100;

int remainingOf(const QElapsedTimer& clock, int timeoutMs)
{
    return static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed()));
}

} // namespace

QString FileHandOver::ServerName(const QString& dataFolder)
{
    const QString name = SingleInstance::UserKey(QStringLiteral("VidmoraFiles"), dataFolder);
    // The runtime folder belongs to the user alone (mode 0700); the temporary folder, Qt's choice for a
    // bare name, is shared with everyone.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString path = runtime + QLatin1Char('/') + name;
        if (QFile::encodeName(path).size() < kMaxSocketPath)
            return path;
    }
    return name;
}

bool FileHandOver::Send(const QString& serverName, const QStringList& paths, int timeoutMs)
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
            LogUtil::LogInfo("FileHandOver, no running instance takes files: " +
                             socket.errorString().toStdString());
            return false;
        }
        socket.abort();
        QThread::msleep(100);
    }

    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kMagic << quint32(paths.size());
    for (const QString& path : paths)
        out << path;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingOf(clock, timeoutMs)) || clock.elapsed() >= timeoutMs) {
            LogUtil::LogInfo("FileHandOver, the running instance does not read the files.");
            return false;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (clock.elapsed() >= timeoutMs || !socket.waitForReadyRead(remainingOf(clock, timeoutMs))) {
            LogUtil::LogInfo("FileHandOver, the running instance does not answer.");
            return false;
        }
    }
    char answer = 0;
    if (!socket.getChar(&answer) || answer != kReceived) {
        LogUtil::LogInfo("FileHandOver, the running instance gave no receipt.");
        return false;
    }
    // From here the instance adds the files: once written, the confirmation reaches it even after this
    // process has ended.
    socket.putChar(kConfirmed);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingOf(clock, timeoutMs)) || clock.elapsed() >= timeoutMs) {
            LogUtil::LogInfo("FileHandOver, the confirmation did not go out.");
            return false;
        }
    }
    socket.disconnectFromServer();
    LogUtil::LogInfo("FileHandOver, " + std::to_string(paths.size()) +
                     " file(s) handed to the running instance.");
    return true;
}

FileHandOver::FileHandOver(QObject* parent)
    : QObject(parent)
    , server(new QLocalServer(this))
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

void FileHandOver::acceptConnections()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        struct Exchange
        {
            QStringList paths;
            bool received = false;
            bool confirmed = false;
        };
        auto exchange = std::make_shared<Exchange>();

        auto* bound = new QTimer(socket);
        bound->setSingleShot(true);
        connect(bound, &QTimer::timeout, socket, [socket]() {
            LogUtil::LogInfo("FileHandOver, a later start did not finish its hand-over, dropped.");
            socket->abort();
            socket->deleteLater();
        });
        bound->start(kConnectionBoundMs);

        connect(socket, &QLocalSocket::readyRead, this, [this, socket, exchange]() {
            if (!exchange->received) {
                QDataStream in(socket);
                in.setVersion(QDataStream::Qt_5_15);
                in.startTransaction();
                quint32 magic = 0;
                quint32 count = 0;
                // Each checked before anything is read after it: a stray writer's bytes are no count.
                in >> magic;
                if (in.status() == QDataStream::Ok && magic == kMagic)
                    in >> count;
                if (in.status() == QDataStream::Ok && (magic != kMagic || count > kMaxFiles)) {
                    LogUtil::LogInfo("FileHandOver, a connection that is no hand-over, dropped.");
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                QStringList paths;
                for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                    QString path;
                    in >> path;
                    paths << path;
                }
                if (!in.commitTransaction())
                    return; // the rest is still on its way
                exchange->paths = paths;
                exchange->received = true;
                socket->putChar(kReceived);
                socket->flush();
            }
            char answer = 0;
            if (exchange->confirmed || !socket->getChar(&answer))
                return;
            if (answer != kConfirmed) {
                LogUtil::LogInfo("FileHandOver, a hand-over without its confirmation, dropped.");
                socket->abort();
                socket->deleteLater();
                return;
            }
            exchange->confirmed = true;
            LogUtil::LogInfo("FileHandOver, " + std::to_string(exchange->paths.size()) +
                             " file(s) handed over by a later start.");
            files += exchange->paths;
            socket->disconnectFromServer();
            emit filesArrived();
        });
        connect(socket, &QLocalSocket::disconnected, socket, [socket, exchange]() {
            if (exchange->received && !exchange->confirmed)
                LogUtil::LogInfo("FileHandOver, a later start left before it confirmed its " +
                                 std::to_string(exchange->paths.size()) + " file(s); they are not added.");
            socket->deleteLater();
        });
    }
}
