#pragma once
// The small frameless dialog with the loading animation that shows while the address of the QR login
// page is fetched (connect address, the aggregator's answer, its redirects). The fetch runs on Qt's
// global thread pool; when it has ended the dialog keeps its result and closes itself. Until then
// Escape and close requests are ignored. A dialog that goes early (its parent was destroyed) does not
// wait for the fetch, and the fetch finds nothing of it to touch.

#include "Util/widgets/WaitingDialog.h"

#include <QString>

#include <string>

namespace Ui { class WaitingWxLogin; }

class WaitingWxLogin : public Util::WaitingDialog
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

signals:
    // Emitted once the fetch has ended.
    void signal_close_waiting_window(QString type);

public slots:
    void slot_close_waiting_window(QString type);

private:
    Ui::WaitingWxLogin* ui;
    std::string wxQrcodeUrl;
};
