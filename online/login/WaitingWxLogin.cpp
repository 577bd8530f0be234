/*
 * Shows a waiting dialog while a background task works out the address of the QR login page, then
 * keeps that address for the caller. The constructor starts the task at once. The task's lambda
 * fills a shared string, and the finishing lambda copies it into wxQrcodeUrl and emits
 * signal_close_waiting_window with the type. do_thread chains the connect, jump and
 * effective-address steps of CaiHongLogin and turns any exception into an empty result.
 */
#include "online/login/WaitingWxLogin.h"
#include "ui_WaitingWxLogin.h"

#include "Util/AppGlobals.h"
#include "Util/Trace.h"
#include "online/CaiHongLogin.h"
#include "online/ServerLog.h"

#include <memory>

WaitingWxLogin::WaitingWxLogin(QWidget* parent, const std::string& type)
    : Util::WaitingDialog(parent)
    , ui(new Ui::WaitingWxLogin)
{
    ui->setupUi(this);
    setUpAnimation(ui->label_gif);

    // The result travels in a holder of its own, which the task shares with the dialog's end of it.
    auto result = std::make_shared<std::string>();
    const QString typeText = QString::fromStdString(type);
    // type is captured by value, so the task keeps its own copy after the constructor's reference
    // argument is gone.
    startTask([type, result]() { *result = do_thread(type); },
              [this, result, typeText]() {
                  wxQrcodeUrl = *result;
                  emit signal_close_waiting_window(typeText);
              });
}

WaitingWxLogin::~WaitingWxLogin()
{
    delete ui;
}

std::string WaitingWxLogin::do_thread(std::string type)
{
    Util::Trace("WaitingWxLogin::do_thread begin:" + type);
    std::string resolved;
    try {
        ServerLog::AppLogs_new_thread("info", "start login");
        const std::string connectUrl = CaiHongLogin::Get_connect_url_step1(type);
        // Outside debug mode the address itself stays out of the log, and only a note is written.
        if (IsDebugMode())
            CaiHongLogin::LogLine("WaitingWxLogin::do_thread,connect_url_step1:" + connectUrl);
        else
            CaiHongLogin::LogLine("WaitingWxLogin::do_thread,connect_url_step1 generated.");
        const std::string jumpUrl = CaiHongLogin::Get_jump_url_step2(connectUrl);
        CaiHongLogin::LogLine("WaitingWxLogin::do_thread,jump_url_step2:" + (IsDebugMode() ? jumpUrl : std::string()));
        // This is the address after following the jump address's redirects; if an earlier step
        // throws, the function returns an empty string.
        resolved = CaiHongLogin::Get_jump_url_effective_step2(jumpUrl);
        CaiHongLogin::LogLine("WaitingWxLogin::do_thread,jump_url_effective_step2:" +
                              (IsDebugMode() ? resolved : std::string()));
    } catch (...) {
        // Whatever went wrong, the dialog must close: it is modal, frameless and ignores Escape.
        resolved.clear();
    }
    Util::Trace("WaitingWxLogin::do_thread end:" + type);
    return resolved;
}

void WaitingWxLogin::slot_close_waiting_window(QString)
{
    finishWaiting();
}
