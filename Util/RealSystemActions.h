#pragma once
// The platform's real system actions: the program installs them at start (SystemActions::install).
// They log what failed, which is why they stand above the logging and are not known to the layer
// that calls them.

#include "Util/SystemActions.h"

namespace Util {

class RealSystemActions : public SystemActions
{
public:
    bool ShutdownMachine() override;
    bool OpenFolder(const std::string& folder) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override;

    // Runs the power-off command and waits (up to timeoutMs) for its answer: true when it ended with
    // exit code 0. A refusal (polkit, an inhibitor), a command that cannot start, one that crashes or
    // one that does not answer in time is logged with its exit code or what happened, and gives
    // false. ShutdownMachine runs "systemctl poweroff" through it; tests give it a stand-in.
    static bool RunPowerOffCommand(const std::string& program, const std::vector<std::string>& args,
                                   int timeoutMs = 30000);
};

} // namespace Util
