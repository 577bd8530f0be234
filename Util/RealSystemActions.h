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
};

} // namespace Util
