#pragma once
// The checks a newly chosen file must pass before its settings dialog opens. They look at the file's
// name and at what the prober found in it; the first check that applies decides.

#include "Util/OSUtil.h"
#include "Util/StringMap.h"

#include <string>

class AddVideoRules
{
public:
    enum class Refusal {
        None,          // accepted
        Qlv,           // extension exactly ".qlv"
        Qsv,           // extension exactly ".qsv"
        NonVideo,      // neither a video nor an audio stream
        AudioOnly,     // audio but no video
        Over4K,        // wider than 4500 pixels
        WidthUnder480  // 479 pixels wide or less
    };

    // The widest and the narrowest input that is accepted.
    static constexpr int MaxWidth = 4500;
    static constexpr int MinWidth = 480;

    // mediaInfo is the probe of inputFile (missing keys read as "not there" / 0).
    static Refusal Check(const std::string& inputFile, const StringMap& mediaInfo);

    // The extension the checks compare: from the last "." on, dot included; empty without a ".".
    static std::string InputExtension(const std::string& inputFile);

    // Claims the output path of every job the program knows, so that a new job never gets a name that
    // is promised to another one while that job has not written its file yet.
    static OSUtil::TakenPathTest TakenByKnownJobs();
};
