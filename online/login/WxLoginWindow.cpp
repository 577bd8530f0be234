#include "online/login/WxLoginWindow.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"
#include "online/CaiHongLogin.h"
#include "online/CurlUtil.h"
#include "online/SSCValues.h"
#include "online/login/WebEngineBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>
#include <mutex>

const char* const WxLoginWindow::kReasonSuccess = "success";
const char* const WxLoginWindow::kReasonNoAuthCode = "auth_code is empty";
const char* const WxLoginWindow::kReasonNoUserInfo = "wx_info is empty";
const char* const WxLoginWindow::kReasonNoUserId = "social_uid is empty";
const char* const WxLoginWindow::kReasonAvatarFailed = "download faceimg failed";
const char* const WxLoginWindow::kReasonFilesMissing = "uid_file,nickname_file,faceimg_file should all exist.";
const char* const WxLoginWindow::kReasonCancel = "User clicked CancelButton";
const char* const WxLoginWindow::kReasonClose = "User clicked CloseButton";

namespace {

EmbeddedBrowserFactory& browserFactory()
{
    static EmbeddedBrowserFactory factory;
    return factory;
}

QString u8(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string accountFile(const std::string& name)
{
    return OSUtil::PathJoin(GetAppDataDir(), name);
}

} // namespace

// The avatar arrives in a file of its own and replaces "faceimg.jpg" only once it is complete, so a
// failed or late download never leaves a partial picture. When the window has gone (or has its result)
// before the download ends, whichever side comes last removes the file.
struct WxLoginWindow::Download
{
    std::mutex mutex;
    std::string partPath;
    bool finished = false;
    bool abandoned = false;

    // On the pool thread, when the transfer has ended.
    void transferEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        if (abandoned)
            QFile::remove(u8(partPath));
    }
    // On the window's thread: nobody will take the file any more.
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        if (finished)
            QFile::remove(u8(partPath));
    }
};

namespace {

// The information text in 12-point bold where it fits its label; the English sentence with a long
// service name needs four lines at that size, and the browser sits right below, so the size steps
// down until the whole text fits (8 points at the least).
QFont infoFont(const QString& text, const QSize& room)
{
    QFont font(QStringLiteral("SimSun"), 12, 75);
    for (; font.pointSize() > 8; font.setPointSize(font.pointSize() - 1)) {
        const QSize needed = QFontMetrics(font)
                                 .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, text)
                                 .size();
        if (needed.width() <= room.width() && needed.height() <= room.height())
            break;
    }
    return font;
}

} // namespace

WxLoginWindow::WxLoginWindow(QWidget* parent, const std::string& url)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("WxLoginWindow"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(tr("Cancel login"));
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbLoading = new QLabel(this);
    lbLoading->setObjectName(QStringLiteral("lbLoading"));

    setWindowTitle(tr("Please scan WeChat QR code to login"));
    setFixedSize(320, 370);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    wx_qrcode_url = url;
    Util::Trace("wx_qrcode_url:" + CaiHongLogin::ForLog(wx_qrcode_url));

    // The service's name as the user reads it: its host, or the name a translation gives it.
    QString service = u8(StringUtil::replace_all(SSCValues::Get_login_site(), "https://", ""));
    const std::string aggregator = GetLoginAggregatorHost();
    if (!aggregator.empty() && service.toStdString() == aggregator)
        service = QCoreApplication::translate("WxLoginWindow", aggregator.c_str());
    const std::string language = GetLanguage();
    QString info;
    if (language == "cn")
        info = QStringLiteral("      ") + tr("Please scan WeChat QR code to login") + QStringLiteral("\n") +
               tr("We use login service of") + service + tr("please rest assured to use") + QStringLiteral(".");
    else if (language == "en")
        info = tr("Please scan WeChat QR code to login") + QStringLiteral(",") + tr("We use login service of") +
               QStringLiteral(" ") + service + QStringLiteral(",") + tr("please rest assured to use") +
               QStringLiteral(".");
    lbInfo->setTextFormat(Qt::PlainText);
    lbInfo->setText(info);
    lbInfo->move(10, 10);
    lbInfo->resize(300, 70);
    lbInfo->setWordWrap(true);
    lbInfo->setFont(infoFont(info, lbInfo->size()));

    const EmbeddedBrowserFactory& factory = browserFactory();
    axWidget = factory ? factory(this, browserRect) : WebEngineBrowser::Create(this, browserRect);
    axWidget->setGeometry(browserRect);
    lbLoading->setEnabled(false);
    lbLoading->hide();
    btnCancel->move(110, 330);
    btnCancel->resize(100, 30);
    QMetaObject::connectSlotsByName(this);

    axWidget->navigate(u8(wx_qrcode_url));

    connect(&userInfoWatcher, &QFutureWatcherBase::finished, this,
            [this]() { userInfoArrived(userInfoWatcher.result()); });
    connect(&resolveWatcher, &QFutureWatcherBase::finished, this,
            [this]() { returnPageResolved(resolveWatcher.result()); });

    timer = new QTimer(this);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, &WxLoginWindow::on_timer_tick);
    timer->start();
}

