#pragma once
// Media probe: runs the prober ("bin/mediainfo.exe", an ffprobe build) with INI output and turns its
// report into a complete MediaInfoMap. Every operation is static and stateless; any thread may call it.
//
// The probe never fails toward its caller: a missing prober, an unreadable file or an empty report give
// the default map with only "MediaFileName" set, recognisable by "HasVideo" and "HasAudio" being "false".

#include "Util/CommandLine.h"
#include "Util/StringMap.h"

#include <atomic>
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
    // Probes the file (runs the prober once) and returns its complete map.
    static MediaInfoMap GetMediaInfo(const std::string& inputPath);

    // One run of the prober and whether it answered. A prober that ended by itself answered (also
    // when it found no media: that is its answer); one that could not start, ran out of time, was
    // killed or was stopped did not, and its map is the default one.
    struct ProbeResult
    {
        MediaInfoMap info;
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
