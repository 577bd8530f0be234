// ctest-timeout: 240
// The HTTP client against a real HTTPS server on 127.0.0.1 with a CA made for the run: what arrives,
// what comes back, and how every kind of failing peer ends (bounded, with libcurl's code).
#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "online/CurlUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QScopeGuard>
#include <QtConcurrent>

#include <curl/curl.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {


// Bounds short enough for a test; the program keeps the long ones.
CurlUtil::Limits testLimits()
{
    // Bounds short enough that every failing peer in textRequests ends within the row's 10 or 20
    // seconds. quittingEndsTransfersWithinSeconds restores these after swapping in the shipped
    // ones.
    CurlUtil::Limits limits;
    limits.connectTimeout = 2;
    limits.lowSpeedLimit = 100;
    limits.lowSpeedTime = 2;
    limits.postTimeout = 3;
    limits.getTimeout = 20;
    limits.lookupTimeout = 20;
    limits.downloadTimeout = 20;
    return limits;
}

} // namespace

// Runs the client's blocking calls on pool threads against the test server's routes and special
// ports. It checks the codes returned, the text or file left behind, the requests the server saw,
// and how long each failure took.
class TestCurlUtil : public QObject
{
    Q_OBJECT

    TestBackend backend;

    // Runs a blocking request on a pool thread while this thread goes on handling the server's
    // reports; then waits until the server has reported everything it received.
    template <typename F>
    bool runAside(F work, int timeoutMs)
    {
        // The && skips the sync when the work has not finished in time. A true result therefore
        // means the work finished and the server's report is complete.
        QFuture<void> f = QtConcurrent::run(work);
        return TestSupport::waitFor([&f] { return f.isFinished(); }, timeoutMs) && backend.sync();
    }

private slots:
    void initTestCase()
    {
        // Entering the working folder puts the run's CA where the client looks for it;
        // missingCaFileFailsVerification leaves it to show that this matters.
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        backend.enterWorkingFolder();
        CurlUtil::SetLimits(testLimits());
    }

    void init()
    {
        // Clears a quit left set by a failed quitting test, which would otherwise end every later
        // transfer at once.
        SetAppQuitting(false);
        backend.clearRequests();
    }

