// ctest-timeout: 60
// Program-wide values: constants, deployment settings and the backend address, per-user folders, login
// state and the device id.
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"

#include <QFutureSynchronizer>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <fstream>
#include <set>

namespace {

// Sets an environment variable for the life of the object and restores what was there before.
class ScopedEnv
{
public:
    // Captures both whether the variable existed and its old value before overwriting it, because
    // qgetenv returns an empty array both for an unset variable and for one set to empty, and the
    // destructor must tell those two apart.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Puts back the old value if there was one, and otherwise unsets the variable, so a variable
    // that was absent before the test is absent again afterwards rather than left empty.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is stored, so the caller's string must outlive the object; in
    // environmentOverridesEachSetting that string is the fetched QByteArray, which stays alive for
    // the whole test function.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The deployment overrides that the tests set themselves; initTestCase clears every one of them so
// the results depend only on what each test sets.
const char* const kAllOverrides[] = {
    "VIDMORA_BACKEND_HOST", "VIDMORA_ACCESS_TOKEN", "VIDMORA_LOGIN_SITE",
    "VIDMORA_LOGIN_APPID", "VIDMORA_LOGIN_APPKEY", "VIDMORA_LOGIN_REDIRECT_URL",
};

} // namespace

class TestAppGlobals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Overrides from the calling shell must not leak into these tests.
        for (const char* name : kAllOverrides)
            qunsetenv(name);
    }

    // Runs first: nothing has touched the login state yet.
    void loginStateStartsUnset()
    {
        // "init" is the value before any setter has run. QtTest runs private slots in the order
        // they are declared, so this slot must stay above loginAndLogout and the thread test,
        // which change the state.
        QCOMPARE(GetUserID(), std::string("init"));
        QCOMPARE(GetLoginType(), std::string("init"));
        QVERIFY(!IsLoggedIn());
    }

    void loginAndLogout()
    {
        // The order the account functions use after a login, then at logout.
        SetLoginType("wx");
        SetUserID("oUid_12345");
        // SetLoggedIn returns the state it replaces: the first call returns false because the user
        // was logged out, and the repeated call returns true.
        QCOMPARE(SetLoggedIn(true), false);
        QVERIFY(IsLoggedIn());
        QCOMPARE(SetLoggedIn(true), true);
        QCOMPARE(GetUserID(), std::string("oUid_12345"));
        QCOMPARE(GetLoginType(), std::string("wx"));

        // Logging out returns true because the user was logged in. The id is then overwritten with
        // "logout", and later tests start from that value.
        QCOMPARE(SetLoggedIn(false), true);
        SetLoginType("wx");
        SetUserID("logout");
        QVERIFY(!IsLoggedIn());
        QCOMPARE(GetUserID(), std::string("logout"));
    }

    void userIdIsSafeAcrossThreads()
    {
        // These are the only two ids any thread writes, so every read must match one of them
        // exactly; a partly written id would match neither.
        const std::set<std::string> values = {"a-user", "another-user-with-a-longer-id"};
        // The previous test left "logout", which is not in the set, so without this call an early
        // read would fail.
        SetUserID("a-user"); // before any reader starts
        QFutureSynchronizer<bool> sync;
        for (int t = 0; t < 4; ++t) {
            sync.addFuture(QtConcurrent::run([&values, t] {
                bool ok = true;
                for (int i = 0; i < 2000; ++i) {
                    // Adding t shifts each thread's phase, so some threads write while others read
                    // in the same iteration. Every third write (where i % 3 is 0) uses the longer
                    // id, so values of different lengths keep replacing each other.
                    if ((i + t) % 2)
                        SetUserID(i % 3 ? "a-user" : "another-user-with-a-longer-id");
                    else
                        ok = ok && values.count(GetUserID()) == 1;
                }
                // The outcome is returned rather than checked inside the worker, so that QVERIFY
                // runs only on the test thread once every future has finished.
                return ok;
            }));
        }
        sync.waitForFinished();
        for (const QFuture<bool>& f : sync.futures())
            QVERIFY(f.result());
    }

    void languageIsChineseUnlessEnglishIsAskedFor_data()
    {
        // A null array and an empty array ("empty" row) are different cases here: the first leaves
        // the variable unset, the second sets it to an empty value.
        QTest::addColumn<QByteArray>("variable"); // VIDMORA_LANGUAGE; a null array leaves it unset
        QTest::addColumn<QString>("language");
        QTest::newRow("unset") << QByteArray() << "cn";
        QTest::newRow("en") << QByteArray("en") << "en";
        QTest::newRow("cn") << QByteArray("cn") << "cn";
        QTest::newRow("other language") << QByteArray("fr") << "cn";
        QTest::newRow("empty") << QByteArray("") << "cn";
        // Matching is case-sensitive, so "EN" falls back to "cn" just like "fr" does.
        QTest::newRow("upper case") << QByteArray("EN") << "cn";
    }
    void languageIsChineseUnlessEnglishIsAskedFor()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, language);
        if (variable.isNull())
            qunsetenv("VIDMORA_LANGUAGE");
        else
            qputenv("VIDMORA_LANGUAGE", variable);
        const std::string got = GetLanguage();
        // The variable is cleared before the comparison, because a failing QCOMPARE returns at
        // once and would leave it set for later tests, such as the "cn" check in constants.
        qunsetenv("VIDMORA_LANGUAGE");
        QCOMPARE(QString::fromStdString(got), language);
    }

    void constants()
    {
        QCOMPARE(GetVersion(), std::string("1.1.2"));
        QCOMPARE(GetLanguage(), std::string("cn"));
        QCOMPARE(GetDistriID(), std::string("tarnvel"));
        QVERIFY(!IsDebugMode());
        // No translator is installed here, so the key itself comes back.
        QCOMPARE(GetAppName(), std::string("Vidmora"));
        QCOMPARE(GetApiGetSSC(), std::string("getSSC"));
        QCOMPARE(GetApiAppStart(), std::string("p_app_start"));
        QCOMPARE(GetApiAppLogs(), std::string("p_app_logs"));
        QCOMPARE(GetApiLatestVersion(), std::string("g_latest_version"));
        QCOMPARE(GetUidFileName(), std::string("uid.dat"));
        QCOMPARE(GetNicknameFileName(), std::string("nickname.dat"));
        QCOMPARE(GetFaceImgFileName(), std::string("faceimg.jpg"));
        QCOMPARE(GetInstallerInfoFileName(), std::string("installer_info.dat"));
    }

    // ---- Per-user folders ----------------------------------------------------------------------------

    void folderGetterCreatesBaseAndSubFolder_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("appdata") << "appdata";
        QTest::newRow("appjobfile") << "appjobfile";
        QTest::newRow("applogs") << "applogs";
        QTest::newRow("appjoblogs") << "appjoblogs";
    }

    void folderGetterCreatesBaseAndSubFolder()
    {
        QFETCH(QString, which);
        // The base folder is the test home plus ".local/share/" plus the application name.
        // Removing it first means the getter has to create both the base folder and the subfolder
        // itself.
        const QString base = TestSupport::homeDir() + "/.local/share/" + QCoreApplication::applicationName();
        QDir(base).removeRecursively();
        QVERIFY(!QFileInfo::exists(base));

        std::string folder;
        if (which == "appdata")
            folder = GetAppDataDir();
        else if (which == "appjobfile")
            folder = GetAppJobFileDir();
        else if (which == "applogs")
            folder = GetAppLogsDir();
        else
            folder = GetAppJobLogsDir();

        // The returned path has no trailing separator; for example "applogs" gives base +
        // "/applogs".
        QCOMPARE(QString::fromStdString(folder), base + "/" + which);
        QVERIFY(QFileInfo(base + "/" + which).isDir());
        // Asking again with the folder in place changes nothing.
        QCOMPARE(QString::fromStdString(GetAppDataDir()), base + "/appdata");
        QCOMPARE(QString::fromStdString(GetAppBaseDir()), base);
    }

    void foldersLieUnderTheTestHome()
    {
        // Checks that every per-user folder stays inside TestSupport::homeDir().
        QVERIFY(QString::fromStdString(GetAppBaseDir()).startsWith(TestSupport::homeDir() + "/"));
    }

    void folderRemovedWhileRunningComesBack()
    {
        const QString logs = QString::fromStdString(GetAppLogsDir());
        // Deleting the folder between two calls checks that the getter makes the folder again when
        // it is missing, and returns the same path as before.
        QVERIFY(QDir(logs).removeRecursively());
        QCOMPARE(QString::fromStdString(GetAppLogsDir()), logs);
        QVERIFY(QFileInfo(logs).isDir());
    }

    // ---- Deployment settings -------------------------------------------------------------------------

    void settingsFromTheFile()
    {
        QTemporaryDir tmp;
        // The folder name holds non-ASCII characters, a blank and double quotes, so that reading
        // the settings file is checked with such a path.
        const std::string file = tmp.path().toStdString() + "/部署 \"x\"/deployment.ini";
        QVERIFY(OSUtil::MakePath(OSUtil::DirName(file)));
        {
            std::ofstream out(file, std::ios::binary);
            // The host line has blanks around '=' and a trailing blank, which are expected to be
            // trimmed. The appkey value is quoted, and the quotes are expected to be removed. The
            // redirect URL contains ',' and '?', and it must come back whole.
            out << "[backend]\n"
                   "host = api.example.com \n"
                   "access_token=0f8fad5b-d9cb-469f-a165-70867728950e\n"
                   "[login]\n"
                   "site=https://login.example.com\n"
                   "appid=1001\n"
                   "redirect_url=https://example.com/cb?a=1,b=2\n"
                   "appkey=\"密钥 with blanks\"\n";
        }
        // Keys are written as "section/name", following the [section] headers in the file.
        QCOMPARE(DeploymentSettingFromFile(file, "backend/host"), std::string("api.example.com"));
        QCOMPARE(DeploymentSettingFromFile(file, "backend/access_token"),
                 std::string("0f8fad5b-d9cb-469f-a165-70867728950e"));
        QCOMPARE(DeploymentSettingFromFile(file, "login/site"), std::string("https://login.example.com"));
        QCOMPARE(DeploymentSettingFromFile(file, "login/appid"), std::string("1001"));
        QCOMPARE(DeploymentSettingFromFile(file, "login/redirect_url"),
                 std::string("https://example.com/cb?a=1,b=2"));
        QCOMPARE(DeploymentSettingFromFile(file, "login/appkey"), std::string("密钥 with blanks"));
        // Both a key that is not in the file and a file that does not exist give an empty string
        // rather than an error.
        QCOMPARE(DeploymentSettingFromFile(file, "login/missing"), std::string());
        QCOMPARE(DeploymentSettingFromFile(tmp.path().toStdString() + "/none.ini", "backend/host"), std::string());
    }

    void environmentOverridesEachSetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("host") << "backend/host" << QByteArray("VIDMORA_BACKEND_HOST");
        QTest::newRow("token") << "backend/access_token" << QByteArray("VIDMORA_ACCESS_TOKEN");
        QTest::newRow("site") << "login/site" << QByteArray("VIDMORA_LOGIN_SITE");
        QTest::newRow("appid") << "login/appid" << QByteArray("VIDMORA_LOGIN_APPID");
        QTest::newRow("appkey") << "login/appkey" << QByteArray("VIDMORA_LOGIN_APPKEY");
        QTest::newRow("redirect") << "login/redirect_url" << QByteArray("VIDMORA_LOGIN_REDIRECT_URL");
    }

    void environmentOverridesEachSetting()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, variable);
        {
            // Each value contains its own key plus non-ASCII text, so a mix-up between keys would
            // show, and so would a wrong UTF-8 conversion.
            ScopedEnv env(variable.constData(), QString("值-%1").arg(key).toUtf8());
            QCOMPARE(QString::fromStdString(GetDeploymentSetting(key.toStdString())), QString("值-%1").arg(key));
        }
        {
            // The variable is now set but empty (not unset), and the result is expected to be an
            // empty string.
            ScopedEnv env(variable.constData(), QByteArray());
            QCOMPARE(GetDeploymentSetting(key.toStdString()), std::string());
        }
    }

    void nothingConfiguredGivesEmptyValues()
    {
        // A deployment.ini next to the test executable would supply values, so in that case this
        // test cannot check the empty defaults.
        if (QFileInfo::exists(QCoreApplication::applicationDirPath() + "/deployment.ini"))
            QSKIP("a deployment.ini lies beside the test programs");
        QCOMPARE(GetDeploymentSetting("backend/host"), std::string());
        QCOMPARE(GetBackendBaseUrl(), std::string());
        QCOMPARE(GetAccessToken(), std::string());
    }

    void backendBaseUrl_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("host name") << QByteArray("api.example.com") << "https://api.example.com/VidmoraBackend/v1";
        QTest::newRow("address and port") << QByteArray("127.0.0.1:8443")
                                          << "https://127.0.0.1:8443/VidmoraBackend/v1";
        QTest::newRow("IPv6") << QByteArray("[::1]:8443") << "https://[::1]:8443/VidmoraBackend/v1";
        QTest::newRow("with https scheme and slash") << QByteArray("https://api.example.com/")
                                                     << "https://api.example.com/VidmoraBackend/v1";
        QTest::newRow("blanks around") << QByteArray("  api.example.com  ")
                                       << "https://api.example.com/VidmoraBackend/v1";
        QTest::newRow("empty") << QByteArray("") << "";
        // The refused rows give an empty URL. These are: a scheme other than https, any path or
        // query, credentials, and a blank inside the host.
        QTest::newRow("plain http refused") << QByteArray("http://api.example.com") << "";
        QTest::newRow("other scheme refused") << QByteArray("file:///etc") << "";
        QTest::newRow("path refused") << QByteArray("evil.example.com/x?") << "";
        QTest::newRow("credentials refused") << QByteArray("user@api.example.com") << "";
        QTest::newRow("blank inside refused") << QByteArray("api example.com") << "";
    }

    void backendBaseUrl()
    {
        QFETCH(QByteArray, host);
        QFETCH(QString, url);
        // ScopedEnv puts the host variable back after each row, so the rows do not affect one
        // another.
        ScopedEnv env("VIDMORA_BACKEND_HOST", host);
        QCOMPARE(QString::fromStdString(GetBackendBaseUrl()), url);
    }

    void accessTokenComesFromTheSettings()
    {
        ScopedEnv env("VIDMORA_ACCESS_TOKEN", "0f8fad5b-d9cb-469f-a165-70867728950e");
        QCOMPARE(GetAccessToken(), std::string("0f8fad5b-d9cb-469f-a165-70867728950e"));
    }

    // ---- Device id -----------------------------------------------------------------------------------

    void deviceIdFromMac_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("id");
        // The separators are dropped and the hex digits are read as one number: 0x010A = 256 + 10
        // = 266. Colons and dashes give the same result.
        QTest::newRow("colons") << "00:00:00:00:01:0A" << "266";
        QTest::newRow("dashes") << "00-00-00-00-01-0A" << "266";
        QTest::newRow("a real-looking address") << "52:54:00:12:34:56" << "90520731923542";
        // An input that cannot be used gives "0". This covers an empty input, non-hex characters,
        // and nine bytes (72 bits), which do not fit in 64 bits.
        QTest::newRow("no address") << "" << "0";
        QTest::newRow("not hexadecimal") << "ZZ:ZZ:ZZ" << "0";
        QTest::newRow("beyond 64 bits") << "FF:FF:FF:FF:FF:FF:FF:FF:FF" << "0";
    }

    void deviceIdFromMac()
    {
        QFETCH(QString, mac);
        QFETCH(QString, id);
        QCOMPARE(QString::fromStdString(DeviceIdFromMac(mac.toStdString())), id);
    }

    void deviceIdIsComputedOnceAndKept()
    {
        // Many threads asking at once all get the same id, the one this machine's adapters give.
        QFutureSynchronizer<std::string> sync;
        // Eight threads ask at once, so that the first computation of the id runs while other
        // threads are calling too.
        for (int i = 0; i < 8; ++i)
            sync.addFuture(QtConcurrent::run([] { return GetDeviceID(); }));
        sync.waitForFinished();
        // The expected id is computed by the same conversion from the machine's MAC address, so
        // the test does not depend on which adapter this machine has.
        const std::string expected = DeviceIdFromMac(OSUtil::MacAddress());
        for (const QFuture<std::string>& f : sync.futures())
            QCOMPARE(f.result(), expected);
        QCOMPARE(GetDeviceID(), expected);
        // The id is either "0" or made only of decimal digits.
        QVERIFY(expected == "0" || expected.find_first_not_of("0123456789") == std::string::npos);
    }
};

VIDMORA_TEST_MAIN(TestAppGlobals)
#include "tst_appglobals.moc"
