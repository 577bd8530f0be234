// The Linux side of the desktop: the fonts the install brings (fonts-wqy-microhei), the folders of the
// desktop user and where the file dialogs start.
#include "ui/DesktopPlatform.h"

#include "Util/UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <cstdlib>
#include <xcb/xcb.h>

namespace DesktopPlatform {

QString CjkSansFace()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

void UseInterfaceFonts()
{
    // Without these, fontconfig answers the missing Windows names with a Latin serif face, and Chinese
    // characters come from yet another face.
    for (const QString& windowsName : {QStringLiteral("SimSun"), QStringLiteral("微软雅黑")})
        QFont::insertSubstitution(windowsName, CjkSansFace());
    // The desktop's own default (DejaVu Sans, 9 to 12 points by platform) is wider: English texts of
    // the fixed-size buttons would lose their ends.
    QApplication::setFont(QFont(CjkSansFace(), 9));
}

QString AddVideoStartFolder()
{
    const QString folder = QString::fromStdString(UserSettings::instance().GetAddVideoDir());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void TakenThroughAddVideoDialog(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    UserSettings::instance().SetAddVideoDir(QDir::toNativeSeparators(folder).toStdString());
}

QString OutputFolderDialogStart(const std::string& outputDir)
{
    const QString folder = QString::fromStdString(outputDir);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void ScaleWithTheScreen()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Qt 5 rounds the factor by default: 1.5 up to 2 (a window taller than a 1080-line screen) and 1.25
    // down to 1 (the window at its smallest size with fonts 1.25 times as large).
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

namespace {

// Fits a window into its screen's available area each time it shows: first with an allowance for a
// frame the window manager has not drawn yet, then once more with the frame it drew.
class WithinScreen : public QObject
{
public:
    explicit WithinScreen(QWidget* window)
        : QObject(window)
        , window(window)
        , wantedMinimum(window->minimumSize())
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Show && !event->spontaneous()) {
            // The native window is mapped after this event: what is set here is where it appears.
            wantedSize = window->size();
            centred = !window->testAttribute(Qt::WA_Moved);
            framed = false;
            refits = 0;
            fit(drawnFrame.isNull() ? frameAllowance() : drawnFrame);
            watchNativeWindow();
        } else if (!framed && event->spontaneous() &&
                   (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
                    event->type() == QEvent::Resize)) {
            // Once mapped, the window manager has framed the window (a window manager that draws
            // none leaves the allowance in place). It may place the window after the first request
            // too: the window is fitted again until its frame is within the area, a few times at most.
            // Only what the window system reports counts: a move of the program's own is reported at
            // once, before the window manager has done it.
            const QWindow* handle = window->windowHandle();
            const QMargins frame = handle != nullptr && handle->isExposed() ? handle->frameMargins() : QMargins();
            if (!frame.isNull()) {
                drawnFrame = frame;
                if (fits(frame) || ++refits > kMostRefits)
                    framed = true;
                else
                    fit(frame);
            }
        }
        return false;
    }

private:
    void watchNativeWindow()
    {
        QWindow* handle = window->windowHandle();
        if (handle != nullptr && handle != watchedHandle) {
            handle->installEventFilter(this);
            watchedHandle = handle;
        }
    }

    // A title bar of two lines of the interface's type and thin borders, as window managers draw them
    // (scaled with the desktop or not).
    QMargins frameAllowance() const
    {
        const int title = qMax(30, 2 * window->fontMetrics().height());
        return QMargins(4, title, 4, 4);
    }

    // Whether the window and its frame are as fit() makes them (within the pixel that the rounding to
    // the screen's pixels may take at a fractional ratio).
    bool fits(const QMargins& frame) const
    {
        const QScreen* screen = window->screen();
        if (screen == nullptr)
            return true;
        const QRect room = screen->availableGeometry();
        const QRect outer = window->geometry().marginsAdded(frame);
        const QSize most = room.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        const QSize wanted = wantedSize.boundedTo(most).expandedTo(window->minimumSize());
        return room.contains(outer) && qAbs(window->width() - wanted.width()) <= 1 &&
               qAbs(window->height() - wanted.height()) <= 1;
    }

    void fit(const QMargins& frame)
    {
        const QScreen* screen = window->screen();
        if (screen == nullptr)
            return;
        const QRect room = screen->availableGeometry();
        const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        const QSize most = (room.size() - frameSize).expandedTo(QSize(1, 1));
        const bool placedByProgram = window->testAttribute(Qt::WA_Moved);
        window->setMinimumSize(wantedMinimum.boundedTo(most));
        window->resize(wantedSize.boundedTo(most));
        QRect outer(window->geometry().topLeft() - QPoint(frame.left(), frame.top()), window->size() + frameSize);
        if (centred)
            outer.moveCenter(room.center());
        outer.moveLeft(qMax(room.left(), qMin(outer.left(), room.right() + 1 - outer.width())));
        outer.moveTop(qMax(room.top(), qMin(outer.top(), room.bottom() + 1 - outer.height())));
        // move() takes the frame's position from the frame the window knows of (none before the window
        // manager has framed it); the window's own area goes inside the frame given.
        // Asked for even where Qt has the window there already: a window manager busy framing the
        // window may have passed over an earlier request, which Qt does not learn of.
        const QPoint client = outer.topLeft() + QPoint(frame.left(), frame.top());
        window->move(client - (window->geometry().topLeft() - window->pos()));
        // Not a place of the program's own: the next showing centres again.
        window->setAttribute(Qt::WA_Moved, placedByProgram);
    }

    QWidget* window;
    QWindow* watchedHandle = nullptr;
    QSize wantedMinimum;
    QSize wantedSize;
    QMargins drawnFrame;
    bool centred = false;
    bool framed = true;
    int refits = 0;
    static const int kMostRefits = 5;
};

// Places a dialog without a parent widget over the middle of its owner each time it shows (a dialog
// with a parent widget gets this from QDialog, one without it is put over the middle of the screen).
class CentreOverOwner : public QObject
{
public:
    CentreOverOwner(QWidget* dialog, QWidget* owner)
        : QObject(dialog)
        , owner(owner)
        , dialog(dialog)
    {
        setObjectName(QStringLiteral("centreOverOwner"));
        dialog->installEventFilter(this);
    }

    QPointer<QWidget> owner;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog && placing && event->spontaneous() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            keepPlace();
            return false;
        }
        if (watched == dialog && placing && !event->spontaneous() && event->type() == QEvent::Resize) {
            // A resize of the program's own went out with the place the window system last reported,
            // which the widget may not have heard of yet: the place it was put is asked for after it.
            putSize = static_cast<QResizeEvent*>(event)->size();
            if (QWindow* handle = dialog->windowHandle())
                handle->setPosition(putAt);
            return false;
        }
        if (watched != dialog || event->type() != QEvent::Show || event->spontaneous() || owner.isNull())
            return false;
        const bool placedByProgram = dialog->testAttribute(Qt::WA_Moved);
        placing = false;
        // The dialog first handles its showing itself: a message box takes its final size there. The
        // native window is mapped only after this event, so the move below is where it appears.
        dialog->removeEventFilter(this);
        QCoreApplication::sendEvent(dialog, event);
        dialog->installEventFilter(this);
        giveSlack();
        if (!placedByProgram)
            centre();
        return true;
    }

private:
    // While the window manager frames the dialog it reports passing places (the place asked for before
    // the dialog was centred, its frame's corner, 0,0 as it reparents it), and Qt sends the place it
    // last heard of with the dialog's next resize of its own (a message box sets its size once more
    // after it shows): the window manager then puts the dialog there, off the middle or partly off the
    // screen. Until it has reported the dialog framed where it was put, another place is asked back, a
    // few times at most; a later move is the user's own.
    // The size is asked back with it: a busy window manager carries the requests out late, and its
    // first report (the window as it was made) has given the dialog its old size, or its minimum.
    // Asked for at that size, the dialog would lose the pixel of slack below and stay a pixel smaller
    // than its layout needs, a row of text cut.
    void keepPlace()
    {
        // Within the pixel that the rounding to the screen's pixels may take at a fractional ratio.
        const bool there = (dialog->geometry().topLeft() - putAt).manhattanLength() <= 2;
        const QWindow* handle = dialog->windowHandle();
        const bool framed = handle != nullptr && !handle->frameMargins().isNull();
        if (there) {
            if (framed)
                placing = false;
            return;
        }
        if (++corrections > kMostCorrections) {
            placing = false;
            return;
        }
        const bool placedByProgram = dialog->testAttribute(Qt::WA_Moved);
        dialog->setGeometry(QRect(putAt, putSize));
        dialog->setAttribute(Qt::WA_Moved, placedByProgram);
    }

