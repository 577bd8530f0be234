// ctest-timeout: 180
// ctest-labels: slow
// The whole road of one file with the real encoder: picked in the file dialog, settled in the settings
// dialog, run, and arrived in the completed table as the container, codecs, frame size and (roughly)
// the size the dialog announced.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/SettingWindow1File.h"
#include "ui/Widget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

struct Announced
{
    bool shown = false;
    QString resolution;
    QString size;
    QString output;
};

// Picks the file, chooses quality and format in the settings dialog and starts.
void addVideo(Widget& window, const QString& path, const QString& quality, const QString& format, Announced& seen)
{
    WindowDriver::answerFileDialog(path, [&seen, quality, format]() {
        WindowDriver::onModal<SettingWindow1File>([&seen, quality, format](SettingWindow1File* settings) {
            seen.shown = true;
            settings->QualityCombo()->setCurrentText(quality);
            settings->FormatCombo()->setCurrentText(format);
            seen.resolution = settings->OutputResolutionLabel()->text();
            seen.size = settings->OutputSizeLabel()->text();
            seen.output = QString::fromStdString(settings->GetOutputFile());
            QTest::mouseClick(settings->StartButton(), Qt::LeftButton);
        });
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAdd1File")), Qt::LeftButton);
}

// "255.85KB" -> bytes (to the two decimals shown).
double bytesOf(const QString& friendly)
{
    static const QList<QPair<QString, double>> units = {
        {"KB", 1024.0}, {"MB", 1024.0 * 1024}, {"GB", 1024.0 * 1024 * 1024}, {"B", 1.0}};
    for (const auto& unit : units) {
        if (friendly.endsWith(unit.first))
            return friendly.left(friendly.size() - unit.first.size()).toDouble() * unit.second;
    }
    return -1;
}

QJsonObject probe(const QString& file)
{
    QProcess ffprobe;
    ffprobe.start(TestSupport::ffprobeProgram(),
                  {"-v", "error", "-show_entries", "format=format_name:stream=codec_type,codec_name,width,height",
                   "-of", "json", file});
    if (!ffprobe.waitForFinished(30000))
        return QJsonObject();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

using TestSupport::waitFor;

} // namespace

class TestAddVideoEncode : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString outDir;
    QString input;

private slots:
    void initTestCase()
    {
        outDir = work.path() + QStringLiteral("/out put");
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        // A moving pattern whose bitrate lies above the 90% row, so that the encoder is asked for
        // the row's bitrate and the estimate is row bitrate x duration.
        TestSupport::Clip clip(640, 360, 3.0);
        clip.pattern = QStringLiteral("testsrc2");
        input = TestSupport::makeClip(clip, work.path() + QStringLiteral("/视频"), QStringLiteral("road clip.mp4"));
        QVERIFY(!input.isEmpty());
    }

    void cleanup() { ModalHelper::closeAllModals(); }

    void chosenQualityAndFormatArriveInCompleted_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("longName");
        QTest::newRow("mkv") << ".mkv" << "matroska,webm" << false;
        QTest::newRow("mp4") << ".mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << false;
        QTest::newRow("flv") << ".flv" << "flv" << false;
        QTest::newRow("avi") << ".avi" << "avi" << false;
        QTest::newRow("ts") << ".ts" << "mpegts" << false;
        // 82 Chinese characters are 246 bytes: with "_output.mp4" one too many for a name of the file
        // system, so the encoder writes the name with one character less.
        QTest::newRow("mp4, a name of 82 Chinese characters") << ".mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << true;
    }

    void chosenQualityAndFormatArriveInCompleted()
    {
        QFETCH(QString, format);
        QFETCH(QString, container);
        QFETCH(bool, longName);

        const QString character(QChar(0x89C6));
        QString source = input;
        QString outputStem = QStringLiteral("road clip");
        if (longName) {
            source = QFileInfo(input).path() + QLatin1Char('/') + character.repeated(82) + QStringLiteral(".mp4");
            QFile::remove(source);
            QVERIFY(QFile::copy(input, source));
            outputStem = character.repeated(81);
        }

        Widget window;
        window.show();
        const int rowsBefore = window.UIOp_GetRowCount_Running();
        Announced seen;
        addVideo(window, source, QStringLiteral("90%"), format, seen);
        QVERIFY(seen.shown);
        QCOMPARE(seen.output, outDir + QLatin1Char('/') + outputStem + QStringLiteral("_output") + format);

        // Listed at once, before any snapshot.
        QCOMPARE(window.UIOp_GetRowCount_Running(), rowsBefore + 1);
        const std::string id = window.UIOp_GetJobID(JobTable::Transcoding, rowsBefore);
        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        QVERIFY(job != nullptr);
        std::shared_ptr<JobFile> record = job->GetJobFile();
        QCOMPARE(record->GetQuality(), std::string("90"));
        QCOMPARE(QString::fromStdString(record->GetOutputFormat()), format);
        QCOMPARE(record->GetOutputCodec(), std::string("h264"));
        QCOMPARE(QString::fromStdString(record->GetOutputFile()), seen.output);
        QCOMPARE(QString::fromStdString(record->GetInputFile()), source);

        QVERIFY2(waitFor([&]() { return window.UIOp_GetJobRow_Completed(id) >= 0; }, 90000),
                 "the job did not reach the completed table");
        QCOMPARE(window.UIOp_GetJobRow_Running(id), -1);
        QVERIFY(record->IsCompleted());

        const QJsonObject report = probe(seen.output);
        QCOMPARE(report.value("format").toObject().value("format_name").toString(), container);
        QString video, audio, size;
        for (const QJsonValue& s : report.value("streams").toArray()) {
            const QJsonObject stream = s.toObject();
            if (stream.value("codec_type").toString() == QLatin1String("video")) {
                video = stream.value("codec_name").toString();
                size = QStringLiteral("%1x%2").arg(stream.value("width").toInt()).arg(stream.value("height").toInt());
            } else if (stream.value("codec_type").toString() == QLatin1String("audio")) {
                audio = stream.value("codec_name").toString();
            }
        }
        QCOMPARE(video, QStringLiteral("h264"));
        QCOMPARE(audio, QStringLiteral("aac"));
        QCOMPARE(size, seen.resolution);

        // The estimate is bitrate x duration. The encoder's average-bitrate control lands within a
        // few percent on a 3 s clip, and the containers add up to about 15 % (TS packets) on top.
        const double announced = bytesOf(seen.size);
        const double actual = QFileInfo(seen.output).size();
        QVERIFY(announced > 0);
        QVERIFY2(actual > 0.75 * announced && actual < 1.25 * announced,
                 qPrintable(QStringLiteral("announced %1, written %2").arg(seen.size).arg(actual)));
    }

    // A second video added while one is encoding is listed at once and waits in the queue.
    void secondVideoWaitsInTheQueue()
    {
        const QString longInput =
            TestSupport::makeClip(TestSupport::Clip(640, 360, 60.0), work.path(), QStringLiteral("long.mp4"));
        QVERIFY(!longInput.isEmpty());

        Widget window;
        window.show();
        Announced first, second;
        addVideo(window, longInput, QStringLiteral("95%(recommended)"), QStringLiteral(".mp4"), first);
        const int firstRow = window.UIOp_GetRowCount_Running() - 1;
        const std::string firstId = window.UIOp_GetJobID(JobTable::Transcoding, firstRow);
        JobManager::JobPtr running = JobManager::Instance().FindJob(firstId);
        QVERIFY(running && running->IsRunning());

        addVideo(window, input, QStringLiteral("95%(recommended)"), QStringLiteral(".mkv"), second);
        QVERIFY(second.shown);
        QCOMPARE(window.UIOp_GetRowCount_Running(), firstRow + 2);
        const std::string secondId = window.UIOp_GetJobID(JobTable::Transcoding, firstRow + 1);
        JobManager::JobPtr queued = JobManager::Instance().FindJob(secondId);
        QVERIFY(queued != nullptr);
        QVERIFY(queued->IsQueueing());
        QVERIFY(!queued->IsRunning());
        // Its name is taken from now on.
        QVERIFY(QFile::exists(second.output));

        JobManager::Instance().StopJob(secondId);
        JobManager::Instance().StopJob(firstId);
        QVERIFY(!running->IsRunning());
    }
};

VIDMORA_GUI_TEST_MAIN(TestAddVideoEncode)
#include "tst_addvideo_encode.moc"
