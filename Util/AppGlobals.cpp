#include "Util/AppGlobals.h"

#include "Util/OSUtil.h"
#include "Util/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <mutex>

// ---- Built-in constants ------------------------------------------------------------------------------

bool IsDebugMode()
{
    return false;
}

std::string GetLanguage()
{
    // The built-in language is Chinese; VIDMORA_LANGUAGE=en shows the English interface (for looking at
    // it and for tests). Other values are ignored.
    const char* chosen = std::getenv("VIDMORA_LANGUAGE");
    if (chosen != nullptr && std::string(chosen) == "en")
        return "en";
    return "cn";
}

std::string GetDistriID()
{
    return "tarnvel";
}

std::string GetVersion()
{
    return "1.1.2";
}

std::string GetAppName()
{
    return QCoreApplication::translate("QObject", "Vidmora").toStdString();
}

// ---- Deployment settings -----------------------------------------------------------------------------

namespace {

const char* environmentOverride(const std::string& key)
{
    static const struct { const char* key; const char* variable; } kOverrides[] = {
        {"backend/host", "VIDMORA_BACKEND_HOST"},
        {"backend/access_token", "VIDMORA_ACCESS_TOKEN"},
        {"login/site", "VIDMORA_LOGIN_SITE"},
        {"login/appid", "VIDMORA_LOGIN_APPID"},
        {"login/appkey", "VIDMORA_LOGIN_APPKEY"},
        {"login/redirect_url", "VIDMORA_LOGIN_REDIRECT_URL"},
        {"login/qr_auth_host", "VIDMORA_LOGIN_QR_AUTH_HOST"},
        {"login/aggregator_host", "VIDMORA_LOGIN_AGGREGATOR_HOST"},
    };
    for (const auto& o : kOverrides)
        if (key == o.key)
            return o.variable;
    return nullptr;
}

} // namespace

std::string GetDeploymentSetting(const std::string& key)
{
    if (const char* variable = environmentOverride(key)) {
        // A variable that is set wins even when empty, so a test can switch a configured value off.
        if (const char* value = std::getenv(variable))
            return QString::fromUtf8(value).trimmed().toStdString();
    }

    return DeploymentSettingFromFile(OSUtil::PathJoin(OSUtil::AppDir(), "deployment.ini"), key);
}

std::string DeploymentSettingFromFile(const std::string& iniFile, const std::string& key)
{
    if (!OSUtil::Exists(iniFile))
        return std::string();
    QSettings settings(QString::fromStdString(iniFile), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const QVariant value = settings.value(QString::fromStdString(key));
    // An unquoted value with a comma comes back as a list; the value is the whole text.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(',')).trimmed().toStdString();
    return value.toString().trimmed().toStdString();
}

std::string GetLoginQrAuthHost()
{
    return GetDeploymentSetting("login/qr_auth_host");
}

std::string GetLoginAggregatorHost()
{
    return GetDeploymentSetting("login/aggregator_host");
}

// ---- Backend -----------------------------------------------------------------------------------------

std::string GetBackendBaseUrl()
{
    std::string host = GetDeploymentSetting("backend/host");
    // The host may be written with its scheme; only https is spoken.
    const std::string https = "https://";
    if (host.compare(0, https.size(), https) == 0)
        host = host.substr(https.size());
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    if (host.empty())
        return std::string();
    // A host name, an IPv4 or bracketed IPv6 address and an optional port; nothing that could add a path,
    // a query, credentials or another scheme to every request address.
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return std::string();
    }
    return https + host + "/VidmoraBackend/v1";
}

std::string GetAccessToken()
{
    return GetDeploymentSetting("backend/access_token");
}

std::string GetApiGetSSC()
{
    return "getSSC";
}

std::string GetApiAppStart()
{
    return "p_app_start";
}

std::string GetApiAppLogs()
{
    return "p_app_logs";
}

std::string GetApiLatestVersion()
{
    return "g_latest_version";
}

// ---- Files in the "appdata" folder -------------------------------------------------------------------

std::string GetUidFileName()
{
    return "uid.dat";
}

std::string GetNicknameFileName()
{
    return "nickname.dat";
}

std::string GetFaceImgFileName()
{
    return "faceimg.jpg";
}

std::string GetInstallerInfoFileName()
{
    return "installer_info.dat";
}

// ---- Per-user folders --------------------------------------------------------------------------------

namespace {

std::string baseFolder()
{
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .toStdString();
}

// Recomputed on every call: nothing is cached, so a folder removed while the program runs comes back.
std::string userFolder(const char* subFolder)
{
    const std::string base = baseFolder();
    const std::string folder = OSUtil::PathJoin(base, subFolder);
    if (!OSUtil::Exists(base))
        OSUtil::MakePath(base);
    if (!OSUtil::Exists(folder))
        OSUtil::MakePath(folder);
    return folder;
}

} // namespace

std::string GetAppBaseDir()
{
    const std::string base = baseFolder();
    if (!OSUtil::Exists(base))
        OSUtil::MakePath(base);
    return base;
}

std::string GetAppJobLogsDir()
{
    return userFolder("appjoblogs");
}

std::string GetAppJobFileDir()
{
    return userFolder("appjobfile");
}

std::string GetAppLogsDir()
{
    return userFolder("applogs");
}

std::string GetAppDataDir()
{
    return userFolder("appdata");
}

// ---- Login state -------------------------------------------------------------------------------------

namespace {

// Function-local statics: these are ready whenever they are first asked for, even from the start-up code
// of another file.
std::atomic<bool>& loggedInFlag()
{
    static std::atomic<bool> flag(false);
    return flag;
}

struct GuardedText
{
    std::mutex mutex;
    std::string value = "init";
};

GuardedText& userId()
{
    static GuardedText id;
    return id;
}

GuardedText& deviceId()
{
    static GuardedText id;
    return id;
}

std::string& loginType()
{
    static std::string type = "init";
    return type;
}

} // namespace

bool IsLoggedIn()
{
    return loggedInFlag().load();
}

bool SetLoggedIn(bool loggedIn)
{
    return loggedInFlag().exchange(loggedIn);
}

std::string GetUserID()
{
    GuardedText& id = userId();
    std::lock_guard<std::mutex> lock(id.mutex);
    return id.value;
}

void SetUserID(const std::string& value)
{
    GuardedText& id = userId();
    std::lock_guard<std::mutex> lock(id.mutex);
    id.value = value;
}

std::string GetLoginType()
{
    return loginType();
}

void SetLoginType(const std::string& type)
{
    loginType() = type;
}

// ---- Quitting ----------------------------------------------------------------------------------------

namespace {
std::atomic<bool>& quittingFlag()
{
    static std::atomic<bool> flag(false);
    return flag;
}
} // namespace

bool IsAppQuitting()
{
    return quittingFlag().load();
}

void SetAppQuitting(bool quitting)
{
    quittingFlag().store(quitting);
}

// ---- Device id ---------------------------------------------------------------------------------------

std::string DeviceIdFromMac(const std::string& mac)
{
    if (mac.empty())
        return "0";
    try {
        return OSUtil::MacToDecimal(mac);
    } catch (const std::string&) {
        return "0";
    }
}

std::string GetDeviceID()
{
    // One lock over check, computation and store: the id is computed at most once per process.
    GuardedText& id = deviceId();
    std::lock_guard<std::mutex> lock(id.mutex);
    if (id.value != "init")
        return id.value;
    Util::Trace("Init device_id.");
    const std::string mac = OSUtil::MacAddress();
    Util::Trace("mac_address:" + mac);
    id.value = DeviceIdFromMac(mac);
    return id.value;
}
