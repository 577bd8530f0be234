#pragma once
// The main menu behind the window's menu icon and what its entries open: the login or logout, the
// device-id dialog, the Customer Support box and the About box. GUI thread only.

class QMenu;
class QWidget;

namespace MainMenu {

// Fills the menu with its four entries, each an action of the window connected to the window's slot:
// slot_loginAction_trigger() ("logout" when logged in at this moment, else "Wechat Login"),
// slot_DIDAction_trigger(), slot_supportAction_trigger(), slot_aboutAction_trigger().
void Build(QWidget* window, QMenu& menu);
// Builds the menu anew, opens it at the mouse cursor and runs it; the chosen entry has run when this
// returns, and the menu and its actions are gone.
void Run(QWidget* window);

// What the entries open, the window as parent.
void ShowDeviceIdDialog(QWidget* window);
void ShowSupport(QWidget* window);
void ShowAbout(QWidget* window);

} // namespace MainMenu
