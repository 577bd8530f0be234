// ctest-labels: slow
// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
// The length a run must reach and the length its output has, on real files of the encoder and the
// prober: inputs whose timestamps do not start at 0 (the later part of a split recording, a capture
// remuxed with its clock kept) or that carry a stream the conversion drops (a subtitle running past
// the video) convert whole and complete; an input that is really cut short still fails; a still
// picture lasting minutes, whose output carries fewer bits than a damaged header would, completes in
// every container.
#include "tests/common/TestMain.h"

#include "engine/EncodedOutput.h"
#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "tests/common/Clips.h"
#include "tests/engine/JobTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace JobTest;

namespace {

QStringList lavfi(const QString& graph)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

// `seconds` of 640x360 test pattern at 10 frames per second with a key frame every second, and a sine
// tone; the options for the encoder's H.264 and AAC.
QStringList patternWithTone(double seconds)
{
    const QString length = QString::number(seconds);
    return lavfi(QStringLiteral("testsrc=size=640x360:rate=10:duration=") + length) +
           lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + length);
}

const QStringList kCodecs = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                             "-force_key_frames", "expr:gte(t,n_forced)", "-c:a", "aac"};

// Runs the encoder with these arguments (the output among them); its messages on failure.
QString runEncoder(const QStringList& args, const QString& folder)
{
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(TestSupport::ffmpegProgram(),
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return QStringLiteral("the encoder failed: ") + QString::fromLocal8Bit(ffmpeg.readAll());
    return QString();
}

// The inputs of the tests, each made in `folder`; the path of the input, or empty with `error` set.
QString makeInput(const QString& kind, const QString& folder, QString& error)
{
    const QString dir = folder + QLatin1Char('/');
    QDir().mkpath(folder);
    if (kind.startsWith(QLatin1String("split-"))) {
        // 4 s cut into parts of 2 s by the segment muxer; the second part keeps its timestamps 2-4 s.
        const QString extension = kind.mid(6);
        error = runEncoder(patternWithTone(4) + kCodecs +
                               QStringList{"-f", "segment", "-segment_time", "2", "-reset_timestamps", "0",
                                           dir + "part%d." + extension},
                           folder);
        return dir + "part1." + extension;
    }
    if (kind.startsWith(QLatin1String("offset-"))) {
        // 2 s whose timestamps start at 30 s.
        const QString input = dir + "offset." + kind.mid(7);
        error = runEncoder(patternWithTone(2) + kCodecs + QStringList{"-output_ts_offset", "30", input}, folder);
        return input;
    }
    if (kind == QLatin1String("capture-mkv")) {
        // A transport stream (its clock starts at 1.4 s) remuxed into Matroska with its timestamps kept.
        const QString capture = dir + "capture.ts";
        error = runEncoder(patternWithTone(2) + kCodecs + QStringList{capture}, folder);
        if (!error.isEmpty())
            return QString();
        const QString input = dir + "capture.mkv";
        error = runEncoder(QStringList{"-copyts", "-i", capture, "-map", "0", "-c", "copy", input}, folder);
        return input;
    }
    if (kind == QLatin1String("subtitle-mkv")) {
        // 2 s of video and audio, and a subtitle that runs to 20 s.
        const QString subtitles = dir + "long.srt";
        QFile srt(subtitles);
        if (!srt.open(QIODevice::WriteOnly) || srt.write("1\n00:00:00,000 --> 00:00:20,000\nstill talking\n") < 0) {
            error = QStringLiteral("cannot write ") + subtitles;
            return QString();
        }
        srt.close();
        const QString input = dir + "subtitled.mkv";
        error = runEncoder(patternWithTone(2) + QStringList{"-i", subtitles} + kCodecs +
                               QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:s", "-c:s", "srt", input},
                           folder);
        return input;
    }
    if (kind == QLatin1String("cut-mkv")) {
        // 4 s of Matroska cut off half-way: its header announces 4 s, and the track tags at its end are
        // lost.
        const QString input = dir + "cut.mkv";
        error = runEncoder(patternWithTone(4) + kCodecs + QStringList{input}, folder);
        if (error.isEmpty() && !QFile::resize(input, QFileInfo(input).size() / 2))
            error = QStringLiteral("cannot cut ") + input;
        return input;
    }
    if (kind == QLatin1String("cut-mp4")) {
        const QString input = TestSupport::makeOddClip(TestSupport::OddClip::Truncated, folder, "cut.mp4");
        if (input.isEmpty())
            error = QStringLiteral("the truncated clip could not be made");
        return input;
    }
    error = QStringLiteral("no such input: ") + kind;
    return QString();
}

// How long a real encode of the tests' inputs may take on a loaded machine.
const int kEncodeMs = 120000;

int requiredLengthOf(const QString& input)
{
    return EncodedOutput::RequiredLengthMs(FFprobeUtil::Probe(input.toStdString()).timing);
}

std::vector<std::string> lines(const QString& report)
{
    std::vector<std::string> result;
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result.push_back(line.toStdString());
    return result;
}

} // namespace

