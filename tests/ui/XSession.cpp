/*
 * Starts an Xvfb server on a display it picks itself, with one screen or several joined by
 * Xinerama, then starts openbox on that display and waits until openbox announces itself on the
 * root window. The display number Xvfb prints is kept in displayName, which start(),
 * clientEnvironment() and waitForWindowManager() all use, so startServer() must succeed before
 * anything else runs. XProbe keeps its own Xlib connection to read the properties, geometry and
 * pixels of windows, and to warp the pointer and fake keys through XTest. Both XProbe and the
 * manager check read 32-bit property items through the same XGetWindowProperty pattern.
 * RunTestChild runs one test function in a fresh copy of this program and judges it from its exit
 * code and QTest's output lines.
 */
#include "tests/ui/XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

// Xlib's macros (None, Bool, Status, ...) collide with Qt's names: it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

#include <poll.h>

namespace {

// The header keeps the connection as void* so that it does not have to include Xlib; each use
// casts it back here.
Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}

// The first 32-bit item of a window's property of that type, or 0.
::Window windowProperty(Display* display, ::Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window value = 0;
    // Asks for one 32-bit item of type WINDOW; when the property has another type, Xlib reports
    // that type with no items, so the checks below leave the value at 0.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && count == 1)
            value = reinterpret_cast<unsigned long*>(data)[0];
    }
    if (data != nullptr)
        XFree(data);
    return value;
}

QVector<unsigned long> longItems(Display* display, ::Window window, const char* name)
{
    return PropertyItems(display, window, name);
}

// Waits up to the deadline for the next event on the connection; false when none came.
bool nextEvent(Display* display, XEvent* event, const QDeadlineTimer& deadline)
{
    // Reads only once Xlib has nothing queued; poll then sleeps on the connection's socket until
    // data arrives, the deadline passes or the socket fails.
    while (XPending(display) == 0) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // A remaining time of -1 is an endless deadline and becomes poll's endless wait; otherwise
        // it waits for the milliseconds left.
        if (::poll(&fd, 1, left < 0 ? -1 : static_cast<int>(left)) < 0)
            return false;
        if ((fd.revents & (POLLERR | POLLHUP)) != 0)
            return false;
    }
    XNextEvent(display, event);
    return true;
}

} // namespace

// ---- XSession ------------------------------------------------------------------------------------

XSession::XSession(QSize screen, int xftDpi_)
    : screens{screen}
    , xftDpi(xftDpi_)
{
}

XSession::XSession(const QVector<QSize>& screens_, int xftDpi_)
    : screens(screens_)
    , xftDpi(xftDpi_)
{
}

XSession::~XSession()
{
    // The manager is a client of the server, so it is stopped first.
    stop(windowManager);
    stop(server);
}

void XSession::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Each process gets 10 s to end after the terminate request; only then is it killed, with
    // another 10 s to be reaped.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QProcessEnvironment XSession::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The desktop asks for its scale through the X resources alone.
    for (const QString& name : env.keys()) {
        // Removes every QT_ variable, such as a scale factor or platform choice inherited from the
        // test's own session.
        if (name.startsWith(QLatin1String("QT_")))
            env.remove(name);
    }
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    // DISPLAY is set after the removals, and the xcb platform is forced, so the client always
    // lands on this server.
    env.insert(QStringLiteral("DISPLAY"), displayName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

bool XSession::start()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // When both programs are missing, the reason names Xvfb.
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        programMissing = true;
        reason = xvfb.isEmpty() ? QStringLiteral("Xvfb is not installed (package xvfb)")
                                : QStringLiteral("openbox is not installed (package openbox)");
        return false;
    }
    server.setProgram(xvfb);
    windowManager.setProgram(openbox);
    // displayName is known only after the server has printed it, and openbox needs it in DISPLAY.
    if (!startServer())
        return false;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName);
    windowManager.setProcessEnvironment(env);
    windowManager.setProcessChannelMode(QProcess::MergedChannels);
    windowManager.setArguments({QStringLiteral("--sm-disable")});
    windowManager.start();
    if (!windowManager.waitForStarted(60000)) {
        reason = QStringLiteral("openbox did not start: ") + windowManager.errorString();
        return false;
    }
    return waitForWindowManager(120000);
}

