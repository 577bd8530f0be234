#pragma once
// The program's logging over glog. Every record lands in a log file in the per-user "applogs" folder and
// is copied to standard error through a queue of its own (Util/Trace.h), so that a standard error that
// nobody reads holds up no thread: its lines are then dropped and counted, the log file still gets
// them. A fatal signal leaves a crash report "dump.log" in the same folder. Logging is set up by the
// first log call of the process, on whichever thread makes it.

#include <cstddef>
#include <string>

class LogUtil
{
public:
    // One INFO (WARNING, ERROR) record holding exactly this text.
    static void LogInfo(const std::string& text);
    static void LogWarning(const std::string& text);
    static void LogError(const std::string& text);

    // Writes "Clean google log." and flushes the log files to disk.
    static void FlushLogs();

    // Deletes the log files that have not been written for 90 days (1 day in debug mode).
    static void CleanExpiredLogs();
    // Deletes every "*.log" file of the folder (not its sub-folders) last modified more than `days`
    // whole days ago, logging "Deleted log:" and the file's absolute path for each.
    static void DeleteLogsOlderThan(const std::string& folder, int days);

    // glog's failure writer: appends each piece of the crash report to "dump.log", and traces it on
    // standard output as far as that has room at once. It runs inside a signal handler and therefore
    // only uses open/write/close/poll on a path worked out at set-up.
    static void FailureWriter(const char* data, std::size_t size);

    // Makes SIGTERM and SIGINT end the program normally: the first one quits the application's event
    // loop (so main returns and everything is shut down in order); a second one while that quit is
    // pending ends the process at once. Neither writes a crash report. Call on the GUI thread once the
    // application object exists. Without this call the two signals end the process as they would
    // without logging, still without a crash report.
    static void InstallTerminationHandler();

    // The full path of the crash report ("dump.log" in the "applogs" folder).
    static std::string DumpFilePath();

    // The process-wide logging object; the first call sets glog up.
    static LogUtil& instance();

    LogUtil(const LogUtil&) = delete;
    LogUtil& operator=(const LogUtil&) = delete;

private:
    LogUtil();
    ~LogUtil();
    void Init();
};
