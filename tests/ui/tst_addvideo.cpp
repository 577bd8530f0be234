// ctest-timeout: 180
// The road of a new video, on the job tables as the window builds them, with the real file dialog, the
// real probe and the settings dialog: every refusal, cancelling on the way, and the choice of a free
// output name. (The window's own button is driven by the encoding tests of the same road.)
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/common/TmpfsMount.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/AddVideo.h"
#include "ui/SettingWindow1File.h"
#include "ui/WaitingLoadingFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <climits>
#include <memory>

namespace {

// What one pass through the add flow met.
struct AddSeen
{
    WindowDriver::BoxSeen box;
    bool settingsShown = false;
    QString proposedOutput;
    // The folder the file dialog started in.
    QString dialogStart;
};

int jobFileCount()
{
    return QDir(QString::fromStdString(GetAppJobFileDir())).entryList({"*.jobfile"}, QDir::Files).size();
}

// The job tables and the road of a new video that adds its jobs to them.
struct AddVideoFixture : JobTablesFixture
{
    AddVideo road{tables, &host};
};

// Starts the road as "Add Video" does, picks `path` in the file dialog and then either records the
// refusal box or runs `inSettings` on the settings dialog (which must close it).
void addVideo(AddVideoFixture& window, const QString& path, AddSeen& seen,
              std::function<void(SettingWindow1File*)> inSettings)
{
    WindowDriver::answerFileDialog(path, [&seen, inSettings]() {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            seen.dialogStart = dialog->directory().absolutePath();
        WindowDriver::onModalWhere(
            [](QWidget* w) { return qobject_cast<QMessageBox*>(w) || qobject_cast<SettingWindow1File*>(w); },
            [&seen, inSettings](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    seen.box.shown = true;
                    seen.box.title = box->windowTitle();
                    seen.box.text = box->text();
                    box->button(QMessageBox::Ok)->click();
                    return;
                }
                auto* settings = qobject_cast<SettingWindow1File*>(w);
                seen.settingsShown = true;
                seen.proposedOutput = QString::fromStdString(settings->GetOutputFile());
                inSettings(settings);
            });
    });
    window.road.on_btnAdd1File_clicked();
}

void cancelSettings(SettingWindow1File* settings)
{
    settings->CancelButton()->click();
}

QString settingsFile()
{
    return QString::fromStdString(GetAppBaseDir()) + QStringLiteral("/UserSettings.config");
}

// The folder the next add dialog starts in, as the settings file keeps it for the next start.
QString storedAddDialogFolder()
{
    UserSettings fromDisk(settingsFile().toStdString());
    return QString::fromStdString(fromDisk.GetAddVideoDir());
}

// A short clip of the given width, 16 pixels high. Its codec takes odd widths, which the usual one
// does not.
QString clipOfWidth(int width, const QString& dir, const QString& name)
{
    TestSupport::Clip clip;
    clip.width = width;
    clip.height = 16;
    clip.duration = 0.4;
    clip.rate = QStringLiteral("5");
    clip.extraArgs = QStringList{"-c:v", "ffv1"};
    return TestSupport::makeClip(clip, dir, name);
}

} // namespace

class TestAddVideo : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString outDir;
    QString mp4;

