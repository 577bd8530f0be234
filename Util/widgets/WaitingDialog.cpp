#include "Util/widgets/WaitingDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QX11Info>
#include <QtConcurrent/QtConcurrentRun>

namespace Util {

WaitingDialog::WaitingDialog(QWidget* parent)
    : QDialog(parent)
{
}

WaitingDialog::~WaitingDialog()
{
    if (movie != nullptr)
        movie->stop();
    delete movie;
}

WaitingDialog::Background WaitingDialog::BackgroundFor(bool onX11, bool compositing)
{
    return onX11 && !compositing ? Background::Opaque : Background::Translucent;
}

WaitingDialog::Background WaitingDialog::CurrentBackground()
{
    const bool onX11 = QX11Info::isPlatformX11();
    return BackgroundFor(onX11, onX11 && QX11Info::isCompositingManagerRunning());
}

void WaitingDialog::setUpAnimation(QLabel* gif)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowOpacity(1.0);
    if (CurrentBackground() == Background::Translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Only the animation shows through a translucent dialog; an opaque one shows its whole area,
        // so the animation moves to its middle.
        QRect area = gif->geometry();
        area.moveCenter(rect().center());
        gif->setGeometry(area);
    }

    movie = new QMovie(QStringLiteral("icon/loading.gif"));
    gif->setMovie(movie);
    gif->setScaledContents(false);
    gif->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    gif->setStyleSheet(QStringLiteral("QLabel {background-color:transparent;}"));
    movie->start();
}

void WaitingDialog::startTask(std::function<void()> task, std::function<void()> onDone)
{
    connect(&watcher, &QFutureWatcherBase::finished, this, [this, onDone]() {
        taskDone = true;
        if (onDone)
            onDone();
        finishWaiting();
    });
    watcher.setFuture(QtConcurrent::run(std::move(task)));
}

void WaitingDialog::waitForTask()
{
    watcher.waitForFinished();
}

void WaitingDialog::finishWaiting()
{
    taskDone = true;
    if (isVisible())
        done(QDialog::Accepted);
}

void WaitingDialog::reject()
{
    // Escape (and the close request, which Qt turns into reject) must not end the wait early.
    if (taskDone)
        QDialog::reject();
}

void WaitingDialog::closeEvent(QCloseEvent* event)
{
    if (!taskDone) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WaitingDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The task may have ended before exec() showed the dialog.
    if (taskDone)
        QTimer::singleShot(0, this, [this]() { done(QDialog::Accepted); });
}

} // namespace Util
