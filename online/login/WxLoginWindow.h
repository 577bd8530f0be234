#pragma once
// The modal WeChat QR-code login window. It embeds a browser on the QR login page and looks at the
// browser's address every 500 ms: the aggregator's "return.php" page is resolved here (its redirects
// followed) and the browser sent on; once the browser reaches the redirect address, the authorization
// code in it is exchanged for the user's information, "uid.dat" and "nickname.dat" are written, the
// avatar is downloaded into "faceimg.jpg" (at most CurlUtil's picture cap: a larger one fails the
// login as any failed avatar download does), and the window ends with a result that the caller reads after
// exec().
//
// The network steps run on Qt's global thread pool, each bounded by the login time-out, while the
// window stays responsive: cancelling or closing it during a step ends the login at once, and the
// step's late answer is dropped (it never writes an account file). Escape counts as the close button.

#include "Util/StringMap.h"
#include "online/login/EmbeddedBrowser.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QRect>

#include <atomic>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

class WxLoginWindow : public QDialog
{
    Q_OBJECT
public:
    WxLoginWindow(QWidget* parent, const std::string& wx_qrcode_url);
    ~WxLoginWindow() override;

    bool IsLoginSuccess() const { return loginSuccess; }
    // "" while there is no result; "success" or the reason of the failure.
    std::string GetLoginError() const { return login_error; }

    // The browser that windows made from now on embed; an empty factory restores Qt WebEngine.
    static void SetBrowserFactory(EmbeddedBrowserFactory factory);
    // Where the avatar is downloaded before it is renamed over the account's picture; a download that
    // was cut off (the program ended or crashed) leaves it behind.
    static std::string AvatarPartFile(const std::string& faceimgFile) { return faceimgFile + ".part"; }
    EmbeddedBrowser* browser() const { return axWidget.get(); }
    // True while a network step of the login runs.
    bool IsBusy() const;

    // The reasons a login ends with.
    static const char* const kReasonSuccess;
    static const char* const kReasonNoAuthCode;
    static const char* const kReasonNoUserInfo;
    static const char* const kReasonNoUserId;
    static const char* const kReasonAvatarFailed;
    static const char* const kReasonFilesMissing;
    static const char* const kReasonCancel;
    static const char* const kReasonClose;

    // One look at the browser's address, every 500 ms while there is no result and no step runs.
    void on_timer_tick();

public slots:
    void on_btnCancel_clicked();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LoginFailed(const std::string& reason);
    void LoginSucceeded();
    // Sets the result once; stops the timer and drops any step still running.
    bool setResult(bool success, const std::string& reason);
    bool hasResult() const { return loginSuccess || !login_error.empty(); }

    void showBrowser();
    void showLoading();
    void exchangeCode(const std::string& code);
    void userInfoArrived(const StringMap& wx_info);
    void avatarArrived(int curl_code, int http_code);
    void returnPageResolved(const std::string& resolved);

    struct Download;

    std::unique_ptr<EmbeddedBrowser> axWidget;
    QPushButton* btnCancel = nullptr;
    QLabel* lbInfo = nullptr;
    QLabel* lbLoading = nullptr;
    std::string wx_qrcode_url;
    bool loginSuccess = false;
    std::string login_error;
    QTimer* timer = nullptr;
    const QRect browserRect{10, 90, 300, 230};

    QFutureWatcher<StringMap> userInfoWatcher;
    QFutureWatcher<std::string> resolveWatcher;
    QFutureWatcher<void> avatarWatcher;
    std::shared_ptr<Download> avatar;
    // Set once the window has its result; the pool's transfers share it, since they may outlive the
    // window.
    std::shared_ptr<std::atomic<bool>> transfersCancelled = std::make_shared<std::atomic<bool>>(false);
};
