/*
 * Manages the account corner of the main window. At start it removes leftovers of interrupted
 * saves and shows the saved login when the id, nickname and avatar files all exist. The action
 * slot either logs out after a confirmation or runs the two login dialogs. Showing an account sets
 * the name label and a tooltip from the saved nickname, and starts the avatar decoder, whose
 * answer arrives in avatarDecoded. The kept image is rescaled into the icon label on its resizes
 * through the event filter. Logging in or out updates the process-wide login state and calls the
 * layout callback.
 */
#include "ui/AccountArea.h"

#include "Util/AppGlobals.h"
#include "Util/Trace.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/TxtUtil.h"
#include "online/CaiHongLogin.h"
#include "online/ServerLog.h"
#include "online/login/WaitingWxLogin.h"
#include "online/login/WxLoginWindow.h"
#include "ui/AvatarDecoder.h"
#include "ui/LabelPicture.h"
#include "ui/MsgBoxUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <string>

namespace {

// Every account file lives in the app data folder; the given file name is joined onto it.
std::string accountFile(const std::string& name)
{
    return OSUtil::PathJoin(GetAppDataDir(), name);
}

// Whitespace around the saved id, such as a trailing newline, is trimmed.
std::string storedUserId()
{
    return StringUtil::trim(TxtUtil::ReadUtf8File(accountFile(GetUidFileName())));
}

} // namespace

AccountArea::AccountArea(QWidget* w, QLabel* icon, QLabel* name, std::function<void()> layoutPass)
    : QObject(w)
    , window(w)
    , lbIcon(icon)
    , lbName(name)
    , relayout(std::move(layoutPass))
    , decoder(new AvatarDecoder(this))
{
    // Watching the icon label lets the avatar be rescaled whenever the label changes size.
    lbIcon->installEventFilter(this);
    connect(decoder, &AvatarDecoder::decoded, this, &AccountArea::avatarDecoded);
}

// Acts only on the icon label's resizes and returns what the base filter returns, so the event
// still reaches the label.
bool AccountArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbIcon && event->type() == QEvent::Resize)
        scaleAvatar();
    return QObject::eventFilter(watched, event);
}

void AccountArea::readAvatar()
{
    const QString path = QString::fromStdString(accountFile(GetFaceImgFileName()));
    // The earlier picture is dropped first, so a resize before the new answer draws nothing stale.
    avatar = QImage();
    // Decoded in the screen's pixels: twice the label's size where the desktop scales the window by 2.
    const QSize shown = lbIcon->size().expandedTo(lbIcon->minimumSize()).expandedTo(QSize(1, 1));
    decoder->start(path, LabelPicture::DeviceSize(shown, lbIcon->devicePixelRatioF()));
}

// A null picture arrives with the reason it was refused. The signal tells listeners whether a
// picture is now kept.
void AccountArea::avatarDecoded(const QImage& picture, const QString& refusal)
{
    avatar = picture;
    if (avatar.isNull())
        LogUtil::LogInfo("AccountArea::showAccount, the avatar is not shown, " + refusal.toStdString());
    else
        scaleAvatar();
    emit avatarSettled(!avatar.isNull());
}

void AccountArea::scaleAvatar()
{
    // There is nothing to scale without a picture or into a zero-sized label.
    if (avatar.isNull() || lbIcon->size().isEmpty())
        return;
    LabelPicture::Show(lbIcon, avatar);
}

void AccountArea::showAccount()
{
    // The label is without a picture until the decoder's answer.
    lbIcon->clear();
    readAvatar();
    lbIcon->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lbIcon->show();
    lbName->setTextFormat(Qt::PlainText);
    lbName->setText(QCoreApplication::translate("Widget", "Logged in"));
    // The nickname is chosen by whoever logs in: shown as plain text, never as markup. It is read here,
    // when the login state changes, not on every layout pass.
    // A tooltip grows with its text: a nickname longer than names are is cut, marked with "…", so that
    // its tip stays a line or two on the screen.
    const std::string nickname = TxtUtil::ReadUtf8File(accountFile(GetNicknameFileName()));
    QString shownName = QString::fromStdString(nickname);
    const int longestName = 40;
    // For example, a 50-character nickname keeps its first 40 characters plus the ellipsis. If the
    // 40th is the first half of a surrogate pair, 39 are kept, so no half character shows.
    if (shownName.size() > longestName) {
        int cut = longestName;
        if (shownName.at(cut - 1).isHighSurrogate())
            --cut;
        shownName = shownName.left(cut) + QStringLiteral("…");
    }
    // An empty file gives no tooltip at all, and convertFromPlainText escapes markup characters so
    // the nickname shows literally.
    const QString tip = nickname.empty() ? QString() : Qt::convertFromPlainText(shownName, Qt::WhiteSpaceNormal);
    lbIcon->setToolTip(tip);
    lbName->setToolTip(tip);
}

