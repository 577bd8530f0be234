#pragma once
// Runs a long-lived external program and hands back what it writes one line at a time while it runs.
// The runner serves one run: construct, Start, ReadStdout until IsCompleted, destroy. It is used by the
// thread that created it (that thread needs no event loop: the process's end is noticed inside the
// runner's own blocking waits). GetProcessId, IsCompleted, RequestStop and the exit getters may be
// called from any thread.

#include "Util/CommandLine.h"

#include <QObject>
#include <QProcess>

#include <atomic>
#include <string>
#include <vector>

namespace Util {

class QtCmdRunner : public QObject
{
    Q_OBJECT
public:
    // The program is started from the argument list; cmd.text only names the command in traces.
    explicit QtCmdRunner(const CommandLine& cmd);
    QtCmdRunner(const std::string& program, const std::vector<std::string>& arguments);
    ~QtCmdRunner() override;

    // Starts the program (read-write, so its standard input is open). True when it started within
    // 30 s. A stop requested before Start means the program is not started at all (false); one
    // requested while the start is awaited ends the wait within about 0.1 s and the half-started
    // program with it (false, and no failure to start).
    bool Start();

    // The operating system's process id; -1 before the start, after a failed start and once the
    // process's end has been noticed.
    int GetProcessId() const;

    // True once the process has ended (or never started) and every line it wrote has been handed out.
    bool IsCompleted() const;

    // The next line of output with its "\n". Line ends "\r\n" and a lone "\r" count as "\n", so each
    // progress update that a program rewrites in place with "\r" comes as a line of its own. Blocks
    // until a whole line is there or the output has ended; then hands out what is left, one line per
    // call, then the rest without a line end (possibly empty), and from then on empty texts.
    std::string ReadStdout();

    // Asks the runner to kill its process. Safe from any thread and at any time: before Start the
    // program is then never started; while it runs, the reading thread kills it within about 0.1 s
    // (also while it is blocked waiting for output). The kill goes through the runner's own process
    // handle, never by a process number: once the program has ended, nothing is signalled.
    void RequestStop();
    bool IsStopRequested() const;

    // True once the process's end has been noticed (the exit code and status are then final).
    bool HasFinished() const;
    // The process's exit code; -1 until it has finished (and for a program that never started).
    int GetExitCode() const;
    // True when the process ended by a signal (a crash or a kill) rather than by exiting.
    bool IsCrashExit() const;
    // True when the program could not be started.
    bool FailedToStart() const;
    // Qt's description of the last process error, for log lines.
    std::string GetErrorText() const;

    // QProcess's own process id; -1 when there is none.
    qint64 GetNativePid() const;

    // The command in its one-text form, for log lines only.
    const std::string& GetCommandText() const;

public slots:
    void slot_onCmdProcess_finished();

protected:
    // stdoutOnly: read standard output only and discard standard error; traceName names the class
    // in the standard-output traces.
    QtCmdRunner(const CommandLine& cmd, bool stdoutOnly, const char* traceName);

private:
    void setUp(bool stdoutOnly);
    // Reads whatever the process has written into the buffer; false once its output has ended.
    bool fillBuffer();
    void markOutputEnded();

    CommandLine m_cmd;
    const char* m_traceName;
    std::atomic<bool> isCompleted{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_crashExit{false};
    std::atomic<bool> m_failedToStart{false};
    std::atomic<int> m_exitCode{-1};
    std::atomic<int> m_pid{-1};
    bool m_started = false;
    bool m_outputEnded = false;
    bool m_killSent = false;
    std::string m_buffer;
    QProcess* m_process = nullptr;
};

// The same runner reading standard output only (standard error is discarded).
class QtCmdRunnerFFprobe : public QtCmdRunner
{
    Q_OBJECT
public:
    explicit QtCmdRunnerFFprobe(const CommandLine& cmd);
    QtCmdRunnerFFprobe(const std::string& program, const std::vector<std::string>& arguments);
};

} // namespace Util
