#include "engine/MediaInfo.h"

#include "Util/LogUtil.h"

MediaInfo& MediaInfo::Instance()
{
    static MediaInfo instance;
    return instance;
}

MediaInfoMap MediaInfo::GetMediaInfo(const std::string& inputPath)
{
    return Instance().lookUpOrProbe(inputPath).info;
}

FFprobeUtil::ProbeResult MediaInfo::Probe(const std::string& inputPath)
{
    return Instance().lookUpOrProbe(inputPath);
}

bool MediaInfo::FindCached(const std::string& inputPath, MediaInfoMap* info)
{
    MediaInfo& cache = Instance();
    std::lock_guard<std::mutex> lock(cache.m_mutex);
    const auto found = cache.m_cache.find(inputPath);
    if (found == cache.m_cache.end())
        return false;
    if (info != nullptr)
        *info = found->second.info;
    return true;
}

FFprobeUtil::ProbeResult MediaInfo::lookUpOrProbe(const std::string& inputPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_cache.find(inputPath);
        if (found != m_cache.end()) {
            LogUtil::LogInfo("MediaInfo::GetMediaInfo,found cache,skip mediainfo.exe,file:" + inputPath);
            return found->second;
        }
    }
    // The prober runs without the lock: a slow probe must not hold up lookups of other files. Two
    // threads missing the same path both probe it; the later store wins, and both maps are equal.
    LogUtil::LogInfo("MediaInfo::GetMediaInfo,not found cache,launch mediainfo.exe,file:" + inputPath);
    FFprobeUtil::ProbeResult result = FFprobeUtil::Probe(inputPath);
    if (!result.answered) {
        LogUtil::LogInfo("MediaInfo::GetMediaInfo,the probe gave no answer, nothing cached, " + result.failure +
                         ",file:" + inputPath);
        return result;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cache[inputPath] = result;
    }
    return result;
}
