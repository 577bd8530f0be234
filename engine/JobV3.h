#pragma once
// One transcoding job at run time: its record, the encoder command, the progress numbers read from the
// encoder's output, the encoder's process id and the flags that place the job (running, queued,
// completed, stopped, failed, in the recycle bin).
//
// Run starts a detached worker thread that runs the encoder and keeps the numbers up to date; Stop
// ends the encoder and waits for the worker. Every number and flag is one atomic value: the worker
// writes them, the GUI thread and the polling thread read them without locks, so a reader may see a
// mix of older and newer values and the derived values check every divisor.
//
// Jobs are shared-owned (std::shared_ptr): the job manager's lists, the worker and the polling thread's
// copies each hold a reference, so a job that is deleted completely, or a process that is ending, never
// frees a job another thread still reads. Create jobs with std::make_shared.
//
// A run fails (rather than completes) when it ends without a stop in progress and the encoder crashed,
// exited with a code other than 0 (the reason then carries the encoder's line that tells why), could
// not be started, or no command could be built for the input. A run whose encoder exited 0 fails too
// when the encoder reported that it could not write the output (a full disk, an MP4 whose index could
// not be moved to the front; that report is the reason), or when its output is no converted video:
// no longer the file the encoder wrote, no more than the empty placeholder, or, by its own probed
// length, well short of the input's duration (see EncodedOutput). A failed job ends stopped, and its
// output is removed while it is still empty and the run's own file; the progress snapshot reports it
// once as failed. While the encoder runs, the progress stays at most 0.999 and the remaining time at
// least 0.

#include "Util/CommandLine.h"
#include "engine/EncoderOutputParser.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EncodedOutput;
class JobFile;
namespace Util { class QtCmdRunner; }

class JobV3 : public std::enable_shared_from_this<JobV3>
{
public:
    explicit JobV3(std::shared_ptr<JobFile> jobFile);
    ~JobV3();

    JobV3(const JobV3&) = delete;
    JobV3& operator=(const JobV3&) = delete;

    std::shared_ptr<JobFile> GetJobFile() const { return record; }

    // Builds the encoder command for the record's input, output and quality key (probing the input
    // when its probe is not cached, on the calling thread). An input that no longer allows an encode
    // gives an empty command; running it then fails.
    void GenerateFFmpegCmd();
    bool IsCmdGenerated() const { return cmdGenerated.load(); }

    // Starts the job: flags and record as for a new run, then the worker thread. Does nothing (false)
    // while a worker of this job still runs.
    bool Run();
    // Starts the job only while it still waits in the queue, so that a stop that raced with the queue's
    // start wins; false when it was not started.
    bool RunIfQueued();
    // Puts the job into the queue: queued, not running, not stopped, not failed.
    void Enqueue();
    // Ends a start that cannot go on before the encoder (its output folder cannot be made): the job
    // fails as a failed run does, ends stopped and leaves the queue, and the log names the job and
    // `reason`. Nothing (false) while a worker of this job has not ended, nor, with `onlyQueued`, for
    // a job that no longer waits in the queue (a stop won the race).
    bool FailStart(const std::string& reason, bool onlyQueued);
    // Stops the job and waits for its worker: a running encoder is killed through the handle of the
    // run that started it (never by a process number), also when the worker has not yet learnt its
    // process id; the steps after the encoder (its start, the probe of its output) end early. The wait
    // is bounded: the job ends stopped when the bound is reached all the same, and a worker that still
    // has not ended then finishes on its own without changing the job's state; until it has, the job
    // does not run again (see HasWorker). A queued job just leaves the queue. Nothing when already
    // stopped.
    void Stop();
    // Stops every one of `jobs` as Stop does, together: each running encoder is asked to end before
    // any worker is waited for, and the workers are waited for within one stop bound in all.
    static void StopTogether(const std::vector<std::shared_ptr<JobV3>>& jobs);
    // Whether a worker of this job has not ended yet: the job runs, or a stop gave up waiting for it.
    bool HasWorker() const;

    // How long a stop waits for the worker (15 s; 0 or less: that again). Tests shorten it.
    static void SetStopBoundMs(int milliseconds);
    static int StopBoundMs();
    // Called by every worker once its encoder has ended, before the job's end state is set (null: no
    // call). Tests hold a worker there to stand in for an encoder that does not die when it is killed.
    static void SetWorkerEndHook(std::function<void()> hook);

    // The job's flags and numbers, read at one moment: a job that is completed is not running, and
    // its progress and remaining time are those of its end.
    struct ProgressState
    {
        bool running = false;
        bool queueing = false;
        bool completed = false;
        bool failed = false;
        double progress = -1;
        double leftSeconds = -1;
    };
    ProgressState GetProgressState() const;

