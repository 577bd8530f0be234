#pragma once
// The small frameless dialog with the loading animation that shows while the address of the QR login
// page is fetched (connect address, the aggregator's answer, its redirects). The fetch runs on Qt's
// global thread pool and hands its result back through a future; the dialog then signals itself,
// queued, and closes. Until then Escape and close requests are ignored. The task never touches the
// dialog, so a dialog that goes early (its parent was destroyed) leaves nothing behind for it.

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

#include <string>

class QMovie;

namespace Ui { class WaitingWxLogin; }

class WaitingWxLogin : public QDialog
{
    Q_OBJECT
public:
    // Starts the fetch at once; the caller then runs exec() and reads GetWxQrcodeUrl().
    WaitingWxLogin(QWidget* parent, const std::string& type);
    ~WaitingWxLogin() override;

    // The pool task: steps 1 and 2 of the login and the redirects of the QR page; "" on any failure.
    static std::string do_thread(std::string type);

    // The QR login page's address; "" until the fetch has ended and after a failed one.
    std::string GetWxQrcodeUrl() const { return wxQrcodeUrl; }
    // True once the fetch has ended.
    bool IsTaskDone() const { return taskDone; }

signals:
    void signal_close_waiting_window(QString type);

public slots:
    void slot_close_waiting_window(QString type);
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::WaitingWxLogin* ui;
    QMovie* movie;
    std::string wxQrcodeUrl;
    bool taskDone = false;
    QFutureWatcher<std::string> watcher;
};
