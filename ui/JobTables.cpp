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

#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cmath>

using Util::Trace;

JobTables::JobTables(QTableWidget* running, QTableWidget* done, QTableWidget* del, QCheckBox* shutdownBox,
                     QWidget* window)
    : running(running)
    , done(done)
    , del(del)
    , shutdownBox(shutdownBox)
    , window(window)
{
}

QTableWidget* JobTables::Table(int number) const
{
    switch (number) {
    case 1:
        return running;
    case 2:
        return done;
    case 3:
        return del;
    default:
        return nullptr;
    }
}

void JobTables::InitJobTables()
{
    const QStringList headers = {QStringLiteral("JobID"), tr("FileName"),
                                 QStringLiteral("  ") + tr("Time Remaining") + QStringLiteral("  "),
                                 QStringLiteral("  ") + tr("Progress") + QStringLiteral("  ")};
    for (int n = 1; n <= 3; ++n) {
        QTableWidget* t = Table(n);
        t->setColumnCount(4);
        t->setRowCount(0);
        t->setHorizontalHeaderLabels(headers);
        t->verticalHeader()->setVisible(false);
        t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        t->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    }
    for (int n = 1; n <= 3; ++n) {
        QTableWidget* t = Table(n);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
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

int JobTables::FindJobRow(int number, const std::string& jobID) const
{
    const QTableWidget* t = Table(number);
    if (t == nullptr)
        return -1;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* item = t->item(row, 0);
        if (item == nullptr)
            continue;
        if (item->text().toStdString() == jobID)
            return row;
    }
    return -1;
}

std::string JobTables::GetJobID(int number, int row) const
{
    const QTableWidget* t = Table(number);
    if (t == nullptr)
        return std::string();
    const QTableWidgetItem* item = t->item(row, 0);
    return item == nullptr ? std::string() : item->text().toStdString();
}

int JobTables::RowCount(int number) const
{
    const QTableWidget* t = Table(number);
    return t == nullptr ? 0 : t->rowCount();
}

void JobTables::appendJobRow(QTableWidget* t, const std::shared_ptr<JobFile>& jobFile,
                             const QString& remaining, const QString& progress)
{
    const int r = t->rowCount();
    t->setRowCount(r + 1);
    const QString cells[4] = {QString::fromStdString(jobFile->GetJobID()),
                              QString::fromStdString(jobFile->GetInputFile()), remaining, progress};
    for (int column = 0; column < 4; ++column) {
        if (QTableWidgetItem* item = t->item(r, column))
            item->setData(Qt::DisplayRole, cells[column]);
        else
            t->setItem(r, column, new QTableWidgetItem(cells[column]));
    }
}

void JobTables::AddJobToRunning(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    Trace("UIOp_AddJobToRunning,rowCount:" + StringUtil::int_to_str(running->rowCount()));
    if (jobFile->IsStopped())
        appendJobRow(running, jobFile, tr("Stopped"), tr("Stopped"));
    else
        appendJobRow(running, jobFile, QStringLiteral("-:-:-"), QStringLiteral("0.00%"));
}

void JobTables::AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    Trace("UIOp_AddJobToCompleted,rowCount:" + StringUtil::int_to_str(done->rowCount()));
    appendJobRow(done, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
}

void JobTables::AddJobToDel(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    if (jobFile->IsStopped())
        appendJobRow(del, jobFile, tr("Stopped"), tr("Stopped"));
    else if (jobFile->IsCompleted())
        appendJobRow(del, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
    else
        appendJobRow(del, jobFile, QStringLiteral("-:-:-"), QStringLiteral("0.00%"));
}

QString JobTables::FormatTimeRemaining(const std::string& remaining)
{
    if (!StringUtil::is_number(remaining))
        return QString::fromStdString(remaining);
    const double v = StringUtil::str_to_double(remaining);
    if (v < 0)
        return tr("Calculating");
    // Whole seconds, the fraction cut off (59.9 shows 59, never 60).
    const long long n = static_cast<long long>(std::trunc(std::fmin(v, 9.0e15)));
    if (v < 60)
        return QString::number(n) + QStringLiteral(" ") + tr("sec");
    return QString::asprintf("%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
}

QString JobTables::FormatProgress(const std::string& progress)
{
    if (!StringUtil::is_number(progress))
        return QString::fromStdString(progress);
    const double v = StringUtil::str_to_double(progress);
    if (v < 0)
        return tr("Initializing");
    return QString::fromStdString(StringUtil::double_to_fixed_str(v * 100, 2)) + QStringLiteral("%");
}

void JobTables::UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                                  const std::string& progress)
{
    const int row = FindJobRow(1, jobID);
    if (row < 0) {
        Trace("Error,UIOp_UpdateJobProgress,can't find UI item for job:" + jobID);
        return;
    }
    if (QTableWidgetItem* item = running->item(row, 2))
        item->setText(FormatTimeRemaining(remaining));
    else
        Trace("Error,UIOp_UpdateJobProgress col=2,item=NULL!");
    if (QTableWidgetItem* item = running->item(row, 3))
        item->setText(FormatProgress(progress));
    else
        Trace("Error,UIOp_UpdateJobProgress col=3,item=NULL!");
}

void JobTables::update_jobsProgress_mainWindowUI(const QString& jsonStr)
{
    const std::string text = jsonStr.toStdString();
    Trace("update_jobsProgress_mainWindowUI,json_str:" + text);
    const JobProgressList progress = DecodeJobProgressList(text);
    // A snapshot delivered while the countdown of an earlier one is open is applied on its own.
    const bool outerApplying = applyingSnapshot;
    const bool outerCountdownShown = countdownShownInSnapshot;
    applyingSnapshot = true;
    countdownShownInSnapshot = false;
    std::vector<std::string> completed, failed;
    for (const auto& entry : progress) {
        const std::string& jobID = entry.first;
        const JobProgress& job = entry.second;
        UpdateJobProgress(jobID, job.remainingText, job.progressText);
        switch (job.state) {
        case JobProgress::State::Completed:
            Trace("update_jobsProgress_mainWindowUI,call jobDone,jobID:" + jobID);
            if (FindJobRow(1, jobID) >= 0)
                completed.push_back(jobID);
            JobDone(jobID);
            break;
        case JobProgress::State::Failed:
            if (FindJobRow(1, jobID) >= 0) {
                // A failed job stays in the transcoding table (it can be run again), but it has
                // ended: it counts for the shutdown after the last job.
                Trace("update_jobsProgress_mainWindowUI,job failed,jobID:" + jobID);
                failed.push_back(jobID);
                shutdownAfterLastJob();
            }
            break;
        case JobProgress::State::Queued:
        case JobProgress::State::Running:
            break;
        }
    }
    applyingSnapshot = outerApplying;
    countdownShownInSnapshot = outerCountdownShown;
    if (jobsEnded && !(completed.empty() && failed.empty()))
        jobsEnded(completed, failed);
    Trace("update_jobsProgress_mainWindowUI end.");
}

void JobTables::JobDone(const std::string& jobID)
{
    const int row = FindJobRow(1, jobID);
    if (row < 0) {
        Trace("Error,Widget::UIOp_JobDone,Unknown error,row=-1");
        return;
    }
    running->removeRow(row);
    if (JobManager::JobPtr job = JobManager::Instance().FindJob(jobID))
        AddJobToCompleted(job->GetJobFile());
    shutdownAfterLastJob();
}

void JobTables::shutdownAfterLastJob()
{
    if (!shutdownBox->isChecked())
        return;
    if (JobManager::Instance().GetRunningJobCount() != 0)
        return;
    if (applyingSnapshot) {
        if (countdownShownInSnapshot)
            return;
        countdownShownInSnapshot = true;
    }
    if (MsgBoxUtil::ShutdownCountdown(window)) {
        Trace("Machine will be shutdown!!!!!!!");
        // The machine stays on (a refused power-off): the user is told, and the box stays ticked.
        if (!OSUtil::ShutdownMachineNow())
            MsgBoxUtil::InfoShutdownFailed(window);
    } else {
        Trace("Machine shutdown was canceled!!!!!!!");
    }
}

void JobTables::StopAllRunningJobs()
{
    JobManager& manager = JobManager::Instance();
    for (int row = 0; row < running->rowCount(); ++row) {
        const std::string jobID = GetJobID(1, row);
        if (jobID.empty())
            continue;
        JobManager::JobPtr job = manager.FindJob(jobID);
        if (!job || !(job->IsRunning() || job->IsQueueing()))
            continue;
        manager.StopJob(jobID);
        UpdateJobProgress(jobID, "stopped", "stopped");
    }
}

StringMap JobTables::GetJobCounts() const
{
    JobManager& manager = JobManager::Instance();
    StringMap counts;
    counts["alljobs_count"] = StringUtil::int_to_str(manager.GetAllJobCount());
    counts["runningjobs_count"] = StringUtil::int_to_str(manager.GetRunningJobCount());
    counts["exejobs_count"] = StringUtil::int_to_str(manager.GetExeJobCount());
    counts["queuejobs_count"] = StringUtil::int_to_str(manager.GetQueueJobCount());
    counts["UI_running_count"] = StringUtil::int_to_str(RowCount(1));
    counts["UI_done_count"] = StringUtil::int_to_str(RowCount(2));
    counts["UI_del_count"] = StringUtil::int_to_str(RowCount(3));
    return counts;
}