    // Qt 5 takes a window's place and size to the screen's pixels and back; at a fractional ratio (1.25,
    // 1.5) the window can come back a pixel smaller than asked, below what its layout needs, and a row
    // of text then loses its last pixel (at 1.5 Qt gives the window manager a resize step of 2 screen
    // pixels, its own pixel rounded, and the window manager takes an odd size down to a step, below
    // the minimum too). One pixel more each way keeps it whole.
    void giveSlack()
    {
        const qreal ratio = dialog->devicePixelRatioF();
        if (qFuzzyCompare(ratio, qreal(qRound(ratio))) || dialog->property("vidmoraSlack").toBool())
            return;
        dialog->setProperty("vidmoraSlack", true);
        const QSize larger = dialog->size() + QSize(1, 1);
        if (dialog->minimumSize() == dialog->maximumSize())
            dialog->setFixedSize(larger);
        else
            dialog->resize(larger.boundedTo(dialog->maximumSize()));
    }

    void centre()
    {
        const QWidget* window = owner->window();
        const QRect client = window->geometry();
        // Where the dialog's own area goes; the owner's frame (title bar and border) stands for the
        // dialog's, which is not known before the window manager has framed it.
        const QPoint frame = client.topLeft() - window->pos();
        QPoint place(client.x() + client.width() / 2 - dialog->width() / 2,
                     client.y() + client.height() / 2 - dialog->height() / 2);
        if (const QScreen* screen = window->screen()) {
            const QRect room = screen->availableGeometry();
            place.setX(qMax(room.left() + frame.x(), qMin(place.x(), room.right() + 1 - frame.x() - dialog->width())));
            place.setY(qMax(room.top() + frame.y(), qMin(place.y(), room.bottom() + 1 - frame.x() - dialog->height())));
        }
        // move() takes the frame's position, from the frame the dialog knows of itself (none before its
        // first showing).
        dialog->move(place - (dialog->geometry().topLeft() - dialog->pos()));
        // Not a position of the program's own: the next showing centres again.
        dialog->setAttribute(Qt::WA_Moved, false);
        putAt = dialog->geometry().topLeft();
        putSize = dialog->size();
        placing = true;
        corrections = 0;
    }

