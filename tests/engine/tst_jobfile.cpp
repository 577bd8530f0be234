// ctest-timeout: 60
// The job record and its ".jobfile": exact bytes, round trips, damaged files, the listing order,
// concurrent flag changes, and loading the stored jobs at start-up.
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/StringUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include <signal.h>
#include <unistd.h>

using TestSupport::fixtureBytes;

namespace {

// Returns the whole current contents of a file, so the tests can compare exact bytes rather than
// parsed values.
QByteArray bytesOf(const std::string& path) { return TestSupport::fileBytes(path); }


// Every test works inside this folder, and `init` empties it before each test function.
std::string jobDir()
{
    return GetAppJobFileDir();
}

// Writes the given bytes under the job folder with the given name, replacing any existing file. It
// returns the full path, or an empty string when the file cannot be opened.
std::string putJobFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString(jobDir()) + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::string();
    f.write(bytes);
    return path.toStdString();
}

// `removeRecursively` deletes the folder itself as well as its contents, so `mkpath` has to
// recreate it. Without that, the first `Create` or `putJobFile` would have nowhere to write.
void clearJobDir()
{
    QDir dir(QString::fromStdString(jobDir()));
    dir.removeRecursively();
    QDir().mkpath(QString::fromStdString(jobDir()));
}

// `ListJobFiles` orders by modification time, so the tests set it explicitly instead of relying on
// write timing. A failed check here returns only from this helper, but it still marks the test as
// failed.
void setModified(const std::string& path, const QDateTime& when)
{
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Non-ASCII folder names, a double quote, a backslash and a tab exercise JSON string escaping and
// UTF-8 storage in one path.
const char* const kInput = "/home/用户/视频/a \"quoted\" back\\slash\ttab.mp4";
const char* const kOutput = "/home/用户/Vidmora_Output/a \"quoted\" back\\slash\ttab_output.mp4";

// This names an environment variable. Its value passes the job folder to the child process, and
// its presence is the only thing that lets `stoppingChild` do work.
const char* const kStoppingChild = "VIDMORA_TEST_STOPPING_CHILD";

} // namespace

// Qt Test runs each private slot as a test function in declaration order, calling `init` before
// each one. `_data` slots feed rows to the slot of the same name.
class TestJobFile : public QObject
{
    Q_OBJECT

private slots:
    // Every test starts with an empty job folder, so file counts and listings see only what that
    // test made.
    void init() { clearJobDir(); }

