// ctest-timeout: 240
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "engine/FFmpegCmdGenerator.h"
#include "engine/FFprobeUtil.h"
#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>

// Registers StringMap with Qt's meta-type system, which QTest::addColumn and QFETCH need before a
// map can be a column in the parameters and commandShapes tables.
Q_DECLARE_METATYPE(StringMap)

using TestSupport::toQStringList;
using TestSupport::folderListing;

namespace {

// A probed video as the media map gives it: 1920 x 1080, 29.97 fps, with audio; `changes` are
// "Key=Value" entries laid over it ("Key=" alone removes the key).
StringMap media(const QStringList& changes = {})
{
    // Starts from the prober's defaults, so only the keys set below differ. The fixed values
    // describe a 1080p-class input whose 4000000 and 192000 bit/s and 29.97 fps are all above what
    // the 95 row allows.
    StringMap info;
    FFprobeUtil::DefaultMediaInfo(info);
    info["MediaFileName"] = "/in/a.mov";
    info["IsMediaFile"] = "true";
    info["HasVideo"] = "true";
    info["HasAudio"] = "true";
    info["VideoCodec"] = "h264";
    info["Width"] = "1920";
    info["Height"] = "1080";
    info["VideoFramerate"] = "29.970030";
    info["VideoBitrate"] = "4000000";
    info["AudioBitrate"] = "192000";
    info["pix_fmt"] = "yuv420p";
    // Each change is split at its first '='. When '=' is the last character the key is erased
    // instead of set to empty: "pix_fmt=" removes pix_fmt, while "Width=640" sets Width to "640".
    for (const QString& change : changes) {
        const int eq = change.indexOf(QLatin1Char('='));
        const std::string key = change.left(eq).toStdString();
        if (eq == change.size() - 1)
            info.erase(key);
        else
            info[key] = change.mid(eq + 1).toStdString();
    }
    return info;
}

std::string valueIn(const StringMap& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? std::string("<none>") : found->second;
}

StringMap entries(const QStringList& list)
{
    // Builds a map from "Key=Value" strings split at the first '='. Unlike media() and params(),
    // an empty value is kept: "Preset=" maps Preset to "". This is how expected rows state that a
    // key exists with no value. A repeated key keeps its last value.
    StringMap map;
    for (const QString& entry : list) {
        const int eq = entry.indexOf(QLatin1Char('='));
        map[entry.left(eq).toStdString()] = entry.mid(eq + 1).toStdString();
    }
    return map;
}

// The parameters of a supported 1920 x 1080 MP4 conversion; `changes` as for media().
StringMap params(const QStringList& changes = {})
{
    // These eleven entries have the same keys as the supported rows in parameters_data (six shared
    // entries plus size, bitrates and rate), so CommandFor sees a complete set.
    StringMap p = entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4", "Preset=medium", "VideoBitrate=2500000",
                           "AudioBitrate=128000", "VideoFramerate=24.000", "Width=1920", "Height=1080",
                           "HasAudio=true", "pix_fmt=yuv420p", "HasRotate=false"});
    // Uses the same overlay rule as media(). params({"HasAudio=false"}) keeps the other ten
    // entries and changes one; params({"pix_fmt="}) drops pix_fmt entirely.
    for (const QString& change : changes) {
        const int eq = change.indexOf(QLatin1Char('='));
        const std::string key = change.left(eq).toStdString();
        if (eq == change.size() - 1)
            p.erase(key);
        else
            p[key] = change.mid(eq + 1).toStdString();
    }
    return p;
}

// Splits a one-line command at blanks; a double-quoted piece (without quotes inside) is one element.
std::vector<std::string> tokens(const std::string& text)
{
    std::vector<std::string> result;
    size_t i = 0;
    // Each position falls into one of three cases. A blank is skipped. A quote starts a piece that
    // runs to the next quote and is stored without either quote. Anything else runs to the next
    // blank. For example, "\"/a b\" -y" gives "/a b" and "-y".
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            result.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // When no blank follows, find returns npos; min turns that into the text's end, so the
            // last word is taken whole and the loop stops.
            const size_t end = std::min(text.find(' ', i), text.size());
            result.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return result;
}

// The prober's report of a 1 s 1280 x 720 clip with audio (tests/fixtures/probe_720p_audio.ini) with
// values replaced as a file's header may claim them: each change is "section:key=value", the section
// "stream.0" (the video), "stream.1" (the audio) or "format". False when a change names no line there.
bool claimedReport(const QStringList& changes, MediaInfoMap& info)
{
    // Works on a copy of the fixture's lines. Every change edits this list before a single parse,
    // so changes to several sections combine in one report.
    std::vector<std::string> lines = TestSupport::fixtureLines(QStringLiteral("probe_720p_audio.ini"));
    for (const QString& change : changes) {
        const int colon = change.indexOf(QLatin1Char(':'));
        const int eq = change.indexOf(QLatin1Char('='));
        const QString section = change.left(colon);
        // "format" maps to "[format]". Any other section name is put inside "[streams.%1]", so
        // "stream.0" is looked for as the line "[streams.stream.0]".
        const QString header = section == QLatin1String("format") ? QStringLiteral("[format]")
                                                                  : QStringLiteral("[streams.%1]").arg(section);
        // The key keeps its '='. For "stream.0:height=5", colon is 8 and eq is 15, so mid(9, 7) is
        // "height=". A prefix match on it cannot hit a longer key that merely begins with
        // "height".
        const std::string key = change.mid(colon + 1, eq - colon).toStdString();
        // If the header is absent, the iterator stays at the end; otherwise the scan starts on the
        // line after the header.
        auto line = std::find(lines.begin(), lines.end(), header.toStdString());
        if (line != lines.end())
            ++line;
        // Stops at the key or at the next line starting with "[", so a key is only replaced inside
        // its own section.
        while (line != lines.end() && !StringUtil::starts_with(*line, "[") && !StringUtil::starts_with(*line, key))
            ++line;
        // Reaching the end or the next section without the key returns false, and the caller's
        // QVERIFY fails instead of silently testing an unchanged report.
        if (line == lines.end() || !StringUtil::starts_with(*line, key))
            return false;
        *line = change.mid(colon + 1).toStdString();
    }
    // The report is parsed under the name "/in/claims.mp4". The ParamsFor calls that use this map
    // pass their own input and output paths.
    info = FFprobeUtil::ParseReport("/in/claims.mp4", lines);
    return true;
}