    QWidget* dialog;
    // Where the dialog's own area was put and how large, kept until the window manager has framed it
    // there.
    QPoint putAt;
    QSize putSize;
    bool placing = false;
    int corrections = 0;
    static const int kMostCorrections = 5;
};

CentreOverOwner* centringOf(const QWidget* dialog)
{
    for (QObject* child : dialog->children()) {
        if (child->objectName() == QLatin1String("centreOverOwner"))
            return dynamic_cast<CentreOverOwner*>(child);
    }
    return nullptr;
}

// The program's window on the screen: the active window, or else the first visible window that is
// not a dialog.
QWidget* programWindow(const QWidget* besides)
{
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != besides && active->windowType() == Qt::Window)
        return active;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != besides && top->isVisible() && top->windowType() == Qt::Window)
            return top;
    }
    return nullptr;
}

// An atom of the X server, or XCB_ATOM_NONE.
xcb_atom_t atomNamed(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Whether the window manager names `atom` among what it supports (_NET_SUPPORTED on the root).
bool windowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom)
{
    const xcb_atom_t supported = atomNamed(connection, QByteArrayLiteral("_NET_SUPPORTED"));
    if (supported == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return false;
    bool found = false;
    uint32_t offset = 0;
    for (;;) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, offset, 1024), nullptr);
        if (reply == nullptr)
            return found;
        const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == atom;
        const bool more = reply->bytes_after > 0 && count > 0;
        offset += static_cast<uint32_t>(count);
        std::free(reply);
        if (found || !more)
            return found;
    }
}

// The first 32-bit item of a window's property; false when the window has none.
bool cardinalOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, uint32_t* value)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply == nullptr)
        return false;
    const bool found = reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (found)
        *value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return found;
}

// A request to the window manager about `window` (EWMH: a client message to the root window).
void askWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      uint32_t first, uint32_t second, uint32_t third)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    event.data.data32[2] = third;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// Asks the window manager, as a task bar does for the user (EWMH, the source indication 2), to make
// `window` the active window: it comes to the workspace the user is on (with the window it belongs to,
// for a dialog), leaves its icon, comes to the top and takes the focus. False where there is no X11
// window manager that knows the request.
bool activateForTheUser(QWidget* window)
{
    if (!QX11Info::isPlatformX11())
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    if (connection == nullptr)
        return false;
    const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    const xcb_atom_t activeWindow = atomNamed(connection, QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
    if (!windowManagerSupports(connection, root, activeWindow))
        return false;
    const uint32_t source = 2;
    const auto id = static_cast<xcb_window_t>(window->winId());

    // Rather than turning the user's workspace over to another one, the window comes to theirs (a
    // window manager may refuse to switch workspaces for an activation at all, as openbox does).
    const xcb_atom_t wmDesktop = atomNamed(connection, QByteArrayLiteral("_NET_WM_DESKTOP"));
    uint32_t current = 0;
    if (windowManagerSupports(connection, root, wmDesktop) &&
        cardinalOf(connection, root, atomNamed(connection, QByteArrayLiteral("_NET_CURRENT_DESKTOP")), &current)) {
        for (const QWindow* w = window->windowHandle(); w != nullptr; w = w->transientParent()) {
            const auto on = static_cast<xcb_window_t>(w->winId());
            uint32_t desktop = 0;
            if (cardinalOf(connection, on, wmDesktop, &desktop) && desktop != 0xffffffffu && desktop != current)
                askWindowManager(connection, root, on, wmDesktop, current, source, 0);
        }
    }

    const QWidget* active = QApplication::activeWindow();
    // The moment of the request: now, as the X server counts (a time from the last event this program
    // saw would be older than the user's work in the other program).
    askWindowManager(connection, root, id, activeWindow, source, static_cast<uint32_t>(QX11Info::getTimestamp()),
                     active != nullptr ? static_cast<uint32_t>(active->winId()) : uint32_t(XCB_WINDOW_NONE));
    xcb_flush(connection);
    return true;
}

} // namespace

