#pragma once
// Helpers for GUI tests that meet modal boxes: act on the next modal widget as soon as it shows, and
// make sure no modal widget is left open when a test ends (an open one would block the test program
// until its time-out).

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace ModalHelper {

// The modal widget on top, if one is shown.
inline QWidget* activeModal()
{
    QWidget* w = QApplication::activeModalWidget();
    return (w != nullptr && w->isVisible()) ? w : nullptr;
}

// Calls `action` with the first modal widget that `wanted` accepts (polling every 5 ms for up to
// timeoutMs). Nothing is called when none shows in time.
inline void onModalWhere(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> action,
                         int timeoutMs = 30000)
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("ModalHelper.pending"));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, wanted, action, timeoutMs]() {
        QWidget* w = activeModal();
        if (w != nullptr && wanted(w)) {
            timer->stop();
            timer->deleteLater();
            // An action that waits (QTest::qWait, QTRY_*) also sends the deferred deletes, and so
            // deletes the timer and this slot with it: the action runs from a copy of its own.
            const std::function<void(QWidget*)> run = action;
            run(w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// Drops every action still waiting for its modal widget; for cleanup(), since an action usually
// refers to the variables of the test function that set it up, and a later test's box must not
// reach it.
inline void cancelPending()
{
    for (QTimer* timer : qApp->findChildren<QTimer*>(QStringLiteral("ModalHelper.pending"), Qt::FindDirectChildrenOnly)) {
        timer->stop();
        timer->setObjectName(QString());
        timer->deleteLater();
    }
}

// Calls `action` with the next modal widget that is shown (for up to timeoutMs). When none shows,
// nothing is called. Skips `skip` (a modal already open that is not meant).
inline void onNextModal(std::function<void(QWidget*)> action, int timeoutMs = 10000,
                        QWidget* skip = nullptr)
{
    QPointer<QWidget> skipped(skip);
    onModalWhere([skipped](QWidget* w) { return w != skipped.data(); }, std::move(action), timeoutMs);
}

// Clicks a standard button of the next message box.
inline void clickOnNextBox(QMessageBox::StandardButton button, int timeoutMs = 10000)
{
    onNextModal([button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->button(button))
                b->click();
        }
    }, timeoutMs);
}

// Closes every modal widget still open (rejecting dialogs); for cleanup().
inline void closeAllModals()
{
    for (int i = 0; i < 20; ++i) {
        QWidget* w = activeModal();
        if (w == nullptr)
            return;
        w->close();
        QApplication::processEvents();
    }
}

} // namespace ModalHelper
