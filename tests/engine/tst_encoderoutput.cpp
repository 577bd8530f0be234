// ctest-timeout: 60
// Reading the encoder's console output: single lines, and whole transcripts captured from the real
// encoder with its carriage-return progress lines.
#include "tests/common/TestMain.h"

#include "engine/EncoderOutputParser.h"

#include <QFile>

#include <string>
#include <vector>

using TestSupport::fixtureBytes;
using TestSupport::runnerLines;

namespace {

// State that a caller builds by feeding the encoder's lines in order: the latest progress time,
// the latest speed, the duration and every progress time seen.
struct RunState
{
    int currentMs = 0;
    // Speed in thousandths of real time, so "speed=1.5x" is stored as 1500.
    int speedX1000 = 0;
    int durationMs = 0;
    // Every positive time in line order; the transcript tests check both how many there are and
    // their values.
    std::vector<int> times;
};

// Only positive values overwrite a field, so a line that lacks a field (reported as -1 in the
// tables below) leaves the last value in place, and later lines win over earlier ones.
RunState replay(const std::vector<std::string>& lines)
{
    RunState state;
    for (const std::string& line : lines) {
        const EncoderOutputParser::LineInfo info = EncoderOutputParser::ParseLine(line);
        // A time of exactly 0 is also skipped here, so "time=00:00:00.00" never enters times.
        if (info.timeMs > 0) {
            state.currentMs = info.timeMs;
            state.times.push_back(info.timeMs);
        }
        if (info.speedX1000 > 0)
            state.speedX1000 = info.speedX1000;
        if (info.durationMs > 0)
            state.durationMs = info.durationMs;
    }
    return state;
}

} // namespace

