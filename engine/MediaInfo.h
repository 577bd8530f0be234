#pragma once
// The process-wide probe cache: each input path (the exact text the caller passes) is probed once per
// run and answered from memory afterwards, also when the prober found no media in it. A prober that
// gave no answer (it could not start, ran out of time or was killed) leaves nothing in the cache: that
// try is refused with a log line naming the reason, and the next try probes again. Safe for any thread;
// the lock is never held while the prober runs.

#include "engine/FFprobeUtil.h"

#include <map>
#include <mutex>
#include <string>

class MediaInfo
{
public:
    // The cache, created on first use.
    static MediaInfo& Instance();

    // A copy of the cached map of that exact path, probing and storing it first when absent. A probe
    // that gave no answer returns the default map (no video, no audio) and stores nothing.
    // Usable as MediaInfo::GetMediaInfo(path) or MediaInfo::Instance().GetMediaInfo(path).
    static MediaInfoMap GetMediaInfo(const std::string& inputPath);
    // The same, telling whether the map is an answer of the prober (cached or new), with the timing
    // of the report it came from.
    static FFprobeUtil::ProbeResult Probe(const std::string& inputPath);
    // Whether the path's probe is cached; `info`, when given, receives the map. Never probes.
    static bool FindCached(const std::string& inputPath, MediaInfoMap* info = nullptr);

    MediaInfo(const MediaInfo&) = delete;
    MediaInfo& operator=(const MediaInfo&) = delete;

private:
    MediaInfo() = default;
    FFprobeUtil::ProbeResult lookUpOrProbe(const std::string& inputPath);

    std::mutex m_mutex;
    // The answers kept: the map and the timing of each probed path.
    std::map<std::string, FFprobeUtil::ProbeResult> m_cache;
};
