#pragma once
// How this program starts other programs. Every program it starts, attached or detached, begins with
// the default action of every signal and an empty signal mask: this program ignores SIGPIPE, and an
// ignored signal stays ignored across exec, in the started program and in everything that one starts in
// turn (the browser behind the web address opener, the tools an installer runs). A signal blocked in
// the starting thread would likewise stay blocked.
//
// And every program it starts gets only its standard input, output and error, whatever this program
// has open: a descriptor that is not close-on-exec (one this program was itself started with, one a
// library opened) would otherwise stay open in the started program and in everything that one starts
// in turn. The file manager behind xdg-open outlives this program, and an installer still open for
// writing there cannot be started ("Text file busy").

#include <QProcess>

#include <string>
#include <vector>

namespace Util {

// Gives every signal its default action and empties the signal mask of the calling thread. Meant for a
// child between fork and exec, where it is safe: it makes async-signal-safe calls only.
void RestoreDefaultSignals();

// The ways of marking descriptors close-on-exec, in the order they are tried.
enum class DescriptorSweep {
    Best,        // close_range(), then the descriptor folder, then every number: the first that works
    ProcFolder,  // each descriptor listed in /proc/self/fd
    EveryNumber, // each number below the soft limit of open files (bounded)
};

// Marks every descriptor above standard error close-on-exec, so that an exec leaves the new program
// only its standard input, output and error. They are not closed here: the pipes that report a failed
// exec back (QProcess's and the detached start's) must stay open until the exec. Meant for a child
// between fork and exec: async-signal-safe calls only, no allocation. False when `way` did not work.
bool MarkDescriptorsCloseOnExec(DescriptorSweep way = DescriptorSweep::Best);

// A QProcess whose program starts with the default signal actions, an empty signal mask and only its
// standard descriptors, and which leaves no copy of this program behind, whenever this program dies.
//
// Qt forks the child and has it wait for the parent's word before any of this class's own child code
// (setupChildProcess) runs; a parent killed in between would leave that copy waiting for ever, with
// every descriptor of this program and its signal handlers. So the child is bound to the parent's life
// from the fork itself, by a fork handler of the C library that runs in the child before Qt's wait:
// the kernel kills the child when the starting thread ends, and a child whose parent has already gone
// ends at once. Only the forks of these starts are bound: the starting thread marks its next fork
// (when the process enters the Starting state, just before Qt forks), and the handler does nothing for
// any other fork in this process (Qt WebEngine's, a library's, the detached start's).
//
// A StartedProcess is let go once Qt's wait is over, so that the program it starts (the file manager
// behind xdg-open) may outlive this one; a ChildProcess stays bound.
//
// For tests: when the environment variable VIDMORA_STOP_AFTER_FORK names a program's file name
// ("avatar-decoder"), this process stops itself (SIGSTOP) just after it forked the child for that
// program, before the child may go on to its exec.
class StartedProcess : public QProcess
{
    Q_OBJECT
public:
    explicit StartedProcess(QObject* parent = nullptr);

protected:
    enum class Lifetime {
        OutlivesProgram, // free once it has been started
        EndsWithProgram, // killed by the kernel when the thread that started it ends
    };
    StartedProcess(Lifetime lifetime, QObject* parent);

    // Runs in the child between fork and exec.
    void setupChildProcess() override;

private:
    void markNextFork(ProcessState state);

    Lifetime m_lifetime;
    // Our own process id, read before the fork so the child can tell whether its parent is already gone.
    qint64 m_parentPid;
};

// A StartedProcess whose program ends when this program dies. Encoders run for minutes; one left behind
// by a killed program would go on writing a file that no job tracks, and a job run again at the next
// start would write the same file beside it. The signal comes when the thread that started the program
// ends: start it from a thread that lives as long as the program should run.
class ChildProcess : public StartedProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);
};

// Starts a program detached: in a session of its own, going on after this program ends, with the
// default signal actions and an empty signal mask, and with this program's standard channels (and no
// other descriptor), folder
// and environment. The arguments reach it as they are, never through a shell; a program named without
// a folder is looked for in PATH. True once it has started; false when it could not be (not found, not
// executable, no resources), with the reason in `failure` when one is given. It never waits for the
// program: a thread of its own collects the program's end, so that none stays behind as a zombie. Its
// child waits for nothing of this program's on the way to its exec, so a kill of this program at any
// moment of the start leaves no copy of it waiting.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args,
                          std::string* failure = nullptr);

} // namespace Util