    void textRequests_data()
    {
        QTest::addColumn<QString>("method");   // GET or POST
        QTest::addColumn<QString>("url");      // "{base}" is the server, "{other}" the other CA's port
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<QByteArray>("response");  // exact, or the start of it when it ends in "*"
        QTest::addColumn<int>("withinSeconds");

        // The start of every failure text; the rest is libcurl's message followed by ",response:"
        // and whatever arrived.
        const QByteArray failed = "curl_easy_perform() failed:";
        QTest::newRow("200 with a body") << "GET" << "{base}/ok" << 0 << 200 << QByteArray("{\"code\":\"success\"}") << 10;
        QTest::newRow("empty 200") << "GET" << "{base}/empty" << 0 << 200 << QByteArray() << 10;
        QTest::newRow("404 with a JSON body") << "GET" << "{base}/missing" << 0 << 404
                                              << QByteArray("{\"code\":\"not_found\"}") << 10;
        QTest::newRow("500 with a JSON body") << "POST" << "{base}/broken" << 0 << 500
                                              << QByteArray("{\"code\":\"error\",\"msg\":\"down\"}") << 10;
        // The reply holds a NUL, and the returned text ends right before it.
        QTest::newRow("NUL in the body") << "GET" << "{base}/nul" << 0 << 200 << QByteArray("{\"a\":\"b") << 10;
        QTest::newRow("two redirects are followed") << "GET" << "{base}/hop1" << 0 << 200
                                                    << QByteArray("{\"code\":\"success\"}") << 10;
        // A POST stops at the first redirect and reports its 302 with an empty body.
        QTest::newRow("a POST does not follow a redirect") << "POST" << "{base}/hop1" << 0 << 302 << QByteArray() << 10;
        QTest::newRow("refused connection") << "GET" << "https://127.0.0.1:{refused}/x" << int(CURLE_COULDNT_CONNECT)
                                            << -1 << failed + "Couldn't connect to server,response:" << 10;
        // The silent port accepts and never answers. Only the prefix is checked, since the message
        // there is not fixed.
        QTest::newRow("accepts and never answers") << "GET" << "https://127.0.0.1:{silent}/x"
                                                   << int(CURLE_OPERATION_TIMEDOUT) << -1 << failed + "*" << 10;
        QTest::newRow("answers nothing to a GET") << "GET" << "{base}/stall" << int(CURLE_OPERATION_TIMEDOUT) << -1
                                                  << failed + "Timeout was reached,response:" << 10;
        QTest::newRow("answers nothing to a POST") << "POST" << "{base}/stall" << int(CURLE_OPERATION_TIMEDOUT) << -1
                                                   << failed + "Timeout was reached,response:" << 10;
        // The dripped bytes received before the time-out stay in the text, starting with "{".
        QTest::newRow("drips a byte a second") << "GET" << "{base}/drip" << int(CURLE_OPERATION_TIMEDOUT) << -1
                                               << failed + "Timeout was reached,response:{*" << 10;
        // An announced size over the text cap fails before the body is read. An unannounced one
        // fails while writing, with the "a"s that fitted.
        QTest::newRow("huge body, announced") << "GET" << "{base}/huge" << int(CURLE_FILESIZE_EXCEEDED) << -1
                                              << failed + "*" << 20;
        QTest::newRow("huge body, not announced") << "GET" << "{base}/huge-unannounced" << int(CURLE_WRITE_ERROR) << -1
                                                  << failed + "Failed writing received data to disk/application,response:aaa*" << 20;
        QTest::newRow("redirect loop") << "GET" << "{base}/loop" << int(CURLE_TOO_MANY_REDIRECTS) << -1 << failed + "*" << 10;
        QTest::newRow("redirect to http") << "GET" << "{base}/to-http" << int(CURLE_UNSUPPORTED_PROTOCOL) << -1
                                          << failed + "*" << 10;
        // Redirects to plain http or to a local file are refused just like a plain http address.
        QTest::newRow("redirect to a local file") << "GET" << "{base}/to-file" << int(CURLE_UNSUPPORTED_PROTOCOL)
                                                  << -1 << failed + "*" << 10;
        QTest::newRow("plain http address") << "GET" << "http://127.0.0.1:{port}/ok" << int(CURLE_UNSUPPORTED_PROTOCOL)
                                            << -1 << failed + "*" << 10;
        QTest::newRow("certificate of another CA") << "GET" << "https://127.0.0.1:{other}/ok"
                                                   << int(CURLE_PEER_FAILED_VERIFICATION) << -1 << failed + "*" << 10;
    }