bool XSession::startServer()
{
    // The server takes the first free display and writes its number to the descriptor given, once it
    // accepts connections.
    QStringList arguments = {QStringLiteral("-displayfd"), QStringLiteral("1")};
    // For screens 1920x1080 and 1366x768 this adds "-screen 0 1920x1080x24 -screen 1 1366x768x24",
    // and the next lines add "+xinerama -extension RANDR", which switches RandR off.
    for (int i = 0; i < screens.size(); ++i) {
        arguments << QStringLiteral("-screen") << QString::number(i)
                  << QStringLiteral("%1x%2x24").arg(screens.at(i).width()).arg(screens.at(i).height());
    }
    if (screens.size() > 1)
        arguments << QStringLiteral("+xinerama") << QStringLiteral("-extension") << QStringLiteral("RANDR");
    arguments << QStringLiteral("-dpi") << QStringLiteral("96") << QStringLiteral("-nolisten") << QStringLiteral("tcp");
    server.setArguments(arguments);
    server.start();
    if (!server.waitForStarted(60000)) {
        reason = QStringLiteral("Xvfb did not start: ") + server.errorString();
        return false;
    }
    QByteArray number;
    const QDeadlineTimer deadline(120000);
    while (!number.contains('\n')) {
        // The wait gets at least 1 ms so that it never receives 0 or a negative value; the loop
        // ends once a newline has arrived on standard output.
        if (deadline.hasExpired() || !server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            reason = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(server.readAllStandardError());
            return false;
        }
        number += server.readAllStandardOutput();
    }
    // Output "5\n" gives ":5".
    displayName = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

bool XSession::waitForWindowManager(int timeoutMs)
{
    Display* display = XOpenDisplay(displayName.toLatin1().constData());
    if (display == nullptr) {
        reason = QStringLiteral("cannot connect to ") + displayName;
        return false;
    }
    const ::Window root = DefaultRootWindow(display);
    if (xftDpi > 0) {
        // With xftDpi 144 this writes "Xft.dpi:\t144\n" into RESOURCE_MANAGER on the root, the
        // property Qt reads the X resources from.
        const QByteArray resources = "Xft.dpi:\t" + QByteArray::number(xftDpi) + "\n";
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.constData()), resources.size());
    }
    // Property changes on the root are selected and synced before the first check, so a change
    // made between that check and the wait still arrives as an event.
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
    // EWMH: the window named on the root names itself, once the manager has set both up.
    auto ready = [display, root]() {
        const ::Window check = windowProperty(display, root, "_NET_SUPPORTING_WM_CHECK");
        // The check window must carry the same property naming itself; a stale value left on the
        // root alone does not count.
        return check != 0 && windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") == check;
    };
    const QDeadlineTimer deadline(timeoutMs);
    bool ok = ready();
    XEvent event;
    // Each event wakes the loop for another check; it stops when openbox exits, the connection
    // fails or the deadline passes.
    while (!ok && windowManager.state() == QProcess::Running && nextEvent(display, &event, deadline))
        ok = ready();
    XCloseDisplay(display);
    if (!ok)
        reason = QStringLiteral("openbox did not take the display: ") + QString::fromLocal8Bit(windowManager.readAll());
    return ok;
}

// ---- XProbe --------------------------------------------------------------------------------------

XProbe::XProbe()
    : display(XOpenDisplay(nullptr))
{
    if (display != nullptr) {
        // Root property changes are selected here so that raiseAndWaitForRestack can see
        // _NET_CLIENT_LIST_STACKING being rewritten.
        XSelectInput(dpy(display), DefaultRootWindow(dpy(display)), PropertyChangeMask);
        XSync(dpy(display), False);
    }
}

XProbe::~XProbe()
{
    if (display != nullptr)
        XCloseDisplay(dpy(display));
}

XProbe::Window XProbe::transientFor(Window window) const
{
    ::Window parent = 0;
    // XGetTransientForHint returns 0 when the window has no WM_TRANSIENT_FOR.
    if (XGetTransientForHint(dpy(display), window, &parent) == 0)
        return 0;
    return parent;
}