// Runs an encoder command from its argument list; true when it ended with code 0.
bool runEncoder(const CommandLine& command, QByteArray* messages = nullptr)
{
    // Each argument stays one QStringList element, so paths with blanks or quotes reach the
    // process unsplit, with no shell between.
    QStringList args;
    for (const std::string& arg : command.arguments)
        args << QString::fromStdString(arg);
    QProcess encoder;
    // Merged channels put the encoder's error output into the same buffer, so the messages carry
    // its diagnostics for QVERIFY2.
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(QString::fromStdString(command.program), args);
    // Closing the write channel at once means an encoder that reads its standard input sees end of
    // input instead of waiting until the timeout.
    encoder.closeWriteChannel();
    // Waits at most 60 s; a process still running then counts as failed.
    const bool ended = encoder.waitForFinished(60000);
    // The output is read whether or not the run succeeded, since a failure is when it matters
    // most.
    if (messages)
        *messages = encoder.readAll();
    // Success needs three things: the process finished in time, did not crash, and exited with
    // code 0.
    return ended && encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0;
}

std::string encoderPath()
{
    // The program path commands are expected to start with. commandShapes and quietLogLine compare
    // command text against it wrapped in double quotes.
    return OSUtil::AppDir() + "/bin/encoder.exe";
}

} // namespace

class TestCmdGenerator : public QObject
{
    Q_OBJECT

private:
    // Every clip and output the tests write goes under this directory. The subfolders "clips",
    // "widths", "odd", "claims", "strange", "encoded" and "out" keep rows apart. QTemporaryDir
    // removes the whole tree when the object is destroyed.
    QTemporaryDir m_dir;

    // Makes a synthetic clip of the given size, audio, rotation and length in the "clips"
    // subfolder and returns its path. Callers treat an empty path as a failure to make it. Frame
    // rate and picture pattern stay at the Clip defaults.
    QString clip(int width, int height, bool audio, const QString& name, int rotate = 0, double duration = 0.5)
    {
        TestSupport::Clip shape;
        shape.width = width;
        shape.height = height;
        shape.audio = audio;
        shape.rotate = rotate;
        shape.duration = duration;
        return TestSupport::makeClip(shape, m_dir.filePath("clips"), name);
    }

private slots:
    void initTestCase()
    {
        // Every clip-making test writes into m_dir, so a temporary directory that could not be
        // created stops the run here, before any row.
        QVERIFY(m_dir.isValid());
    }

    void resolutionClasses_data()
    {
        // Rows sit on both sides of each class boundary: 4501 is "b4k" and 4500 "4k", 3000 "4k"
        // and 2999 "2k", 2050 "2k" and 2049 "1080p". The extremes INT_MAX, 0 and a negative width
        // fall into the outermost classes.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("resolutionClass");
        QTest::newRow("largest") << INT_MAX << "b4k";
        QTest::newRow("4501") << 4501 << "b4k";
        QTest::newRow("4500") << 4500 << "4k";
        QTest::newRow("3000") << 3000 << "4k";
        QTest::newRow("2999") << 2999 << "2k";
        QTest::newRow("2050") << 2050 << "2k";
        QTest::newRow("2049") << 2049 << "1080p";
        QTest::newRow("1600") << 1600 << "1080p";
        QTest::newRow("1599") << 1599 << "720p";
        QTest::newRow("1000") << 1000 << "720p";
        QTest::newRow("999") << 999 << "480p";
        QTest::newRow("480") << 480 << "480p";
        QTest::newRow("479") << 479 << "s480p";
        QTest::newRow("0") << 0 << "s480p";
        QTest::newRow("negative") << -1920 << "s480p";
    }

    void resolutionClasses()
    {
        QFETCH(int, width);
        QFETCH(QString, resolutionClass);
        QCOMPARE(QString::fromStdString(FFmpegCmdGenerator::GetResolutionRange(width)), resolutionClass);
    }

    // ---- Parameters from a media map --------------------------------------------------------------

