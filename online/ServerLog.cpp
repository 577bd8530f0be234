/*
 * Implements the backend client. Request addresses are the base address, a slash and an endpoint
 * name. GET replies are checked and turned into string maps, and POST bodies are built by JsonBody
 * with a CTime stamp and a Token digest of the access token and that stamp. Every line this file
 * logs goes through LogLine, which masks secrets with Redact before writing. AppLogs_new_thread
 * and AppStart_new_thread hand their work to Qt's global pool and return its future.
 */
#include "Util/RapidJsonConfig.h"

#include "online/ServerLog.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/SimpleJson.h"
#include "Util/StringUtil.h"
#include "Util/TimeUtil.h"
#include "online/CurlUtil.h"
#include "online/HwInfo.h"
#include "online/SSCValues.h"

#include <QFutureInterface>
#include <QtConcurrent>

namespace ServerLog {

namespace {

// Searching resumes just past the inserted mask, so a mask is never searched again: "abcab" with
// secret "ab" becomes "***c***". An empty secret would match everywhere, so it is skipped.
void replaceAll(std::string& text, const std::string& secret)
{
    if (secret.empty())
        return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
}

// The host part of the backend address, as it appears in request addresses.
std::string backendHost()
{
    const std::string base = GetBackendBaseUrl();
    const std::string https = "https://";
    if (base.compare(0, https.size(), https) != 0)
        return std::string();
    return base.substr(https.size(), base.find('/', https.size()) - https.size());
}

std::string endpoint(const std::string& name)
{
    return GetBackendBaseUrl() + "/" + name;
}

// Returns true after writing one log line when no base address is set; callers then send nothing.
bool noBackend(const std::string& operation)
{
    if (!GetBackendBaseUrl().empty())
        return false;
    LogLine("ServerLog::" + operation + ", no backend host configured, nothing sent.");
    return true;
}

// The parts of a line that only debug mode shows.
std::string debugOnly(const std::string& value)
{
    return IsDebugMode() ? value : std::string();
}

std::string codes(int curl_code, int http_code, const char* curlName, const char* httpName)
{
    return std::string(curlName) + StringUtil::int_to_str(curl_code) + httpName +
           StringUtil::int_to_str(http_code);
}

// GET of a configuration-shaped reply: a JSON object of string members, else an empty map.
StringMap fetchConfiguration(const std::string& operation, const std::string& url)
{
    const std::string prefix = "ServerLog::" + operation + ", ";
    LogLine(prefix + "full_url:" + debugOnly(url));
    int curl_code = 0;
    int http_code = 0;
    const std::string response = CurlUtil::HttpGet(url, curl_code, http_code);
    LogLine(prefix + codes(curl_code, http_code, "ret_curl_code:", ",ret_http_code:") +
        (IsDebugMode() ? ",ret_response:" + response : std::string()));
    // Any transport error or any status but 200 ends the fetch with an empty map. That is the same
    // result as a reply that is not a JSON object of strings, so callers cannot tell the causes
    // apart.
    if (curl_code != 0 || http_code != 200) {
        LogLine(prefix + "curl_code is not 0 or http_code is not 200, " + operation + " failed!");
        return StringMap();
    }
    const std::string notJson = prefix + "http response is not json format, " + operation + " failed!";
    if (!SimpleJson::is_json(response)) {
        LogLine(notJson);
        return StringMap();
    }
    try {
        return SimpleJson::to_map(response);
    } catch (...) {
        // An array, or an object with a member that is not a string.
        LogLine(notJson);
        return StringMap();
    }
}

void post(const std::string& operation, const std::string& url, const std::string& body)
{
    LogLine("ServerLog::" + operation + ",json_data:" + debugOnly(body));
    int curl_code = 0;
    int http_code = 0;
    // The reply is only logged; whatever it says, the caller is not told.
    const std::string response = CurlUtil::HttpPost(url, body, curl_code, http_code);
    LogLine("ServerLog::" + operation + codes(curl_code, http_code, ",ret_curl_code:", ",ret_http_code:") +
        ",response:" + response);
}

} // namespace

std::string MakeToken(const std::string& accessToken, const std::string& ctime)
{
    return OSUtil::StringMd5(accessToken + ctime);
}

// The rapidjson writer escapes and quotes each value; keys are written as given. For example, a
// value x"y under key A gives {"A": "x\"y"}.
std::string JsonBody(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string body = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            body += ",";
        rapidjson::StringBuffer value;
        rapidjson::Writer<rapidjson::StringBuffer> writer(value);
        writer.String(members[i].second.data(), static_cast<rapidjson::SizeType>(members[i].second.size()));
        body += "\"" + members[i].first + "\": " + value.GetString();
    }
    return body + "}";
}

// Masks the access token, the backend host, the current app key and its deployment default,
// skipping any that is empty. Both app keys are masked because ApplySSC may have replaced the
// default.
std::string Redact(const std::string& text)
{
    std::string result = text;
    replaceAll(result, GetAccessToken());
    replaceAll(result, backendHost());
    replaceAll(result, SSCValues::Get_login_appkey());
    replaceAll(result, GetDeploymentSetting("login/appkey"));
    return result;
}

