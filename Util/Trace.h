#pragma once
// Developer traces: lines on standard output that nothing reads. Each line is written with one call and
// flushed at once, so that the lines of several threads never mix and a crash loses none of them. This
// sits at the bottom of the utilities: anything may trace, whether or not logging is set up.

#include <string>

namespace Util {

void Trace(const std::string& line);

} // namespace Util
