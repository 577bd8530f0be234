#pragma once
// How this program starts other programs. Every program it starts, attached or detached, begins with
// the default action of every signal and an empty signal mask: this program ignores SIGPIPE, and an
// ignored signal stays ignored across exec, in the started program and in everything that one starts in
// turn (the browser behind the web address opener, the tools an installer runs). A signal blocked in
// the starting thread would likewise stay blocked.

#include <QProcess>

#include <string>
#include <vector>

namespace Util {

// Gives every signal its default action and empties the signal mask of the calling thread. Meant for a
// child between fork and exec, where it is safe: it makes async-signal-safe calls only.
void RestoreDefaultSignals();

// A QProcess whose program starts with the default signal actions and an empty signal mask.
class StartedProcess : public QProcess
{
    Q_OBJECT
public:
    explicit StartedProcess(QObject* parent = nullptr);

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override;
};

// A StartedProcess whose program ends when this program dies. Encoders run for minutes; one left behind
// by a killed program would go on writing a file that no job tracks, and a job run again at the next
// start would write the same file beside it.
class ChildProcess : public StartedProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    // Our own process id, read before the fork so the child can tell whether its parent is already gone.
    qint64 m_parentPid;
};

// Starts a program detached: in a session of its own, going on after this program ends, with the
// default signal actions and an empty signal mask, and with this program's standard channels, folder
// and environment. The arguments reach it as they are, never through a shell; a program named without
// a folder is looked for in PATH. True once it has started; false when it could not be (not found, not
// executable, no resources), with the reason in `failure` when one is given. It never waits for the
// program: a thread of its own collects the program's end, so that none stays behind as a zombie.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          std::string* failure = nullptr);

} // namespace Util
