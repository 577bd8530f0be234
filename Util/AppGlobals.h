#pragma once
// Program-wide values: built-in constants, the backend's address and endpoint names, the account and
// installer file names, the per-user folders, the login state and the device id. Every getter returns a
// copy and may be called from any thread unless noted.

#include <string>

// ---- Built-in constants ------------------------------------------------------------------------------

// Build-time switch for verbose logs, per-job encoder logs and one-day log expiry. Off.
bool IsDebugMode();
std::string GetLanguage();     // "cn"; "en" when the environment variable VIDMORA_LANGUAGE is "en"
std::string GetDistriID();     // "tarnvel"
std::string GetVersion();      // "1.1.2"
// The translation of "Vidmora" (context "QObject"); the title of most message boxes.
std::string GetAppName();

// ---- Deployment settings -----------------------------------------------------------------------------

// A value from "deployment.ini" beside the executable (keys such as "backend/host",
// "backend/access_token", "login/site", "login/appid", "login/appkey", "login/redirect_url"). An
// environment variable overrides each known key when it is set (VIDMORA_BACKEND_HOST,
// VIDMORA_ACCESS_TOKEN, VIDMORA_LOGIN_SITE, VIDMORA_LOGIN_APPID, VIDMORA_LOGIN_APPKEY,
// VIDMORA_LOGIN_REDIRECT_URL, VIDMORA_LOGIN_QR_AUTH_HOST, VIDMORA_LOGIN_AGGREGATOR_HOST). Empty
// when not configured. These values are secrets or hosts: never log them.
std::string GetDeploymentSetting(const std::string& key);
// The value of the key in the given settings file (UTF-8, INI form), without any override; empty when
// the file or the key is missing.
std::string DeploymentSettingFromFile(const std::string& iniFile, const std::string& key);

// The host text of WeChat's QR authorization page, which the login window lets its browser show
// ("login/qr_auth_host", VIDMORA_LOGIN_QR_AUTH_HOST); empty when not configured.
std::string GetLoginQrAuthHost();
// The aggregator host that the login window names by its translation ("login/aggregator_host",
// VIDMORA_LOGIN_AGGREGATOR_HOST); empty when not configured.
std::string GetLoginAggregatorHost();

// ---- Backend -----------------------------------------------------------------------------------------

// "https://" + backend host + "/VidmoraBackend/v1"; empty when no usable host is configured (the online
// steps then log one line and skip).
std::string GetBackendBaseUrl();
// The backend access token (a UUID text); empty when not configured. Never sent, never logged.
std::string GetAccessToken();
std::string GetApiGetSSC();         // "getSSC"
std::string GetApiAppStart();       // "p_app_start"
std::string GetApiAppLogs();        // "p_app_logs"
std::string GetApiLatestVersion();  // "g_latest_version"

// ---- Files in the "appdata" folder -------------------------------------------------------------------

std::string GetUidFileName();           // "uid.dat"
std::string GetNicknameFileName();      // "nickname.dat"
std::string GetFaceImgFileName();       // "faceimg.jpg"
std::string GetInstallerInfoFileName(); // "installer_info.dat"

// ---- Per-user folders --------------------------------------------------------------------------------
// Each returns the folder's path and creates it (and the base folder) when missing; a folder that cannot
// be created is not reported here. Valid once the application object exists.

// The base folder: Qt's application-local data folder (~/.local/share/<executable name>), which holds
// "UserSettings.config".
std::string GetAppBaseDir();
std::string GetAppJobLogsDir();  // base/"appjoblogs"
std::string GetAppJobFileDir();  // base/"appjobfile"
std::string GetAppLogsDir();     // base/"applogs"
std::string GetAppDataDir();     // base/"appdata"

// ---- Login state -------------------------------------------------------------------------------------

bool IsLoggedIn();
// Stores the flag and returns its previous value.
bool SetLoggedIn(bool loggedIn);
// "init" until a login is found, the user's id while logged in, "logout" after a logout.
std::string GetUserID();
void SetUserID(const std::string& userId);
// "init" until a login state is known, then "wx". GUI thread only.
std::string GetLoginType();
void SetLoginType(const std::string& loginType);

// ---- Quitting ----------------------------------------------------------------------------------------

// Set once the main window has closed: background transfers end at their next progress tick and no
// new one starts, so the process ends within seconds instead of after the transfers' time-outs. Any
// thread may read it.
bool IsAppQuitting();
void SetAppQuitting(bool quitting = true);

// ---- Device id ---------------------------------------------------------------------------------------

// The MAC address of the first physical wired adapter (else wireless) as a decimal number, or "0".
// Computed on the first call and kept for the life of the process.
std::string GetDeviceID();
// The rule behind GetDeviceID for one MAC address text: its decimal form, or "0" when it is empty or
// cannot be read as a hexadecimal number.
std::string DeviceIdFromMac(const std::string& mac);