void BringToFront(QWidget* window)
{
    if (window == nullptr)
        return;
    window = window->window();
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    if (!activateForTheUser(window))
        window->activateWindow();
    // A window manager that prevents focus stealing may keep another window in front all the same;
    // then the window at least asks for attention in the task bar.
    QTimer::singleShot(500, window, [window]() {
        if (!window->isActiveWindow())
            QApplication::alert(window);
    });
}

QWidget* WindowOpenedOver(const QWidget* dialog, QWidget* owner)
{
    if (dialog == nullptr)
        return nullptr;
    if (QWidget* parent = dialog->parentWidget())
        return parent->window();
    if (owner == nullptr)
        owner = programWindow(dialog);
    if (owner == nullptr || owner->window() == dialog)
        return nullptr;
    return owner->window();
}

void KeepAboveWindow(QWidget* dialog, QWidget* owner)
{
    QWidget* ownerWindow = WindowOpenedOver(dialog, owner);
    if (ownerWindow == nullptr)
        return;
    if (dialog->parentWidget() != nullptr) {
        // Qt centres a dialog over its parent by the size it has before its first showing; a message
        // box takes its final size only while it shows, and would stand off the middle (by up to half
        // its height). The window manager keeps it above its parent already.
        if (centringOf(dialog) == nullptr)
            new CentreOverOwner(dialog, ownerWindow);
        return;
    }
    // Qt's X11 plugin writes WM_TRANSIENT_FOR (and the dialog window type) for dialog-type windows
    // only; the hints among the flags stay as the dialog set them.
    if (dialog->windowType() != Qt::Dialog)
        dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    // The native windows are made now, so that both have handles before the dialog shows.
    dialog->winId();
    ownerWindow->winId();
    QWindow* handle = dialog->windowHandle();
    QWindow* ownerHandle = ownerWindow->windowHandle();
    if (handle != nullptr && ownerHandle != nullptr)
        handle->setTransientParent(ownerHandle);
    if (CentreOverOwner* centring = centringOf(dialog))
        centring->owner = ownerWindow;
    else
        new CentreOverOwner(dialog, ownerWindow);
}

void PlaceBeforeShowing(QWidget* window)
{
    if (window == nullptr || !window->isWindow() || window->isVisible() || window->testAttribute(Qt::WA_Moved))
        return;
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect room = screen->availableGeometry();
    // The frame is not known before the window manager has framed the window; the window's own area
    // stands for it.
    const QSize size = window->size();
    const QPoint place(room.x() + qMax(0, (room.width() - size.width()) / 2),
                       room.y() + qMax(0, (room.height() - size.height()) / 2));
    // A place of the program's own: Qt asks the window manager to keep it (USPosition).
    window->move(place);
}

void KeepWithinScreen(QWidget* window)
{
    // The platforms without a window system (the tests' offscreen one) have a screen of a made-up size
    // and frames of their own: the window keeps its size there.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    if (window != nullptr && window->isWindow())
        new WithinScreen(window);
}

int TitleBarWidth(const QString& title)
{
    // Title bars draw in bold type of the desktop's sans face (openbox: "sans" at 8 points), whose Latin
    // letters are wider than the interface's: the wider of the two, at the interface's size.
    QFont own = QApplication::font();
    own.setBold(true);
    QFont desktop(QStringLiteral("Sans"), own.pointSize());
    desktop.setBold(true);
    const QFontMetrics ownMetrics(own);
    const int text = qMax(ownMetrics.horizontalAdvance(title), QFontMetrics(desktop).horizontalAdvance(title));
    // A title bar's button (and the window icon) is about as wide as the bar is high: the text's line
    // and some padding. Room for the icon and three buttons, and the label's own padding.
    const int button = qMax(24, ownMetrics.height() + 8);
    return text + 4 * button + 16;
}

} // namespace DesktopPlatform
