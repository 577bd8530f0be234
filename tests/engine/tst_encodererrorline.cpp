// ctest-timeout: 60
// The encoder's line that tells why it failed: picked from whole transcripts the real encoder wrote
// when its output could not be written, and from lines made for each rule; the cleaning and bounding
// of the line a log line carries.
#include "tests/common/TestMain.h"

#include "engine/EncoderOutputParser.h"

#include <string>
#include <vector>

using TestSupport::fixtureBytes;
using TestSupport::runnerLines;

namespace {

QByteArray picked(const QByteArray& raw)
{
    EncoderOutputParser::ErrorLine errorLine;
    for (const std::string& line : runnerLines(raw))
        errorLine.Feed(line);
    return QByteArray::fromStdString(errorLine.Text());
}

} // namespace

class TestEncoderErrorLine : public QObject
{
    Q_OBJECT

private slots:
    // Each transcript was written by the real encoder (see tests/fixtures/FIXTURES.md).
    void lineFromARecordedTranscript_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("output folder missing")
            << "encoder_transcript_output_missing.txt" << QByteArray("/nonexistent/x/out.mp4: No such file or directory");
        QTest::newRow("output folder is a regular file")
            << "encoder_transcript_not_a_directory.txt" << QByteArray("notafolder/out.mp4: Not a directory");
        QTest::newRow("read-only file system")
            << "encoder_transcript_read_only_fs.txt" << QByteArray("ro/out.mp4: Read-only file system");
        QTest::newRow("permission denied")
            << "encoder_transcript_permission_denied.txt" << QByteArray("/sys/out.mp4: Permission denied");
        // The header's write fails; "Error initializing output stream 0:0 -- " and the closing
        // "Conversion failed!" come after it and name no cause.
        QTest::newRow("device full at the header")
            << "encoder_transcript_device_full.txt"
            << QByteArray("Could not write header for output file #0 (incorrect codec parameters ?): No space left on device");
        // Progress lines, three errors among the statistics, then "Conversion failed!": the last cause.
        QTest::newRow("file system full half-way")
            << "encoder_transcript_disk_full_midway.txt"
            << QByteArray("Error closing file small/out.mp4: No space left on device");
        // A run that converted: no line names an error, the last one that is no progress line stands.
        QTest::newRow("a whole run") << "encoder_transcript_720p.txt" << QByteArray("[aac @ 0x5653c4d867c0] Qavg: 57046.246");
    }

    void lineFromARecordedTranscript()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, line);
        const QByteArray raw = fixtureBytes(fixture);
        QVERIFY(!raw.isEmpty());
        QCOMPARE(picked(raw), line);
    }

    void lineByTheRules_data()
    {
        QTest::addColumn<QByteArray>("output"); // cut into lines as the runner cuts them
        QTest::addColumn<QByteArray>("line");

        const QByteArray progress = "frame=  110 fps=0.0 q=19.0 size=     256kB time=00:00:04.69 bitrate= 447.2kbits/s speed=8.83x    \r";
        QTest::newRow("nothing") << QByteArray() << QByteArray();
        QTest::newRow("progress lines only") << progress + progress << QByteArray();
        QTest::newRow("blank lines only") << QByteArray("   \n\t\n\r\n") << QByteArray();
        QTest::newRow("a progress line after an error is no error")
            << "x.mp4: Permission denied\n" + progress << QByteArray("x.mp4: Permission denied");
        QTest::newRow("an error without a cause")
            << QByteArray("Error initializing output stream 0:0 -- \nConversion failed!\n")
            << QByteArray("Error initializing output stream 0:0 --");
        QTest::newRow("the closing line alone") << QByteArray("Conversion failed!\n") << QByteArray("Conversion failed!");
        QTest::newRow("no error line: the last line")
            << "Stream mapping:\n" + progress + "[aac @ 0x1] Qavg: 1.0\n" << QByteArray("[aac @ 0x1] Qavg: 1.0");
        QTest::newRow("a cause wins over later error lines")
            << QByteArray("out.mp4: No space left on device\nError writing trailer\nConversion failed!\n")
            << QByteArray("out.mp4: No space left on device");
        QTest::newRow("a later cause replaces an earlier one")
            << QByteArray("a: Input/output error\nb: Disk quota exceeded\nConversion failed!\n")
            << QByteArray("b: Disk quota exceeded");
        QTest::newRow("the encoder's own error text")
            << QByteArray("Error while decoding stream #0:0: Invalid data found when processing input\nConversion failed!\n")
            << QByteArray("Error while decoding stream #0:0: Invalid data found when processing input");
        QTest::newRow("an error word in any case")
            << QByteArray("Stream mapping:\nUNABLE to find a suitable output format\n[aac] Qavg: 1\n")
            << QByteArray("UNABLE to find a suitable output format");
        QTest::newRow("control characters become blanks")
            << QByteArray("\x1b[31mout.mp4: Permission denied\x1b[0m\x07\n") << QByteArray("[31mout.mp4: Permission denied [0m");
        QTest::newRow("a line without a line end at the end of the output")
            << QByteArray("Stream mapping:\nout.mp4: Not a directory") << QByteArray("out.mp4: Not a directory");
        const QByteArray longPath = "/" + QByteArray(400, 'p');
        QTest::newRow("a long line is cut at 300 bytes")
            << longPath + ": Permission denied\n" << longPath.left(300) + "...";
    }

    void lineByTheRules()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, line);
        QCOMPARE(picked(output), line);
    }

    void cleanLine_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("most");
        QTest::addColumn<QByteArray>("clean");

        QTest::newRow("line end and outer blanks go") << QByteArray("  a b  \r\n") << 300 << QByteArray("a b");
        QTest::newRow("control characters") << QByteArray("a\tb\x01" "c\x7f" "d") << 300 << QByteArray("a b c d");
        QTest::newRow("exactly the bound") << QByteArray(300, 'x') << 300 << QByteArray(300, 'x');
        QTest::newRow("one byte over the bound") << QByteArray(301, 'x') << 300 << QByteArray(300, 'x') + "...";
        // "é" is two bytes, C3 A9: a cut between them moves before the character.
        QTest::newRow("no cut inside a character")
            << QByteArray(9, 'x') + "\xc3\xa9" + "yz" << 10 << QByteArray(9, 'x') + "...";
        QTest::newRow("a whole character at the bound")
            << QByteArray(8, 'x') + "\xc3\xa9" + "yz" << 10 << QByteArray(8, 'x') + "\xc3\xa9...";
        QTest::newRow("blanks before the cut go") << QByteArray("abc   defgh") << 6 << QByteArray("abc...");
        QTest::newRow("bytes above 0x7F stay") << QByteArray("\xe8\xa7\x86\xe9\xa2\x91: No space left on device") << 300
                                               << QByteArray("\xe8\xa7\x86\xe9\xa2\x91: No space left on device");
    }

    void cleanLine()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, most);
        QFETCH(QByteArray, clean);
        QCOMPARE(QByteArray::fromStdString(EncoderOutputParser::CleanLine(raw.toStdString(), size_t(most))), clean);
    }

    void errorKinds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("cause");
        QTest::addColumn<bool>("errorLike");

        QTest::newRow("system error") << QByteArray("out.mp4: Read-only file system") << true << false;
        QTest::newRow("system error in an error line") << QByteArray("Error closing file x: No space left on device")
                                                       << true << true;
        QTest::newRow("error without cause") << QByteArray("Error initializing output stream 0:0 -- ") << false << true;
        QTest::newRow("the closing line") << QByteArray("Conversion failed!\n") << false << false;
        QTest::newRow("statistics") << QByteArray("[libx264 @ 0x5] kb/s:1418.49") << false << false;
        QTest::newRow("stream line") << QByteArray("  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))") << false
                                     << false;
    }

    void errorKinds()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, cause);
        QFETCH(bool, errorLike);
        QCOMPARE(EncoderOutputParser::NamesAnErrorCause(line.toStdString()), cause);
        QCOMPARE(EncoderOutputParser::LooksLikeAnError(line.toStdString()), errorLike);
    }
};

VIDMORA_TEST_MAIN(TestEncoderErrorLine)
#include "tst_encodererrorline.moc"
