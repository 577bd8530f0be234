#pragma once
// The client of the social-login aggregator through which the program offers the WeChat QR-code login.
// Free functions without state: step 1 builds the connect address from the login values, step 2 asks
// for the QR login page's address, the resolution follows an address's redirects, ExtractAuthCode takes
// the authorization code out of the redirect address, and step 4 exchanges that code for the user's
// information. Every failure ends in the empty result; nothing throws. Any thread may call them.
//
// Each transfer is bounded by CurlUtil's login time-out and speaks https only. The app key and the
// authorization code never reach a log line or standard output: every line written here goes through
// ForLog first.

#include "Util/StringMap.h"

#include <atomic>
#include <string>

namespace CaiHongLogin {

// True when a login service is configured: the login site names a host. Without one no login can
// start, and nothing is sent.
bool IsConfigured();

// login_site + "/connect.php?act=login&appid=" + appid + "&appkey=" + appkey + "&type=" + type +
// "&redirect_uri=" + the redirect address, the values inserted as they are.
std::string Get_connect_url_step1(const std::string& type);
// The "qrcode" text of the reply to the step-1 address, or "".
std::string Get_jump_url_step2(const std::string& url);
// The address reached after the redirects of url (url itself without any), or "".
// `cancelled` (when given) ends the transfer early once it is set; the result is then "".
std::string Get_jump_url_effective_step2(const std::string& url, const std::atomic<bool>* cancelled = nullptr);
// The reply's members except "code", each as text; empty on any failure. `cancelled` as above.
StringMap Get_Wx_UserInfo_step4(const std::string& code, const std::atomic<bool>* cancelled = nullptr);

// The text with the values of every "appkey=" and "code=" parameter replaced by "***" and the backend
// host, the access token, the aggregator's host and the app key replaced as ServerLog::Redact does.
std::string ForLog(const std::string& text);
// One log line of the login, through ForLog.
void LogLine(const std::string& line);

} // namespace CaiHongLogin

// The authorization code of an address: the text after the first "code=" (anywhere in it) up to the
// next "&", or "" when there is no "code=".
std::string ExtractAuthCode(const std::string& url);
