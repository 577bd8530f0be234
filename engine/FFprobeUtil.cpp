#include "engine/FFprobeUtil.h"

#include "Util/AppGlobals.h"
#include "Util/CmdUtil.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace {

// A value counts as known when it is neither "0" nor "N/A" (the prober writes N/A for unknown values).
bool isAvailable(const std::string& value)
{
    return value != "0" && value != "N/A";
}

// Everything the line holds once the key and its "=" are taken out, without surrounding blanks.
std::string valueAfter(const std::string& line, const std::string& keyWithEquals)
{
    std::string value = StringUtil::replace_all(line, keyWithEquals, "");
    StringUtil::trim_inplace(value);
    return value;
}

// The rotation tag of a stream ("rotate=90", as older probers write it into the stream's tags). Only a
// line whose key is "rotate" is the tag: a file name or another tag value that happens to contain the
// letters "rotate=" must not be read as one.
bool isRotateTagLine(const std::string& line)
{
    std::string trimmed = line;
    StringUtil::trim_space_inplace(trimmed);
    return StringUtil::starts_with(trimmed, "rotate=");
}

void readVideoLine(std::string line, MediaInfoMap& info)
{
    StringUtil::trim_space_inplace(line);
    // These keys hold the names of the keys we want inside them; taken out first, they match nothing.
    StringUtil::replace_all_inplace(line, "coded_width", "");
    StringUtil::replace_all_inplace(line, "coded_height", "");
    StringUtil::replace_all_inplace(line, "max_bit_rate", "");

    if (StringUtil::contains(line, "codec_name")) {
        info["VideoCodec"] = valueAfter(line, "codec_name=");
        info["HasVideo"] = "true";
    } else if (StringUtil::contains(line, "bit_rate")) {
        info["VideoBitrate"] = valueAfter(line, "bit_rate=");
    } else if (StringUtil::contains(line, "width")) {
        info["Width"] = valueAfter(line, "width=");
    } else if (StringUtil::contains(line, "height")) {
        info["Height"] = valueAfter(line, "height=");
    } else if (StringUtil::contains(line, "r_frame_rate")) {
        info["VideoFramerate"] =
            StringUtil::double_to_str(FFprobeUtil::ParseRational(valueAfter(line, "r_frame_rate=")));
    } else if (StringUtil::contains(line, "duration=")) {
        info["VideoDuration"] = valueAfter(line, "duration=");
    } else if (StringUtil::contains(line, "rotate=")) {
        info["Rotate"] = valueAfter(line, "rotate=");
    } else if (StringUtil::contains(line, "pix_fmt=")) {
        info["pix_fmt"] = valueAfter(line, "pix_fmt=");
    }
}

void readAudioLine(std::string line, MediaInfoMap& info)
{
    StringUtil::trim_space_inplace(line);
    StringUtil::replace_all_inplace(line, "max_bit_rate", "");

    if (StringUtil::contains(line, "codec_name")) {
        info["AudioCodec"] = valueAfter(line, "codec_name=");
        info["HasAudio"] = "true";
    } else if (StringUtil::contains(line, "bit_rate")) {
        info["AudioBitrate"] = valueAfter(line, "bit_rate=");
    } else if (StringUtil::contains(line, "channels=")) {
        info["AudioChannel"] = valueAfter(line, "channels=");
    } else if (StringUtil::contains(line, "sample_rate=")) {
        info["AudioSampleRate"] = valueAfter(line, "sample_rate=");
    } else if (StringUtil::contains(line, "duration=")) {
        info["AudioDuration"] = valueAfter(line, "duration=");
    }
}

void readFormatLine(std::string line, MediaInfoMap& info)
{
    StringUtil::trim_space_inplace(line);
    if (StringUtil::contains(line, "duration=")) {
        info["OverallDuration"] = valueAfter(line, "duration=");
    } else if (StringUtil::contains(line, "size=")) {
        info["FileSize"] = valueAfter(line, "size=");
    }
}

