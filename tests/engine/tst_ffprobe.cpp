// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "engine/FFprobeUtil.h"
#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"
#include "tests/engine/JobTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

using TestSupport::fixtureLines;
using TestSupport::folderListing;

namespace {

// The report's lines as the command runner hands them over: split at CR and LF, empty pieces dropped.
std::vector<std::string> reportLines(const QByteArray& report)
{
    std::vector<std::string> lines;
    // Splitting at either CR or LF with empty parts skipped means "\r\n" and lone CRs both give
    // one line each, with no blank lines between.
    for (const QString& piece : QString::fromUtf8(report).split(QRegularExpression(QStringLiteral("[\r\n]")),
                                                                 Qt::SkipEmptyParts))
        lines.push_back(piece.toStdString());
    return lines;
}


// Entries "Key=Value" that the map must hold exactly.
void verifyEntries(const MediaInfoMap& info, const QStringList& expected)
{
    // Only the listed keys are checked; other keys in the map are ignored here.
    for (const QString& entry : expected) {
        // The entry is cut at its first '=', so a value may itself hold '=' characters.
        const int eq = entry.indexOf(QLatin1Char('='));
        const std::string key = entry.left(eq).toStdString();
        const std::string value = entry.mid(eq + 1).toStdString();
        const auto found = info.find(key);
        // QFAIL returns from this function, so the lookup below never uses the end iterator.
        if (found == info.end())
            QFAIL(qPrintable(QStringLiteral("missing key ") + entry.left(eq)));
        QCOMPARE(QString::fromStdString(found->second), QString::fromStdString(value));
    }
}

// Sixteen default entries for a file with no streams; with MediaFileName they make the 17 keys the
// tests count.
const QStringList kAllDefaultsNoStreams = {
    "IsMediaFile=false", "HasVideo=false", "HasAudio=false", "OverallDuration=0", "FileSize=0",
    "VideoCodec=Unknown", "VideoBitrate=0", "Width=0", "Height=0", "VideoFramerate=0", "VideoDuration=0",
    "AudioCodec=Unknown", "AudioBitrate=0", "AudioChannel=0", "AudioSampleRate=0", "AudioDuration=0"};

} // namespace

class TestFFprobe : public QObject
{
    Q_OBJECT

private:
    // Holds every generated clip and named pipe for the whole test run; each test uses its own
    // subfolder.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // ---- The report parser on captured reports ----------------------------------------------------

