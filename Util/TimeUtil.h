#pragma once
// The current local time as text (strftime into an 80-byte buffer). Thread-safe: the
// conversion to local time uses localtime_r, never a shared result buffer.

#include <string>

namespace TimeUtil {

// "%Y%m%d_%H%M%S", e.g. "20240131_235959".
std::string NowStamp();
// "%Y", e.g. "2024".
std::string Year();
// "%m", e.g. "01".
std::string Month();

} // namespace TimeUtil
