#include "engine/JobV3.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/QtCmdRunner.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "engine/EncodedOutput.h"
#include "engine/EncoderOutputParser.h"
#include "engine/FFmpegCmdGenerator.h"
#include "engine/JobFile.h"
#include "engine/MediaInfo.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <fstream>
#include <thread>

namespace {

// The highest fraction a job reports while its encoder still runs.
const double kMostProgressWhileRunning = 0.999;

// How long a stop waits for the worker before it leaves the worker to end on its own.
const int kMostStopWaitMs = 15000;
std::atomic<int> g_stopBoundMs{kMostStopWaitMs};

std::mutex& workerEndHookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void()>& workerEndHook()
{
    static std::function<void()> hook;
    return hook;
}

void callWorkerEndHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(workerEndHookMutex());
        hook = workerEndHook();
    }
    if (hook)
        hook();
}

} // namespace

JobV3::JobV3(std::shared_ptr<JobFile> jobFile)
    : record(std::move(jobFile))
{
    if (IsDebugMode())
        logPath = OSUtil::PathJoin(GetAppJobLogsDir(), record->GetJobID() + ".log");
    completed = record->IsCompleted();
    stopped = record->IsStopped();
    deleted = record->IsDeleted();
}

JobV3::~JobV3() = default;

void JobV3::GenerateFFmpegCmd()
{
    CommandLine cmd;
    try {
        cmd = FFmpegCmdGenerator::Generate(record->GetInputFile(), record->GetOutputFile(),
                                           record->GetQuality());
    } catch (const std::string& e) {
        LogUtil::LogInfo("JobV3::GenerateFFmpegCmd,failed, jobID:" + record->GetJobID() + ", " + e);
        cmd = CommandLine();
    } catch (const std::exception& e) {
        LogUtil::LogInfo("JobV3::GenerateFFmpegCmd,failed, jobID:" + record->GetJobID() + ", " + e.what());
        cmd = CommandLine();
    }
    int probedMs = 0;
    // The command came from this probe (it is cached), so its length is the one the run must reach.
    if (!cmd.empty())
        probedMs = EncodedOutput::RequiredLengthMs(MediaInfo::Probe(record->GetInputFile()).timing);
    std::lock_guard<std::mutex> lock(cmdMutex);
    ffmpegCmd = cmd;
    probedDurationMs = probedMs;
    cmdGenerated = true;
}

bool JobV3::Run()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    return startLocked();
}

bool JobV3::RunIfQueued()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    if (!queueing || stopping || stopped)
        return false;
    return startLocked();
}

bool JobV3::FailStart(const std::string& reason, bool onlyQueued)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    if (running || (currentRun && !currentRun->ended))
        return false;
    if (onlyQueued && (!queueing || stopping || stopped))
        return false;
    std::lock_guard<std::mutex> state(stateMutex);
    queueing = false;
    markFailed(reason, -1);
    return true;
}

void JobV3::Enqueue()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    std::lock_guard<std::mutex> state(stateMutex);
    queueing = true;
    running = false;
    failed = false;
    SetStopped(false);
}

bool JobV3::startLocked()
{
    LogUtil::LogInfo("JobV3::Run begin, jobID:" + record->GetJobID());
    if (running) {
        // Two workers of one job would write the same output file.
        LogUtil::LogInfo("JobV3::Run, the job is running already, jobID:" + record->GetJobID());
        return false;
    }
    if (currentRun && !currentRun->ended) {
        // A stop gave up waiting for the last run's worker; its encoder may still write the output.
        LogUtil::LogInfo("JobV3::Run, the worker of the stopped run has not ended yet, jobID:" + record->GetJobID());
        return false;
    }
    std::shared_ptr<JobV3> self = weak_from_this().lock();
    if (!self) {
        LogUtil::LogInfo("JobV3::Run, the job is not shared-owned, jobID:" + record->GetJobID());
        return false;
    }

    auto control = std::make_shared<RunControl>();
    {
        std::lock_guard<std::mutex> state(stateMutex);
        running = true;
        stopped = false;
        queueing = false;
        completed = false;
        failed = false;
        deleted = false;
        // A new run starts from nothing known, so that a run again does not show the last run's end.
        currentMs = 0;
        durationMs = 0;
        speedX1000 = 0;
    }
    currentRun = control;

    if (record->IsStopped())
        record->SetStopped(false);
    if (record->IsCompleted())
        record->SetCompleted(false);
    if (record->IsDeleted())
        record->SetDeleted(false);

    CommandLine cmd;
    int expectedMs = 0;
    {
        std::lock_guard<std::mutex> cmdLock(cmdMutex);
        cmd = ffmpegCmd;
        expectedMs = probedDurationMs;
    }
    try {
        std::thread worker([self, control, cmd, expectedMs, path = logPath]() {
            self->ffmpegThreadMethod(control, cmd, path, expectedMs);
        });
        worker.detach();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> state(stateMutex);
        markFailed(std::string("the worker thread could not be started: ") + e.what(), -1);
        running = false;
        control->ended = true;
        return false;
    }
    return true;
}

