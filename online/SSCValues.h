#pragma once
// The nine values that the backend's server-side configuration may change at every start: the
// social-login aggregator's address and credentials, the login redirect address, the support contacts
// and a notice shown at start. Each starts with its default and lives for the whole process; nothing is
// stored on disk. Every value has its own lock, so any thread may read or write any of them.
//
// The defaults of login_site, login_appkey, support_email and support_QQ are deployment settings
// ("login/site", "login/appkey", "support/email", "support/qq" of GetDeploymentSetting); login_appid
// and login_redirect_url may be overridden there too ("login/appid", "login/redirect_url"). The
// defaults are taken when a value is first used.

#include "Util/StringMap.h"

#include <string>

class SSCValues
{
public:
    static std::string Get_login_site();
    static std::string Get_login_appid();
    static std::string Get_login_appkey();
    static std::string Get_support_email();
    static std::string Get_support_QQ();
    static std::string Get_support_wechat();
    static std::string Get_show_pop();
    static std::string Get_pop_msg();

    static void Set_login_site(const std::string& value);
    static void Set_login_appid(const std::string& value);
    static void Set_login_appkey(const std::string& value);
    static void Set_login_redirect_url(const std::string& value);
    static void Set_support_email(const std::string& value);
    static void Set_support_QQ(const std::string& value);
    static void Set_support_wechat(const std::string& value);
    static void Set_show_pop(const std::string& value);
    static void Set_pop_msg(const std::string& value);

    // The stored login_redirect_url as it is (GetLoginRedirectUrl resolves it).
    static std::string Get_login_redirect_url_raw();
};

// The absolute login redirect address: login_redirect_url when it starts with "http", else the
// backend base address, "/" and the value.
std::string GetLoginRedirectUrl();

namespace ServerLog {
// Applies a server-side configuration: when its "code" is "success", every one of the nine keys that
// it holds replaces its value, trimmed of blanks. Logs what it did (never the values of secrets).
void ApplySSC(StringMap ssc);
} // namespace ServerLog
