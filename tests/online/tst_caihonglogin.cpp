// ctest-timeout: 180
// The social-login protocol against the local HTTPS server playing the aggregator: the addresses it
// sends, how each kind of reply ends, the code taken out of the redirect address, the bound on a
// stalled aggregator and what its log lines leave out.
#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"
#include "Util/AppGlobals.h"
#include "online/CaiHongLogin.h"
#include "online/CurlUtil.h"
#include "online/SSCValues.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

// Lets QTest data columns and QFETCH carry a StringMap.
Q_DECLARE_METATYPE(StringMap)

namespace {

// The app key appears in every address sent to the server. logLinesHoldNeitherAppKeyNorCode checks
// that it never reaches the log.
const char* const kAppKey = "k3dY9ljiyDgzOxv35";

// Compact JSON, so the body bytes a row expects are the exact bytes the server sends.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestCaiHongLogin : public QObject
{
    Q_OBJECT

    TestBackend backend;

    // The redirect address given to the aggregator, on the test server itself.
    QString redirectAddress() const { return backend.base() + QStringLiteral("/login_redirect"); }

private slots:
    void initTestCase()
    {
        // Fresh limits with a 2 s login and connect bound. The SSCValues then point every protocol
        // step at this server with a known app id, app key and redirect address.
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        backend.enterWorkingFolder();
        CurlUtil::Limits limits;
        limits.loginTimeout = 2;
        limits.connectTimeout = 2;
        CurlUtil::SetLimits(limits);
        SSCValues::Set_login_site(backend.base().toStdString());
        SSCValues::Set_login_appid("12");
        SSCValues::Set_login_appkey(kAppKey);
        SSCValues::Set_login_redirect_url(redirectAddress().toStdString());
    }

    // Clears the recorded requests so that each test's counts see only its own.
    void init() { backend.clearRequests(); }

    void connectAddressCarriesTheValuesUnencoded()
    {
        const std::string expected = backend.base().toStdString() + "/connect.php?act=login&appid=12&appkey=" +
                                     kAppKey + "&type=wx&redirect_uri=" + redirectAddress().toStdString();
        QCOMPARE(CaiHongLogin::Get_connect_url_step1("wx"), expected);
    }

    void qrPageAddressFromTheConnectReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logged");  // a line the failure writes, or empty

        // Only a qrcode that is a string yields an address. A number, an array or a missing key
        // each give an empty result.
        QTest::newRow("qrcode text beside a numeric code")
            << 200 << json({{"code", 0}, {"msg", "ok"}, {"qrcode", "https://qr.example/p?x=1"}})
            << "https://qr.example/p?x=1" << QString();
        QTest::newRow("qrcode a number") << 200 << json({{"qrcode", 5}}) << QString() << QString();
        QTest::newRow("an array") << 200 << QByteArray("[\"qrcode\"]") << QString() << QString();
        QTest::newRow("no qrcode") << 200 << json({{"code", 1}}) << QString() << QString();
        // An empty body and a 404 both fail; each logs its own reason line, even when the 404 has
        // a usable JSON body.
        QTest::newRow("empty body") << 200 << QByteArray() << QString() << "http response is not json format";
        QTest::newRow("status 404 with a json body")
            << 404 << json({{"qrcode", "https://qr.example/p"}}) << QString()
            << "curl_code is not 0 or http_code is not 200";
    }
    void qrPageAddressFromTheConnectReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        // Sets the server's answer to act=login for this row, runs steps 1 and 2, and then checks
        // that exactly one request carried the expected query.
        QVERIFY(backend.replyWhen("/connect.php", "act=login", status, body));
        const std::string result = CaiHongLogin::Get_jump_url_step2(CaiHongLogin::Get_connect_url_step1("wx"));
        QCOMPARE(QString::fromStdString(result), expected);
        QVERIFY(backend.sync());
        const QList<TestBackend::Request> sent = backend.requestsTo("/connect.php");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QStringLiteral("act=login&appid=12&appkey=%1&type=wx&redirect_uri=%2")
                                    .arg(kAppKey, redirectAddress()));
        // Rows with no expected log line skip the check, since those failures write nothing this
        // test looks for.
        if (!logged.isEmpty())
            QVERIFY(TestSupport::infoLogText().contains("CaiHongLogin::Get_jump_url_step2, " + logged));
    }

    void emptyAddressSendsNothing()
    {
        // Neither step makes a request when the address is empty.
        QCOMPARE(CaiHongLogin::Get_jump_url_step2(""), std::string());
        QCOMPARE(CaiHongLogin::Get_jump_url_effective_step2(""), std::string());
        QVERIFY(backend.sync());
        QCOMPARE(backend.requests().size(), 0);
    }

    void authCodeOfAnAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("code");
        QTest::newRow("code then state") << "https://r.example/cb?code=AbC12&state=x" << "AbC12";
        QTest::newRow("code last") << "https://r.example/cb?code=AbC12" << "AbC12";
        QTest::newRow("empty code") << "https://r.example/cb?code=&state=x" << "";
        // The match is on the text "code=", so "xcode=1" wins over the later real parameter.
        QTest::newRow("first textual match wins") << "https://r.example/cb?xcode=1&code=2" << "1";
        // Bare "code" with no "=" yields no code.
        QTest::newRow("four letters") << "code" << "";
        QTest::newRow("no code") << "https://r.example/cb?state=x" << "";
    }
    void authCodeOfAnAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, code);
        QCOMPARE(QString::fromStdString(ExtractAuthCode(url.toStdString())), code);
    }

    void userInfoFromTheCallback_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<StringMap>("expected");

        StringMap three{{"social_uid", "u-42"}, {"nickname", "Ann"}, {"faceimg", "https://img.example/a.jpg"}};
        // All three fields must be strings. A numeric social_uid, a body that is not a JSON
        // object, or a status other than 200 gives an empty map.
        QTest::newRow("numeric code and three texts")
            << 200 << json({{"code", 0}, {"social_uid", "u-42"}, {"nickname", "Ann"}, {"faceimg", "https://img.example/a.jpg"}})
            << three;
        QTest::newRow("social_uid a number") << 200 << json({{"social_uid", 42}, {"nickname", "Ann"}}) << StringMap();
        QTest::newRow("not json") << 200 << QByteArray("<html>") << StringMap();
        QTest::newRow("an array") << 200 << QByteArray("[]") << StringMap();
        QTest::newRow("status 500") << 500 << json({{"social_uid", "u-42"}}) << StringMap();
    }
    void userInfoFromTheCallback()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(StringMap, expected);
        // The code passed to step 4 is appended after the fixed query parts, as the query check
        // below shows.
        QVERIFY(backend.replyWhen("/connect.php", "act=callback", status, body));
        QCOMPARE(CaiHongLogin::Get_Wx_UserInfo_step4("C0de9"), expected);
        QVERIFY(backend.sync());
        const QList<TestBackend::Request> sent = backend.requestsTo("/connect.php");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QStringLiteral("act=callback&appid=12&appkey=%1&type=wx&code=C0de9").arg(kAppKey));
    }

    void redirectsOfAnAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");  // "{base}" is the server
        QTest::newRow("no redirect") << "/plain" << "{base}/plain";
        QTest::newRow("two redirects") << "/hop1" << "{base}/final?code=z";
        // A redirect to plain http, or a 404, gives an empty address instead of the last one
        // reached.
        QTest::newRow("redirect to plain http") << "/to-http" << "";
        QTest::newRow("status 404") << "/missing" << "";
    }
    void redirectsOfAnAddress()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Sets up the routes each row may follow. "/hop1" reaches "/final?code=z" through two
        // redirects.
        QVERIFY(backend.reply("/plain", 200, "ok"));
        QVERIFY(backend.redirect("/hop1", "{base}/hop2"));
        QVERIFY(backend.redirect("/hop2", "{base}/final?code=z"));
        QVERIFY(backend.reply("/final", 200, "done"));
        QVERIFY(backend.redirect("/to-http", QStringLiteral("http://127.0.0.1:%1/plain").arg(backend.port())));
        expected.replace("{base}", backend.base());
        QCOMPARE(QString::fromStdString(CaiHongLogin::Get_jump_url_effective_step2((backend.base() + path).toStdString())),
                 expected);
    }

    // A stalled aggregator ends each step as a failure within the login bound (2 s here), not after
    // the generic time-outs.
    void stalledAggregatorFailsWithinTheBound_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("connect reply") << 2;
        QTest::newRow("redirect lookup") << 3;
        QTest::newRow("callback") << 4;
    }
    void stalledAggregatorFailsWithinTheBound()
    {
        QFETCH(int, step);
        // Both acts stall, so step 3's lookup of the act=login address hangs just as step 2 does.
        for (const char* act : {"act=login", "act=callback"})
            QVERIFY(backend.behave("/connect.php", QJsonObject{{"mode", "stall"}, {"match", act}}));
        const std::string url = CaiHongLogin::Get_connect_url_step1("wx");
        QElapsedTimer clock;
        clock.start();
        if (step == 2)
            QCOMPARE(CaiHongLogin::Get_jump_url_step2(url), std::string());
        else if (step == 3)
            QCOMPARE(CaiHongLogin::Get_jump_url_effective_step2(url), std::string());
        else
            QCOMPARE(CaiHongLogin::Get_Wx_UserInfo_step4("C0de9"), StringMap());
        // 15 s is well below the generic time-outs but leaves room on a slow machine.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    void logTextsMaskKeyCodeAndHosts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The host, the appkey value and the code value become "***", while act, appid and type
        // stay readable.
        QTest::newRow("callback address")
            << "{base}/connect.php?act=callback&appid=12&appkey=K1&type=wx&code=C2"
            << "https://***/connect.php?act=callback&appid=12&appkey=***&type=wx&code=***";
        QTest::newRow("redirect address") << "https://r.example/cb?code=AbC&state=x"
                                          << "https://r.example/cb?code=***&state=x";
        // Text with nothing to mask passes through unchanged.
        QTest::newRow("nothing secret") << "https://r.example/cb?state=x" << "https://r.example/cb?state=x";
    }
    void logTextsMaskKeyCodeAndHosts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        text.replace("{base}", backend.base());
        QCOMPARE(QString::fromStdString(CaiHongLogin::ForLog(text.toStdString())), expected);
    }

    void logLinesHoldNeitherAppKeyNorCode()
    {
        // Runs step 4 with a distinctive code, then steps 1 and 2, so the log holds both lines
        // that could leak the key, the code or the host.
        QVERIFY(backend.replyWhen("/connect.php", "act=callback", 200, json({{"social_uid", "u-1"}})));
        CaiHongLogin::Get_Wx_UserInfo_step4("SecretC0de5");
        CaiHongLogin::Get_jump_url_step2(CaiHongLogin::Get_connect_url_step1("wx"));
        const QString log = TestSupport::infoLogText();
        QVERIFY(log.contains("CaiHongLogin::Get_Wx_UserInfo_step4"));
        QVERIFY(!log.contains(kAppKey));
        QVERIFY(!log.contains("SecretC0de5"));
        QVERIFY(!log.contains(backend.host()));
    }
};

VIDMORA_TEST_MAIN(TestCaiHongLogin)
#include "tst_caihonglogin.moc"
