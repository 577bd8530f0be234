#include "online/login/WaitingWxLogin.h"
#include "ui_WaitingWxLogin.h"

#include "Util/AppGlobals.h"
#include "Util/Trace.h"
#include "online/CaiHongLogin.h"
#include "online/ServerLog.h"

#include <QCloseEvent>
#include <QMovie>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>


WaitingWxLogin::WaitingWxLogin(QWidget* parent, const std::string& type)
    : QDialog(parent)
    , ui(new Ui::WaitingWxLogin)
    , movie(nullptr)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground);

    movie = new QMovie(QStringLiteral("icon/loading.gif"));
    ui->label_gif->setMovie(movie);
    ui->label_gif->setScaledContents(false);
    ui->label_gif->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->label_gif->setStyleSheet(QStringLiteral("QLabel {background-color:transparent;}"));
    movie->start();

    connect(this, &WaitingWxLogin::signal_close_waiting_window, this,
            &WaitingWxLogin::slot_close_waiting_window, Qt::QueuedConnection);
    const QString typeText = QString::fromStdString(type);
    connect(&watcher, &QFutureWatcherBase::finished, this, [this, typeText]() {
        wxQrcodeUrl = watcher.result();
        taskDone = true;
        emit signal_close_waiting_window(typeText);
    });
    watcher.setFuture(QtConcurrent::run(&WaitingWxLogin::do_thread, type));
}

WaitingWxLogin::~WaitingWxLogin()
{
    movie->stop();
    delete movie;
    delete ui;
}

std::string WaitingWxLogin::do_thread(std::string type)
{
    Util::Trace("WaitingWxLogin::do_thread begin:" + type);
    std::string resolved;
    try {
        ServerLog::AppLogs_new_thread("info", "start login");
        const std::string connectUrl = CaiHongLogin::Get_connect_url_step1(type);
        if (IsDebugMode())
            CaiHongLogin::LogLine("WaitingWxLogin::do_thread,connect_url_step1:" + connectUrl);
        else
            CaiHongLogin::LogLine("WaitingWxLogin::do_thread,connect_url_step1 generated.");
        const std::string jumpUrl = CaiHongLogin::Get_jump_url_step2(connectUrl);
        CaiHongLogin::LogLine("WaitingWxLogin::do_thread,jump_url_step2:" + (IsDebugMode() ? jumpUrl : std::string()));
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
    if (isVisible())
        done(QDialog::Accepted);
}

void WaitingWxLogin::reject()
{
    // Escape (and the close request, which Qt turns into reject) must not end the wait early.
    if (taskDone)
        QDialog::reject();
}

void WaitingWxLogin::closeEvent(QCloseEvent* event)
{
    if (!taskDone) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WaitingWxLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The fetch may have ended before exec() showed the dialog.
    if (taskDone)
        QTimer::singleShot(0, this, [this]() { done(QDialog::Accepted); });
}
