// ctest-timeout: 900
// ctest-labels: x11;slow
// ctest-sources: XSession.cpp
// The close question of the main window and the later starts that come while it is open, on a real X
// server with a window manager (Xvfb with openbox), each row in a child process on a display of its
// own. A later start with a file waits for the answer, and the question comes to the front for it as
// the window manager has it: the window manager's active window (_NET_ACTIVE_WINDOW), at the top of
// its stacking order, shown (not iconified) and on the workspace the user is on. The question has been
// put behind a window of another program, iconified, or left on another workspace. A later start that
// asks again while it waits does not take the front once more; the next later start does. The window
// itself comes to the front the same way for files handed over while no question is open.
//
// The later starts are child processes that speak the hand-over's bytes on the user's socket.
#include <QApplication>

#include "tests/common/ChildWait.h"
#include "tests/common/TestMain.h"

#include "tests/ui/ModalHelper.h"
#include "tests/ui/XSession.h"

#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "ui/FileHandOver.h"
#include "ui/Widget.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kChildVariable = "VIDMORA_X11_CHILD";
// A child's whole run, and one step of the window manager, on a loaded machine.
const int kChildMs = 360000;
const int kOnScreenMs = 120000;

bool inChild()
{
    return qgetenv(kChildVariable) == "1";
}

// What a desktop does through the window manager, from an X connection of its own, that is from
// another program than the one under test: a plain window of that program, and the user's requests
// to activate a window, to iconify one and to switch the workspace. Reads what the window manager
// says of them. (Xlib's names collide with Qt's: the members are defined at the end of the file.)
class Desktop
{
public:
    using Window = XProbe::Window;
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    bool isOpen() const { return display != nullptr; }

    // Maps a window of this other program over `area` (root coordinates, device pixels).
    Window openWindow(const QRect& area);
    // As a task bar asks for the window the user clicked.
    void activate(Window window);
    // As a title bar's minimise button asks.
    void iconify(Window window);
    // Makes `count` workspaces (when there are fewer) and shows workspace `number`.
    void showWorkspace(int number, int count);

    Window activeWindow() const;
    int currentWorkspace() const;
    // The workspace of a window (_NET_WM_DESKTOP); -1 when it has none.
    int workspaceOf(Window window) const;
    // True when the window manager shows the window as iconified (_NET_WM_STATE_HIDDEN).
    bool hidden(Window window) const;

private:
    void sendToRoot(const char* message, long a, long b, long c, Window window);
    void* display = nullptr;
    Window own = 0;
};

// A later start of the program, in a process of its own: each try connects to the socket, sends one
// path as the program does and reads the instance's answer; a receipt is confirmed when `confirm`.
class LaterStartProcess
{
public:
    LaterStartProcess(const QString& socketPath, const QString& file, bool confirm = false)
    {
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint32(0x56444d31) << quint32(1) << file;
        const QByteArray path = QFile::encodeName(socketPath);
        int command[2];
        int report[2];
        if (path.size() >= int(sizeof(sockaddr_un::sun_path)) || ::pipe(command) != 0 || ::pipe(report) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // Only system calls here, in a copy of a threaded program.
            ::close(command[1]);
            ::close(report[0]);
            ::alarm(300);
            char c = 0;
            while (::read(command[0], &c, 1) == 1) {
                char answer = 'X';
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
                if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::write(fd, message.constData(), static_cast<size_t>(message.size())) == message.size()) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 60000) != 1 || ::read(fd, &answer, 1) != 1)
                        answer = 'E';
                    else if (answer == 'R' && confirm && ::write(fd, "C", 1) != 1)
                        answer = 'E';
                }
                if (fd >= 0)
                    ::close(fd);
                if (::write(report[1], &answer, 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(command[0]);
        ::close(report[1]);
        commands = command[1];
        reports = report[0];
    }
    ~LaterStartProcess()
    {
        if (commands >= 0)
            ::close(commands);
        if (reports >= 0)
            ::close(reports);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            TestSupport::WaitForChild(pid, nullptr);
        }
    }
    LaterStartProcess(const LaterStartProcess&) = delete;
    LaterStartProcess& operator=(const LaterStartProcess&) = delete;

    // One try; its answer ('A': the instance asks whether to close), or 0 when none came. The
    // instance is this process: its events run meanwhile.
    char tryOnce()
    {
        if (pid <= 0 || ::write(commands, "s", 1) != 1)
            return 0;
        char answer = 0;
        TestSupport::waitFor(
            [this, &answer]() {
                pollfd p{reports, POLLIN, 0};
                return ::poll(&p, 1, 0) == 1 && ::read(reports, &answer, 1) == 1;
            },
            60000);
        return answer;
    }

