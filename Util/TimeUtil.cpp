#include "Util/TimeUtil.h"

#include <ctime>

namespace {

std::string formatNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r: no result buffer shared between threads (NowStamp runs on the GUI thread and on
    // pool threads at once).
    if (localtime_r(&now, &local) == nullptr)
        return std::string();
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

} // namespace

namespace TimeUtil {

std::string NowStamp()
{
    return formatNow("%Y%m%d_%H%M%S");
}

std::string Year()
{
    return formatNow("%Y");
}

std::string Month()
{
    return formatNow("%m");
}

} // namespace TimeUtil
