// ctest-labels: slow;testmedia
// ctest-timeout: 600
// ctest-skip-regex: test media folder .* is absent
// ctest-sources: JobTestSupport.cpp
// The shared corpus of real videos made by others (../shared/testmedia beside the checkout): each file
// keeps its verdict (refused for its reason, or converted to H.264/AAC at the announced size and length),
// and the prober's report of a real file reads as its captured copy does. Without the folder the whole
// program reports itself skipped.
#include "tests/common/TestMain.h"

#include "engine/FFmpegCmdGenerator.h"
#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "engine/MediaInfo.h"
#include "tests/engine/JobTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace JobTest;

namespace {

// What the add road makes of a probed file: "converts", or the reason it is refused.
QString verdictOf(const MediaInfoMap& info)
{
    if (info.at("HasVideo") != "true")
        return info.at("HasAudio") == "true" ? QStringLiteral("audio only") : QStringLiteral("not media");
    const int width = std::stoi(info.at("Width"));
    if (width < 480)
        return QStringLiteral("too narrow");
    if (width > 4500)
        return QStringLiteral("too wide");
    return QStringLiteral("converts");
}

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        const QString folder = TestSupport::testMedia(QString());
        if (!QFileInfo(folder).isDir())
            QSKIP(qPrintable(QStringLiteral("the shared test media folder %1 is absent").arg(folder)));
        QVERIFY(m_dir.isValid());
    }

    void everyFileKeepsItsVerdict_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("720p h264") << "bear-1280x720.mp4" << "converts";
        QTest::newRow("180p h264") << "bear-320x180.mp4" << "too narrow";
        QTest::newRow("360p hevc") << "bear-640x360-hevc.mp4" << "converts";
        QTest::newRow("360p h264") << "bear-640x360.mp4" << "converts";
        QTest::newRow("transport stream, two programs") << "bear-640x360.ts" << "converts";
        QTest::newRow("avi mpeg4/ac3") << "bear.avi" << "too narrow";
        QTest::newRow("flv") << "bear.flv" << "too narrow";
        QTest::newRow("10-bit hevc, audio first") << "hlg10-color-test.mp4" << "converts";
        QTest::newRow("turned 180") << "internal_emulator_transformer_output_180_rotated.mp4" << "converts";
        QTest::newRow("no streams") << "no_streams.webm" << "not media";
        QTest::newRow("10-bit vp9, narrow") << "roadtrip-vp92-10bit.webm" << "too narrow";
        QTest::newRow("audio only") << "sample_audio_only.mp4" << "audio only";
        QTest::newRow("malformed") << "sample_malformed_free_box.mp4" << "not media";
        QTest::newRow("video only") << "sample_video_only.mp4" << "converts";
    }

    void everyFileKeepsItsVerdict()
    {
        QFETCH(QString, file);
        QFETCH(QString, verdict);
        const std::string input = TestSupport::testMedia(file).toStdString();
        QVERIFY2(QFileInfo::exists(QString::fromStdString(input)), input.c_str());
        const MediaInfoMap info = MediaInfo::GetMediaInfo(input);
        QCOMPARE(verdictOf(info), verdict);
        const std::vector<std::string> keys = FFmpegCmdGenerator::GetQualitys(input);
        QCOMPARE(keys.empty(), verdict != QLatin1String("converts"));
        if (keys.empty())
            return;

        // Converted at the lowest quality offered, as a job runs it.
        const std::string output =
            m_dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral("_output.mp4")).toStdString();
        const FFmpegParams params = FFmpegCmdGenerator::GetFFmpegParams(input, output, keys.front());
        auto job = std::make_shared<JobV3>(newRecord(input, output, keys.front()));
        job->GenerateFFmpegCmd();
        QVERIFY(job->Run());
        QVERIFY(TestSupport::waitFor([&] { return !job->IsRunning(); }, 300000));
        QVERIFY2(job->IsCompleted() && !job->IsFailed(), qPrintable(TestSupport::infoLogText().right(800)));

        QStringList streams{QStringLiteral("h264 %1x%2").arg(QString::fromStdString(params.at("Width")),
                                                             QString::fromStdString(params.at("Height")))};
        if (info.at("HasAudio") == "true")
            streams << QStringLiteral("aac");
        QCOMPARE(probeStreams(QString::fromStdString(output)), streams);
        const double wanted = std::stod(info.at("VideoDuration"));
        const double got = std::stod(FFprobeUtil::GetMediaInfo(output).at("OverallDuration"));
        QVERIFY2(std::fabs(got - wanted) <= std::max(1.0, 0.05 * wanted),
                 qPrintable(QStringLiteral("%1 s of %2 s").arg(got).arg(wanted)));
    }

    void realProbesGiveTheirValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("audio only") << "sample_audio_only.mp4" << QStringList{"HasVideo=false", "HasAudio=true"};
        QTest::newRow("no streams") << "no_streams.webm"
                                    << QStringList{"IsMediaFile=false", "OverallDuration=2.744000"};
        QTest::newRow("malformed") << "sample_malformed_free_box.mp4"
                                   << QStringList{"IsMediaFile=false", "HasVideo=false", "HasAudio=false",
                                                  "OverallDuration=0", "FileSize=0", "Width=0"};
        QTest::newRow("10-bit webm") << "roadtrip-vp92-10bit.webm"
                                     << QStringList{"VideoCodec=vp9", "Width=426", "pix_fmt=yuv420p10le"};
        QTest::newRow("turned 180") << "internal_emulator_transformer_output_180_rotated.mp4"
                                    << QStringList{"Width=1280", "Height=720", "Rotate=180"};
    }

    void realProbesGiveTheirValues()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const MediaInfoMap info = FFprobeUtil::GetMediaInfo(TestSupport::testMedia(file).toStdString());
        for (const QString& entry : expected) {
            const int eq = entry.indexOf(QLatin1Char('='));
            const auto found = info.find(entry.left(eq).toStdString());
            QVERIFY2(found != info.end(), qPrintable(entry));
            QCOMPARE(QString::fromStdString(found->second), entry.mid(eq + 1));
        }
    }

    // A real file whose index stands at the front, cut off half-way, still announces its whole length:
    // what is left converts, and the job fails on the output's length.
    void aCutCorpusFileFails()
    {
        const QString cut = m_dir.filePath(QStringLiteral("cut-bear-1280x720.mp4"));
        QVERIFY(QFile::copy(TestSupport::testMedia(QStringLiteral("bear-1280x720.mp4")), cut));
        QVERIFY(QFile::setPermissions(cut, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::resize(cut, QFileInfo(cut).size() / 2));
        const std::string input = cut.toStdString();
        const std::vector<std::string> keys = FFmpegCmdGenerator::GetQualitys(input);
        QVERIFY(!keys.empty());
        const std::shared_ptr<JobV3> job =
            realEncode(cut, m_dir.filePath(QStringLiteral("cut-bear_output.mp4")), 300000, keys.front());
        QVERIFY(job);
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        const QString line = failureLine(job);
        QVERIFY2(line.startsWith(failureLineOf(job, 0, QStringLiteral("the output is short: "))) &&
                     line.endsWith(QStringLiteral(" s of the probed 2.74 s")),
                 qPrintable(line));
    }

    // The runner, the command and the parser together give what the parser gives for the captured
    // report of the same file.
    void realProbeMatchesTheCapturedReport()
    {
        const std::string path =
            TestSupport::testMedia("internal_emulator_transformer_output_180_rotated.mp4").toStdString();
        const MediaInfoMap real = FFprobeUtil::GetMediaInfo(path);
        const MediaInfoMap captured = FFprobeUtil::ParseReport(path, TestSupport::fixtureLines("probe_rotated_180.ini"));
        QVERIFY(real == captured);
    }
};

VIDMORA_TEST_MAIN(TestMedia)
#include "tst_testmedia.moc"
