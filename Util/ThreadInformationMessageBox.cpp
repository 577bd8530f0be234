/*
 * Lets a worker thread show an information box through a shower function run on the GUI thread,
 * and wait until the box has been shown. show() registers the worker's own event loop, creates a
 * notice, moves it to the GUI thread and queues onShow there. onShow calls the shower and deletes
 * the notice, whose destroyed signal quits the worker's loop. SetShower(nullptr) withdraws the
 * shower and quits every registered loop, so waiting workers return. g_pending counts the notices
 * that are still alive.
 */
#include "Util/ThreadInformationMessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <set>

namespace Util {

namespace {

struct NoticeState
{
    std::mutex mutex;
    ThreadInformationMessageBox::Shower shower;
    // The loops of the workers that wait for a box right now.
    std::set<QEventLoop*> waiting;
};

std::atomic<int> g_pending{0};

NoticeState& state()
{
    static NoticeState s;
    return s;
}

ThreadInformationMessageBox::Shower currentShower()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().shower;
}

} // namespace

void ThreadInformationMessageBox::SetShower(Shower shower)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const bool withdrawn = !shower;
    state().shower = std::move(shower);
    if (withdrawn) {
        // The screen is going away: nobody may wait for a box any longer.
        for (QEventLoop* loop : state().waiting)
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    }
}

ThreadInformationMessageBox::ThreadInformationMessageBox(const QString& title, const QString& text)
    : QObject(nullptr)
    , title(title)
    , text(text)
{
    ++g_pending;
}

ThreadInformationMessageBox::~ThreadInformationMessageBox()
{
    --g_pending;
}

int ThreadInformationMessageBox::Pending()
{
    return g_pending.load();
}

void ThreadInformationMessageBox::show(const QString& title, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;

    if (QThread::currentThread() == app->thread()) {
        // Already on the GUI thread (no caller does this): show the box directly.
        if (Shower shower = currentShower())
            shower(title.toStdString(), text.toStdString());
        return;
    }

    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().shower)
            return;
        // Registered under the same lock that SetShower takes, so a withdrawal either comes first
        // and show returns here, or it sees this loop and quits it.
        state().waiting.insert(&loop);
    }

    auto* notice = new ThreadInformationMessageBox(title, text);
    // Connected before the notice moves threads, so its destruction on the GUI thread is not
    // missed; the queued quit is delivered once loop.exec() runs.
    QObject::connect(notice, &QObject::destroyed, &loop, &QEventLoop::quit);
    notice->startOnGuiThread();
    loop.exec();

    std::lock_guard<std::mutex> lock(state().mutex);
    state().waiting.erase(&loop);
}

void ThreadInformationMessageBox::startOnGuiThread()
{
    moveToThread(QCoreApplication::instance()->thread());
    QTimer::singleShot(0, this, &ThreadInformationMessageBox::onShow);
}

void ThreadInformationMessageBox::onShow()
{
    // Withdrawn meanwhile: the screen is gone, show nothing.
    if (Shower shower = currentShower())
        shower(title.toStdString(), text.toStdString());
    deleteLater();
}

} // namespace Util