    // `Create` must assign a lowercase UUID-shaped id and a time stamp, write `<id>.jobfile` at
    // once, and leave all three flags false.
    void createWritesTheRecordInTheJobFolder()
    {
        JobFile record;
        record.Create(kInput, kOutput, "95", "h264", ".mp4");

        const std::string id = record.GetJobID();
        // Eight, four, four, four and twelve lowercase hex digits, separated by hyphens.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(QString::fromStdString(id))
                    .hasMatch());
        // Eight digits, an underscore and six digits, for example `20240131_235959`.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}$"))
                    .match(QString::fromStdString(record.GetGeneratedTime()))
                    .hasMatch());
        QCOMPARE(record.GetJobFilePath(), jobDir() + "/" + id + ".jobfile");
        QVERIFY(!record.IsCompleted() && !record.IsDeleted() && !record.IsStopped());

        // A separate record reads the file, which proves what was written to disk rather than what
        // is held in memory.
        JobFile loaded;
        loaded.Load(record.GetJobFilePath());
        QCOMPARE(loaded.GetJobID(), id);
        QCOMPARE(loaded.GetGeneratedTime(), record.GetGeneratedTime());
        QCOMPARE(loaded.GetInputFile(), std::string(kInput));
        QCOMPARE(loaded.GetOutputFile(), std::string(kOutput));
        QCOMPARE(loaded.GetQuality(), std::string("95"));
        QCOMPARE(loaded.GetOutputCodec(), std::string("h264"));
        QCOMPARE(loaded.GetOutputFormat(), std::string(".mp4"));
        QCOMPARE(loaded.GetJobFilePath(), record.GetJobFilePath());
        QVERIFY(!loaded.IsCompleted() && !loaded.IsDeleted() && !loaded.IsStopped());
    }

    // The file's bytes are fixed: mark, four-blank pretty JSON, ten string members in their order,
    // paths escaped as JSON strings and kept in UTF-8.
    void savedBytesAreExactlyTheFormat()
    {
        // The reference bytes every save must reproduce exactly.
        const QByteArray canonical = fixtureBytes(QStringLiteral("jobfile_canonical.jobfile"));
        // The reference starts with the mark, then `{`, a newline and a four-space indent, with
        // JobID as the first member.
        QVERIFY(canonical.startsWith("\xEF\xBB\xBF{\n    \"JobID\": "));
        // The reordered fixture holds the same job with its members in another order, plus one
        // extra member. Its IsStopped is true.
        const std::string path = putJobFile(QStringLiteral("3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b.jobfile"),
                                            fixtureBytes(QStringLiteral("jobfile_reordered_extra.jobfile")));
        JobFile record;
        record.Load(path);
        QCOMPARE(record.GetInputFile(), std::string(kInput));
        QVERIFY(record.IsStopped());

        // Saving drops the extra member and restores the fixed order and form.
        record.Save();
        QCOMPARE(bytesOf(path), canonical);

        // A flag change rewrites the file at once.
        record.SetCompleted(true);
        // The only difference from the reference is the IsCompleted value. Every other byte,
        // including order and indentation, must stay the same.
        QByteArray expected = canonical;
        expected.replace("\"IsCompleted\": \"false\"", "\"IsCompleted\": \"true\"");
        QCOMPARE(bytesOf(path), expected);

        // No temporary file is left beside it.
        QCOMPARE(QDir(QString::fromStdString(jobDir())).entryList(QDir::Files).size(), 1);
    }

    // Each row holds a damaged file's bytes and the exact message `Load` must throw.
    void damagedFilesFailAndStayUntouched_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // An empty message means any non-empty thrown text passes.
        QTest::addColumn<QString>("error"); // empty: any text

        const QByteArray good = fixtureBytes(QStringLiteral("jobfile_canonical.jobfile"));
        // Each variant changes one thing in the good file. Flags must be exactly the strings
        // "true" or "false", every member must be a JSON string, and all members must be present.
        QByteArray capitalFlag = good;
        capitalFlag.replace("\"IsDeleted\": \"false\"", "\"IsDeleted\": \"True\"");
        QByteArray boolFlag = good;
        boolFlag.replace("\"IsStopped\": \"true\"", "\"IsStopped\": true");
        QByteArray missing = good;
        missing.replace("    \"Quality\": \"95\",\n", "");
        QByteArray numberMember = good;
        numberMember.replace("\"Quality\": \"95\"", "\"Quality\": 95");

        QTest::newRow("flag True") << capitalFlag
                                   << "StringUtil::str_to_bool,invalid str,only support {true,false}!";
        QTest::newRow("flag as JSON boolean") << boolFlag << QString();
        QTest::newRow("member missing") << missing << "SimpleJson::get: the key doesn't exist.";
        QTest::newRow("member not a string") << numberMember << QString();
        // Cut off in the middle of a member, so it is not valid JSON.
        QTest::newRow("not JSON") << QByteArray("\xEF\xBB\xBF{\"JobID\": ") << QString();
        QTest::newRow("an array") << QByteArray("\xEF\xBB\xBF[\"JobID\"]") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("truncated to the mark") << QByteArray("\xEF\xBB\xBF") << QString();
    }

    // `Load` reports damage by throwing a `std::string`. The checks after the catch require that a
    // failed load leaves the file's bytes unchanged and creates no other file.
    void damagedFilesFailAndStayUntouched()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const std::string path = putJobFile(QStringLiteral("damaged.jobfile"), bytes);
        JobFile record;
        bool threw = false;
        try {
            record.Load(path);
        } catch (const std::string& e) {
            threw = true;
            QVERIFY(!e.empty());
            if (!error.isEmpty())
                QCOMPARE(QString::fromStdString(e), error);
        }
        QVERIFY(threw);
        QCOMPARE(bytesOf(path), bytes);
        QCOMPARE(QDir(QString::fromStdString(jobDir())).entryList(QDir::Files).size(), 1);
    }

    // Loading a path that does not exist throws, and it must not create the file as a side effect.
    void missingFileFails()
    {
        JobFile record;
        bool threw = false;
        try {
            record.Load(jobDir() + "/nothing-here.jobfile");
        } catch (const std::string&) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(jobDir() + "/nothing-here.jobfile")));
    }

    // `ListJobFiles` returns full paths of the regular files ending in `.jobfile`, the oldest
    // modification first. Other files and folders are left out even when the name matches.
    void listingIsOldestChangeFirst()
    {
        QVERIFY(ListJobFiles().empty());

        JobFile a, b, c;
        a.Create("/in/a.mp4", "/out/a_output.mp4", "95", "h264", ".mp4");
        b.Create("/in/b.mp4", "/out/b_output.mp4", "95", "h264", ".mp4");
        c.Create("/in/c.mp4", "/out/c_output.mp4", "95", "h264", ".mp4");
        // a, b and c are backdated 300, 200 and 100 seconds, so the expected order is a, b, c.
        const QDateTime now = QDateTime::currentDateTime();
        setModified(a.GetJobFilePath(), now.addSecs(-300));
        setModified(b.GetJobFilePath(), now.addSecs(-200));
        setModified(c.GetJobFilePath(), now.addSecs(-100));
        // Things that are not job files are not listed.
        putJobFile(QStringLiteral("notes.txt"), "x");
        QDir(QString::fromStdString(jobDir())).mkdir(QStringLiteral("folder.jobfile"));

        std::vector<std::string> expected{a.GetJobFilePath(), b.GetJobFilePath(), c.GetJobFilePath()};
        QCOMPARE(ListJobFiles(), expected);

        // Changing a flag of the oldest job makes its file the newest.
        a.SetDeleted(true);
        expected = {b.GetJobFilePath(), c.GetJobFilePath(), a.GetJobFilePath()};
        QCOMPARE(ListJobFiles(), expected);
    }

    // Files written within one clock tick still list in a fixed order: by name.
    void listingOfEqualTimesIsByName()
    {
        // All three files get one modification time, so only the name can decide the order.
        const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
        std::vector<std::string> expected;
        // Written in the order b, c, a. The contents are not valid job files, which shows the
        // listing does not parse them.
        for (const char* name : {"b.jobfile", "c.jobfile", "a.jobfile"}) {
            const std::string path = putJobFile(QString::fromLatin1(name), "x");
            setModified(path, when);
            expected.push_back(path);
        }
        // All paths share the folder prefix, so sorting the full strings gives a, b, c.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ListJobFiles(), expected);
    }

    // Start-up: good files become idle jobs in listing order; a damaged file and a second file of an
    // already loaded JobID give no job and stay on disk as they are; what interrupted saves left is
    // removed, and nothing else is.
    void storedJobsLoadSkipAndTidyUp()
    {
        // older is backdated 300 seconds and newer 200. newer is also marked completed to check
        // that flags survive loading.
        JobFile older, newer, copied;
        older.Create("/in/older.mp4", "/out/older_output.mp4", "95", "h264", ".mp4");
        newer.Create("/in/newer.mp4", "/out/newer_output.mp4", "90", "h264", ".mkv");
        newer.SetCompleted(true);
        const QDateTime now = QDateTime::currentDateTime();
        setModified(older.GetJobFilePath(), now.addSecs(-300));
        setModified(newer.GetJobFilePath(), now.addSecs(-200));
        // A copy of the older job's file under another name, changed later.
        const QByteArray olderBytes = bytesOf(older.GetJobFilePath());
        const std::string copy = putJobFile(QStringLiteral("copy of older.jobfile"), olderBytes);
        setModified(copy, now.addSecs(-100));
        // The damaged file keeps the current time, so it lists last and is the second skipped
        // entry.
        const QByteArray damagedBytes = "\xEF\xBB\xBF{\"JobID\": \"cut off";
        const std::string damaged = putJobFile(QStringLiteral("damaged.jobfile"), damagedBytes);
        // A hidden name made of a dot, the JobID, `.jobfile.vidmora-save-` and six characters.
        // This is the only form expected to be removed as an interrupted save.
        const std::string interrupted = putJobFile(
            "." + QString::fromStdString(older.GetJobID()) + QStringLiteral(".jobfile.vidmora-save-Ab3dE9"), "{\"Job");
        // The user's own files beside the job files stay, whatever their names.
        const std::string unrelated = putJobFile(QStringLiteral("older.jobfile.bak"), "keep");
        // These names resemble a save name but lack the leading dot or the `vidmora-save-` part,
        // so they must survive.
        const std::vector<std::string> users{
            putJobFile(QString::fromStdString(older.GetJobID()) + QStringLiteral(".jobfile.Ab3dE9"), "keep"),
            putJobFile(QString::fromStdString(older.GetJobID()) + QStringLiteral(".jobfile.backup"), "keep"),
            putJobFile(QStringLiteral("holiday.jobfile.copy01"), "keep")};

        JobManager manager;
        // Without an argument, this loads from the application's job folder.
        const JobManager::StoredJobs stored = manager.LoadStoredJobs();
        QCOMPARE(stored.folderError, std::string());
        // Jobs come back in listing order: older (-300 s), then newer (-200 s).
        QCOMPARE(int(stored.loaded.size()), 2);
        QCOMPARE(stored.loaded[0]->GetJobFile()->GetJobID(), older.GetJobID());
        QCOMPARE(stored.loaded[1]->GetJobFile()->GetJobID(), newer.GetJobID());
        QVERIFY(stored.loaded[1]->IsCompleted());
        // Loaded jobs are idle, neither running nor queued, whatever their stored flags say.
        QVERIFY(!stored.loaded[0]->IsRunning() && !stored.loaded[0]->IsQueueing());
        QCOMPARE(manager.GetAllJobCount(), 2);
        QCOMPARE(manager.GetRunningJobCount(), 0);

        // Skipped files also follow listing order: the copy (-100 s), then the damaged file (now).
        // Both keep their bytes.
        QCOMPARE(int(stored.skipped.size()), 2);
        QCOMPARE(stored.skipped[0].path, copy);
        QCOMPARE(stored.skipped[1].path, damaged);
        QCOMPARE(bytesOf(copy), olderBytes);
        QCOMPARE(bytesOf(damaged), damagedBytes);
        const QString log = TestSupport::infoLogText();
        QVERIFY(log.contains(QString::fromStdString("skipped job file of a JobID already loaded:" + copy +
                                                    ",JobID:" + older.GetJobID())));
        QVERIFY(log.contains(QString::fromStdString("skipped damaged job file:" + damaged + ",error:")));

        // Only the interrupted save file is removed. The `.bak` file and the look-alike names keep
        // their contents.
        QCOMPARE(stored.removedTemporaryFiles, std::vector<std::string>{interrupted});
        QVERIFY(!QFileInfo::exists(QString::fromStdString(interrupted)));
        QCOMPARE(bytesOf(unrelated), QByteArray("keep"));
        for (const std::string& path : users)
            QCOMPARE(bytesOf(path), QByteArray("keep"));

        // Loading again adds no second job for the same ids.
        const JobManager::StoredJobs again = manager.LoadStoredJobs();
        QVERIFY(again.loaded.empty());
        QCOMPARE(int(again.skipped.size()), 4);
        QCOMPARE(manager.GetAllJobCount(), 2);
    }

    // A job folder that cannot be listed loads nothing, and the log says why.
    void unreadableJobFolderIsLogged()
    {
        // A plain file stands where the folder should be, and its path is passed explicitly
        // instead of the default folder.
        const QString folder = QString::fromStdString(jobDir()) + QStringLiteral("/not-a-folder");
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        JobManager manager;
        const JobManager::StoredJobs stored = manager.LoadStoredJobs(folder.toStdString());
        QVERIFY(stored.loaded.empty());
        // The reason is returned in `folderError`, and the log line joins path and reason with a
        // comma and a space.
        QCOMPARE(stored.folderError, std::string("it is not a folder"));
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("JobManager::LoadStoredJobs,cannot read the job folder:") +
                                                    folder + QStringLiteral(", it is not a folder")));
    }

    // Two threads changing different flags of one record at once: once both saves have run, the file
    // holds both changes.
    void concurrentFlagChangesBothLand()
    {
        // The race may not show in a single try, so it repeats 40 times with a fresh record each
        // round.
        for (int round = 0; round < 40; ++round) {
            JobFile record;
            record.Create("/in/x.mp4", "/out/x_output.mp4", "95", "h264", ".mp4");
            // Each thread increments the counter, then spins until both have arrived. This starts
            // the two setters as close together as possible.
            std::atomic<int> ready{0};
            std::thread t1([&] {
                ++ready;
                while (ready < 2) {}
                record.SetCompleted(true);
            });
            std::thread t2([&] {
                ++ready;
                while (ready < 2) {}
                record.SetStopped(true);
            });
            t1.join();
            t2.join();
            JobFile loaded;
            loaded.Load(record.GetJobFilePath());
            // The round number goes into the failure message to show which attempt lost a flag.
            QVERIFY2(loaded.IsCompleted() && loaded.IsStopped(), qPrintable(QString::number(round)));
        }
    }

    // A program killed (SIGKILL) while it stops many queued jobs leaves every job file whole: each holds
    // the record from before the stop or the stopped one, and every one loads again.
    void killedWhileStoppingLeavesEachFileOldOrNew()
    {
        // Many files make it likely that the kill lands in the middle of a save.
        const int count = 300;
        std::map<std::string, QByteArray> before;
        for (int i = 0; i < count; ++i) {
            JobFile record;
            record.Create("/in/queued " + std::to_string(i) + ".mp4", "/out/queued " + std::to_string(i) + "_output.mp4",
                          "95", "h264", ".mp4");
            // `std::map` keeps the paths sorted and stores each file's bytes before the stop. Each
            // file must later equal these bytes, or these bytes with IsStopped set to true.
            before[record.GetJobFilePath()] = bytesOf(record.GetJobFilePath());
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same test binary, run with only the `stoppingChild` function. The
        // variable gives it the folder and allows it to run.
        env.insert(QString::fromLatin1(kStoppingChild), QString::fromStdString(jobDir()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("stoppingChild")});
        QByteArray seen;
        // Output is collected piece by piece for up to 30 seconds, until the half-way marker
        // appears or the child exits.
        QVERIFY(TestSupport::waitFor(
            [&] {
                seen += child.readAll();
                return seen.contains("child: half stopped") || child.state() == QProcess::NotRunning;
            },
            30000));
        QVERIFY2(seen.contains("child: half stopped"), seen.right(2000).constData());
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        int stopped = 0;
        // Each file must be whole, either the old record or the stopped one. The stopped ones are
        // counted.
        for (const auto& file : before) {
            const QByteArray now = bytesOf(file.first);
            QByteArray after = file.second;
            after.replace("\"IsStopped\": \"false\"", "\"IsStopped\": \"true\"");
            QVERIFY2(now == file.second || now == after, now.constData());
            stopped += now == after ? 1 : 0;
        }
        // The marker is printed only after the 150th stop, so at least half of the 300 files must
        // already show IsStopped true.
        QVERIFY(stopped >= count / 2);
        // What a save cut short left beside the files is tidied up at the next start; every job loads.
        JobManager manager;
        // Loading must tidy away what an interrupted save left behind. Counting hidden files too
        // then shows that exactly the 300 job files remain, and that all of them load.
        const JobManager::StoredJobs stored = manager.LoadStoredJobs(jobDir());
        QCOMPARE(int(stored.loaded.size()), count);
        QVERIFY(stored.skipped.empty());
        QCOMPARE(QDir(QString::fromStdString(jobDir())).entryList(QDir::Files | QDir::Hidden).size(), count);
    }

    // Runs only in the child. It loads every job, queues it and adds it to the running jobs, then
    // stops the jobs one by one until it is killed.
    void stoppingChild()
    {
        const QByteArray folder = qgetenv(kStoppingChild);
        if (folder.isEmpty())
            QSKIP("runs only as the child of killedWhileStoppingLeavesEachFileOldOrNew");
        JobManager manager;
        const JobManager::StoredJobs stored = manager.LoadStoredJobs(folder.toStdString());
        for (const JobManager::JobPtr& job : stored.loaded) {
            job->Enqueue();
            manager.AddToRunningJobs(job);
        }
        for (size_t i = 0; i < stored.loaded.size(); ++i) {
            manager.StopJob(stored.loaded[i]->GetJobFile()->GetJobID());
            // With 300 jobs this fires when i is 149, right after the 150th stop.
            if (i + 1 == stored.loaded.size() / 2) {
                std::fprintf(stdout, "child: half stopped\n");
                std::fflush(stdout);
            }
        }
        // After the last stop, the process waits here so that only the parent's SIGKILL ends it.
        for (;;)
            ::pause();
    }

    // A save that cannot be written reports nothing to its caller and the record keeps its values.
    void unwritableFolderKeepsTheRecordInMemory()
    {
        // A save that fails must not throw to the caller, and the flag must still change in
        // memory.
        JobFile record;
        record.Create("/in/x.mp4", "/out/x_output.mp4", "95", "h264", ".mp4");
        const QString dir = QString::fromStdString(jobDir());
        // Replace the folder by a plain file: nothing can be written below it any more.
        QVERIFY(QDir(dir).removeRecursively());
        {
            QFile blocker(dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        record.SetDeleted(true);
        QVERIFY(record.IsDeleted());
        QVERIFY(QFileInfo(dir).isFile());
        // The blocker is removed so that the next test's `init` can recreate the folder.
        QFile::remove(dir);
        // The caller is told nothing, but the log names the file and the reason.
        const QString line = QStringLiteral("JobFile::Save,save failed:") +
                             QString::fromStdString(record.GetJobFilePath()) + QStringLiteral(",Not a directory");
        QVERIFY2(TestSupport::infoLogText().contains(line), qPrintable(TestSupport::infoLogText().right(400)));
    }
};

VIDMORA_TEST_MAIN(TestJobFile)
#include "tst_jobfile.moc"