// The whole file's bitrate from its size and duration, in bit/s. A duration of 0 or a huge file with a
// tiny duration would not fit an int: the estimate saturates instead.
int estimatedTotalBitrate(const MediaInfoMap& info)
{
    const double size = static_cast<double>(StringUtil::str_to_int64(info.at("FileSize")));
    const double duration = StringUtil::str_to_double(info.at("OverallDuration"));
    const double total = size / duration * 8.0;
    if (std::isnan(total))
        return 0;
    if (total >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (total <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(total); // truncation toward zero
}

void applyFallbacks(MediaInfoMap& info)
{
    if (info["HasVideo"] == "true" || info["HasAudio"] == "true")
        info["IsMediaFile"] = "true";

    if (!isAvailable(info["VideoDuration"]) && isAvailable(info["OverallDuration"]))
        info["VideoDuration"] = info["OverallDuration"];
    if (!isAvailable(info["AudioDuration"]) && isAvailable(info["OverallDuration"]))
        info["AudioDuration"] = info["OverallDuration"];

    // Both estimates rest on the container's own duration and size; they are made whether or not the
    // file has a stream of that kind.
    const bool canEstimate = isAvailable(info["OverallDuration"]) && isAvailable(info["FileSize"]);
    if (!isAvailable(info["VideoBitrate"]) && canEstimate)
        info["VideoBitrate"] = StringUtil::int_to_str(FFprobeUtil::VideoBitrateFor(estimatedTotalBitrate(info)));
    if (!isAvailable(info["AudioBitrate"]) && canEstimate)
        info["AudioBitrate"] = StringUtil::int_to_str(FFprobeUtil::AudioBitrateFor(estimatedTotalBitrate(info)));

    if (!isAvailable(info["OverallDuration"]) && isAvailable(info["VideoDuration"]))
        info["OverallDuration"] = info["VideoDuration"];
}

void logLines(const std::string& title, const std::vector<std::string>& lines)
{
    LogUtil::LogInfo("---------------------------" + title + "---------------------------");
    for (const std::string& line : lines)
        LogUtil::LogInfo(line);
}

// The number of the stream a "[streams.stream.N...]" header belongs to, or -1 for any other line.
int streamIndexOfHeader(const std::string& line)
{
    static const std::string prefix = "[streams.stream.";
    if (!StringUtil::starts_with(line, prefix))
        return -1;
    size_t pos = prefix.size();
    if (pos >= line.size() || line[pos] < '0' || line[pos] > '9')
        return -1;
    int index = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && index < 100000)
        index = index * 10 + (line[pos++] - '0');
    return index;
}

// A number of the report, or NaN when the value is none ("N/A") or no number.
double reportNumber(const std::string& value)
{
    if (!StringUtil::is_number(value))
        return NAN;
    const double number = StringUtil::str_to_double(value);
    return std::isfinite(number) ? number : NAN;
}

// A clock "h:mm:ss.fraction" (Matroska's DURATION tag; the report escapes each ":" as "\:") in
// seconds, or NaN.
double reportClock(std::string value)
{
    StringUtil::replace_all_inplace(value, "\\:", ":");
    const std::vector<std::string> fields = StringUtil::split(value, ':');
    if (fields.size() != 3)
        return NAN;
    double seconds = 0;
    for (const std::string& field : fields) {
        const double number = reportNumber(field);
        if (std::isnan(number) || number < 0)
            return NAN;
        seconds = seconds * 60 + number;
    }
    return std::isfinite(seconds) ? seconds : NAN;
}

// "key=value" split at its first "="; false for a line without one.
bool keyAndValue(const std::string& line, std::string& key, std::string& value)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
    // The flat form of the report prefixes tags with "TAG:".
    if (StringUtil::starts_with(key, "TAG:"))
        key.erase(0, 4);
    return true;
}

bool isDurationTag(const std::string& key)
{
    return key == "DURATION" || StringUtil::starts_with(key, "DURATION-");
}

} // namespace

