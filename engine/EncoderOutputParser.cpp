#include "engine/EncoderOutputParser.h"

#include "Util/StringUtil.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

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

// The error texts of the encoder's own (FFmpeg's av_strerror) that name a cause.
const char* const kEncoderErrorTexts[] = {
    "Bitstream filter not found",
    "Internal bug, should not have happened",
    "Buffer too small",
    "Decoder not found",
    "Demuxer not found",
    "Encoder not found",
    "End of file",
    "Immediate exit requested",
    "Generic error in an external library",
    "Filter not found",
    "Invalid data found when processing input",
    "Muxer not found",
    "Option not found",
    "Not yet implemented",
    "Protocol not found",
    "Stream not found",
    "Experimental feature",
    "Server returned",
};

// The operating system's error texts as the encoder prints them: the C library's English ones, which
// the encoder (which sets no locale of its own) shows whatever language this program runs in.
const std::vector<std::string>& systemErrorTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (int error = 1; error < 256; ++error) {
            const char* text = strerrordesc_np(error);
            if (text != nullptr && *text != '\0')
                all.emplace_back(text);
        }
        return all;
    }();
    return texts;
}

// Lower-case pieces of an error message.
const char* const kErrorWords[] = {"error", "failed", "failure", "invalid", "unable", "could not", "cannot",
                                   "can't", "not found", "denied", "no such"};

// The encoder's last line after any failed conversion.
const std::string kConversionFailed = "Conversion failed!";

// The encoder's reports that it could not write its output, in the forms it prints them. FFmpeg 5
// prints its own at the line's start, without a context, and names the output as it was given on the
// command line in two of them; the MP4 muxer's report comes after the muxer's context ("[mp4 @ 0x...]").
// Later versions name no file and print theirs after the context of the output or of its stream
// ("[out#0/mp4 @ 0x...]", "[vost#0:0/libx264 @ 0x...]"). The input's metadata dump prints every tag,
// whatever its key and value, indented ("    key             : value"), so none of its lines has one
// of these forms.
struct WriteErrorForm
{
    const char* head;        // the report's first words
    const char* afterOutput; // what follows the output's name; null when the report names no file
    bool afterContextOnly;   // printed only after a context
};
const WriteErrorForm kOutputWriteErrors[] = {
    {"av_interleaved_write_frame(): ", nullptr, false},
    {"Error writing trailer of ", ": ", false},
    {"Error closing file ", ": ", false},
    // An output opened again, as the MP4 muxer does to move its index to the front.
    {"Unable to re-open ", " output file for shifting data", false},
    {"Error writing trailer: ", nullptr, true},
    {"Error closing file: ", nullptr, true},
    {"Error muxing a packet", nullptr, true},
    {"Error submitting a packet to the muxer", nullptr, true},
};

// The length of the context "[name @ 0x<hex>] " at the line's start, as the encoder's log puts it
// before the messages of a muxer, an output or a stream; 0 when the line does not start with one.
size_t contextLength(const std::string& line)
{
    if (!StringUtil::starts_with(line, "["))
        return 0;
    const size_t close = line.find("] ");
    if (close == std::string::npos)
        return 0;
    const size_t at = line.rfind(" @ 0x", close);
    if (at == std::string::npos || at < 2 || at + 5 == close)
        return 0;
    for (size_t i = at + 5; i < close; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i])))
            return 0;
    }
    return close + 2;
}

// Whether `text` starts with the report `form`, naming `output` (in one of the ways the encoder may
// print it) where the form names a file.
bool isForm(const std::string& text, const WriteErrorForm& form, const std::string& output)
{
    if (!StringUtil::starts_with(text, form.head))
        return false;
    if (form.afterOutput == nullptr)
        return true;
    if (output.empty())
        return false;
    const std::string rest = text.substr(std::strlen(form.head));
    // The program gives the encoder a relative path as "file:<path>", and the encoder prints the name
    // it was given.
    for (const std::string& name : {output, "file:" + output}) {
        if (StringUtil::starts_with(rest, name + form.afterOutput))
            return true;
    }
    return false;
}

