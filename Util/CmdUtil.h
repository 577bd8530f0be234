#pragma once
// Running short-lived external programs and capturing what they write. Programs are always started
// from their argument list, never through a shell: a file name with quotes, blanks or a leading dash
// stays one argument. A command's one-text form (CommandLine::text) appears only in log lines and in
// the texts of failures.

#include "Util/CommandLine.h"

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

class CmdUtil
{
public:
    // How a run of RunProcess ended.
    enum class RunEnd
    {
        Exited,        // the program ended by itself (any exit code)
        FailedToStart, // it could not be started
        TimedOut,      // it was still starting or running after the wait, and was killed
        Killed,        // it ended by a signal (a crash, or someone killed it)
        Cancelled,     // the caller's stop flag was raised; it was killed
    };
    struct RunResult
    {
        RunEnd end = RunEnd::FailedToStart;
        int exitCode = -1;
        // The standard output split at every "\r" and "\n", empty pieces dropped; also what a program
        // that timed out, was killed or was cancelled had written by then.
        std::vector<std::string> lines;
        // Why a run did not end by itself, for log lines; empty for Exited.
        std::string reason;
    };
    // Runs the program as RunProcessLines does (up to `startTimeoutMs` to start, up to `runTimeoutMs`
    // more to end) and tells how it ended. While it waits it looks at `stop` (when given) about every
    // 50 ms: once that is raised, the program is killed and the run ends as Cancelled.
    static RunResult RunProcess(const CommandLine& cmd, int startTimeoutMs = 30000, int runTimeoutMs = 30000,
                                const std::atomic<bool>* stop = nullptr);

    // Runs the program, waits up to 30 s for it to start and up to 30 s more for it to end, and
    // returns its standard output split at every "\r" and "\n", empty pieces dropped. A program that
    // cannot be started gives an empty list; one still running after the wait is killed and gives the
    // lines written by then. Standard error is discarded.
    static std::vector<std::string> RunProcessLines(const CommandLine& cmd);
    static std::vector<std::string> RunProcessLines(const std::string& program,
                                                    const std::vector<std::string>& arguments);

    // The program's whole standard output as one text, read until it ends. Throws
    // "popen failed in CmdUtil::GetOutputAsStr,command:" and the command when it cannot be started.
    static std::string GetOutputAsStr(const CommandLine& cmd);
    // The same output in pieces of at most 2047 bytes, each ending at its line end ("\n") when the
    // line is short enough. Throws "popen failed in CmdUtil::GetOutputAsLineList,command:" and the
    // command when it cannot be started.
    static std::vector<std::string> GetOutputAsLineList(const CommandLine& cmd);
    // Creates or truncates the file, writes "Start to execute cmd: ", the command and a line end, then
    // the program's standard output. Throws "popen failed in CmdUtil::RunToFile,command:" and the
    // command when it cannot be started, "Open file failed:" and the path when the file cannot be
    // opened.
    static void RunToFile(const CommandLine& cmd, const std::string& filePath);

    // Every line of a Util::QtCmdRunner run (merged output), in order.
    static std::vector<std::string> GetRunnerOutputLines(const CommandLine& cmd);
    // The same with standard output only (Util::QtCmdRunnerFFprobe).
    static std::vector<std::string> GetRunnerStdoutLines(const CommandLine& cmd);

};

// Scope guards that close a stream they do not own when they go out of scope.
class PopenCloser
{
public:
    explicit PopenCloser(FILE* pipe) : m_pipe(pipe) {}
    ~PopenCloser();
    PopenCloser(const PopenCloser&) = delete;
    PopenCloser& operator=(const PopenCloser&) = delete;

private:
    FILE* m_pipe;
};

class FstreamCloser
{
public:
    explicit FstreamCloser(std::fstream& stream) : m_stream(stream) {}
    ~FstreamCloser()
    {
        if (m_stream.is_open())
            m_stream.close();
    }
    FstreamCloser(const FstreamCloser&) = delete;
    FstreamCloser& operator=(const FstreamCloser&) = delete;

private:
    std::fstream& m_stream;
};

class OfstreamCloser
{
public:
    explicit OfstreamCloser(std::ofstream& stream) : m_stream(stream) {}
    ~OfstreamCloser()
    {
        if (m_stream.is_open())
            m_stream.close();
    }
    OfstreamCloser(const OfstreamCloser&) = delete;
    OfstreamCloser& operator=(const OfstreamCloser&) = delete;

private:
    std::ofstream& m_stream;
};