namespace {

// A whole file carries at least this much (the floor below which a bitrate is not believed).
const double kLeastPlausibleBitsPerSecond = 1000.0;

std::atomic<int> g_probeTimeoutMs{30000};

std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

std::string& probeExeOverride()
{
    static std::string path;
    return path;
}

} // namespace

void FFprobeUtil::SetProbeTimeoutMs(int milliseconds)
{
    g_probeTimeoutMs = milliseconds > 0 ? milliseconds : 30000;
}

int FFprobeUtil::GetProbeTimeoutMs()
{
    return g_probeTimeoutMs;
}

void FFprobeUtil::SetProbeExePathOverride(const std::string& program)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    probeExeOverride() = program;
}

int FFprobeUtil::KnownDurationMs(const MediaInfoMap& info, const char* durationKey)
{
    const auto duration = info.find(durationKey);
    const double seconds = duration == info.end() ? 0.0 : StringUtil::str_to_double(duration->second);
    const auto size = info.find("FileSize");
    return PlausibleDurationMs(seconds, size == info.end() ? 0 : StringUtil::str_to_int64(size->second));
}

int FFprobeUtil::PlausibleDurationMs(double seconds, long long bytes)
{
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds * 1000.0 >= static_cast<double>(INT_MAX))
        return 0;
    // A size the prober did not give cannot rule the duration out.
    if (bytes > 0 && static_cast<double>(bytes) * 8.0 / seconds < kLeastPlausibleBitsPerSecond)
        return 0;
    return static_cast<int>(seconds * 1000.0);
}

int FFprobeUtil::GivenDurationMs(const MediaInfoMap& info, const char* durationKey)
{
    const auto duration = info.find(durationKey);
    if (duration == info.end() || duration->second == "0")
        return -1;
    const double seconds = reportNumber(duration->second);
    if (std::isnan(seconds))
        return -1;
    if (seconds <= 0)
        return 0;
    if (seconds * 1000.0 >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(seconds * 1000.0);
}

FFprobeUtil::Timing FFprobeUtil::ParseTiming(const std::vector<std::string>& reportLines)
{
    // The stream's type is known only once its main section is read, and a cover picture only once
    // its disposition is: gather every stream, choose at the end.
    struct StreamTimes
    {
        std::string type;
        Times times;
    };
    const std::set<int> attachedPictures = AttachedPictureStreams(reportLines);
    std::map<int, StreamTimes> streams;
    Timing timing;
    enum class Section { Other, StreamMain, StreamTags, Format };
    Section section = Section::Other;
    int stream = -1;
    for (std::string line : reportLines) {
        StringUtil::trim_space_inplace(line);
        if (line.empty())
            continue;
        if (line[0] == '[') {
            stream = streamIndexOfHeader(line);
            if (stream >= 0) {
                const size_t close = line.find(']');
                const std::string header = line.substr(0, close);
                section = header.find('.', std::string("[streams.stream.").size()) == std::string::npos
                              ? Section::StreamMain
                              : (header.size() > 5 && header.compare(header.size() - 5, 5, ".tags") == 0 ? Section::StreamTags
                                                                                          : Section::Other);
            } else {
                section = line == "[format]" ? Section::Format : Section::Other;
            }
            continue;
        }
        std::string key;
        std::string value;
        if (!keyAndValue(line, key, value))
            continue;
        switch (section) {
        case Section::StreamMain:
            if (key == "codec_type")
                streams[stream].type = value;
            else if (key == "start_time")
                streams[stream].times.start = reportNumber(value);
            else if (key == "duration")
                streams[stream].times.duration = reportNumber(value);
            else if (isDurationTag(key))
                streams[stream].times.durationTag = reportClock(value);
            break;
        case Section::StreamTags:
            if (isDurationTag(key))
                streams[stream].times.durationTag = reportClock(value);
            break;
        case Section::Format:
            if (key == "start_time")
                timing.container.start = reportNumber(value);
            else if (key == "duration")
                timing.container.duration = reportNumber(value);
            else if (key == "format_name")
                timing.formatName = value;
            else if (key == "size")
                timing.fileSize = std::max<long long>(0, StringUtil::str_to_int64(value));
            break;
        case Section::Other:
            break;
        }
    }
    for (const auto& entry : streams) {
        if (entry.second.type == "video" && !attachedPictures.count(entry.first) && !timing.hasVideo) {
            timing.hasVideo = true;
            timing.video = entry.second.times;
        } else if (entry.second.type == "audio" && !timing.hasAudio) {
            timing.hasAudio = true;
            timing.audio = entry.second.times;
        }
    }
    return timing;
}

std::string FFprobeUtil::GetProbeExePath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!probeExeOverride().empty())
            return probeExeOverride();
    }
    return OSUtil::PathJoin(OSUtil::PathJoin(OSUtil::AppDir(), "bin"), "mediainfo.exe");
}

