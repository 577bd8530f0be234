#include "ui/JobTables.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/MsgBoxUtil.h"
#include "ui/PathDelegate.h"
#include "ui/WaitingStopJobs.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>

#include <cmath>

using Util::Trace;

namespace {

constexpr JobTable kTables[] = {JobTable::Transcoding, JobTable::Completed, JobTable::Recycle};

// The columns that fit their contents are measured on the rows on screen and those around them, up to
// this many, rather than on every row of a long list.
constexpr int kRowsMeasuredForColumnWidths = 100;

// The two progress columns fit their contents. Each changed cell would make the view measure both
// columns over all their rows at once (a thousand rows, several times a snapshot); while a snapshot is
// written they keep their widths, and they fit their contents again in one pass once it is in.
class ProgressColumnsSizedAfterwards
{
public:
    explicit ProgressColumnsSizedAfterwards(QTableWidget* table)
        : header(table->horizontalHeader())
    {
        header->setSectionResizeMode(2, QHeaderView::Interactive);
        header->setSectionResizeMode(3, QHeaderView::Interactive);
    }
    ~ProgressColumnsSizedAfterwards()
    {
        header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    }
    ProgressColumnsSizedAfterwards(const ProgressColumnsSizedAfterwards&) = delete;
    ProgressColumnsSizedAfterwards& operator=(const ProgressColumnsSizedAfterwards&) = delete;

private:
    QHeaderView* header;
};

} // namespace

JobTables::JobTables(QTableWidget* running, QTableWidget* done, QTableWidget* del, QCheckBox* shutdownBox,
                     QWidget* window)
    : running(running)
    , done(done)
    , del(del)
    , shutdownBox(shutdownBox)
    , window(window)
{
}

QTableWidget* JobTables::Table(JobTable table) const
{
    switch (table) {
    case JobTable::Transcoding:
        return running;
    case JobTable::Completed:
        return done;
    case JobTable::Recycle:
        return del;
    }
    return nullptr;
}

JobTables::RowIndex& JobTables::indexOf(JobTable table) const
{
    switch (table) {
    case JobTable::Completed:
        return doneIndex;
    case JobTable::Recycle:
        return delIndex;
    case JobTable::Transcoding:
        break;
    }
    return runningIndex;
}

void JobTables::InitJobTables()
{
    const QStringList headers = {QStringLiteral("JobID"), tr("FileName"),
                                 QStringLiteral("  ") + tr("Time Remaining") + QStringLiteral("  "),
                                 QStringLiteral("  ") + tr("Progress") + QStringLiteral("  ")};
    for (JobTable table : kTables) {
        QTableWidget* t = Table(table);
        t->setColumnCount(4);
        t->setRowCount(0);
        t->setHorizontalHeaderLabels(headers);
        t->verticalHeader()->setVisible(false);
        t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        t->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setResizeContentsPrecision(kRowsMeasuredForColumnWidths);
        // A long path keeps its file's name in sight, however wide the column is; the cell's tip shows
        // it whole.
        t->setItemDelegateForColumn(1, new PathDelegate(t));
        t->setTextElideMode(Qt::ElideMiddle);
    }
    for (JobTable table : kTables) {
        QTableWidget* t = Table(table);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Tab leaves the table for the next control (a filled table would keep it from cell to cell);
        // the arrows move between the rows.
        t->setTabKeyNavigation(false);
        t->setColumnHidden(0, true);
    }
}

void JobTables::load_existing_jobFile()
{
    LogUtil::LogInfo("Widget::load_existing_jobFile begin");
    // The engine loads the jobs and logs what it skipped; the tables show what they were given.
    for (const JobManager::JobPtr& job : JobManager::Instance().LoadStoredJobs().loaded) {
        const std::shared_ptr<JobFile> record = job->GetJobFile();
        if (record->IsDeleted())
            AddJobToDel(record);
        else if (record->IsCompleted())
            AddJobToCompleted(record);
        else
            AddJobToRunning(record);
    }
}

int JobTables::FindJobRow(JobTable table, const std::string& jobID) const
{
    const QTableWidget* t = Table(table);
    if (t == nullptr)
        return -1;
    RowIndex& index = indexOf(table);
    const auto it = index.find(jobID);
    if (it == index.end())
        return -1;
    const int row = it->second.cell.row();
    const QTableWidgetItem* item = row >= 0 ? t->item(row, 0) : nullptr;
    if (item != nullptr && item->text() == it->second.id)
        return row;
    // The row has gone (moved, deleted, removed by the menu): forget it.
    index.erase(it);
    return -1;
}

