#pragma once
// The platform's real system actions: the program installs them at start (SystemActions::install).
// They log what failed, which is why they stand above the logging and are not known to the layer
// that calls them.

#include "Util/SystemActions.h"

namespace Util {

class RealSystemActions : public SystemActions
{
public:
    void ShutdownMachine(ShutdownAnswer answer) override;
    bool OpenFolder(const std::string& folder) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override;

    // Starts the power-off command and returns at once; the calling thread's event loop awaits its
    // answer (up to timeoutMs, as long as a polkit agent may ask for a password) and tells `answer`:
    // true when it ended with exit code 0. A refusal (polkit, an inhibitor), a command that cannot
    // start, one that crashes or one that does not answer in time (it is then killed) is logged with
    // its exit code or what happened, and gives false. The answer is always told through the event
    // loop, never before this returns. ShutdownMachine runs "systemctl poweroff" through it; tests
    // give it a stand-in.
    static void RunPowerOffCommand(const std::string& program, const std::vector<std::string>& args,
                                   ShutdownAnswer answer, int timeoutMs = 30000);
};

} // namespace Util