    void capturedReportsGiveTheirMaps_data()
    {
        // The fixture's name, the entries the map must hold exactly, and the keys that must be
        // missing.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("180 turned phone video: rotation from the display matrix")
            << "probe_rotated_180.ini"
            << QStringList{"IsMediaFile=true", "HasVideo=true", "HasAudio=true", "VideoCodec=h264",
                           "Width=1280", "Height=720", "VideoFramerate=29.970030", "VideoBitrate=3950120",
                           "VideoDuration=4.971633", "pix_fmt=yuv420p", "Rotate=180", "AudioCodec=aac",
                           "AudioBitrate=129162", "AudioChannel=2", "AudioSampleRate=44100",
                           "AudioDuration=4.968617", "OverallDuration=4.972000", "FileSize=2540705"}
            << QStringList{};
        // The Rotate value is the display matrix's rotation turned the other way: -90 gives 90
        // and, in the next row, 90 gives 360 - 90 = 270.
        QTest::newRow("quarter turn: rotation=-90 is 90")
            << "probe_rotated_90.ini"
            << QStringList{"HasVideo=true", "Width=480", "Height=270", "Rotate=90", "VideoBitrate=67684",
                           "AudioBitrate=70280", "AudioChannel=1", "OverallDuration=1.001000", "FileSize=19961"}
            << QStringList{};
        QTest::newRow("three quarter turn: rotation=90 is 270")
            << "probe_rotated_270.ini" << QStringList{"HasVideo=true", "Width=480", "Rotate=270"} << QStringList{};
        // With no video stream its values come from the container: 10571 bytes * 8 / 1.089 s is
        // 77656 bit/s, a total of at most 400000 gets the 32000 audio share, and 77656 - 32000 =
        // 45656.
        QTest::newRow("audio only: video values estimated, no pix_fmt")
            << "probe_audio_only.ini"
            << QStringList{"IsMediaFile=true", "HasVideo=false", "HasAudio=true", "VideoCodec=Unknown",
                           "Width=0", "Height=0", "VideoFramerate=0", "VideoDuration=1.089000",
                           // 10571 bytes in 1.089 s: 77656 bit/s in all, 32000 of it audio.
                           "VideoBitrate=45656", "AudioCodec=aac", "AudioBitrate=72956", "AudioChannel=1",
                           "AudioSampleRate=44100", "AudioDuration=1.044898", "OverallDuration=1.089000",
                           "FileSize=10571"}
            << QStringList{"pix_fmt", "Rotate"};
        // 91141 * 8 / 1.001 is 728399 bit/s, which lies between 400001 and 800000 and so gets an
        // audio share of 48000; the video bitrate 718289 still comes from the stream.
        QTest::newRow("video only: an audio bitrate is estimated all the same")
            << "probe_video_only.ini"
            << QStringList{"IsMediaFile=true", "HasVideo=true", "HasAudio=false", "VideoCodec=h264",
                           "Width=1080", "Height=720", "VideoFramerate=29.970030", "VideoBitrate=718289",
                           "AudioCodec=Unknown", "AudioChannel=0", "AudioSampleRate=0",
                           // 91141 bytes in 1.001 s: 728399 bit/s, audio share 48000.
                           "AudioBitrate=48000", "AudioDuration=1.001000", "pix_fmt=yuv420p"}
            << QStringList{"Rotate"};
        QTest::newRow("audio stream first, then 10-bit video")
            << "probe_audio_first_10bit.ini"
            << QStringList{"HasVideo=true", "HasAudio=true", "VideoCodec=hevc", "Width=1920", "Height=1080",
                           "pix_fmt=yuv420p10le", "VideoFramerate=29.990003", "VideoBitrate=8834175",
                           "VideoDuration=0.300100", "AudioCodec=aac", "AudioBitrate=185517",
                           "AudioSampleRate=48000", "AudioChannel=2", "AudioDuration=0.288792"}
            << QStringList{"Rotate"};
        // 399500 * 8 / 2.763167 is 1156643 bit/s, whose audio share is 56000, leaving 1100643 for
        // the video.
        QTest::newRow("transport stream: unknown video bitrate from the container")
            << "probe_ts_two_programs.ini"
            << QStringList{"HasVideo=true", "Width=640", "Height=360", "VideoFramerate=29.970030",
                           // 399500 bytes in 2.763167 s: 1156643 bit/s, audio share 56000.
                           "VideoBitrate=1100643", "AudioBitrate=124253", "VideoDuration=2.736067",
                           "OverallDuration=2.763167", "FileSize=399500"}
            << QStringList{"Rotate"};
        // 194281 bit/s is below 400001, so the share is 32000 and the video gets 162281; the audio
        // bitrate is reported as the same 32000 share.
        QTest::newRow("subtitle first, two videos: the first video only")
            << "probe_subtitle_two_videos.ini"
            << QStringList{"HasVideo=true", "VideoCodec=h264", "Width=320", "Height=240",
                           "VideoFramerate=25.000000", "VideoDuration=1.003000", "HasAudio=true",
                           "AudioCodec=vorbis", "AudioDuration=1.003000",
                           // 24358 bytes in 1.003 s: 194281 bit/s, audio share 32000.
                           "VideoBitrate=162281", "AudioBitrate=32000", "FileSize=24358"}
            << QStringList{"Rotate"};
        // A total below the audio share is not clamped: 12752 - 32000 leaves a video bitrate of
        // -19248.
        QTest::newRow("no streams: container values only")
            << "probe_no_streams.ini"
            << QStringList{"IsMediaFile=false", "HasVideo=false", "HasAudio=false", "OverallDuration=2.744000",
                           "FileSize=4374", "VideoDuration=2.744000", "AudioDuration=2.744000",
                           // 12752 bit/s in all: less than the assumed audio share.
                           "AudioBitrate=32000", "VideoBitrate=-19248", "Width=0"}
            << QStringList{"Rotate", "pix_fmt"};
        QTest::newRow("audio with a cover picture: no video")
            << "probe_audio_cover.ini"
            << QStringList{"IsMediaFile=true", "HasVideo=false", "HasAudio=true", "VideoCodec=Unknown", "Width=0",
                           "Height=0", "AudioCodec=aac"}
            << QStringList{"Rotate", "pix_fmt"};
        QTest::newRow("malformed file: the prober's comment line only")
            << "probe_malformed.ini" << kAllDefaultsNoStreams << QStringList{"Rotate", "pix_fmt"};
    }

