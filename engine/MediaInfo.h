#pragma once
// The process-wide probe cache: each input path (the exact text the caller passes) is probed once per
// run and answered from memory afterwards, also when the probe found nothing. Safe for any thread; the
// lock is never held while the prober runs.

#include "engine/FFprobeUtil.h"

#include <map>
#include <mutex>
#include <string>

class MediaInfo
{
public:
    // The cache, created on first use.
    static MediaInfo& Instance();

    // A copy of the cached map of that exact path, probing and storing it first when absent.
    // Usable as MediaInfo::GetMediaInfo(path) or MediaInfo::Instance().GetMediaInfo(path).
    static MediaInfoMap GetMediaInfo(const std::string& inputPath);

    MediaInfo(const MediaInfo&) = delete;
    MediaInfo& operator=(const MediaInfo&) = delete;

private:
    MediaInfo() = default;
    MediaInfoMap lookUpOrProbe(const std::string& inputPath);

    std::mutex m_mutex;
    std::map<std::string, MediaInfoMap> m_cache;
};
