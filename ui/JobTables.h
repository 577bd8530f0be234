#pragma once
// The window's three job tables: 1 transcoding, 2 completed, 3 recycle bin. Every job stands in exactly
// one of them, found again by its JobID in the hidden first column. The tables show what the engine
// says: rows for stored, new, finished and deleted jobs, the progress snapshots of the polling thread,
// and, when the shutdown box is ticked, the shutdown after the last job.

#include "Util/StringMap.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class JobFile;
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

    // The table of that number, or null.
    QTableWidget* Table(int number) const;
    // The first row from the top whose JobID matches, -1 when none does.
    int FindJobRow(int number, const std::string& jobID) const;
    // The JobID of a row; empty when the row has no item in its hidden first column.
    std::string GetJobID(int number, int row) const;
    int RowCount(int number) const;

    void AddJobToRunning(const std::shared_ptr<JobFile>& jobFile);
    void AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile);
    void AddJobToDel(const std::shared_ptr<JobFile>& jobFile);
    // The two progress cells of the job's row in the transcoding table.
    void UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                           const std::string& progress);
    // Moves a finished job's row to the completed table, then the shutdown after the last job.
    void JobDone(const std::string& jobID);
    // Applies one progress snapshot of the polling thread.
    void update_jobsProgress_mainWindowUI(const QString& jsonStr);

    // Stops every running or queued job of the transcoding table; each returns once its encoder ended.
    void StopAllRunningJobs();

    // The job manager's counts and the tables' row counts, for debugging.
    StringMap GetJobCounts() const;

    // Cell texts of the progress columns.
    static QString FormatTimeRemaining(const std::string& remaining);
    static QString FormatProgress(const std::string& progress);

    // Told once per applied snapshot, after its entries, the JobIDs that completed (their rows moved)
    // and that failed in it; not told when none did.
    std::function<void(const std::vector<std::string>& completed, const std::vector<std::string>& failed)>
        jobsEnded;

private:
    void appendJobRow(QTableWidget* table, const std::shared_ptr<JobFile>& jobFile,
                      const QString& remaining, const QString& progress);
    // The shutdown after the last job: when the box is ticked and the engine lists no job any more,
    // the countdown runs and, unless it is cancelled, the machine is shut down.
    void shutdownAfterLastJob();

    QTableWidget* running;
    QTableWidget* done;
    QTableWidget* del;
    QCheckBox* shutdownBox;
    QWidget* window;
    // The shutdown countdown was shown while the current snapshot was applied: two jobs that end in
    // the same snapshot ask once, not twice in a row.
    bool applyingSnapshot = false;
    bool countdownShownInSnapshot = false;
};