private:
    pid_t pid = -1;
    int commands = -1;
    int reports = -1;
};

int countOf(const QString& part)
{
    return TestSupport::infoLogText().count(part);
}

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

    // What the window manager has of the question now, "" when it is in front.
    static QString inFront(const XProbe& probe, const Desktop& desktop, Desktop::Window box)
    {
        QStringList wrong;
        const Desktop::Window active = desktop.activeWindow();
        if (active != box)
            wrong << QStringLiteral("the active window is 0x%1, not the question (0x%2)").arg(active, 0, 16).arg(box, 0, 16);
        const QVector<XProbe::Window> order = probe.stacking();
        if (order.isEmpty() || order.last() != box)
            wrong << QStringLiteral("the question stands at %1 of %2 in the stacking order").arg(order.indexOf(box)).arg(order.size());
        if (desktop.hidden(box))
            wrong << QStringLiteral("the question is iconified");
        const int workspace = desktop.workspaceOf(box);
        if (workspace >= 0 && workspace != desktop.currentWorkspace())
            wrong << QStringLiteral("the question is on workspace %1, workspace %2 shows").arg(workspace).arg(desktop.currentWorkspace());
        return wrong.join(QStringLiteral("; "));
    }

    // Does `act` until `done` holds, waiting a moment for it after each time: a window that was just
    // shown may still have a request of its own to the window manager on its way.
    static bool untilDone(const std::function<void()>& act, const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            act();
            if (TestSupport::waitFor(done, 3000))
                return true;
        } while (clock.elapsed() < kOnScreenMs);
        return false;
    }

    // Puts a window (the question or the main window) out of the user's sight the row's way; "" once
    // the window manager has done so.
    static QString putAway(const QString& away, Desktop& desktop, const XProbe& probe, Desktop::Window box,
                           Desktop::Window* other)
    {
        if (away == QLatin1String("behind another program's window")) {
            if (*other == 0) {
                *other = desktop.openWindow(probe.clientRect(box).adjusted(-40, -40, 40, 40));
                if (!TestSupport::waitFor([&]() { return probe.stacking().contains(*other); }, kOnScreenMs))
                    return QStringLiteral("the other program's window was not managed");
            }
            const bool done = untilDone([&]() { desktop.activate(*other); },
                                        [&]() {
                                            const QVector<XProbe::Window> order = probe.stacking();
                                            return desktop.activeWindow() == *other && !order.isEmpty() &&
                                                   order.last() == *other;
                                        });
            return done ? QString() : QStringLiteral("the other program's window did not come over it");
        }
        if (away == QLatin1String("iconified")) {
            const bool done = untilDone([&]() { desktop.iconify(box); },
                                        [&]() { return desktop.hidden(box) && desktop.activeWindow() != box; });
            return done ? QString() : QStringLiteral("it was not iconified");
        }
        const int workspace = desktop.workspaceOf(box) == 1 ? 0 : 1;
        const bool done = untilDone([&]() { desktop.showWorkspace(workspace, 2); },
                                    [&]() { return desktop.currentWorkspace() == workspace && desktop.activeWindow() != box; });
        return done ? QString() : QStringLiteral("workspace %1 did not show").arg(workspace);
    }

    // Runs while the question is open; "" when everything held.
    QString whileAsked(QMessageBox* box, const QString& away, bool again, const QString& socketPath)
    {
        XProbe probe;
        Desktop desktop;
        if (!probe.isOpen() || !desktop.isOpen())
            return QStringLiteral("no connection to the X server");
        const auto id = static_cast<Desktop::Window>(box->winId());
        if (!TestSupport::waitFor([&]() { return inFront(probe, desktop, id).isEmpty(); }, kOnScreenMs))
            return QStringLiteral("the question did not open in front: ") + inFront(probe, desktop, id);
        Desktop::Window other = 0;
        QString failed = putAway(away, desktop, probe, id, &other);
        if (!failed.isEmpty())
            return failed;

        const QString file = work.filePath(QStringLiteral("opened in the file manager.mp4"));
        const QString raised = QStringLiteral("the question comes to the front.");
        const int raisedBefore = countOf(raised);
        LaterStartProcess first(socketPath, file);
        const char answer = first.tryOnce();
        if (answer != 'A')
            return QStringLiteral("the later start was answered '%1', not that the close is asked").arg(answer);
        if (!TestSupport::waitFor([&]() { return inFront(probe, desktop, id).isEmpty(); }, kOnScreenMs))
            return QStringLiteral("the question did not come to the front for the later start: ") +
                   inFront(probe, desktop, id);
        if (!again)
            return QString();

        // The same later start asks again while it waits, as it does every few moments: the user has
        // put the question away once more, and it stays there. The next later start brings it back.
        failed = putAway(away, desktop, probe, id, &other);
        if (!failed.isEmpty())
            return QStringLiteral("again: ") + failed;
        if (first.tryOnce() != 'A')
            return QStringLiteral("the second try was not answered that the close is asked");
        if (countOf(raised) != raisedBefore + 1)
            return QStringLiteral("the question came to the front %1 times for one later start").arg(countOf(raised) - raisedBefore);
        if (inFront(probe, desktop, id).isEmpty())
            return QStringLiteral("the question came to the front for a later start that asked again");
        LaterStartProcess second(socketPath, file);
        if (second.tryOnce() != 'A')
            return QStringLiteral("the next later start was not answered that the close is asked");
        if (!TestSupport::waitFor([&]() { return inFront(probe, desktop, id).isEmpty(); }, kOnScreenMs))
            return QStringLiteral("the question did not come to the front for the next later start: ") +
                   inFront(probe, desktop, id);
        if (countOf(raised) != raisedBefore + 2)
            return QStringLiteral("the question came to the front %1 times for two later starts").arg(countOf(raised) - raisedBefore);
        return QString();
    }

    // The window or a dialog of it (WM_TRANSIENT_FOR) is the active window and at the top, and the
    // window is shown on the user's workspace: "" then.
    static QString windowInFront(const XProbe& probe, const Desktop& desktop, Desktop::Window window)
    {
        QStringList wrong;
        const Desktop::Window active = desktop.activeWindow();
        const auto ours = [&](Desktop::Window w) { return w != 0 && (w == window || probe.transientFor(w) == window); };
        if (!ours(active))
            wrong << QStringLiteral("the active window is 0x%1, not the window (0x%2) nor a dialog of it").arg(active, 0, 16).arg(window, 0, 16);
        const QVector<XProbe::Window> order = probe.stacking();
        if (order.isEmpty() || !ours(order.last()))
            wrong << QStringLiteral("the window stands at %1 of %2 in the stacking order").arg(order.indexOf(window)).arg(order.size());
        if (desktop.hidden(window))
            wrong << QStringLiteral("the window is iconified");
        const int workspace = desktop.workspaceOf(window);
        if (workspace >= 0 && workspace != desktop.currentWorkspace())
            wrong << QStringLiteral("the window is on workspace %1, workspace %2 shows").arg(workspace).arg(desktop.currentWorkspace());
        return wrong.join(QStringLiteral("; "));
    }

