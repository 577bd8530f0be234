#pragma once
// The main window's account: the saved login restored at start-up from the account files in the
// "appdata" folder ("uid.dat", "nickname.dat", "faceimg.jpg"), the WeChat QR-code login through the
// waiting dialog and the login window, the avatar, "Logged in" and the nickname as tool tip shown for a
// logged-in user (refreshed at start-up, login and logout), and the logout. The avatar is decoded by
// the decoder program (AvatarDecoder) at the size its label shows it, while the window goes on; the
// label shows it once it is ready, and stays without a picture when the file is refused or the
// decoder fails, as with an unreadable one. The placement of the account area belongs to the window's
// layout pass, which this object asks for after every login and logout. GUI thread only.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class AvatarDecoder;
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

signals:
    // The avatar's decode has ended: `shown` when the label has its picture.
    void avatarSettled(bool shown);

protected:
    // Keeps the avatar scaled to the size its label really has.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAccount();
    // Starts decoding the account's picture for the label's size.
    void readAvatar();
    void avatarDecoded(const QImage& picture, const QString& refusal);
    void scaleAvatar();

    QWidget* window;
    QLabel* lbIcon;
    QLabel* lbName;
    std::function<void()> relayout;
    AvatarDecoder* decoder;
    // The picture as decoded for the label's size (fixed by the form).
    QImage avatar;
};