    void textRequests()
    {
        QFETCH(QString, method);
        QFETCH(QString, url);
        QFETCH(int, curlCode);
        QFETCH(int, httpCode);
        QFETCH(QByteArray, response);
        QFETCH(int, withinSeconds);

        // Every route is set again for each row, so each row sees the same server whatever ran
        // before.
        QVERIFY(backend.replyJson(QStringLiteral("/ok"), {{"code", "success"}}));
        QVERIFY(backend.reply(QStringLiteral("/empty"), 200, QByteArray()));
        QVERIFY(backend.reply(QStringLiteral("/broken"), 500, "{\"code\":\"error\",\"msg\":\"down\"}"));
        // The explicit length of 11 keeps the NUL and the bytes after it in the reply.
        QVERIFY(backend.reply(QStringLiteral("/nul"), 200, QByteArray("{\"a\":\"b\0c\"}", 11)));
        QVERIFY(backend.redirect(QStringLiteral("/hop1"), QStringLiteral("{base}/hop2")));
        QVERIFY(backend.redirect(QStringLiteral("/hop2"), QStringLiteral("{base}/ok"), 301));
        QVERIFY(backend.behave(QStringLiteral("/stall"), {{"mode", "stall"}}));
        QVERIFY(backend.behave(QStringLiteral("/drip"), {{"mode", "drip"}, {"interval", 1.0}}));
        QVERIFY(backend.behave(QStringLiteral("/huge"), {{"mode", "huge"}}));
        QVERIFY(backend.behave(QStringLiteral("/huge-unannounced"), {{"mode", "huge"}, {"length", false}}));
        QVERIFY(backend.redirect(QStringLiteral("/loop"), QStringLiteral("{base}/loop")));
        QVERIFY(backend.redirect(QStringLiteral("/to-http"), QStringLiteral("http://127.0.0.1:%1/ok").arg(backend.port())));
        QVERIFY(backend.redirect(QStringLiteral("/to-file"), QStringLiteral("file:///etc/passwd")));

        url.replace(QStringLiteral("{base}"), backend.base())
            .replace(QStringLiteral("{port}"), QString::number(backend.port()))
            .replace(QStringLiteral("{other}"), QString::number(backend.otherCaPort()))
            .replace(QStringLiteral("{silent}"), QString::number(backend.silentPort()))
            .replace(QStringLiteral("{refused}"), QString::number(TestBackend::refusedPort()));

        // 99 is neither a libcurl code nor a status, so the checks show that the call wrote both
        // values.
        int curl = 99;
        int http = 99;
        std::string text;
        QElapsedTimer clock;
        clock.start();
        // 60 s only guards against a hang. The row's own bound is checked right after.
        QVERIFY(runAside([&] {
            if (method == QLatin1String("GET"))
                text = CurlUtil::HttpGet(url.toStdString(), curl, http);
            else
                text = CurlUtil::HttpPost(url.toStdString(), "{\"a\": \"b\"}", curl, http);
        }, 60000));
        QVERIFY2(clock.elapsed() < withinSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(curl, curlCode);
        QCOMPARE(http, httpCode);
        const QByteArray got = QByteArray::fromStdString(text);
        // A trailing "*" in the row means only the start of the text is compared.
        if (response.endsWith('*'))
            QVERIFY2(got.startsWith(response.chopped(1)), got.left(300).constData());
        else
            QCOMPARE(got, response);
        // Nothing near the whole huge body is ever held.
        QVERIFY(got.size() <= int(CurlUtil::GetLimits().maxTextBytes) + 200);
        // Even apart from the codes, nothing from the local file may come back.
        if (url.contains(QLatin1String("/to-file")))
            QVERIFY(!got.contains("root:"));
    }

    void requestsCarryTheHeadersAndTheBody()
    {
        QVERIFY(backend.replyJson(QStringLiteral("/ok"), {{"code", "success"}}));
        int curl = 0;
        int http = 0;
        // A quote and a JSON escape must arrive byte for byte in the POST body.
        const std::string body = "{\"Message\": \"quote \\\" and \\u00e9\"}";
        QVERIFY(runAside([&] {
            CurlUtil::HttpGet((backend.base() + QStringLiteral("/ok?CTime=1&Token=AB")).toStdString(), curl, http);
            CurlUtil::HttpPost((backend.base() + QStringLiteral("/ok")).toStdString(), body, curl, http);
        }, 30000));
        const QList<TestBackend::Request> got = backend.requestsTo(QStringLiteral("/ok"));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].method, QStringLiteral("GET"));
        QCOMPARE(got[0].query, QStringLiteral("CTime=1&Token=AB"));
        QCOMPARE(got[1].method, QStringLiteral("POST"));
        QCOMPARE(got[1].body, QByteArray::fromStdString(body));
        // Both requests come from the loopback address with the same user agent and JSON headers.
        for (const TestBackend::Request& r : got) {
            QCOMPARE(r.peer, QStringLiteral("127.0.0.1"));
            QCOMPARE(r.userAgent, QStringLiteral("Vidmora_v1.0.1"));
            QCOMPARE(r.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
            QCOMPARE(r.headers.value(QStringLiteral("Accept")), QStringLiteral("*/*"));
        }
    }