void AccountArea::load_login_state()
{
    // The saved login is read here before any login of this run saves it again.
    for (const std::string& name : {GetUidFileName(), GetNicknameFileName()})
        for (const std::string& leftover : TxtUtil::RemoveInterruptedSaves(accountFile(name)))
            LogUtil::LogInfo("AccountArea::load_login_state,removed the temporary file of an interrupted save:" +
                             leftover);
    // The avatar's partial file is named by the login window, so it is looked for and removed
    // separately.
    const std::string avatarPart = WxLoginWindow::AvatarPartFile(accountFile(GetFaceImgFileName()));
    if (OSUtil::Exists(avatarPart) && OSUtil::DeleteFile(avatarPart))
        LogUtil::LogInfo("AccountArea::load_login_state,removed the temporary file of an interrupted save:" +
                         avatarPart);
    // All three files are needed; if any one is missing, the user counts as logged out.
    const bool allThere = OSUtil::Exists(accountFile(GetUidFileName())) &&
                          OSUtil::Exists(accountFile(GetNicknameFileName())) &&
                          OSUtil::Exists(accountFile(GetFaceImgFileName()));
    if (!allThere) {
        SetLoggedIn(false);
        LogUtil::LogInfo("User is not logged in.");
        return;
    }
    // The user id is read only after the check has found its file.
    showAccount();
    SetLoginType("wx");
    SetUserID(storedUserId());
    SetLoggedIn(true);
    LogUtil::LogInfo("User already logged in.");
}

void AccountArea::wechat_login()
{
    // Without a login service the login window would show an empty page naming no provider.
    if (!CaiHongLogin::IsConfigured()) {
        LogUtil::LogInfo("AccountArea::wechat_login, no login service configured, login skipped.");
        MsgBoxUtil::InfoLoginNotAvailable(window);
        return;
    }
    std::string qrcodeUrl;
    {
        // The waiting dialog is scoped so that it is closed before the login window opens; its QR
        // code address is copied out first.
        WaitingWxLogin waiting(window, "wx");
        waiting.exec();
        qrcodeUrl = waiting.GetWxQrcodeUrl();
    }
    WxLoginWindow login(window, qrcodeUrl);
    login.exec();
    const bool success = login.IsLoginSuccess();
    const std::string reason = login.GetLoginError();
    // A failed login changes no state, and only the trace and the server log record the reason.
    if (!success) {
        Util::Trace("Widget::wechat_login, login_success:false,login_error:" + reason);
        ServerLog::AppLogs_new_thread("info", "login failed,login_error:" + reason);
        return;
    }
    // Both are read from the account files after the login window closes, so this login's values
    // are logged.
    const std::string nickname = TxtUtil::ReadUtf8File(accountFile(GetNicknameFileName()));
    const std::string userId = storedUserId();
    showAccount();
    SetLoginType("wx");
    SetUserID(userId);
    SetLoggedIn(true);
    relayout();
    LogUtil::LogInfo("User logged in successfully,name:" + nickname);
    ServerLog::AppLogs_new_thread("info", "login success,UID:" + userId);
}

void AccountArea::user_logout()
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("Widget", "logout"),
                    QCoreApplication::translate("Widget", "Are you sure to logout") + QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    // Anything other than Yes, including closing the box, leaves the login untouched.
    if (MsgBoxUtil::Exec(box, window) != QMessageBox::Yes)
        return;
    // Kept before the id is overwritten with "logout", so the logs name the account that left.
    const std::string previous = GetUserID();
    for (const std::string& name : {GetUidFileName(), GetNicknameFileName(), GetFaceImgFileName()}) {
        const std::string path = accountFile(name);
        if (OSUtil::Exists(path))
            OSUtil::DeleteFile(path);
    }
    SetLoggedIn(false);
    SetLoginType("wx");
    SetUserID("logout");
    decoder->cancel();
    // The kept picture, the icon and both tooltips are cleared, since the files that fed them were
    // just deleted.
    avatar = QImage();
    lbIcon->clear();
    lbIcon->setToolTip(QString());
    lbName->setToolTip(QString());
    relayout();
    LogUtil::LogInfo("user logout :" + previous);
    ServerLog::AppLogs_new_thread("info", "user logout :" + previous);
}

void AccountArea::slot_loginAction_trigger()
{
    Util::Trace("slot_loginAction_trigger, was clicked.");
    // A single action toggles: when logged in it logs out, otherwise it starts a login.
    if (IsLoggedIn())
        user_logout();
    else
        wechat_login();
}