std::string JobTables::GetJobID(JobTable table, int row) const
{
    const QTableWidget* t = Table(table);
    if (t == nullptr)
        return std::string();
    const QTableWidgetItem* item = t->item(row, 0);
    return item == nullptr ? std::string() : item->text().toStdString();
}

int JobTables::RowCount(JobTable table) const
{
    const QTableWidget* t = Table(table);
    return t == nullptr ? 0 : t->rowCount();
}

void JobTables::appendJobRow(JobTable table, const std::shared_ptr<JobFile>& jobFile, const QString& remaining,
                             const QString& progress)
{
    QTableWidget* t = Table(table);
    const std::string jobID = jobFile->GetJobID();
    const int r = t->rowCount();
    t->setRowCount(r + 1);
    const QString cells[4] = {QString::fromStdString(jobID), QString::fromStdString(jobFile->GetInputFile()),
                              remaining, progress};
    for (int column = 0; column < 4; ++column) {
        if (QTableWidgetItem* item = t->item(r, column))
            item->setData(Qt::DisplayRole, cells[column]);
        else
            t->setItem(r, column, new QTableWidgetItem(cells[column]));
    }
    // The whole path, as plain text with every space of it: a file's name is no markup.
    t->item(r, 1)->setData(Qt::ToolTipRole, Qt::convertFromPlainText(cells[1], Qt::WhiteSpacePre));
    // One job, one row: a job already shown higher up in this table keeps being found there.
    if (FindJobRow(table, jobID) < 0)
        indexOf(table)[jobID] = IndexedRow{QPersistentModelIndex(t->model()->index(r, 0)), cells[0]};
}

void JobTables::AddJobToRunning(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    Trace("UIOp_AddJobToRunning,rowCount:" + StringUtil::int_to_str(running->rowCount()));
    heldRows.erase(jobFile->GetJobID());
    if (jobFile->IsStopped())
        appendJobRow(JobTable::Transcoding, jobFile, tr("Stopped"), tr("Stopped"));
    else
        appendJobRow(JobTable::Transcoding, jobFile, QStringLiteral("-:-:-"), QStringLiteral("0.00%"));
}

void JobTables::AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    Trace("UIOp_AddJobToCompleted,rowCount:" + StringUtil::int_to_str(done->rowCount()));
    appendJobRow(JobTable::Completed, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
}

