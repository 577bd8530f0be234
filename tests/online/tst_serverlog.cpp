// ctest-timeout: 300
// The backend client, the installer download and the background start sequence against a real HTTPS
// server on 127.0.0.1: what really arrives, how every failing reply ends, which files are left, and
// that the sequence always reaches its end.
#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/ThreadInformationMessageBox.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"
#include "online/CurlUtil.h"
#include "online/HwInfo.h"
#include "online/SSCValues.h"
#include "online/ServerLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Exported as the access token in initTestCase. The tests expect it only inside MD5 digests taken
// together with the request's CTime, and never in clear in a body, the log or the output.
const char* const kToken = "3f2b6c1e-9a4d-4e7b-8c21-5d0f7a9e4b13";
// Exported as the login app key. secretsAndHostNeverLogged feeds it back in replies and expects it
// nowhere in the log or the output.
const char* const kAppKey = "a1f21ceeaab95adb242958711c60b9f0";
// Every backend endpoint lives under this prefix, so requests are selected by kApi plus the
// endpoint name.
const QString kApi = QStringLiteral("/VidmoraBackend/v1/");
// The length 22 is given so the embedded NUL and the bytes after it stay part of the body. These
// bytes are what the installer address serves by default, and what every .exe left in appdata is
// compared against.
const QByteArray kInstaller("MZ\x90\0 a tiny installer", 22);

// The upper-case hexadecimal MD5 of `size` bytes "a", the body the server's "huge" answer serves.
QString md5OfRepeatedA(qint64 size)
{
    // The body is hashed in 1 MiB chunks so a 1 GiB body never has to sit in memory. For size (1
    // << 20) + 1 the loop adds one full chunk, then a single byte.
    QCryptographicHash hash(QCryptographicHash::Md5);
    const QByteArray chunk(1 << 20, 'a');
    for (qint64 left = size; left > 0; left -= chunk.size())
        hash.addData(chunk.constData(), int(std::min<qint64>(left, chunk.size())));
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

// A count of /proc/self/io ("wchar", "rchar") so far, all threads together; -1 when unknown.
qint64 ioCount(const QByteArray& name)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // Lines look like "wchar: 123". The prefix match includes the colon, and the text after it is
    // trimmed and parsed as a 64-bit count.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toLongLong();
    return -1;
}

// The bytes this process has handed to write(2) and its kin so far.
qint64 bytesWrittenByThisProcess()
{
    // This count includes socket writes and log writes as well as file writes, which is why the
    // size test allows slack above the cap.
    return ioCount("wchar");
}

// The bytes this process has read with read(2) and its kin so far, files and sockets alike.
qint64 bytesReadByThisProcess()
{
    return ioCount("rchar");
}

QString appData()
{
    return QString::fromStdString(GetAppDataDir());
}