    // The file name in the map is the one passed in, whatever the report holds.
    void capturedReportsGiveTheirMaps()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);

        const MediaInfoMap info = FFprobeUtil::ParseReport("/videos/in.mp4", fixtureLines(fixture));
        QCOMPARE(QString::fromStdString(info.at("MediaFileName")), QStringLiteral("/videos/in.mp4"));
        verifyEntries(info, expected);
        for (const QString& key : absent)
            QVERIFY2(info.find(key.toStdString()) == info.end(), qPrintable(key));
        // Seventeen keys always, plus the two optional ones when found.
        const size_t optional = info.count("Rotate") + info.count("pix_fmt");
        QCOMPARE(info.size(), size_t(17) + optional);
    }

    void splitKeepsOnlyTheMainSections()
    {
        std::vector<std::string> video, audio, format;
        // The lines are split into the first video stream, the first audio stream and the
        // container section.
        FFprobeUtil::SplitIniSections(fixtureLines("probe_rotated_180.ini"), video, audio, format);
        // Headers are kept with their sections; sub-sections (disposition, tags, side data) are not.
        QCOMPARE(QString::fromStdString(video.front()), QStringLiteral("[streams.stream.0]"));
        // The video section ends before its sub-sections begin, so its last kept line is the
        // stream's own extradata_size.
        QCOMPARE(QString::fromStdString(video.back()), QStringLiteral("extradata_size=35"));
        QCOMPARE(QString::fromStdString(audio.front()), QStringLiteral("[streams.stream.1]"));
        QCOMPARE(QString::fromStdString(audio.back()), QStringLiteral("extradata_size=5"));
        QCOMPARE(QString::fromStdString(format.front()), QStringLiteral("[format]"));
        QCOMPARE(QString::fromStdString(format.back()), QStringLiteral("probe_score=100"));
        // A line starting with "default=", "language=" or "rotation=" would come from a
        // disposition, tags or side data sub-section; find(...) != 0 means the text does not start
        // the line.
        for (const auto* list : {&video, &audio, &format})
            for (const std::string& line : *list)
                QVERIFY2(line.find("default=") != 0 && line.find("language=") != 0 && line.find("rotation=") != 0,
                         line.c_str());

        // Without a tags section after it, the container section runs to the end of the report.
        video.clear(), audio.clear(), format.clear();
        FFprobeUtil::SplitIniSections(fixtureLines("probe_ts_two_programs.ini"), video, audio, format);
        QCOMPARE(QString::fromStdString(format.front()), QStringLiteral("[format]"));
        QCOMPARE(QString::fromStdString(format.back()), QStringLiteral("probe_score=50"));
    }

    // Reports shaped after the rules' own examples, where no captured file shows the case.
    void ruleExamples_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");

        // A minimal first video stream; the rows append tail so that a sub-section header follows
        // the main section.
        const QString video = "[streams.stream.0]\ncodec_name=h264\ncodec_type=video\nwidth=1920\nheight=1080\n";
        // Row "a main section followed directly by the container" shows that a stream section is
        // only kept when a sub-section like this one follows it.
        const QString tail = "[streams.stream.0.disposition]\ndefault=1\n";

        // Only width, height and bit_rate count, so the coded_ sizes and max_bit_rate leave the
        // defaults of 0.
        QTest::newRow("coded sizes and max_bit_rate are no values")
            << "[streams.stream.0]\ncodec_name=h264\ncodec_type=video\ncoded_width=1920\ncoded_height=1080\n"
               "max_bit_rate=N/A\n" + tail
            << QStringList{"Width=0", "Height=0", "VideoBitrate=0"} << QStringList{"Rotate", "pix_fmt"};
        // 12500000 * 8 / 10 s is 10000000 bit/s, above 8000000, so the audio share is 196000 and
        // the video gets 9804000.
        QTest::newRow("unknown video bitrate from 12500000 bytes in 10 s")
            << video + "bit_rate=N/A\n" + tail +
                   "[format]\nduration=10.000000\nsize=12500000\n[format.tags]\n"
            << QStringList{"VideoBitrate=9804000", "AudioBitrate=196000"} << QStringList{};
        // 10000000 * 8 / 10 s is exactly 8000000, the top of the 128000 step, leaving 7872000 for
        // the video.
        QTest::newRow("total of exactly 8000000")
            << video + "bit_rate=N/A\n" + tail + "[format]\nduration=10.000000\nsize=10000000\n[format.tags]\n"
            << QStringList{"VideoBitrate=7872000", "AudioBitrate=128000"} << QStringList{};
        // 8000001 * 8 / 8 s is 8000001, one above the step, so the share jumps to 196000 and the
        // video keeps 7804001.
        QTest::newRow("one bit above 8000000")
            << video + "bit_rate=N/A\n" + tail + "[format]\nduration=8.000000\nsize=8000001\n[format.tags]\n"
            << QStringList{"VideoBitrate=7804001", "AudioBitrate=196000"} << QStringList{};
        // The overall duration falls back to the video's 5.005; without a container duration no
        // bitrate is estimated, so VideoBitrate keeps the report's "N/A" text and AudioBitrate its
        // default of 0.
        QTest::newRow("container duration N/A: taken from the video, no estimates")
            << video + "duration=5.005000\nbit_rate=N/A\n" + tail +
                   "[streams.stream.1]\ncodec_name=aac\ncodec_type=audio\nduration=N/A\n"
                   "[streams.stream.1.disposition]\n[format]\nduration=N/A\nsize=1000\n[format.tags]\n"
            << QStringList{"OverallDuration=5.005000", "VideoBitrate=N/A", "AudioBitrate=0", "AudioDuration=N/A"}
            << QStringList{};
        QTest::newRow("container size N/A: no estimates")
            << video + "bit_rate=N/A\n" + tail + "[format]\nduration=3.000000\nsize=N/A\n[format.tags]\n"
            << QStringList{"VideoBitrate=N/A", "AudioBitrate=0", "FileSize=N/A"} << QStringList{};
        // 900000000 * 8 / 0.000001 s is far above an int, so the total is held at 2147483647 and
        // the video gets 2147483647 - 196000 = 2147287647.
        QTest::newRow("a tiny duration saturates the estimate instead of wrapping")
            << video + "bit_rate=N/A\n" + tail + "[format]\nduration=0.000001\nsize=900000000\n[format.tags]\n"
            << QStringList{"VideoBitrate=2147287647", "AudioBitrate=196000"} << QStringList{};
        // The video section is dropped, yet the container section after it is still read.
        QTest::newRow("a main section followed directly by the container is not kept")
            << video + "[format]\nduration=3.000000\nsize=300\n"
            << QStringList{"HasVideo=false", "Width=0", "OverallDuration=3.000000"} << QStringList{};
        // A "rotate" tag is used unchanged (90 stays 90), whereas the matrix alone would have
        // turned 90 into 270.
        QTest::newRow("a rotation tag is taken as it stands and wins over the matrix")
            << video + tail + "[streams.stream.0.tags]\nrotate=90\n[streams.stream.0.side_data_list.side_data.0]\n"
                              "side_data_type=Display Matrix\nrotation=90\n"
            << QStringList{"Rotate=90"} << QStringList{};
        // The "rotate=" and "width=" text inside the file name's value must not be read as a tag
        // or as the stream's width.
        QTest::newRow("a file name holding rotate= is no rotation tag")
            << video + tail + "[format]\nfilename=/v/rotate=90 width=9999.mp4\nduration=1.000000\n[format.tags]\n"
            << QStringList{"Width=1920", "Height=1080"} << QStringList{"Rotate"};
        QTest::newRow("a matrix without a turn gives no Rotate")
            << video + tail + "[streams.stream.0.side_data_list.side_data.0]\nside_data_type=Display Matrix\n"
                              "rotation=0\n"
            << QStringList{"HasVideo=true"} << QStringList{"Rotate"};
        // Only the first video stream's side data can set Rotate, so the second stream's -90 is
        // ignored.
        QTest::newRow("the matrix of a second video stream is not the first one's")
            << video + tail + "[streams.stream.1]\ncodec_name=h264\ncodec_type=video\n"
                              "[streams.stream.1.side_data_list.side_data.0]\nrotation=-90\n"
            << QStringList{"HasVideo=true"} << QStringList{"Rotate"};
        // The rate is written with six decimals, so 0/0 appears as "0.000000".
        QTest::newRow("an unknown rate 0/0 reads as 0")
            << "[streams.stream.0]\ncodec_name=h264\ncodec_type=video\nr_frame_rate=0/0\n" + tail
            << QStringList{"VideoFramerate=0.000000"} << QStringList{};
    }

    void ruleExamples()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        // The report goes through the same CR/LF splitting as the runner's output.
        const MediaInfoMap info = FFprobeUtil::ParseReport("x.mp4", reportLines(report.toUtf8()));
        verifyEntries(info, expected);
        for (const QString& key : absent)
            QVERIFY2(info.find(key.toStdString()) == info.end(), qPrintable(key));
    }

    void emptyReportGivesTheDefaults()
    {
        // An empty list of lines yields the 17 default keys, with the file name kept as given.
        const MediaInfoMap info = FFprobeUtil::ParseReport("/nowhere/x.mkv", {});
        QCOMPARE(info.size(), size_t(17));
        QCOMPARE(QString::fromStdString(info.at("MediaFileName")), QStringLiteral("/nowhere/x.mkv"));
        verifyEntries(info, kAllDefaultsNoStreams);
    }

    // ParseRational divides numerator by denominator; a zero denominator, a lone number,
    // non-numbers or empty text all give 0.
    void rationalRates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("NTSC") << "30000/1001" << 30000.0 / 1001.0;
        QTest::newRow("whole") << "25/1" << 25.0;
        QTest::newRow("unknown") << "0/0" << 0.0;
        QTest::newRow("zero denominator") << "30/0" << 0.0;
        QTest::newRow("one number") << "25" << 0.0;
        QTest::newRow("not numbers") << "a/b" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }

    void rationalRates()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(FFprobeUtil::ParseRational(text.toStdString()), value);
    }

    // The audio share grows in steps whose upper bounds belong to the lower step: up to 400000
    // gives 32000, up to 800000 48000, up to 1200000 56000, up to 1500000 64000, up to 2000000
    // 96000, up to 8000000 128000, and anything above that 196000.
    void audioShareSteps_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("audio");
        // Negative and zero totals fall into the lowest step.
        QTest::newRow("negative") << -5 << 32000;
        QTest::newRow("zero") << 0 << 32000;
        QTest::newRow("400000") << 400000 << 32000;
        QTest::newRow("400001") << 400001 << 48000;
        QTest::newRow("800000") << 800000 << 48000;
        QTest::newRow("800001") << 800001 << 56000;
        QTest::newRow("1200000") << 1200000 << 56000;
        QTest::newRow("1200001") << 1200001 << 64000;
        QTest::newRow("1500000") << 1500000 << 64000;
        QTest::newRow("1500001") << 1500001 << 96000;
        QTest::newRow("2000000") << 2000000 << 96000;
        QTest::newRow("2000001") << 2000001 << 128000;
        QTest::newRow("8000000") << 8000000 << 128000;
        QTest::newRow("8000001") << 8000001 << 196000;
        QTest::newRow("largest") << 2147483647 << 196000;
    }

    void audioShareSteps()
    {
        QFETCH(int, total);
        QFETCH(int, audio);
        QCOMPARE(FFprobeUtil::AudioBitrateFor(total), audio);
        // The video share is the total minus the audio share, so a total of -5 gives -32005; the
        // expected value is computed in 64 bits before it is narrowed.
        QCOMPARE(FFprobeUtil::VideoBitrateFor(total), int(qint64(total) - audio));
    }

    // ---- The prober's command --------------------------------------------------------------------

    void probeCommandShape()
    {
        // The prober's path is this fixed name under the application folder's "bin".
        const std::string exe = OSUtil::AppDir() + "/bin/mediainfo.exe";
        QCOMPARE(QString::fromStdString(FFprobeUtil::GetProbeExePath()), QString::fromStdString(exe));
        // The path holds a leading "-y" and double quotes, to check that it stays one argument.
        const CommandLine cmd = FFprobeUtil::GetProbeCommand("/v/-y \"x\" clip.mp4");
        // The text form only wraps the program and the path in double quotes, leaving the inner
        // quotes as they are; the arguments list below is what keeps the path whole.
        QCOMPARE(QString::fromStdString(cmd.text),
                 QString::fromStdString("\"" + exe +
                                        "\" -loglevel quiet -print_format ini -show_streams -show_format -i "
                                        "\"/v/-y \"x\" clip.mp4\""));
        QCOMPARE(QString::fromStdString(cmd.program), QString::fromStdString(exe));
        const std::vector<std::string> expected{"-loglevel", "quiet", "-print_format", "ini", "-show_streams",
                                                "-show_format", "-i", "/v/-y \"x\" clip.mp4"};
        QVERIFY(cmd.arguments == expected);
        // A relative name that looks like an option or a protocol is pinned to the local file.
        QCOMPARE(QString::fromStdString(FFprobeUtil::GetProbeCommand("http:clip.mp4").arguments.back()),
                 QStringLiteral("file:http:clip.mp4"));
    }

    // ---- Real probes -------------------------------------------------------------------------------

    void realProbesOfGeneratedClips_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("mp4 with audio")
            << 480 << 270 << "25" << true << 0 << "plain.mp4"
            << QStringList{"HasVideo=true", "HasAudio=true", "IsMediaFile=true", "VideoCodec=h264", "Width=480",
                           "Height=270", "VideoFramerate=25.000000", "pix_fmt=yuv420p", "AudioCodec=aac",
                           "AudioChannel=1", "AudioSampleRate=44100"}
            << QStringList{"Rotate"};
        QTest::newRow("mp4 without audio at 29.97")
            << 640 << 360 << "30000/1001" << false << 0 << "silent.mp4"
            << QStringList{"HasVideo=true", "HasAudio=false", "Width=640", "VideoFramerate=29.970030",
                           "AudioCodec=Unknown"}
            << QStringList{"Rotate"};
        QTest::newRow("turned a quarter") << 480 << 270 << "25" << true << 90 << "turned.mp4"
                                          << QStringList{"Width=480", "Height=270", "Rotate=90"} << QStringList{};
        QTest::newRow("turned three quarters")
            << 480 << 270 << "25" << false << 270 << "turned270.mov" << QStringList{"Rotate=270"} << QStringList{};
        // Per the row's name, the streams here carry no bitrates, so the checks after the probe
        // need the estimate from the container.
        QTest::newRow("matroska, stream bitrates unknown")
            << 480 << 270 << "24" << true << 0 << "clip.mkv"
            << QStringList{"HasVideo=true", "HasAudio=true", "VideoFramerate=24.000000"} << QStringList{"Rotate"};
    }

    void realProbesOfGeneratedClips()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, rate);
        QFETCH(bool, audio);
        QFETCH(int, rotate);
        QFETCH(QString, fileName);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);

        TestSupport::Clip shape;
        shape.width = width;
        shape.height = height;
        shape.rate = rate;
        shape.audio = audio;
        shape.rotate = rotate;
        // makeClip returns an empty path when it cannot build the clip.
        const QString path = TestSupport::makeClip(shape, m_dir.filePath("real"), fileName);
        QVERIFY(!path.isEmpty());
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(path.toStdString());
        verifyEntries(info, expected);
        for (const QString& key : absent)
            QVERIFY2(info.find(key.toStdString()) == info.end(), qPrintable(key));
        // Whatever the container reports per stream, the bitrates and durations come out known.
        QVERIFY(std::stoi(info.at("VideoBitrate")) > 0);
        QVERIFY(std::stoi(info.at("AudioBitrate")) > 0);
        QVERIFY(std::stod(info.at("OverallDuration")) > 0.5);
        QVERIFY(std::stod(info.at("VideoDuration")) > 0.5);
        // FileSize must equal the size of the file on disk.
        QCOMPARE(QString::fromStdString(info.at("FileSize")), QString::number(QFileInfo(path).size()));
    }

    // Shapes that real media brings: cover pictures are no video, the first video stream is the one
    // described, a cut-off file still reports its full length, bytes that are no media give defaults.
    void realProbesOfOddInputs_data()
    {
        // The odd-clip kind is stored as an int and cast back to OddClip in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("expected");
        using TestSupport::OddClip;
        QTest::newRow("audio only") << int(OddClip::AudioOnly) << "tone.m4a"
                                    << QStringList{"HasVideo=false", "HasAudio=true", "IsMediaFile=true"};
        QTest::newRow("audio with cover art")
            << int(OddClip::AudioWithCover) << "song.m4a"
            << QStringList{"HasVideo=false", "HasAudio=true", "VideoCodec=Unknown", "Width=0"};
        QTest::newRow("video with a larger cover")
            << int(OddClip::VideoWithCover) << "covered.mp4"
            << QStringList{"HasVideo=true", "VideoCodec=h264", "Width=480", "Height=270", "HasAudio=true"};
        QTest::newRow("two video sizes") << int(OddClip::TwoVideoSizes) << "two.mkv"
                                         << QStringList{"Width=480", "Height=270", "HasAudio=true"};
        QTest::newRow("cut off half-way") << int(OddClip::Truncated) << "cut.mp4"
                                          << QStringList{"Width=480", "VideoDuration=4.000000"};
        // Bytes that are not media give the same defaults as a report with no streams.
        QTest::newRow("not media") << int(OddClip::NotMedia) << "noise.mp4" << kAllDefaultsNoStreams;
    }

    void realProbesOfOddInputs()
    {
        QFETCH(int, kind);
        QFETCH(QString, fileName);
        QFETCH(QStringList, expected);
        const QString path = TestSupport::makeOddClip(TestSupport::OddClip(kind), m_dir.filePath("odd"), fileName);
        QVERIFY(!path.isEmpty());
        verifyEntries(FFprobeUtil::GetMediaInfo(path.toStdString()), expected);
    }

    void tenBitVideoKeepsItsPixelFormat()
    {
        TestSupport::Clip shape;
        shape.width = 480;
        shape.height = 270;
        shape.audio = false;
        // The extra encoder arguments produce 10-bit frames, which the map must report as pix_fmt.
        shape.extraArgs = QStringList{"-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-preset", "ultrafast"};
        const QString path = TestSupport::makeClip(shape, m_dir.filePath("real"), "ten.mp4");
        QVERIFY(!path.isEmpty());
        verifyEntries(FFprobeUtil::GetMediaInfo(path.toStdString()), {"VideoCodec=h264", "pix_fmt=yuv420p10le"});
    }

    void missingFileGivesTheDefaults()
    {
        const std::string path = m_dir.filePath("absent.mp4").toStdString();
        // A file that does not exist still gives the 17 defaults, with the file name kept as
        // given.
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(path);
        QCOMPARE(info.size(), size_t(17));
        QCOMPARE(info.at("MediaFileName"), path);
        verifyEntries(info, kAllDefaultsNoStreams);
    }

    void strangeNameStaysOneArgument()
    {
        const QString folder = m_dir.filePath("strange");
        const QString path = TestSupport::makeClip(480, 270, true, folder, "-y \"x\" clip.mp4");
        QVERIFY(!path.isEmpty());
        // The listing taken before the probe shows whether the "-y" in the name made the prober
        // create or overwrite anything.
        const QStringList before = folderListing(folder);

        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(path.toStdString());
        verifyEntries(info, {"HasVideo=true", "Width=480", "Height=270"});
        // An absolute path is passed on unchanged as the last argument, with no "file:" prefix.
        QCOMPARE(QString::fromStdString(FFprobeUtil::GetProbeCommand(path.toStdString()).arguments.back()), path);
        QCOMPARE(folderListing(folder), before);
        // No stray file named after the clip may turn up in the current folder either.
        QCOMPARE(folderListing(QDir::currentPath()).filter(QStringLiteral("clip")), QStringList());
    }

    void relativeNameLikeAnOptionIsProbed()
    {
        const QString folder = m_dir.filePath("relative");
        QVERIFY(!TestSupport::makeClip(480, 270, false, folder, "-i x.mp4").isEmpty());
        const QString previous = QDir::currentPath();
        // The name is relative, so the current folder must be the clip's folder while it is
        // probed; it is put back before any check can fail.
        QDir::setCurrent(folder);
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo("-i x.mp4");
        QDir::setCurrent(previous);
        // MediaFileName keeps the relative name as it was given, not the "file:" form passed to
        // the prober.
        verifyEntries(info, {"HasVideo=true", "Width=480", "MediaFileName=-i x.mp4"});
    }

    void probeLogsItsCommand()
    {
        const std::string path = m_dir.filePath("logged.mp4").toStdString();
        FFprobeUtil::GetMediaInfo(path);
        // The log line holds the whole command text that GetProbeCommand builds for this path.
        QVERIFY(TestSupport::infoLogText().contains(QString::fromStdString("FFprobeUtil::GetMediaInfo,mediaInfoCmd:" +
                                                          FFprobeUtil::GetProbeCommand(path).text)));
    }

    // ---- The cache -------------------------------------------------------------------------------

    void cacheProbesEachPathOnce()
    {
        const QString folder = m_dir.filePath("cache");
        const QString path = TestSupport::makeClip(480, 270, true, folder, "once.mp4");
        QVERIFY(!path.isEmpty());
        const std::string key = path.toStdString();

        // The first request for a path misses the cache and runs the prober, which the log line
        // below records.
        const MediaInfoMap first = MediaInfo::GetMediaInfo(key);
        verifyEntries(first, {"HasVideo=true", "Width=480"});
        QVERIFY(TestSupport::infoLogText().contains(
            QString::fromStdString("MediaInfo::GetMediaInfo,not found cache,launch mediainfo.exe,file:" + key)));

        // Gone from disk: only the cache can still know it.
        QVERIFY(QFile::remove(path));
        const MediaInfoMap second = MediaInfo::Instance().GetMediaInfo(key);
        QVERIFY(second == first);
        const QString log = TestSupport::infoLogText();
        QVERIFY(log.contains(QString::fromStdString("MediaInfo::GetMediaInfo,found cache,skip mediainfo.exe,file:" + key)));
        // The trailing "\n" makes each match a whole log line, so the count of 1 shows the prober
        // ran only once for this path.
        QCOMPARE(log.count(QString::fromStdString("FFprobeUtil::GetMediaInfo,mediaInfoCmd:" +
                                                  FFprobeUtil::GetProbeCommand(key).text + "\n")),
                 1);
    }

    void failedProbeIsCachedToo()
    {
        const QString path = m_dir.filePath("cache/late.mp4");
        // The file does not exist yet, so this probe fails and HasVideo is "false".
        const MediaInfoMap before = MediaInfo::GetMediaInfo(path.toStdString());
        QCOMPARE(QString::fromStdString(before.at("HasVideo")), QStringLiteral("false"));
        // A file that appears afterwards keeps the map of the first probe for the rest of the run.
        QVERIFY(!TestSupport::makeClip(480, 270, true, m_dir.filePath("cache"), "late.mp4").isEmpty());
        QCOMPARE(QString::fromStdString(MediaInfo::GetMediaInfo(path.toStdString()).at("HasVideo")),
                 QStringLiteral("false"));
    }

    // A prober that gives no answer leaves nothing in the cache: that try says why in the log, and
    // the next try of the same file probes again. The input is a named pipe, so the real prober waits
    // on it until the test feeds it a clip.
    void probeWithoutAnAnswerIsNotCached_data()
    {
        // How the first probe fails, and the reason it must write to the log.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("prober cannot start") << "missing" << "the prober could not be started";
        QTest::newRow("prober killed") << "kill" << "the prober was killed";
        QTest::newRow("prober out of time") << "timeout" << "the prober timed out after 300 ms";
    }

    void probeWithoutAnAnswerIsNotCached()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QString clip = TestSupport::makeClip(480, 270, true, m_dir.filePath("fifo"), "feed.ts");
        QVERIFY(!clip.isEmpty());
        QFile clipFile(clip);
        QVERIFY(clipFile.open(QIODevice::ReadOnly));
        const QByteArray clipBytes = clipFile.readAll();
        // Each row gets its own pipe path, so no earlier row's cache entry or stalled prober can
        // answer for it.
        const QString fifo = m_dir.filePath(QStringLiteral("fifo/stalled %1.ts").arg(how));
        // With no writer on the pipe, a prober that opens it waits there, which is what the kill
        // and timeout rows rely on.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const std::string key = fifo.toStdString();

        if (how == "missing")
            FFprobeUtil::SetProbeExePathOverride(m_dir.filePath("no such prober").toStdString());
        if (how == "timeout")
            FFprobeUtil::SetProbeTimeoutMs(300);
        // The first try runs on another thread, since it only returns once the prober has ended in
        // one of the three ways.
        auto firstTry = std::async(std::launch::async, [key] { return MediaInfo::Probe(key); });
        if (how == "kill") {
            std::vector<int> probers;
            // Waits up to 20 s for a process that has the pipe's path among its arguments, then
            // kills every match with SIGKILL.
            QVERIFY(TestSupport::waitFor([&] { return !(probers = JobTest::processesWithArgument(key)).empty(); }, 20000));
            for (int pid : probers)
                ::kill(pid, SIGKILL);
        }
        const FFprobeUtil::ProbeResult failed = firstTry.get();
        // The override and the 300 ms timeout are put back so that later probes use the normal
        // prober and a 30000 ms limit.
        FFprobeUtil::SetProbeExePathOverride(std::string());
        FFprobeUtil::SetProbeTimeoutMs(30000);

        QVERIFY(!failed.answered);
        // A probe without an answer still hands back the default map.
        verifyEntries(failed.info, kAllDefaultsNoStreams);
        QVERIFY(!MediaInfo::FindCached(key));
        const QString line = QStringLiteral("MediaInfo::GetMediaInfo,the probe gave no answer, nothing cached, ") +
                             reason;
        const QString log = TestSupport::infoLogText();
        QVERIFY2(log.contains(line) && log.contains(QStringLiteral(",file:") + fifo), qPrintable(line));

        // The next try runs the real prober, which now gets its clip.
        std::thread feeder(TestSupport::feedPipe, fifo, clipBytes);
        const FFprobeUtil::ProbeResult second = MediaInfo::Probe(key);
        // The feeder is joined only after the probe returns, so both ends of the pipe are used at
        // the same time.
        feeder.join();
        QVERIFY(second.answered);
        verifyEntries(second.info, {"HasVideo=true", "Width=480", "Height=270", "HasAudio=true"});
        MediaInfoMap cached;
        // FindCached copies the cached map out through the pointer when the path is found.
        QVERIFY(MediaInfo::FindCached(key, &cached));
        QVERIFY(cached == second.info);
    }

    // A stop ends a probe within moments, also while the prober waits on its input.
    void stoppedProbeEndsAtOnce()
    {
        const QString fifo = m_dir.filePath("fifo/stopped.ts");
        QDir().mkpath(m_dir.filePath("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The flag is shared with the probing thread by reference; it lives until probe.get()
        // returns below.
        std::atomic<bool> stop{false};
        const std::string key = fifo.toStdString();
        auto probe = std::async(std::launch::async, [key, &stop] { return FFprobeUtil::Probe(key, &stop); });
        // The stop is set only once the prober process exists and is waiting on the pipe, so it
        // has to end a running process.
        QVERIFY(TestSupport::waitFor([&] { return !JobTest::processesWithArgument(key).empty(); }, 20000));
        QElapsedTimer timer;
        timer.start();
        stop = true;
        const FFprobeUtil::ProbeResult result = probe.get();
        // The probe must return within 2 s of the stop.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!result.answered);
        QCOMPARE(QString::fromStdString(result.failure), QStringLiteral("the prober was stopped"));
        // The prober process must also be gone within 5 s, not just the probe call.
        QVERIFY(TestSupport::waitFor([&] { return JobTest::processesWithArgument(key).empty(); }, 5000));
    }

    // A duration at which the whole file would carry fewer than 1,000 bit/s is no known duration.
    void impossibleDurationsAreUnknown_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<int>("knownMs");
        // 12500000 * 8 / 10 s is 10000000 bit/s, well above the 1000 bit/s floor, so the 10000 ms
        // stand.
        QTest::newRow("an ordinary video") << "12500000" << "10.000000" << 10000;
        // 61370 * 8 / 335544.319922 s is about 1.5 bit/s, far below 1000, so no length is known.
        QTest::newRow("headers of 0xFFFFFFFF ticks") << "61370" << "335544.319922" << 0;
        // 1250 * 8 / 10 s is exactly 1000 bit/s, and the floor itself still counts as known.
        QTest::newRow("1,000 bit/s exactly") << "1250" << "10.000000" << 10000;
        // 1249 * 8 / 10 s is 999.2 bit/s, just under the floor.
        QTest::newRow("just under 1,000 bit/s") << "1249" << "10.000000" << 0;
        // Without a size the rate cannot be checked, so the duration is taken as it stands.
        QTest::newRow("size not reported") << "N/A" << "10.000000" << 10000;
        QTest::newRow("duration not reported") << "12500000" << "N/A" << 0;
        QTest::newRow("no duration") << "12500000" << "0" << 0;
    }

    void impossibleDurationsAreUnknown()
    {
        QFETCH(QString, size);
        QFETCH(QString, duration);
        QFETCH(int, knownMs);
        MediaInfoMap info;
        // The map starts from the defaults, and only the size and the two durations are set for
        // the row.
        FFprobeUtil::DefaultMediaInfo(info);
        info["FileSize"] = size.toStdString();
        info["OverallDuration"] = duration.toStdString();
        info["VideoDuration"] = duration.toStdString();
        QCOMPARE(FFprobeUtil::KnownDurationMs(info), knownMs);
        // The second call reads VideoDuration instead of the default key; both hold the same text,
        // so both must agree.
        QCOMPARE(FFprobeUtil::KnownDurationMs(info, "VideoDuration"), knownMs);
    }

    void realProbeOfEndlessHeaders()
    {
        const QString path = TestSupport::makeOddClip(TestSupport::OddClip::FragmentedEndlessHeaders,
                                                      m_dir.filePath("odd"), "endless.mp4");
        QVERIFY(!path.isEmpty());
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(path.toStdString());
        verifyEntries(info, {"HasVideo=true", "Width=480", "HasAudio=true"});
        // Days long by its headers, and so of no known length.
        QVERIFY(std::stod(info.at("OverallDuration")) > 86400);
        QCOMPARE(FFprobeUtil::KnownDurationMs(info), 0);
    }

    void pathsAreKeysAsGiven()
    {
        // Another spelling of the same file is another entry, probed on its own.
        const QString folder = m_dir.filePath("spelling");
        const QString path = TestSupport::makeClip(480, 270, false, folder, "a.mp4");
        QVERIFY(!path.isEmpty());
        const std::string plain = path.toStdString();
        // "/./" names the same file in another spelling, which the cache treats as a separate key.
        const std::string dotted = (folder + "/./a.mp4").toStdString();
        MediaInfo::GetMediaInfo(plain);
        const MediaInfoMap other = MediaInfo::GetMediaInfo(dotted);
        QCOMPARE(other.at("MediaFileName"), dotted);
        // The log shows that the second spelling missed the cache and ran the prober again.
        QVERIFY(TestSupport::infoLogText().contains(
            QString::fromStdString("MediaInfo::GetMediaInfo,not found cache,launch mediainfo.exe,file:" + dotted)));
    }

    void cacheServesManyThreadsAtOnce()
    {
        const QString folder = m_dir.filePath("threads");
        QStringList paths;
        for (int i = 0; i < 4; ++i) {
            TestSupport::Clip shape;
            // Each clip gets its own width, 480, 482, 484 and 486, so an answer can be matched to
            // its file.
            shape.width = 480 + 2 * i;
            shape.height = 270;
            shape.audio = false;
            shape.duration = 0.2;
            paths << TestSupport::makeClip(shape, folder, QStringLiteral("t%1.mp4").arg(i));
            QVERIFY(!paths.last().isEmpty());
        }
        std::vector<std::future<MediaInfoMap>> futures;
        // Six rounds over four paths make 24 requests at once, several for each path.
        for (int round = 0; round < 6; ++round)
            for (const QString& path : paths) {
                const std::string key = path.toStdString();
                futures.push_back(std::async(std::launch::async, [key] { return MediaInfo::GetMediaInfo(key); }));
            }
        for (size_t i = 0; i < futures.size(); ++i) {
            const MediaInfoMap info = futures[i].get();
            // The futures were added round by round in path order, so index i belongs to path i
            // mod 4.
            const int which = int(i % size_t(paths.size()));
            QCOMPARE(QString::fromStdString(info.at("MediaFileName")), paths[which]);
            // The width confirms that each thread got its own file's map and not another file's.
            QCOMPARE(QString::fromStdString(info.at("Width")), QString::number(480 + 2 * which));
        }
    }
};

VIDMORA_TEST_MAIN(TestFFprobe)
#include "tst_ffprobe.moc"
