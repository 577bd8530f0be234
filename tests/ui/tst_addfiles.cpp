// ctest-timeout: 240
// Several files down the road of a new video, one after another: files given to the program (as the
// command line and later starts give them), several files picked at once in the file dialog, and
// files dropped on the main window. Each meets the waiting dialog, its refusal box or the settings
// dialog in turn; a path that is no readable file is refused with a box that names it, and a refusal
// never stops the files after it.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/RoadAnswerer.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "ui/AddVideo.h"
#include "ui/Widget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// The inputs of the stored job files.
QStringList jobInputs()
{
    QStringList inputs;
    const QDir dir(QString::fromStdString(GetAppJobFileDir()));
    for (const QString& name : dir.entryList({"*.jobfile"}, QDir::Files)) {
        JobFile record;
        record.Load(dir.filePath(name).toStdString());
        inputs << QString::fromStdString(record.GetInputFile());
    }
    inputs.sort();
    return inputs;
}

struct AddVideoFixture : JobTablesFixture
{
    AddVideo road{tables, &host};
};

QString notReadable(const QString& path)
{
    return QStringLiteral("box:") + path + QStringLiteral(" is not a readable file!");
}

} // namespace

class TestAddFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString outDir;
    QString first;
    QString second;
    QString givenA;
    QString givenB;
    QString text;

private slots:
    void initTestCase()
    {
        outDir = work.path() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        first = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("first clip.mp4"));
        second = TestSupport::makeClip(640, 360, false, work.path(), QStringLiteral("second.mkv"));
        // Jobs are made of these two only: the engine keeps their outputs' names taken.
        givenA = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("given a.mp4"));
        givenB = TestSupport::makeClip(640, 360, false, work.path(), QStringLiteral("given b.mkv"));
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !givenA.isEmpty() && !givenB.isEmpty());
        text = work.filePath(QStringLiteral("notes.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some text\n");
    }

    void cleanup()
    {
        ModalHelper::closeAllModals();
        TestSupport::removeStoredJobs();
    }

    // Every given path has its turn, refused or not, in the order given; the accepted ones become jobs.
    void givenFilesGoTheRoadInTurn()
    {
        const QString missing = work.filePath(QStringLiteral("gone.mp4"));
        const QString folder = work.filePath(QStringLiteral("a folder.mp4"));
        QVERIFY(QDir().mkpath(folder));

        AddVideoFixture window;
        RoadAnswerer answers;
        answers.start = QStringList{QStringLiteral("given a_output.mp4"), QStringLiteral("given b_output.mp4")};
        window.road.AddFiles({missing, givenA, text, folder, givenB});
        // Nothing runs inside the call: the caller (a drop, a hand-over) returns first.
        QVERIFY(answers.seen.isEmpty());
        QVERIFY(!window.road.IsIdle());
        QTRY_VERIFY_WITH_TIMEOUT(window.road.IsIdle(), 60000);

        QCOMPARE(answers.seen, (QStringList{notReadable(missing), "settings:given a_output.mp4",
                                            "box:Non video files are not supported!", notReadable(folder),
                                            "settings:given b_output.mp4"}));
        QCOMPARE(jobInputs(), (QStringList{givenA, givenB}));
        QCOMPARE(window.tables.RowCount(JobTable::Transcoding), 2);
        JobManager::Instance().StopJob(window.tables.GetJobID(JobTable::Transcoding, 0));
        JobManager::Instance().StopJob(window.tables.GetJobID(JobTable::Transcoding, 1));
    }

    // Files given while a road runs (its settings dialog is open) wait for it, then follow in order.
    void filesGivenDuringARoadWaitForIt()
    {
        AddVideoFixture window;
        RoadAnswerer answers;
        bool stacked = false;
        answers.beforeSettings = [&](SettingWindow1File* settings) {
            if (answers.seen.size() != 1)
                return;
            window.road.AddFiles({second});
            QTest::qWait(100);
            stacked = QApplication::activeModalWidget() != settings;
        };
        window.road.AddFiles({first});
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 2 && window.road.IsIdle(), 60000);
        QVERIFY(!stacked);
        QCOMPARE(answers.seen, (QStringList{"settings:first clip_output.mp4", "settings:second_output.mp4"}));
        QCOMPARE(jobInputs(), QStringList());
    }

    // Several files picked at once: the first goes the road inside the button's call, the others follow.
    void severalFilesPickedInTheFileDialog()
    {
        AddVideoFixture window;
        RoadAnswerer answers;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        WindowDriver::onModal<QFileDialog>([&](QFileDialog* dialog) {
            mode = dialog->fileMode();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(first, text, second));
            QTest::keyClick(name, Qt::Key_Return);
        });
        window.road.on_btnAdd1File_clicked();
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(answers.seen, QStringList{"settings:first clip_output.mp4"});
        QTRY_VERIFY_WITH_TIMEOUT(window.road.IsIdle(), 60000);
        QCOMPARE(answers.seen, (QStringList{"settings:first clip_output.mp4", "box:Non video files are not supported!",
                                            "settings:second_output.mp4"}));
        QCOMPARE(jobInputs(), QStringList());
    }

    void droppedFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("two files")
            << QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}
            << QStringList{"settings:first clip_output.mp4", "settings:second_output.mp4"} << QStringList();
        QTest::newRow("a folder and an address between them")
            << QList<QUrl>{QUrl::fromLocalFile(work.path()), QUrl(QStringLiteral("https://example.com/v.mp4")),
                           QUrl::fromLocalFile(text), QUrl::fromLocalFile(second)}
            << QStringList{"box:Non video files are not supported!", "settings:second_output.mp4"}
            << QStringList{"AddVideo, dropped folder ignored:" + work.path(),
                           "AddVideo, dropped address ignored, not a local file:https://example.com/v.mp4"};
        QTest::newRow("only a folder") << QList<QUrl>{QUrl::fromLocalFile(work.path())} << QStringList()
                                       << QStringList{"AddVideo, dropped folder ignored:" + work.path()};
    }

    // A real drop on the main window: the drag is taken, and what was dropped goes the road in turn.
    void droppedFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, logged);
        auto window = std::make_unique<Widget>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        RoadAnswerer answers;
        const QString logBefore = TestSupport::infoLogText();

        QMimeData data;
        data.setUrls(urls);
        const QPoint point = window->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY_WITH_TIMEOUT(window->IsAddingIdle(), 60000);

        QCOMPARE(answers.seen, seen);
        const QString log = TestSupport::infoLogText().mid(logBefore.size());
        for (const QString& line : logged)
            QVERIFY2(log.contains(line), qPrintable(line));
        QCOMPARE(jobInputs(), QStringList());
    }

    void aDragWithoutFilesIsNotTaken()
    {
        Widget window;
        window.show();
        QMimeData data;
        data.setText(QStringLiteral("just text"));
        QDragEnterEvent enter(window.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(&window, &enter);
        QVERIFY(!enter.isAccepted());
    }
};

VIDMORA_GUI_TEST_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