void JobV3::RunControl::requestStop()
{
    stop = true;
    std::lock_guard<std::mutex> lock(mutex);
    if (runner != nullptr)
        runner->RequestStop();
}

void JobV3::ffmpegThreadMethod(std::shared_ptr<RunControl> control, CommandLine cmd, std::string jobLogPath,
                               int expectedMs)
{
    // `running` was set by the start; setting it here again could make a job that a stop has given up
    // on running again.
    std::ofstream jobLog;
    if (!jobLogPath.empty()) {
        jobLog.open(jobLogPath, std::ios::out | std::ios::app | std::ios::binary);
        if (jobLog.is_open())
            jobLog << "\n---Start to execute cmd: " << cmd.text << "\n\n" << std::flush;
    }
    LogUtil::LogInfo("JobV3::ffmpegThreadMethod,Start to execute the ffmpeg_cmd.");

    std::string failure;
    int exitCode = -1;
    EncodedOutput output(record->GetOutputFile(), cmd);
    try {
        if (cmd.empty()) {
            failure = "no encoder command could be built for the input";
        } else {
            Util::QtCmdRunner runner(cmd);
            // The stop reaches the encoder only through this runner, the handle of this run's own
            // process: a process number could by then name another process. A stop that came before
            // the runner was known here is passed on at once; the runner then never starts the
            // encoder, or ends it as soon as it runs.
            {
                std::lock_guard<std::mutex> lock(control->mutex);
                control->runner = &runner;
                if (control->stop)
                    runner.RequestStop();
            }
            struct Unpublish
            {
                RunControl& control;
                ~Unpublish()
                {
                    std::lock_guard<std::mutex> lock(control.mutex);
                    control.runner = nullptr;
                }
            } unpublish{*control};

            output.Look();
            const bool started = runner.Start();
            pid = runner.GetProcessId();
            EncoderOutputParser::ErrorLine errorLine(output.Path());
            // Read until the runner has handed out everything, the lines still buffered when the
            // process ended included.
            while (!runner.IsCompleted()) {
                const std::string line = runner.ReadStdout();
                if (jobLog.is_open())
                    jobLog << line << std::flush;
                // The encoder has opened its output before it reports anything of the conversion, so
                // the file is known by the time a progress line is applied.
                output.Look();
                // After a stop the numbers are the stop's (nothing), also while this worker still ends.
                if (!control->stop)
                    applyOutputLine(line, expectedMs);
                errorLine.Feed(line);
            }
            pid = -1;
            exitCode = runner.GetExitCode();
            lastExitCode = exitCode;
            // A stopped run is neither judged nor probed.
            if (!control->stop)
                failure = judgeRun(runner, started, expectedMs, control->stop, output, errorLine);
        }
    } catch (const std::string& e) {
        failure = "the encoder run broke off: " + e;
    } catch (const std::exception& e) {
        failure = std::string("the encoder run broke off: ") + e.what();
    } catch (...) {
        failure = "the encoder run broke off";
    }
    pid = -1;

    if (jobLog.is_open())
        jobLog << "\n---Command execute completed. \n" << std::flush;
    callWorkerEndHook();

    // The end state and the end of `running` change together, so that a snapshot never sees a job
    // completed while it still runs.
    std::lock_guard<std::mutex> state(stateMutex);
    try {
        if (!control->stop) {
            if (failure.empty()) {
                SetCompleted(true);
            } else {
                markFailed(failure, exitCode);
                output.RemoveIfEmpty();
            }
        } else {
            completed = false;
        }
    } catch (...) {
        // The record's save reports nothing; nothing else here throws, but the worker must always
        // clear its flag below or a stop would wait for ever.
    }
    // Ended before `running` is cleared, so that whoever sees the job no longer running may run it
    // again at once. A stop that gave up has cleared `running` already; no other run can have
    // started meanwhile, since none starts before this run has ended.
    control->ended = true;
    running = false;
    jobLog.close();
}

