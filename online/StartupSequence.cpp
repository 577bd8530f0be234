#include "online/ServerLog.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/ThreadInformationMessageBox.h"
#include "online/SSCValues.h"

#include <QString>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <functional>

namespace ServerLog {

namespace {

// A throw that escapes a pool task ends it silently; here it ends only its own step.
void runStep(const char* name, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::string& text) {
        LogLine(std::string("ServerLog::background_operation, ") + name + " failed:" + text);
    } catch (const std::exception& e) {
        LogLine(std::string("ServerLog::background_operation, ") + name + " failed:" + e.what());
    } catch (...) {
        LogLine(std::string("ServerLog::background_operation, ") + name + " failed.");
    }
}

} // namespace

QFuture<void> background_operation_new_thread()
{
    LogLine("ServerLog::background_operation_new_thread, begin.");
    QFuture<void> future = QtConcurrent::run([] {
        // The sequence holds its thread for minutes (the configuration request, the notice until it
        // closes, the installer download), and the pool has as many threads as the machine has
        // processors, one on a small machine. It gives its place back for that time, so that the
        // login's fetch and the probe of an added video do not queue behind it.
        struct GiveBackPlace
        {
            GiveBackPlace() { QThreadPool::globalInstance()->releaseThread(); }
            ~GiveBackPlace() { QThreadPool::globalInstance()->reserveThread(); }
        } place;
        background_operation();
    });
    LogLine("ServerLog::background_operation_new_thread, end.");
    return future;
}

void background_operation()
{
    LogLine("ServerLog::background_operation, begin.");
    StringMap ssc;
    runStep("GetDeviceID", [] { GetDeviceID(); });
    runStep("GetSSC", [&ssc] { ssc = GetSSC(); });
    runStep("ApplySSC", [&ssc] { ApplySSC(ssc); });
    runStep("ShowPopMsg", [] { ShowPopMsg(); });
    runStep("AppStart", [] { AppStart(); });
    runStep("ReportLastCrash", [] { ReportLastCrash(); });
    runStep("Try_Download_Latest", [&ssc] { Try_Download_Latest(ssc); });
    runStep("CleanExpiredLogs", [] { LogUtil::CleanExpiredLogs(); });
    LogLine("ServerLog::background_operation, end.");
}

void ShowPopMsg()
{
    const std::string show = SSCValues::Get_show_pop();
    const std::string message = SSCValues::Get_pop_msg();
    if (show != "true" || message.empty()) {
        LogLine("ServerLog::ApplySSC, show_pop is false or pop_msg is empty, not show pop up msg.");
        return;
    }
    LogLine("ServerLog::ApplySSC, show_pop is true,pop up msg begin.");
    // Returns at once when the window has closed meanwhile: a notice after the close is never shown.
    Util::ThreadInformationMessageBox::show(QStringLiteral("提示"), QString::fromStdString(message));
    LogLine("ServerLog::ApplySSC, show_pop is true,pop up msg end.");
}

void ReportLastCrash()
{
    const std::string dump = LogUtil::DumpFilePath();
    if (!OSUtil::Exists(dump))
        return;
    AppLogs("info", "App crashed in previous start.");
    OSUtil::DeleteFile(dump);
}

} // namespace ServerLog
