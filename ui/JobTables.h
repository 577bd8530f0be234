#pragma once
// The window's three job tables (JobTable: transcoding, completed, recycle bin). Every job stands in
// exactly one of them, its JobID in the hidden first column. The tables show what the engine says: rows
// for stored, new, finished and deleted jobs, the progress snapshots of the polling thread, and, when
// the shutdown box is ticked, the shutdown after the last job.
//
// Rows are found by JobID through an index kept beside each table (JobID to a persistent model index
// of the row), so a snapshot of a thousand jobs costs the same per job as one of ten. The model keeps
// the persistent indexes right whoever adds or removes rows (a move, a delete, the context menu's own
// removals). Snapshot cells are formatted from the numbers the snapshot decoder produced.

#include "Util/StringMap.h"
#include "ui/JobTable.h"

#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class JobFile;
struct JobProgress;
class QCheckBox;
class QTableWidget;
class QWidget;

class JobTables
{
    // The cell and header texts belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // The tables and the shutdown box of the window's form; `window` parents the shutdown countdown.
    JobTables(QTableWidget* running, QTableWidget* done, QTableWidget* del, QCheckBox* shutdownBox,
              QWidget* window);

    // Columns, headers and the no-editing, whole-row settings of the three tables.
    void InitJobTables();
    // Every stored job into the job manager and into the table its flags select; nothing starts.
    void load_existing_jobFile();

    QTableWidget* Table(JobTable table) const;
    // The job's row, -1 when it has none in that table. Constant time.
    int FindJobRow(JobTable table, const std::string& jobID) const;
    // The JobID of a row; empty when the row has no item in its hidden first column.
    std::string GetJobID(JobTable table, int row) const;
    int RowCount(JobTable table) const;

    void AddJobToRunning(const std::shared_ptr<JobFile>& jobFile);
    void AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile);
    void AddJobToDel(const std::shared_ptr<JobFile>& jobFile);
    // Texts of the window's own in the two progress cells of the job's transcoding row: a stop marks it
    // "stopped". Snapshots taken before that do not write over them; once the engine runs or queues
    // the job again, the snapshots fill the cells again.
    void UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                           const std::string& progress);
    // Moves a finished job's row to the completed table, then the shutdown after the last job.
    void JobDone(const std::string& jobID);
    // Applies one progress snapshot of the polling thread: every entry first (cells, finished rows
    // moved), then, when a job of it ended, the shutdown after the last job, once.
    void update_jobsProgress_mainWindowUI(const QString& jsonStr);

    // Stops every running or queued job of the transcoding table and returns once every encoder has
    // ended; their rows then show "stopped". The stops run on the pool: while the window shows, it
    // keeps processing events (user input waits), and a waiting dialog shows when they take longer
    // than a moment. A call while the stops run does nothing.
    void StopAllRunningJobs();

    // The job manager's counts and the tables' row counts, for debugging.
    StringMap GetJobCounts() const;

    // Cell texts of the progress columns, from the numbers of a snapshot entry: seconds left (below 0:
    // not known yet) and the fraction done (below 0: not known yet).
    static QString FormatTimeRemaining(double seconds);
    static QString FormatProgress(double fraction);
    // The same from a text: a text that is no number is shown as it is.
    static QString FormatTimeRemaining(const std::string& remaining);
    static QString FormatProgress(const std::string& progress);

    // Told once per applied snapshot, after its entries, the JobIDs that completed (their rows moved)
    // and that failed in it; not told when none did.
    std::function<void(const std::vector<std::string>& completed, const std::vector<std::string>& failed)>
        jobsEnded;

private:
    struct IndexedRow
    {
        QPersistentModelIndex cell; // column 0 of the row; invalid once the row is gone
        QString id;
    };
    using RowIndex = std::unordered_map<std::string, IndexedRow>;

    RowIndex& indexOf(JobTable table) const;
    void appendJobRow(JobTable table, const std::shared_ptr<JobFile>& jobFile, const QString& remaining,
                      const QString& progress);
    void setProgressCells(int row, const QString& remaining, const QString& progress);
    // One snapshot entry into the job's transcoding row; false when the entry is left out (no row, or
    // the row holds the window's own texts and the entry is older than them).
    bool writeSnapshotEntry(const std::string& jobID, const JobProgress& entry);
    // Removes the finished job's transcoding row and appends it to the completed table.
    bool moveToCompleted(const std::string& jobID);
    // The shutdown after the last job: when the box is ticked and the engine lists no job any more,
    // the countdown runs and, unless it is cancelled, the machine is shut down. A job queued or
    // running again while it shows closes the countdown (the log says why); the end of that job
    // opens a new one. The power-off's answer is awaited through the event loop.
    void shutdownAfterLastJob();

    QTableWidget* running;
    QTableWidget* done;
    QTableWidget* del;
    QCheckBox* shutdownBox;
    QWidget* window;
    // JobID to row, one index per table (looked up from const operations, healed on the way).
    mutable RowIndex runningIndex;
    mutable RowIndex doneIndex;
    mutable RowIndex delIndex;
    // Transcoding rows that show the window's own texts (stopped), by JobID.
    std::unordered_set<std::string> heldRows;
    // The shutdown countdown is open: a snapshot delivered by its event loop asks no second time.
    bool countdownOpen = false;
    // The power-off was asked for and its answer (or the box that tells of a refusal) is still to
    // come: a snapshot delivered meanwhile starts no second countdown or power-off.
    bool powerOffPending = false;
    // Held only by this object: an answer that arrives after it is gone finds it expired.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    // StopAllRunningJobs runs (snapshots delivered meanwhile are applied, without the countdown).
    bool stoppingAll = false;
};
