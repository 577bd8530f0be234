/*
 * Runs the Python HTTPS test server as a child process and talks to it line by line. start() first
 * makes two certificate sets with openssl in a temporary folder, copies only the "main" CA into
 * the work folder as cacert.pem, then waits for the server's PORTS line. readOutput() parses every
 * line the server prints on standard output: its ports, acknowledgements of commands and reports
 * of requests. behave() and its wrappers write one JSON command per line to the server's standard
 * input and block, processing events, until the matching ACK comes back, so start() must succeed
 * before any of them is used.
 */
#include "tests/common/TestBackend.h"

#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTcpServer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

TestBackend::TestBackend()
    : folder(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vidmora-backend-XXXXXX")))
{
    // Output is only ever read through this slot; the tests' waitFor loops process events, and
    // that is how ports, ACKs and requests reach the fields they poll.
    connect(&server, &QProcess::readyReadStandardOutput, this, &TestBackend::readOutput);
}

TestBackend::~TestBackend()
{
    // Closes the server's standard input and allows three seconds for it to end by itself, then
    // kills it and waits up to three seconds more.
    if (server.state() != QProcess::NotRunning) {
        server.closeWriteChannel();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished(3000);
        }
    }
}

// The working directory is the temporary folder, so the relative file names that makeCertificates
// passes to openssl are created and read there. Output and errors are merged so that a failed
// command's whole text ends up in lastError; a timeout after 60 s, a crash or a nonzero exit code
// all count as failure.
bool TestBackend::run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder->path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        lastError = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                    QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

// A CA of its own and a server certificate for 127.0.0.1 and localhost signed by it.
bool TestBackend::makeCertificates(const QString& prefix)
{
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The extension file is written first because the third openssl call reads it through
    // -extfile; it gives the server certificate its IP and DNS names and marks it as a non-CA
    // server key.
    QFile ext(folder->path() + QLatin1Char('/') + prefix + QStringLiteral("-ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // Three steps joined with && so that the first failure stops the rest: a self-signed CA valid
    // for two days, an unencrypted key with a signing request for localhost, and that request
    // signed by the CA. For prefix "main" the files are main-ca.pem, main-server.key,
    // main-server.pem and so on.
    return run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), prefix + QStringLiteral("-ca.key"),
                                        QStringLiteral("-out"), prefix + QStringLiteral("-ca.pem"),
                                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=Vidmora test CA ") + prefix,
                                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           run(openssl, QStringList{QStringLiteral("req")} + ec +
                            QStringList{QStringLiteral("-keyout"), prefix + QStringLiteral("-server.key"),
                                        QStringLiteral("-out"), prefix + QStringLiteral("-server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
           run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         prefix + QStringLiteral("-server.csr"), QStringLiteral("-CA"), prefix + QStringLiteral("-ca.pem"),
                         QStringLiteral("-CAkey"), prefix + QStringLiteral("-ca.key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-out"), prefix + QStringLiteral("-server.pem"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), prefix + QStringLiteral("-ext.cnf")});
}

bool TestBackend::start()
{
    // Both sets are made, but only main-ca.pem becomes the program's cacert.pem; the server is
    // also given the "other" certificate, which chains to a CA the program is not given.
    if (!folder->isValid() || !makeCertificates(QStringLiteral("main")) || !makeCertificates(QStringLiteral("other")))
        return false;
    const QString dir = folder->path();
    QDir(dir).mkpath(QStringLiteral("work"));
    QFile::copy(dir + QStringLiteral("/main-ca.pem"), dir + QStringLiteral("/work/cacert.pem"));
    const QString runFolder = QCoreApplication::applicationDirPath();
    // The work folder becomes the program's current folder in enterWorkingFolder, so the links let
    // it still find the run folder's translations and icons from there.
    QFile::link(runFolder + QStringLiteral("/translations"), dir + QStringLiteral("/work/translations"));
    QFile::link(runFolder + QStringLiteral("/icon"), dir + QStringLiteral("/work/icon"));

    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(VIDMORA_SOURCE_DIR "/tests/online/backend_server.py"), QStringLiteral("--cert"),
                  dir + QStringLiteral("/main-server.pem"), QStringLiteral("--key"), dir + QStringLiteral("/main-server.key"),
                  QStringLiteral("--other-cert"), dir + QStringLiteral("/other-server.pem"),
                  QStringLiteral("--other-key"), dir + QStringLiteral("/other-server.key")});
    // The condition also ends the wait when the server process has stopped, so a server that dies
    // at start fails at once instead of after 30 s; mainPort is checked again because waitFor also
    // returns true in that case.
    if (!TestSupport::waitFor([this] { return mainPort != 0 || server.state() == QProcess::NotRunning; }, 30000) ||
        mainPort == 0) {
        lastError = QStringLiteral("the test server did not start");
        return false;
    }
    return true;
}

void TestBackend::enterWorkingFolder()
{
    QDir::setCurrent(workingFolder());
}