// Removes plain and hidden files only, so each test starts with no installer, record or other file
// in appdata. Subfolders are left alone.
void clearAppData()
{
    QDir dir(appData());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

// The log written from here on.
class LogSince
{
public:
    // Remembers the log's length at construction, so text() and has() see only lines appended
    // afterwards. This relies on the info log only growing during a test.
    LogSince() : start(TestSupport::infoLogText().size()) {}
    QString text() const { return TestSupport::infoLogText().mid(start); }
    bool has(const QString& line) const { return text().contains(line); }

private:
    int start;
};

// Standard output and standard error of this process, caught in a file while it lives.
class CapturedOutput
{
public:
    // Traces and stdio buffers are flushed first, so output from before the capture does not end
    // up in the file. Descriptors 1 and 2 are saved with dup and then pointed at a truncated file
    // created with mode 0600.
    explicit CapturedOutput(const QString& path) : path(path)
    {
        Util::FlushTraces();
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = ::dup(1);
        savedErr = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Flushes again so everything printed during the capture is in the file, then restores the
    // saved descriptors and closes the copies. No destructor does this, so finish() must be called
    // exactly once.
    QByteArray finish()
    {
        Util::FlushTraces();
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(savedOut);
        ::close(savedErr);
        return TestSupport::fileBytes(path);
    }

private:
    QString path;
    int savedOut = -1;
    int savedErr = -1;
};

} // namespace

class TestServerLog : public QObject
{
    Q_OBJECT

    TestBackend backend;

    // Runs the work on a pool thread and waits up to timeoutMs for it to finish. Because of the
    // short-circuit &&, backend.sync() runs only on success; it makes sure the server has recorded
    // every request the work sent before the caller inspects them. Returns false on a timeout or a
    // failed sync.
    bool runAside(const std::function<void()>& work, int timeoutMs = 60000)
    {
        QFuture<void> f = QtConcurrent::run(work);
        return TestSupport::waitFor([&f] { return f.isFinished(); }, timeoutMs) && backend.sync();
    }

    // The client reads its backend host from this variable. An empty value makes every step log
    // "no backend host configured" and send nothing.
    void useHost(const QString& host) { qputenv("VIDMORA_BACKEND_HOST", host.toUtf8()); }

    // Collects the Message member of each body posted to p_app_logs, in the order the server
    // received them.
    QStringList messagesSent() const
    {
        QStringList messages;
        for (const TestBackend::Request& r : backend.requestsTo(kApi + QStringLiteral("p_app_logs")))
            messages << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("Message")).toString();
        return messages;
    }

    // The "/sync-marker" requests come from backend.sync() itself, not from the client, so they
    // are removed before paths are compared.
    QStringList pathsReceived() const
    {
        QStringList paths;
        for (const TestBackend::Request& r : backend.requests())
            paths << r.path;
        paths.removeAll(QStringLiteral("/sync-marker"));
        return paths;
    }

    // The configuration reply the client acts on. Every member is a string, and download_url
    // points at this server's installer address, so downloads stay local. Tests change or remove
    // members before use.
    QJsonObject configuration(const QString& version, const QString& md5) const
    {
        return QJsonObject{{"code", "success"},
                           {"msg", ""},
                           {"latest_version", version},
                           {"download_url", backend.base() + QStringLiteral("/files/installer.exe")},
                           {"md5", md5},
                           {"force", "false"}};
    }

private slots:
    // Short limits let the stalling, dripping and refused rows end within a few seconds each
    // instead of waiting for the shipped timeouts.
    void initTestCase()
    {
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        backend.enterWorkingFolder();
        qputenv("VIDMORA_ACCESS_TOKEN", kToken);
        qputenv("VIDMORA_LOGIN_APPKEY", kAppKey);
        CurlUtil::Limits limits;
        limits.connectTimeout = 2;
        limits.lowSpeedTime = 2;
        limits.postTimeout = 3;
        limits.getTimeout = 20;
        limits.downloadTimeout = 20;
        CurlUtil::SetLimits(limits);
    }

    // Resets everything a previous test may have changed: the quitting flag, the host (rows switch
    // it), the appdata files, the crash dump and the default replies. Clearing after sync keeps
    // the setup's own requests out of each test's counts.
    void init()
    {
        SetAppQuitting(false);
        useHost(backend.host());
        clearAppData();
        QFile::remove(QString::fromStdString(LogUtil::DumpFilePath()));
        QVERIFY(backend.replyJson(kApi + QStringLiteral("p_app_start"), {{"code", "success"}}));
        QVERIFY(backend.replyJson(kApi + QStringLiteral("p_app_logs"), {{"code", "success"}}));
        QVERIFY(backend.reply(QStringLiteral("/files/installer.exe"), 200, kInstaller));
        backend.sync();
        backend.clearRequests();
    }

    void configurationFetch_data()
    {
        QTest::addColumn<QString>("host");       // "" the server; "refused", "other CA"
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<int>("members");       // of the configuration; 0 is a failed fetch
        QTest::addColumn<QString>("line");

        // The body travels base64-encoded inside the behaviour JSON, so any bytes, an embedded NUL
        // included, reach the server unchanged.
        const auto reply = [](int status, const QByteArray& body) {
            return QJsonObject{{"mode", "reply"}, {"status", status}, {"body", QString::fromLatin1(body.toBase64())}};
        };
        const auto redirect = [](const QString& to) {
            return QJsonObject{{"mode", "reply"}, {"status", 302}, {"headers", QJsonObject{{"Location", to}}}};
        };
        // A non-200 status counts as a transport failure before the body is looked at, even when
        // the body is valid JSON, as the 404 and 500 rows show.
        const QString transport = QStringLiteral("ServerLog::GetSSC, curl_code is not 0 or http_code is not 200, GetSSC failed!");
        const QString notJson = QStringLiteral("ServerLog::GetSSC, http response is not json format, GetSSC failed!");
        // Two members are expected, "code" and "support_QQ". The check below shows that values
        // keep their surrounding spaces.
        QTest::newRow("valid") << "" << reply(200, "{\"code\":\"success\",\"support_QQ\":\" 1 \"}") << 2
                               << "ServerLog::GetSSC, ret_curl_code:0,ret_http_code:200";
        QTest::newRow("404 with a JSON body") << "" << reply(404, "{\"code\":\"success\"}") << 0 << transport;
        QTest::newRow("500 with a JSON body") << "" << reply(500, "{\"code\":\"error\",\"msg\":\"x\"}") << 0 << transport;
        QTest::newRow("not JSON") << "" << reply(200, "<html>busy</html>") << 0 << notJson;
        QTest::newRow("a JSON array") << "" << reply(200, "[]") << 0 << notJson;
        // A single non-string member rejects the whole reply as not JSON, leaving an empty map
        // rather than dropping just that member.
        QTest::newRow("a number member") << "" << reply(200, "{\"code\":\"success\",\"force\":1}") << 0 << notJson;
        QTest::newRow("NUL in the body") << "" << reply(200, QByteArray("{\"code\":\"succ\0ess\"}", 19)) << 0 << notJson;
        // The server's "huge" mode outruns the client's bound on a reply, and the fetch ends as a
        // transport failure with no members.
        QTest::newRow("huge body") << "" << QJsonObject{{"mode", "huge"}} << 0 << transport;
        // 28 is libcurl's timeout code. Both a silent server and one sending a byte a second end
        // with it under the short limits set in initTestCase.
        QTest::newRow("never answers") << "" << QJsonObject{{"mode", "stall"}} << 0
                                       << "ServerLog::GetSSC, ret_curl_code:28,ret_http_code:-1";
        QTest::newRow("drips a byte a second") << "" << QJsonObject{{"mode", "drip"}} << 0
                                               << "ServerLog::GetSSC, ret_curl_code:28,ret_http_code:-1";
        // The reply redirects to its own address, so the client gives up with 47, libcurl's code
        // for too many redirects.
        QTest::newRow("redirect loop") << "" << redirect("{base}" + kApi + "getSSC") << 0
                                       << "ServerLog::GetSSC, ret_curl_code:47,ret_http_code:-1";
        // 1 is libcurl's unsupported-protocol code: redirects to plain http or to a local file are
        // not followed.
        QTest::newRow("redirect to http") << "" << redirect("http://127.0.0.1:1/x") << 0
                                          << "ServerLog::GetSSC, ret_curl_code:1,ret_http_code:-1";
        QTest::newRow("redirect to a local file") << "" << redirect("file:///etc/passwd") << 0
                                                  << "ServerLog::GetSSC, ret_curl_code:1,ret_http_code:-1";
        // Nothing listens on refusedPort, giving 7 (could not connect). The "other CA" port
        // presents a certificate this client does not accept, giving 60.
        QTest::newRow("refused connection") << "refused" << reply(200, "{}") << 0
                                            << "ServerLog::GetSSC, ret_curl_code:7,ret_http_code:-1";
        QTest::newRow("certificate of another CA") << "other CA" << reply(200, "{}") << 0
                                                   << "ServerLog::GetSSC, ret_curl_code:60,ret_http_code:-1";
    }

    void configurationFetch()
    {
        QFETCH(QString, host);
        QFETCH(QJsonObject, behaviour);
        QFETCH(int, members);
        QFETCH(QString, line);
        QVERIFY(backend.behave(kApi + QStringLiteral("getSSC"), behaviour));
        if (host == QLatin1String("refused"))
            useHost(QStringLiteral("127.0.0.1:%1").arg(TestBackend::refusedPort()));
        else if (host == QLatin1String("other CA"))
            useHost(QStringLiteral("127.0.0.1:%1").arg(backend.otherCaPort()));

        LogSince log;
        StringMap ssc;
        // GetSSC runs off the test thread so a stalling fetch cannot block the event loop the test
        // uses while waiting.
        QVERIFY(runAside([&ssc] { ssc = ServerLog::GetSSC(); }));
        QCOMPARE(int(ssc.size()), members);
        QVERIFY2(log.has(line), qPrintable(log.text()));
        if (members > 0)
            QCOMPARE(QString::fromStdString(ssc.at("support_QQ")), QStringLiteral(" 1 "));

        // The query is checked only against the test server. CTime is eight digits, an underscore
        // and six digits. Token is the upper-case MD5 of the access token followed by that CTime,
        // and DeviceID is all digits.
        if (host.isEmpty()) {
            const QList<TestBackend::Request> got = backend.requestsTo(kApi + QStringLiteral("getSSC"));
            QVERIFY(!got.isEmpty());
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^CTime=(\\d{8}_\\d{6})&Token=([0-9A-F]{32})&DeviceID=(\\d+)$"))
                    .match(got.first().query);
            QVERIFY2(m.hasMatch(), qPrintable(got.first().query));
            QCOMPARE(m.captured(2), TestBackend::md5Hex(QByteArray(kToken) + m.captured(1).toLatin1()));
            QCOMPARE(m.captured(3), QString::fromStdString(GetDeviceID()));
            QCOMPARE(got.first().method, QStringLiteral("GET"));
        }
    }

    // The body is checked as text as well as JSON. Each member is written "key": "value", with
    // members separated by a bare comma, and Token comes last. The key positions must appear in
    // the listed order.
    void appStartRecord()
    {
        QVERIFY(runAside([] { ServerLog::AppStart(); }));
        const QList<TestBackend::Request> got = backend.requestsTo(kApi + QStringLiteral("p_app_start"));
        QCOMPARE(got.size(), 1);
        const QByteArray body = got.first().body;
        QVERIFY2(QRegularExpression(QStringLiteral("^\\{(\"\\w+\": \"[^\"]*\",)+\"Token\": \"[0-9A-F]{32}\"\\}$"))
                     .match(QString::fromUtf8(body)).hasMatch(),
                 body.constData());
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o.keys().size(), 11);
        QStringList order;
        for (const char* key : {"CTime", "DeviceID", "UserID", "Version", "DistriID", "Arch", "OS", "CPU",
                                   "CPUCore", "CPULogicCore", "Token"})
            order << QString::number(body.indexOf(QByteArray("\"") + key + "\":"));
        QStringList sorted = order;
        // The positions are sorted as numbers because sorting them as strings would put "100"
        // before "99".
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QCOMPARE(order, sorted);
        // 1.1.2 is the running version. The download rows rely on it: 1.1.2 and 1.0.9 count as no
        // update, while 1.2 and later count as new.
        QCOMPARE(o.value("Version").toString(), QStringLiteral("1.1.2"));
        QCOMPARE(o.value("DistriID").toString(), QStringLiteral("tarnvel"));
        QCOMPARE(o.value("UserID").toString(), QString::fromStdString(GetUserID()));
        QCOMPARE(o.value("DeviceID").toString(), QString::fromStdString(GetDeviceID()));
        QCOMPARE(o.value("Arch").toString(), QString::fromStdString(OSUtil::CpuArch()));
        QCOMPARE(o.value("OS").toString(), QString::fromStdString(OSUtil::OsName()));
        QCOMPARE(o.value("CPU").toString(), QString::fromStdString(HwInfo::GetCPU()));
        QCOMPARE(o.value("CPUCore").toString(), QString::fromStdString(HwInfo::GetCPUCore()));
        QCOMPARE(o.value("CPULogicCore").toString(), QString::fromStdString(HwInfo::GetCPULogicCore()));
        QCOMPARE(o.value("Token").toString(), TestBackend::md5Hex(QByteArray(kToken) + o.value("CTime").toString().toLatin1()));
        // The token appears only through the digest above, never in clear.
        QVERIFY(!body.contains(kToken));
    }

    // Quotes, a backslash, control characters and non-ASCII text must come through the body's JSON
    // escaping unchanged.
    void logRecordEscapesItsMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "App crashed in previous start.";
        QTest::newRow("quote, backslash, line break, tab") << "a \"b\" c:\\d\ne\tf";
        QTest::newRow("non-ASCII") << QStringLiteral("提示 é");
    }

    void logRecordEscapesItsMessage()
    {
        QFETCH(QString, message);
        QVERIFY(runAside([message] { ServerLog::AppLogs("info", message.toStdString()); }));
        const QList<TestBackend::Request> got = backend.requestsTo(kApi + QStringLiteral("p_app_logs"));
        QCOMPARE(got.size(), 1);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(got.first().body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The log record has 7 members, of which the message, its type and the digest-based Token
        // are checked.
        QCOMPARE(o.keys().size(), 7);
        QCOMPARE(o.value("Message").toString(), message);
        QCOMPARE(o.value("LogType").toString(), QStringLiteral("info"));
        QCOMPARE(o.value("Token").toString(), TestBackend::md5Hex(QByteArray(kToken) + o.value("CTime").toString().toLatin1()));
    }

    void download_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("md5");          // "right": the installer's digest
        QTest::addColumn<QString>("force");        // "<absent>": no member
        QTest::addColumn<int>("status");           // of the installer's address
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("record");       // before; "" none
        QTest::addColumn<QString>("installer");    // present before; "" none
        QTest::addColumn<QStringList>("files");    // the appdata folder afterwards
        QTest::addColumn<QString>("recordAfter");  // "<none>": no record
        QTest::addColumn<int>("downloads");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("messages");

        // A placeholder that download() replaces with the server's real installer address before
        // comparing messages.
        const QString url = QStringLiteral("<url>");
        const QStringList started{"Start download installer from:" + url};
        const QStringList succeeded = started + QStringList{"download installer successful!"};
        const QString mismatch = QStringLiteral("localMd5 is not equal with serverMD5, download failed");
        const QString invalid = QStringLiteral("Invalid version format:");
        const QString none = QStringLiteral("<none>");
        const QStringList recorded{"installer_1.2.0.exe", "installer_info.dat"};
        const QString right = QStringLiteral("right");
        // The failure message names the digest of the bytes received first, then the digest the
        // configuration announced. Rows append their own announced digest.
        const QString wrongFailed = QStringLiteral("download installer failed,local_md5:") + TestBackend::md5Hex(kInstaller) +
                                    QStringLiteral(",server_md5:");

        QTest::newRow("newer, digest matches") << "1.2.0" << right << "false" << 200 << kInstaller << "" << ""
                                               << recorded << "1.2.0,false" << 1
                                               << "download latest installer successfully" << succeeded;
        // A two-piece version is accepted, and the file is named after the version exactly as
        // announced.
        QTest::newRow("two-piece version") << "1.2" << right << "true" << 200 << kInstaller << "" << ""
                                           << QStringList{"installer_1.2.exe", "installer_info.dat"} << "1.2,true" << 1
                                           << "download latest installer successfully" << succeeded;
        // With no force member the record still has its comma and an empty field: "1.2.0,".
        QTest::newRow("no force member") << "1.2.0" << right << "<absent>" << 200 << kInstaller << "" << ""
                                         << recorded << "1.2.0," << 1 << "download latest installer successfully"
                                         << succeeded;
        // Versions with four pieces, a letter or path characters are refused before any request is
        // made, so nothing is written.
        QTest::newRow("four pieces") << "1.2.3.4" << right << "false" << 200 << kInstaller << "" << ""
                                     << QStringList() << none << 0 << invalid + "1.2.3.4" << QStringList();
        QTest::newRow("a letter") << "1.2a" << right << "false" << 200 << kInstaller << "" << "" << QStringList()
                                  << none << 0 << invalid + "1.2a" << QStringList();
        QTest::newRow("a path") << "../x" << right << "false" << 200 << kInstaller << "" << "" << QStringList() << none
                                << 0 << invalid + "../x" << QStringList();
        // Versions equal to or older than the running 1.1.2 end the step with no request and no
        // message.
        QTest::newRow("same version") << "1.1.2" << right << "false" << 200 << kInstaller << "" << "" << QStringList()
                                      << none << 0 << "no new updates found, end." << QStringList();
        QTest::newRow("older version") << "1.0.9" << right << "false" << 200 << kInstaller << "" << "" << QStringList()
                                       << none << 0 << "no new updates found, end." << QStringList();
        QTest::newRow("wrong digest") << "1.2.0" << "0123456789ABCDEF0123456789ABCDEF" << "false" << 200 << kInstaller
                                      << "" << "" << QStringList() << none << 1 << mismatch
                                      << started + QStringList{wrongFailed + "0123456789ABCDEF0123456789ABCDEF"};
        // The digest check is case-sensitive: the right digest in lower case fails like any wrong
        // one.
        QTest::newRow("lower-case digest") << "1.2.0" << TestBackend::md5Hex(kInstaller).toLower() << "false" << 200 << kInstaller
                                           << "" << "" << QStringList() << none << 1 << mismatch
                                           << started + QStringList{wrongFailed + TestBackend::md5Hex(kInstaller).toLower()};
        QTest::newRow("empty digest") << "1.2.0" << "" << "false" << 200 << kInstaller << "" << "" << QStringList()
                                      << none << 1 << mismatch << started + QStringList{wrongFailed};
        QTest::newRow("digest of nothing, nothing served") << "1.2.0" << TestBackend::md5Hex(QByteArray()) << "false" << 200
                                                           << QByteArray() << "" << "" << QStringList() << none << 1
                                                           << mismatch
                                                           << started + QStringList{"download installer failed,local_md5:" +
                                                                                    TestBackend::md5Hex(QByteArray()) + ",server_md5:" +
                                                                                    TestBackend::md5Hex(QByteArray())};
        // The 404 body is saved and hashed like an installer, so the local digest is that of the
        // not_found text, and the step ends as a mismatch.
        QTest::newRow("installer address gives 404") << "1.2.0" << right << "false" << 404 << kInstaller << "" << ""
                                                     << QStringList() << none << 1 << mismatch
                                                     << started + QStringList{QStringLiteral("download installer failed,local_md5:") +
                                                                              TestBackend::md5Hex("{\"code\":\"not_found\"}") +
                                                                              ",server_md5:" + TestBackend::md5Hex(kInstaller)};
        // A failed check for 1.3.0 leaves the earlier 1.2.0 record and its file untouched.
        QTest::newRow("failed digest keeps the earlier record") << "1.3.0" << "" << "false" << 200 << kInstaller
                                                                << "1.2.0,false" << "1.2.0" << recorded << "1.2.0,false"
                                                                << 1 << mismatch << started + QStringList{wrongFailed};
        // An installer of the announced version that nothing vouches for is no verified download: a
        // failed check leaves no file of that name, whatever the record says.
        const QString unverifiedGone = QStringLiteral("deleted the unverified installer file of this version:");
        QTest::newRow("failed digest removes an unrecorded file of that version")
            << "1.2.0" << "" << "false" << 200 << kInstaller << "" << "1.2.0" << QStringList() << none << 1
            << unverifiedGone + appData() + "/installer_1.2.0.exe" << started + QStringList{wrongFailed};
        QTest::newRow("failed digest removes it beside an earlier record")
            << "1.3.0" << "" << "false" << 200 << kInstaller << "1.2.0,false" << "1.3.0"
            << QStringList{"installer_info.dat"} << "1.2.0,false" << 1
            << unverifiedGone + appData() + "/installer_1.3.0.exe" << started + QStringList{wrongFailed};
        // The record's pieces are trimmed before comparing, so " 1.2.0 , true" matches 1.2.0. The
        // record is left as it was and no request is made.
        QTest::newRow("already recorded and present") << "1.2.0" << right << "false" << 200 << kInstaller
                                                      << " 1.2.0 , true" << "1.2.0" << recorded << " 1.2.0 , true" << 0
                                                      << "already downloaded latest installer,success_version:1.2.0"
                                                      << QStringList();
        // A record alone is not enough: if its installer file is missing, the download runs again.
        QTest::newRow("recorded but its file is gone") << "1.2.0" << right << "false" << 200 << kInstaller
                                                       << "1.2.0,false" << "" << recorded << "1.2.0,false" << 1
                                                       << "download latest installer successfully" << succeeded;
        // A record holding only a space counts as no record.
        QTest::newRow("empty record") << "1.2.0" << right << "false" << 200 << kInstaller << " " << "" << recorded
                                      << "1.2.0,false" << 1 << "download latest installer successfully" << succeeded;
    }

    void download()
    {
        QFETCH(QString, version);
        QFETCH(QString, md5);
        QFETCH(QString, force);
        QFETCH(int, status);
        QFETCH(QByteArray, served);
        QFETCH(QString, record);
        QFETCH(QString, installer);
        QFETCH(QStringList, files);
        QFETCH(QString, recordAfter);
        QFETCH(int, downloads);
        QFETCH(QString, line);
        QFETCH(QStringList, messages);

        QVERIFY(backend.reply(QStringLiteral("/files/installer.exe"), status, served));
        // In 404 rows the reply is replaced with a JSON not_found body, so the served column is
        // not what the client receives.
        if (status == 404)
            QVERIFY(backend.reply(QStringLiteral("/files/installer.exe"), 404, "{\"code\":\"not_found\"}"));
        if (!record.isEmpty())
            TxtUtil::WriteUtf8File((appData() + QStringLiteral("/installer_info.dat")).toStdString(), record.toStdString());
        if (!installer.isEmpty()) {
            QFile f(appData() + QStringLiteral("/installer_") + installer + QStringLiteral(".exe"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kInstaller);
        }
        // "right" stands for the digest of kInstaller. Any other value, the empty string included,
        // is announced as it is.
        QJsonObject ssc = configuration(version, md5 == QLatin1String("right") ? TestBackend::md5Hex(kInstaller) : md5);
        if (force == QLatin1String("<absent>"))
            ssc.remove("force");
        else
            ssc.insert("force", force);

        LogSince log;
        StringMap map;
        // The client takes a map of strings, so each configuration member is converted the way a
        // fetched reply would be.
        for (auto it = ssc.begin(); it != ssc.end(); ++it)
            map[it.key().toStdString()] = it.value().toString().toStdString();
        QVERIFY(runAside([map] { ServerLog::Try_Download_Latest(map); }));

        QCOMPARE(backend.requestsTo(QStringLiteral("/files/installer.exe")).size(), downloads);
        QVERIFY2(log.has(QStringLiteral("ServerLog::Try_Download_Latest, ") + line), qPrintable(log.text()));
        QStringList listing = TestSupport::folderListing(appData());
        QCOMPARE(listing, files);
        const QString info = appData() + QStringLiteral("/installer_info.dat");
        QCOMPARE(QFile::exists(info) ? TestSupport::fileBytes(info) : QByteArray("<none>"),
                 recordAfter == QLatin1String("<none>") ? QByteArray("<none>") : "\xEF\xBB\xBF" + recordAfter.toUtf8());
        // Every installer left in appdata must hold exactly the bytes served by default, including
        // a file a row placed there before the run.
        for (const QString& name : files)
            if (name.endsWith(QLatin1String(".exe")))
                QCOMPARE(TestSupport::fileBytes(appData() + QLatin1Char('/') + name), kInstaller);
        messages.replaceInStrings(QStringLiteral("<url>"), backend.base() + QStringLiteral("/files/installer.exe"));
        QCOMPARE(messagesSent(), messages);
    }

    // The installer has a size cap far above any real installer: a reply past it, announced or not,
    // ends the transfer at the cap and leaves no file at all, even when the bytes that fitted are the
    // ones the announced digest describes. A reply up to the cap is an installer like any other.
    void downloadIsBoundedInSize_data()
    {
        QTest::addColumn<qint64>("size");      // bytes "a" served
        QTest::addColumn<bool>("announced");   // with a Content-Length
        QTest::addColumn<qint64>("cap");       // 0: the shipped cap
        QTest::addColumn<int>("curlCode");
        const qint64 cap = 1 << 20;
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("just under the cap, announced") << cap - 1 << true << cap << 0;
        QTest::newRow("just under the cap, not announced") << cap - 1 << false << cap << 0;
        QTest::newRow("exactly the cap, not announced") << cap << false << cap << 0;
        // When the size is announced, the transfer fails up front with 63 (maximum file size
        // exceeded). Unannounced, it fails with 23, a write error, once the cap is passed.
        QTest::newRow("one byte over the cap, announced") << cap + 1 << true << cap << 63;
        QTest::newRow("one byte over the cap, not announced") << cap + 1 << false << cap << 23;
        QTest::newRow("1 GiB at the shipped cap, announced") << gib << true << qint64(0) << 63;
        QTest::newRow("1 GiB at the shipped cap, not announced") << gib << false << qint64(0) << 23;
    }
    void downloadIsBoundedInSize()
    {
        QFETCH(qint64, size);
        QFETCH(bool, announced);
        QFETCH(qint64, cap);
        QFETCH(int, curlCode);
        const CurlUtil::Limits saved = CurlUtil::GetLimits();
        const auto restore = qScopeGuard([saved] { CurlUtil::SetLimits(saved); });
        CurlUtil::Limits limits = saved;
        if (cap == 0)
            cap = qint64(CurlUtil::Limits().maxInstallerBytes);
        // The shipped cap is 512 MiB, so the 1 GiB rows exceed it by 512 MiB.
        QCOMPARE(CurlUtil::Limits().maxInstallerBytes, std::size_t(512) << 20);
        limits.maxInstallerBytes = std::size_t(cap);
        // Room for half a GiB on a busy machine.
        limits.downloadTimeout = 240;
        CurlUtil::SetLimits(limits);
        QVERIFY(backend.behave(QStringLiteral("/files/installer.exe"),
                               {{"mode", "huge"}, {"size", size}, {"length", announced}}));
        const bool fits = size <= cap;
        StringMap map;
        // The announced digest covers the first min(size, cap) bytes. For rows over the cap it
        // exactly matches what fitted, so only the size bound can reject them.
        const QJsonObject ssc = configuration(QStringLiteral("1.2.0"), md5OfRepeatedA(std::min(size, cap)));
        for (auto it = ssc.begin(); it != ssc.end(); ++it)
            map[it.key().toStdString()] = it.value().toString().toStdString();

        LogSince log;
        // The process-wide counters are taken just before and after the run, so each difference
        // covers this download together with any log writes in between.
        const qint64 writtenBefore = bytesWrittenByThisProcess();
        const qint64 readBefore = bytesReadByThisProcess();
        QVERIFY(runAside([map] { ServerLog::Try_Download_Latest(map); }, 300000));
        const qint64 written = bytesWrittenByThisProcess() - writtenBefore;
        const qint64 read = bytesReadByThisProcess() - readBefore;

        // Exactly one request is expected even when the transfer is cut short, so the client does
        // not retry.
        QCOMPARE(backend.requestsTo(QStringLiteral("/files/installer.exe")).size(), 1);
        const QString prefix = QStringLiteral("ServerLog::Try_Download_Latest, ");
        QVERIFY2(log.has(prefix + "DownloadFile end,res_curl_code:" + QString::number(curlCode) + ","),
                 qPrintable(log.text()));
        // Never more than the cap reached the disk (the log lines are a few KiB).
        QVERIFY2(written >= 0 && written <= cap + (1 << 20), qPrintable(QString::number(written)));
        const QString digest = md5OfRepeatedA(std::min(size, cap));
        const QString started = "Start download installer from:" + backend.base() + QStringLiteral("/files/installer.exe");
        if (fits) {
            // At or under the cap, the installer and the record are both written, and the file is
            // exactly the served size.
            QCOMPARE(TestSupport::folderListing(appData()), (QStringList{"installer_1.2.0.exe", "installer_info.dat"}));
            QCOMPARE(QFileInfo(appData() + QStringLiteral("/installer_1.2.0.exe")).size(), size);
            // The digest read the whole download.
            QVERIFY2(log.has(prefix + "local_md5:" + digest), qPrintable(log.text()));
            // The file was read back at least once in full, and the logged local digest shows that
            // reading was for the digest.
            QVERIFY2(read >= size, qPrintable(QString::number(read)));
            QCOMPARE(messagesSent(), (QStringList{started, "download installer successful!"}));
        } else {
            QCOMPARE(TestSupport::folderListing(appData()), QStringList());
            QVERIFY2(log.has(prefix + "the download did not complete, download failed"), qPrintable(log.text()));
            // No digest is computed over an incomplete transfer: none is logged or sent, and the bytes
            // that reached the disk were never read back (files read by this process, sockets aside:
            // the transfer's own reads do not count here; a digest would read the cap's worth).
            QVERIFY2(!log.has(QStringLiteral("local_md5:")), qPrintable(log.text()));
            QVERIFY2(read >= 0 && read < cap / 2, qPrintable(QString::number(read)));
            // The failure message carries the curl code and the announced digest, but no local
            // digest.
            QCOMPARE(messagesSent(), (QStringList{started, "download installer failed,the download did not complete,res_curl_code:" +
                                                               QString::number(curlCode) + ",server_md5:" + digest}));
        }
    }

    // A start with a configured backend: configuration, notice, start record, the previous crash,
    // the download; a second start reports no crash and fetches nothing again.
    void sequenceRunsInOrderAndReportsACrashOnce()
    {
        QJsonObject ssc = configuration(QStringLiteral("1.2.0"), TestBackend::md5Hex(kInstaller));
        // " true " with spaces still turns the notice on, so show_pop is trimmed before use.
        ssc.insert("show_pop", " true ");
        ssc.insert("pop_msg", "Maintenance <b>tonight</b>");
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), ssc));
        // A dump file marks a crash in the previous run. The sequence reports it once through
        // p_app_logs and then deletes it.
        QFile dump(QString::fromStdString(LogUtil::DumpFilePath()));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write("*** SIGSEGV ***");
        dump.close();

        struct Notice { QString title; QString text; int startRecordsBefore = -1; };
        QList<Notice> notices;
        // Each notice also records how many start records had arrived when it was shown. The
        // expected 0 proves the notice comes before the start record.
        Util::ThreadInformationMessageBox::SetShower([this, &notices](const std::string& title, const std::string& text) {
            notices << Notice{QString::fromStdString(title), QString::fromStdString(text),
                              int(backend.requestsTo(kApi + QStringLiteral("p_app_start")).size())};
        });

        LogSince log;
        // Returns a future of the sequence running on its own thread, so the test waits on it
        // instead of running it through runAside.
        QFuture<void> run = ServerLog::background_operation_new_thread();
        QVERIFY(TestSupport::waitFor([&run] { return run.isFinished(); }, 60000));
        QVERIFY(backend.sync());
        Util::ThreadInformationMessageBox::SetShower(nullptr);

        // The expected order is configuration, start record, crash report, download-start message,
        // installer, then success message. Only one installer request is made.
        QCOMPARE(pathsReceived(), (QStringList{kApi + "getSSC", kApi + "p_app_start", kApi + "p_app_logs",
                                              kApi + "p_app_logs", "/files/installer.exe", kApi + "p_app_logs"}));
        QCOMPARE(messagesSent(), (QStringList{"App crashed in previous start.",
                                              "Start download installer from:" + backend.base() + "/files/installer.exe",
                                              "download installer successful!"}));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].title, QStringLiteral("提示"));
        QCOMPARE(notices[0].text, QStringLiteral("Maintenance <b>tonight</b>"));
        QCOMPARE(notices[0].startRecordsBefore, 0);
        // The dump is gone after the first run, which is why the second run sends no crash report.
        QVERIFY(!dump.exists());
        QVERIFY(log.has(QStringLiteral("ServerLog::background_operation, end.")));
        QVERIFY(log.has(QStringLiteral("Check expired logs, expire_days:90")));
        QCOMPARE(TestSupport::folderListing(appData()), (QStringList{"installer_1.2.0.exe", "installer_info.dat"}));

        backend.clearRequests();
        // Second run: the crash dump is gone, and 1.2.0 is recorded with its file present, so only
        // the configuration and the start record are sent.
        QVERIFY(runAside([] { ServerLog::background_operation(); }));
        QCOMPARE(pathsReceived(), (QStringList{kApi + "getSSC", kApi + "p_app_start"}));
        // The configuration values are global and outlive the run, so they are reset to stop the
        // notice from showing in later tests.
        SSCValues::Set_show_pop("false");
        SSCValues::Set_pop_msg("");
    }

    void withoutABackendNothingIsSent()
    {
        // With no host, every step logs why it skipped and sends nothing, yet the crash dump is
        // still removed.
        useHost(QString());
        QFile dump(QString::fromStdString(LogUtil::DumpFilePath()));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write("crash");
        dump.close();

        LogSince log;
        QVERIFY(runAside([] { ServerLog::background_operation(); }));
        QVERIFY(pathsReceived().isEmpty());
        for (const char* line : {"ServerLog::GetSSC, no backend host configured, nothing sent.",
                                 "ServerLog::ApplySSC, ssc is empty, exit ApplySSC.",
                                 "ServerLog::ApplySSC, show_pop is false or pop_msg is empty, not show pop up msg.",
                                 "ServerLog::AppStart, no backend host configured, nothing sent.",
                                 "ServerLog::AppLogs, no backend host configured, nothing sent,log_type:info,"
                                 "message:App crashed in previous start.",
                                 "ServerLog::Try_Download_Latest, ssc is empty, exit Try_Download_Latest.",
                                 "ServerLog::background_operation, end."})
            QVERIFY2(log.has(QString::fromUtf8(line)), line);
        QVERIFY(!dump.exists());
    }

    // Replies that echo the secrets and the host, failures whose texts are logged in every mode: none
    // of the three reaches the log, standard output or standard error.
    void secretsAndHostNeverLogged()
    {
        // The echoed reply holds the host, the token and the app key together. It is returned both
        // by a failing p_app_start and by a successful p_app_logs.
        const QByteArray echo = "welcome " + backend.host().toUtf8() + " " + kToken + " " + kAppKey;
        QJsonObject ssc = configuration(QStringLiteral("1.3.0"), QStringLiteral("X"));
        ssc.insert("login_appkey", kAppKey);
        // The token is placed in the download address, so logging that address unmasked would put
        // the token in the log.
        ssc.insert("download_url", backend.base() + QStringLiteral("/files/") + kToken);
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), ssc));
        QVERIFY(backend.reply(kApi + QStringLiteral("p_app_start"), 500, echo));
        QVERIFY(backend.reply(kApi + QStringLiteral("p_app_logs"), 200, echo));

        // Captures standard output and standard error for the whole sequence, including any traces
        // printed from the worker thread.
        CapturedOutput output(TestSupport::homeDir() + QStringLiteral("/output.txt"));
        QVERIFY(runAside([] { ServerLog::background_operation(); }));
        const QByteArray printed = output.finish();
        const QByteArray logged = TestSupport::infoLogText().toUtf8();

        // The crash report posted to p_app_logs must have arrived before the checks below rely on
        // the log.
        QVERIFY(backend.waitForRequest(kApi + QStringLiteral("p_app_logs"), 1000));
        // The echoed reply does appear in the log, but with the host, token and app key masked as
        // "***".
        QVERIFY(logged.contains("welcome ***"));
        for (const QByteArray& secret : {QByteArray(kToken), QByteArray(kAppKey), backend.host().toUtf8()}) {
            QVERIFY2(!logged.contains(secret), secret.constData());
            QVERIFY2(!printed.contains(secret), secret.constData());
        }
    }

    // Once quitting, a running sequence ends at once and sends nothing more.
    void quittingEndsTheSequenceWithinSeconds()
    {
        QVERIFY(backend.behave(kApi + QStringLiteral("getSSC"), {{"mode", "stall"}}));
        CurlUtil::Limits shipped;
        const CurlUtil::Limits test = CurlUtil::GetLimits();
        // A default-constructed Limits holds the shipped values, whose long timeouts mean only the
        // quitting flag can end the stalled fetch quickly.
        CurlUtil::SetLimits(shipped);
        LogSince log;
        QFuture<void> run = ServerLog::background_operation_new_thread();
        // The flag is set only once the fetch is in flight, so the check covers a transfer already
        // under way.
        QVERIFY(backend.waitForRequest(kApi + QStringLiteral("getSSC"), 20000));
        QElapsedTimer clock;
        clock.start();
        SetAppQuitting(true);
        QVERIFY(TestSupport::waitFor([&run] { return run.isFinished(); }, 10000));
        const qint64 took = clock.elapsed();
        CurlUtil::SetLimits(test);
        // The sequence must end within 3 s of the flag. The log line with 42, libcurl's
        // aborted-by-callback code, shows the transfer itself was stopped.
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        QVERIFY(backend.sync());
        // Nothing is sent after the aborted fetch, neither the start record nor any log.
        QCOMPARE(pathsReceived(), QStringList{kApi + "getSSC"});
        QVERIFY(log.has(QStringLiteral("ServerLog::GetSSC, ret_curl_code:42,ret_http_code:-1")));
        QVERIFY(log.has(QStringLiteral("ServerLog::background_operation, end.")));
        // Cleared again here, as init() also does, so nothing that runs after this test starts out
        // quitting.
        SetAppQuitting(false);
    }
};

VIDMORA_TEST_MAIN(TestServerLog)
#include "tst_serverlog.moc"