std::string JobV3::judgeRun(const Util::QtCmdRunner& runner, bool started, int expectedMs,
                            const std::atomic<bool>& stop, const EncodedOutput& output,
                            const EncoderOutputParser::ErrorLine& errorLine) const
{
    if (!started || runner.FailedToStart())
        return "the encoder could not be started" +
               (runner.GetErrorText().empty() ? std::string() : ": " + runner.GetErrorText());
    if (runner.IsCrashExit())
        return "the encoder crashed";
    if (runner.GetExitCode() != 0) {
        const std::string line = errorLine.Text();
        return "the encoder ended with an error" + (line.empty() ? std::string() : ": " + line);
    }
    // A clean exit says nothing of an output the encoder could not finish, or that was deleted or
    // replaced while the encoder wrote it.
    return output.CleanExitFailure(errorLine.WriteError(), expectedMs, currentMs, stop, record->GetJobID());
}

void JobV3::markFailed(const std::string& reason, int exitCode)
{
    completed = false;
    stopped = true;
    if (!record->IsStopped())
        record->SetStopped(true);
    if (record->IsCompleted())
        record->SetCompleted(false);
    LogUtil::LogInfo("JobV3::ffmpegThreadMethod,transcoding failed, jobID:" + record->GetJobID() +
                     ", exit code:" + StringUtil::int_to_str(exitCode) + ", " + reason);
    failed = true;
}

void JobV3::applyOutputLine(const std::string& line, int expectedMs)
{
    const EncoderOutputParser::LineInfo info = EncoderOutputParser::ParseLine(line);
    if (info.timeMs > 0)
        currentMs = info.timeMs;
    if (info.speedX1000 > 0)
        speedX1000 = info.speedX1000;
    // The encoder announces its input's container duration, which counts a start offset and streams
    // it does not convert (the later part of a split recording announces its whole end); its clock
    // starts at 0 and runs for what the video and audio last.
    if (info.durationMs > 0)
        durationMs = expectedMs > 0 ? expectedMs : info.durationMs;
}

void JobV3::Stop()
{
    stopJobs({this});
}

void JobV3::StopTogether(const std::vector<std::shared_ptr<JobV3>>& jobs)
{
    std::vector<JobV3*> each;
    each.reserve(jobs.size());
    for (const std::shared_ptr<JobV3>& job : jobs) {
        if (job)
            each.push_back(job.get());
    }
    stopJobs(each);
}

void JobV3::stopJobs(const std::vector<JobV3*>& jobs)
{
    // Every encoder is asked to end before any worker is waited for: encoders still running while an
    // earlier one is awaited would keep the machine's processors from everything else, the window
    // included, for as long as the stops take one after another.
    struct Stopping
    {
        JobV3* job;
        std::shared_ptr<RunControl> control;
    };
    std::vector<Stopping> stopping;
    stopping.reserve(jobs.size());
    for (JobV3* job : jobs) {
        Util::Trace("JobV3::Stop, begin.");
        std::shared_ptr<RunControl> control;
        if (job->beginStop(control))
            stopping.push_back({job, control});
    }
    const int boundMs = g_stopBoundMs;
    QElapsedTimer clock;
    clock.start();
    for (const Stopping& s : stopping) {
        if (!s.control)
            continue;
        while (!s.control->ended && clock.elapsed() < boundMs)
            OSUtil::SleepMs(10);
        if (!s.control->ended)
            LogUtil::LogInfo("JobV3::Stop,the worker has not ended after " + StringUtil::int_to_str(boundMs) +
                             " ms; the job is stopped and the worker ends on its own, jobID:" +
                             s.job->record->GetJobID());
    }
    for (const Stopping& s : stopping) {
        s.job->finishStop();
        Util::Trace("JobV3::Stop, end.");
    }
}

bool JobV3::beginStop(std::shared_ptr<RunControl>& control)
{
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        if (stopped || stopping)
            return false;
        stopping = true;
        control = currentRun;
    }
    if (running && control)
        control->requestStop();
    else
        control.reset();
    return true;
}

void JobV3::finishStop()
{
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        std::lock_guard<std::mutex> state(stateMutex);
        currentMs = 0;
        durationMs = 0;
        speedX1000 = 0;
        // Also when the worker is still ending: the job is stopped now, and no snapshot shows it
        // running. That worker leaves the state alone (its run's stop keeps it from marking the job
        // completed or failed), and no new run starts until it has ended.
        pid = -1;
        running = false;
        queueing = false;
        completed = false;
        failed = false;
        deleted = false;
        stopped = true;
        stopping = false;
    }
    if (!record->IsStopped())
        record->SetStopped(true);
    if (record->IsCompleted())
        record->SetCompleted(false);
    if (record->IsDeleted())
        record->SetDeleted(false);
}

