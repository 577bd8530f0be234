// Program start: one instance per user, the interface language, the main window and the event loop.

#include "Util/AppGlobals.h"
#include "Util/Locale.h"
#include "Util/LogUtil.h"
#include "Util/RealSystemActions.h"
#include "Util/Trace.h"
#include "ui/DesktopPlatform.h"
#include "ui/FileHandOver.h"
#include "ui/InterfaceTranslators.h"
#include "ui/LaterStart.h"
#include "ui/MsgBoxUtil.h"
#include "ui/SingleInstance.h"
#include "ui/Widget.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt wants a private runtime folder; a root session (a service, a container) often has none.
void ensureRuntimeDir()
{
    const char* existing = std::getenv("XDG_RUNTIME_DIR");
    if ((existing != nullptr && *existing != '\0') || ::geteuid() != 0)
        return;
    const std::string dir = "/tmp/runtime-root";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0)
        return;
    ::chmod(dir.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// The login window embeds Qt WebEngine, which wants the OpenGL contexts shared before the application
// object exists. Its Chromium sandbox refuses to start for root (a root session, a container), and the
// login page would then stay blank: for root alone it is switched off.
void prepareEmbeddedBrowser()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

// The paths given on the command line (what Qt leaves of it), made absolute against the folder the
// program was started in. Paths are UTF-8 bytes, whatever the locale says.
QStringList givenFiles(int argc, char* argv[])
{
    QStringList files;
    const QDir startFolder = QDir::current();
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromUtf8(argv[i]);
        if (!path.isEmpty())
            files << QDir::cleanPath(startFolder.absoluteFilePath(path));
    }
    return files;
}

} // namespace

int main(int argc, char* argv[])
{
    ensureRuntimeDir();
    prepareEmbeddedBrowser();
    DesktopPlatform::ScaleWithTheScreen();

    QApplication app(argc, argv);
    // Started through the "vidmora" command (a link), Qt would name the program, and so its per-user
    // folder, after the link. The desktop entry of the window is the package's.
    QCoreApplication::setApplicationName(QStringLiteral("Vidmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vidmora.Vidmora"));
    // Qt has just set the C library's locale from the environment; numbers keep the C conventions.
    Util::UseCNumberConventions();
    // Shutdown, folders shown in the file manager and detached starts really happen in the program
    // only; test programs install a recorder instead.
    Util::SystemActions::install(std::make_shared<Util::RealSystemActions>());
    const QStringList given = givenFiles(argc, argv);
    // A launcher does not start the program in its own folder, but the translations and icons are
    // found relative to the working folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QApplication::setWindowIcon(QIcon(QStringLiteral("icon/vidmora.png")));
    // Until the guard has decided, SIGTERM ends this start at once: nothing is built yet, and a wait on
    // the semaphore would otherwise outlast a handled signal (the wait is resumed after it).
    std::signal(SIGTERM, SIG_DFL);
    const QString userFolder = QString::fromStdString(GetAppBaseDir());
    SingleInstance instance(SingleInstance::UserKey(QStringLiteral("Vidmora"), userFolder),
                            SingleInstance::UserKey(QStringLiteral("VidmoraObject"), userFolder));
    bool first = instance.Acquire();
    const QString handOverName = FileHandOver::ServerName(userFolder);
    if (!first && !given.isEmpty()) {
        // Files given to this start go to the running instance, which opens them. An instance that asks
        // whether to close takes them once the answer is no; one that closes takes none: this start
        // waits for it to end and then opens them itself. When the instance does not take them (it
        // hangs, or another user holds the socket's name in the shared temporary folder), the box
        // shows below: an instance of this user runs, and opening them here would make a second one.
        // SIGTERM still ends this start at once while it waits, however long the question stays open.
        switch (LaterStart::HandOver(instance, handOverName, given, LaterStart::ProgramBounds())) {
        case LaterStart::Outcome::HandedOver:
            Util::Trace("Vidmora handed its files to the running instance.");
            return 0;
        case LaterStart::Outcome::BecameInstance:
            first = true;
            break;
        case LaterStart::Outcome::AlreadyRunning:
            break;
        }
    }

    // SIGTERM and SIGINT (logout, system shutdown, Ctrl+C) end the event loop; main then returns
    // normally and everything below is taken down in order. The box of a refused start goes too.
    LogUtil::InstallTerminationHandler();

    // Before the first box: its button speaks the interface's language too.
    DesktopPlatform::UseInterfaceFonts();
    InterfaceTranslators translators(GetLanguage());
    // What the start found in its run folder (the package's test reads this line).
    Util::Trace(std::string("Start-up files: program catalogue ") +
                (translators.ProgramLoaded() ? "loaded" : "missing") + ", Qt catalogue " +
                (translators.QtLoaded() ? "loaded" : "missing") + ", window icon " +
                (QApplication::windowIcon().isNull() ? "missing" : "loaded") + ".");

    if (!first) {
        Util::Trace("Vidmora is already running.");
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                        QStringLiteral("程序己运行!"), QMessageBox::Ok, nullptr);
        MsgBoxUtil::Exec(box, nullptr);
        return 0;
    }

    // Later starts hand their files over from now on; the window opens them once it is shown.
    FileHandOver handOver;
    handOver.Listen(handOverName);

    int rc = 0;
    {
        Widget window;
        window.show();
        Util::Trace("Vidmora window shown.");
        window.OpenFiles(given);
        window.AcceptHandOver(&handOver);
        rc = app.exec();
    }
    return rc;
}