    void parameters_data()
    {
        // Each row gives a probed media map, a quality key and the exact map ParamsFor must
        // return. Any extra, missing or differing entry fails the row.
        QTest::addColumn<StringMap>("info");
        QTest::addColumn<QString>("key");
        QTest::addColumn<StringMap>("expected");

        // These six entries come from the file names, the input's audio, pixel format and
        // rotation, and the preset. Each supported row adds its own size, bitrates and rate.
        const QStringList hd = {"InputFile=/in/a.mov", "OutputFile=/out/a.mp4", "HasAudio=true",
                                "pix_fmt=yuv420p", "HasRotate=false", "Preset=medium"};

        // At 95 the 1080p class allows 2500000 video, 128000 audio and 24 fps. The input's
        // 4000000, 192000 and 29.97 are all higher, so each value is lowered to the table's.
        QTest::newRow("1920x1080 at 95: table limits the bitrates and the rate")
            << media() << "95"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=2500000", "AudioBitrate=128000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("1920x1080 at 95: smaller input bitrates stay")
            << media({"VideoBitrate=1000000", "AudioBitrate=96000"}) << "95"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=1000000", "AudioBitrate=96000",
                                        "VideoFramerate=24.000"});
        // Key 85 on a 1080p input gives a 1280x720 frame and lower limits, 1600000 and 64000.
        QTest::newRow("1920x1080 at 85: down to 1280x720")
            << media() << "85"
            << entries(hd + QStringList{"Width=1280", "Height=720", "VideoBitrate=1600000", "AudioBitrate=64000",
                                        "VideoFramerate=24.000"});
        // The width becomes 854, and the height scales as 720 × 854 / 1280 = 480.375, truncated to
        // 480.
        QTest::newRow("1280x720 at 85: height truncated from 480.375")
            << media({"Width=1280", "Height=720"}) << "85"
            << entries(hd + QStringList{"Width=854", "Height=480", "VideoBitrate=820000", "AudioBitrate=48000",
                                        "VideoFramerate=24.000"});
        // An odd 853 is raised by one to 854. The next rows raise 405 to 406, and 3001 and 1689 to
        // 3002 and 1690, even though that goes past the input's own size.
        QTest::newRow("853x480 at 95: width made even")
            << media({"Width=853", "Height=480", "VideoBitrate=500000", "AudioBitrate=32000"}) << "95"
            << entries(hd + QStringList{"Width=854", "Height=480", "VideoBitrate=500000", "AudioBitrate=32000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("720x405 at 95: height made even")
            << media({"Width=720", "Height=405"}) << "95"
            << entries(hd + QStringList{"Width=720", "Height=406", "VideoBitrate=1000000", "AudioBitrate=48000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("3001x1689 at 99: one pixel over the input on each side")
            << media({"Width=3001", "Height=1689"}) << "99"
            << entries(hd + QStringList{"Width=3002", "Height=1690", "VideoBitrate=4000000", "AudioBitrate=192000",
                                        "VideoFramerate=24.000"});
        // Rates below 24 are kept as probed and printed with three decimals: 23.976024 becomes
        // "23.976" and 15.000000 becomes "15.000".
        QTest::newRow("23.976 fps stays")
            << media({"Width=640", "Height=360", "VideoFramerate=23.976024"}) << "99"
            << entries(hd + QStringList{"Width=640", "Height=360", "VideoBitrate=2600000", "AudioBitrate=48000",
                                        "VideoFramerate=23.976"});
        QTest::newRow("15 fps stays")
            << media({"Width=640", "Height=360", "VideoFramerate=15.000000"}) << "99"
            << entries(hd + QStringList{"Width=640", "Height=360", "VideoBitrate=2600000", "AudioBitrate=48000",
                                        "VideoFramerate=15.000"});
        // A rate of 0 is treated as unknown, so the table's 24.000 is used.
        QTest::newRow("unknown rate takes the table's")
            << media({"VideoFramerate=0"}) << "95"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=2500000", "AudioBitrate=128000",
                                        "VideoFramerate=24.000"});
        // Bitrates of 0, a negative estimate, and values below 1000 all count as unknown and take
        // the table's rates. Exactly 1000 is kept, so the floor is 1000 bit/s inclusive.
        QTest::newRow("unknown bitrates take the table's")
            << media({"VideoBitrate=0", "AudioBitrate=0"}) << "90"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=2000000", "AudioBitrate=128000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("a negative estimate counts as unknown")
            << media({"VideoBitrate=-30702"}) << "90"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=2000000", "AudioBitrate=128000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("bitrates below 1 kbit/s count as unknown")
            << media({"VideoBitrate=999", "AudioBitrate=5"}) << "90"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=2000000", "AudioBitrate=128000",
                                        "VideoFramerate=24.000"});
        QTest::newRow("1 kbit/s is a rate")
            << media({"VideoBitrate=1000", "AudioBitrate=1000"}) << "90"
            << entries(hd + QStringList{"Width=1920", "Height=1080", "VideoBitrate=1000", "AudioBitrate=1000",
                                        "VideoFramerate=24.000"});
        // Rotation is carried as HasRotate=true plus Rotate. A pix_fmt missing from the input map
        // comes back present but empty.
        QTest::newRow("turned input: rotation carried over")
            << media({"Rotate=90", "pix_fmt="}) << "95"
            << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4", "HasAudio=true", "pix_fmt=",
                        "HasRotate=true", "Rotate=90", "Preset=medium", "Width=1920", "Height=1080",
                        "VideoBitrate=2500000", "AudioBitrate=128000", "VideoFramerate=24.000"});
        // HasAudio=false and the 10-bit pixel format are copied unchanged. AudioBitrate is still
        // filled from the table.
        QTest::newRow("no audio, 10-bit")
            << media({"HasAudio=false", "pix_fmt=yuv422p10le"}) << "95"
            << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4", "HasAudio=false", "pix_fmt=yuv422p10le",
                        "HasRotate=false", "Preset=medium", "Width=1920", "Height=1080", "VideoBitrate=2500000",
                        "AudioBitrate=128000", "VideoFramerate=24.000"});
        // 640 wide is the 480p class, which qualityKeysAtClassBoundaries shows offers only 90 to
        // 99. Key 85 therefore yields an empty preset and zeros rather than the two-entry refusal.
        QTest::newRow("key the class lacks: every value 0")
            << media({"Width=640", "Height=360"}) << "85"
            << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4", "HasAudio=true", "pix_fmt=yuv420p",
                        "HasRotate=false", "Preset=", "Width=0", "Height=0", "VideoBitrate=0", "AudioBitrate=0",
                        "VideoFramerate=0.000"});
        // Refused inputs (no video, or a width outside 480 to 4500) yield only the two file names;
        // 4502 and 478 sit just outside those limits.
        QTest::newRow("no video") << media({"HasVideo=false"}) << "95"
                                  << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4"});
        QTest::newRow("wider than 4500") << media({"Width=4502"}) << "95"
                                         << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4"});
        QTest::newRow("narrower than 480") << media({"Width=478"}) << "95"
                                           << entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4"});
    }

    void parameters()
    {
        QFETCH(StringMap, info);
        QFETCH(QString, key);
        QFETCH(StringMap, expected);
        // The paths passed here, not the map's MediaFileName, become InputFile and OutputFile.
        const FFmpegParams actual = FFmpegCmdGenerator::ParamsFor(info, "/in/a.mov", "/out/a.mp4", key.toStdString());
        // On a mismatch every actual entry is printed before QCOMPARE fails, so the log shows the
        // whole map and not just the first difference.
        if (actual != expected) {
            for (const auto& e : actual)
                qWarning("%s=%s", e.first.c_str(), e.second.c_str());
        }
        QCOMPARE(actual, expected);
    }

    // Whatever numbers a file's header claims, the prober prints them and the parameters are made
    // from them without overflow: a width outside the classes is refused, the bitrates and the rate
    // are bounded by the table's, and the height is made even within an int. A height the encoder
    // cannot make (0, above 2^31) is handed to it, and the encode fails (see the next test).
    void parametersFromClaimedNumbers_data()
    {
        QTest::addColumn<QStringList>("claims");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected"); // entries of the parameters; empty: refused

        // This is what ParamsFor makes from the unchanged 720p fixture at 95; rows list only the
        // entries that differ from it.
        const QStringList hd{"Width=1280", "Height=720", "VideoBitrate=425040", "AudioBitrate=64000",
                             "VideoFramerate=24.000"};
        // Replaces each hd entry that starts with the change's key, including the '='. For
        // example, with({"Height=0"}) keeps four entries and sets Height to "0".
        const auto with = [&hd](const QStringList& changes) {
            QStringList result = hd;
            for (const QString& change : changes) {
                const QString key = change.left(change.indexOf(QLatin1Char('=')) + 1);
                for (QString& entry : result) {
                    if (entry.startsWith(key))
                        entry = change;
                }
            }
            return result;
        };
        QTest::newRow("as probed") << QStringList() << "95" << hd;
        // 2147483647 is odd and cannot be raised within an int, so the height becomes the largest
        // even int, 2147483646. A claim of 4294967295, past an int, ends at the same value.
        QTest::newRow("height 2147483647: the largest even height")
            << QStringList{"stream.0:height=2147483647"} << "95" << with({"Height=2147483646"});
        QTest::newRow("height 4294967295, past an int")
            << QStringList{"stream.0:height=4294967295"} << "95" << with({"Height=2147483646"});
        QTest::newRow("height 2147483646 stays")
            << QStringList{"stream.0:height=2147483646"} << "95" << with({"Height=2147483646"});
        // Key 85 gives 854 wide, and the height scales as 2147483647 × 854 / 1280 ≈ 1432774245.73.
        // That is truncated to 1432774245 and then made even upward to 1432774246.
        QTest::newRow("height 2147483647 scaled to 854 wide, made even")
            << QStringList{"stream.0:height=2147483647"} << "85"
            << QStringList{"Width=854", "Height=1432774246", "VideoBitrate=425040", "AudioBitrate=48000",
                           "VideoFramerate=24.000"};
        // A height of -1 yields Height 0, both unscaled and scaled to 854 wide.
        QTest::newRow("height -1") << QStringList{"stream.0:height=-1"} << "95" << with({"Height=0"});
        QTest::newRow("height -1 scaled to 854 wide")
            << QStringList{"stream.0:height=-1"} << "85"
            << QStringList{"Width=854", "Height=0", "VideoBitrate=425040", "AudioBitrate=48000",
                           "VideoFramerate=24.000"};
        // A claim below every int is clamped to the smallest int, -2147483648.
        QTest::newRow("height below every int")
            << QStringList{"stream.0:height=-99999999999"} << "95" << with({"Height=-2147483648"});
        // One row per width, named after it. The int extremes, a value past an int and negative
        // widths are all refused, like any width outside the classes.
        for (const char* width : {"2147483647", "2147483646", "4294967295", "-1", "-2147483648"}) {
            QTest::newRow(qPrintable(QStringLiteral("width %1: refused").arg(width)))
                << QStringList{QStringLiteral("stream.0:width=%1").arg(width)} << "95" << QStringList();
        }
        // Each implausible or missing bitrate claim gives VideoBitrate 1500000 in place of the
        // fixture's 425040; the audio stays at hd's 64000.
        QTest::newRow("bitrates 4294967295 and 2147483647: the table's")
            << QStringList{"stream.0:bit_rate=4294967295", "stream.1:bit_rate=2147483647"} << "95"
            << with({"VideoBitrate=1500000"});
        QTest::newRow("bitrates past 64 bits: the table's")
            << QStringList{"stream.0:bit_rate=99999999999999999999", "stream.1:bit_rate=99999999999999999999"}
            << "95" << with({"VideoBitrate=1500000"});
        QTest::newRow("bitrates -1: the table's")
            << QStringList{"stream.0:bit_rate=-1", "stream.1:bit_rate=-1"} << "95"
            << with({"VideoBitrate=1500000"});
        QTest::newRow("no bitrates, the largest file in a microsecond: the table's")
            << QStringList{"stream.0:bit_rate=N/A", "stream.1:bit_rate=N/A", "format:duration=0.000001",
                           "format:size=9223372036854775807"}
            << "95" << with({"VideoBitrate=1500000"});
        // A negative duration with no stream bitrates also moves AudioBitrate to 32000.
        QTest::newRow("no bitrates, a negative length")
            << QStringList{"stream.0:bit_rate=N/A", "stream.1:bit_rate=N/A", "format:duration=-1"} << "95"
            << with({"VideoBitrate=1500000", "AudioBitrate=32000"});
        // Huge, overflowing and negative frame-rate claims all leave the parameters exactly as
        // probed, with a rate of 24.000.
        QTest::newRow("frame rate 4294967295/1") << QStringList{"stream.0:r_frame_rate=4294967295/1"} << "95" << hd;
        QTest::newRow("frame rate 2147483647/1") << QStringList{"stream.0:r_frame_rate=2147483647/1"} << "95" << hd;
        QTest::newRow("frame rate past every double")
            << QStringList{"stream.0:r_frame_rate=1e308/1e-308"} << "95" << hd;
        QTest::newRow("frame rate -25/1") << QStringList{"stream.0:r_frame_rate=-25/1"} << "95" << hd;
        // All claims at once with key 85 give the same height as the scaled 2147483647 row, and a
        // video bitrate of 820000.
        QTest::newRow("everything at its largest")
            << QStringList{"stream.0:height=4294967295", "stream.0:bit_rate=4294967295",
                           "stream.1:bit_rate=4294967295", "stream.0:r_frame_rate=4294967295/1",
                           "stream.0:duration=4294967295", "format:duration=4294967295",
                           "format:size=18446744073709551615"}
            << "85"
            << QStringList{"Width=854", "Height=1432774246", "VideoBitrate=820000", "AudioBitrate=48000",
                           "VideoFramerate=24.000"};
    }

    void parametersFromClaimedNumbers()
    {
        QFETCH(QStringList, claims);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        MediaInfoMap info;
        // The claim must land on a fixture line; otherwise this fails before any parameter is
        // checked.
        QVERIFY(claimedReport(claims, info));
        const FFmpegParams p = FFmpegCmdGenerator::ParamsFor(info, "/in/claims.mp4", "/out/c.mp4", key.toStdString());
        const CommandLine command = FFmpegCmdGenerator::CommandFor(p);
        // An empty expected list means refusal: the parameters hold only the file names and
        // CommandFor returns an empty command.
        if (expected.isEmpty()) {
            QCOMPARE(p, entries({"InputFile=/in/claims.mp4", "OutputFile=/out/c.mp4"}));
            QVERIFY(command.empty());
            return;
        }
        for (const QString& entry : expected) {
            const int eq = entry.indexOf(QLatin1Char('='));
            QCOMPARE(QString::fromStdString(valueIn(p, entry.left(eq).toStdString())), entry.mid(eq + 1));
        }
        // The encoder is given the same size.
        const auto size = std::find(command.arguments.begin(), command.arguments.end(), "-s");
        // Checks that a value follows "-s" before dereferencing it. That value must be exactly
        // Width "x" Height, so a huge or zero height reaches the encoder as claimed.
        QVERIFY(size != command.arguments.end() && size + 1 != command.arguments.end());
        QCOMPARE(QString::fromStdString(*(size + 1)),
                 QString::fromStdString(p.at("Width") + "x" + p.at("Height")));
    }

    // ---- The command ----------------------------------------------------------------------------

    void commandShapes_data()
    {
        QTest::addColumn<StringMap>("parameters");
        QTest::addColumn<QString>("expected");

        // The program path is shown in double quotes. tool and tail are the fixed pieces that
        // every expected line shares.
        const QString e = "\"" + QString::fromStdString(encoderPath()) + "\"";
        const QString tool = " -metadata encoding_tool=Lavf58.29.10_VD1.1.2";
        const QString tail = " -vcodec h264 -preset medium";

        // "-movflags +faststart" appears only for a ".mp4" output, and sits right before the audio
        // options.
        QTest::newRow("mp4") << params()
                             << e + " -y -i \"/in/a.mov\"" + tool + " -movflags +faststart -acodec aac -b:a 128000" +
                                    tail + " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        // A turned mp4 output gets "-noautorotate" before "-y" and keeps the unturned 1920x1080.
        QTest::newRow("mp4, turned 90: frames pass unturned")
            << params({"HasRotate=true", "Rotate=90"})
            << e + " -noautorotate -y -i \"/in/a.mov\"" + tool + " -movflags +faststart -acodec aac -b:a 128000" +
                   tail + " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        // For other containers, turns of 90 and 270 swap the sides to 1080x1920 without
        // "-noautorotate"; a turn of 180 keeps 1920x1080.
        QTest::newRow("mkv, turned 90: sides swapped")
            << params({"HasRotate=true", "Rotate=90", "OutputFile=/out/a.mkv"})
            << e + " -y -i \"/in/a.mov\"" + tool + " -acodec aac -b:a 128000" + tail +
                   " -s 1080x1920 -b:v 2500000 -r 24.000 \"/out/a.mkv\"";
        QTest::newRow("avi, turned 270: sides swapped")
            << params({"HasRotate=true", "Rotate=270", "OutputFile=/out/a.avi"})
            << e + " -y -i \"/in/a.mov\"" + tool + " -acodec aac -b:a 128000" + tail +
                   " -s 1080x1920 -b:v 2500000 -r 24.000 \"/out/a.avi\"";
        QTest::newRow("flv, turned 180: sides kept")
            << params({"HasRotate=true", "Rotate=180", "OutputFile=/out/a.flv"})
            << e + " -y -i \"/in/a.mov\"" + tool + " -acodec aac -b:a 128000" + tail +
                   " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.flv\"";
        // The extension is compared case-sensitively, so ".MP4" is handled like mkv: no faststart,
        // and the sides are swapped.
        QTest::newRow("MP4 in capitals is not mp4")
            << params({"HasRotate=true", "Rotate=90", "OutputFile=/out/a.MP4"})
            << e + " -y -i \"/in/a.mov\"" + tool + " -acodec aac -b:a 128000" + tail +
                   " -s 1080x1920 -b:v 2500000 -r 24.000 \"/out/a.MP4\"";
        // Without audio, "-an" replaces the audio codec and bitrate.
        QTest::newRow("no audio") << params({"HasAudio=false"})
                                  << e + " -y -i \"/in/a.mov\"" + tool + " -movflags +faststart -an" + tail +
                                         " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        // 10-bit 4:2:2 and 4:2:0 get "-pix_fmt yuv420p" right after the input path. 10-bit 4:4:4
        // and an empty pix_fmt get no pixel-format option.
        QTest::newRow("4:2:2 10-bit to 8-bit")
            << params({"pix_fmt=yuv422p10le", "OutputFile=/out/a.ts"})
            << e + " -y -i \"/in/a.mov\" -pix_fmt yuv420p" + tool + " -acodec aac -b:a 128000" + tail +
                   " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.ts\"";
        QTest::newRow("4:2:0 10-bit to 8-bit")
            << params({"pix_fmt=yuv420p10le"})
            << e + " -y -i \"/in/a.mov\" -pix_fmt yuv420p" + tool + " -movflags +faststart -acodec aac -b:a 128000" +
                   tail + " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        QTest::newRow("4:4:4 10-bit unchanged")
            << params({"pix_fmt=yuv444p10le"})
            << e + " -y -i \"/in/a.mov\"" + tool + " -movflags +faststart -acodec aac -b:a 128000" + tail +
                   " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        QTest::newRow("no pixel format known")
            << params({"pix_fmt="})
            << e + " -y -i \"/in/a.mov\"" + tool + " -movflags +faststart -acodec aac -b:a 128000" + tail +
                   " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/a.mp4\"";
        // Blanks in paths appear only inside the quotes of the one-line text.
        QTest::newRow("paths with blanks")
            << params({"InputFile=/in/my clip.mov", "OutputFile=/out/my clip_output.mp4"})
            << e + " -y -i \"/in/my clip.mov\"" + tool + " -movflags +faststart -acodec aac -b:a 128000" + tail +
                   " -s 1920x1080 -b:v 2500000 -r 24.000 \"/out/my clip_output.mp4\"";
    }

    void commandShapes()
    {
        QFETCH(StringMap, parameters);
        QFETCH(QString, expected);
        const CommandLine command = FFmpegCmdGenerator::CommandFor(parameters);
        QCOMPARE(QString::fromStdString(command.text), expected);
        // The list is the same command, each path one element, and names the streams to encode (the
        // first real video stream, the first audio stream unless the output has none) right after the
        // input; the one-line form does not show that choice.
        std::vector<std::string> all = tokens(expected.toStdString());
        // tokens drops the quotes around the program path, so the first token equals
        // command.program.
        QCOMPARE(command.program, all.front());
        all.erase(all.begin());
        // "-i" plus two is the position just past the input path. In "-y -i /in/a.mov -metadata
        // ..." the maps are inserted before "-metadata".
        auto afterInput = std::find(all.begin(), all.end(), "-i") + 2;
        // The video map always comes first; the audio map is added unless "-an" is present. The
        // mp4 row becomes "-y -i /in/a.mov -map 0:V:0 -map 0:a:0 -metadata ...".
        std::vector<std::string> streams{"-map", "0:V:0"};
        if (std::find(all.begin(), all.end(), "-an") == all.end())
            streams.insert(streams.end(), {"-map", "0:a:0"});
        all.insert(afterInput, streams.begin(), streams.end());
        // Comparing as QStringLists makes a failure print both argument lists.
        QCOMPARE(toQStringList(command.arguments), toQStringList(all));
    }

    void strangeNamesStayOneArgumentEach()
    {
        // Both names contain "-y" and double quotes, which would split or act as options if a
        // command line were re-parsed.
        const StringMap p = params({"InputFile=/in/-y \"x\" clip.mp4", "OutputFile=/out/-y \"x\" out.mp4"});
        const CommandLine command = FFmpegCmdGenerator::CommandFor(p);
        // The output name must be the last argument, whole and unquoted.
        QCOMPARE(QString::fromStdString(command.arguments.back()), QStringLiteral("/out/-y \"x\" out.mp4"));
        // The element after "-i" must be the whole input name.
        const auto input = std::find(command.arguments.begin(), command.arguments.end(), "-i") + 1;
        QCOMPARE(QString::fromStdString(*input), QStringLiteral("/in/-y \"x\" clip.mp4"));
        // The one-line form shows the names between quotes as they are; it is never run.
        QVERIFY(command.text.find(" -y -i \"/in/-y \"x\" clip.mp4\"") != std::string::npos);
        // Relative names are pinned to local files.
        const CommandLine relative = FFmpegCmdGenerator::CommandFor(params({"InputFile=-i.mov", "OutputFile=-y.mp4"}));
        // A relative output name gets a "file:" prefix in the argument list, so "-y.mp4" becomes
        // "file:-y.mp4".
        QCOMPARE(QString::fromStdString(relative.arguments.back()), QStringLiteral("file:-y.mp4"));
    }

    void noCommandWithoutParameters()
    {
        // A map with only the file names gives no command.
        QVERIFY(FFmpegCmdGenerator::CommandFor(entries({"InputFile=/in/a.mov", "OutputFile=/out/a.mp4"})).empty());
        // An empty preset with width 0, the shape ParamsFor returns for a key the class lacks,
        // also gives no command.
        QVERIFY(FFmpegCmdGenerator::CommandFor(params({"Preset=", "Width=0"})).empty());
    }

    // ---- Real inputs ----------------------------------------------------------------------------

    void qualityKeysAtClassBoundaries_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("keys");
        // k70 holds 70 to 99 (30 keys), k80 holds 80 to 99 and k90 holds 90 to 99.
        QStringList k70, k80, k90;
        for (int i = 70; i <= 99; ++i) {
            k70 << QString::number(i);
            if (i >= 80)
                k80 << QString::number(i);
            if (i >= 90)
                k90 << QString::number(i);
        }
        // Widths are even because they are real clips. 478 and 4502 sit just outside 480 to 4500
        // and offer no keys. The 480p class offers 90 to 99, the 720p and 1080p classes 80 to 99,
        // and the 2k and 4k classes 70 to 99.
        QTest::newRow("478") << 478 << QStringList();
        QTest::newRow("480") << 480 << k90;
        QTest::newRow("998") << 998 << k90;
        QTest::newRow("1000") << 1000 << k80;
        QTest::newRow("1598") << 1598 << k80;
        QTest::newRow("1600") << 1600 << k80;
        QTest::newRow("2048") << 2048 << k80;
        QTest::newRow("2050") << 2050 << k70;
        QTest::newRow("2998") << 2998 << k70;
        QTest::newRow("3000") << 3000 << k70;
        QTest::newRow("4500") << 4500 << k70;
        QTest::newRow("4502") << 4502 << QStringList();
    }

    void qualityKeysAtClassBoundaries()
    {
        QFETCH(int, width);
        QFETCH(QStringList, keys);
        // Only the width matters here, so the clip is 32 high, 5 fps, 0.2 s long and silent, which
        // keeps each row's encode short.
        TestSupport::Clip shape;
        shape.width = width;
        shape.height = 32;
        shape.rate = QStringLiteral("5");
        shape.duration = 0.2;
        shape.audio = false;
        const QString path = TestSupport::makeClip(shape, m_dir.filePath("widths"), QStringLiteral("w%1.mp4").arg(width));
        QVERIFY(!path.isEmpty());
        QCOMPARE(toQStringList(FFmpegCmdGenerator::GetQualitys(path.toStdString())), keys);
        // "99" is in every non-empty key list, so a supported width yields all eleven entries and
        // an unsupported one only the two file names.
        const FFmpegParams p = FFmpegCmdGenerator::GetFFmpegParams(path.toStdString(), "/out/x.mp4", "99");
        QCOMPARE(p.size(), keys.isEmpty() ? size_t(2) : size_t(11));
    }

    void inputsThatCannotBeConverted_data()
    {
        QTest::addColumn<QString>("path");
        using TestSupport::OddClip;
        const QString odd = m_dir.filePath("odd");
        // Each row is an input without a convertible video stream, or with one too small to
        // convert; the files go in their own "odd" folder.
        QTest::newRow("audio only") << TestSupport::makeOddClip(OddClip::AudioOnly, odd, "tone.m4a");
        QTest::newRow("audio with cover art") << TestSupport::makeOddClip(OddClip::AudioWithCover, odd, "song.m4a");
        QTest::newRow("not media") << TestSupport::makeOddClip(OddClip::NotMedia, odd, "noise.webm");
        // This path is never created.
        QTest::newRow("not there") << m_dir.filePath("never.mp4");
        // 320 is below the 480-pixel minimum width.
        QTest::newRow("too small") << clip(320, 180, true, "small.mp4");
    }

    void inputsThatCannotBeConverted()
    {
        QFETCH(QString, path);
        const std::string input = path.toStdString();
        // Every such input must fail at all three levels: no keys, only the two file names, and an
        // empty command.
        QVERIFY(FFmpegCmdGenerator::GetQualitys(input).empty());
        QCOMPARE(FFmpegCmdGenerator::GetFFmpegParams(input, "/out/x.mp4", "95"),
                 entries({"InputFile=" + path, "OutputFile=/out/x.mp4"}));
        QVERIFY(FFmpegCmdGenerator::Generate(input, "/out/x.mp4", "95").empty());
    }

    void realHdInputAtTheStatedKeys()
    {
        TestSupport::Clip shape;
        shape.width = 1920;
        shape.height = 1080;
        // 30000/1001 is the 29.97 fps rate that the 95 and 85 results lower to 24.000.
        shape.rate = QStringLiteral("30000/1001");
        shape.duration = 0.4;
        shape.extraArgs = QStringList{"-preset", "ultrafast"};
        const QString path = TestSupport::makeClip(shape, m_dir.filePath("clips"), "hd.mp4");
        QVERIFY(!path.isEmpty());
        const std::string input = path.toStdString();
        // The expected bitrates are read from the same probe the generator uses, so each check is
        // the smaller of the encoded clip's actual rate and the table's limit.
        const MediaInfoMap info = MediaInfo::GetMediaInfo(input);
        const int videoIn = std::stoi(info.at("VideoBitrate"));
        const int audioIn = std::stoi(info.at("AudioBitrate"));

        FFmpegParams p = FFmpegCmdGenerator::GetFFmpegParams(input, "/out/hd.mp4", "95");
        QCOMPARE(p.at("Width"), std::string("1920"));
        QCOMPARE(p.at("Height"), std::string("1080"));
        QCOMPARE(p.at("VideoFramerate"), std::string("24.000"));
        QCOMPARE(p.at("Preset"), std::string("medium"));
        QCOMPARE(std::stoi(p.at("VideoBitrate")), std::min(videoIn, 2500000));
        QCOMPARE(std::stoi(p.at("AudioBitrate")), std::min(audioIn, 128000));

        // Key 85 on this input halves nothing but scales the frame to 1280x720, with limits of
        // 1600000 and 64000.
        p = FFmpegCmdGenerator::GetFFmpegParams(input, "/out/hd.mp4", "85");
        QCOMPARE(p.at("Width"), std::string("1280"));
        QCOMPARE(p.at("Height"), std::string("720"));
        QCOMPARE(std::stoi(p.at("VideoBitrate")), std::min(videoIn, 1600000));
        QCOMPARE(std::stoi(p.at("AudioBitrate")), std::min(audioIn, 64000));
    }

    void veryLowBitrateInputGetsTheTablesBitrate()
    {
        // A still picture in Matroska: no stream bitrates, and 1.3 kbit/s in all, less than the audio
        // share the estimate assumes.
        TestSupport::Clip shape;
        shape.pattern = QStringLiteral("color");
        shape.width = 480;
        shape.height = 270;
        shape.rate = QStringLiteral("1");
        shape.duration = 10;
        shape.audio = false;
        const QString path = TestSupport::makeClip(shape, m_dir.filePath("clips"), "still.mkv");
        QVERIFY(!path.isEmpty());
        // The probe's estimate for this still clip is negative, which the parameters treat as
        // unknown.
        QVERIFY(std::stoi(MediaInfo::GetMediaInfo(path.toStdString()).at("VideoBitrate")) < 0);
        // 480 wide is the 480p class, where key 90 gives the table's 600000.
        const FFmpegParams p = FFmpegCmdGenerator::GetFFmpegParams(path.toStdString(), "/out/still.mp4", "90");
        QCOMPARE(p.at("VideoBitrate"), std::string("600000"));
    }

    // A fragmented MP4 whose streams report 5 and 1 bit/s: the encoder is given the table's rates,
    // which it accepts, never "-b:v 5".
    void fragmentedInputWithImplausibleBitratesGetsTheTables()
    {
        const MediaInfoMap info = FFprobeUtil::ParseReport(
            "/in/fragmented.mp4", TestSupport::fixtureLines("probe_fragmented_low_bitrates.ini"));
        // Both reported rates are below the 1000 bit/s floor that parameters_data establishes, so
        // neither is kept.
        QCOMPARE(info.at("VideoBitrate"), std::string("5"));
        QCOMPARE(info.at("AudioBitrate"), std::string("1"));
        const FFmpegParams p = FFmpegCmdGenerator::ParamsFor(info, "/in/fragmented.mp4", "/out/f.mp4", "95");
        QCOMPARE(p.at("VideoBitrate"), std::string("1000000"));
        QCOMPARE(p.at("AudioBitrate"), std::string("48000"));
    }

    // A frame size the encoder cannot make, as claimed numbers give it, ends the encode with an error.
    void aSizeTheEncoderCannotMakeFailsTheEncode_data()
    {
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("size");
        // The width comes from the 1280-wide fixture, not the 480x270 clip. An odd 2147483647
        // gives "1280x2147483646" and -1 gives "1280x0".
        QTest::newRow("height 2147483647") << "2147483647" << "1280x2147483646";
        QTest::newRow("height -1") << "-1" << "1280x0";
    }

    void aSizeTheEncoderCannotMakeFailsTheEncode()
    {
        QFETCH(QString, height);
        QFETCH(QString, size);
        // A real input file exists so that the encode fails because of the size, not a missing
        // input.
        const QString input = clip(480, 270, true, "claims.mp4");
        QVERIFY(!input.isEmpty());
        MediaInfoMap info;
        QVERIFY(claimedReport({"stream.0:height=" + height}, info));
        const QString output = m_dir.filePath("claims/" + height + ".mp4");
        // The output folder is made first for the same reason: a missing folder would also fail
        // the encode.
        QDir().mkpath(m_dir.filePath("claims"));
        const CommandLine command = FFmpegCmdGenerator::CommandFor(
            FFmpegCmdGenerator::ParamsFor(info, input.toStdString(), output.toStdString(), "95"));
        const auto s = std::find(command.arguments.begin(), command.arguments.end(), "-s");
        QVERIFY(s != command.arguments.end());
        QCOMPARE(QString::fromStdString(*(s + 1)), size);
        QByteArray messages;
        // The encode must fail. If it succeeds, the encoder's output becomes the failure message.
        QVERIFY2(!runEncoder(command, &messages), messages.constData());
    }

    void quietLogLineAndFullCommand()
    {
        const QString path = clip(480, 270, true, "logged.mp4");
        QVERIFY(!path.isEmpty());
        const std::string input = path.toStdString();
        const std::string output = m_dir.filePath("out/logged.mp4").toStdString();
        // GetFFmpegParams supplies the bitrates, which depend on the made clip and are not fixed
        // numbers.
        const FFmpegParams p = FFmpegCmdGenerator::GetFFmpegParams(input, output, "95");
        const CommandLine command = FFmpegCmdGenerator::Generate(input, output, "95");
        // The one-line text has no "-map" options and no "-noautorotate" for this unturned input.
        QCOMPARE(QString::fromStdString(command.text),
                 QString::fromStdString("\"" + encoderPath() + "\" -y -i \"" + input +
                                        "\" -metadata encoding_tool=Lavf58.29.10_VD1.1.2 -movflags +faststart" +
                                        " -acodec aac -b:a " + p.at("AudioBitrate") +
                                        " -vcodec h264 -preset medium -s 480x270 -b:v " + p.at("VideoBitrate") +
                                        " -r 24.000 \"" + output + "\""));
        // The log checks assume non-debug mode. The info log must contain the Generate line ending
        // at "ffmpeg_cmd:" and a line break, with no quoted program directly after "ffmpeg_cmd:".
        QVERIFY(!IsDebugMode());
        const QString log = TestSupport::infoLogText();
        QVERIFY(log.contains(QStringLiteral("FFmpegCmdGenerator::Generate,ffmpeg_cmd:\n")));
        QVERIFY(!log.contains(QStringLiteral("ffmpeg_cmd:\"")));
    }

    void unknownQualityKeyGivesNoCommand()
    {
        // 480 wide is the 480p class. 85 is not among its keys and an empty key is none, so both
        // give no command; 90 does.
        const QString path = clip(480, 270, true, "keyless.mp4");
        QVERIFY(!path.isEmpty());
        QVERIFY(FFmpegCmdGenerator::Generate(path.toStdString(), "/out/k.mp4", "85").empty());
        QVERIFY(FFmpegCmdGenerator::Generate(path.toStdString(), "/out/k.mp4", "").empty());
        QVERIFY(!FFmpegCmdGenerator::Generate(path.toStdString(), "/out/k.mp4", "90").empty());
    }

    void strangeNamesEncodeIntoExactlyTheirFile()
    {
        const QString folder = m_dir.filePath("strange");
        // The clip is made in "clips" and copied under the same odd name into its own folder, so
        // the folder listing can be checked exactly.
        const QString input = clip(480, 270, true, "-y \"x\" clip.mp4");
        QVERIFY(!input.isEmpty());
        const QString inputHere = folder + "/-y \"x\" clip.mp4";
        QDir().mkpath(folder);
        QVERIFY(QFile::copy(input, inputHere));
        const QString output = folder + "/-y \"x\" out.mp4";

        const CommandLine command = FFmpegCmdGenerator::Generate(inputHere.toStdString(), output.toStdString(), "95");
        QCOMPARE(QString::fromStdString(command.arguments.back()), output);
        QByteArray messages;
        QVERIFY2(runEncoder(command, &messages), messages.constData());
        // The folder must hold exactly the input and the output, with no other file made from
        // pieces of the names.
        QCOMPARE(folderListing(folder), QStringList({"-y \"x\" clip.mp4", "-y \"x\" out.mp4"}));
        QVERIFY(QFileInfo(output).size() > 0);
        // The output exists, is non-empty and probes as 480 wide.
        QCOMPARE(QString::fromStdString(FFprobeUtil::GetMediaInfo(output.toStdString()).at("Width")),
                 QStringLiteral("480"));
    }

    void encodedOutputsMatchTheirParameters_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");

        // Key 90 on a 480x270 input keeps the size and sets 24 fps. The audio column decides
        // whether the clip has sound.
        QTest::newRow("mp4 with audio")
            << 0 << true << "plain_output.mp4"
            << QStringList{"VideoCodec=h264", "AudioCodec=aac", "Width=480", "Height=270",
                           "VideoFramerate=24.000000"}
            << QStringList{"Rotate"};
        QTest::newRow("mkv without audio")
            << 0 << false << "silent_output.mkv"
            << QStringList{"VideoCodec=h264", "HasAudio=false", "Width=480", "Height=270"} << QStringList{"Rotate"};
        // A turned input to mp4 keeps the rotation tag and the unturned 480x270; to mkv it is
        // turned upright to 270x480 with no tag.
        QTest::newRow("turned input to mp4 keeps the turn")
            << 90 << true << "turned_output.mp4" << QStringList{"Width=480", "Height=270", "Rotate=90"}
            << QStringList{};
        QTest::newRow("turned input to mkv is turned upright")
            << 90 << true << "turned_output.mkv" << QStringList{"Width=270", "Height=480"} << QStringList{"Rotate"};
    }

    void encodedOutputsMatchTheirParameters()
    {
        QFETCH(int, rotate);
        QFETCH(bool, audio);
        QFETCH(QString, outputName);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);

        // Naming the clip after its rotation and audio gives each row its own input.
        const QString input = clip(480, 270, audio, QStringLiteral("enc_%1_%2.mp4").arg(rotate).arg(audio), rotate);
        QVERIFY(!input.isEmpty());
        const QString output = m_dir.filePath("encoded/" + outputName);
        QDir().mkpath(m_dir.filePath("encoded"));
        const CommandLine command = FFmpegCmdGenerator::Generate(input.toStdString(), output.toStdString(), "90");
        QByteArray messages;
        QVERIFY2(runEncoder(command, &messages), messages.constData());

        // Each expected key must exist in the probed output and match; each absent key must not
        // appear at all.
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(output.toStdString());
        for (const QString& entry : expected) {
            const int eq = entry.indexOf('=');
            QCOMPARE(QString::fromStdString(info.at(entry.left(eq).toStdString())), entry.mid(eq + 1));
        }
        for (const QString& key : absent)
            QVERIFY(info.find(key.toStdString()) == info.end());
    }
};

VIDMORA_TEST_MAIN(TestCmdGenerator)
#include "tst_cmdgenerator.moc"