CommandLine FFprobeUtil::GetProbeCommand(const std::string& inputPath)
{
    CommandLine command;
    command.program = GetProbeExePath();
    // "-i" takes the next argument as the input whatever it looks like; a relative name that looks like
    // a protocol ("http:...", "concat:...") is pinned to the local file.
    const std::string input =
        (StringUtil::starts_with(inputPath, "/") || inputPath.empty()) ? inputPath : "file:" + inputPath;
    command.arguments = {"-loglevel", "quiet", "-print_format", "ini", "-show_streams", "-show_format", "-i", input};
    command.text = "\"" + command.program + "\"" +
                   " -loglevel quiet -print_format ini -show_streams -show_format -i " + "\"" + inputPath + "\"";
    return command;
}

void FFprobeUtil::DefaultMediaInfo(MediaInfoMap& info)
{
    info["MediaFileName"] = "";
    info["IsMediaFile"] = "false";
    info["HasVideo"] = "false";
    info["HasAudio"] = "false";
    info["OverallDuration"] = "0";
    info["FileSize"] = "0";
    info["VideoCodec"] = "Unknown";
    info["VideoBitrate"] = "0";
    info["Width"] = "0";
    info["Height"] = "0";
    info["VideoFramerate"] = "0";
    info["VideoDuration"] = "0";
    info["AudioCodec"] = "Unknown";
    info["AudioBitrate"] = "0";
    info["AudioChannel"] = "0";
    info["AudioSampleRate"] = "0";
    info["AudioDuration"] = "0";
}

double FFprobeUtil::ParseRational(const std::string& text)
{
    const std::vector<std::string> pieces = StringUtil::split(text, '/');
    if (pieces.size() != 2 || !StringUtil::is_number(pieces[0]) || !StringUtil::is_number(pieces[1]))
        return 0.0;
    const double numerator = StringUtil::str_to_double(pieces[0]);
    const double denominator = StringUtil::str_to_double(pieces[1]);
    if (denominator == 0.0)
        return 0.0;
    const double quotient = numerator / denominator;
    return std::isfinite(quotient) ? quotient : 0.0;
}

int FFprobeUtil::AudioBitrateFor(int totalBitrate)
{
    if (totalBitrate <= 400000)
        return 32000;
    if (totalBitrate <= 800000)
        return 48000;
    if (totalBitrate <= 1200000)
        return 56000;
    if (totalBitrate <= 1500000)
        return 64000;
    if (totalBitrate <= 2000000)
        return 96000;
    if (totalBitrate <= 8000000)
        return 128000;
    return 196000;
}

int FFprobeUtil::VideoBitrateFor(int totalBitrate)
{
    // Computed wide: a saturated (or negative) total must not overflow.
    const long long video = static_cast<long long>(totalBitrate) - AudioBitrateFor(totalBitrate);
    return video < INT_MIN ? INT_MIN : static_cast<int>(video);
}

