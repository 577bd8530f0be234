/*
 * Builds the stop dialog's animation and text in code and starts the stops on a pool task. Run
 * shows the dialog only when the stops outlast kShowAfterMs over a visible window.
 */
#include "ui/WaitingStopJobs.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

WaitingStopJobs::WaitingStopJobs(QWidget* parent, std::function<void()> stops)
    : Util::WaitingDialog(parent)
{
    resize(330, 230);
    auto* gif = new QLabel(this);
    gif->setObjectName(QStringLiteral("label_gif"));
    gif->setGeometry(40, 10, 251, 161);
    auto* text = new QLabel(tr("Stopping the transcoding tasks..."), this);
    text->setObjectName(QStringLiteral("label_text"));
    text->setGeometry(0, 180, 330, 30);
    text->setAlignment(Qt::AlignCenter);
    setUpAnimation(gif);
    startTask(std::move(stops), [this]() { emit stopsEnded(); });
}

WaitingStopJobs::~WaitingStopJobs()
{
    waitForTask();
}

void WaitingStopJobs::Run(QWidget* window, std::function<void()> stops)
{
    WaitingStopJobs waiting(window, std::move(stops));
    // With no visible window there is nothing to keep painting, so this simply blocks.
    if (window == nullptr || !window->isVisible()) {
        waiting.waitForTask();
        return;
    }
    // The task's end reaches the dialog through an event, so it cannot pass unseen between the check
    // and the loop.
    QEventLoop loop;
    connect(&waiting, &WaitingStopJobs::stopsEnded, &loop, &QEventLoop::quit);
    // The loop ends at whichever comes first: the stopsEnded signal, or the 300 ms timer.
    QTimer::singleShot(kShowAfterMs, &loop, &QEventLoop::quit);
    if (!waiting.IsTaskDone())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Only stops still running after the delay show the dialog.
    if (!waiting.IsTaskDone())
        waiting.exec();
}
