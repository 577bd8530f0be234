// ctest-labels: slow
// ctest-timeout: 120
// ctest-sources: JobTestSupport.cpp
// Inputs whose tags read like the encoder's reports that it could not write its output: the encoder
// prints every tag in its metadata dump, and none of those lines is a report, so a real job of each
// input completes with a whole output.
#include "tests/common/TestMain.h"

#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "tests/common/Clips.h"
#include "tests/engine/JobTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

using namespace JobTest;

namespace {

using Tag = QPair<QString, QString>; // key, value

// Every form of the encoder's reports, as it would print it for `output`: the part before ": " and
// the part after it ("" for a report without one). The later versions' forms carry their context.
QVector<Tag> reportsFor(const QString& output)
{
    const QString cause = QStringLiteral("No space left on device");
    return {
        {QStringLiteral("Error writing trailer of ") + output, cause},
        {QStringLiteral("Error closing file ") + output, cause},
        {QStringLiteral("av_interleaved_write_frame()"), cause},
        {QStringLiteral("[mp4 @ 0x55d1c5b1e2c0] Unable to re-open ") + output +
             QStringLiteral(" output file for shifting data"),
         QString()},
        {QStringLiteral("Error writing trailer"), QStringLiteral("of a poem")},
        {QStringLiteral("[out#0/mp4 @ 0x55d1c5b1e2c0] Error closing file"), cause},
        {QStringLiteral("[out#0/mp4 @ 0x55d1c5b1e2c0] Error muxing a packet"), QString()},
        {QStringLiteral("[vost#0:0/libx264 @ 0x55d1c5a9c0c0] Error submitting a packet to the muxer"), cause},
    };
}

QString wholeLine(const Tag& report)
{
    return report.second.isEmpty() ? report.first : report.first + QStringLiteral(": ") + report.second;
}

// How the encoder writes a Matroska tag's name: upper case, blanks as "_".
QByteArray matroskaTagName(const QString& key)
{
    return key.toUpper().replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8();
}

// Gives the Matroska file's tags the names `keys`, in place of the names the encoder wrote (which are
// as long), as other tools write them. The file has no checksums (the encoder was asked for none).
bool renameMatroskaTags(const QString& path, const QStringList& keys, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    for (const QString& key : keys) {
        const QByteArray written = matroskaTagName(key);
        if (bytes.count(written) != 1) {
            why = QStringLiteral("the tag name %1 is in the file %2 times")
                      .arg(QString::fromUtf8(written))
                      .arg(bytes.count(written));
            return false;
        }
        bytes.replace(written, key.toUtf8());
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        why = file.errorString();
        return false;
    }
    return true;
}

// The prober's dump of the file's streams and tags, in the same form as the encoder's (standard error).
QString dumpOf(const QString& path)
{
    QProcess prober;
    prober.start(TestSupport::ffprobeProgram(), {QStringLiteral("-hide_banner"), path});
    if (!prober.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(prober.readAllStandardError());
}

} // namespace

class TestTaggedInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each input carries every form, naming the very output of its job: as tags' keys (the dump line is
    // then the whole report, indented), or as values of the title, the comment, other tags and the
    // streams' own titles (MP4: their handler names).
    void aTaggedInputCompletes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("asKeys");
        for (const char* extension : {"mp4", "mkv"}) {
            const QString e = QString::fromLatin1(extension);
            QTest::newRow(qPrintable(e + QStringLiteral(", every report as a tag's key"))) << e << true;
            QTest::newRow(qPrintable(e + QStringLiteral(", every report as a tag's value or a title"))) << e << false;
        }
    }

    void aTaggedInputCompletes()
    {
        QFETCH(QString, extension);
        QFETCH(bool, asKeys);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("tagged%1").arg(++round));
        QVERIFY(QDir().mkpath(folder));
        const QString output = folder + QStringLiteral("/in_output.") + extension;
        const bool mp4 = extension == QLatin1String("mp4");
        const QVector<Tag> reports = reportsFor(output);

        // The smallest size the quality tables convert.
        TestSupport::Clip shape(640, 360, 1.0);
        shape.extension = extension;
        // An MP4 keeps tags of any name only as "metadata tags"; the Matroska file gets no checksums,
        // so that its tags can be renamed in place.
        shape.extraArgs << (mp4 ? QStringList{QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags")}
                                : QStringList{QStringLiteral("-write_crc32"), QStringLiteral("0")});
        QStringList keys;
        QStringList dumpLines; // as the dump shows them, without their indent
        if (asKeys) {
            for (const Tag& report : reports) {
                // A tag needs a value; the report's own cause, or a word.
                const QString value = report.second.isEmpty() ? QStringLiteral("x") : report.second;
                shape.extraArgs << QStringLiteral("-metadata") << report.first + QLatin1Char('=') + value;
                keys << report.first;
                dumpLines << report.first + QStringLiteral(": ") + value;
            }
        } else {
            const QString streamTitle = mp4 ? QStringLiteral("handler_name") : QStringLiteral("title");
            for (int i = 0; i < reports.size(); ++i) {
                const QString line = wholeLine(reports.at(i));
                QString option = QStringLiteral("-metadata");
                QString key = QStringLiteral("note%1").arg(i);
                if (i == 0) {
                    key = QStringLiteral("title");
                } else if (i == 1) {
                    key = QStringLiteral("comment");
                } else if (i == 2 || i == 3) {
                    option = i == 2 ? QStringLiteral("-metadata:s:v:0") : QStringLiteral("-metadata:s:a:0");
                    key = streamTitle;
                }
                shape.extraArgs << option << key + QLatin1Char('=') + line;
                dumpLines << line;
            }
        }
        const QString input = TestSupport::makeClip(shape, folder, QStringLiteral("in.") + extension);
        QVERIFY(!input.isEmpty());
        if (asKeys && !mp4) {
            QString why;
            QVERIFY2(renameMatroskaTags(input, keys, why), qPrintable(why));
        }
        // The input holds the tags: the dump prints each of them.
        const QString dump = dumpOf(input);
        for (const QString& line : dumpLines) {
            QVERIFY2(dump.contains(QStringLiteral(" ") + line + QLatin1Char('\n')),
                     qPrintable(line + QStringLiteral("\n") + dump));
        }

        verifyCompleted(realEncode(input, output, 60000), output, shape.duration);
    }
};

VIDMORA_TEST_MAIN(TestTaggedInput)
#include "tst_taggedinput.moc"