void JobTables::AddJobToDel(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    if (jobFile->IsStopped())
        appendJobRow(JobTable::Recycle, jobFile, tr("Stopped"), tr("Stopped"));
    else if (jobFile->IsCompleted())
        appendJobRow(JobTable::Recycle, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
    else
        appendJobRow(JobTable::Recycle, jobFile, QStringLiteral("-:-:-"), QStringLiteral("0.00%"));
}

QString JobTables::FormatTimeRemaining(double seconds)
{
    // Below 0 is "not known yet"; so is a value that is no number at all.
    if (!(seconds >= 0))
        return tr("Calculating");
    // Whole seconds, the fraction cut off (59.9 shows 59, never 60); the hours are not limited.
    const long long n = static_cast<long long>(std::trunc(std::fmin(seconds, 9.0e15)));
    if (seconds < 60)
        return QString::number(n) + QStringLiteral(" ") + tr("sec");
    return QString::asprintf("%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
}

QString JobTables::FormatProgress(double fraction)
{
    if (!(fraction >= 0))
        return tr("Initializing");
    return QString::fromStdString(StringUtil::double_to_fixed_str(fraction * 100, 2)) + QStringLiteral("%");
}

QString JobTables::FormatTimeRemaining(const std::string& remaining)
{
    if (!StringUtil::is_number(remaining))
        return QString::fromStdString(remaining);
    return FormatTimeRemaining(StringUtil::str_to_double(remaining));
}

QString JobTables::FormatProgress(const std::string& progress)
{
    if (!StringUtil::is_number(progress))
        return QString::fromStdString(progress);
    return FormatProgress(StringUtil::str_to_double(progress));
}

void JobTables::setProgressCells(int row, const QString& remaining, const QString& progress)
{
    // An unchanged text is no change for the item, so the rows of waiting jobs cost next to nothing.
    if (QTableWidgetItem* item = running->item(row, 2))
        item->setText(remaining);
    else
        Trace("Error,UIOp_UpdateJobProgress col=2,item=NULL!");
    if (QTableWidgetItem* item = running->item(row, 3))
        item->setText(progress);
    else
        Trace("Error,UIOp_UpdateJobProgress col=3,item=NULL!");
}

void JobTables::UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                                  const std::string& progress)
{
    const int row = FindJobRow(JobTable::Transcoding, jobID);
    if (row < 0) {
        Trace("Error,UIOp_UpdateJobProgress,can't find UI item for job:" + jobID);
        return;
    }
    setProgressCells(row, FormatTimeRemaining(remaining), FormatProgress(progress));
    heldRows.insert(jobID);
}

bool JobTables::writeSnapshotEntry(const std::string& jobID, const JobProgress& entry)
{
    const int row = FindJobRow(JobTable::Transcoding, jobID);
    if (row < 0) {
        Trace("Error,UIOp_UpdateJobProgress,can't find UI item for job:" + jobID);
        return false;
    }
    if (!heldRows.empty() && heldRows.count(jobID) != 0) {
        // The row shows "stopped". A snapshot taken before the stop, delivered after it, still lists
        // the job; its values are older than the stop. Only a job the engine runs or queues again, or
        // one whose record says it completed after all, takes the snapshot's values.
        JobManager::JobPtr job = JobManager::Instance().FindJob(jobID);
        const bool busyAgain = job && (job->IsRunning() || job->IsQueueing());
        const bool completed =
            job && entry.state == JobProgress::State::Completed && job->GetJobFile()->IsCompleted();
        if (!busyAgain && !completed) {
            Trace("update_jobsProgress_mainWindowUI,older than the stop of job:" + jobID);
            return false;
        }
        heldRows.erase(jobID);
    }
    switch (entry.state) {
    case JobProgress::State::Queued:
    case JobProgress::State::Failed:
        setProgressCells(row, QString::fromStdString(entry.remainingText),
                         QString::fromStdString(entry.progressText));
        break;
    case JobProgress::State::Running:
    case JobProgress::State::Completed:
        setProgressCells(row,
                         entry.remainingIsNumber ? FormatTimeRemaining(entry.remainingSeconds)
                                                 : QString::fromStdString(entry.remainingText),
                         entry.progressIsNumber ? FormatProgress(entry.fraction)
                                                : QString::fromStdString(entry.progressText));
        break;
    }
    return true;
}

void JobTables::update_jobsProgress_mainWindowUI(const QString& jsonStr)
{
    const std::string text = jsonStr.toStdString();
    Trace("update_jobsProgress_mainWindowUI,json_str:" + text);
    const JobProgressList progress = DecodeJobProgressList(text);
    bool jobEnded = false;
    std::vector<std::string> completed, failed;
    {
        const ProgressColumnsSizedAfterwards sizing(running);
        for (const auto& entry : progress) {
            const std::string& jobID = entry.first;
            const JobProgress& job = entry.second;
            const bool written = writeSnapshotEntry(jobID, job);
            switch (job.state) {
            case JobProgress::State::Completed:
                // Also when the row had moved already (the job was reported done before, while the engine
                // still listed it): the shutdown after the last job must still be considered.
                jobEnded = true;
                if (written) {
                    Trace("update_jobsProgress_mainWindowUI,call jobDone,jobID:" + jobID);
                    if (moveToCompleted(jobID))
                        completed.push_back(jobID);
                }
                break;
            case JobProgress::State::Failed:
                // A failed job stays in the transcoding table (it can be run again), but it has ended.
                Trace("update_jobsProgress_mainWindowUI,job failed,jobID:" + jobID);
                jobEnded = true;
                if (written)
                    failed.push_back(jobID);
                break;
            case JobProgress::State::Queued:
            case JobProgress::State::Running:
                break;
            }
        }
    }
    // The desktop hears of the ended jobs before a countdown can hold the window.
    if (jobsEnded && !(completed.empty() && failed.empty()))
        jobsEnded(completed, failed);
    // Every row shows what this snapshot says before the countdown can open over the window. While
    // every job is being stopped the program is closing: no countdown.
    if (jobEnded && !stoppingAll)
        shutdownAfterLastJob();
    Trace("update_jobsProgress_mainWindowUI end.");
}

bool JobTables::moveToCompleted(const std::string& jobID)
{
    const int row = FindJobRow(JobTable::Transcoding, jobID);
    if (row < 0) {
        Trace("Error,Widget::UIOp_JobDone,Unknown error,row=-1");
        return false;
    }
    running->removeRow(row);
    heldRows.erase(jobID);
    if (JobManager::JobPtr job = JobManager::Instance().FindJob(jobID))
        AddJobToCompleted(job->GetJobFile());
    return true;
}

void JobTables::JobDone(const std::string& jobID)
{
    if (moveToCompleted(jobID))
        shutdownAfterLastJob();
}

void JobTables::shutdownAfterLastJob()
{
    if (!shutdownBox->isChecked() || countdownOpen || powerOffPending)
        return;
    if (JobManager::Instance().GetRunningJobCount() != 0)
        return;
    // The countdown's event loop takes files handed over by a second start and the add road's Start:
    // a job queued or running now is the new last job. The box closes as soon as one is, and the
    // shutdown waits for the end of the last job, when a new countdown opens.
    JobManager& manager = JobManager::Instance();
    int busyAtClose = 0;
    countdownOpen = true;
    const bool yes = MsgBoxUtil::ShutdownCountdown(window, [&manager, &busyAtClose]() {
        busyAtClose = manager.GetRunningJobCount();
        return busyAtClose != 0;
    });
    countdownOpen = false;
    const bool withdrawn = busyAtClose != 0;
    const int busy = withdrawn ? busyAtClose : manager.GetRunningJobCount();
    if (withdrawn || (yes && busy != 0)) {
        LogUtil::LogInfo("JobTables::shutdownAfterLastJob, power-off cancelled: " + std::to_string(busy) +
                         " job(s) queued or running since the countdown opened; " +
                         (withdrawn ? "the countdown closed, " : "") +
                         "the machine shuts down after the last job");
        return;
    }
    if (!yes) {
        Trace("Machine shutdown was canceled!!!!!!!");
        return;
    }
    Trace("Machine will be shutdown!!!!!!!");
    // A polkit agent may ask for a password first: the window goes on while the answer is awaited.
    powerOffPending = true;
    const std::weak_ptr<bool> alive = lifetime;
    OSUtil::ShutdownMachineNow([this, alive](bool accepted) {
        if (alive.expired())
            return;
        // The machine stays on (a refused power-off): the user is told, and the box stays ticked.
        if (!accepted)
            MsgBoxUtil::InfoShutdownFailed(window);
        if (!alive.expired())
            powerOffPending = false;
    });
}

void JobTables::StopAllRunningJobs()
{
    if (stoppingAll)
        return;
    JobManager& manager = JobManager::Instance();
    std::vector<std::string> busy;
    for (int row = 0; row < running->rowCount(); ++row) {
        const std::string jobID = GetJobID(JobTable::Transcoding, row);
        if (jobID.empty())
            continue;
        JobManager::JobPtr job = manager.FindJob(jobID);
        if (!job || !(job->IsRunning() || job->IsQueueing()))
            continue;
        busy.push_back(jobID);
    }
    if (busy.empty())
        return;
    // Each stop saves the job's file and may wait for its encoder: they run on the pool, through the
    // manager's own locked operations, all together, so that every encoder is gone within moments and
    // no encoder left running takes the processors from the window while another is awaited. A job
    // that has ended since it was listed (it completed meanwhile) is left as it is.
    std::vector<std::string> stopped;
    stoppingAll = true;
    WaitingStopJobs::Run(window, [&manager, &busy, &stopped]() {
        for (const std::string& jobID : busy) {
            JobManager::JobPtr job = manager.FindJob(jobID);
            if (job && (job->IsRunning() || job->IsQueueing()))
                stopped.push_back(jobID);
        }
        manager.StopJobs(stopped);
    });
    stoppingAll = false;
    const ProgressColumnsSizedAfterwards sizing(running);
    for (const std::string& jobID : stopped)
        UpdateJobProgress(jobID, "stopped", "stopped");
}

StringMap JobTables::GetJobCounts() const
{
    JobManager& manager = JobManager::Instance();
    StringMap counts;
    counts["alljobs_count"] = StringUtil::int_to_str(manager.GetAllJobCount());
    counts["runningjobs_count"] = StringUtil::int_to_str(manager.GetRunningJobCount());
    counts["exejobs_count"] = StringUtil::int_to_str(manager.GetExeJobCount());
    counts["queuejobs_count"] = StringUtil::int_to_str(manager.GetQueueJobCount());
    counts["UI_running_count"] = StringUtil::int_to_str(RowCount(JobTable::Transcoding));
    counts["UI_done_count"] = StringUtil::int_to_str(RowCount(JobTable::Completed));
    counts["UI_del_count"] = StringUtil::int_to_str(RowCount(JobTable::Recycle));
    return counts;
}
