#pragma once
// Keys that desktop users expect beyond what Qt's widgets take by themselves: Return and Enter press a
// push button of the main window (outside a dialog Qt presses it with Space only), and Up and Down move
// between the tabs of a vertical tab bar (Qt's tab bar moves with Left and Right only, which still work).

class QAbstractButton;
class QTabBar;

namespace KeyboardUse {

// Return and Enter (of the keypad too) press `button` as Space does, while it has the focus.
void PressWithEnter(QAbstractButton* button);

// While the bar stands upright (its tabs at the west or east side), Up chooses the enabled tab above
// the current one and Down the one below it; at the ends nothing changes.
void MoveTabsWithUpDown(QTabBar* bar);

} // namespace KeyboardUse