QStringList XProbe::windowTypes(Window window) const
{
    QStringList names;
    // Each atom is turned back into its name through the server; an atom with no name is skipped.
    for (unsigned long atom : longItems(dpy(display), window, "_NET_WM_WINDOW_TYPE")) {
        if (char* name = XGetAtomName(dpy(display), atom)) {
            names << QString::fromLatin1(name);
            XFree(name);
        }
    }
    return names;
}

long XProbe::motifFunctions(Window window) const
{
    // flags, functions, decorations, input mode, status; bit 0 of the flags: the functions are given.
    const QVector<unsigned long> hints = longItems(dpy(display), window, "_MOTIF_WM_HINTS");
    // Hints {1, 4, ...} give 4; hints {2, 4, ...} or fewer than two items give -1.
    if (hints.size() < 2 || (hints.at(0) & 1u) == 0)
        return -1;
    return static_cast<long>(hints.at(1));
}

QVector<XProbe::Window> XProbe::stacking() const
{
    QVector<Window> windows;
    for (unsigned long w : longItems(dpy(display), DefaultRootWindow(dpy(display)), "_NET_CLIENT_LIST_STACKING"))
        windows << w;
    return windows;
}

QRect XProbe::clientRect(Window window) const
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(dpy(display), window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return QRect();
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    // XGetGeometry's position is relative to the parent, which under a reparenting manager is its
    // frame, so the origin is translated to root coordinates.
    XTranslateCoordinates(dpy(display), window, root, 0, 0, &rootX, &rootY, &child);
    return QRect(rootX, rootY, int(width), int(height));
}

bool XProbe::frameExtents(Window window, QMargins* extents) const
{
    const QVector<unsigned long> items = longItems(dpy(display), window, "_NET_FRAME_EXTENTS");
    if (items.size() != 4)
        return false;
    // left, right, top, bottom
    *extents = QMargins(int(items.at(0)), int(items.at(2)), int(items.at(1)), int(items.at(3)));
    return true;
}

QRect XProbe::workArea() const
{
    Display* d = dpy(display);
    const QVector<unsigned long> items = longItems(d, DefaultRootWindow(d), "_NET_WORKAREA");
    // The first four items are the x, y, width and height of desktop 0.
    if (items.size() >= 4)
        return QRect(int(items.at(0)), int(items.at(1)), int(items.at(2)), int(items.at(3)));
    const int screen = DefaultScreen(d);
    return QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
}

QImage XProbe::grab(Window window, const QRect& area) const
{
    XImage* image = XGetImage(dpy(display), window, area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    if (image == nullptr)
        return QImage();
    QImage copy(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            copy.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y) & 0xffffffu) | 0xff000000u);
    }
    XDestroyImage(image);
    return copy;
}

bool XProbe::raiseAndWaitForRestack(Window window, int timeoutMs)
{
    Display* d = dpy(display);
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    // Earlier changes are passed over: only a restack after this request counts.
    XSync(d, False);
    XEvent event;
    while (XPending(d) > 0)
        XNextEvent(d, &event);
    XRaiseWindow(d, window);
    XFlush(d);
    const QDeadlineTimer deadline(timeoutMs);
    while (nextEvent(d, &event, deadline)) {
        // The raise counts as done once the manager rewrites the stacking list; other events are
        // skipped.
        if (event.type == PropertyNotify && event.xproperty.atom == list)
            return true;
    }
    return false;
}

bool XProbe::pressKeys(const QStringList& keys)
{
    Display* d = dpy(display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d == nullptr || !XTestQueryExtension(d, &event, &error, &major, &minor))
        return false;
    QVector<unsigned int> codes;
    for (const QString& name : keys) {
        const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
        // Every name is resolved before anything is pressed, so an unknown name or a keysym with
        // no key on the keymap returns false with no key left down.
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
        if (code == 0)
            return false;
        codes << code;
    }
    // For {"Shift_L", "F10"} the events are Shift down, F10 down, F10 up, Shift up.
    for (unsigned int code : codes)
        XTestFakeKeyEvent(d, code, True, CurrentTime);
    for (int i = codes.size() - 1; i >= 0; --i)
        XTestFakeKeyEvent(d, codes.at(i), False, CurrentTime);
    XSync(d, False);
    return true;
}