    void addressLookupFollowsRedirectsAndSendsNoHeaders()
    {
        QVERIFY(backend.redirect(QStringLiteral("/hop1"), QStringLiteral("{base}/hop2")));
        QVERIFY(backend.redirect(QStringLiteral("/hop2"), QStringLiteral("{base}/ok")));
        QVERIFY(backend.replyJson(QStringLiteral("/ok"), {{"code", "success"}}));
        int curl = 99;
        int http = 99;
        std::string effective;
        std::string itself;
        QVERIFY(runAside([&] {
            effective = CurlUtil::GetEffectiveUrl((backend.base() + QStringLiteral("/hop1")).toStdString(), curl, http);
            itself = CurlUtil::GetEffectiveUrl((backend.base() + QStringLiteral("/ok")).toStdString(), curl, http);
        }, 30000));
        QCOMPARE(QString::fromStdString(effective), backend.base() + QStringLiteral("/ok"));
        QCOMPARE(QString::fromStdString(itself), backend.base() + QStringLiteral("/ok"));
        QCOMPARE(curl, 0);
        QCOMPARE(http, 200);
        // The lookups send no user agent and no Content-Type, unlike HttpGet and HttpPost.
        for (const TestBackend::Request& r : backend.requests()) {
            QVERIFY(r.userAgent.isEmpty());
            QVERIFY(!r.headers.contains(QStringLiteral("Content-Type")));
        }

        QVERIFY(backend.redirect(QStringLiteral("/loop"), QStringLiteral("{base}/loop")));
        QVERIFY(runAside([&] {
            effective = CurlUtil::GetEffectiveUrl((backend.base() + QStringLiteral("/loop")).toStdString(), curl, http);
        }, 30000));
        // On a loop the address is empty and no HTTP status is reported.
        QCOMPARE(curl, int(CURLE_TOO_MANY_REDIRECTS));
        QCOMPARE(http, -1);
        QVERIFY(effective.empty());
        // The first request and 30 redirects, no more.
        QCOMPARE(backend.requestsTo(QStringLiteral("/loop")).size(), 31);
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("targetFolderExists");
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<QByteArray>("fileBytes");  // "<none>": no file; "a...": some "a"s, no more than the cap
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("cap");                // Options::maxBytes

        // The explicit length of 19 keeps the NUL inside the installer bytes.
        const QByteArray installer("MZ\x90\0installer bytes", 19);
        const int cap = 64 * 1024;
        QTest::newRow("whole file") << "/file" << true << 0 << 200 << installer << 1 << 0;
        QTest::newRow("after a redirect") << "/to-file-hop" << true << 0 << 200 << installer << 2 << 0;
        // A 404 download stores the error page as the file and reports the status, with no libcurl
        // error.
        QTest::newRow("404 leaves the error page") << "/missing" << true << 0 << 404
                                                   << QByteArray("{\"code\":\"not_found\"}") << 1 << 0;
        QTest::newRow("cut halfway leaves the part") << "/cut" << true << int(CURLE_PARTIAL_FILE) << -1
                                                     << QByteArray(2048, 'b') << 1 << 0;
        // With no folder for the target, both codes are -3, no file appears and no request is
        // made.
        QTest::newRow("target folder missing") << "/file" << false << -3 << -3 << QByteArray("<none>") << 0 << 0;
        // A capped download: 300 MB stop at the cap, whether the length was announced or not.
        QTest::newRow("huge body over the cap, announced")
            << "/huge" << true << int(CURLE_FILESIZE_EXCEEDED) << -1 << QByteArray() << 1 << cap;
        QTest::newRow("huge body over the cap, not announced")
            << "/huge-unannounced" << true << int(CURLE_WRITE_ERROR) << -1 << QByteArray("a...") << 1 << cap;
        QTest::newRow("one byte over the cap, announced")
            << "/cap-plus-one" << true << int(CURLE_FILESIZE_EXCEEDED) << -1 << QByteArray() << 1 << cap;
        QTest::newRow("one byte over the cap, not announced")
            << "/cap-plus-one-unannounced" << true << int(CURLE_WRITE_ERROR) << -1 << QByteArray("a...") << 1 << cap;
        // Exactly the cap succeeds whether or not the size was announced, so the cap is inclusive.
        QTest::newRow("exactly the cap, announced") << "/cap" << true << 0 << 200 << QByteArray(cap, 'a') << 1 << cap;
        QTest::newRow("exactly the cap, not announced")
            << "/cap-unannounced" << true << 0 << 200 << QByteArray(cap, 'a') << 1 << cap;
        QTest::newRow("small file under the cap") << "/file" << true << 0 << 200 << installer << 1 << cap;
    }