// `text` without the bytes from `begin` to `end`, which widen to whole UTF-8 characters, and with the
// cut mark in their place.
std::string cutOut(const std::string& text, size_t begin, size_t end)
{
    return text.substr(0, StringUtil::char_boundary_at_or_before(text, begin)) + EncoderOutputParser::kCutMark +
           text.substr(StringUtil::char_boundary_at_or_after(text, end));
}

bool isBlank(const std::string& line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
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
    if (IsProgressLine(line)) {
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

bool EncoderOutputParser::IsProgressLine(const std::string& line)
{
    return StringUtil::contains(line, kFrameMarker) && StringUtil::contains(line, kTimeMarker);
}

std::string EncoderOutputParser::CleanLine(const std::string& line, size_t most)
{
    std::string clean = line;
    for (char& c : clean) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    StringUtil::trim_inplace(clean);
    if (clean.size() <= most)
        return clean;
    const size_t markSize = std::strlen(kCutMark);
    if (most <= markSize)
        return StringUtil::cut_at_char_boundary(clean, most);
    const size_t keep = most - markSize;
    const size_t drop = clean.size() - keep;
    // The folders of the path the line names: after its first "/", up to the "/" before the file's
    // name, which is the last one before the cause (": No space left on device") where one follows.
    const size_t pathStart = clean.find('/');
    if (pathStart != std::string::npos) {
        const size_t cause = clean.rfind(": ");
        const size_t nameSlash = cause != std::string::npos && cause > pathStart ? clean.rfind('/', cause)
                                                                                 : clean.rfind('/');
        const size_t folders = nameSlash - (pathStart + 1);
        if (nameSlash > pathStart && folders >= drop) {
            // The middle of the folders goes; both ends of the path stay.
            const size_t begin = pathStart + 1 + (folders - drop) / 2;
            return cutOut(clean, begin, begin + drop);
        }
    }
    const size_t head = keep / 2;
    return cutOut(clean, head, head + drop);
}

bool EncoderOutputParser::NamesAnErrorCause(const std::string& line)
{
    for (const char* text : kEncoderErrorTexts) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    for (const std::string& text : systemErrorTexts()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool EncoderOutputParser::LooksLikeAnError(const std::string& line)
{
    std::string trimmed = line;
    StringUtil::trim_space_inplace(trimmed);
    if (trimmed == kConversionFailed)
        return false;
    const std::string lower = StringUtil::to_lower(trimmed);
    for (const char* word : kErrorWords) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool EncoderOutputParser::IsOutputWriteError(const std::string& line, const std::string& output)
{
    // The report stands at the line's very start, or right after one context.
    const size_t context = contextLength(line);
    const std::string text = line.substr(context);
    for (const WriteErrorForm& form : kOutputWriteErrors) {
        if ((context > 0 || !form.afterContextOnly) && isForm(text, form, output))
            return true;
    }
    return false;
}

EncoderOutputParser::ErrorLine::ErrorLine(std::string output)
    : m_output(std::move(output))
{
}

void EncoderOutputParser::ErrorLine::Feed(const std::string& line)
{
    if (isBlank(line) || IsProgressLine(line))
        return;
    const bool cause = NamesAnErrorCause(line);
    if (IsOutputWriteError(line, m_output)) {
        if (m_writeError.empty())
            m_writeError = CleanLine(line);
        if (cause && m_writeCause.empty())
            m_writeCause = CleanLine(line);
    }
    if (cause)
        m_cause = CleanLine(line);
    else if (LooksLikeAnError(line))
        m_errorLike = CleanLine(line);
    m_last = CleanLine(line);
}

std::string EncoderOutputParser::ErrorLine::Text() const
{
    if (!m_cause.empty())
        return m_cause;
    if (!m_errorLike.empty())
        return m_errorLike;
    return m_last;
}

std::string EncoderOutputParser::ErrorLine::WriteError() const
{
    return m_writeCause.empty() ? m_writeError : m_writeCause;
}