bool XProbe::movePointer(const QPoint& at)
{
    Display* d = dpy(display);
    if (d == nullptr)
        return false;
    // A warp, as a program moves the pointer: XTest's motion keeps the pointer within the head it is
    // on when Xinerama's heads overlap (a 1366 x 768 screen over the corner of a 1920 x 1080 one).
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, at.x(), at.y());
    XSync(d, False);
    return true;
}

XProbe::Window XProbe::inputFocus() const
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(display), &focus, &revert);
    return focus;
}

QVector<unsigned long> PropertyItems(void* display, unsigned long window, const char* name)
{
    Display* d = static_cast<Display*>(display);
    QVector<unsigned long> items;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 items; for format 32, Xlib stores each item in a C long, which is why the
    // data is read as unsigned long.
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            items << values[i];
    }
    if (data != nullptr)
        XFree(data);
    return items;
}

namespace {

// The failures a test program printed, each with the lines that explain it and its place.
QString failuresIn(const QString& out)
{
    const QStringList lines = out.split(QLatin1Char('\n'));
    QStringList failures;
    for (int i = 0; i < lines.size(); ++i) {
        // Only lines starting with "FAIL!" or "QFATAL" begin a failure.
        if (!lines.at(i).startsWith(QLatin1String("FAIL!")) && !lines.at(i).startsWith(QLatin1String("QFATAL")))
            continue;
        QString failure = lines.at(i);
        int next = i + 1;
        // Appends at most 11 following lines, stopping before a "Loc:" line or the next FAIL! or
        // PASS line.
        while (next < lines.size() && next < i + 12 && !lines.at(next).trimmed().startsWith(QLatin1String("Loc:")) &&
               !lines.at(next).startsWith(QLatin1String("FAIL!")) && !lines.at(next).startsWith(QLatin1String("PASS")))
            failure += QLatin1Char('\n') + lines.at(next++);
        // Each failure is cut to 420 characters; its "Loc:" line, when present, follows as its own
        // entry.
        failures << failure.left(420);
        if (next < lines.size() && lines.at(next).trimmed().startsWith(QLatin1String("Loc:")))
            failures << lines.at(next).trimmed();
    }
    return failures.join(QLatin1Char('\n'));
}

} // namespace

TestChildRun RunTestChild(const QProcessEnvironment& environment, const QString& testClass, const QString& function,
                          const QString& argument, int timeoutMs)
{
    TestChildRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QDir::currentPath());
    // The child is this same executable, given only the function (or "function:tag") to run.
    process.start(QCoreApplication::applicationFilePath(), {argument});
    if (!process.waitForStarted(60000)) {
        run.why = QStringLiteral("the child did not start: ") + process.errorString();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs);
    // After a time-out the child is killed, and the wait after it still collects the output it
    // managed to print.
    if (!run.finished)
        process.kill();
    process.waitForFinished(60000);
    run.output = QString::fromLocal8Bit(process.readAll());
    // For class TestAccount and function logoutFromTheMenu, the output must contain "PASS   :
    // TestAccount::logoutFromTheMenu(" and no matching SKIP line.
    run.passed = run.finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                 run.output.contains(QStringLiteral("PASS   : %1::%2(").arg(testClass, function)) &&
                 !run.output.contains(QStringLiteral("SKIP   : %1::%2(").arg(testClass, function));
    if (run.passed)
        return run;
    std::fprintf(stderr, "---- the child (%s) printed:\n%s\n---- end of the child's output\n", qPrintable(argument),
                 qPrintable(run.output));
    run.why = failuresIn(run.output);
    // With timeoutMs 90000, the first line reads "the child did not end within 90 s".
    if (!run.finished)
        run.why.prepend(QStringLiteral("the child did not end within %1 s\n").arg(timeoutMs / 1000));
    else if (run.why.isEmpty())
        run.why = QStringLiteral("the child ended with %1; its last lines:\n%2")
                      .arg(process.exitCode())
                      .arg(run.output.right(600));
    return run;
}
