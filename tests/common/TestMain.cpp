/*
 * Sets up and tears down what every test program runs inside. prepareEnvironment, called before
 * the application object exists, creates a temporary home, points HOME, the XDG folders and both
 * D-Bus addresses into it, and installs a shared recorder in place of the system actions;
 * afterApplication then fixes the numeric locale and working folder, and for window tests stores
 * an output folder. cleanupEnvironment undoes the recorder and deletes the home, so homeDir() and
 * recorder() are valid only between the first and last of these calls. The remaining functions are
 * path, file and waiting helpers used by the tests.
 */
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/SystemActions.h"
#include "Util/UserSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace TestSupport {

namespace {
// Owned here and deleted in cleanupEnvironment, which also removes the temporary folder and
// everything the tests wrote into it.
QTemporaryDir* g_home = nullptr;
// Kept alive here so recorder() can hand out a reference to the same object that SystemActions
// uses.
std::shared_ptr<Util::RecordingSystemActions> g_recorder;

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

void prepareEnvironment()
{
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vidmora-test-home-XXXXXX"));
    const QString home = g_home->path();
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".cache"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    // Owner-only access is what the XDG runtime folder rules require; a runtime folder open to
    // others may be rejected by libraries that use it.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", home);
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    ::setenv("VIDMORA_NO_SHUTDOWN", "1", 1);
    // No test reaches the desktop's or the machine's message bus (a notification on the user's screen,
    // a sleep inhibitor on the machine); tests that need a bus start one of their own and point these
    // at it. An address that leads nowhere also keeps libdbus from launching a bus by itself.
    setEnv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + home + QStringLiteral("/runtime/no-session-bus"));
    setEnv("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=") + home + QStringLiteral("/runtime/no-system-bus"));
    // The suite sees the built-in language, whatever the caller's environment asks for.
    ::unsetenv("VIDMORA_LANGUAGE");
    // Only set when unset, so a caller can still run the suite on another platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    g_recorder = std::make_shared<Util::RecordingSystemActions>();
    // Must happen before any test code can reach a system action, which is why it sits in
    // prepareEnvironment.
    Util::SystemActions::install(g_recorder);
}

void afterApplication(bool gui)
{
    // Qt has set the C library's locale from the environment; numbers use the C conventions.
    std::setlocale(LC_NUMERIC, "C");
    // Qt's locale setup and the caller's folder are both undone here, after the application object
    // exists, since the program resolves its files relative to its own folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (gui) {
        const QString out = homeDir() + QStringLiteral("/Vidmora_Output");
        QDir().mkpath(out);
        UserSettings::instance().SetOutputDir(out.toStdString());
    }
}

void cleanupEnvironment()
{
    // The recorder is uninstalled before it is released so that SystemActions holds no reference
    // to a recorder the tests can no longer reach.
    Util::SystemActions::install(nullptr);
    g_recorder.reset();
    delete g_home;
    g_home = nullptr;
}

QString homeDir()
{
    // Empty before prepareEnvironment and after cleanupEnvironment.
    return g_home ? g_home->path() : QString();
}

Util::RecordingSystemActions& recorder()
{
    // Dereferences without a check, so it may only be called while the environment is prepared.
    return *g_recorder;
}

QString testMedia(const QString& name)
{
    return QDir::cleanPath(QStringLiteral(VIDMORA_TESTMEDIA_DIR) + QLatin1Char('/') + name);
}

QString fixture(const QString& name)
{
    return QStringLiteral(VIDMORA_FIXTURES_DIR) + QLatin1Char('/') + name;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

QByteArray fileBytes(const std::string& path)
{
    return fileBytes(QString::fromStdString(path));
}

QByteArray fixtureBytes(const QString& name)
{
    return fileBytes(fixture(name));
}

std::vector<std::string> fixtureLines(const QString& name)
{
    std::vector<std::string> lines;
    const QString text = QString::fromUtf8(fixtureBytes(name));
    // For example "a\r\n\r\nb" gives just "a" and "b", since every CR and every LF is a split
    // point and empty pieces are dropped.
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        lines.push_back(piece.toStdString());
    return lines;
}

std::vector<std::string> runnerLines(const QByteArray& raw)
{
    std::vector<std::string> lines;
    std::string current;
    // Traced on "a\r\nb\rc": "\r\n" counts as one end, giving "a\n"; the lone "\r" gives "b\n";
    // the unterminated "c" is kept without "\n". Input "\n\n" gives two lines "\n".
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < raw.size() && raw.at(i + 1) == '\n')
                ++i;
            lines.push_back(current + "\n");
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

QStringList folderListing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList toQStringList(const std::vector<std::string>& list)
{
    QStringList result;
    for (const std::string& item : list)
        result << QString::fromStdString(item);
    return result;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // After the timeout the condition is checked once more, so a condition that turned true
        // during the last wait still counts.
        if (clock.elapsed() > timeoutMs)
            return condition();
        // qWait processes events, which is what lets process output, network replies and timers
        // advance the condition.
        QTest::qWait(5);
    }
    return true;
}

QString infoLogText()
{
    // Flushed first so that lines still buffered by the logger are in the files read below.
    LogUtil::FlushLogs();
    QString text;
    const QDir dir(QString::fromStdString(GetAppLogsDir()));
    // Files are read in name order and only those whose names contain ".INFO." are joined;
    // unreadable files are skipped silently.
    for (const QFileInfo& file : dir.entryInfoList(QStringList{"VD.*.log"}, QDir::Files, QDir::Name)) {
        if (!file.fileName().contains(QLatin1String(".INFO.")))
            continue;
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

void removeStoredJobs()
{
    QDir jobs(QString::fromStdString(GetAppJobFileDir()));
    for (const QString& name : jobs.entryList({QStringLiteral("*.jobfile")}, QDir::Files))
        jobs.remove(name);
}

void setLoadOrder(const std::string& path, int order)
{
    QFile file(QString::fromStdString(path));
    // The base value plus order: order 3 is three seconds after order 0, so files sort by order
    // regardless of when they were written.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1577836800 + order, Qt::UTC);
    // The file is opened read-write because setFileTime needs an open file; any failure ends the
    // test program through qFatal.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(file.fileName()));
}

} // namespace TestSupport