private slots:
    void cleanup() { ModalHelper::closeAllModals(); }

    // ---- Run by CTest: each child on a display of its own ----

    void onAnXServerWithAWindowManager_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("away");
        for (const char* away : {"behind another program's window", "iconified", "on another workspace"}) {
            QTest::addRow("the question, %s", away) << "childTheQuestionComesToTheFront" << away;
            QTest::addRow("the window, %s", away) << "childTheWindowComesToTheFront" << away;
        }
    }
    void onAnXServerWithAWindowManager()
    {
        if (inChild())
            QSKIP("runs the children");
        QFETCH(QString, child);
        QFETCH(QString, away);
        XSession session;
        if (!session.start()) {
            if (session.missing())
                QSKIP(qPrintable(session.why()));
            QFAIL(qPrintable(session.why()));
        }
        QProcessEnvironment env = session.clientEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        const TestChildRun run =
            RunTestChild(env, QStringLiteral("TestWindowClose"), child, child + QLatin1Char(':') + away, kChildMs);
        QVERIFY2(run.passed, qPrintable(run.why));
    }

    // ---- Run only inside the children started above ----

    void childTheQuestionComesToTheFront_data()
    {
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("again");
        QTest::newRow("behind another program's window") << "behind another program's window" << true;
        QTest::newRow("iconified") << "iconified" << false;
        QTest::newRow("on another workspace") << "on another workspace" << false;
    }
    void childTheQuestionComesToTheFront()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, away);
        QFETCH(bool, again);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString folder = work.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = FileHandOver::ServerName(folder);
        QVERIFY2(QDir::isAbsolutePath(name), qPrintable(name));
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kOnScreenMs));
        window.AcceptHandOver(&instance);
        // Listed but neither running nor queued: the close asks, and the queue starts nothing meanwhile.
        auto record = std::make_shared<JobFile>();
        record->Create("/nowhere/held.mp4", "/nowhere/held_output.mp4", "95", "h264", ".mp4");
        window.UIOp_AddJobToRunning(record);
        JobManager::JobPtr job = JobManager::Instance().AddExistingJob(record);
        JobManager::Instance().AddToRunningJobs(job);
        const auto unlist = qScopeGuard([&job]() { JobManager::Instance().RemoveFromRunningJobs(job); });

        bool asked = false;
        QString failed;
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      asked = true;
                                      auto* box = static_cast<QMessageBox*>(w);
                                      failed = whileAsked(box, away, again, name);
                                      box->button(QMessageBox::Cancel)->click();
                                  },
                                  kOnScreenMs);
        QVERIFY(!window.close());
        QVERIFY(asked);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(instance.IsTaking());
    }

    // The window itself, for files a later start hands over (no question open), the same way.
    void childTheWindowComesToTheFront_data()
    {
        QTest::addColumn<QString>("away");
        for (const char* away : {"behind another program's window", "iconified", "on another workspace"})
            QTest::newRow(away) << away;
    }
    void childTheWindowComesToTheFront()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, away);
        const QString folder = work.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = FileHandOver::ServerName(folder);
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kOnScreenMs));
        window.AcceptHandOver(&instance);
        XProbe probe;
        Desktop desktop;
        QVERIFY(probe.isOpen() && desktop.isOpen());
        const auto id = static_cast<Desktop::Window>(window.winId());
        QVERIFY2(TestSupport::waitFor([&]() { return windowInFront(probe, desktop, id).isEmpty(); }, kOnScreenMs),
                 qPrintable(windowInFront(probe, desktop, id)));
        Desktop::Window other = 0;
        const QString notAway = putAway(away, desktop, probe, id, &other);
        QVERIFY2(notAway.isEmpty(), qPrintable(notAway));

        // The handed file is no file: its road ends with a box over the window, answered once the
        // window is in front. What the wait saw is the verdict: a look taken after it may fall in the
        // moment the window manager hands the focus from the window to the box, when no window is
        // active.
        QString seen = QStringLiteral("no box");
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      QString last;
                                      TestSupport::waitFor(
                                          [&]() {
                                              last = windowInFront(probe, desktop, id);
                                              return last.isEmpty();
                                          },
                                          kOnScreenMs);
                                      seen = last;
                                      static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
                                  },
                                  kOnScreenMs);
        LaterStartProcess later(name, work.filePath(QStringLiteral("handed over.mp4")), true);
        QCOMPARE(later.tryOnce(), 'R');
        QTRY_VERIFY_WITH_TIMEOUT(seen != QLatin1String("no box"), kOnScreenMs);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
        QTRY_VERIFY_WITH_TIMEOUT(window.IsAddingIdle(), kOnScreenMs);
    }
};

