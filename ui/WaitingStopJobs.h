#pragma once
// The small frameless waiting dialog of the window's close: the jobs are stopped on Qt's global thread
// pool while the window's event loop goes on, so the window keeps painting. User input waits meanwhile;
// a stop that takes longer than a moment shows the dialog (the loading animation and a line saying
// what is done) until it has ended. Escape and close requests are ignored until then.

#include "Util/widgets/WaitingDialog.h"

#include <functional>

class QWidget;

class WaitingStopJobs : public Util::WaitingDialog
{
    Q_OBJECT
public:
    // How long the stops run before the dialog shows.
    static constexpr int kShowAfterMs = 300;

    // Runs `stops` on the pool and returns once it has returned. While `window` shows, its events are
    // processed meanwhile (user input excepted) and the dialog shows over it after kShowAfterMs; a
    // hidden or missing window just waits.
    static void Run(QWidget* window, std::function<void()> stops);

signals:
    // The stops have returned.
    void stopsEnded();

private:
    WaitingStopJobs(QWidget* parent, std::function<void()> stops);
    ~WaitingStopJobs() override;
};
