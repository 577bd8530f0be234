// ctest-timeout: 120
// ctest-sources: JobTestSupport.cpp
// The progress snapshot (its exact text, decoding it) and the polling thread's cycle.
#include "tests/common/TestMain.h"

#include "Util/SimpleJson.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "engine/UpdateGUIThread.h"
#include "tests/engine/JobTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdio>
#include <cstdlib>

using namespace JobTest;

namespace {

// The output of a stand-in that is started: a start makes a missing output folder, so it lies in a
// folder of the test's own.
std::string standInOutput()
{
    static QTemporaryDir folder;
    return (folder.path() + QStringLiteral("/out.mp4")).toStdString();
}

JobManager::JobPtr runStandIn(JobManager& manager, const CommandLine& cmd)
{
    JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", standInOutput()));
    job->SetFFmpegCmd(cmd);
    manager.RunJob(job->GetJobFile()->GetJobID());
    return job;
}

// The compact JSON text of the given (id, value) members, written out by hand in id order.
std::string compactObject(std::vector<std::pair<std::string, std::string>> members)
{
    std::sort(members.begin(), members.end());
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i)
        text += (i ? "," : "") + ("\"" + members[i].first + "\":\"" + members[i].second + "\"");
    return text + "}";
}

const char* const kHalfwayAtHalfSpeed =
    "printf '  Duration: 00:00:10.00, start: 0.000000\\n'; "
    "printf 'frame=   10 fps=0.0 q=0.0 size=0kB time=00:00:02.50 bitrate=N/A speed=0.5x    \\r'; exec sleep 30";

UpdateGUIThread* s_endPoller = nullptr;

