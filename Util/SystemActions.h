#pragma once
// The actions that reach outside the program: powering the machine off, showing a folder in the file
// manager and starting another program detached. They sit behind one replaceable object: the program
// installs the real ones (RealSystemActions.h) at start, test programs install a recorder, and until
// something is installed every action refuses. The real actions log, and logging stands above the
// path functions that call these actions; so the real ones are handed down from the top instead of
// being known here.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Util {

class SystemActions
{
public:
    virtual ~SystemActions() = default;

    // Powers the machine off. The real action refuses (and returns false) whenever the environment
    // variable VIDMORA_NO_SHUTDOWN is set.
    virtual bool ShutdownMachine() = 0;
    // Shows a folder in the desktop's file manager.
    virtual bool OpenFolder(const std::string& folder) = 0;
    // Starts a program detached, with its arguments as a list.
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

    bool ShutdownMachine() override;
    bool OpenFolder(const std::string& folder) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override;

    std::vector<Call> calls() const;
    int count(const std::string& action) const;
    void clear();
    // What the recorded actions report back (true by default).
    void setResult(bool ok);

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    bool m_result = true;
};

} // namespace Util