class TestEncoderOutput : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a line and the three numbers ParseLine must report for it; -1 means the field
    // was not found.
    void lineSetsTheRightNumbers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("timeMs");
        QTest::addColumn<int>("speedX1000");
        QTest::addColumn<int>("durationMs");

        // 4 s is 4000 ms and 1.5x is 1500; with no Duration on the line the duration stays -1.
        QTest::newRow("progress line with time and speed")
            << "frame=  100 fps= 25 q=28.0 size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s speed=1.5x    \n"
            << 4000 << 1500 << -1;
        // 1 h, 2 min and 3.5 s give 3600000 + 120000 + 3500 = 3723500 ms, and 0.25x gives 250.
        QTest::newRow("hours and minutes count")
            << "frame=99999 fps=30 q=28.0 size=  1024kB time=01:02:03.50 bitrate=1.0kbits/s speed=0.25x\n"
            << 3723500 << 250 << -1;
        // 1 min 30.25 s gives 60000 + 30250 = 90250 ms.
        QTest::newRow("duration line")
            << "  Duration: 00:01:30.25, start: 0.000000, bitrate: 7570 kb/s\n" << -1 << -1 << 90250;
        QTest::newRow("duration not known")
            << "  Duration: N/A, start: 0.000000, bitrate: N/A\n" << -1 << -1 << -1;
        // A time counts as progress only on a line that also has "frame=", yet the same line is
        // still searched for a duration, as the next row shows.
        QTest::newRow("time without frame is no progress line")
            << "size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s speed=1.5x\n" << -1 << -1 << -1;
        QTest::newRow("time without frame is read for a duration")
            << "time=00:00:04.00 Duration: 00:00:09.00, start: 0.0\n" << -1 << -1 << 9000;
        // The trailing "time=00:00:0" is too short to hold a clock, so the earlier
        // "time=00:00:02.00" is used and gives 2000.
        QTest::newRow("a time too close to the end is skipped for an earlier one")
            << "frame=1 time=00:00:02.00 time=00:00:0\n" << 2000 << -1 << -1;
        QTest::newRow("only a time too close to the end")
            << "frame=1 q=0.0 size=0kB time=00:00:0\n" << -1 << -1 << -1;
        QTest::newRow("speed without an x")
            << "frame=1 fps=0.0 time=00:00:01.00 bitrate=N/A speed=N/A\n" << 1000 << -1 << -1;
        QTest::newRow("speed zero is not a speed")
            << "frame=1 fps=0.0 time=00:00:01.00 bitrate=N/A speed=0x\n" << 1000 << -1 << -1;
        // A negative clock gives no time at all rather than a negative number.
        QTest::newRow("negative clock at the start of a run")
            << "frame=    0 fps=0.0 q=0.0 size=       0kB time=-577014:32:22.77 bitrate=  -0.0kbits/s speed=N/A\n"
            << -1 << -1 << -1;
        // Only the seconds field "05" reads as a number, so 0 h and 0 min plus 5 s give 5000 ms;
        // "speed=2x" gives 2000.
        QTest::newRow("clock fields that are no numbers read as 0")
            << "frame=1 time=ab:cd:05.xx speed=2x\n" << 5000 << 2000 << -1;
        QTest::newRow("empty line") << "" << -1 << -1 << -1;
        QTest::newRow("unrelated line")
            << "[libx264 @ 0x55d] frame I:1     Avg QP:16.25  size:  3250\n" << -1 << -1 << -1;
    }

    void lineSetsTheRightNumbers()
    {
        QFETCH(QString, line);
        QFETCH(int, timeMs);
        QFETCH(int, speedX1000);
        QFETCH(int, durationMs);
        const EncoderOutputParser::LineInfo info = EncoderOutputParser::ParseLine(line.toStdString());
        QCOMPARE(info.timeMs, timeMs);
        QCOMPARE(info.speedX1000, speedX1000);
        QCOMPARE(info.durationMs, durationMs);
    }

    // The three parsers on their own return seconds or a speed factor as a double, and -1 when
    // their field is missing.
    void parsersOnTheirOwn_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("duration");

        QTest::newRow("empty") << "" << -1.0 << -1.0 << -1.0;
        // "00:00:07.25" is exactly eleven characters, the shortest clock ParseTime accepts.
        QTest::newRow("time with exactly eleven characters after it")
            << "time=00:00:07.25" << 7.25 << -1.0 << -1.0;
        // A speed with no "x" after its number is not read.
        QTest::newRow("speed with one character after it") << "speed=3" << -1.0 << -1.0 << -1.0;
        QTest::newRow("speed then x") << "speed=12.5x" << -1.0 << 12.5 << -1.0;
        // ParseSpeed keeps the last "speed=" on a line, while ParseDuration in the next row keeps
        // the first "Duration:".
        QTest::newRow("last speed wins") << "speed=1x speed=2x" << -1.0 << 2.0 << -1.0;
        QTest::newRow("first duration wins")
            << "Duration: 00:00:01.00 Duration: 00:00:02.00" << -1.0 << -1.0 << 1.0;
        // "00:00:01.0" has ten characters, one short of a full clock, so no duration is read.
        QTest::newRow("duration with ten characters after it")
            << "Duration:00:00:01.0" << -1.0 << -1.0 << -1.0;
    }

    // Each line goes through all three parsers, so every row also checks that a parser ignores the
    // other parsers' fields.
    void parsersOnTheirOwn()
    {
        QFETCH(QString, line);
        QFETCH(double, time);
        QFETCH(double, speed);
        QFETCH(double, duration);
        QCOMPARE(EncoderOutputParser::ParseTime(line.toStdString()), time);
        QCOMPARE(EncoderOutputParser::ParseSpeed(line.toStdString()), speed);
        QCOMPARE(EncoderOutputParser::ParseDuration(line.toStdString()), duration);
    }

    // A whole run of the real encoder: the duration from the input's header, then each rewritten
    // progress line as it came, ending at the input's length.
    void capturedTranscriptOfACompleteRun()
    {
        // The fixture is read as raw bytes so its carriage returns survive, and runnerLines splits
        // it the way the command runner does.
        const QByteArray raw = fixtureBytes(QStringLiteral("encoder_transcript_720p.txt"));
        QVERIFY(!raw.isEmpty());
        // The progress lines overwrite one console line with carriage returns; without at least
        // three of them the replay would not test splitting at CR.
        QVERIFY2(raw.count('\r') >= 3, "the transcript keeps the encoder's carriage returns");
        const RunState state = replay(runnerLines(raw));
        QCOMPARE(state.durationMs, 6000);
        QCOMPARE(int(state.times.size()), 4);
        // 00:00:00.23, 01.95, 05.17, 06.01 (each cut to whole milliseconds)
        const int expected[] = {230, 1950, 5170, 6010};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(state.times[size_t(i)] - expected[i]) <= 1,
                     qPrintable(QString::number(state.times[size_t(i)])));
        // Only the last speed on the transcript remains, 4.49x read as 4490.
        QCOMPARE(state.speedX1000, 4490);
        // The final progress time reaches or passes the 6000 ms duration from the header.
        QVERIFY(state.currentMs >= state.durationMs);
    }

    // The encoder refused its output file: the duration is known, no progress ever came.
    void capturedTranscriptOfAFailedRun()
    {
        const QByteArray raw = fixtureBytes(QStringLiteral("encoder_transcript_output_missing.txt"));
        QVERIFY(!raw.isEmpty());
        const RunState state = replay(runnerLines(raw));
        QCOMPARE(state.durationMs, 6000);
        QVERIFY(state.times.empty());
        // 0 is RunState's starting value, so no line in this transcript carried a speed.
        QCOMPARE(state.speedX1000, 0);
    }
};

VIDMORA_TEST_MAIN(TestEncoderOutput)
#include "tst_encoderoutput.moc"