QString TestBackend::workingFolder() const
{
    return folder->path() + QStringLiteral("/work");
}

// Binding to port 0 lets the system pick a free port; the listener closes when probe leaves scope,
// leaving the port free with nothing listening on it.
int TestBackend::refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString TestBackend::md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString TestBackend::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(mainPort);
}

QString TestBackend::base() const
{
    return QStringLiteral("https://") + host();
}

// Output arrives in arbitrary chunks, so bytes gather in pending and only complete lines are
// taken; a trailing partial line waits for the next call. A line such as "PORTS 4431 4432 4433"
// splits into four parts: main, other and silent port in that order.
void TestBackend::readOutput()
{
    pending += server.readAllStandardOutput();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.startsWith("PORTS ")) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4) {
                otherPort = parts[2].toInt();
                quietPort = parts[3].toInt();
                // mainPort is set last because start() waits on it being nonzero; once that wait
                // ends, the other two ports are already filled in.
                mainPort = parts[1].toInt();
            }
        } else if (line.startsWith("ACK ")) {
            acks << line.mid(4).toInt();
        } else if (line.startsWith("REQ ")) {
            // The request report is JSON with the body in Base64; missing members come out as
            // empty strings or port 0.
            const QJsonObject o = QJsonDocument::fromJson(line.mid(4)).object();
            Request r;
            r.method = o.value(QStringLiteral("method")).toString();
            r.path = o.value(QStringLiteral("path")).toString();
            r.query = o.value(QStringLiteral("query")).toString();
            const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
            for (auto it = headers.begin(); it != headers.end(); ++it)
                r.headers.insert(it.key(), it.value().toString());
            r.userAgent = o.value(QStringLiteral("user_agent")).toString();
            r.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
            r.peer = o.value(QStringLiteral("peer")).toString();
            r.port = o.value(QStringLiteral("port")).toInt();
            received << r;
        }
    }
}

// Every command carries a fresh id and the path; the server echoes "ACK <id>", and the wait checks
// acks for that id, so an ACK for an older command does not end it. Returns false if no ACK
// arrives within 20 s.
bool TestBackend::behave(const QString& path, QJsonObject behaviour)
{
    const int id = nextId++;
    behaviour.insert(QStringLiteral("id"), id);
    behaviour.insert(QStringLiteral("path"), path);
    server.write(QJsonDocument(behaviour).toJson(QJsonDocument::Compact) + '\n');
    return TestSupport::waitFor([this, id] { return acks.contains(id); }, 20000);
}

bool TestBackend::reply(const QString& path, int status, const QByteArray& body, bool withLength)
{
    // The body goes as Base64 so arbitrary bytes survive the one-line JSON command; withLength is
    // passed to the server as "length".
    return behave(path, QJsonObject{{QStringLiteral("mode"), QStringLiteral("reply")},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("body"), QString::fromLatin1(body.toBase64())},
                                    {QStringLiteral("length"), withLength}});
}

bool TestBackend::replyJson(const QString& path, const QJsonObject& object)
{
    return reply(path, 200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool TestBackend::redirect(const QString& path, const QString& location, int status)
{
    // A redirect carries no body, only the status and a Location header.
    return behave(path, QJsonObject{{QStringLiteral("mode"), QStringLiteral("reply")},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), location}}}});
}

QJsonObject TestBackend::replyWith(int status, const QByteArray& body, const QString& contentType)
{
    QJsonObject behaviour{{QStringLiteral("mode"), QStringLiteral("reply")},
                          {QStringLiteral("status"), status},
                          {QStringLiteral("body"), QString::fromLatin1(body.toBase64())}};
    // With an empty contentType no "headers" member is added at all, leaving the choice to the
    // server.
    if (!contentType.isEmpty())
        behaviour.insert(QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"), contentType}});
    return behaviour;
}

bool TestBackend::replyWhen(const QString& path, const QString& match, int status, const QByteArray& body)
{
    QJsonObject behaviour = replyWith(status, body);
    behaviour.insert(QStringLiteral("match"), match);
    return behave(path, behaviour);
}

bool TestBackend::sync()
{
    // Works through behave's ACK: the server reports requests before it answers and handles
    // commands after its earlier reports, so by the time this marker is acknowledged readOutput
    // has already stored those reports.
    return behave(QStringLiteral("/sync-marker"), QJsonObject{});
}

QList<TestBackend::Request> TestBackend::requestsTo(const QString& path) const
{
    QList<Request> result;
    for (const Request& r : received)
        if (r.path == path)
            result << r;
    return result;
}

bool TestBackend::waitForRequest(const QString& path, int timeoutMs, int count)
{
    // Polls requestsTo, so requests cleared by clearRequests do not count; count 2 needs two
    // requests to the exact path, whatever their queries.
    return TestSupport::waitFor([this, path, count] { return requestsTo(path).size() >= count; }, timeoutMs);
}
