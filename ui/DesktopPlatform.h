#pragma once
// What the desktop interface needs from the platform beyond Qt itself: the faces behind the Windows
// font names the interface asks for, the folders the file dialogs start in, the screen's scale, and
// what a window manager needs to keep dialogs above the window and to show their titles whole. A port
// to another platform replaces DesktopPlatform_linux.cpp.

#include <QString>
#include <string>

class QWidget;

namespace DesktopPlatform {

// The face that stands in for the Windows fonts "SimSun" and "微软雅黑": a CJK sans face with Latin
// glyphs of its own, so Chinese text, digits and Latin text look alike.
QString CjkSansFace();

// The interface's fonts: the Windows font names the interface asks for ("SimSun", "微软雅黑") resolve to
// CjkSansFace(), and the application's own font is that face at 9 points, as a Chinese Windows gives its
// dialogs (the fixed widget sizes of the interface are made for it). Call once, after the application
// object exists and before the first window is built.
void UseInterfaceFonts();

// Where the add-video dialog starts: the folder of the last file taken through it, kept across
// restarts in the user's settings, as a Windows file dialog opens where the program last took a file;
// the user's home folder when there is none or it has gone (the working folder is the program's own).
QString AddVideoStartFolder();

// Remembers the folder of `file`, just taken through the add-video dialog, for the next dialog.
void TakenThroughAddVideoDialog(const QString& file);

// Where the output-folder dialog starts: the current output folder, or the home folder when it does not
// exist (any more).
QString OutputFolderDialogStart(const std::string& outputDir);

// Linux desktops ask for scaling through the X resources (Xft.dpi 192 on a HiDPI screen), which Qt 5
// follows only when told to: the windows, dialogs and icons then scale whole with the screen instead of
// fixed-size windows with larger fonts, at the desktop's factor as it is (1.25 at 120 dpi, 1.5 at 144).
// Call before the application object exists.
void ScaleWithTheScreen();

// A window opens within its screen's available area (the screen without its panels), the window
// manager's frame included, at every scale: where that area is smaller than the window's minimum (a
// 1920 x 1080 screen scaled by 2 leaves 960 x 540), the minimum and the size give way to what the area
// holds. Without a place of the program's own, the window opens centred in the area. Call once, before
// the window is first shown.
void KeepWithinScreen(QWidget* window);

// A window manager keeps a dialog above the window it blocks only when it is that window's transient.
// A modal dialog built without a parent widget is made a dialog-type window (its other hints stay),
// with the window of `owner` as its transient parent, and it opens centred over that window. Without
// an owner, the program's window that is showing is taken (none: nothing changes). Call before the
// dialog is shown. A dialog with a parent widget opens centred over its parent's window, also when it
// takes its final size only as it shows (a message box).
void KeepAboveWindow(QWidget* dialog, QWidget* owner);

// A window that the user asked for in another program (a file opened in the file manager goes to the
// instance that runs already) comes to the front: restored when minimised, shown, raised and made the
// active window, and a modal dialog over the window the same way. A window on another workspace comes
// to the one the user is on, with the window it belongs to for a dialog. On X11 the window manager is
// asked on the user's behalf, as a task bar asks for a window the user clicked: asked by the program
// for itself, a window manager that prevents focus stealing may keep the focus with the program the
// user works in. Where the window does not become active all the same, it asks for attention in the
// task bar.
void BringToFront(QWidget* window);

// The window that KeepAboveWindow opens `dialog` over, whose screen the dialog then shows on: its
// parent's window, else the window of `owner`, else the program's window that is showing; null when
// there is none.
QWidget* WindowOpenedOver(const QWidget* dialog, QWidget* owner);

// A window that has not been shown yet and has no place of its own gets one: centred in the available
// area of its screen, where the window manager then shows it. A dialog that opens before the window
// (centred over it) then stands where the window will be. Nothing changes for a window that is shown
// or placed already.
void PlaceBeforeShowing(QWidget* window);

// The width (in the application's units) a window manager's title bar needs to show `title` whole:
// the title in bold type, as title bars draw it, of the wider of the application's face and the
// desktop's sans face, and room for the window icon and three buttons.
int TitleBarWidth(const QString& title);

} // namespace DesktopPlatform
