/*
 * Sorts a chosen file into one refusal, or none, from its name and its probe results, and supplies
 * the test that marks output paths already promised to known jobs.
 */
#include "ui/AddVideoRules.h"

#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "engine/JobManager.h"

namespace {
std::string valueOf(const StringMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}
} // namespace

std::string AddVideoRules::InputExtension(const std::string& inputFile)
{
    // Without any dot the extension is empty, so a bare name such as "qlv" is never refused as
    // Qlv.
    if (inputFile.find('.') == std::string::npos)
        return std::string();
    return OSUtil::Extension(inputFile);
}

AddVideoRules::Refusal AddVideoRules::Check(const std::string& inputFile, const StringMap& mediaInfo)
{
    // Case matters on purpose: the two private formats are recognised by their own lower-case names.
    const std::string ext = InputExtension(inputFile);
    const int width = StringUtil::str_to_int(valueOf(mediaInfo, "Width"));
    const bool hasVideo = valueOf(mediaInfo, "HasVideo") == "true";
    const bool hasAudio = valueOf(mediaInfo, "HasAudio") == "true";

    // The name checks come first: a ".qlv" file with no streams is refused as Qlv, not as
    // NonVideo.
    if (ext == ".qlv")
        return Refusal::Qlv;
    if (ext == ".qsv")
        return Refusal::Qsv;
    if (!hasVideo && !hasAudio)
        return Refusal::NonVideo;
    if (!hasVideo)
        return Refusal::AudioOnly;
    // Width 4501 gives Over4K; 480 and 4500 pass; 479 gives WidthUnder480.
    if (width > MaxWidth)
        return Refusal::Over4K;
    if (width < MinWidth)
        return Refusal::WidthUnder480;
    return Refusal::None;
}

OSUtil::TakenPathTest AddVideoRules::TakenByKnownJobs()
{
    // JobManager is asked on each call, so jobs added after this test was made also count.
    return [](const std::string& path) { return JobManager::Instance().IsOutputPathTaken(path); };
}
