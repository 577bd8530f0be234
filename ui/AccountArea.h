#pragma once
// The main window's account: the saved login restored at start-up from the account files in the
// "appdata" folder ("uid.dat", "nickname.dat", "faceimg.jpg"), the WeChat QR-code login through the
// waiting dialog and the login window, the avatar, "Logged in" and the nickname as tool tip shown for a
// logged-in user (refreshed at start-up, login and logout), and the logout. The placement of the account area belongs to the window's layout pass, which this object asks
// for after every login and logout. GUI thread only.

#include <QImage>
#include <QObject>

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

protected:
    // Keeps the avatar scaled to the size its label really has.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAccount();
    void scaleAvatar();

    QWidget* window;
    QLabel* lbIcon;
    QLabel* lbName;
    std::function<void()> relayout;
    QImage avatar;
};
