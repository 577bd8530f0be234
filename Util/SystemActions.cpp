/*
 * Keeps one process-wide SystemActions object behind a mutex. It starts as one that refuses each
 * action, traces an error and reports false. current() hands out a shared copy of the pointer, so
 * a caller keeps its object alive even if install() replaces it meanwhile; install(nullptr) brings
 * back the refusing one. The recorder logs each call under its own mutex. It either answers a
 * power-off at once with its set result or queues the answer for answerShutdown(), which answers
 * the oldest first.
 */
#include "Util/SystemActions.h"

#include "Util/Trace.h"

namespace Util {

namespace {

// What a program gets that has installed no actions: nothing leaves the program.
class RefusingSystemActions : public SystemActions
{
public:
    void ShutdownMachine(ShutdownAnswer answer) override
    {
        // The refusing action still answers, with false, before returning, as the interface
        // requires of an action that refuses at once.
        const bool accepted = refuse("ShutdownMachine");
        if (answer)
            answer(accepted);
    }
    bool OpenFolder(const std::string&) override { return refuse("OpenFolder"); }
    bool StartDetached(const std::string&, const std::vector<std::string>&) override
    {
        return refuse("StartDetached");
    }

private:
    static bool refuse(const char* action)
    {
        Trace(std::string("Error,SystemActions::") + action + ", refused: no system actions installed");
        return false;
    }
};

std::mutex g_actionsMutex;
// Created on first use, so the refusing default exists before anything can read it; it is read and
// replaced only under g_actionsMutex.
std::shared_ptr<SystemActions>& installedActions()
{
    static std::shared_ptr<SystemActions> actions = std::make_shared<RefusingSystemActions>();
    return actions;
}

} // namespace

std::shared_ptr<SystemActions> SystemActions::current()
{
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    return installedActions();
}

void SystemActions::install(std::shared_ptr<SystemActions> actions)
{
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    installedActions() = actions ? std::move(actions) : std::make_shared<RefusingSystemActions>();
}

void RecordingSystemActions::ShutdownMachine(ShutdownAnswer answer)
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({"shutdown", std::string(), {}});
        // The call is recorded even when its answer is held back, so count("shutdown") includes
        // power-offs that are still waiting.
        if (m_answerLater) {
            m_pending.push_back(std::move(answer));
            return;
        }
        accepted = m_result;
    }
    // Outside the lock: the answer may show a box whose event loop records further calls.
    if (answer)
        answer(accepted);
}

bool RecordingSystemActions::OpenFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({"openFolder", folder, {}});
    return m_result;
}

bool RecordingSystemActions::StartDetached(const std::string& program, const std::vector<std::string>& args)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({"startDetached", program, args});
    return m_result;
}

std::vector<RecordingSystemActions::Call> RecordingSystemActions::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int RecordingSystemActions::count(const std::string& action) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Call& c : m_calls)
        if (c.action == action)
            ++n;
    return n;
}

void RecordingSystemActions::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    // Held answers are dropped without being called, so their callers never hear back.
    m_pending.clear();
    m_answerLater = false;
}

void RecordingSystemActions::setResult(bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = ok;
}

void RecordingSystemActions::setAnswerLater(bool later)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerLater = later;
}

int RecordingSystemActions::pendingShutdowns() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

bool RecordingSystemActions::answerShutdown(bool accepted)
{
    ShutdownAnswer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty())
            return false;
        // Taken out under the lock but called outside it, as in ShutdownMachine, because the
        // non-recursive mutex would deadlock if the answer calls back into this recorder.
        answer = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
    }
    if (answer)
        answer(accepted);
    return true;
}

} // namespace Util