// The screen's own dpi holds here, as for the program.
int main(int argc, char** argv)
{
    TestSupport::prepareEnvironment();
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestSupport::afterApplication(true);
        TestWindowClose tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    TestSupport::cleanupEnvironment();
    return rc;
}

#include "tst_windowclose.moc"

// Xlib's macros (None, Bool, Status, ...) collide with Qt's names: it comes after all the Qt code.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}


} // namespace

Desktop::Desktop()
    : display(XOpenDisplay(nullptr))
{
}

Desktop::~Desktop()
{
    if (display == nullptr)
        return;
    if (own != 0)
        XDestroyWindow(dpy(display), own);
    XCloseDisplay(dpy(display));
}

Desktop::Window Desktop::openWindow(const QRect& area)
{
    Display* d = dpy(display);
    own = XCreateSimpleWindow(d, DefaultRootWindow(d), area.x(), area.y(), static_cast<unsigned>(area.width()),
                              static_cast<unsigned>(area.height()), 0, 0, WhitePixel(d, DefaultScreen(d)));
    XStoreName(d, own, "Another program");
    // Where it asks to be, not where the window manager would put a new window.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = area.x();
    hints.y = area.y();
    hints.width = area.width();
    hints.height = area.height();
    XSetWMNormalHints(d, own, &hints);
    XMapWindow(d, own);
    XSync(d, False);
    return own;
}