    bool IsRunning() const { return running.load(); }
    void SetRunning(bool value) { running = value; }
    bool IsQueueing() const { return queueing.load(); }
    void SetQueueing(bool value) { queueing = value; }
    bool IsCompleted() const { return completed.load(); }
    bool IsDeleted() const { return deleted.load(); }
    bool IsStopped() const { return stopped.load(); }
    // The last run failed; cleared when the job is queued or run again.
    bool IsFailed() const { return failed.load(); }
    // The encoder's exit code of the last run that ended (-1 when it never ran or could not start).
    int GetLastExitCode() const { return lastExitCode.load(); }

    // Write the flag; then the record's flag of the same name when it differs (which saves it).
    void SetStopped(bool value);
    void SetCompleted(bool value);
    void SetDeleted(bool value);

    // Seconds processed: the duration once completed (-1 when it is unknown), else the encoder's clock.
    double GetProcessedTime() const;
    // Fraction done: 1 once completed, -1 while the duration is unknown.
    double GetProgress() const;
    // Seconds left at the current speed; -1 while the duration or the speed is unknown.
    double GetEstimateLeftTime() const;

    // The command; throws "Job::GetFFmpegCmd,ffmpegCmd haven't generated." when none was built.
    CommandLine GetFFmpegCmd() const;
    // Stores a command built elsewhere and counts it as generated.
    void SetFFmpegCmd(const CommandLine& cmd);
    int GetPid() const { return pid.load(); }
    double GetTotalDuration() const;
    double GetSpeed() const;
    // Waits up to 10 s (10 ms steps) for the duration to be known; -1 when it stays unknown.
    double WaitTotalDuration() const;
    void SetTotalDuration(double seconds);

    // Removes and returns the buffer's first line with its "\n"; empty when the buffer holds no "\n".
    static std::string TakeLine(std::string& buffer);
    static std::string GetJobLogDir();

    // The encoder-output parsers (see EncoderOutputParser).
    static double ParseTime(const std::string& line);
    static double ParseSpeed(const std::string& line);
    static double ParseDuration(const std::string& line);

private:
    // What the window's stop and one run's worker share: the stop of that run, and its runner while
    // the encoder runs.
    struct RunControl
    {
        std::atomic<bool> stop{false};
        // Set by the worker as it ends, once the job's end state is written.
        std::atomic<bool> ended{false};
        std::mutex mutex;
        Util::QtCmdRunner* runner = nullptr; // guarded by mutex
        void requestStop();
    };

    bool startLocked();
    // The two halves of a stop. The first marks it and asks a running encoder to end; false when the
    // job is stopped or being stopped already. `control` is then the run to wait for (null: none).
    bool beginStop(std::shared_ptr<RunControl>& control);
    // The second sets the stopped state and saves it in the record.
    void finishStop();
    static void stopJobs(const std::vector<JobV3*>& jobs);
    // expectedMs: the length the run must reach (0: not known, nothing is checked).
    void ffmpegThreadMethod(std::shared_ptr<RunControl> control, CommandLine cmd, std::string logPath,
                            int expectedMs);
    // Why an ended run failed; empty when it converted the video. `errorLine` holds the encoder's
    // lines that tell why it failed, for the reason of an error exit, and its report that it could
    // not write the output, which fails a clean exit too.
    std::string judgeRun(const Util::QtCmdRunner& runner, bool started, int expectedMs,
                         const std::atomic<bool>& stop, const EncodedOutput& output,
                         const EncoderOutputParser::ErrorLine& errorLine) const;
    // Takes the numbers of an encoder line; `expectedMs`, when known, is the run's whole length.
    void applyOutputLine(const std::string& line, int expectedMs);
    void markFailed(const std::string& reason, int exitCode);

    const std::shared_ptr<JobFile> record;
    // Serialises the starting and stopping transitions, so that a start from the queue and a stop
    // from the window cannot interleave; never held while waiting for the worker.
    mutable std::mutex controlMutex;
    // The run the worker serves (guarded by controlMutex); null before the first run.
    std::shared_ptr<RunControl> currentRun;
    // Held over every change of the state flags that a snapshot reads together, and by the snapshot.
    mutable std::mutex stateMutex;
    mutable std::mutex cmdMutex;
    CommandLine ffmpegCmd;
    // The length the run must reach, from the probe the command was built from (guarded by cmdMutex).
    int probedDurationMs = 0;
    std::string logPath;
    std::atomic<int> currentMs{0};
    std::atomic<int> durationMs{0};
    std::atomic<int> speedX1000{0};
    std::atomic<int> pid{-1};
    std::atomic<bool> stopping{false};
    std::atomic<bool> completed{false};
    std::atomic<bool> cmdGenerated{false};
    std::atomic<bool> running{false};
    std::atomic<bool> queueing{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> failed{false};
    std::atomic<int> lastExitCode{-1};
};
