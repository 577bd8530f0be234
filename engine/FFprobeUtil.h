#pragma once
// Media probe: runs the prober ("bin/mediainfo.exe", an ffprobe build) with INI output and turns its
// report into a complete MediaInfoMap. Every operation is static and stateless; any thread may call it.
//
// The probe never fails toward its caller: a missing prober, an unreadable file or an empty report give
// the default map with only "MediaFileName" set, recognisable by "HasVideo" and "HasAudio" being "false".

#include "Util/CommandLine.h"
#include "Util/StringMap.h"

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

// The media information of one probed file. Always holds "MediaFileName", "IsMediaFile", "HasVideo",
// "HasAudio", "OverallDuration", "FileSize", "VideoCodec", "VideoBitrate", "Width", "Height",
// "VideoFramerate", "VideoDuration", "AudioCodec", "AudioBitrate", "AudioChannel", "AudioSampleRate",
// "AudioDuration"; "Rotate" and "pix_fmt" only when the report gives them. Numbers are decimal texts
// (seconds, bit/s, bytes, pixels, frames per second); flags "true" or "false".
using MediaInfoMap = StringMap;

class FFprobeUtil
{
public:
    // When the streams that a conversion carries (the first video stream that is no cover picture, the
    // first audio stream) and the container begin and how long the report says they last, in seconds;
    // NaN where the report gives nothing. The map keeps only durations, and fills a missing one with
    // the container's; these are the report's own numbers. They differ by container: a stream's
    // "duration" is a length (MP4, MPEG-TS, AVI); Matroska gives none, but its per-track "DURATION"
    // tag, which is the stream's last timestamp counted from 0, not from its start; the container's
    // "duration" is a length in MPEG-TS, FLV and AVI and a last timestamp in Matroska and MP4.
    struct Times
    {
        double start = NAN;
        double duration = NAN;
        double durationTag = NAN; // Matroska's "DURATION" (or "DURATION-<language>") tag
    };
    struct Timing
    {
        bool hasVideo = false;
        bool hasAudio = false;
        Times video;
        Times audio;
        Times container;
        std::string formatName; // "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "mpegts", ...
        long long fileSize = 0;
    };
    // The timing read off the prober's report (`reportLines` as ParseReport takes them).
    static Timing ParseTiming(const std::vector<std::string>& reportLines);

    // Probes the file (runs the prober once) and returns its complete map.
    static MediaInfoMap GetMediaInfo(const std::string& inputPath);

    // One run of the prober and whether it answered. A prober that ended by itself answered (also
    // when it found no media: that is its answer); one that could not start, ran out of time, was
    // killed or was stopped did not, and its map is the default one.
    struct ProbeResult
    {
        MediaInfoMap info;
        Timing timing;
        bool answered = false;
        // Why the prober gave no answer, for log lines; empty when it answered.
        std::string failure;
    };
    // Probes as GetMediaInfo does; `stop`, when given and raised, ends the prober within moments.
    // `answerTimeoutMs` replaces the wait for the answer when above 0.
    static ProbeResult Probe(const std::string& inputPath, const std::atomic<bool>* stop = nullptr,
                             int answerTimeoutMs = 0);

    // The prober is given 30 s to start and 30 s more to answer. Tests shorten the second wait.
    static void SetProbeTimeoutMs(int milliseconds);
    static int GetProbeTimeoutMs();
    // Runs another program in place of bin/mediainfo.exe (empty: the real one again). For tests.
    static void SetProbeExePathOverride(const std::string& program);

    // An impossible duration is no duration: a file whose size over its probed duration gives fewer
    // than 1,000 bit/s (a header that holds 0xFFFFFFFF ticks reads as days) has no known length. The
    // probed duration in milliseconds, or 0 when it is not known.
    static int KnownDurationMs(const MediaInfoMap& info, const char* durationKey = "OverallDuration");
    // The same floor for a length of `seconds` in a file of `bytes` (0: size not known, no floor).
    static int PlausibleDurationMs(double seconds, long long bytes);
    // The duration the map holds under the key in milliseconds, with no floor: what the prober gave.
    // -1 when it gave none ("N/A", or the map's default "0", which stands for a report without the key).
    static int GivenDurationMs(const MediaInfoMap& info, const char* durationKey = "OverallDuration");

    // AppDir/bin/mediainfo.exe.
    static std::string GetProbeExePath();
    // The prober's command for a file: program and argument list (the file stays one argument, whatever
    // it is called), and the same command as one line with the paths in double quotes, for the log.
    static CommandLine GetProbeCommand(const std::string& inputPath);

    // The whole report-to-map step, without running anything: defaults, "MediaFileName", the three
    // sections' values, the rotation of the display matrix and the fallbacks. `reportLines` are the
    // non-empty lines of the prober's standard output.
    static MediaInfoMap ParseReport(const std::string& inputPath, const std::vector<std::string>& reportLines);

    // Picks the first video stream's main section (a cover picture is no video stream), the first audio
    // stream's main section and the container's "[format]" section out of the report (lines holding
    // "rotate=" go to the video list wherever they stand).
    static void SplitIniSections(const std::vector<std::string>& reportLines, std::vector<std::string>& videoLines,
                                 std::vector<std::string>& audioLines, std::vector<std::string>& formatLines);
    // Numbers of the streams that the report marks as attached pictures (cover art).
    static std::set<int> AttachedPictureStreams(const std::vector<std::string>& reportLines);
    // Writes the seventeen defaults.
    static void DefaultMediaInfo(MediaInfoMap& info);
    // "a/b" as a / b. Anything that is not two numbers joined by "/", or a zero denominator (the prober
    // writes "0/0" for an unknown rate), gives 0.
    static double ParseRational(const std::string& text);
    // Degrees of clockwise rotation the display matrix asks for ("90", "180", "270"), taken from the first
    // video stream's side data "rotation=" line; empty when there is none or it means no rotation.
    static std::string DisplayMatrixRotate(const std::vector<std::string>& reportLines);
    // Audio share of a total bitrate (bit/s) by the step table; 32000 for a zero or negative total.
    static int AudioBitrateFor(int totalBitrate);
    // The total less its audio share.
    static int VideoBitrateFor(int totalBitrate);
};
