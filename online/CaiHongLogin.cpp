/*
 * Builds the aggregator's connect addresses from the login values and fetches them through
 * CurlUtil. Each fetch is bounded by the login time-out and can be ended by the caller's flag.
 * Replies count only when the transfer completed with status 200 and, for steps 2 and 4, the body
 * is JSON. Results come back empty on failure. Every log line passes through ForLog, which masks
 * the key, the code and the login host.
 */
#include "online/CaiHongLogin.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/SimpleJson.h"
#include "Util/StringUtil.h"
#include "online/CurlUtil.h"
#include "online/SSCValues.h"
#include "online/ServerLog.h"

#include <string>

namespace CaiHongLogin {

namespace {

// Setting options.timeout overrides each operation's own whole-transfer limit, so every login
// transfer gets loginTimeout (30 s by default).
CurlUtil::Options boundedTransfer(const std::atomic<bool>* cancelled = nullptr)
{
    CurlUtil::Options options;
    // A stalled aggregator must not hold the login for the generic time-outs (up to 1000 s).
    options.timeout = CurlUtil::GetLimits().loginTimeout;
    options.cancelled = cancelled;
    return options;
}

// login_site + "/connect.php?act=" + act + the app's values and the type, inserted as they are.
std::string connectAddress(const std::string& act, const std::string& type)
{
    // appid, appkey and type go in unescaped, which is why ForLog masks every "appkey=" value.
    return SSCValues::Get_login_site() + "/connect.php?act=" + act + "&appid=" + SSCValues::Get_login_appid() +
           "&appkey=" + SSCValues::Get_login_appkey() + "&type=" + type;
}

std::string codes(int curl_code, int http_code)
{
    return "ret_curl_code:" + std::to_string(curl_code) + ",ret_http_code:" + std::to_string(http_code);
}

bool succeeded(int curl_code, int http_code)
{
    // A completed transfer whose final status is 404 or 302 still counts as a failure here.
    return curl_code == 0 && http_code == 200;
}

// GETs the address and logs the codes; the body when the request succeeded with a JSON reply, else
// false after the failure's line. `responseLabel` says whether the codes' line always ends in
// ",ret_response:" (the reply itself follows only in debug mode).
bool getJson(const std::string& operation, const std::string& url, bool responseLabel, std::string& body,
             const std::atomic<bool>* cancelled = nullptr)
{
    const std::string prefix = "CaiHongLogin::" + operation + ", ";
    int curl_code = 0;
    int http_code = 0;
    // On a failed transfer, body holds CurlUtil's failure text rather than a reply; the false
    // return tells the caller to ignore it.
    body = CurlUtil::HttpGet(url, curl_code, http_code, boundedTransfer(cancelled));
    std::string line = prefix + codes(curl_code, http_code);
    // With responseLabel true and debug off, the line ends in a bare ",ret_response:". With debug
    // on, the reply follows, masked by LogLine.
    if (responseLabel || IsDebugMode())
        line += ",ret_response:";
    if (IsDebugMode())
        line += body;
    LogLine(line);
    if (!succeeded(curl_code, http_code)) {
        LogLine(prefix + "curl_code is not 0 or http_code is not 200, " + operation + " failed!");
        return false;
    }
    if (!SimpleJson::is_json(body)) {
        LogLine(prefix + "http response is not json format, " + operation + " failed!");
        return false;
    }
    return true;
}

// The string member of that name when the text is a JSON object holding one.
bool stringMember(const std::string& json, const char* name, std::string& value)
{
    SimpleJson doc;
    doc.parse(json);
    // Only a std::string thrown by get means the member is absent; any other exception passes on
    // to the caller.
    try {
        value = doc.get(name);
        return true;
    } catch (const std::string&) {
        return false;
    }
}

void maskValues(std::string& text, const std::string& parameter)
{
    // Example: "a=1&appkey=XYZ&b=2" becomes "a=1&appkey=***&b=2". Because "code=" also matches
    // inside "qrcode=", such values are masked too.
    std::string::size_type pos = 0;
    while ((pos = text.find(parameter, pos)) != std::string::npos) {
        const std::string::size_type start = pos + parameter.size();
        std::string::size_type end = text.find_first_of("&# \t\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        text.replace(start, end - start, "***");
        // Resuming past the "***" means the replacement can never match again, so the loop ends.
        pos = start + 3;
    }
}

std::string loginSiteHost()
{
    std::string site = SSCValues::Get_login_site();
    const std::string::size_type scheme = site.find("://");
    if (scheme != std::string::npos)
        site = site.substr(scheme + 3);
    const std::string::size_type slash = site.find('/');
    return slash == std::string::npos ? site : site.substr(0, slash);
}

} // namespace

bool IsConfigured()
{
    // A site that is empty or only whitespace counts as not configured.
    return !StringUtil::trim(loginSiteHost()).empty();
}

std::string ForLog(const std::string& text)
{
    std::string result = ServerLog::Redact(text);
    const std::string host = loginSiteHost();
    // An empty host is skipped so replace_all never gets an empty pattern.
    if (!host.empty())
        result = StringUtil::replace_all(result, host, "***");
    maskValues(result, "appkey=");
    maskValues(result, "code=");
    return result;
}

void LogLine(const std::string& line)
{
    LogUtil::LogInfo(ForLog(line));
}

std::string Get_connect_url_step1(const std::string& type)
{
    // The redirect address is appended unescaped as well.
    const std::string url = connectAddress("login", type) + "&redirect_uri=" + GetLoginRedirectUrl();
    // The full address is logged only in debug mode, and even then its key is masked.
    if (IsDebugMode())
        LogLine("CaiHongLogin::Get_connect_url_step1, connect_url:" + url);
    else
        LogLine("CaiHongLogin::Get_connect_url_step1, connect_url generated.");
    return url;
}

std::string Get_jump_url_step2(const std::string& url)
{
    if (url.empty())
        return std::string();
    std::string body;
    // false: the reply is appended to the log line only in debug mode.
    if (!getJson("Get_jump_url_step2", url, false, body))
        return std::string();
    std::string qrcode;
    if (!stringMember(body, "qrcode", qrcode)) {
        LogLine("CaiHongLogin::Get_jump_url_step2, no qrcode text in the response, Get_jump_url_step2 failed!");
        return std::string();
    }
    return qrcode;
}

std::string Get_jump_url_effective_step2(const std::string& url, const std::atomic<bool>* cancelled)
{
    if (url.empty())
        return std::string();
    int curl_code = 0;
    int http_code = 0;
    // GetEffectiveUrl's lookupTimeout is replaced by loginTimeout through boundedTransfer.
    const std::string effective = CurlUtil::GetEffectiveUrl(url, curl_code, http_code, boundedTransfer(cancelled));
    std::string line = "CaiHongLogin::Get_jump_url_effective_step2, " + codes(curl_code, http_code) +
                       ",effective_url:";
    if (IsDebugMode())
        line += effective;
    LogLine(line);
    if (!succeeded(curl_code, http_code)) {
        LogLine("CaiHongLogin::Get_jump_url_effective_step2, curl_code is not 0 or http_code is not 200, "
                "Get_jump_url_effective_step2 failed!");
        return std::string();
    }
    return effective;
}

StringMap Get_Wx_UserInfo_step4(const std::string& code, const std::atomic<bool>* cancelled)
{
    // The code goes into the address unescaped. The logged address is shown only in debug mode,
    // with the code masked.
    const std::string url = connectAddress("callback", "wx") + "&code=" + code;
    std::string line = "CaiHongLogin::Get_Wx_UserInfo_step4,connect_url:";
    if (IsDebugMode())
        line += url;
    LogLine(line);
    std::string body;
    if (!getJson("Get_Wx_UserInfo_step4", url, true, body, cancelled))
        return StringMap();
    try {
        // A reply that is JSON but not an object of texts surfaces as a thrown std::string.
        return SimpleJson::to_map_without_code(body);
    } catch (const std::string&) {
        LogLine("CaiHongLogin::Get_Wx_UserInfo_step4, the response is not an object of texts, "
                "Get_Wx_UserInfo_step4 failed!");
        return StringMap();
    }
}

} // namespace CaiHongLogin

std::string ExtractAuthCode(const std::string& url)
{
    // Example: "cb?state=1&code=AB12&x=2" gives "AB12". Since the first "code=" wins,
    // "qrcode=Q&code=C" gives "Q".
    const std::string::size_type at = url.find("code=");
    if (at == std::string::npos)
        return std::string();
    const std::string rest = url.substr(at + 5);
    const std::string::size_type amp = rest.find('&');
    return amp == std::string::npos ? rest : rest.substr(0, amp);
}
