#include "engine/EncoderOutputParser.h"

#include "Util/StringUtil.h"

#include <climits>

namespace {

const std::string kTimeMarker = "time=";
const std::string kSpeedMarker = "speed=";
const std::string kDurationMarker = "Duration:";
const std::string kFrameMarker = "frame=";
const size_t kClockLength = 11; // hh:mm:ss.cc

std::string withoutBlanks(const std::string& line)
{
    std::string s = line;
    StringUtil::remove_blanks(s);
    return s;
}

// Seconds to whole milliseconds, truncated; values beyond the 32-bit range are clamped rather than
// wrapped (a clock of more than 596 hours).
int toMs(double seconds)
{
    const double ms = seconds * 1000.0;
    if (ms >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(ms);
}

} // namespace

double EncoderOutputParser::ParseClock(const std::string& clock)
{
    if (clock.size() < kClockLength)
        return -1;
    const int h = StringUtil::str_to_int(clock.substr(0, 2));
    const int m = StringUtil::str_to_int(clock.substr(3, 2));
    const int s = StringUtil::str_to_int(clock.substr(6, 2));
    const int c = StringUtil::str_to_int(clock.substr(9, 2));
    return h * 3600.0 + m * 60.0 + s + c / 100.0;
}

double EncoderOutputParser::ParseTime(const std::string& line)
{
    const std::string s = withoutBlanks(line);
    const size_t need = kTimeMarker.size() + kClockLength;
    if (s.size() < need)
        return -1;
    const size_t pos = s.rfind(kTimeMarker, s.size() - need);
    if (pos == std::string::npos)
        return -1;
    return ParseClock(s.substr(pos + kTimeMarker.size(), kClockLength));
}

double EncoderOutputParser::ParseSpeed(const std::string& line)
{
    const std::string s = withoutBlanks(line);
    const size_t need = kSpeedMarker.size() + 2;
    if (s.size() < need)
        return -1;
    const size_t pos = s.rfind(kSpeedMarker, s.size() - need);
    if (pos == std::string::npos)
        return -1;
    const size_t begin = pos + kSpeedMarker.size();
    const size_t x = s.find('x', begin);
    if (x == std::string::npos)
        return -1;
    return StringUtil::str_to_double(s.substr(begin, x - begin));
}

double EncoderOutputParser::ParseDuration(const std::string& line)
{
    const std::string s = withoutBlanks(line);
    const size_t pos = s.find(kDurationMarker);
    if (pos == std::string::npos || s.size() - pos < kDurationMarker.size() + kClockLength)
        return -1;
    return ParseClock(s.substr(pos + kDurationMarker.size(), kClockLength));
}

EncoderOutputParser::LineInfo EncoderOutputParser::ParseLine(const std::string& line)
{
    LineInfo info;
    if (StringUtil::contains(line, kFrameMarker) && StringUtil::contains(line, kTimeMarker)) {
        const double t = ParseTime(line);
        if (t > 0)
            info.timeMs = toMs(t);
        if (StringUtil::contains(line, kSpeedMarker)) {
            const double speed = ParseSpeed(line);
            if (speed > 0)
                info.speedX1000 = toMs(speed);
        }
    } else if (StringUtil::contains(line, kDurationMarker)) {
        const double d = ParseDuration(line);
        if (d > 0)
            info.durationMs = toMs(d);
    }
    return info;
}
