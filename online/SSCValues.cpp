/*
 * Holds the nine server-configurable values in one process-wide object, built on first use, with
 * each value in its own GuardedString behind static getters and setters. Defaults come from
 * deployment settings or fixed text when that object is built. ApplySSC later overwrites any of
 * them from a successful configuration reply, through a table of key, setter and secrecy flag.
 * GetLoginRedirectUrl turns a relative stored redirect into an absolute address on the backend.
 */
#include "online/SSCValues.h"

#include "Util/AppGlobals.h"
#include "Util/GuardedString.h"
#include "Util/LogUtil.h"
#include "Util/StringUtil.h"

namespace {

// An empty setting counts as unset: when GetDeploymentSetting gives "", the fallback text is used
// instead.
std::string settingOr(const char* key, const char* fallback)
{
    const std::string value = GetDeploymentSetting(key);
    return value.empty() ? std::string(fallback) : value;
}

// The member initializers run when values() first builds the object, so the deployment settings
// are read then and not at program load.
struct Values
{
    GuardedString login_site{GetDeploymentSetting("login/site")};
    GuardedString login_appid{settingOr("login/appid", "1292")};
    GuardedString login_appkey{GetDeploymentSetting("login/appkey")};
    GuardedString login_redirect_url{settingOr("login/redirect_url", "g_login_redirect_url_x1")};
    GuardedString support_email{GetDeploymentSetting("support/email")};
    GuardedString support_QQ{GetDeploymentSetting("support/qq")};
    GuardedString support_wechat{"qelvortisoft"};
    GuardedString show_pop{"false"};
    GuardedString pop_msg{""};
};

// Built on first use (thread-safe), in the order of the members.
Values& values()
{
    static Values v;
    return v;
}

} // namespace

// Each getter goes through values(), so the first call from any thread builds every default at
// once.
std::string SSCValues::Get_login_site() { return values().login_site.get(); }
std::string SSCValues::Get_login_appid() { return values().login_appid.get(); }
std::string SSCValues::Get_login_appkey() { return values().login_appkey.get(); }
std::string SSCValues::Get_support_email() { return values().support_email.get(); }
std::string SSCValues::Get_support_QQ() { return values().support_QQ.get(); }
std::string SSCValues::Get_support_wechat() { return values().support_wechat.get(); }
std::string SSCValues::Get_show_pop() { return values().show_pop.get(); }
std::string SSCValues::Get_pop_msg() { return values().pop_msg.get(); }
std::string SSCValues::Get_login_redirect_url_raw() { return values().login_redirect_url.get(); }

void SSCValues::Set_login_site(const std::string& value) { values().login_site.set(value); }
void SSCValues::Set_login_appid(const std::string& value) { values().login_appid.set(value); }
void SSCValues::Set_login_appkey(const std::string& value) { values().login_appkey.set(value); }
void SSCValues::Set_login_redirect_url(const std::string& value) { values().login_redirect_url.set(value); }
void SSCValues::Set_support_email(const std::string& value) { values().support_email.set(value); }
void SSCValues::Set_support_QQ(const std::string& value) { values().support_QQ.set(value); }
void SSCValues::Set_support_wechat(const std::string& value) { values().support_wechat.set(value); }
void SSCValues::Set_show_pop(const std::string& value) { values().show_pop.set(value); }
void SSCValues::Set_pop_msg(const std::string& value) { values().pop_msg.set(value); }

// The test is a plain prefix, so "https" values pass too. Any other value is joined to the base
// with one slash: "cb" under base B gives B + "/cb".
std::string GetLoginRedirectUrl()
{
    const std::string v = values().login_redirect_url.get();
    if (StringUtil::starts_with(v, "http"))
        return v;
    return GetBackendBaseUrl() + "/" + v;
}

namespace ServerLog {

void ApplySSC(StringMap ssc)
{
    if (ssc.empty()) {
        LogUtil::LogInfo("ServerLog::ApplySSC, ssc is empty, exit ApplySSC.");
        return;
    }
    // A reply with no "code", or with any code other than "success", changes nothing; the failure
    // message is logged when the reply has one.
    const auto code = ssc.find("code");
    if (code == ssc.end()) {
        LogUtil::LogInfo("ServerLog::ApplySSC, no code field in ssc, exit ApplySSC.");
        return;
    }
    if (code->second != "success") {
        const auto msg = ssc.find("msg");
        LogUtil::LogInfo("ServerLog::ApplySSC, ssc get failed with error:" +
                         (msg == ssc.end() ? std::string() : msg->second));
        return;
    }

    struct Setter
    {
        const char* key;
        void (*set)(const std::string&);
        // The aggregator's app key is a secret: its value is never logged.
        bool secret;
    };
    // Keys are matched exactly, case included; a reply member whose key is not in this table is
    // ignored.
    static const Setter kSetters[] = {
        {"login_site", &SSCValues::Set_login_site, false},
        {"login_appid", &SSCValues::Set_login_appid, false},
        {"login_appkey", &SSCValues::Set_login_appkey, true},
        {"login_redirect_url", &SSCValues::Set_login_redirect_url, false},
        {"support_email", &SSCValues::Set_support_email, false},
        {"support_QQ", &SSCValues::Set_support_QQ, false},
        {"support_wechat", &SSCValues::Set_support_wechat, false},
        {"show_pop", &SSCValues::Set_show_pop, false},
        {"pop_msg", &SSCValues::Set_pop_msg, false},
    };
    for (const Setter& s : kSetters) {
        const auto member = ssc.find(s.key);
        // Only keys present in the reply are applied; an absent key keeps its current value. A
        // present key whose value is all blanks sets the value to "".
        if (member == ssc.end())
            continue;
        const std::string t = StringUtil::trim(member->second);
        s.set(t);
        // The key is always logged; its value only in debug mode, and never for a secret entry.
        std::string line = std::string("ServerLog::ApplySSC, ") + s.key + ":";
        if (IsDebugMode() && !s.secret)
            line += t;
        LogUtil::LogInfo(line);
    }
}

} // namespace ServerLog
