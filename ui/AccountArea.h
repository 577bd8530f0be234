#pragma once
// The main window's account: the saved login restored at start-up from the account files in the
// "appdata" folder ("uid.dat", "nickname.dat", "faceimg.jpg"), the WeChat QR-code login through the
// waiting dialog and the login window, the avatar, "Logged in" and the nickname as tool tip shown for a
// logged-in user (refreshed at start-up, login and logout), and the logout. The avatar is decoded at
// the size its label shows it, and not at all when it is too large (ReadAvatar): the account then shows
// no picture, as with an unreadable one. The placement of the account area belongs to the window's layout pass, which this object asks
// for after every login and logout. GUI thread only.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

class AccountArea : public QObject
{
    Q_OBJECT
public:
    // `relayout` runs the window's layout pass.
    AccountArea(QWidget* window, QLabel* lbIcon, QLabel* lbName, std::function<void()> relayout);

    // Logged in exactly when all three account files exist.
    void load_login_state();
    // Runs the two login dialogs; on success stores and shows the account.
    void wechat_login();
    // Asks, then deletes the account files and resets the login state.
    void user_logout();
    // Logs out when logged in, logs in otherwise.
    void slot_loginAction_trigger();

    // The most pixels an avatar may have; a larger picture is not decoded at all.
    static constexpr qint64 kMaxAvatarPixels = qint64(4096) * 4096;
    // The picture of the file decoded at the size it is shown at (`shown`, keeping its shape, never
    // enlarged; its own size when `shown` is empty). The size is read from the file's header first: a
    // null image, and the reason in `refusal`, when the file is no picture, names no size, or has more
    // than kMaxAvatarPixels pixels.
    static QImage ReadAvatar(const QString& path, const QSize& shown, QString* refusal = nullptr);

protected:
    // Keeps the avatar scaled to the size its label really has.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAccount();
    // Decodes the account's picture for the label's size.
    void readAvatar();
    void scaleAvatar();

    QWidget* window;
    QLabel* lbIcon;
    QLabel* lbName;
    std::function<void()> relayout;
    // The picture as decoded for the label's size (fixed by the form).
    QImage avatar;
};
