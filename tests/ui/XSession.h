#pragma once
// An X server with a window manager, for tests of what a desktop user's window manager does with the
// program's windows: Xvfb on a free display with openbox on it, ready once openbox has announced itself
// on the root window (_NET_SUPPORTING_WM_CHECK), and both ended with the object. XProbe reads, through
// a connection of its own, what the window manager reads of the windows and what it shows, and moves
// the pointer and presses keys.

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class XSession
{
public:
    // `xftDpi` > 0 puts "Xft.dpi" into the server's resources before anything connects, as a desktop's
    // settings do (xrdb); the screen itself reports 96 dpi.
    explicit XSession(QSize screen = QSize(1280, 1024), int xftDpi = 0);
    // A desktop of two or more screens of these sizes, the first one Qt's primary. Qt 5's X11 plugin
    // takes its screens from RandR's outputs (not from RandR's monitors), and Xvfb has a single output:
    // the server shows the screens as the heads of one desktop through Xinerama instead, with RandR
    // switched off so that Qt asks Xinerama. Xvfb puts every head at the desktop's top left corner: a
    // larger screen reaches beyond a smaller one to the right and below.
    explicit XSession(const QVector<QSize>& screens, int xftDpi = 0);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts both and waits until the window manager is ready; false with why() when that failed.
    bool start();
    // True when start() failed for want of Xvfb or openbox (a test skips then).
    bool missing() const { return programMissing; }
    QString why() const { return reason; }
    // ":N", for DISPLAY.
    QString display() const { return displayName; }
    // The environment of a Qt program shown on this server: the test's own, less the variables through
    // which a desktop or the tests would choose Qt's platform, scale or session, with DISPLAY pointing here.
    QProcessEnvironment clientEnvironment() const;

private:
    bool startServer();
    bool waitForWindowManager(int timeoutMs);
    void stop(QProcess& process);

    QVector<QSize> screens;
    int xftDpi;
    QProcess server;
    QProcess windowManager;
    QString displayName;
    QString reason;
    bool programMissing = false;
};

// Runs one test function of this test program in a copy of it with `environment` (a client of an
// X session, say) and waits for its end within `timeoutMs`. `function` is the function's name and
// `argument` what the copy gets on its command line (the function, or "function:data tag").
struct TestChildRun
{
    bool finished = false;
    // Ended normally with exit code 0 after the function passed, not skipped.
    bool passed = false;
    QString output;
    // Why it did not pass: its failure lines with their places, or how it ended.
    QString why;
};
TestChildRun RunTestChild(const QProcessEnvironment& environment, const QString& testClass, const QString& function,
                          const QString& argument, int timeoutMs);

// The 32-bit items of a window's property of any type (atoms, windows, cardinals), through an Xlib
// display connection.
QVector<unsigned long> PropertyItems(void* display, unsigned long window, const char* name);

class XProbe
{
public:
    using Window = unsigned long;

    // Connects to the display named by DISPLAY.
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool isOpen() const { return display != nullptr; }
    // WM_TRANSIENT_FOR of `window`; 0 when it has none.
    Window transientFor(Window window) const;
    // The names of the atoms in _NET_WM_WINDOW_TYPE.
    QStringList windowTypes(Window window) const;
    // The functions field of _MOTIF_WM_HINTS; -1 when the window sets none.
    long motifFunctions(Window window) const;
    // The window manager's _NET_CLIENT_LIST_STACKING, bottom to top.
    QVector<Window> stacking() const;
    // The window's own area (without the frame) in root coordinates, in device pixels.
    QRect clientRect(Window window) const;
    // The frame the window manager drew around `window` (_NET_FRAME_EXTENTS), in device pixels; false
    // while it has announced none.
    bool frameExtents(Window window, QMargins* extents) const;
    // The area of the screen that windows may take (_NET_WORKAREA of the first desktop), in device
    // pixels; the whole screen when the window manager sets none.
    QRect workArea() const;
    // What `window` shows in `area` (in the window's device pixels), as the X server holds it.
    QImage grab(Window window, const QRect& area) const;
    // Raises `window` the way a program does (XRaiseWindow, as `xdotool windowraise`) and waits until
    // the window manager has restacked (it writes _NET_CLIENT_LIST_STACKING again). False on time-out.
    bool raiseAndWaitForRestack(Window window, int timeoutMs);

    // Presses the keys named (X keysym names: "Return", "KP_Enter", "Shift_L", "F10", "Menu", "Down")
    // one after the other through the XTest extension, as a keyboard does, then releases them in the
    // opposite order: {"Shift_L", "F10"} is Shift+F10. The X server sends them to the window with the
    // input focus. False when the server lacks XTest or a name has no key.
    bool pressKeys(const QStringList& keys);
    // Moves the pointer to `at` (root coordinates, in device pixels), on whichever screen that is.
    bool movePointer(const QPoint& at);
    // The window that has the X input focus.
    Window inputFocus() const;

private:
    void* display = nullptr;
};
