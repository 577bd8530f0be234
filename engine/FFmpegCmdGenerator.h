#pragma once
// Encoder parameters and command: classifies an input by its width, offers the quality keys of its
// class, derives the output parameters (value by value the smaller of the input's and the quality row's)
// and writes the encoder command. Stateless; relies on the probe cache and the read-only quality tables.

#include "Util/CommandLine.h"
#include "Util/StringMap.h"

#include <string>
#include <vector>

// The output parameters: "InputFile", "OutputFile", and for a supported input also "Preset",
// "VideoBitrate", "AudioBitrate", "VideoFramerate" (three decimals), "Width", "Height", "HasAudio",
// "pix_fmt" (may be empty), "HasRotate" and, when that is "true", "Rotate".
using FFmpegParams = StringMap;

class FFmpegCmdGenerator
{
public:
    // "b4k" above 4500, "4k" 3000-4500, "2k" 2050-2999, "1080p" 1600-2049, "720p" 1000-1599,
    // "480p" 480-999, "s480p" below 480. Only the five middle classes are supported.
    static std::string GetResolutionRange(int width);
    // AppDir/bin/encoder.exe.
    static std::string GetEncoderPath();
    // The quality keys offered for the input, ascending; empty when the input is not supported.
    static std::vector<std::string> GetQualitys(const std::string& inputPath);
    // The output parameters; only the two path entries for an unsupported input.
    static FFmpegParams GetFFmpegParams(const std::string& inputPath, const std::string& outputPath,
                                        const std::string& qualityKey);
    // The same from a media map already at hand (GetFFmpegParams reads it from the probe cache).
    static FFmpegParams ParamsFor(const StringMap& mediaInfo, const std::string& inputPath,
                                  const std::string& outputPath, const std::string& qualityKey);
    // The encoder command: program, argument list (each path one argument) and the one-line text with
    // the paths in double quotes. Empty (no program) when no encode is possible: the input is no longer
    // a supported video, or the quality key is not one of its class.
    static CommandLine Generate(const std::string& inputPath, const std::string& outputPath,
                                const std::string& qualityKey);
    // The command for parameters already computed; empty when they are not those of a supported input.
    static CommandLine CommandFor(const FFmpegParams& params);
};