class TestInputLength : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FFprobeUtil::SetProbeTimeoutMs(60000);
    }

    // Each input lasts 2 s of video and audio, whatever its timestamps and its other streams say; the
    // conversion reaches that length and completes.
    void wholeInputsComplete_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("extension");
        QTest::newRow("second part of a split, mkv") << "split-mkv" << "mp4";
        QTest::newRow("second part of a split, ts") << "split-ts" << "mkv";
        QTest::newRow("timestamps from 30 s, mkv") << "offset-mkv" << "mp4";
        QTest::newRow("timestamps from 30 s, mp4") << "offset-mp4" << "mkv";
        QTest::newRow("timestamps from 30 s, ts") << "offset-ts" << "mp4";
        QTest::newRow("timestamps from 30 s, flv") << "offset-flv" << "ts";
        QTest::newRow("capture remuxed with its clock, mkv") << "capture-mkv" << "mp4";
        QTest::newRow("subtitle to 20 s beside 2 s, mkv") << "subtitle-mkv" << "mp4";
    }

    void wholeInputsComplete()
    {
        QFETCH(QString, kind);
        QFETCH(QString, extension);
        const QString folder = m_dir.filePath(kind);
        QString error;
        const QString input = makeInput(kind, folder, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const int required = requiredLengthOf(input);
        QVERIFY2(qAbs(required - 2000) <= 150, qPrintable(QString::number(required)));

        const QString output = folder + QStringLiteral("/in_output.") + extension;
        const std::shared_ptr<JobV3> job = realEncode(input, output, kEncodeMs);
        verifyCompleted(job, output, 2.0);
        if (QTest::currentTestFailed())
            return;
        // The progress ran against that length too, not against the end the container announces.
        QVERIFY2(qAbs(job->GetTotalDuration() - 2.0) <= 0.15, qPrintable(QString::number(job->GetTotalDuration())));
    }

    // An input whose headers announce more than its file holds is cut short: the conversion of what
    // there is fails on its length.
    void cutInputsFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("announced"); // how the reason's probed length begins
        QTest::newRow("mp4 with its index at the front, cut half-way") << "cut-mp4" << "4.0";
        QTest::newRow("mkv cut half-way") << "cut-mkv" << "4.0";
    }

    void cutInputsFail()
    {
        QFETCH(QString, kind);
        QFETCH(QString, announced);
        const QString folder = m_dir.filePath(kind);
        QString error;
        const QString input = makeInput(kind, folder, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const std::shared_ptr<JobV3> job = realEncode(input, folder + QStringLiteral("/in_output.mp4"), kEncodeMs);
        QVERIFY(job);
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        const QString line = failureLine(job);
        QVERIFY2(line.startsWith(failureLineOf(job, 0, QStringLiteral("the output is short: "))) &&
                     line.contains(QStringLiteral(" s of the probed ") + announced),
                 qPrintable(line));
    }

    // A still picture at 2 frames per second for 5 minutes, no sound: the output carries so few bits
    // that a header of a damaged input with that size and duration would not be believed, and it is
    // whole all the same.
    void aStillVideoCompletes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("belowTheFloor"); // whether the output carries fewer than 1,000 bit/s
        QTest::newRow("mp4") << "mp4" << true;
        QTest::newRow("mkv") << "mkv" << true;
        QTest::newRow("flv") << "flv" << true;
        QTest::newRow("avi") << "avi" << false;
        QTest::newRow("ts") << "ts" << false;
    }

    void aStillVideoCompletes()
    {
        QFETCH(QString, extension);
        QFETCH(bool, belowTheFloor);
        const QString folder = m_dir.filePath(QStringLiteral("still"));
        const QString input = folder + QStringLiteral("/slide.mp4");
        if (!QFileInfo::exists(input)) {
            // Every frame a key frame, so that the input carries enough bits for its length to be
            // believed.
            const QString error = runEncoder(
                lavfi(QStringLiteral("smptebars=size=640x360:rate=2:duration=300")) +
                    QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1", input},
                folder);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QCOMPARE(requiredLengthOf(input), 300000);

        const QString output = folder + QStringLiteral("/slide_output.") + extension;
        const std::shared_ptr<JobV3> job = realEncode(input, output, kEncodeMs);
        QVERIFY(job);
        QVERIFY2(!job->IsFailed(), qPrintable(failureLine(job)));
        QVERIFY(job->IsCompleted());
        const double bitsPerSecond = QFileInfo(output).size() * 8.0 / 300.0;
        if (belowTheFloor)
            QVERIFY2(bitsPerSecond < 1000, qPrintable(QString::number(bitsPerSecond)));
    }

    // Where no stream tells its length, the container's counts: less its start where it is the last
    // timestamp (Matroska, MP4), as it stands where it is a length (FLV, MPEG-TS). Reports as the
    // prober writes them for 6 s whose timestamps start at 30 s; a Matroska file without track tags
    // (not every muxer writes them) cannot be made by this encoder.
    void theContainerCountsWhereNoStreamTells_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("required");
        const QString streams = QStringLiteral(
            "[streams.stream.0]\ncodec_type=video\nstart_time=30.000000\nduration=N/A\n"
            "[streams.stream.0.disposition]\nattached_pic=0\n"
            "[streams.stream.1]\ncodec_type=audio\nstart_time=29.977000\nduration=N/A\n");
        QTest::newRow("mkv without tags")
            << streams + "[format]\nformat_name=matroska,webm\nstart_time=29.977000\nduration=36.000000\nsize=200000\n"
            << 6023;
        QTest::newRow("flv") << streams + "[format]\nformat_name=flv\nstart_time=29.977000\nduration=6.200000\n"
                                          "size=200000\n"
                             << 6200;
        QTest::newRow("mkv with tags")
            << streams + "[streams.stream.1.tags]\nDURATION=00\\:00\\:36.000000000\n"
                         "[format]\nformat_name=matroska,webm\nstart_time=29.977000\nduration=40.000000\nsize=200000\n"
            << 6023;
        // A stream's own length wins over everything the container says.
        QTest::newRow("mp4 stream lengths")
            << QStringLiteral("[streams.stream.0]\ncodec_type=video\nstart_time=30.000000\nduration=6.000000\n"
                              "[streams.stream.1]\ncodec_type=audio\nstart_time=29.976009\nduration=6.023220\n"
                              "[streams.stream.2]\ncodec_type=subtitle\nstart_time=0.000000\nduration=36.000000\n"
                              "[format]\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\nstart_time=0.000000\n"
                              "duration=36.000000\nsize=200000\n")
            << 6023;
        // A cover picture is no video stream of the conversion.
        QTest::newRow("audio with a long cover picture")
            << QStringLiteral("[streams.stream.0]\ncodec_type=audio\nstart_time=0.000000\nduration=3.000000\n"
                              "[streams.stream.1]\ncodec_type=video\nstart_time=0.000000\nduration=90.000000\n"
                              "[streams.stream.1.disposition]\nattached_pic=1\n"
                              "[format]\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\nduration=90.000000\nsize=200000\n")
            << 3000;
        // Headers that hold 0xFFFFFFFF ticks give a length no file of that size can have.
        QTest::newRow("impossible length")
            << QStringLiteral("[streams.stream.0]\ncodec_type=video\nstart_time=0.000000\nduration=279620.266667\n"
                              "[format]\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\nduration=279620.266667\nsize=106086\n")
            << 0;
        QTest::newRow("nothing tells") << QStringLiteral("[format]\nformat_name=matroska,webm\nduration=N/A\n") << 0;
    }

    void theContainerCountsWhereNoStreamTells()
    {
        QFETCH(QString, report);
        QFETCH(int, required);
        QCOMPARE(EncodedOutput::RequiredLengthMs(FFprobeUtil::ParseTiming(lines(report))), required);
    }
};

VIDMORA_TEST_MAIN(TestInputLength)
#include "tst_inputlength.moc"
