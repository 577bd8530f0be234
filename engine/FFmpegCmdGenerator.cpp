#include "engine/FFmpegCmdGenerator.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "engine/MediaInfo.h"
#include "engine/QualityMappingTable.h"

#include <cstdint>

namespace {

// Input bitrates below this many bit/s are taken as not known.
const int kLowestPlausibleBitrate = 1000;

bool isSupportedClass(const std::string& resolutionClass)
{
    return resolutionClass != "b4k" && resolutionClass != "s480p";
}

std::string valueOf(const StringMap& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

// The encoder reads an argument that starts with "-" as an option and one like "name:rest" as a
// protocol; an absolute path is neither. Relative paths are pinned to the local file.
std::string fileArgument(const std::string& path)
{
    return StringUtil::starts_with(path, "/") ? path : "file:" + path;
}

void logDebugValue(const std::string& name, const std::string& value)
{
    if (IsDebugMode())
        LogUtil::LogInfo("FFmpegCmdGenerator::GetFFmpegParams," + name + ":" + value);
}

} // namespace

std::string FFmpegCmdGenerator::GetResolutionRange(int width)
{
    if (width > 4500)
        return "b4k";
    if (width >= 3000)
        return "4k";
    if (width >= 2050)
        return "2k";
    if (width >= 1600)
        return "1080p";
    if (width >= 1000)
        return "720p";
    if (width >= 480)
        return "480p";
    return "s480p";
}

std::string FFmpegCmdGenerator::GetEncoderPath()
{
    return OSUtil::PathJoin(OSUtil::PathJoin(OSUtil::AppDir(), "bin"), "encoder.exe");
}

std::vector<std::string> FFmpegCmdGenerator::GetQualitys(const std::string& inputPath)
{
    const MediaInfoMap info = MediaInfo::GetMediaInfo(inputPath);
    const std::string resolutionClass = GetResolutionRange(StringUtil::str_to_int(valueOf(info, "Width")));
    if (valueOf(info, "HasVideo") == "false") {
        Util::Trace("Error,FFmpegCmdGenerator::GetQualitys,no video stream,file:" + inputPath);
        return {};
    }
    if (!isSupportedClass(resolutionClass)) {
        Util::Trace("Error,FFmpegCmdGenerator::GetQualitys,unsupported resolution:" + resolutionClass +
                    ",file:" + inputPath);
        return {};
    }
    return QualityMappingTable::Instance().GetQualityKeysOf(resolutionClass);
}

FFmpegParams FFmpegCmdGenerator::GetFFmpegParams(const std::string& inputPath, const std::string& outputPath,
                                                 const std::string& qualityKey)
{
    return ParamsFor(MediaInfo::GetMediaInfo(inputPath), inputPath, outputPath, qualityKey);
}

FFmpegParams FFmpegCmdGenerator::ParamsFor(const StringMap& info, const std::string& inputPath,
                                           const std::string& outputPath, const std::string& qualityKey)
{
    FFmpegParams params;
    params["InputFile"] = inputPath;
    params["OutputFile"] = outputPath;

    const int inputVideoBitrate = StringUtil::str_to_int(valueOf(info, "VideoBitrate"));
    const int inputAudioBitrate = StringUtil::str_to_int(valueOf(info, "AudioBitrate"));
    const int inputWidth = StringUtil::str_to_int(valueOf(info, "Width"));
    const int inputHeight = StringUtil::str_to_int(valueOf(info, "Height"));
    const double inputFramerate = StringUtil::str_to_double(valueOf(info, "VideoFramerate"));
    const std::string hasVideo = valueOf(info, "HasVideo");
    const std::string hasAudio = valueOf(info, "HasAudio");

    if (hasVideo == "false") {
        Util::Trace("Error,FFmpegCmdGenerator::GetFFmpegParams,no video stream,file:" + inputPath);
        return params;
    }
    const std::string resolutionClass = GetResolutionRange(inputWidth);
    if (!isSupportedClass(resolutionClass)) {
        Util::Trace("Error,FFmpegCmdGenerator::GetFFmpegParams,unsupported resolution:" + resolutionClass +
                    ",file:" + inputPath);
        return params;
    }

    const StringMap row = QualityMappingTable::Instance().GetParamsOf(resolutionClass, qualityKey);
    const int rowVideoBitrate = StringUtil::str_to_int(valueOf(row, "VideoBitrate"));
    const int rowAudioBitrate = StringUtil::str_to_int(valueOf(row, "AudioBitrate"));
    const int rowWidth = StringUtil::str_to_int(valueOf(row, "Width"));
    const double rowFramerate = StringUtil::str_to_double(valueOf(row, "VideoFramerate"));
    const std::string preset = valueOf(row, "Preset");

    // An input value of 0 means the probe could not tell; the table's value stands in for it. So does
    // a negative one: the probe's estimate for a file below 32 kbit/s in all (its assumed audio share)
    // comes out negative, and "-b:v -19248" is no encode.
    // A rate below 1 kbit/s is no real rate either (fragmented MP4 streams report a few bit/s), and the
    // encoder refuses to aim that low.
    const int videoBitrate =
        inputVideoBitrate < kLowestPlausibleBitrate ? rowVideoBitrate : MinInt(inputVideoBitrate, rowVideoBitrate);
    const int audioBitrate =
        inputAudioBitrate < kLowestPlausibleBitrate ? rowAudioBitrate : MinInt(inputAudioBitrate, rowAudioBitrate);

    // The width lies within its class (480 to 4500), the height is whatever the file's header claims:
    // it is scaled and made even in 64 bits, where no int can overflow. The scaled height is cut toward
    // zero (1280 x 720 to 854 wide: 480.375 gives 480).
    int width = MinInt(inputWidth, rowWidth);
    int64_t height = inputHeight;
    if (width != inputWidth)
        height = static_cast<int64_t>(inputHeight) * width / inputWidth;
    // The encoder needs even frame sizes.
    if (width % 2 != 0)
        width += 1;
    if (height % 2 != 0)
        height += 1;
    // Above the largest int no height is even: the largest even one stands in. The encoder makes no
    // frame of either height and fails, as for any height it cannot make.
    const int64_t kLargestEvenHeight = INT32_MAX - 1;
    if (height > kLargestEvenHeight)
        height = kLargestEvenHeight;

    // A rate of 0 (unknown to the probe) would give "-r 0.000", which the encoder rejects.
    const double framerate = inputFramerate > 0.0 ? MinDouble(inputFramerate, rowFramerate) : rowFramerate;

    params["Preset"] = preset;
    params["VideoBitrate"] = StringUtil::int_to_str(videoBitrate);
    params["AudioBitrate"] = StringUtil::int_to_str(audioBitrate);
    params["VideoFramerate"] = StringUtil::double_to_fixed_str(framerate, 3);
    params["Width"] = StringUtil::int_to_str(width);
    params["Height"] = StringUtil::int64_to_str(height);
    params["HasAudio"] = hasAudio;
    params["pix_fmt"] = valueOf(info, "pix_fmt");
    const auto rotate = info.find("Rotate");
    if (rotate != info.end()) {
        params["HasRotate"] = "true";
        params["Rotate"] = rotate->second;
    } else {
        params["HasRotate"] = "false";
    }

    logDebugValue("input_video_bitrate", StringUtil::int_to_str(inputVideoBitrate));
    logDebugValue("input_audio_bitrate", StringUtil::int_to_str(inputAudioBitrate));
    logDebugValue("input_width", StringUtil::int_to_str(inputWidth));
    logDebugValue("input_height", StringUtil::int_to_str(inputHeight));
    logDebugValue("input_framerate", StringUtil::double_to_str(inputFramerate));
    logDebugValue("table_video_bitrate", StringUtil::int_to_str(rowVideoBitrate));
    logDebugValue("table_audio_bitrate", StringUtil::int_to_str(rowAudioBitrate));
    logDebugValue("table_width", StringUtil::int_to_str(rowWidth));
    logDebugValue("table_framerate", StringUtil::double_to_str(rowFramerate));
    logDebugValue("table_preset", preset);
    logDebugValue("output_video_bitrate", params["VideoBitrate"]);
    logDebugValue("output_audio_bitrate", params["AudioBitrate"]);
    logDebugValue("output_width", params["Width"]);
    logDebugValue("output_height", params["Height"]);
    logDebugValue("output_framerate", params["VideoFramerate"]);
    return params;
}

CommandLine FFmpegCmdGenerator::CommandFor(const FFmpegParams& params)
{
    const std::string inputPath = valueOf(params, "InputFile");
    const std::string outputPath = valueOf(params, "OutputFile");
    const std::string preset = valueOf(params, "Preset");
    // Only the two path entries (the input is gone or no longer supported), or a quality key its class
    // does not know (no preset, every value 0): no encode can come of it.
    if (preset.empty() || inputPath.empty() || outputPath.empty())
        return CommandLine();

    const bool isMp4 = OSUtil::Extension(outputPath) == ".mp4";
    const std::string width = valueOf(params, "Width");
    const std::string height = valueOf(params, "Height");
    const std::string videoBitrate = valueOf(params, "VideoBitrate");
    const std::string audioBitrate = valueOf(params, "AudioBitrate");
    const std::string framerate = valueOf(params, "VideoFramerate");
    const bool hasRotate = valueOf(params, "HasRotate") == "true";
    const std::string rotate = valueOf(params, "Rotate");
    const std::string pixFmt = valueOf(params, "pix_fmt");

    // MP4 keeps the turn as a display matrix (-noautorotate passes the frames through unturned); the
    // other containers get the frames as the encoder turns them, so a quarter turn swaps the sides.
    std::string size = width + "x" + height;
    if (hasRotate && !isMp4 && (rotate == "90" || rotate == "270"))
        size = height + "x" + width;

    CommandLine command;
    command.program = GetEncoderPath();
    std::vector<std::string>& args = command.arguments;
    std::string& text = command.text;

    text = "\"" + command.program + "\"";
    if (hasRotate && isMp4) {
        text += " -noautorotate";
        args.push_back("-noautorotate");
    }
    text += " -y -i \"" + inputPath + "\"";
    args.insert(args.end(), {"-y", "-i", fileArgument(inputPath)});
    // Left to itself the encoder picks the largest video stream, which need not be the one the probe
    // described and the dialog announced; "V" skips cover pictures as the probe does. The one-line
    // text keeps its documented shape.
    args.insert(args.end(), {"-map", "0:V:0"});
    if (valueOf(params, "HasAudio") != "false")
        args.insert(args.end(), {"-map", "0:a:0"});
    if (pixFmt == "yuv420p10le" || pixFmt == "yuv422p10le") {
        text += " -pix_fmt yuv420p";
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    }
    const std::string encodingTool = "encoding_tool=Lavf58.29.10_VD" + GetVersion();
    text += " -metadata " + encodingTool;
    args.insert(args.end(), {"-metadata", encodingTool});
    if (isMp4) {
        text += " -movflags +faststart";
        args.insert(args.end(), {"-movflags", "+faststart"});
    }
    if (valueOf(params, "HasAudio") == "false") {
        text += " -an";
        args.push_back("-an");
    } else {
        text += " -acodec aac -b:a " + audioBitrate;
        args.insert(args.end(), {"-acodec", "aac", "-b:a", audioBitrate});
    }
    text += " -vcodec h264 -preset " + preset;
    args.insert(args.end(), {"-vcodec", "h264", "-preset", preset});
    text += " -s " + size;
    args.insert(args.end(), {"-s", size});
    text += " -b:v " + videoBitrate;
    args.insert(args.end(), {"-b:v", videoBitrate});
    text += " -r " + framerate;
    args.insert(args.end(), {"-r", framerate});
    text += " \"" + outputPath + "\"";
    args.push_back(fileArgument(outputPath));
    return command;
}

CommandLine FFmpegCmdGenerator::Generate(const std::string& inputPath, const std::string& outputPath,
                                         const std::string& qualityKey)
{
    const CommandLine command = CommandFor(GetFFmpegParams(inputPath, outputPath, qualityKey));
    if (command.empty()) {
        LogUtil::LogInfo("FFmpegCmdGenerator::Generate,no encode possible for quality " + qualityKey +
                         ",file:" + inputPath);
        return command;
    }
    LogUtil::LogInfo("FFmpegCmdGenerator::Generate,ffmpeg_cmd:" + (IsDebugMode() ? command.text : std::string()));
    return command;
}
