#pragma once
// The main menu behind the window's menu icon and what its entries open: the login or logout, the
// device-id dialog, the Customer Support box and the About box. GUI thread only.

#include <QPoint>
#include <QSize>

class QMenu;
class QWidget;

namespace MainMenu {

// Fills the menu with its four entries, each an action of the window connected to the window's slot:
// slot_loginAction_trigger() ("logout" when logged in at this moment, else "Wechat Login"),
// slot_DIDAction_trigger(), slot_supportAction_trigger(), slot_aboutAction_trigger().
void Build(QWidget* window, QMenu& menu);
// Builds the menu anew, opens it and runs it; the chosen entry has run when this returns, and the
// menu and its actions are gone. It opens at the mouse cursor, or, when the keyboard pressed the
// control it belongs to (`control`), right under that control, its right edges in line with the
// control's (the menu icon stands at the window's right end).
void Run(QWidget* window, const QWidget* control = nullptr);
// Where the menu's top-left corner goes when it opens under `control`, in global coordinates.
QPoint PlaceUnder(const QWidget* control, const QSize& menuSize);

// What the entries open, the window as parent.
void ShowDeviceIdDialog(QWidget* window);
void ShowSupport(QWidget* window);
void ShowAbout(QWidget* window);

} // namespace MainMenu