bool JobV3::HasWorker() const
{
    std::lock_guard<std::mutex> lock(controlMutex);
    return currentRun && !currentRun->ended;
}

void JobV3::SetStopBoundMs(int milliseconds)
{
    g_stopBoundMs = milliseconds > 0 ? milliseconds : kMostStopWaitMs;
}

int JobV3::StopBoundMs()
{
    return g_stopBoundMs;
}

void JobV3::SetWorkerEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(workerEndHookMutex());
    workerEndHook() = std::move(hook);
}

JobV3::ProgressState JobV3::GetProgressState() const
{
    std::lock_guard<std::mutex> state(stateMutex);
    ProgressState s;
    s.running = running;
    s.queueing = queueing;
    s.completed = completed;
    s.failed = failed;
    s.progress = GetProgress();
    s.leftSeconds = GetEstimateLeftTime();
    return s;
}

void JobV3::SetStopped(bool value)
{
    stopped = value;
    if (record->IsStopped() != value)
        record->SetStopped(value);
}

void JobV3::SetCompleted(bool value)
{
    completed = value;
    if (record->IsCompleted() != value)
        record->SetCompleted(value);
}

void JobV3::SetDeleted(bool value)
{
    deleted = value;
    if (record->IsDeleted() != value)
        record->SetDeleted(value);
}

double JobV3::GetProcessedTime() const
{
    if (completed) {
        const int d = durationMs;
        return d == 0 ? -1.0 : d / 1000.0;
    }
    return currentMs / 1000.0;
}

double JobV3::GetProgress() const
{
    if (completed)
        return 1.0;
    const double d = durationMs / 1000.0;
    if (!(d > 0))
        return -1.0;
    // The encoder's clock may pass the duration it announced; until the encoder has ended the job is
    // not done, and the window's done rule must not see it so.
    return std::min(GetProcessedTime() / d, kMostProgressWhileRunning);
}

double JobV3::GetEstimateLeftTime() const
{
    const int dMs = durationMs;
    if (dMs == 0)
        return -1.0;
    const double d = dMs / 1000.0;
    if (!(d > 0))
        return -1.0;
    const double s = speedX1000 / 1000.0;
    if (!(s > 0))
        return -1.0;
    const double left = d - GetProcessedTime();
    Util::Trace("Job::GetEstimateLeftTime,leftDuration:" + StringUtil::double_to_str(left) + ",speed:" +
          StringUtil::double_to_str(s));
    return std::max(left / s, 0.0);
}

CommandLine JobV3::GetFFmpegCmd() const
{
    if (!cmdGenerated)
        throw std::string("Job::GetFFmpegCmd,ffmpegCmd haven't generated.");
    std::lock_guard<std::mutex> lock(cmdMutex);
    return ffmpegCmd;
}

void JobV3::SetFFmpegCmd(const CommandLine& cmd)
{
    std::lock_guard<std::mutex> lock(cmdMutex);
    ffmpegCmd = cmd;
    probedDurationMs = 0;
    cmdGenerated = true;
}

double JobV3::GetTotalDuration() const
{
    const int d = durationMs;
    return d == 0 ? -1.0 : d / 1000.0;
}

double JobV3::GetSpeed() const
{
    return speedX1000 / 1000.0;
}

double JobV3::WaitTotalDuration() const
{
    for (int i = 0; i < 1000 && durationMs == 0; ++i)
        OSUtil::SleepMs(10);
    return GetTotalDuration();
}

void JobV3::SetTotalDuration(double seconds)
{
    durationMs = static_cast<int>(seconds * 1000.0);
}

std::string JobV3::TakeLine(std::string& buffer)
{
    const size_t p = buffer.find('\n');
    if (p == std::string::npos)
        return std::string();
    std::string line = buffer.substr(0, p + 1);
    buffer.erase(0, p + 1);
    return line;
}

std::string JobV3::GetJobLogDir()
{
    return GetAppJobLogsDir();
}

double JobV3::ParseTime(const std::string& line)
{
    return EncoderOutputParser::ParseTime(line);
}

double JobV3::ParseSpeed(const std::string& line)
{
    return EncoderOutputParser::ParseSpeed(line);
}

double JobV3::ParseDuration(const std::string& line)
{
    return EncoderOutputParser::ParseDuration(line);
}
