// ctest-timeout: 120
// The three job tables: stored jobs of every kind (and damaged job files) reloaded by the window at
// start-up, progress snapshots applied to the rows of the tables on their own (words, numbers,
// completion and failure), and long paths in the file-name column, as the table draws them.

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QSet>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QTranslator>

#include "tests/common/TestMain.h"
#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/ModalHelper.h"
#include "tests/ui/PaintedTexts.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/Widget.h"

namespace {

using TestSupport::infoLogText;

// Holds one table row's first four columns as text (id, file, remaining, progress), so a whole
// table can be compared with QCOMPARE as a list of rows.
struct Row
{
    QString id, file, remaining, progress;
    // QCOMPARE on QList<Row> needs this; two rows are equal only if all four strings match
    // exactly.
    bool operator==(const Row& o) const
    {
        return id == o.id && file == o.file && remaining == o.remaining && progress == o.progress;
    }
};

// Reads columns 0 to 3 of each row from the top down, so the list keeps the table's row order; it
// expects an item in each of those cells.
QList<Row> rows(QTableWidget* t)
{
    QList<Row> out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << Row{t->item(r, 0)->text(), t->item(r, 1)->text(), t->item(r, 2)->text(),
                   t->item(r, 3)->text()};
    return out;
}

// Builds the text QCOMPARE prints when two row lists differ. Each id is cut to its first 8
// characters to keep the message short. QTest frees the returned buffer with delete[], so the text
// is copied with qstrdup.
char* toString(const QList<Row>& list)
{
    QString s;
    for (const Row& r : list)
        s += "[" + r.id.left(8) + " " + r.file + " " + r.remaining + " " + r.progress + "] ";
    return qstrdup(s.toUtf8().constData());
}

// The plain text of a tooltip as it shows.
QString tipText(const QString& tip)
{
    // Text that does not look like rich text is shown as it is. Otherwise it is parsed as HTML and
    // its plain text is returned, so "<b>bold</b>" would come back as "bold".
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

namespace QTest {
// QCOMPARE looks for a QTest::toString overload for the compared type; this specialization hands
// QList<Row> to the function above so failures print the rows.
template <>
inline char* toString(const QList<Row>& list)
{
    return ::toString(list);
}
} // namespace QTest

// The first tests share one window, built in initTestCase from stored job files; the snapshot,
// index, column and tooltip tests each build their own JobTablesFixture instead.
class JobTablesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Widget> window;
    // The shared window's transcoding, completed and recycle-bin tables, found by object name in
    // initTestCase.
    QTableWidget* running = nullptr;
    QTableWidget* done = nullptr;
    QTableWidget* del = nullptr;
    // The stored jobs by kind.
    std::map<QString, std::string> ids;
    // Holds the exact bytes written, so the test can check that each damaged file is still on disk
    // unchanged after the window has loaded.
    std::map<QString, QByteArray> damaged; // path -> bytes

    // Creates a record with input "/videos/<kind>.mp4" and output "/out/<kind>_output.mp4", sets
    // the requested flags and gives its job file a load order. The order decides the order of the
    // rows the window builds at start-up.
    std::shared_ptr<JobFile> storeJob(const QString& kind, bool completed, bool deleted, bool stopped,
                                      int order)
    {
        auto record = std::make_shared<JobFile>();
        record->Create("/videos/" + kind.toStdString() + ".mp4",
                       "/out/" + kind.toStdString() + "_output.mp4", "95", "h264", ".mp4");
        if (completed)
            record->SetCompleted(true);
        if (deleted)
            record->SetDeleted(true);
        if (stopped)
            record->SetStopped(true);
        // The numbers 1 to 10 passed by initTestCase set the order in which jobs load; the
        // expected row orders in the next tests follow them, with the damaged files left out.
        TestSupport::setLoadOrder(record->GetJobFilePath(), order);
        ids[kind] = record->GetJobID();
        return record;
    }

    // Writes the raw bytes as a ".jobfile" in the application's job file folder and places it in
    // the load order among the good jobs.
    void storeDamaged(const QString& name, const QByteArray& bytes, int order)
    {
        const QString path = QString::fromStdString(GetAppJobFileDir()) + "/" + name + ".jobfile";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        TestSupport::setLoadOrder(path.toStdString(), order);
        damaged[path] = bytes;
    }

    // Uses at(), so asking for a kind that was never stored throws rather than adding an empty
    // entry.
    QString id(const QString& kind) const { return QString::fromStdString(ids.at(kind)); }

private slots:
    // All ten files must exist before the Widget is constructed, because the window reads stored
    // jobs when it starts.
    void initTestCase()
    {
        // Every kind of stored job, in a known order, and three damaged files between them.
        storeJob("unfinished", false, false, false, 1);
        storeJob("stopped", false, false, true, 2);
        // All members are present, but IsDeleted reads "True" with a capital letter where the
        // other flags are lowercase. The later tests expect this file to be skipped as damaged.
        storeDamaged("bad-flag",
                     "\xEF\xBB\xBF{\n    \"JobID\": \"x\",\n    \"GeneratedTime\": \"t\",\n"
                     "    \"InputFile\": \"/a.mp4\",\n    \"OutputFile\": \"/b.mp4\",\n"
                     "    \"Quality\": \"95\",\n    \"OutputCodec\": \"h264\",\n"
                     "    \"OutputFormat\": \".mp4\",\n    \"IsCompleted\": \"false\",\n"
                     "    \"IsDeleted\": \"True\",\n    \"IsStopped\": \"false\"\n}",
                     3);
        storeJob("completed", true, false, false, 4);
        // Not JSON at all after its leading bytes.
        storeDamaged("not-json", "\xEF\xBB\xBFthis is no job", 5);
        storeJob("deleted-completed", true, true, false, 6);
        storeJob("deleted-stopped", false, true, true, 7);
        // Valid JSON holding only JobID, with every other member missing.
        storeDamaged("member-missing", "\xEF\xBB\xBF{\"JobID\": \"y\"}", 8);
        storeJob("deleted-unfinished", false, true, false, 9);
        storeJob("completed-2", true, false, false, 10);

        // Created only now, so its start-up load sees every stored file in the order given.
        window = std::make_unique<Widget>();
        window->show();
        running = window->findChild<QTableWidget*>("tableWidgetRunning");
        done = window->findChild<QTableWidget*>("tableWidgetDone");
        del = window->findChild<QTableWidget*>("tableWidgetDel");
        QVERIFY(running && done && del);
    }
    void cleanupTestCase()
    {
        // Closes any modal box first, so destroying the window does not wait on an open dialog.
        ModalHelper::closeAllModals();
        window.reset();
    }
    void cleanup() { ModalHelper::closeAllModals(); }

    void storedJobsLandInTheTableTheirFlagsSelect()
    {
        // Jobs that are neither completed nor deleted go to the transcoding table. A stopped job
        // loaded from disk reads "Stopped" with a capital letter, while the Stop action later
        // writes "stopped".
        QCOMPARE(rows(running),
                 (QList<Row>{{id("unfinished"), "/videos/unfinished.mp4", "-:-:-", "0.00%"},
                             {id("stopped"), "/videos/stopped.mp4", "Stopped", "Stopped"}}));
        QCOMPARE(rows(done),
                 (QList<Row>{{id("completed"), "/videos/completed.mp4", "0 sec", "100.00%"},
                             {id("completed-2"), "/videos/completed-2.mp4", "0 sec", "100.00%"}}));
        // Every deleted job lands in the recycle bin, whatever its completed or stopped flag;
        // those flags only decide its cells, e.g. "-:-:-" and "0.00%" for the unfinished one.
        QCOMPARE(rows(del),
                 (QList<Row>{{id("deleted-completed"), "/videos/deleted-completed.mp4", "0 sec", "100.00%"},
                             {id("deleted-stopped"), "/videos/deleted-stopped.mp4", "Stopped", "Stopped"},
                             {id("deleted-unfinished"), "/videos/deleted-unfinished.mp4", "-:-:-", "0.00%"}}));
        // Every good job is known to the engine; none was started.
        QCOMPARE(JobManager::Instance().GetAllJobCount(), 7);
        // Seven good jobs are known (the three damaged ones are not), and loading started none of
        // them, not even the unfinished one.
        QCOMPARE(JobManager::Instance().GetRunningJobCount(), 0);
        QVERIFY(JobManager::Instance().FindJob(ids["stopped"]));
    }

    // For each damaged file, the bytes on disk are unchanged and the info log has a "skipped
    // damaged job file:" line naming its path.
    void damagedJobFilesAreSkippedLoggedAndKept()
    {
        QCOMPARE(int(damaged.size()), 3);
        const QString log = infoLogText();
        for (const auto& file : damaged) {
            QFile f(file.first);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), file.second);
            QVERIFY2(log.contains(QStringLiteral("skipped damaged job file:") + file.first),
                     qPrintable(file.first));
        }
    }

    // Row indexes follow the load order: "stopped" comes after "unfinished", so it is at row 1. A
    // job that lives in another table, or an empty id, gives -1. A row past the end gives an empty
    // id.
    void rowLookupFindsTheFirstMatchFromTheTop()
    {
        QCOMPARE(window->UIOp_GetJobRow_Running(ids["stopped"]), 1);
        QCOMPARE(window->UIOp_GetJobRow_Completed(ids["completed-2"]), 1);
        QCOMPARE(window->UIOp_GetJobRow_Del(ids["deleted-unfinished"]), 2);
        QCOMPARE(window->UIOp_GetJobRow_Running(ids["completed"]), -1);
        QCOMPARE(window->UIOp_GetJobRow_Running(""), -1);
        QCOMPARE(window->UIOp_GetJobID(JobTable::Recycle, 0), ids["deleted-completed"]);
        QCOMPARE(window->UIOp_GetJobID(JobTable::Transcoding, 99), std::string());
    }

    // Snapshots carry remaining seconds and a progress fraction as strings. Example: 3661.7 s is 1
    // h 1 min 1 s, shown as "01:01:01" with the fraction dropped, and 0.5 is shown as "50.00%". A
    // value of -1 means not known yet. 0.99999 is printed as "100.00%" but is below 1, so the row
    // stays. Only progress 1.0 moves the row, even when the remaining time is -1.
    void snapshotWordsAndNumbersFillTheCells_data()
    {
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("shownRemaining");
        QTest::addColumn<QString>("shownProgress");
        QTest::addColumn<bool>("moves");
        const QString queueing = QString::fromStdString(JobsProgressQueueingText());
        QTest::newRow("queued") << queueing << queueing << queueing << queueing << false;
        QTest::newRow("running") << "3661.700000" << "0.500000" << "01:01:01" << "50.00%" << false;
        QTest::newRow("speed not known yet") << "-1.000000" << "-1.000000" << "Calculating"
                                             << "Initializing" << false;
        QTest::newRow("0.99999 is not done") << "0.000000" << "0.999990" << "0 sec" << "100.00%" << false;
        // The shown values are empty because moving rows are checked in the completed table
        // instead.
        QTest::newRow("done") << "0.000000" << "1.000000" << "" << "" << true;
        QTest::newRow("done, speed never known") << "-1.000000" << "1.000000" << "" << "" << true;
    }
    void snapshotWordsAndNumbersFillTheCells()
    {
        QFETCH(QString, remaining);
        QFETCH(QString, progress);
        QFETCH(QString, shownRemaining);
        QFETCH(QString, shownProgress);
        QFETCH(bool, moves);
        JobTablesFixture f;
        const std::string job = f.addIdleRunningRow("snap");
        f.deliver({{job, {remaining.toStdString(), progress.toStdString()}}});
        // A job that is done leaves the transcoding table, and its completed row reads "0 sec" and
        // "100.00%" whatever remaining value the snapshot carried.
        if (moves) {
            QCOMPARE(f.tables.FindJobRow(JobTable::Transcoding, job), -1);
            QCOMPARE(f.done->rowCount(), 1);
            const int row = f.tables.FindJobRow(JobTable::Completed, job);
            QCOMPARE(row, 0);
            QCOMPARE(f.done->item(row, 2)->text(), QStringLiteral("0 sec"));
            QCOMPARE(f.done->item(row, 3)->text(), QStringLiteral("100.00%"));
        } else {
            const int row = f.tables.FindJobRow(JobTable::Transcoding, job);
            QVERIFY(row >= 0);
            QCOMPARE(f.running->item(row, 2)->text(), shownRemaining);
            QCOMPARE(f.running->item(row, 3)->text(), shownProgress);
            QCOMPARE(f.done->rowCount(), 0);
        }
    }

    void aFailedJobShowsFailedAndStaysInTheTranscodingTable()
    {
        JobTablesFixture f;
        const std::string job = f.addIdleRunningRow("failing");
        const QString failed = QString::fromStdString(JobsProgressFailedText());
        // The failed text fills both halves of the pair; the row keeps it in both cells and is not
        // moved to the completed table.
        f.deliver({{job, {JobsProgressFailedText(), JobsProgressFailedText()}}});
        const int row = f.tables.FindJobRow(JobTable::Transcoding, job);
        QVERIFY(row >= 0);
        QCOMPARE(f.running->item(row, 2)->text(), failed);
        QCOMPARE(f.running->item(row, 3)->text(), failed);
        QCOMPARE(f.done->rowCount(), 0);
    }

    void twoJobsDoneInOneSnapshotMoveInJobIdOrder()
    {
        JobTablesFixture f;
        std::string a = f.addIdleRunningRow("pair-a");
        std::string b = f.addIdleRunningRow("pair-b");
        // Both jobs report done in one snapshot. The test then expects the completed rows in
        // job-id order, not in the order the jobs were added, so the swap makes a the smaller id.
        f.deliver({{a, {"0.000000", "1.000000"}}, {b, {"0.000000", "1.000000"}}});
        if (b < a)
            std::swap(a, b);
        QCOMPARE(f.tables.FindJobRow(JobTable::Completed, a), 0);
        QCOMPARE(f.tables.FindJobRow(JobTable::Completed, b), 1);
    }

    void snapshotNumbersAtTheEdgesFillTheCells_data()
    {
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("shownRemaining");
        QTest::addColumn<QString>("shownProgress");
        // 0.999 is shown as "99.90%". 59.999999 s is truncated to "59 sec", not rounded up to a
        // minute. Any negative remaining value shows "Calculating", and negative progress shows
        // "Initializing". 360000 s is 100 h, so the hours do not wrap. 1e12 s is 277777777 h, 46
        // min and 40 s. A 301-digit value gives the fixed text listed. A non-number in one half is
        // shown as it is, while the other half is still formatted.
        QTest::newRow("a running job at its cap") << "0.000000" << "0.999000" << "0 sec" << "99.90%";
        QTest::newRow("just under a minute") << "59.999999" << "0.100000" << "59 sec" << "10.00%";
        QTest::newRow("a little below zero") << "-0.000001" << "0.000000" << "Calculating" << "0.00%";
        QTest::newRow("far below zero") << "-1000000000.000000" << "-0.500000" << "Calculating" << "Initializing";
        QTest::newRow("a hundred hours") << "360000.000000" << "0.010000" << "100:00:00" << "1.00%";
        QTest::newRow("huge") << "1000000000000.000000" << "0.500000" << "277777777:46:40" << "50.00%";
        QTest::newRow("beyond any clock") << "1" + QString(300, '0') + ".000000" << "0.500000"
                                          << "2500000000000:00:00" << "50.00%";
        QTest::newRow("a word in one half") << "later" << "0.250000" << "later" << "25.00%";
    }
    void snapshotNumbersAtTheEdgesFillTheCells()
    {
        QFETCH(QString, remaining);
        QFETCH(QString, progress);
        QFETCH(QString, shownRemaining);
        QFETCH(QString, shownProgress);
        JobTablesFixture f;
        const std::string job = f.addIdleRunningRow("edge");
        f.deliver({{job, {remaining.toStdString(), progress.toStdString()}}});
        const int row = f.tables.FindJobRow(JobTable::Transcoding, job);
        QVERIFY(row >= 0);
        QCOMPARE(f.running->item(row, 2)->text(), shownRemaining);
        QCOMPARE(f.running->item(row, 3)->text(), shownProgress);
    }

    // Each step changes the tables: "+x" a new job x in the transcoding table, "done x" a snapshot
    // reports x done (its row moves), "del x" the "Delete" entry's work (the row removed from its
    // table, the job appended to the recycle bin), "empty" the "Empty Recycle Bin" entry's work (rows
    // removed from the bottom up).
    void rowIndexFollowsEveryChange_data()
    {
        // Steps are separated by spaces; "done:b,d" reports two jobs done in one snapshot.
        QTest::addColumn<QString>("steps");
        QTest::newRow("the first of three done") << "+a +b +c done:a";
        QTest::newRow("the middle one done, the last deleted") << "+a +b +c +d done:b del:d";
        QTest::newRow("the top one deleted, one added after") << "+a +b +c del:a +d done:c";
        QTest::newRow("all done, then deleted from the completed table")
            << "+a +b +c done:a done:b done:c del:b del:a";
        QTest::newRow("the bin emptied, new rows after") << "+a +b +c +d del:a del:c empty +e +f done:d";
        QTest::newRow("two done in one snapshot, the rest shift") << "+a +b +c +d +e done:b,d del:a";
    }
    void rowIndexFollowsEveryChange()
    {
        QFETCH(QString, steps);
        JobTablesFixture f;
        std::map<QString, std::shared_ptr<JobFile>> jobs;
        // Applies each step to the fixture's tables in order.
        for (const QString& step : steps.split(' ')) {
            if (step.startsWith('+')) {
                // The "index-" prefix and the step letter give each job a distinct name.
                const std::string id = f.addIdleRunningRow(("index-" + step.mid(1)).toStdString());
                jobs[step.mid(1)] = JobManager::Instance().FindJob(id)->GetJobFile();
            } else if (step.startsWith("done:")) {
                JobsProgressMap snapshot;
                for (const QString& name : step.mid(5).split(','))
                    snapshot[jobs.at(name)->GetJobID()] = {"0.000000", "1.000000"};
                f.deliver(snapshot);
            } else if (step.startsWith("del:")) {
                // Rows are removed directly on the widgets, not through the fixture's table
                // methods, so FindJobRow must still find rows correctly after changes made
                // straight on the table.
                const std::shared_ptr<JobFile>& record = jobs.at(step.mid(4));
                for (JobTable table : {JobTable::Transcoding, JobTable::Completed}) {
                    const int row = f.tables.FindJobRow(table, record->GetJobID());
                    if (row >= 0)
                        f.tables.Table(table)->removeRow(row);
                }
                f.tables.AddJobToDel(record);
            } else if (step == "empty") {
                // Removes rows from the bottom up, so the rows still to be removed keep their
                // indexes.
                for (int row = f.del->rowCount() - 1; row >= 0; --row)
                    f.del->removeRow(row);
            }
        }
        // Every job is found where its id really stands, and nowhere else.
        for (const auto& job : jobs) {
            const QString id = QString::fromStdString(job.second->GetJobID());
            for (JobTable table : {JobTable::Transcoding, JobTable::Completed, JobTable::Recycle}) {
                QTableWidget* t = f.tables.Table(table);
                int standsAt = -1;
                // Scans column 0 for the job's id; ids are distinct, so at most one row matches.
                for (int row = 0; row < t->rowCount(); ++row)
                    if (t->item(row, 0)->text() == id)
                        standsAt = row;
                QCOMPARE(f.tables.FindJobRow(table, job.second->GetJobID()), standsAt);
            }
        }
        // And a snapshot writes each remaining transcoding job's numbers into its own row.
        JobsProgressMap snapshot;
        // The nth job in name order gets n minutes; e.g. the third gets "180.000000" s, shown as
        // "00:03:00". Jobs that were moved or deleted are in this snapshot too, and their numbers
        // must not land in another job's row.
        std::map<std::string, int> minutes;
        int n = 1;
        for (const auto& job : jobs) {
            minutes[job.second->GetJobID()] = n;
            snapshot[job.second->GetJobID()] = {std::to_string(n * 60) + ".000000", "0.500000"};
            ++n;
        }
        f.deliver(snapshot);
        for (int row = 0; row < f.running->rowCount(); ++row) {
            const int expected = minutes.at(f.running->item(row, 0)->text().toStdString());
            // There are at most six jobs, so the minutes always fit "%02d".
            QCOMPARE(f.running->item(row, 2)->text(), QString::asprintf("00:%02d:00", expected));
        }
    }

    void aSnapshotOlderThanAStopLeavesTheStoppedRow_data()
    {
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("progress");
        const QString queueing = QString::fromStdString(JobsProgressQueueingText());
        QTest::newRow("taken while it ran") << "12.000000" << "0.400000";
        QTest::newRow("taken while it waited") << queueing << queueing;
    }
    // Checks that a snapshot taken before a stop but delivered after it does not overwrite the
    // stopped row, and that the row fills again once the job is run again.
    void aSnapshotOlderThanAStopLeavesTheStoppedRow()
    {
        QFETCH(QString, remaining);
        QFETCH(QString, progress);
        JobTablesFixture f;
        const std::string job = f.addIdleRunningRow("stopped-late");
        const int row = f.tables.FindJobRow(JobTable::Transcoding, job);
        // What "Stop transcoding" writes once the engine has stopped the job.
        f.tables.UpdateJobProgress(job, "stopped", "stopped");
        f.deliver({{job, {remaining.toStdString(), progress.toStdString()}}});
        QCOMPARE(f.running->item(row, 2)->text(), QStringLiteral("stopped"));
        QCOMPARE(f.running->item(row, 3)->text(), QStringLiteral("stopped"));

        // Run again: the engine queues it, and the snapshots fill the cells again.
        JobManager::JobPtr engineJob = JobManager::Instance().FindJob(job);
        // The queueing flag is set only while the queueing snapshot is delivered; the later
        // numeric snapshot fills the cells with the flag cleared again.
        engineJob->SetQueueing(true);
        const std::string queueing = JobsProgressQueueingText();
        f.deliver({{job, {queueing, queueing}}});
        engineJob->SetQueueing(false);
        QCOMPARE(f.running->item(row, 2)->text(), QString::fromStdString(queueing));
        f.deliver({{job, {"30.000000", "0.100000"}}});
        QCOMPARE(f.running->item(row, 2)->text(), QStringLiteral("30 sec"));
        QCOMPARE(f.running->item(row, 3)->text(), QStringLiteral("10.00%"));
    }

    // Checks that these snapshots change nothing: an unknown id, text that is not JSON, a value
    // that is a single string instead of a pair, and a done report for a job already in the
    // completed table, which must not add a second row.
    void unknownJobsAndDamagedSnapshotsChangeNothing()
    {
        JobTablesFixture f;
        const std::string unfinished = f.addIdleRunningRow("unfinished");
        auto completed = std::make_shared<JobFile>();
        completed->Create("/videos/completed.mp4", "/out/completed_output.mp4", "95", "h264", ".mp4");
        completed->SetCompleted(true);
        JobManager::Instance().AddExistingJob(completed);
        f.tables.AddJobToCompleted(completed);
        const QList<Row> before = rows(f.running);
        f.deliver({{"no-such-job", {"0.000000", "1.000000"}}});
        f.deliver(QStringLiteral("{not json"));
        // The job's value here is one bare string, not the pair of remaining and progress.
        f.deliver(QStringLiteral("{\"%1\":\"5.000000\"}").arg(QString::fromStdString(unfinished)));
        // A job done again after it has moved is not moved twice.
        f.deliver({{completed->GetJobID(), {"0.000000", "1.000000"}}});
        QCOMPARE(rows(f.running), before);
        QCOMPARE(f.done->rowCount(), 1);
    }
    // A path too long for its cell keeps the file's name whole and cuts its folder, so that two files of
    // one folder look different; a name too long by itself keeps its start and its extension; a path
    // that fits shows whole. Each for the width the column has at the time, as it is resized.
    void theFileNameColumnKeepsTheNameInSight_data()
    {
        QTest::addColumn<QStringList>("paths");
        const QString folder =
            QStringLiteral("/home/me/Videos/Downloads from the conference of 2024/Recordings of the second day/");
        QTest::newRow("Latin names") << QStringList{
            folder + QStringLiteral("keynote_morning_session_part_one_1080p.mp4"),
            folder + QStringLiteral("keynote_morning_session_part_two_1080p.mp4"), QStringLiteral("/videos/a.mp4")};
        const QString chinese = QStringLiteral("/home/me/视频/从会议网站下载的视频/第二天的全部录像和讲稿/");
        QTest::newRow("Chinese names") << QStringList{chinese + QStringLiteral("第二天上午的主题演讲第一部分高清版.mp4"),
                                                      chinese + QStringLiteral("第二天上午的主题演讲第二部分高清版.mp4"),
                                                      QStringLiteral("/视频/短.mp4")};
    }
    void theFileNameColumnKeepsTheNameInSight()
    {
        QFETCH(QStringList, paths);
        JobTablesFixture f;
        for (const QString& path : paths)
            f.addIdleRunningRowFor(path.toStdString());
        // Uses the table's own font, so the measured widths match what the table draws.
        const QFontMetrics metrics(f.running->font());
        // Wide enough for every path; for the names with a cut folder; for less than a name.
        QSet<QString> kinds;
        // The width goes down and then back up, so cutting is checked each time the column is
        // resized, in both directions.
        for (const int width : {1400, 760, 480, 760, 1400}) {
            f.setTableWidth(width);
            // Waits until the resize has taken effect before reading what is painted.
            QTRY_COMPARE(f.running->width(), width);
            const QStringList shown = PaintedTexts::inColumn(f.running, 1);
            for (int row = 0; row < paths.size(); ++row) {
                const QString& path = paths.at(row);
                const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
                const QString& text = shown.at(row);
                const QString where = QStringLiteral("%1 px: \"%2\" shows \"%3\"").arg(width).arg(path, text);
                // The room the cell gives its text, with more than the margins a style takes.
                const int cell = f.running->visualItemRect(f.running->item(row, 1)).width();
                // Takes 16 px off the cell's width for style margins; a path that fits in the rest
                // must show whole.
                const int room = cell - 16;
                QVERIFY2(!text.isEmpty(), qPrintable(where));
                // Whatever is shown must never be wider than its cell.
                QVERIFY2(metrics.horizontalAdvance(text) <= cell, qPrintable(where));
                if (metrics.horizontalAdvance(path) <= room) {
                    kinds << QStringLiteral("whole");
                    QVERIFY2(text == path, qPrintable(where));
                    continue;
                }
                // Any path that does not fit must be shortened, with an ellipsis showing where
                // text was cut.
                QVERIFY2(text != path && text.contains(QStringLiteral("…")), qPrintable(where));
                // If "/…/" plus the whole name fits, the folder is cut and the name is kept whole;
                // otherwise the name itself is cut, keeping its start and its ".mp4".
                if (metrics.horizontalAdvance(QStringLiteral("/…/") + name) <= room) {
                    kinds << QStringLiteral("name kept");
                    QVERIFY2(text.endsWith(QLatin1Char('/') + name) && text.startsWith(QLatin1Char('/')), qPrintable(where));
                } else {
                    kinds << QStringLiteral("name cut");
                    QVERIFY2(text.startsWith(name.left(2)) && text.endsWith(QStringLiteral(".mp4")), qPrintable(where));
                }
            }
            // Two names of one folder never look the same while their names show.
            if (!shown.at(0).contains(paths.at(0).mid(paths.at(0).lastIndexOf(QLatin1Char('/')) + 1)))
                continue;
            QVERIFY2(shown.at(0) != shown.at(1), qPrintable(shown.join(QStringLiteral(" | "))));
        }
        // Across all widths and rows, all three outcomes must have occurred: whole, name kept and
        // name cut.
        QCOMPARE(kinds.size(), 3);
    }

    // Resting on a file name shows its whole path, every character of it as it is.
    void theFileNameTipIsTheWholePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("short") << "/videos/a.mp4";
        QTest::newRow("long") << "/home/me/Videos/Downloads from the conference of 2024/Recordings of the second "
                                 "day/keynote_morning_session_part_one_1080p.mp4";
        QTest::newRow("markup and spaces") << "/home/me/<b>bold</b>  two spaces &amp; more.mp4";
    }
    void theFileNameTipIsTheWholePath()
    {
        QFETCH(QString, path);
        JobTablesFixture f;
        f.setTableWidth(500);
        f.addIdleRunningRowFor(path.toStdString());
        const QRect cell = f.running->visualItemRect(f.running->item(0, 1));
        // A tooltip help event at the cell's center, given both in viewport coordinates and in
        // global coordinates.
        QHelpEvent rest(QEvent::ToolTip, cell.center(), f.running->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(f.running->viewport(), &rest);
        QTRY_VERIFY(QToolTip::isVisible());
        // tipText shows the tip as it is displayed, so markup, "&amp;" and the double space must
        // come back exactly as typed.
        QCOMPARE(tipText(QToolTip::text()), path);
        // Hides the tip, so the next data row starts with no tooltip showing.
        QToolTip::hideText();
    }
};

VIDMORA_GUI_TEST_MAIN(JobTablesTest)
#include "tst_jobtables.moc"
