#pragma once
// The actions that reach outside the program: powering the machine off, showing a folder in the file
// manager and starting another program detached. They sit behind one replaceable object: the program
// installs the real ones (RealSystemActions.h) at start, test programs install a recorder, and until
// something is installed every action refuses. The real actions log, and logging stands above the
// path functions that call these actions; so the real ones are handed down from the top instead of
// being known here.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Util {

class SystemActions
{
public:
    virtual ~SystemActions() = default;

    // Told whether the power-off was accepted (true) or refused, failed or got no answer (false).
    using ShutdownAnswer = std::function<void(bool accepted)>;

    // Asks for the machine's power-off without waiting for the answer: the answer is told to `answer`
    // exactly once, on the calling thread (a thread with an event loop), through its event loop or,
    // when the action refuses at once, before this returns. The real action refuses whenever the
    // environment variable VIDMORA_NO_SHUTDOWN is set.
    virtual void ShutdownMachine(ShutdownAnswer answer) = 0;
    // Shows a folder in the desktop's file manager.
    virtual bool OpenFolder(const std::string& folder) = 0;
    // Starts a program detached, with its arguments as a list (never through a shell) and the default
    // signal actions; true when it started. The real action logs why a program could not be started.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args) = 0;

    // The installed actions; ones that refuse everything while nothing is installed.
    static std::shared_ptr<SystemActions> current();
    // Replaces the installed actions; nullptr restores the refusing ones.
    static void install(std::shared_ptr<SystemActions> actions);
};

// Records every call instead of acting; for tests.
class RecordingSystemActions : public SystemActions
{
public:
    struct Call
    {
        std::string action;            // "shutdown", "openFolder" or "startDetached"
        std::string target;            // the folder or the program; empty for "shutdown"
        std::vector<std::string> args; // the arguments of "startDetached"
    };

    void ShutdownMachine(ShutdownAnswer answer) override;
    bool OpenFolder(const std::string& folder) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override;

    std::vector<Call> calls() const;
    int count(const std::string& action) const;
    // Forgets the calls and any answer still held back; restores answering at once.
    void clear();
    // What the recorded actions report back (true by default).
    void setResult(bool ok);
    // When true, a power-off's answer is held back until answerShutdown() (as a polkit agent that
    // waits for a password holds it); when false (the default), it is told before ShutdownMachine
    // returns.
    void setAnswerLater(bool later);
    // Power-offs whose answer is held back.
    int pendingShutdowns() const;
    // Tells the oldest held-back power-off its answer; false when none is held back.
    bool answerShutdown(bool accepted);

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    bool m_result = true;
    bool m_answerLater = false;
    std::vector<ShutdownAnswer> m_pending;
};

} // namespace Util
