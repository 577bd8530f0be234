#pragma once
// Drives the main window the way a user does in GUI tests: the file dialogs (a path typed into the
// name field and accepted), the modal dialogs and boxes that follow one another, and the job context
// menus (a right click on a row; the menu is then inspected and an entry chosen).

#include "tests/ui/ModalHelper.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace WindowDriver {

using ModalHelper::onModalWhere;

// Calls `action` with the first modal widget of type T that shows (for up to timeoutMs); modal
// widgets of other types (the waiting dialog) are passed over.
template <typename T>
void onModal(std::function<void(T*)> action, int timeoutMs = 30000)
{
    onModalWhere([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                 [action](QWidget* w) { action(qobject_cast<T*>(w)); }, timeoutMs);
}

// Types `path` into the next file dialog and accepts it; an empty path cancels the dialog instead.
// `then` runs right after, still inside the dialog's caller (to arm the next step).
inline void answerFileDialog(const QString& path, std::function<void()> then = {})
{
    onModal<QFileDialog>([path, then](QFileDialog* dialog) {
        if (then)
            then();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field and confirmed with Return, as a user does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name != nullptr) {
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
}

// What a message box showed.
struct BoxSeen
{
    bool shown = false;
    QString title;
    QString text;
};

// Records the next message box and closes it with `button`.
inline void answerBox(BoxSeen* seen, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    onModal<QMessageBox>([seen, button](QMessageBox* box) {
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->close();
    });
}

// The entries of a menu as "text" -> enabled, in order.
inline QList<QPair<QString, bool>> entriesOf(const QMenu* menu)
{
    QList<QPair<QString, bool>> entries;
    for (QAction* a : menu->actions())
        entries << qMakePair(a->text(), a->isEnabled());
    return entries;
}

// Right-clicks `row` of `table` (the file-name cell) and calls `inMenu` with the menu once it shows.
// `inMenu` must close the menu (choose() or menu->close()). Returns false when no menu opened.
inline bool rightClickRow(QTableWidget* table, int row, std::function<void(QMenu*)> inMenu, int column = 1)
{
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr)
        return false;
    table->scrollToItem(item);
    const QPoint point = table->visualItemRect(item).center();
    auto opened = std::make_shared<bool>(false);
    QPointer<QTimer> timer = new QTimer(qApp);
    QObject::connect(timer.data(), &QTimer::timeout, timer.data(), [t = timer.data(), inMenu, opened]() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            t->stop();
            t->deleteLater();
            *opened = true;
            // A wait inside `inMenu` may delete the timer and this slot (deferred deletes): a copy runs.
            const std::function<void(QMenu*)> run = inMenu;
            run(menu);
        }
    });
    timer->start(5);
    // The menu runs modally inside this call; the entry's slot has run when it returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, table->viewport()->mapToGlobal(point));
    QApplication::sendEvent(table->viewport(), &event);
    if (timer != nullptr && !*opened)
        timer->deleteLater();
    return *opened;
}

// Chooses the entry with that text the way a user does (highlight, Return); the menu closes and the
// entry's slot runs.
inline void choose(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}

// Presses the menu key on `focus`, the widget with the keyboard focus, as a desktop delivers it: the key
// itself, then the context menu asked for from the keyboard, at the middle of the focus widget's cursor
// rectangle (its current cell for a table). The X11 plugin makes that request of the key; the
// offscreen platform of the tests does not, so it is sent here the way Qt's window sends it on.
// Whatever opens runs inside this call.
inline void pressMenuKey(QWidget* focus)
{
    QTest::keyPress(focus, Qt::Key_Menu);
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &request);
    QTest::keyRelease(focus, Qt::Key_Menu);
}

// Calls `inMenu` with the next menu that pops up (it must close it), for up to timeoutMs; the returned
// flag says whether one did.
inline std::shared_ptr<bool> onNextMenu(std::function<void(QMenu*)> inMenu, int timeoutMs = 10000)
{
    auto opened = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, inMenu, opened, timeoutMs]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu != nullptr || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            if (menu != nullptr) {
                *opened = true;
                // A wait inside `inMenu` may delete the timer and this slot (deferred deletes): a copy runs.
                const std::function<void(QMenu*)> run = inMenu;
                run(menu);
            }
        }
    });
    timer->start(5);
    return opened;
}

// Presses Tab where the focus is (in `window` when nothing has it) until the focus reaches `target`;
// false when it comes round without.
inline bool tabTo(QWidget* window, QWidget* target)
{
    for (int i = 0; i < 50 && QApplication::focusWidget() != target; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

} // namespace WindowDriver