private slots:
    void initTestCase()
    {
        outDir = work.path() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        mp4 = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!mp4.isEmpty());
    }

    void cleanup()
    {
        // A test whose road ended before its dialog (a cancelled file dialog) leaves its answer
        // waiting; it must not answer the next test's dialog.
        ModalHelper::cancelPending();
        ModalHelper::closeAllModals();
        // Each test starts its window without the jobs of the one before.
        TestSupport::removeStoredJobs();
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");

        const QString dir = work.path();
        auto copyAs = [&](const QString& name) {
            const QString target = dir + QLatin1Char('/') + name;
            QFile::remove(target);
            QFile::copy(mp4, target);
            return target;
        };
        auto wide = [&](int width, const QString& name) { return clipOfWidth(width, dir, name); };
        QFile text(dir + QStringLiteral("/notes.txt"));
        text.open(QIODevice::WriteOnly);
        text.write("just some text\n");
        text.close();

        QTest::newRow("qlv with video inside") << copyAs(QStringLiteral("clip.qlv"))
                                               << "qlv is in Tencent's private format and currently not supported!";
        QTest::newRow("qsv with video inside") << copyAs(QStringLiteral("clip.qsv"))
                                               << "qsv is a private format of iQiyi and is currently not supported!";
        using TestSupport::OddClip;
        QTest::newRow("not media") << TestSupport::makeOddClip(OddClip::NotMedia, dir, QStringLiteral("noise.webm"))
                                   << "Non video files are not supported!";
        QTest::newRow("text file") << text.fileName() << "Non video files are not supported!";
        QTest::newRow("audio only") << TestSupport::makeOddClip(OddClip::AudioOnly, dir, QStringLiteral("tone.m4a"))
                                    << "Not support audio only file!";
        QTest::newRow("audio with cover art")
            << TestSupport::makeOddClip(OddClip::AudioWithCover, dir, QStringLiteral("song.m4a"))
            << "Not support audio only file!";
        QTest::newRow("width 4501") << wide(4501, QStringLiteral("w4501.mkv"))
                                    << "Resolution larger than 4k are not supported (4k and below are supported)!";
        QTest::newRow("width 479") << wide(479, QStringLiteral("w479.mkv"))
                                   << "Video width less than 480 are not supported!";
    }

    void refusedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QVERIFY(QFile::exists(file));
        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        addVideo(window, file, seen, cancelSettings);
        QVERIFY2(seen.box.shown, "no refusal box");
        QVERIFY(!seen.settingsShown);
        QCOMPARE(seen.box.title, QStringLiteral("Information"));
        QCOMPARE(seen.box.text, text);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
        QCOMPARE(jobFileCount(), jobs);
    }

    void acceptedFilesReachTheSettings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("firstQuality");
        const QString dir = work.path();
        auto wide = [&](int width, const QString& name) { return clipOfWidth(width, dir, name); };
        const QString upper = dir + QStringLiteral("/clip.QLV");
        QFile::remove(upper);
        QFile::copy(mp4, upper);
        QTest::newRow("width 4500") << wide(4500, QStringLiteral("w4500.mkv")) << "99%";
        QTest::newRow("width 480") << wide(480, QStringLiteral("w480.mkv")) << "99%";
        QTest::newRow("upper-case QLV") << upper << "99%";
    }

    // Cancelling the settings dialog leaves no job file and no row behind.
    void acceptedFilesReachTheSettings()
    {
        QFETCH(QString, file);
        QFETCH(QString, firstQuality);
        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        QString first;
        addVideo(window, file, seen, [&first](SettingWindow1File* settings) {
            first = settings->QualityCombo()->itemText(0);
            settings->CancelButton()->click();
        });
        QVERIFY(!seen.box.shown);
        QVERIFY(seen.settingsShown);
        QCOMPARE(first, firstQuality);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
        QCOMPARE(jobFileCount(), jobs);
    }

    void closingTheSettingsCreatesNothing()
    {
        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        addVideo(window, mp4, seen, [](SettingWindow1File* settings) { settings->close(); });
        QVERIFY(seen.settingsShown);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
        QCOMPARE(jobFileCount(), jobs);
        QVERIFY(QDir(outDir).entryList(QDir::Files).isEmpty());
    }

    void cancellingTheFileDialogCreatesNothing()
    {
        AddVideoFixture window;
        const int jobs = jobFileCount();
        const int begins = TestSupport::infoLogText().count(QStringLiteral("Widget::on_btnAdd1File_clicked begin."));
        const int loads = TestSupport::infoLogText().count(QStringLiteral("Widget::on_btnAdd1File_clicked, start loading file:"));
        AddSeen seen;
        addVideo(window, QString(), seen, cancelSettings);
        QVERIFY(!seen.box.shown);
        QVERIFY(!seen.settingsShown);
        QCOMPARE(jobFileCount(), jobs);
        const QString log = TestSupport::infoLogText();
        QCOMPARE(log.count(QStringLiteral("Widget::on_btnAdd1File_clicked begin.")), begins + 1);
        QCOMPARE(log.count(QStringLiteral("Widget::on_btnAdd1File_clicked, start loading file:")), loads);
    }

    // A name promised to a known job is not proposed again, although its file does not exist yet.
    void proposalSkipsOutputsOfKnownJobs()
    {
        const QString input = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("promised.mp4"));
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (outDir + QStringLiteral("/promised_output.mp4")).toStdString(), "95",
                       "h264", ".mp4");
        JobManager::Instance().AddExistingJob(record);

        AddVideoFixture window;
        AddSeen seen;
        addVideo(window, input, seen, cancelSettings);
        QVERIFY(seen.settingsShown);
        QCOMPARE(seen.proposedOutput, outDir + QStringLiteral("/promised_output_2.mp4"));
    }

    // Every free name taken: the file is refused instead of overwriting one.
    void noFreeNameRefusesTheFile()
    {
        const QString folder = work.path() + QStringLiteral("/full");
        QVERIFY(QDir().mkpath(folder));
        const QString input = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("busy.mp4"));
        QFile first(folder + QStringLiteral("/busy_output.mp4"));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.close();
        for (int n = 2; n <= 9998; ++n) {
            QFile taken(folder + QStringLiteral("/busy_output_%1.mp4").arg(n));
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        UserSettings::instance().SetOutputDir(folder.toStdString());

        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        addVideo(window, input, seen, cancelSettings);
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        QVERIFY(seen.box.shown);
        QVERIFY(!seen.settingsShown);
        QCOMPARE(seen.box.text, QStringLiteral("No free output file name is left for this video in the output folder!"));
        QCOMPARE(jobFileCount(), jobs);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
    }

    // A video whose name is too long for "_output" beside it in one name of the file system (255
    // bytes): the proposal's stem is cut at a character boundary, also for another format.
    void longNameIsShortenedInTheProposal()
    {
        const QString character(QChar(0x89C6));
        const QString input = TestSupport::makeClip(640, 360, true, work.path() + QStringLiteral("/long"),
                                                    character.repeated(82) + QStringLiteral(".mp4"));
        QVERIFY(!input.isEmpty());
        AddVideoFixture window;
        AddSeen seen;
        QString asMkv;
        addVideo(window, input, seen, [&asMkv](SettingWindow1File* settings) {
            settings->FormatCombo()->setCurrentText(QStringLiteral(".mkv"));
            asMkv = QString::fromStdString(settings->GetOutputFile());
            settings->CancelButton()->click();
        });
        QVERIFY(!seen.box.shown);
        QVERIFY(seen.settingsShown);
        QCOMPARE(seen.proposedOutput, outDir + QLatin1Char('/') + character.repeated(81) + QStringLiteral("_output.mp4"));
        QCOMPARE(asMkv, outDir + QLatin1Char('/') + character.repeated(81) + QStringLiteral("_output.mkv"));
    }

    // An output folder so deep that no output name fits below the system's limit for a path, however
    // short: the file is refused with a box that says so, the reason first, since the folder runs to
    // thousands of characters.
    void outputFolderTooDeepRefusesTheFile_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("English") << "en"
                                 << "The path of the output folder is too long: no output file name fits in it. "
                                    "Choose an output folder with a shorter path. The folder: ";
        QTest::newRow("Chinese") << "cn"
                                 << QStringLiteral("输出文件夹的路径太长，放不下任何输出文件名。请选择路径较短的输出文件夹。"
                                                   "该文件夹：");
    }

    void outputFolderTooDeepRefusesTheFile()
    {
        QFETCH(QString, language);
        QFETCH(QString, reason);
        QString folder = work.path() + QStringLiteral("/deep");
        while (folder.toUtf8().size() + 201 <= PATH_MAX - 13)
            folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        folder += QLatin1Char('/') + QString(PATH_MAX - 13 - folder.toUtf8().size() - 1, QLatin1Char('e'));
        QCOMPARE(folder.toUtf8().size(), PATH_MAX - 13);
        QVERIFY(QDir().mkpath(folder));
        UserSettings::instance().SetOutputDir(folder.toStdString());

        const InterfaceLanguage interface(language);
        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        addVideo(window, mp4, seen, cancelSettings);
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        QVERIFY(seen.box.shown);
        QVERIFY(!seen.settingsShown);
        QCOMPARE(seen.box.text, reason + folder);
        QCOMPARE(jobFileCount(), jobs);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
    }

    // The output folder was removed (by hand, by a cleaner) before the video was added or while its
    // settings dialog was open: Start makes it again and the job is saved and started into it.
    void removedOutputFolderIsMadeAgain_data()
    {
        QTest::addColumn<bool>("whileTheDialogIsOpen");
        QTest::newRow("removed before the dialog") << false;
        QTest::newRow("removed while the dialog is open") << true;
    }

    void removedOutputFolderIsMadeAgain()
    {
        QFETCH(bool, whileTheDialogIsOpen);
        const QString top = work.path() + QStringLiteral("/removed %1").arg(whileTheDialogIsOpen);
        const QString folder = top + QStringLiteral("/videos");
        QVERIFY(QDir().mkpath(folder));
        UserSettings::instance().SetOutputDir(folder.toStdString());
        if (!whileTheDialogIsOpen)
            QVERIFY(QDir(top).removeRecursively());

        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        addVideo(window, mp4, seen, [&](SettingWindow1File* settings) {
            if (whileTheDialogIsOpen)
                QDir(top).removeRecursively();
            settings->StartButton()->click();
        });
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        QVERIFY(seen.settingsShown);
        QVERIFY(!seen.box.shown);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(jobFileCount(), jobs + 1);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 1);
        const std::string id = window.tables.GetJobID(JobTable::Transcoding, 0);
        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        QVERIFY(job != nullptr);
        QCOMPARE(QString::fromStdString(job->GetJobFile()->GetOutputFile()), folder + QStringLiteral("/clip_output.mp4"));
        QVERIFY(!job->IsFailed());
        JobManager::Instance().StopJob(id);
    }

    // A folder that cannot be made: Start says which folder and why, in the interface's language, and
    // the dialog stays open for the user to put it right or cancel; no job is saved or started.
    void outputFolderThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged"); // the system's words
        QTest::newRow("a file in the way") << "file" << "en" << "Not a directory" << "Not a directory";
        QTest::newRow("a file put in the way while the dialog is open")
            << "file later" << "en" << "Not a directory" << "Not a directory";
        QTest::newRow("a read-only file system") << "read-only" << "en" << "Read-only file system"
                                                 << "Read-only file system";
        QTest::newRow("a file in the way, in Chinese") << "file" << "cn" << QStringLiteral("不是文件夹")
                                                       << "Not a directory";
        QTest::newRow("a read-only file system, in Chinese")
            << "read-only" << "cn" << QStringLiteral("文件系统是只读的") << "Read-only file system";
        QTest::newRow("a name too long, in Chinese") << "long name" << "cn" << QStringLiteral("文件名或路径太长")
                                                     << "File name too long";
        QTest::newRow("a full disk, in Chinese") << "full" << "cn" << QStringLiteral("磁盘空间不足")
                                                 << "No space left on device";
    }

    void outputFolderThatCannotBeMade()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, language);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        const QString top = work.path() + QStringLiteral("/blocked ") + QString::fromLatin1(QTest::currentDataTag());
        // A name of 256 bytes is one more than the file system takes.
        const QString folder =
            top + (obstacle == QLatin1String("long name") ? QLatin1Char('/') + QString(256, QLatin1Char('n')) : QString()) +
            QStringLiteral("/videos");
        std::unique_ptr<TestSupport::TmpfsMount> mount;
        auto putFileInTheWay = [top]() {
            QFile file(top);
            return file.open(QIODevice::WriteOnly);
        };
        if (obstacle == QLatin1String("file"))
            QVERIFY(putFileInTheWay());
        if (obstacle == QLatin1String("file later"))
            QVERIFY(QDir().mkpath(folder));
        if (obstacle == QLatin1String("long name"))
            QVERIFY(QDir().mkpath(top));
        if (obstacle == QLatin1String("read-only") || obstacle == QLatin1String("full")) {
            // No inode left but the root's: not even an empty folder fits.
            mount = obstacle == QLatin1String("full")
                        ? std::make_unique<TestSupport::TmpfsMount>(top, QByteArrayLiteral("size=64k,nr_inodes=1"))
                        : TestSupport::TmpfsMount::ReadOnly(top);
            if (!mount->mounted)
                QSKIP("no file system can be mounted here");
        }
        UserSettings::instance().SetOutputDir(folder.toStdString());

        const InterfaceLanguage interface(language);
        AddVideoFixture window;
        const int jobs = jobFileCount();
        AddSeen seen;
        WindowDriver::BoxSeen box;
        bool boxOverTheDialog = false;
        bool stillOpen = false;
        addVideo(window, mp4, seen, [&](SettingWindow1File* settings) {
            if (obstacle == QLatin1String("file later")) {
                QDir(top).removeRecursively();
                putFileInTheWay();
            }
            WindowDriver::onModal<QMessageBox>([&](QMessageBox* shown) {
                box.shown = true;
                box.text = shown->text();
                boxOverTheDialog = shown->parentWidget() == settings;
                shown->button(QMessageBox::Ok)->click();
            });
            settings->StartButton()->click();
            stillOpen = settings->isVisible();
            settings->CancelButton()->click();
        });
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        QVERIFY(seen.settingsShown);
        QVERIFY(box.shown);
        if (language == QLatin1String("cn"))
            QCOMPARE(box.text, QStringLiteral("无法创建输出文件夹 ") + folder + QStringLiteral("：") + reason + QStringLiteral("!"));
        else
            QCOMPARE(box.text, QStringLiteral("The output folder ") + folder + QStringLiteral(" could not be made: ") +
                                   reason + QStringLiteral("!"));
        QVERIFY(boxOverTheDialog);
        QVERIFY(stillOpen);
        QCOMPARE(jobFileCount(), jobs);
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 0);
        QVERIFY(!QFileInfo(folder).exists());
        // The log keeps the system's English words.
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("OutputFolderMaker,the output folder could not be made:") +
                                                    folder + QStringLiteral(", ") + logged));
    }

    // The add dialog starts in the folder of the last file taken through it, kept in the settings
    // file for the next start of the program; in the home folder when there is none or it has gone.
    void addDialogStartsWhereTheLastFileWasTaken()
    {
        UserSettings::instance().SetAddVideoDir(std::string());
        const QString folder = work.path() + QStringLiteral("/my 视频");
        const QString input = TestSupport::makeClip(640, 360, true, folder, QStringLiteral("first.mp4"));
        QVERIFY(!input.isEmpty());
        AddVideoFixture window;

        AddSeen first;
        addVideo(window, input, first, cancelSettings);
        QCOMPARE(first.dialogStart, TestSupport::homeDir());
        QVERIFY(first.settingsShown);
        QCOMPARE(storedAddDialogFolder(), folder);

        AddSeen second;
        addVideo(window, QString(), second, cancelSettings);
        QCOMPARE(second.dialogStart, folder);

        QVERIFY(QDir(folder).removeRecursively());
        AddSeen afterRemoval;
        addVideo(window, QString(), afterRemoval, cancelSettings);
        QCOMPARE(afterRemoval.dialogStart, TestSupport::homeDir());
    }

    // Whatever becomes of a file taken through the dialog, the next dialog starts in its folder; a
    // cancelled dialog and files given to the program (a drop, the command line, a later start) leave
    // that folder as it was.
    void whatMovesTheAddDialogsStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("moves");
        QTest::newRow("a file taken and refused") << "refused" << true;
        QTest::newRow("a file taken and its settings cancelled") << "taken" << true;
        QTest::newRow("a cancelled dialog") << "cancelled" << false;
        QTest::newRow("a file given to the program") << "given" << false;
    }

    void whatMovesTheAddDialogsStart()
    {
        QFETCH(QString, how);
        QFETCH(bool, moves);
        const QString before = work.path() + QStringLiteral("/before");
        QVERIFY(QDir().mkpath(before));
        UserSettings::instance().SetAddVideoDir(before.toStdString());
        const QString folder = work.path() + QStringLiteral("/from ") + how;
        QString file;
        if (how == QLatin1String("refused")) {
            file = TestSupport::makeOddClip(TestSupport::OddClip::AudioOnly, folder, QStringLiteral("tone.m4a"));
        } else if (how != QLatin1String("cancelled")) {
            file = TestSupport::makeClip(640, 360, true, folder, QStringLiteral("clip.mp4"));
        }
        QVERIFY(how == QLatin1String("cancelled") || !file.isEmpty());

        AddVideoFixture window;
        AddSeen seen;
        if (how == QLatin1String("given")) {
            WindowDriver::onModal<SettingWindow1File>([&seen](SettingWindow1File* settings) {
                seen.settingsShown = true;
                settings->CancelButton()->click();
            });
            window.road.AddFiles({file});
            QTRY_VERIFY(window.road.IsIdle());
            QVERIFY(seen.settingsShown);
        } else {
            addVideo(window, file, seen, cancelSettings);
            QCOMPARE(seen.dialogStart, before);
            QCOMPARE(seen.box.shown, how == QLatin1String("refused"));
        }
        QCOMPARE(storedAddDialogFolder(), moves ? folder : before);
        AddSeen next;
        addVideo(window, QString(), next, cancelSettings);
        QCOMPARE(next.dialogStart, moves ? folder : before);
    }
};

VIDMORA_GUI_TEST_MAIN(TestAddVideo)
#include "tst_addvideo.moc"