    void downloads()
    {
        QFETCH(QString, path);
        QFETCH(bool, targetFolderExists);
        QFETCH(int, curlCode);
        QFETCH(int, httpCode);
        QFETCH(QByteArray, fileBytes);
        QFETCH(int, requests);
        QFETCH(int, cap);

        QVERIFY(backend.reply(QStringLiteral("/file"), 200, QByteArray("MZ\x90\0installer bytes", 19)));
        QVERIFY(backend.redirect(QStringLiteral("/to-file-hop"), QStringLiteral("{base}/file")));
        QVERIFY(backend.behave(QStringLiteral("/cut"), {{"mode", "cut"}, {"size", 4096}}));
        QVERIFY(backend.behave(QStringLiteral("/huge"), {{"mode", "huge"}}));
        QVERIFY(backend.behave(QStringLiteral("/huge-unannounced"), {{"mode", "huge"}, {"length", false}}));
        // Builds "/cap" and "/cap-plus-one" of cap and cap + 1 bytes, each also as an
        // "-unannounced" variant without Content-Length.
        for (const int extra : {0, 1}) {
            const QString name = extra == 0 ? QStringLiteral("/cap") : QStringLiteral("/cap-plus-one");
            QVERIFY(backend.behave(name, {{"mode", "huge"}, {"size", cap + extra}}));
            QVERIFY(backend.behave(name + QStringLiteral("-unannounced"),
                                   {{"mode", "huge"}, {"size", cap + extra}, {"length", false}}));
        }

        // "/nowhere" is never created, so rows that expect it missing really find no folder.
        const QString folder = TestSupport::homeDir() + (targetFolderExists ? QStringLiteral("/dl") : QStringLiteral("/nowhere"));
        if (targetFolderExists)
            QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/installer.exe");
        QFile::remove(target);
        int curl = 99;
        int http = 99;
        CurlUtil::Options options;
        // Rows with a cap of 0 still expect the whole 19-byte file.
        options.maxBytes = std::size_t(cap);
        QVERIFY(runAside([&] {
            CurlUtil::DownloadFile((backend.base() + path).toStdString(), target.toStdString(), curl, http, options);
        }, 60000));
        QCOMPARE(curl, curlCode);
        QCOMPARE(http, httpCode);
        const QByteArray stored = QFile::exists(target) ? TestSupport::fileBytes(target) : QByteArray("<none>");
        if (fileBytes == "a...") {
            // The transfer ended where the cap was passed: what fitted before it, never more.
            QVERIFY2(stored.size() <= cap, qPrintable(QString::number(stored.size())));
            QCOMPARE(stored, QByteArray(stored.size(), 'a'));
        } else {
            QCOMPARE(stored, fileBytes);
        }
        // A redirect counts as its own request, so the redirected row expects 2.
        QCOMPARE(backend.requests().size(), requests);
    }

    void missingCaFileFailsVerification()
    {
        QVERIFY(backend.replyJson(QStringLiteral("/ok"), {{"code", "success"}}));
        const QString empty = TestSupport::homeDir() + QStringLiteral("/no-ca");
        QDir().mkpath(empty);
        // An empty working folder holds no CA file for the client to load.
        QDir::setCurrent(empty);
        int curl = 99;
        int http = 99;
        QVERIFY(runAside([&] { CurlUtil::HttpGet((backend.base() + QStringLiteral("/ok")).toStdString(), curl, http); },
                         30000));
        // The working folder is restored before the checks, so a failing check cannot leave the
        // following tests without their CA.
        backend.enterWorkingFolder();
        QCOMPARE(curl, int(CURLE_SSL_CACERT_BADFILE));
        QCOMPARE(http, -1);
        // Verification fails before anything reaches the server.
        QVERIFY(backend.requests().isEmpty());
    }

