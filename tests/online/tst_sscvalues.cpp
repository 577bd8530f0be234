// ctest-timeout: 60
// The server-configurable values: their defaults, what a server configuration replaces, the login
// redirect address, and reads while another thread writes.

#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "online/SSCValues.h"

#include <QDir>
#include <atomic>
#include <cstdlib>
#include <thread>

// Tests the nine server-configurable values kept by SSCValues and how ServerLog::ApplySSC changes
// them. initTestCase sets the deployment environment before any value is read, and the defaults
// test then checks the starting values. Before every test function, init restores a fixed
// baseline. The data-driven test takes a snapshot of all nine values, applies one configuration,
// takes a second snapshot, and compares the changed lines and one new log line with the expected
// row. Further tests check that the app key stays out of the log, how the redirect address is
// resolved, and that a reader never sees a torn text while another thread writes.
Q_DECLARE_METATYPE(StringMap)

namespace {

using TestSupport::infoLogText;


// The nine values as "key=value" lines, in the order of the keys.
QString allValues()
{
    // Each value is read exactly once, and the fixed key order means two snapshots line up index
    // by index.
    const std::pair<const char*, std::string> values[] = {
        {"login_site", SSCValues::Get_login_site()},
        {"login_appid", SSCValues::Get_login_appid()},
        {"login_appkey", SSCValues::Get_login_appkey()},
        {"login_redirect_url", SSCValues::Get_login_redirect_url_raw()},
        {"support_email", SSCValues::Get_support_email()},
        {"support_QQ", SSCValues::Get_support_QQ()},
        {"support_wechat", SSCValues::Get_support_wechat()},
        {"show_pop", SSCValues::Get_show_pop()},
        {"pop_msg", SSCValues::Get_pop_msg()},
    };
    QString out;
    // Values go through fromStdString, which decodes UTF-8, so a non-ASCII value such as the
    // pop_msg in the "every key" row compares equal to its literal.
    for (const auto& v : values)
        out += QString::fromLatin1(v.first) + "=" + QString::fromStdString(v.second) + "\n";
    return out;
}

// Writes the same values that defaultsBeforeAnyConfiguration expects, so every data row is
// measured against one fixed baseline.
void resetToKnownValues()
{
    SSCValues::Set_login_site("https://login.example.org");
    SSCValues::Set_login_appid("1292");
    SSCValues::Set_login_appkey("0123456789abcdef0123456789abcdef");
    SSCValues::Set_login_redirect_url("g_login_redirect_url_x1");
    SSCValues::Set_support_email("help@example.org");
    SSCValues::Set_support_QQ("1234567890");
    SSCValues::Set_support_wechat("qelvortisoft");
    SSCValues::Set_show_pop("false");
    SSCValues::Set_pop_msg("");
}

} // namespace

class SSCValuesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all test functions. The third argument of setenv set to 1 overwrites any
    // value the environment already had.
    void initTestCase()
    {
        // Deployment settings for this run, in place before the values are first used.
        ::setenv("VIDMORA_LOGIN_SITE", "https://login.example.org", 1);
        ::setenv("VIDMORA_LOGIN_APPKEY", "0123456789abcdef0123456789abcdef", 1);
        ::setenv("VIDMORA_BACKEND_HOST", "backend.example.org", 1);
        ::unsetenv("VIDMORA_LOGIN_APPID");
        ::unsetenv("VIDMORA_LOGIN_REDIRECT_URL");
    }

    // Runs first (slots run in declaration order), before any value was changed.
    void defaultsBeforeAnyConfiguration()
    {
        QCOMPARE(SSCValues::Get_login_site(), std::string("https://login.example.org"));
        QCOMPARE(SSCValues::Get_login_appid(), std::string("1292"));
        QCOMPARE(SSCValues::Get_login_appkey(), std::string("0123456789abcdef0123456789abcdef"));
        QCOMPARE(SSCValues::Get_login_redirect_url_raw(), std::string("g_login_redirect_url_x1"));
        QCOMPARE(SSCValues::Get_support_wechat(), std::string("qelvortisoft"));
        QCOMPARE(SSCValues::Get_show_pop(), std::string("false"));
        QCOMPARE(SSCValues::Get_pop_msg(), std::string(""));
        // The expected address is the backend host taken from VIDMORA_BACKEND_HOST, then
        // "/VidmoraBackend/v1/", then the raw value "g_login_redirect_url_x1".
        QCOMPARE(GetLoginRedirectUrl(),
                 std::string("https://backend.example.org/VidmoraBackend/v1/g_login_redirect_url_x1"));
    }

    // QtTest calls init before every test function, so values applied by an earlier test never
    // leak into a later one.
    void init() { resetToKnownValues(); }

    void applyReplacesOnlyWhatAValidConfigurationCarries_data()
    {
        QTest::addColumn<StringMap>("ssc");
        QTest::addColumn<QString>("changed"); // "key=value" lines expected to differ from the reset values
        QTest::addColumn<QString>("logLine");

        // Each row gives the configuration, the "key=value" lines that should differ from the
        // baseline, and a log text that must appear once more after the apply.
        QTest::newRow("only show_pop") << StringMap{{"code", "success"}, {"show_pop", "true"}}
                                       << "show_pop=true\n" << "ServerLog::ApplySSC, show_pop:";
        QTest::newRow("blanks around are trimmed")
            << StringMap{{"code", "success"}, {"show_pop", " true "}} << "show_pop=true\n"
            << "ServerLog::ApplySSC, show_pop:";
        // Only spaces are trimmed here, so "true\t" is stored with its tab and differs from the
        // baseline "false".
        QTest::newRow("a tab is not a blank")
            << StringMap{{"code", "success"}, {"show_pop", "true\t"}} << "show_pop=true\t\n"
            << "ServerLog::ApplySSC, show_pop:";
        QTest::newRow("empty value empties the contact")
            << StringMap{{"code", "success"}, {"support_wechat", ""}} << "support_wechat=\n"
            << "ServerLog::ApplySSC, support_wechat:";
        // latest_version is not one of the nine values, so it adds no line to the differences.
        QTest::newRow("every key")
            << StringMap{{"code", "success"},        {"login_site", "https://other.example.org"},
                         {"login_appid", "7"},       {"login_appkey", "ffffffffffffffffffffffffffffffff"},
                         {"login_redirect_url", "cb"}, {"support_email", "a@b.c"},
                         {"support_QQ", "42"},       {"support_wechat", "wx"},
                         {"show_pop", "true"},       {"pop_msg", "通知"},
                         {"latest_version", "9.9.9"}}
            << "login_site=https://other.example.org\nlogin_appid=7\n"
               "login_appkey=ffffffffffffffffffffffffffffffff\nlogin_redirect_url=cb\n"
               "support_email=a@b.c\nsupport_QQ=42\nsupport_wechat=wx\nshow_pop=true\npop_msg=通知\n"
            << "ServerLog::ApplySSC, pop_msg:";
        // The code check is case-sensitive: "Success" counts as a failure, nothing changes, and
        // the log carries the msg text "bad token".
        QTest::newRow("capital S is not success")
            << StringMap{{"code", "Success"}, {"msg", "bad token"}, {"show_pop", "true"}} << ""
            << "ServerLog::ApplySSC, ssc get failed with error:bad token";
        QTest::newRow("failure without msg")
            << StringMap{{"code", "fail"}, {"show_pop", "true"}} << ""
            << "ServerLog::ApplySSC, ssc get failed with error:";
        // A missing code field and an empty map are reported with different log lines, and neither
        // changes a value.
        QTest::newRow("no code") << StringMap{{"show_pop", "true"}} << ""
                                 << "ServerLog::ApplySSC, no code field in ssc, exit ApplySSC.";
        QTest::newRow("empty configuration") << StringMap{} << ""
                                             << "ServerLog::ApplySSC, ssc is empty, exit ApplySSC.";
    }
    void applyReplacesOnlyWhatAValidConfigurationCarries()
    {
        QFETCH(StringMap, ssc);
        QFETCH(QString, changed);
        QFETCH(QString, logLine);

        // The before-snapshot is taken after init, so it always holds the baseline. SkipEmptyParts
        // drops only the piece after the final newline.
        const QStringList before = allValues().split('\n', Qt::SkipEmptyParts);
        // Counting occurrences, rather than checking containment, keeps matches from earlier rows
        // from hiding a missing new line.
        const int logLinesBefore = infoLogText().count(logLine);
        ServerLog::ApplySSC(ssc);
        const QStringList after = allValues().split('\n', Qt::SkipEmptyParts);

        QString differences;
        // Both snapshots have nine lines in the same key order, so comparing by index pairs each
        // key with itself.
        for (int i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                differences += after[i] + "\n";
        QCOMPARE(differences, changed);
        // Exactly one new matching log line is expected for each apply.
        QCOMPARE(infoLogText().count(logLine), logLinesBefore + 1);
    }

    void theAppKeyIsNeverLogged()
    {
        // The key must show up in the log while its value does not.
        ServerLog::ApplySSC({{"code", "success"}, {"login_appkey", "feedfacefeedfacefeedfacefeedface"},
                             {"pop_msg", "hello-notice"}});
        const QString log = infoLogText();
        QVERIFY(log.contains("ServerLog::ApplySSC, login_appkey:"));
        QVERIFY(!log.contains("feedfacefeedfacefeedfacefeedface"));
        // Outside debug mode no applied value is logged at all.
        QVERIFY(!log.contains("hello-notice"));
    }

    void loginRedirectAddress_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("relative") << "cb" << "https://backend.example.org/VidmoraBackend/v1/cb";
        QTest::newRow("absolute") << "https://elsewhere.example.org/back"
                                  << "https://elsewhere.example.org/back";
        QTest::newRow("starts with http, case-sensitive") << "HTTP://x" << "https://backend.example.org/VidmoraBackend/v1/HTTP://x";
        QTest::newRow("empty") << "" << "https://backend.example.org/VidmoraBackend/v1/";
    }
    void loginRedirectAddress()
    {
        QFETCH(QString, value);
        QFETCH(QString, resolved);
        SSCValues::Set_login_redirect_url(value.toStdString());
        QCOMPARE(QString::fromStdString(GetLoginRedirectUrl()), resolved);
    }

    // The writer alternates between 2000 'b' and 1000 'a' characters. The reader counts any text
    // that is neither.
    void aReaderSeesWholeTextsWhileAnotherThreadWrites()
    {
        const std::string a(1000, 'a');
        const std::string b(2000, 'b');
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // stop is atomic, so the writer's loop reliably sees the reader's store.
            for (int i = 0; !stop; ++i)
                SSCValues::Set_pop_msg(i % 2 ? a : b);
        });
        int torn = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::string v = SSCValues::Get_pop_msg();
            // An empty text is accepted because init leaves pop_msg as "", and the reader may run
            // before the writer's first set.
            if (v != a && v != b && !v.empty())
                ++torn;
        }
        // stop must be set before join, or join would wait forever on the endless writer loop.
        stop = true;
        writer.join();
        QCOMPARE(torn, 0);
    }
};

// The class is declared in this .cpp and uses Q_OBJECT, so the generated moc file is included
// here.
VIDMORA_TEST_MAIN(SSCValuesTest)
#include "tst_sscvalues.moc"