void Desktop::sendToRoot(const char* message, long a, long b, long c, Window window)
{
    Display* d = dpy(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
}

void Desktop::activate(Window window)
{
    sendToRoot("_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, window);
}

void Desktop::iconify(Window window)
{
    Display* d = dpy(display);
    XIconifyWindow(d, window, DefaultScreen(d));
    XSync(d, False);
}

void Desktop::showWorkspace(int number, int count)
{
    Display* d = dpy(display);
    const QVector<unsigned long> now = PropertyItems(d, DefaultRootWindow(d), "_NET_NUMBER_OF_DESKTOPS");
    if (now.isEmpty() || now.first() < static_cast<unsigned long>(count)) {
        sendToRoot("_NET_NUMBER_OF_DESKTOPS", count, 0, 0, DefaultRootWindow(d));
        TestSupport::waitFor(
            [&]() {
                const QVector<unsigned long> got = PropertyItems(d, DefaultRootWindow(d), "_NET_NUMBER_OF_DESKTOPS");
                return !got.isEmpty() && got.first() >= static_cast<unsigned long>(count);
            },
            kOnScreenMs);
    }
    sendToRoot("_NET_CURRENT_DESKTOP", number, CurrentTime, 0, DefaultRootWindow(d));
}

Desktop::Window Desktop::activeWindow() const
{
    Display* d = dpy(display);
    const QVector<unsigned long> items = PropertyItems(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    return items.isEmpty() ? 0 : items.first();
}

int Desktop::currentWorkspace() const
{
    Display* d = dpy(display);
    const QVector<unsigned long> items = PropertyItems(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP");
    return items.isEmpty() ? -1 : static_cast<int>(items.first());
}

int Desktop::workspaceOf(Window window) const
{
    const QVector<unsigned long> items = PropertyItems(display, window, "_NET_WM_DESKTOP");
    return items.isEmpty() || items.first() == 0xffffffffUL ? -1 : static_cast<int>(items.first());
}

bool Desktop::hidden(Window window) const
{
    Display* d = dpy(display);
    const QVector<unsigned long> states = PropertyItems(d, window, "_NET_WM_STATE");
    return states.contains(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
}
