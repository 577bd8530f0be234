#pragma once
// What the login tests share: the local HTTPS server playing the aggregator (its connect, callback,
// QR, return and avatar pages), the login values pointing at it, and the account files.

#include "tests/common/Pictures.h"
#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"
#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "online/CurlUtil.h"
#include "online/SSCValues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace LoginFixture {

inline const char* appKey() { return "k3yS3cretAppKey77"; }
inline const char* qrAuthHost() { return "open.weixin.test"; }

// Starts the server, makes its CA the trusted one and points the login values at it. The login
// steps are bounded at `timeoutSeconds`.
inline bool start(TestBackend& backend, long timeoutSeconds = 2)
{
    if (!backend.start())
        return false;
    backend.enterWorkingFolder();
    CurlUtil::Limits limits;
    limits.loginTimeout = timeoutSeconds;
    limits.connectTimeout = 2;
    CurlUtil::SetLimits(limits);
    SSCValues::Set_login_site(backend.base().toStdString());
    SSCValues::Set_login_appid("12");
    SSCValues::Set_login_appkey(appKey());
    SSCValues::Set_login_redirect_url((backend.base() + QStringLiteral("/login_redirect")).toStdString());
    qputenv("VIDMORA_LOGIN_QR_AUTH_HOST", qrAuthHost());
    return true;
}

inline QString redirectAddress(const TestBackend& backend)
{
    return backend.base() + QStringLiteral("/login_redirect");
}

// A small picture, the avatar the server hands out.
inline QByteArray avatarBytes()
{
    return TestSupport::filledPicture(QSize(64, 48), QColor(200, 40, 40), "PNG");
}

inline QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The callback's user: "social_uid", "nickname" and "faceimg" (the server's avatar page).
inline QJsonObject user(const TestBackend& backend, const QString& uid = QStringLiteral(" 42 "),
                        const QString& nickname = QStringLiteral("Ann"))
{
    return QJsonObject{{"code", 0},
                       {"social_uid", uid},
                       {"nickname", nickname},
                       {"faceimg", backend.base() + QStringLiteral("/face.jpg")}};
}

// The aggregator's pages for a login that succeeds: the connect reply naming the QR page, the QR
// page, the return page redirecting to the redirect address with a code, the callback and the avatar.
inline bool serveWholeLogin(TestBackend& backend, const QJsonObject& callback)
{
    const QByteArray qrPage =
        "<html><body><p>scan me</p><script>setTimeout(function(){location.href='/return.php?state=s1';},300);"
        "</script></body></html>";
    return backend.replyWhen("/connect.php", "act=login", 200,
                             json({{"code", 0}, {"qrcode", backend.base() + QStringLiteral("/qr")}})) &&
           backend.behave("/qr", TestBackend::replyWith(200, qrPage, QStringLiteral("text/html"))) &&
           backend.redirect("/return.php", redirectAddress(backend) + QStringLiteral("?code=R3tC0de&state=s1")) &&
           backend.behave("/login_redirect", TestBackend::replyWith(200, "<html><body>ok</body></html>",
                                                                    QStringLiteral("text/html"))) &&
           backend.replyWhen("/connect.php", "act=callback", 200, json(callback)) &&
           backend.behave("/face.jpg", TestBackend::replyWith(200, avatarBytes(), QStringLiteral("image/png")));
}

inline QString accountFile(const std::string& name)
{
    return QString::fromStdString(OSUtil::PathJoin(GetAppDataDir(), name));
}

inline void removeAccountFiles()
{
    for (const std::string& name : {GetUidFileName(), GetNicknameFileName(), GetFaceImgFileName()})
        QFile::remove(accountFile(name));
}

// "uid,nickname,faceimg": which of the three account files exist, as "1" or "0".
inline QString accountFilesPresent()
{
    QStringList present;
    for (const std::string& name : {GetUidFileName(), GetNicknameFileName(), GetFaceImgFileName()})
        present << (QFile::exists(accountFile(name)) ? QStringLiteral("1") : QStringLiteral("0"));
    return present.join(QLatin1Char(','));
}

} // namespace LoginFixture