    // The installer file of a download and the connection behind it are close-on-exec while the
    // download runs: a program started meanwhile (an encoder, xdg-open and the file manager it starts,
    // which outlives this program) would otherwise hold the installer open for writing, and the
    // installer could not be started then ("Text file busy"). The server holds the download open by
    // answering nothing. (libcurl's own wake-up socket pair is not looked at: no option reaches it.)
    void aDownloadsFileAndConnectionAreCloseOnExec()
    {
        QVERIFY(backend.behave(QStringLiteral("/held"), {{"mode", "stall"}}));
        const QString target = TestSupport::homeDir() + QStringLiteral("/held installer.exe");
        QFile::remove(target);

        std::atomic<bool> cancelled{false};
        CurlUtil::Options options;
        // The flag is the only way this test ends the held download, since the server never
        // answers.
        options.cancelled = &cancelled;
        int curl = 99;
        int http = 99;
        QFuture<void> f = QtConcurrent::run([&] {
            CurlUtil::DownloadFile((backend.base() + QStringLiteral("/held")).toStdString(), target.toStdString(),
                                   curl, http, options);
        });
        // Ends the download on any early return from a failed check, so the pool thread does not
        // outlive the locals it writes to.
        const auto endDownload = qScopeGuard([&] {
            cancelled = true;
            TestSupport::waitFor([&f] { return f.isFinished(); }, 20000);
        });
        QVERIFY(backend.waitForRequest(QStringLiteral("/held"), 20000));

        // The sockets of this process's TCP connections to the server's port, by their inode.
        QSet<QString> connections;
        for (const QString& table : {QStringLiteral("/proc/self/net/tcp"), QStringLiteral("/proc/self/net/tcp6")}) {
            const QList<QByteArray> rows = TestSupport::fileBytes(table).split('\n');
            // "sl local remote st ... uid timeout inode"; the remote address ends in ":<port in hex>".
            const QByteArray toServer = ':' + QByteArray::number(backend.port(), 16).toUpper().rightJustified(4, '0');
            for (const QByteArray& row : rows) {
                // Field 2 is the remote address and field 9 the socket's inode, which
                // /proc/self/fd links show as "socket:[inode]".
                const QList<QByteArray> fields = row.simplified().split(' ');
                if (fields.size() > 9 && fields.at(2).endsWith(toServer))
                    connections.insert(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields.at(9))));
            }
        }
        int files = 0;
        int sockets = 0;
        QStringList inheritable;
        const QString file = QFileInfo(target).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // System is needed so the listing also returns the links that point to sockets.
        for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char link[4096];
            // readlink writes no terminating NUL, so only the n bytes it returned are used.
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), link, sizeof link);
            const QString to = n > 0 ? QFile::decodeName(QByteArray(link, int(n))) : QString();
            const bool isFile = to == file;
            const bool isConnection = connections.contains(to);
            if (!isFile && !isConnection)
                continue;
            files += isFile ? 1 : 0;
            sockets += isConnection ? 1 : 0;
            // A descriptor counts as inheritable when its flags can be read and FD_CLOEXEC is
            // clear.
            const int flags = ::fcntl(name.toInt(), F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
                inheritable << name + QStringLiteral(" -> ") + to;
        }
        // Exactly one descriptor for the target file and one for the connection, so the check
        // cannot pass by finding neither.
        QCOMPARE(files, 1);
        QCOMPARE(sockets, 1);
        QVERIFY2(inheritable.isEmpty(), qPrintable(inheritable.join(QStringLiteral(", "))));

        cancelled = true;
        QVERIFY(TestSupport::waitFor([&f] { return f.isFinished(); }, 20000));
        // A cancelled download reports that the callback aborted it.
        QCOMPARE(curl, int(CURLE_ABORTED_BY_CALLBACK));
    }

    // Quitting ends a stalled transfer at once, and nothing new is sent afterwards.
    void quittingEndsTransfersWithinSeconds_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("GET") << "GET";
        QTest::newRow("POST") << "POST";
        QTest::newRow("download") << "download";
        QTest::newRow("address lookup") << "lookup";
    }

    void quittingEndsTransfersWithinSeconds()
    {
        QFETCH(QString, operation);
        QVERIFY(backend.behave(QStringLiteral("/stall"), {{"mode", "stall"}}));
        // Long bounds, as shipped: only the quit may end this transfer in time.
        CurlUtil::SetLimits(CurlUtil::Limits());
        const std::string url = (backend.base() + QStringLiteral("/stall")).toStdString();
        const std::string target = (TestSupport::homeDir() + QStringLiteral("/stalled.part")).toStdString();
        // The same call for the row's operation is made twice: once while the server stalls, and
        // once after the quit.
        auto request = [&](int& curl, int& http) {
            if (operation == QLatin1String("GET"))
                CurlUtil::HttpGet(url, curl, http);
            else if (operation == QLatin1String("POST"))
                CurlUtil::HttpPost(url, "{}", curl, http);
            else if (operation == QLatin1String("download"))
                CurlUtil::DownloadFile(url, target, curl, http);
            else
                CurlUtil::GetEffectiveUrl(url, curl, http);
        };
        int curl = 99;
        int http = 99;
        QFuture<void> f = QtConcurrent::run([&] { request(curl, http); });
        // The quit comes only after the server saw the request, so it ends a transfer already
        // under way.
        QVERIFY(backend.waitForRequest(QStringLiteral("/stall"), 20000));
        QElapsedTimer clock;
        clock.start();
        SetAppQuitting(true);
        QVERIFY(TestSupport::waitFor([&f] { return f.isFinished(); }, 10000));
        const qint64 took = clock.elapsed();
        // The test bounds are restored before the checks, so a failing check does not leave later
        // tests with the long bounds.
        CurlUtil::SetLimits(testLimits());
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        QCOMPARE(curl, int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(http, -1);

        // While quitting is still set, a new call must fail the same way without sending anything.
        backend.clearRequests();
        QVERIFY(runAside([&] { request(curl, http); }, 10000));
        QCOMPARE(curl, int(CURLE_ABORTED_BY_CALLBACK));
        QVERIFY(backend.requests().isEmpty());
        // Cleared here as well as in init, so other tests in the run are not affected.
        SetAppQuitting(false);
    }
};

VIDMORA_TEST_MAIN(TestCurlUtil)
#include "tst_curlutil.moc"