WxLoginWindow::~WxLoginWindow()
{
    if (avatar)
        avatar->abandon();
    timer->stop();
    delete timer;
    timer = nullptr;
}

void WxLoginWindow::SetBrowserFactory(EmbeddedBrowserFactory factory)
{
    browserFactory() = std::move(factory);
}

bool WxLoginWindow::IsBusy() const
{
    return userInfoWatcher.isRunning() || resolveWatcher.isRunning() || avatarWatcher.isRunning();
}

void WxLoginWindow::showBrowser()
{
    axWidget->setEnabled(true);
    axWidget->setVisible(true);
    lbLoading->setEnabled(false);
    lbLoading->hide();
}

void WxLoginWindow::showLoading()
{
    axWidget->setEnabled(false);
    axWidget->setVisible(false);
    lbLoading->setEnabled(true);
    lbLoading->setText(tr("loading"));
    lbLoading->setGeometry(browserRect);
    lbLoading->setFont(QFont(QStringLiteral("微软雅黑"), 24, 75));
    lbLoading->show();
}

void WxLoginWindow::on_timer_tick()
{
    if (hasResult() || IsBusy())
        return;
    const std::string address = axWidget->currentUrl().toStdString();
    const std::string redirect = GetLoginRedirectUrl();
    const std::string qrAuthHost = GetLoginQrAuthHost();

    if (!redirect.empty() && address.find(redirect) != std::string::npos) {
        showBrowser();
        const std::string code = ExtractAuthCode(address);
        if (code.empty()) {
            CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, login failed:auth_code is empty!");
            LoginFailed(kReasonNoAuthCode);
            return;
        }
        exchangeCode(code);
    } else if (!qrAuthHost.empty() && address.find(qrAuthHost) != std::string::npos) {
        showBrowser();
        if (IsDebugMode())
            CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick,contain qr auth host: inner_browser_url:" + address);
    } else if (address.find("return.php") != std::string::npos) {
        if (IsDebugMode())
            CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick,contain return.php: inner_browser_url:" + address);
        showLoading();
        // The resolution runs on the pool: a stalled aggregator leaves the window free to cancel.
        timer->stop();
        const std::shared_ptr<std::atomic<bool>> flag = transfersCancelled;
        resolveWatcher.setFuture(QtConcurrent::run(
            [address, flag]() { return CaiHongLogin::Get_jump_url_effective_step2(address, flag.get()); }));
    } else {
        showBrowser();
        if (IsDebugMode())
            CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick,inner_browser_url:" + address +
                                  ",redirect_url:" + redirect);
    }
}

void WxLoginWindow::returnPageResolved(const std::string& resolved)
{
    if (hasResult())
        return;
    axWidget->setEnabled(true);
    axWidget->navigate(u8(resolved));
    showBrowser();
    timer->start();
}

void WxLoginWindow::exchangeCode(const std::string& code)
{
    timer->stop();
    const std::shared_ptr<std::atomic<bool>> flag = transfersCancelled;
    userInfoWatcher.setFuture(
        QtConcurrent::run([code, flag]() { return CaiHongLogin::Get_Wx_UserInfo_step4(code, flag.get()); }));
}