std::set<int> FFprobeUtil::AttachedPictureStreams(const std::vector<std::string>& reportLines)
{
    // The prober writes the flag into the stream's disposition sub-section, after the main section
    // that names the stream's type, so the streams are known only once the whole report is read.
    std::set<int> attached;
    int currentStream = -1;
    for (std::string line : reportLines) {
        StringUtil::trim_space_inplace(line);
        if (!line.empty() && line[0] == '[') {
            currentStream = streamIndexOfHeader(line);
            continue;
        }
        if (currentStream >= 0 && (line == "attached_pic=1" || line == "DISPOSITION:attached_pic=1"))
            attached.insert(currentStream);
    }
    return attached;
}

void FFprobeUtil::SplitIniSections(const std::vector<std::string>& reportLines, std::vector<std::string>& videoLines,
                                   std::vector<std::string>& audioLines, std::vector<std::string>& formatLines)
{
    // A cover picture is a video stream to the prober but no video to convert: its type counts as
    // neither video nor audio, so an audio file with cover art has no video, and a video with a cover
    // keeps its real one.
    const std::set<int> attachedPictures = AttachedPictureStreams(reportLines);
    int currentStream = -1;
    std::vector<std::string> streamLines;
    std::vector<std::string> pendingFormatLines;
    // Rotation tags join the video lines at the end, so that a tag met before the first video stream's
    // main section (in the tags of an audio stream before it) cannot take that stream's place.
    std::vector<std::string> rotateLines;
    std::string lastCodecType = "unknown";
    bool inStream = false;
    bool inFormat = false;
    bool formatSeen = false;

    for (const std::string& line : reportLines) {
        // A stream's main section is complete when the next stream header (or sub-header) begins.
        if (StringUtil::contains(line, "[streams.stream")) {
            if (lastCodecType == "video" && videoLines.empty())
                videoLines = streamLines;
            else if (lastCodecType == "audio" && audioLines.empty())
                audioLines = streamLines;
            streamLines.clear();
            inStream = true;
            std::string header = line;
            StringUtil::trim_space_inplace(header);
            currentStream = streamIndexOfHeader(header);
        }
        if (StringUtil::contains(line, "codec_type=video"))
            lastCodecType = attachedPictures.count(currentStream) ? "attached_pic" : "video";
        else if (StringUtil::contains(line, "codec_type=audio"))
            lastCodecType = "audio";

        if (StringUtil::contains(line, "[forma") || StringUtil::contains(line, "format]")) {
            if (formatSeen)
                formatLines = pendingFormatLines;
            pendingFormatLines.clear();
            inFormat = true;
            inStream = false;
        }
        if (StringUtil::contains(line, "[format]") || StringUtil::contains(line, "filename="))
            formatSeen = true;

        if (isRotateTagLine(line))
            rotateLines.push_back(line);
        if (inStream)
            streamLines.push_back(line);
        if (inFormat)
            pendingFormatLines.push_back(line);
    }
    if (formatLines.empty() && formatSeen && !pendingFormatLines.empty())
        formatLines = pendingFormatLines;
    videoLines.insert(videoLines.end(), rotateLines.begin(), rotateLines.end());
}