void LogLine(const std::string& line)
{
    LogUtil::LogInfo(Redact(line));
}

StringMap GetSSC()
{
    if (noBackend("GetSSC"))
        return StringMap();
    // One stamp feeds both the query's CTime and the Token, so the digest covers the very time the
    // request carries.
    const std::string ctime = TimeUtil::NowStamp();
    const std::string token = MakeToken(GetAccessToken(), ctime);
    // The values are digits, "_" and hexadecimal digits: nothing to encode.
    return fetchConfiguration("GetSSC", endpoint(GetApiGetSSC()) + "?CTime=" + ctime + "&Token=" + token +
                                            "&DeviceID=" + GetDeviceID());
}

StringMap Get_Latest_Version()
{
    if (noBackend("Get_Latest_Version"))
        return StringMap();
    const std::string ctime = TimeUtil::NowStamp();
    const std::string token = MakeToken(GetAccessToken(), ctime);
    return fetchConfiguration("Get_Latest_Version",
                              endpoint(GetApiLatestVersion()) + "?CTime=" + ctime + "&Token=" + token);
}

void AppStart()
{
    if (noBackend("AppStart"))
        return;
    const std::string url = endpoint(GetApiAppStart());
    LogLine("ServerLog::AppStart, begin,url:" + debugOnly(url));
    // The processor queries come before the time, so that CTime is the moment of sending.
    const std::string deviceId = GetDeviceID();
    const std::string userId = GetUserID();
    const std::string version = GetVersion();
    const std::string distriId = GetDistriID();
    const std::string arch = OSUtil::CpuArch();
    const std::string os = OSUtil::OsName();
    const std::string cpu = HwInfo::GetCPU();
    const std::string cores = HwInfo::GetCPUCore();
    const std::string logical = HwInfo::GetCPULogicCore();
    const std::string ctime = TimeUtil::NowStamp();
    const std::string token = MakeToken(GetAccessToken(), ctime);
    post("AppStart", url,
         JsonBody({{"CTime", ctime}, {"DeviceID", deviceId}, {"UserID", userId}, {"Version", version},
                   {"DistriID", distriId}, {"Arch", arch}, {"OS", os}, {"CPU", cpu}, {"CPUCore", cores},
                   {"CPULogicCore", logical}, {"Token", token}}));
}

void AppLogs(const std::string& logType, const std::string& message)
{
    // Unlike noBackend, this line keeps the log type and message, so the record still reaches the
    // local log, redacted.
    if (GetBackendBaseUrl().empty()) {
        LogLine("ServerLog::AppLogs, no backend host configured, nothing sent,log_type:" + logType +
            ",message:" + message);
        return;
    }
    const std::string url = endpoint(GetApiAppLogs());
    LogLine("ServerLog::AppLogs, begin,log_type:" + logType + ",message:" + message + ",url:" + debugOnly(url));
    const std::string deviceId = GetDeviceID();
    const std::string userId = GetUserID();
    const std::string version = GetVersion();
    const std::string ctime = TimeUtil::NowStamp();
    const std::string token = MakeToken(GetAccessToken(), ctime);
    post("AppLogs", url,
         JsonBody({{"CTime", ctime}, {"DeviceID", deviceId}, {"UserID", userId}, {"Version", version},
                   {"LogType", logType}, {"Message", message}, {"Token", token}}));
}

QFuture<void> AppLogs_new_thread(const std::string& logType, const std::string& message)
{
    LogLine("ServerLog::AppLogs_new_thread, begin.");
    // The strings are captured by value, so the task keeps its own copies after the caller's
    // arguments are gone.
    QFuture<void> future = QtConcurrent::run([logType, message] {
        try {
            AppLogs(logType, message);
        } catch (...) {
            // An escaped throw would end the pool task silently; the record is simply lost.
        }
    });
    LogLine("ServerLog::AppLogs_new_thread, end.");
    return future;
}

QFuture<void> AppStart_new_thread()
{
    LogLine("ServerLog::AppStart_new_thread, begin.");
    QFuture<void> future = QtConcurrent::run([] {
        try {
            AppStart();
        } catch (...) {
        }
    });
    LogLine("ServerLog::AppStart_new_thread, end.");
    return future;
}

QFuture<void> Try_Download_Latest_new_thread()
{
    LogLine("ServerLog::Try_Download_Latest_new_thread, begin.");
    // The interface is put through started, cancelled and finished at once. The returned future is
    // therefore already cancelled and finished, and waiting on it returns immediately.
    QFutureInterface<void> done;
    done.reportStarted();
    done.reportCanceled();
    done.reportFinished();
    LogLine("ServerLog::Try_Download_Latest_new_thread, end.");
    return done.future();
}

} // namespace ServerLog