void WxLoginWindow::userInfoArrived(const StringMap& wx_info)
{
    if (hasResult())
        return;
    if (wx_info.empty()) {
        CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, wx_info is empty!");
        LoginFailed(kReasonNoUserInfo);
        return;
    }
    auto member = [&wx_info](const char* name) {
        const auto it = wx_info.find(name);
        return it == wx_info.end() ? std::string() : it->second;
    };
    const std::string uid = member("social_uid");
    const std::string nickname = member("nickname");
    const std::string faceimg = member("faceimg");
    const std::string uidFile = accountFile(GetUidFileName());
    const std::string nicknameFile = accountFile(GetNicknameFileName());
    const std::string faceimgFile = accountFile(GetFaceImgFileName());
    CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, UID:" + uid + ",nickname:" + nickname + ",faceimg:" +
                          faceimg + ",uid_file:" + uidFile + ",nickname_file:" + nicknameFile +
                          ",faceimg_file:" + faceimgFile);
    // Without a user there is no account: nothing is written.
    if (StringUtil::trim(uid).empty()) {
        CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, social_uid is empty!");
        LoginFailed(kReasonNoUserId);
        return;
    }
    // A file that cannot be written would otherwise pass the existence test below as an older one.
    std::string reason;
    const std::string unsaved = !TxtUtil::WriteUtf8File(uidFile, uid, &reason)                ? uidFile
                                 : !TxtUtil::WriteUtf8File(nicknameFile, nickname, &reason) ? nicknameFile
                                                                                             : std::string();
    if (!unsaved.empty()) {
        CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, save failed:" + unsaved + "," + reason);
        LoginFailed(kReasonFilesMissing);
        return;
    }

    avatar = std::make_shared<Download>();
    avatar->partPath = AvatarPartFile(faceimgFile);
    std::shared_ptr<Download> download = avatar;
    auto result = std::make_shared<std::pair<int, int>>(-1, -1);
    connect(&avatarWatcher, &QFutureWatcherBase::finished, this,
            [this, result]() { avatarArrived(result->first, result->second); });
    const std::shared_ptr<std::atomic<bool>> flag = transfersCancelled;
    avatarWatcher.setFuture(QtConcurrent::run([download, faceimg, result, flag]() {
        CurlUtil::Options options;
        options.timeout = CurlUtil::GetLimits().loginTimeout;
        options.cancelled = flag.get();
        // The picture may come over plain http; nothing secret travels with it.
        options.allowHttp = true;
        // A reply far larger than any avatar fails as a download that cannot be had.
        options.maxBytes = CurlUtil::GetLimits().maxPictureBytes;
        int curl_code = -1;
        int http_code = -1;
        if (!faceimg.empty())
            CurlUtil::DownloadFile(faceimg, download->partPath, curl_code, http_code, options);
        *result = {curl_code, http_code};
        download->transferEnded();
    }));
}

void WxLoginWindow::avatarArrived(int curl_code, int http_code)
{
    const std::string faceimgFile = accountFile(GetFaceImgFileName());
    if (hasResult())
        return;
    const QString part = u8(avatar->partPath);
    if (curl_code != 0 || http_code != 200) {
        CaiHongLogin::LogLine("WxLoginWindow::on_timer_tick, download faceimg failed!");
        QFile::remove(part);
        LoginFailed(kReasonAvatarFailed);
        return;
    }
    // rename(2) replaces the old picture in one step; when it cannot, the picture is not stored.
    const bool stored = std::rename(avatar->partPath.c_str(), faceimgFile.c_str()) == 0;
    if (!stored)
        QFile::remove(part);
    if (stored && OSUtil::Exists(accountFile(GetUidFileName())) &&
        OSUtil::Exists(accountFile(GetNicknameFileName())) && OSUtil::Exists(faceimgFile))
        LoginSucceeded();
    else
        LoginFailed(kReasonFilesMissing);
}

bool WxLoginWindow::setResult(bool success, const std::string& reason)
{
    if (hasResult())
        return false;
    loginSuccess = success;
    login_error = reason;
    timer->stop();
    // A window with its result wants no more answers: a transfer still running (a stalled callback,
    // return page or avatar) ends at its next progress tick instead of at its time-out.
    transfersCancelled->store(true);
    if (avatar && !success) {
        avatar->abandon();
        // "uid.dat" and "nickname.dat" are new; an older picture beside them would pass for this
        // user's at the next start.
        const std::string faceimgFile = accountFile(GetFaceImgFileName());
        if (OSUtil::Exists(faceimgFile))
            OSUtil::DeleteFile(faceimgFile);
    }
    return true;
}

void WxLoginWindow::LoginFailed(const std::string& reason)
{
    if (!setResult(false, reason))
        return;
    if (reason != kReasonCancel && reason != kReasonClose) {
        QMessageBox box(QMessageBox::Information, tr("Information"), tr("Login failed:") + u8(reason),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    close();
}

void WxLoginWindow::LoginSucceeded()
{
    if (!setResult(true, kReasonSuccess))
        return;
    QMessageBox box(QMessageBox::Information, tr("Information"), tr("Login success"), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close();
}

void WxLoginWindow::on_btnCancel_clicked()
{
    LoginFailed(kReasonCancel);
}

void WxLoginWindow::reject()
{
    // Escape ends the window as its close button does, with a reason.
    setResult(false, kReasonClose);
    QDialog::reject();
}

void WxLoginWindow::closeEvent(QCloseEvent* event)
{
    setResult(false, kReasonClose);
    QDialog::closeEvent(event);
    event->accept();
}