void checkPollerEndedAfterManager()
{
    if (!s_endPoller)
        return;
    QElapsedTimer timer;
    timer.start();
    while (!s_endPoller->isFinished() && timer.elapsed() < 5000)
        QThread::msleep(5);
    if (!s_endPoller->isFinished()) {
        std::fprintf(stdout, "child: the polling thread still runs after the manager's destruction\n");
        std::fflush(stdout);
        std::_Exit(3);
    }
    std::fprintf(stdout, "child: the polling thread ended with the manager\n");
    std::fflush(stdout);
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void encodeIsCompactJsonInIdOrder()
    {
        JobsProgressMap map;
        QCOMPARE(EncodeJobsProgress(map), std::string("{}"));
        map["b-job"] = {"12.500000", "0.500000"};
        map["a-job"] = {"queueing", "queueing"};
        QCOMPARE(EncodeJobsProgress(map),
                 std::string("{\"a-job\":\"queueing|queueing\",\"b-job\":\"12.500000|0.500000\"}"));
    }

    // The snapshot is written member by member; its text is the JSON document's, escapes included.
    void encodeWritesWhatTheDocumentWrites_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "0c1d2e3f-4a5b" << "queueing";
        QTest::newRow("Chinese word") << "b-job" << QString::fromUtf8("排队中");
        QTest::newRow("quote and backslash") << "a\"b\\c" << "x\"y";
        QTest::newRow("control characters") << QString::fromUtf8("tab\there\nnew") << QString::fromUtf8("\x01");
        QTest::newRow("empty name") << "" << "";
    }
    void encodeWritesWhatTheDocumentWrites()
    {
        QFETCH(QString, name);
        QFETCH(QString, word);
        JobsProgressMap map;
        map[name.toStdString()] = {word.toStdString(), "0.500000"};
        map["z-last"] = {"1.000000", "0.100000"};
        SimpleJson doc;
        doc.parse("{}");
        for (const auto& entry : map)
            doc.set(entry.first, entry.second.first + "|" + entry.second.second);
        QCOMPARE(EncodeJobsProgress(map), doc.to_string());
        QCOMPARE(DecodeJobsProgress(EncodeJobsProgress(map)).size(), word.isEmpty() ? size_t(1) : size_t(2));
    }

    // The snapshot keeps to JobID order while jobs join the list and leave it between snapshots.
    void snapshotFollowsTheListsChanges()
    {
        JobManager manager;
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<JobManager::JobPtr> jobs;
        const auto addQueued = [&](int count) {
            for (int i = 0; i < count; ++i) {
                JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", "/nowhere/out.mp4"));
                job->Enqueue();
                manager.AddToRunningJobs(job);
                jobs.push_back(job);
                expected.emplace_back(idOf(job), "queueing|queueing");
            }
        };
        addQueued(20);
        QCOMPARE(manager.GetJobsProgress(), compactObject(expected));
        addQueued(5);
        QCOMPARE(manager.GetJobsProgress(), compactObject(expected));
        for (int i : {0, 7, 24}) {
            manager.StopJob(idOf(jobs[i]));
            expected.erase(std::find(expected.begin(), expected.end(),
                                     std::make_pair(idOf(jobs[i]), std::string("queueing|queueing"))));
        }
        QCOMPARE(manager.GetJobsProgress(), compactObject(expected));
        // A stopped job run again is listed again, in its place (running or already failed: its
        // input does not exist).
        QVERIFY(manager.RunJob(idOf(jobs[7])));
        std::vector<std::string> ids{idOf(jobs[7])};
        for (const auto& member : expected)
            ids.push_back(member.first);
        std::sort(ids.begin(), ids.end());
        SimpleJson snapshot;
        snapshot.parse(manager.GetJobsProgress());
        QCOMPARE(snapshot.keys(), ids);
        stopEverything(manager);
        // The job run again may have failed meanwhile: the snapshot that reports it takes it off.
        const std::string last = manager.GetJobsProgress();
        QVERIFY2(last == "{}" || last == "{\"" + idOf(jobs[7]) + "\":\"Failed|Failed\"}", last.c_str());
        QCOMPARE(QString::fromStdString(manager.GetJobsProgress()), QStringLiteral("{}"));
    }

    // The same text at every size: one member per job, compact, in JobID order, and the same again at
    // the next snapshot.
    void snapshotOfManyQueuedJobsIsCompactInIdOrder_data()
    {
        QTest::addColumn<int>("jobs");
        for (int n : {1, 15, 16, 300})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void snapshotOfManyQueuedJobsIsCompactInIdOrder()
    {
        QFETCH(int, jobs);
        JobManager manager;
        std::vector<std::pair<std::string, std::string>> expected;
        for (int i = 0; i < jobs; ++i) {
            JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", "/nowhere/out.mp4"));
            job->Enqueue();
            manager.AddToRunningJobs(job);
            expected.emplace_back(idOf(job), "queueing|queueing");
        }
        const std::string text = manager.GetJobsProgress();
        QCOMPARE(text, compactObject(expected));
        QCOMPARE(DecodeJobsProgress(text).size(), size_t(jobs));
        QCOMPARE(manager.GetJobsProgress(), text);
        stopEverything(manager);
    }

    void decode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "id=remaining,progress;..." in id order

        QTest::newRow("two members") << "{\"b\":\"1.000000|0.100000\",\"a\":\"x|y\"}"
                                     << "a=x,y;b=1.000000,0.100000;";
        QTest::newRow("no bar") << "{\"a\":\"queueing\",\"b\":\"1|2\"}" << "b=1,2;";
        QTest::newRow("empty first half") << "{\"a\":\"|0.5\",\"b\":\"1|2\"}" << "b=1,2;";
        QTest::newRow("empty second half") << "{\"a\":\"5|\",\"b\":\"1|2\"}" << "b=1,2;";
        QTest::newRow("empty pieces dropped") << "{\"a\":\"||5||6|7\"}" << "a=5,6;";
        QTest::newRow("member not a string") << "{\"a\":5,\"b\":\"1|2\"}" << "b=1,2;";
        QTest::newRow("empty object") << "{}" << "";
        QTest::newRow("not JSON") << "{\"a\":" << "";
        QTest::newRow("an array") << "[\"1|2\"]" << "";
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QString got;
        for (const auto& entry : DecodeJobsProgress(text.toStdString()))
            got += QString::fromStdString(entry.first + "=" + entry.second.first + "," + entry.second.second + ";");
        QCOMPARE(got, expected);
    }

    void encodeThenDecodeGivesTheMapBack()
    {
        JobsProgressMap map;
        map["3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b"] = {"-1.000000", "-1.000000"};
        map["00000000-0000-0000-0000-000000000000"] = {"排队中", "排队中"};
        map["ffffffff-ffff-ffff-ffff-ffffffffffff"] = {"0.000000", "1.000000"};
        QCOMPARE(DecodeJobsProgress(EncodeJobsProgress(map)), map);
    }

    // What an entry means, decided once: readers switch on the state.
    void entriesAreClassified_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<double>("fraction");
        const int queued = int(JobProgress::State::Queued), running = int(JobProgress::State::Running),
                  failed = int(JobProgress::State::Failed), completed = int(JobProgress::State::Completed);

        QTest::newRow("completed") << "0.000000|1.000000" << completed << 0.0 << 1.0;
        QTest::newRow("completed, speed never known") << "-1.000000|1.000000" << completed << -1.0 << 1.0;
        QTest::newRow("running at the end of its clock") << "0.000000|0.999000" << running << 0.0 << 0.999;
        QTest::newRow("0.99999 is not done") << "0.000000|0.999990" << running << 0.0 << 0.99999;
        QTest::newRow("nothing known yet") << "-1.000000|-1.000000" << running << -1.0 << -1.0;
        QTest::newRow("half way") << "15.000000|0.500000" << running << 15.0 << 0.5;
        QTest::newRow("queued") << "queueing|queueing" << queued << -1.0 << -1.0;
        QTest::newRow("failed") << "Failed|Failed" << failed << -1.0 << -1.0;
        QTest::newRow("one half a word") << "Failed|0.500000" << running << 0.0 << 0.5;
    }

    void entriesAreClassified()
    {
        QFETCH(QString, value);
        QFETCH(int, state);
        QFETCH(double, remaining);
        QFETCH(double, fraction);
        const std::string text = "{\"job\":\"" + value.toStdString() + "\"}";
        const JobProgressList list = DecodeJobProgressList(text);
        QCOMPARE(int(list.size()), 1);
        const JobProgress& entry = list.at("job");
        QCOMPARE(int(entry.state), state);
        QCOMPARE(entry.remainingSeconds, remaining);
        QCOMPARE(entry.fraction, fraction);
        // The texts stay as they came, for the cells.
        QCOMPARE(QString::fromStdString(entry.remainingText + "|" + entry.progressText), value);
    }

    // A running, a queued, a completed and a failed job in one snapshot; the ended ones are reported
    // once and then gone.
    void snapshotTextOfEveryState()
    {
        JobManager manager;
        QCOMPARE(manager.GetJobsProgress(), std::string("{}"));

        auto completed = runStandIn(manager, shell("printf '  Duration: 00:00:10.00, start: 0.000000\\n"
                                                   "frame=  250 time=00:00:10.00 bitrate=1kbits/s speed=4x\\r'"));
        QVERIFY(TestSupport::waitFor([&] { return !completed->IsRunning(); }, 20000));
        auto failed = runStandIn(manager, shell("exit 2"));
        QVERIFY(TestSupport::waitFor([&] { return !failed->IsRunning(); }, 20000));
        auto running = runStandIn(manager, shell(kHalfwayAtHalfSpeed));
        QVERIFY(TestSupport::waitFor([&] { return running->GetSpeed() > 0; }, 20000));
        auto queued = runStandIn(manager, shell("exit 0"));
        QVERIFY(queued->IsQueueing());

        const std::string first = manager.GetJobsProgress();
        QCOMPARE(first, compactObject({{idOf(completed), "0.000000|1.000000"},
                                       {idOf(failed), "Failed|Failed"},
                                       {idOf(running), "15.000000|0.250000"},
                                       {idOf(queued), "queueing|queueing"}}));
        QCOMPARE(manager.GetRunningJobCount(), 2);
        QCOMPARE(manager.GetJobsProgress(),
                 compactObject({{idOf(running), "15.000000|0.250000"}, {idOf(queued), "queueing|queueing"}}));

        // A stopped job leaves the list at once.
        manager.StopJob(idOf(queued));
        QCOMPARE(manager.GetJobsProgress(), compactObject({{idOf(running), "15.000000|0.250000"}}));
        stopEverything(manager);
        QCOMPARE(manager.GetJobsProgress(), std::string("{}"));
    }

    // Each job enters a snapshot from one read of its state: a job reported done has ended and has
    // left the transcoding list in that same snapshot, so it is reported done exactly once. Many short
    // runs end while snapshots are taken as fast as they come.
    void aJobReportedDoneHasEndedAndLeftTheList()
    {
        JobManager manager;
        const CommandLine quick = shell("printf '  Duration: 00:00:01.00, start: 0.000000\\n"
                                        "frame=   25 time=00:00:01.00 bitrate=1kbits/s speed=9x\\r'");
        std::map<std::string, JobManager::JobPtr> jobs;
        std::map<std::string, int> reportedDone;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 15; ++i) {
                JobManager::JobPtr job = manager.AddExistingJob(newRecord("/nowhere/in.mp4", "/nowhere/out.mp4"));
                job->SetFFmpegCmd(quick);
                QVERIFY(job->Run());
                manager.AddToRunningJobs(job);
                jobs[idOf(job)] = job;
            }
            QElapsedTimer timer;
            timer.start();
            while (manager.GetRunningJobCount() > 0 && timer.elapsed() < 60000) {
                const JobProgressList snapshot = DecodeJobProgressList(manager.GetJobsProgress());
                const JobManager::JobList listed = manager.GetRunningJobs();
                for (const auto& entry : snapshot) {
                    if (entry.second.state != JobProgress::State::Completed)
                        continue;
                    ++reportedDone[entry.first];
                    const JobManager::JobPtr& job = jobs.at(entry.first);
                    QVERIFY2(!job->IsRunning(), entry.first.c_str());
                    QVERIFY2(std::find(listed.begin(), listed.end(), job) == listed.end(), entry.first.c_str());
                }
            }
            QCOMPARE(manager.GetRunningJobCount(), 0);
        }
        for (const auto& job : jobs) {
            QVERIFY(job.second->IsCompleted());
            QCOMPARE(reportedDone[job.first], 1);
        }
    }

    // The two words of the snapshot follow the interface language.
    void wordsAreTranslated()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral("translations/qt_cn.qm")));
        QCoreApplication::installTranslator(&translator);

        JobManager manager;
        auto failed = runStandIn(manager, shell("exit 1"));
        QVERIFY(TestSupport::waitFor([&] { return !failed->IsRunning(); }, 20000));
        auto running = runStandIn(manager, shell("exec sleep 30"));
        auto queued = runStandIn(manager, shell("exit 0"));
        const std::string text = manager.GetJobsProgress();
        // Decoded under the same language, the words give their states.
        const JobProgressList states = DecodeJobProgressList(text);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(int(states.at(idOf(queued)).state), int(JobProgress::State::Queued));
        QCOMPARE(int(states.at(idOf(failed)).state), int(JobProgress::State::Failed));
        QCOMPARE(int(states.at(idOf(running)).state), int(JobProgress::State::Running));

        QVERIFY(QString::fromStdString(text).contains(
            QStringLiteral("\"%1\":\"排队中|排队中\"").arg(QString::fromStdString(idOf(queued)))));
        QVERIFY(QString::fromStdString(text).contains(
            QStringLiteral("\"%1\":\"失败|失败\"").arg(QString::fromStdString(idOf(failed)))));
        stopEverything(manager);
    }

    void pollerIsSilentWithoutJobs()
    {
        JobManager manager;
        std::atomic<int> measurements{0};
        UpdateGUIThread poller(&manager);
        poller.setHalfCycleMs(20);
        poller.setCpuUsageFunction([&](int) {
            ++measurements;
            return 0;
        });
        SnapshotRecorder snapshots(&poller);
        poller.start();
        QThread::msleep(400);
        poller.stop();
        QCOMPARE(snapshots.count(), 0);
        QCOMPARE(measurements.load(), 0);
    }

    // About one snapshot a second by default, each the manager's snapshot text.
    void pollerEmitsOncePerCycle()
    {
        JobManager manager;
        auto running = runStandIn(manager, shell(kHalfwayAtHalfSpeed));
        QVERIFY(TestSupport::waitFor([&] { return running->GetSpeed() > 0; }, 20000));

        UpdateGUIThread poller(&manager);
        SnapshotRecorder snapshots(&poller);
        QElapsedTimer timer;
        timer.start();
        poller.start();
        QVERIFY(TestSupport::waitFor([&] { return snapshots.count() >= 3; }, 10000));
        const qint64 elapsed = timer.elapsed();
        poller.stop();
        // The first snapshot comes at once, the third after two cycles of about a second. Only the lower
        // bound is sharp: a busy machine may stretch a cycle, but nothing may make it shorter.
        QVERIFY2(elapsed >= 1800 && elapsed < 8000, qPrintable(QString::number(elapsed)));
        const QString expected = QString::fromStdString(compactObject({{idOf(running), "15.000000|0.250000"}}));
        for (const QString& text : snapshots.texts())
            QCOMPARE(text, expected);
        stopEverything(manager);
    }

    // A polling thread nobody stopped, still busy with the process-wide manager while the process ends:
    // the manager's destruction waits for it to let go, and the thread then ends instead of going on
    // with a destroyed manager. Run in a child process of this test program, which ends with std::exit;
    // a handler that runs after the manager's destruction checks that the thread has ended.
    void pollerLetsGoOfTheManagerAtProcessEnd()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDMORA_TEST_PROCESS_END_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("processEndChild")});
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(output.contains(QStringLiteral("child: exiting")), qPrintable(output.right(2000)));
        QVERIFY2(output.contains(QStringLiteral("child: the polling thread ended with the manager")),
                 qPrintable(output.right(2000)));
        QCOMPARE(child.exitCode(), 0);
    }

    void processEndChild()
    {
        if (qEnvironmentVariableIsEmpty("VIDMORA_TEST_PROCESS_END_CHILD"))
            QSKIP("runs only as the child of pollerLetsGoOfTheManagerAtProcessEnd");
        // Registered before the process-wide manager exists, so it runs after the manager's destruction.
        std::atexit(checkPollerEndedAfterManager);

        JobManager& manager = JobManager::Instance();
        // One job of ours runs (its stand-in ends with this process), so the load rule holds for the
        // queued one.
        auto running = runStandIn(manager, shell("exec sleep 30"));
        QVERIFY(running->IsRunning());
        auto queued = manager.AddExistingJob(newRecord("/nowhere/in.mp4", "/nowhere/out.mp4"));
        queued->SetFFmpegCmd(shell("exit 0"));
        queued->Enqueue();
        manager.AddToRunningJobs(queued);

        // Never stopped and never deleted, as the window leaves it; a load of 100 keeps the job queued,
        // so the thread asks the manager for a snapshot and the queue every few milliseconds.
        s_endPoller = new UpdateGUIThread();
        s_endPoller->setHalfCycleMs(1);
        s_endPoller->setCpuUsageFunction([](int) { return 100; });
        static std::atomic<int> seen{0};
        QObject::connect(s_endPoller, &UpdateGUIThread::signal_transcode_progress_update, s_endPoller,
                         [](const QString&) { ++seen; }, Qt::DirectConnection);
        s_endPoller->start();
        QVERIFY(TestSupport::waitFor([&] { return seen > 20; }, 10000));
        QDir(TestSupport::homeDir()).removeRecursively();
        std::fprintf(stdout, "child: exiting\n");
        std::fflush(stdout);
        std::exit(0);
    }

    // The thread ends promptly when asked, from inside its waits.
    void pollerStopsAtOnce()
    {
        UpdateGUIThread poller; // the process-wide manager
        poller.start();
        QThread::msleep(100);
        QElapsedTimer timer;
        timer.start();
        poller.stop();
        QVERIFY(poller.isFinished());
        QVERIFY2(timer.elapsed() < 300, qPrintable(QString::number(timer.elapsed())));
    }
};

VIDMORA_TEST_MAIN(TestProgress)
#include "tst_progress.moc"
