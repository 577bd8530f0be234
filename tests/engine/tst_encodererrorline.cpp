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

// The mark of a cut, "…".
const QByteArray kMark = "\xe2\x80\xa6";

QByteArray picked(const QByteArray& raw)
{
    EncoderOutputParser::ErrorLine errorLine("out.mp4");
    for (const std::string& line : runnerLines(raw))
        errorLine.Feed(line);
    return QByteArray::fromStdString(errorLine.Text());
}

} // namespace

class TestEncoderErrorLine : public QObject
{
    Q_OBJECT

private slots:
    // Each transcript was written by the real encoder (see tests/fixtures/FIXTURES.md): the line that
    // tells why it failed, and its report that it could not write the output.
    void lineFromARecordedTranscript_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("output"); // as the command named it
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("writeError");

        QTest::newRow("output folder missing")
            << "encoder_transcript_output_missing.txt" << QByteArray("/nonexistent/x/out.mp4")
            << QByteArray("/nonexistent/x/out.mp4: No such file or directory") << QByteArray();
        QTest::newRow("output folder is a regular file")
            << "encoder_transcript_not_a_directory.txt" << QByteArray("notafolder/out.mp4")
            << QByteArray("notafolder/out.mp4: Not a directory") << QByteArray();
        QTest::newRow("read-only file system")
            << "encoder_transcript_read_only_fs.txt" << QByteArray("ro/out.mp4") << QByteArray("ro/out.mp4: Read-only file system")
            << QByteArray();
        QTest::newRow("permission denied")
            << "encoder_transcript_permission_denied.txt" << QByteArray("/sys/out.mp4")
            << QByteArray("/sys/out.mp4: Permission denied") << QByteArray();
        // The header's write fails; "Error initializing output stream 0:0 -- " and the closing
        // "Conversion failed!" come after it and name no cause. The encoder exits 1 there.
        QTest::newRow("device full at the header")
            << "encoder_transcript_device_full.txt" << QByteArray("full.mp4")
            << QByteArray("Could not write header for output file #0 (incorrect codec parameters ?): No space left on device")
            << QByteArray();
        // Progress lines, three errors among the statistics, then "Conversion failed!": the last cause;
        // the first packet that could not be written is the first report.
        QTest::newRow("file system full half-way")
            << "encoder_transcript_disk_full_midway.txt" << QByteArray("small/out.mp4")
            << QByteArray("Error closing file small/out.mp4: No space left on device")
            << QByteArray("av_interleaved_write_frame(): No space left on device");
        // The encoder exits 0 after each of these two.
        QTest::newRow("disk full at the trailer")
            << "encoder_transcript_trailer_no_space.txt" << QByteArray("/tmp/oc/out.mkv")
            << QByteArray("Error closing file /tmp/oc/out.mkv: No space left on device")
            << QByteArray("Error writing trailer of /tmp/oc/out.mkv: No space left on device");
        // "Unable to re-open out.mp4 output file for shifting data" names no cause; the trailer's line does.
        QTest::newRow("an MP4 that cannot be read again to move its index")
            << "encoder_transcript_faststart_unreadable.txt" << QByteArray("out.mp4")
            << QByteArray("Error writing trailer of out.mp4: Permission denied")
            << QByteArray("Error writing trailer of out.mp4: Permission denied");
        // A run that converted: no line names an error, the last one that is no progress line stands.
        QTest::newRow("a whole run") << "encoder_transcript_720p.txt" << QByteArray("out720.mp4")
                                     << QByteArray("[aac @ 0x5653c4d867c0] Qavg: 57046.246") << QByteArray();
    }

    void lineFromARecordedTranscript()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, writeError);
        const QByteArray raw = fixtureBytes(fixture);
        QVERIFY(!raw.isEmpty());
        EncoderOutputParser::ErrorLine errorLine(output.toStdString());
        for (const std::string& piece : runnerLines(raw))
            errorLine.Feed(piece);
        QCOMPARE(QByteArray::fromStdString(errorLine.Text()), line);
        QCOMPARE(QByteArray::fromStdString(errorLine.WriteError()), writeError);
    }

    // Which lines report that the run's output could not be written: the encoder's own texts at the
    // line's very start or after one "[name @ address]" context, naming the run's output where they
    // name a file, in FFmpeg 5's words and (after a context only) in those of later versions. The input's
    // metadata dump prints every tag indented, whatever its key and value; a stream's title too.
    void outputWriteErrors_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("output"); // the run's, as the job names it
        QTest::addColumn<bool>("writeError");

        const QByteArray out = "/v/out.mp4";
        QTest::newRow("a packet") << QByteArray("av_interleaved_write_frame(): No space left on device\n") << out << true;
        QTest::newRow("the trailer") << QByteArray("Error writing trailer of /v/out.mp4: No space left on device") << out
                                     << true;
        QTest::newRow("closing") << QByteArray("Error closing file /v/out.mp4: Input/output error") << out << true;
        QTest::newRow("opening again")
            << QByteArray("[mp4 @ 0x5599eaf6f4c0] Unable to re-open /v/out.mp4 output file for shifting data") << out << true;
        QTest::newRow("the trailer, after a context")
            << QByteArray("[mp4 @ 0x55a169bad700] Error writing trailer of /v/out.mp4: No space left on device") << out << true;
        QTest::newRow("a packet, after a context")
            << QByteArray("[mp4 @ 0x55a169bad700] av_interleaved_write_frame(): Input/output error") << out << true;
        QTest::newRow("opening again, without a context")
            << QByteArray("Unable to re-open /v/out.mp4 output file for shifting data") << out << true;
        // The program passes a relative output as "file:<path>", and the encoder names it so.
        QTest::newRow("the trailer of a relative output")
            << QByteArray("Error writing trailer of file:out.mkv: No space left on device") << QByteArray("out.mkv") << true;
        QTest::newRow("closing a relative output")
            << QByteArray("Error closing file file:out.mkv: No space left on device") << QByteArray("out.mkv") << true;
        QTest::newRow("opening a relative output again")
            << QByteArray("[mp4 @ 0x5599eaf6f4c0] Unable to re-open file:out.mp4 output file for shifting data")
            << QByteArray("out.mp4") << true;
        QTest::newRow("a relative output named as it is")
            << QByteArray("Error writing trailer of out.mkv: No space left on device") << QByteArray("out.mkv") << true;
        QTest::newRow("later words, the trailer")
            << QByteArray("[out#0/mp4 @ 0x55d1c5b1e2c0] Error writing trailer: No space left on device") << out << true;
        QTest::newRow("later words, closing")
            << QByteArray("[out#0/mp4 @ 0x55d1c5b1e2c0] Error closing file: No space left on device") << out << true;
        QTest::newRow("later words, a packet")
            << QByteArray("[vost#0:0/libx264 @ 0x55d1c5a9c0c0] Error submitting a packet to the muxer: No space left on device")
            << out << true;
        QTest::newRow("later words, muxing") << QByteArray("[out#0/mp4 @ 0x1] Error muxing a packet") << out << true;
        QTest::newRow("a folder named like a report")
            << QByteArray("[mp4 @ 0x1] Unable to re-open /v/Error writing trailer/x.mp4 output file for shifting data")
            << QByteArray("/v/Error writing trailer/x.mp4") << true;
        // Tags of the input's (and output's) metadata dump, by key and by value, and streams' titles.
        QTest::newRow("a tag named like a report") << QByteArray("    Error writing trailer: of a poem") << out << false;
        QTest::newRow("a title like a report") << QByteArray("    title           : Error closing file a.mp4: x")
                                               << QByteArray("a.mp4") << false;
        QTest::newRow("a tag naming the output") << QByteArray("    Error writing trailer of /v/out.mp4: No space left on device")
                                                 << out << false;
        QTest::newRow("a tag's value naming the output")
            << QByteArray("    comment         : Error closing file /v/out.mp4: No space left on device") << out << false;
        QTest::newRow("a tag named like a packet's report")
            << QByteArray("    av_interleaved_write_frame(): No space left on device") << out << false;
        QTest::newRow("a stream's title like a packet's report")
            << QByteArray("      title           : av_interleaved_write_frame(): No space left on device") << out << false;
        QTest::newRow("a stream's handler like a muxer's report")
            << QByteArray("      handler_name    : [mp4 @ 0x55d1c5b1e2c0] Unable to re-open /v/out.mp4 output file for shifting data")
            << out << false;
        QTest::newRow("a tag named like a muxer's report")
            << QByteArray("    [mp4 @ 0x5599eaf6f4c0] Unable to re-open /v/out.mp4 output file for shifting data: x") << out
            << false;
        QTest::newRow("indented, with a tab") << QByteArray("\tError closing file /v/out.mp4: No space left on device")
                                              << out << false;
        // Another file than the run's output.
        QTest::newRow("the trailer of another file")
            << QByteArray("Error writing trailer of /v/other.mp4: No space left on device") << out << false;
        QTest::newRow("closing a file whose name begins like the output's")
            << QByteArray("Error closing file /v/out.mp4.bak: No space left on device") << out << false;
        QTest::newRow("opening another file again")
            << QByteArray("[mp4 @ 0x1] Unable to re-open /v/other.mp4 output file for shifting data") << out << false;
        QTest::newRow("no output known") << QByteArray("Error writing trailer of : No space left on device") << QByteArray()
                                         << false;
        // Later words stand only after a context.
        QTest::newRow("later words without a context, the trailer")
            << QByteArray("Error writing trailer: No space left on device") << out << false;
        QTest::newRow("later words without a context, muxing") << QByteArray("Error muxing a packet") << out << false;
        QTest::newRow("later words after brackets that are no context")
            << QByteArray("[chapter 1] Error muxing a packet") << out << false;
        QTest::newRow("later words after a context without an address")
            << QByteArray("[out#0/mp4 @ 0xzz] Error muxing a packet") << out << false;
        // Not about writing the output.
        QTest::newRow("decoding the input")
            << QByteArray("Error while decoding stream #0:0: Invalid data found when processing input") << out << false;
        QTest::newRow("the header, after which the encoder exits 1")
            << QByteArray("Could not write header for output file #0 (incorrect codec parameters ?): No space left on device")
            << out << false;
        QTest::newRow("a file named like a report")
            << QByteArray("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'Error closing file.mp4':") << out << false;
        QTest::newRow("opening an input again") << QByteArray("[hls @ 0x1] Unable to re-open the playlist") << out << false;
        QTest::newRow("the closing line") << QByteArray("Conversion failed!") << out << false;
        QTest::newRow("progress") << QByteArray("frame=   50 fps=0.0 q=29.0 size=0kB time=00:00:01.92 speed=3.8x") << out
                                  << false;
    }

    void outputWriteErrors()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, output);
        QFETCH(bool, writeError);
        QCOMPARE(EncoderOutputParser::IsOutputWriteError(line.toStdString(), output.toStdString()), writeError);
    }

    // Of several reports, the first that names a cause is kept, else the first; they leave the line
    // that tells why the encoder failed as it was.
    void writeErrorByTheRules_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("writeError");

        QTest::newRow("none") << QByteArray("Stream mapping:\n[aac @ 0x1] Qavg: 1.0\n") << QByteArray();
        QTest::newRow("the first with a cause")
            << QByteArray("[mp4 @ 0x1] Unable to re-open o.mp4 output file for shifting data\n"
                          "Error writing trailer of o.mp4: Permission denied\nError closing file o.mp4: Bad file descriptor\n")
            << QByteArray("Error writing trailer of o.mp4: Permission denied");
        QTest::newRow("none with a cause: the first")
            << QByteArray("[mp4 @ 0x1] Unable to re-open o.mp4 output file for shifting data\n[out @ 0x1] Error muxing a packet\n")
            << QByteArray("[mp4 @ 0x1] Unable to re-open o.mp4 output file for shifting data");
        QTest::newRow("an error of another kind is no report")
            << QByteArray("o.mp4: No space left on device\nConversion failed!\n") << QByteArray();
        // The input's tags come before any report, and are none.
        const QByteArray tags = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n  Metadata:\n"
                                "    Error writing trailer of o.mp4: No space left on device\n"
                                "    title           : Error closing file o.mp4: Bad file descriptor\n";
        QTest::newRow("tags that read like reports") << tags << QByteArray();
        QTest::newRow("the report after tags that read like reports")
            << tags + "Error writing trailer of o.mp4: Input/output error\n"
            << QByteArray("Error writing trailer of o.mp4: Input/output error");
    }

    void writeErrorByTheRules()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, writeError);
        EncoderOutputParser::ErrorLine errorLine("o.mp4");
        for (const std::string& line : runnerLines(output))
            errorLine.Feed(line);
        QCOMPARE(QByteArray::fromStdString(errorLine.WriteError()), writeError);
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
        // The cause stays: the cut falls in the middle (the path has no folders to cut in).
        const QByteArray longPath = "/" + QByteArray(400, 'p');
        QTest::newRow("a long line is cut at 300 bytes, in its middle")
            << longPath + ": Permission denied\n" << longPath.left(148) + kMark + QByteArray(130, 'p') + ": Permission denied";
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
        // The mark is three bytes of the bound; the cut takes the middle.
        QTest::newRow("one byte over the bound") << QByteArray(301, 'x') << 300
                                                 << QByteArray(148, 'x') + kMark + QByteArray(149, 'x');
        // "é" is two bytes, C3 A9: a cut that would begin or end between them takes the whole character.
        QTest::newRow("a cut that begins inside a character")
            << QByteArray("ab\xc3\xa9" "cdefghij") << 10 << QByteArray("ab") + kMark + "ghij";
        QTest::newRow("a cut that ends inside a character")
            << QByteArray("abcdefgh\xc3\xa9" "ijk") << 10 << QByteArray("abc") + kMark + "ijk";
        QTest::newRow("a whole character after the cut")
            << QByteArray(8, 'x') + "\xc3\xa9" + "yz" << 10 << QByteArray("xxx") + kMark + "\xc3\xa9yz";
        // The folders of a path are cut, in their middle; its first folder, the file's name and the cause stay.
        QTest::newRow("inside the folders")
            << QByteArray("Error closing file /aaaaaaaaaa/bbbbbbbbbb/c.mp4: No space left on device") << 60
            << QByteArray("Error closing file /aaa") + kMark + "bbb/c.mp4: No space left on device";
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

    // A line that names a long path keeps, within its 300 bytes, its start (what went wrong), the
    // path's first folder, the file's own name and what follows it (the cause): the cut falls inside
    // the path's folders, on a character boundary, marked once. Each multibyte row is shifted by 0 to 3
    // bytes, so that the cut meets every byte of a character.
    void aLongPathKeepsTheReason_data()
    {
        QTest::addColumn<QByteArray>("head");    // before the path
        QTest::addColumn<QByteArray>("folder");  // one folder's name, repeated
        QTest::addColumn<int>("depth");
        QTest::addColumn<QByteArray>("name");    // the file's own name
        QTest::addColumn<QByteArray>("tail");    // after the path

        QTest::newRow("ASCII, after a message") << QByteArray("Error closing file ") << QByteArray(40, 'L') << 10
                                                << QByteArray("clip_output.mp4") << QByteArray(": No space left on device");
        QTest::newRow("ASCII, the path first") << QByteArray() << QByteArray("folder") << 80 << QByteArray("out.mp4")
                                               << QByteArray(": Permission denied");
        QTest::newRow("ASCII, no cause after the path")
            << QByteArray("[mp4 @ 0x5599eaf6f4c0] Unable to re-open ") << QByteArray("Videos") << 60
            << QByteArray("out.mp4") << QByteArray(" output file for shifting data");
        QTest::newRow("ASCII, a cause with a slash") << QByteArray() << QByteArray("folder") << 60 << QByteArray("out.mp4")
                                                     << QByteArray(": Input/output error");
        const QByteArray chinese = "\xe8\xa7\x86\xe9\xa2\x91\xe6\x96\x87\xe4\xbb\xb6"; // 视频文件, 12 bytes
        const QByteArray emoji = "\xf0\x9f\x8e\xac\xf0\x9f\x8e\xa5";                 // two 4-byte characters
        const QByteArray accented = "vid\xc3\xa9os";                                 // "vidéos"
        for (int shift = 0; shift < 4; ++shift) {
            const QByteArray head = "Error writing trailer of " + QByteArray(shift, 'x');
            QTest::newRow(qPrintable(QStringLiteral("Chinese, shifted by %1").arg(shift)))
                << head << chinese << 30 << chinese + "_output.mp4" << QByteArray(": No space left on device");
            QTest::newRow(qPrintable(QStringLiteral("four-byte characters, shifted by %1").arg(shift)))
                << head << emoji << 40 << emoji + ".mkv" << QByteArray(": No space left on device");
            QTest::newRow(qPrintable(QStringLiteral("two-byte characters, shifted by %1").arg(shift)))
                << head << accented << 50 << accented + ".ts" << QByteArray(": No space left on device");
        }
    }

    void aLongPathKeepsTheReason()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, folder);
        QFETCH(int, depth);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, tail);
        QByteArray path;
        for (int i = 0; i < depth; ++i)
            path += "/" + folder;
        path += "/" + name;
        const QByteArray line = head + path + tail;
        QVERIFY(line.size() > 400);

        const QByteArray cut = QByteArray::fromStdString(EncoderOutputParser::CleanLine(line.toStdString()));
        // A cut widened to whole characters loses up to three bytes more at each of its ends.
        QVERIFY2(cut.size() <= 300 && cut.size() >= 294, qPrintable(QString::number(cut.size())));
        QCOMPARE(cut.count(kMark), 1);
        // Whole characters only: a broken sequence would not come back the same from UTF-16.
        QCOMPARE(QString::fromUtf8(cut).toUtf8(), cut);
        const int at = cut.indexOf(kMark);
        const QByteArray before = cut.left(at);
        const QByteArray after = cut.mid(at + kMark.size());
        QVERIFY(line.startsWith(before));
        QVERIFY(line.endsWith(after));
        QVERIFY2(before.startsWith(head + "/" + folder.left(1)), before.constData());
        QVERIFY2(after.endsWith("/" + name + tail), after.constData());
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
