#include "Util/Trace.h"

#include <cstdio>

namespace Util {

void Trace(const std::string& line)
{
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace Util
