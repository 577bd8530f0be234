#include "Util/LogUtil.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil_platform.h"
#include "Util/OSUtil.h"
#include "Util/Trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Records written while glog is being shut down at process exit would reach freed log destinations:
// writers hold this shared, the shutdown holds it exclusively. Never destroyed, so it outlives every
// static object that might still log.
std::shared_mutex& shutdownLock()
{
    static auto* lock = new std::shared_mutex;
    return *lock;
}

std::atomic<bool> g_shutDown{false};

// The copy of every record on standard error. glog's own copy is written in the logging thread under
// glog's lock, and so would hold up every thread that logs once standard error is a pipe that nobody
// reads; this one only queues the line, in glog's line form.
class StandardErrorCopy : public google::LogSink
{
public:
    void send(google::LogSeverity severity, const char* /*fullFilename*/, const char* baseFilename, int line,
              const google::LogMessageTime& time, const char* message, std::size_t messageLength) override
    {
        // The prefix of the log file's lines (glog's own sink text would carry the year).
        char prefix[64];
        const int n = std::snprintf(prefix, sizeof prefix, "%c%02d%02d %02d:%02d:%02d.%06ld %5u ",
                                    severity >= 0 && severity < google::NUM_SEVERITIES ? "IWEF"[severity] : 'I',
                                    time.month() + 1, time.day(), time.hour(), time.min(), time.sec(),
                                    static_cast<long>(time.usec()), static_cast<unsigned>(::syscall(SYS_gettid)));
        std::string text(prefix, n > 0 ? std::min<std::size_t>(std::size_t(n), sizeof prefix - 1) : 0);
        text.append(baseFilename).append(":").append(std::to_string(line)).append("] ");
        text.append(message, messageLength).append("\n");
        Util::CopyToStandardError(std::move(text));
    }
};

// Qt's own messages (warnings of its plugins and the like) go the same way. Qt's default handler writes
// them to standard error in the thread that warns, the window's thread too.
void copyQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string text = qFormatLogMessage(type, context, message).toStdString() + "\n";
    if (type == QtFatalMsg) {
        // Qt ends the process as soon as this returns: no writer will take it.
        Util::WriteToStandardErrorIfRoom(text);
        return;
    }
    Util::CopyToStandardError(text);
}

// Qt's default handler, as it is before anything installs another (test programs install their own,
// which stays).
const QtMessageHandler g_qtDefaultHandler = qInstallMessageHandler(nullptr);

// Never destroyed: glog may hand it records until its shutdown.
StandardErrorCopy& standardErrorCopy()
{
    static auto* sink = new StandardErrorCopy;
    return *sink;
}

enum class Level { Info, Warning, Error };

void write(Level level, const std::string& text)
{
    LogUtil::instance();
    std::shared_lock<std::shared_mutex> guard(shutdownLock());
    if (g_shutDown.load()) {
        // Late records (static destructors at exit) still reach standard error, when it takes them.
        Util::CopyToStandardError(text + "\n");
        return;
    }
    switch (level) {
    case Level::Info: LOG(INFO) << text; break;
    case Level::Warning: LOG(WARNING) << text; break;
    case Level::Error: LOG(ERROR) << text; break;
    }
}

} // namespace

LogUtil& LogUtil::instance()
{
    static LogUtil logging;
    return logging;
}

LogUtil::LogUtil()
{
    shutdownLock();
    Init();
}

LogUtil::~LogUtil()
{
    std::unique_lock<std::shared_mutex> guard(shutdownLock());
    g_shutDown.store(true);
    google::RemoveLogSink(&standardErrorCopy());
    google::FlushLogFiles(google::GLOG_INFO);
    google::ShutdownGoogleLogging();
}

void LogUtil::Init()
{
    // glog does not create its folder; GetAppLogsDir does.
    const std::string logsDir = GetAppLogsDir();
    // First: glog names its links to the newest file of each level ("VD.INFO", "VD.WARNING") after
    // the name given here, and takes that name when a level's log is first touched (the extension
    // below touches them); before it, it is "UNKNOWN".
    google::InitGoogleLogging("VD");
    FLAGS_log_dir = logsDir;
    FLAGS_max_log_size = 100;
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_log_year_in_prefix = false;
    google::SetLogFilenameExtension(".log");
    // glog itself writes nothing to standard error, whatever its flags said in the environment
    // (GLOG_logtostderr and the like); the sink below copies every record there instead.
    FLAGS_logtostderr = false;
    FLAGS_logtostdout = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::NUM_SEVERITIES;
    google::AddLogSink(&standardErrorCopy());
    const QtMessageHandler previous = qInstallMessageHandler(&copyQtMessage);
    if (previous != g_qtDefaultHandler)
        qInstallMessageHandler(previous);

    // The crash writer runs inside a signal handler, where nothing may be allocated: its path is fixed
    // now.
    LogUtilPlatform::SetDumpFilePath(OSUtil::PathJoin(logsDir, "dump.log"));
    google::InstallFailureSignalHandler();
    google::InstallFailureWriter(&LogUtil::FailureWriter);
    // glog counts SIGTERM as a crash; a logout or a system shutdown sends it to every program.
    LogUtilPlatform::InstallTerminationSignals();
}

void LogUtil::LogInfo(const std::string& text)
{
    write(Level::Info, text);
}

void LogUtil::LogWarning(const std::string& text)
{
    write(Level::Warning, text);
}

void LogUtil::LogError(const std::string& text)
{
    write(Level::Error, text);
}

void LogUtil::FlushLogs()
{
    LogInfo("Clean google log.");
    std::shared_lock<std::shared_mutex> guard(shutdownLock());
    if (!g_shutDown.load())
        google::FlushLogFiles(google::GLOG_INFO);
}

void LogUtil::CleanExpiredLogs()
{
    const std::string folder = GetAppLogsDir();
    const int days = IsDebugMode() ? 1 : 90;
    LogInfo("Check expired logs, expire_days:" + std::to_string(days));
    DeleteLogsOlderThan(folder, days);
}

void LogUtil::DeleteLogsOlderThan(const std::string& folder, int days)
{
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.log")},
                                                  QDir::Files | QDir::NoDotAndDotDot,
                                                  QDir::Name | QDir::IgnoreCase);
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-days);
    for (const QFileInfo& file : files) {
        if (file.lastModified() < cutoff) {
            QFile::remove(file.absoluteFilePath());
            LogInfo("Deleted log:" + file.absoluteFilePath().toStdString());
        }
    }
}

std::string LogUtil::DumpFilePath()
{
    const std::string path = LogUtilPlatform::DumpFilePath();
    return path.empty() ? OSUtil::PathJoin(GetAppLogsDir(), "dump.log") : path;
}
