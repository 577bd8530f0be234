#pragma once
// A real HTTPS server on 127.0.0.1 for the online tests (tests/online/backend_server.py), with a CA
// and server certificates made for this run with openssl. It records every request that really
// arrived and can be told, path by path, how to answer or misbehave.
//
// The program trusts only "cacert.pem" in its working folder. enterWorkingFolder() makes a folder of
// this test's own the working folder, holding the test CA as "cacert.pem" (and links to the run
// folder's translations and icons), so the run folder's shared CA file is never touched.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestBackend : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString method;
        QString path;
        QString query;
        QMap<QString, QString> headers;  // names as sent
        QString userAgent;
        QByteArray body;
        QString peer;
        int port = 0;
    };

    TestBackend();
    ~TestBackend() override;

    // Makes the certificates and starts the server; false (with the reason in error()) on failure.
    bool start();
    QString error() const { return lastError; }
    // Makes the test's own folder (with the test CA as cacert.pem) the working folder.
    void enterWorkingFolder();
    QString workingFolder() const;

    int port() const { return mainPort; }
    int otherCaPort() const { return otherPort; }
    int silentPort() const { return quietPort; }
    // A port on 127.0.0.1 where nobody listens: connections to it are refused.
    static int refusedPort();
    // The upper-case hexadecimal MD5 of the bytes, the form the backend announces and expects.
    static QString md5Hex(const QByteArray& bytes);

    // "127.0.0.1:<port>", the form of the backend host setting.
    QString host() const;
    // "https://127.0.0.1:<port>"
    QString base() const;

    // Tells the server how to answer a path (see backend_server.py); returns once it has taken it.
    bool behave(const QString& path, QJsonObject behaviour);
    bool reply(const QString& path, int status, const QByteArray& body, bool withLength = true);
    bool replyJson(const QString& path, const QJsonObject& object);
    bool redirect(const QString& path, const QString& location, int status = 302);
    // The behaviour "reply" with that status and body, and the Content-Type when one is given; for
    // behave(), where more members (such as "match") may be added.
    static QJsonObject replyWith(int status, const QByteArray& body, const QString& contentType = QString());
    // Answers only the requests of the path whose query contains `match`.
    bool replyWhen(const QString& path, const QString& match, int status, const QByteArray& body);

    // Returns once every request whose reply has begun has been reported: the server reports a
    // request before it answers, and takes commands in order after its reports.
    bool sync();

    QList<Request> requests() const { return received; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { received.clear(); }
    // Processes events until a request to the path has arrived (count of them at least `count`).
    bool waitForRequest(const QString& path, int timeoutMs, int count = 1);

private:
    void readOutput();
    bool run(const QString& program, const QStringList& args);
    bool makeCertificates(const QString& prefix);

    std::unique_ptr<QTemporaryDir> folder;
    QProcess server;
    QByteArray pending;
    QList<Request> received;
    QList<int> acks;
    int nextId = 1;
    int mainPort = 0;
    int otherPort = 0;
    int quietPort = 0;
    QString lastError;
};
