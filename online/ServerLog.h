#pragma once
// The client of the maker's backend service: the server-side configuration (getSSC), the app-start
// record (p_app_start) and the log records (p_app_logs), each carrying its request time CTime and the
// digest Token; the installer download; and the background sequence that runs them once per start.
//
// With no backend host configured nothing is sent: each step logs one line and returns. The backend
// host, the access token and the aggregator's app key never reach a log line, whatever the mode:
// every line written here passes through Redact first.

#include "Util/StringMap.h"

#include <QFuture>

#include <string>
#include <utility>
#include <vector>

namespace ServerLog {

// ---- Protocol ----------------------------------------------------------------------------------------

// The upper-case hexadecimal MD5 of the access token immediately followed by the request's CTime.
std::string MakeToken(const std::string& accessToken, const std::string& ctime);
// {"key": "value","key": "value"}: the members in the given order, values escaped as JSON strings.
std::string JsonBody(const std::vector<std::pair<std::string, std::string>>& members);
// The text with every occurrence of the backend host, the access token and the aggregator's app key
// replaced by "***".
std::string Redact(const std::string& text);
// One log line of the online services, redacted.
void LogLine(const std::string& line);

// The configuration; empty when the fetch failed or no backend is configured.
StringMap GetSSC();
// The same reply handling for "g_latest_version" (no caller).
StringMap Get_Latest_Version();
void AppStart();
void AppLogs(const std::string& logType, const std::string& message);

// Pool-task wrappers: each logs its begin and end lines around starting the task and returns at once.
QFuture<void> AppLogs_new_thread(const std::string& logType, const std::string& message);
QFuture<void> AppStart_new_thread();
// Does nothing: the future is already finished and cancelled.
QFuture<void> Try_Download_Latest_new_thread();

// ---- Installer download ------------------------------------------------------------------------------

// When the configuration announces a newer version, downloads its installer into the "appdata" folder
// under a temporary name, checks its MD5 against the announced one and only then names it
// "installer_<version>.exe" and records it in "installer_info.dat" (UTF-8 mark, version, ",", force).
void Try_Download_Latest(StringMap ssc);
// A version that may name a file: two or three pieces of decimal digits between dots.
bool IsInstallerVersion(const std::string& version);

// ---- Start-up sequence -------------------------------------------------------------------------------

// Starts background_operation on Qt's global thread pool; nothing waits for it.
QFuture<void> background_operation_new_thread();
// Device id, configuration (fetch and apply), notice, app-start record, crash report, installer
// download, log expiry: strictly one after the other, every step whatever the previous one did.
void background_operation();
// The server's notice, when show_pop is "true" and pop_msg is not empty; returns once it has closed.
void ShowPopMsg();
// Sends one record when the previous run left a crash report, then deletes the report.
void ReportLastCrash();

} // namespace ServerLog