std::string FFprobeUtil::DisplayMatrixRotate(const std::vector<std::string>& reportLines)
{
    // Walk the stream sections, remembering which stream is the first video one and the "rotation="
    // line of the side data of that stream. The key order inside a stream's main section puts
    // "codec_type" before its side data, but the type is only known once it has been read, so collect
    // per stream and decide at the end.
    int currentStream = -1;
    bool inSideData = false;
    int firstVideoStream = -1;
    std::vector<std::pair<int, std::string>> rotations;
    const std::set<int> attachedPictures = AttachedPictureStreams(reportLines);

    for (std::string line : reportLines) {
        StringUtil::trim_space_inplace(line);
        if (!line.empty() && line[0] == '[') {
            currentStream = streamIndexOfHeader(line);
            inSideData = currentStream >= 0 && StringUtil::contains(line, ".side_data");
            continue;
        }
        if (currentStream < 0)
            continue;
        if (line == "codec_type=video" && firstVideoStream < 0 && !inSideData &&
            !attachedPictures.count(currentStream))
            firstVideoStream = currentStream;
        if (inSideData && StringUtil::starts_with(line, "rotation="))
            rotations.emplace_back(currentStream, line.substr(9));
    }
    if (firstVideoStream < 0)
        return std::string();
    for (const auto& rotation : rotations) {
        if (rotation.first != firstVideoStream)
            continue;
        if (!StringUtil::is_number(rotation.second))
            return std::string();
        // The matrix's angle is counter-clockwise; the tag that players and the encoder understand
        // names the clockwise turn: rotation=-90 means rotate 90.
        const double degrees = std::round(StringUtil::str_to_double(rotation.second));
        if (!std::isfinite(degrees) || std::fabs(degrees) > 1e6)
            return std::string();
        int clockwise = static_cast<int>(-degrees) % 360;
        if (clockwise < 0)
            clockwise += 360;
        return clockwise == 0 ? std::string() : StringUtil::int_to_str(clockwise);
    }
    return std::string();
}

MediaInfoMap FFprobeUtil::ParseReport(const std::string& inputPath, const std::vector<std::string>& reportLines)
{
    MediaInfoMap info;
    DefaultMediaInfo(info);
    info["MediaFileName"] = inputPath;

    std::vector<std::string> videoLines;
    std::vector<std::string> audioLines;
    std::vector<std::string> formatLines;
    SplitIniSections(reportLines, videoLines, audioLines, formatLines);

    if (IsDebugMode()) {
        logLines("videoStreamInfo", videoLines);
        logLines("audioStreamInfo", audioLines);
        logLines("formatInfo", formatLines);
    }

    for (const std::string& line : videoLines)
        readVideoLine(line, info);
    for (const std::string& line : audioLines)
        readAudioLine(line, info);
    for (const std::string& line : formatLines)
        readFormatLine(line, info);

    // Current probers report a turned video only through the display matrix, never as a rotate tag.
    if (info.find("Rotate") == info.end() && info["HasVideo"] == "true") {
        const std::string rotate = DisplayMatrixRotate(reportLines);
        if (!rotate.empty())
            info["Rotate"] = rotate;
    }

    applyFallbacks(info);
    return info;
}

MediaInfoMap FFprobeUtil::GetMediaInfo(const std::string& inputPath)
{
    return Probe(inputPath).info;
}

FFprobeUtil::ProbeResult FFprobeUtil::Probe(const std::string& inputPath, const std::atomic<bool>* stop,
                                            int answerTimeoutMs)
{
    const CommandLine command = GetProbeCommand(inputPath);
    LogUtil::LogInfo("FFprobeUtil::GetMediaInfo,mediaInfoCmd:" + command.text);

    const int timeoutMs = answerTimeoutMs > 0 ? answerTimeoutMs : g_probeTimeoutMs.load();
    const CmdUtil::RunResult run = CmdUtil::RunProcess(command, 30000, timeoutMs, stop);
    if (IsDebugMode())
        logLines("mediaInfoOutputs", run.lines);

    ProbeResult result;
    result.answered = run.end == CmdUtil::RunEnd::Exited;
    if (!result.answered) {
        // Half a report is no answer: nothing of it is read.
        result.failure = "the prober " + run.reason;
        DefaultMediaInfo(result.info);
        result.info["MediaFileName"] = inputPath;
        return result;
    }
    result.info = ParseReport(inputPath, run.lines);
    result.timing = ParseTiming(run.lines);
    if (IsDebugMode()) {
        LogUtil::LogInfo("---------------------------retMediaInfo---------------------------");
        for (const auto& entry : result.info)
            LogUtil::LogInfo("key:" + entry.first + ", value:" + entry.second);
    }
    return result;
}
