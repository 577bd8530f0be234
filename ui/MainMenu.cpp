/*
 * Builds the window's main menu anew on each open, runs it modally, and opens what its entries
 * lead to. Entries reach the window through string-named slots, so the window must declare those
 * slots. Each Show function writes a trace line before it opens its dialog or box, and that dialog
 * or box runs modally.
 */
#include "ui/MainMenu.h"

#include "Util/AppGlobals.h"
#include "Util/Trace.h"
#include "ui/MsgBoxUtil.h"
#include "ui/ShowDeviceID.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>


namespace MainMenu {

void Build(QWidget* window, QMenu& menu)
{
    const struct { QString text; const char* slot; } entries[] = {
        {IsLoggedIn() ? QCoreApplication::translate("Widget", "logout")
                      : QCoreApplication::translate("Widget", "Wechat Login"),
         SLOT(slot_loginAction_trigger())},
        {QCoreApplication::translate("Widget", "DeviceID"), SLOT(slot_DIDAction_trigger())},
        {QCoreApplication::translate("Widget", "Customer Support"), SLOT(slot_supportAction_trigger())},
        {QCoreApplication::translate("Widget", "About"), SLOT(slot_aboutAction_trigger())},
    };
    for (const auto& entry : entries) {
        auto* action = new QAction(entry.text, window);
        // The connection is made by slot name, so a slot the window lacks fails only at run time,
        // with a warning from Qt.
        QObject::connect(action, SIGNAL(triggered()), window, entry.slot);
        // The actions belong to the window but live only as long as the menu.
        QObject::connect(&menu, &QObject::destroyed, action, &QObject::deleteLater);
        menu.addAction(action);
    }
}

QPoint PlaceUnder(const QWidget* control, const QSize& menuSize)
{
    const QPoint bottomRight = control->mapToGlobal(QPoint(control->width(), control->height()));
    // For example, if the control's bottom-right corner is at (900, 40) and the menu is 150 wide,
    // the menu's corner goes to (750, 40).
    return QPoint(bottomRight.x() - menuSize.width(), bottomRight.y());
}

void Run(QWidget* window, const QWidget* control)
{
    Util::Trace("Widget::slot_on_lbMenu_clicked, begin.");
    QMenu menu;
    Build(window, menu);
    const QList<QAction*> actions = menu.actions();
    // exec() keeps the menu on the screen.
    menu.exec(control != nullptr ? PlaceUnder(control, menu.sizeHint()) : QCursor::pos());
    // The actions are taken before exec() and deleted at once here. Without this they would stay
    // on the window until the menu is destroyed.
    qDeleteAll(actions);
}

void ShowDeviceIdDialog(QWidget* window)
{
    Util::Trace("Widget::slot_DIDAction_trigger, begin.");
    ShowDeviceID dialog(window);
    dialog.exec();
}

void ShowSupport(QWidget* window)
{
    Util::Trace("Widget::slot_supportAction_trigger, begin.");
    MsgBoxUtil::ShowCustomerSupport(window);
}

void ShowAbout(QWidget* window)
{
    Util::Trace("Widget::slot_aboutAction_trigger, begin.");
    MsgBoxUtil::ShowAbout(window);
}

} // namespace MainMenu
