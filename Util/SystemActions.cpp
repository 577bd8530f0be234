#include "SystemActions.h"

namespace Util {

namespace {
std::mutex g_actionsMutex;
std::shared_ptr<SystemActions>& installedActions()
{
    static std::shared_ptr<SystemActions> actions = std::make_shared<RealSystemActions>();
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
    installedActions() = actions ? std::move(actions) : std::make_shared<RealSystemActions>();
}

bool RecordingSystemActions::ShutdownMachine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({"shutdown", std::string(), {}});
    return m_result;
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
}

void RecordingSystemActions::setResult(bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = ok;
}

} // namespace Util
