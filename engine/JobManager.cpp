#include "engine/JobManager.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "engine/OutputFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <unordered_set>

namespace {

// Tells threads that may outlive the process-wide manager whether it may still be used. It is never
// freed, so it stays valid through the end of the process, after the manager itself is gone.
struct LifetimeGate
{
    std::mutex mutex;
    std::condition_variable idle;
    JobManager* instance = nullptr;
    int users = 0;
    bool closing = false;
};

LifetimeGate& gate()
{
    static LifetimeGate* g = new LifetimeGate;
    return *g;
}

bool hasCommand(const JobManager::JobPtr& job)
{
    if (!job->IsCmdGenerated())
        return false;
    try {
        return !job->GetFFmpegCmd().empty();
    } catch (const std::string&) {
        return false;
    }
}

// Builds the command unless one was built; an empty command (the input could not be used last
// time) is built again, since the input may have come back.
void ensureCommand(const JobManager::JobPtr& job)
{
    if (!hasCommand(job))
        job->GenerateFFmpegCmd();
}

// Makes the job's output folder when it is missing (removed since the job was saved, by hand or by a
// cleaner), with its parents. Empty when the folder is there; else why it could not be made, naming it.
std::string makeOutputFolder(const JobManager::JobPtr& job)
{
    const std::shared_ptr<JobFile> record = job->GetJobFile();
    const OutputFolder::Made made = OutputFolder::MakeFor(record->GetOutputFile(), "JobManager", record->GetJobID());
    if (made.IsThere())
        return std::string();
    return "the output folder could not be made: " + made.folder + ": " + made.reason;
}

// Why a folder cannot be listed; empty when it can.
std::string unreadableFolderReason(const std::string& folder)
{
    const QFileInfo info(QString::fromStdString(folder));
    if (!info.exists())
        return "it does not exist";
    if (!info.isDir())
        return "it is not a folder";
    if (!info.isReadable() || !info.isExecutable())
        return "no permission to list it";
    return std::string();
}

// A save writes a temporary file beside the job file and renames it over the job file once it is
// complete; a crash during the save leaves it behind. Only those temporary files go (hidden, with the
// saves' own marker); a user's file beside the job files stays, whatever its name.
std::vector<std::string> removeInterruptedSaves(const std::string& folder)
{
    std::vector<std::string> removed;
    for (const std::string& name : TxtUtil::RemoveInterruptedSavesIn(folder, ".+\\.jobfile")) {
        const std::string path = OSUtil::PathJoin(folder, name);
        LogUtil::LogInfo("JobManager::LoadStoredJobs,removed the temporary file of an interrupted save:" + path);
        removed.push_back(path);
    }
    return removed;
}

void skipStored(JobManager::StoredJobs& result, const std::string& what, const std::string& path,
                const std::string& reason)
{
    LogUtil::LogInfo("JobManager::LoadStoredJobs," + what + path + "," + reason);
    result.skipped.push_back({path, reason});
}

} // namespace

// ---- Lifetime ------------------------------------------------------------------------------------------

JobManager& JobManager::Instance()
{
    static JobManager instance;
    static const bool registered = [] {
        std::lock_guard<std::mutex> lock(gate().mutex);
        gate().instance = &instance;
        return true;
    }();
    (void)registered;
    return instance;
}

JobManager::Lease JobManager::Acquire()
{
    LifetimeGate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (g.closing)
            return Lease();
        ++g.users;
    }
    return Lease(&Instance());
}

JobManager::Lease::Lease(Lease&& other) noexcept
    : manager(other.manager)
{
    other.manager = nullptr;
}

JobManager::Lease& JobManager::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        release();
        manager = other.manager;
        other.manager = nullptr;
    }
    return *this;
}

JobManager::Lease::~Lease()
{
    release();
}

void JobManager::Lease::release()
{
    if (!manager)
        return;
    manager = nullptr;
    LifetimeGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    --g.users;
    g.idle.notify_all();
}

JobManager::JobManager() = default;

JobManager::~JobManager()
{
    LifetimeGate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    if (g.instance == this) {
        g.closing = true;
        g.idle.wait(lock, [&g] { return g.users == 0; });
    }
    lock.unlock();
    // The lists let go of their jobs; a job still held by its worker lives on until the worker ends.
    JobList all, running;
    JobIndex byID;
    {
        std::lock_guard<std::mutex> a(alljobsLock);
        all.swap(alljobs);
        byID.swap(alljobsByID);
    }
    {
        std::lock_guard<std::mutex> r(runningjobsLock);
        running.swap(runningjobs);
        ++runningjobsChanges;
    }
}

// ---- Lists ---------------------------------------------------------------------------------------------

JobManager::JobList JobManager::opList(JobList& list, std::mutex& lock, const std::string& op,
                                       const JobPtr& job, JobIndex* index, std::uint64_t* changes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (op == "get")
        return list;
    if (changes)
        ++*changes;
    if (op == "add") {
        if (job) {
            list.push_back(job);
            if (index)
                index->emplace(job->GetJobFile()->GetJobID(), job);
        }
    } else if (op == "remove") {
        if (job) {
            const std::string id = job->GetJobFile()->GetJobID();
            for (auto it = list.begin(); it != list.end(); ++it) {
                if ((*it)->GetJobFile()->GetJobID() == id) {
                    it = list.erase(it);
                    if (index)
                        reindex(*index, id, it, list.end());
                    break;
                }
            }
        }
    }
    return JobList();
}

void JobManager::reindex(JobIndex& index, const std::string& id, JobList::const_iterator from,
                         JobList::const_iterator end)
{
    // The erased entry was the first of its JobID; a later one of the same JobID takes its place.
    for (; from != end; ++from) {
        if ((*from)->GetJobFile()->GetJobID() == id) {
            index[id] = *from;
            return;
        }
    }
    index.erase(id);
}

JobManager::JobList JobManager::OpAllJobs(const std::string& op, const JobPtr& job)
{
    return opList(alljobs, alljobsLock, op, job, &alljobsByID);
}

JobManager::JobList JobManager::OpRunningJobs(const std::string& op, const JobPtr& job)
{
    return opList(runningjobs, runningjobsLock, op, job, nullptr, &runningjobsChanges);
}

JobManager::JobList JobManager::GetAllJobs() { return OpAllJobs("get", nullptr); }
JobManager::JobList JobManager::GetRunningJobs() { return OpRunningJobs("get", nullptr); }
void JobManager::AddToAllJobs(const JobPtr& job) { OpAllJobs("add", job); }
void JobManager::AddToRunningJobs(const JobPtr& job) { OpRunningJobs("add", job); }
void JobManager::RemoveFromAllJobs(const JobPtr& job) { OpAllJobs("remove", job); }
void JobManager::RemoveFromRunningJobs(const JobPtr& job) { OpRunningJobs("remove", job); }

// ---- Queries -------------------------------------------------------------------------------------------

JobManager::JobPtr JobManager::FindJob(const std::string& jobID)
{
    std::lock_guard<std::mutex> guard(alljobsLock);
    const auto it = alljobsByID.find(jobID);
    return it == alljobsByID.end() ? nullptr : it->second;
}

int JobManager::GetAllJobCount()
{
    return static_cast<int>(GetAllJobs().size());
}

int JobManager::GetRunningJobCount()
{
    return static_cast<int>(GetRunningJobs().size());
}

int JobManager::countRunningJobs(bool (JobV3::*state)() const, const std::string& counter)
{
    const JobList jobs = GetRunningJobs();
    int count = 0;
    for (const JobPtr& job : jobs) {
        if (((*job).*state)())
            ++count;
    }
    if (!jobs.empty())
        Util::Trace("JobManager::" + counter + ":" + StringUtil::int_to_str(count));
    return count;
}

int JobManager::GetExeJobCount()
{
    return countRunningJobs(&JobV3::IsRunning, "GetExeJobCount");
}

int JobManager::GetQueueJobCount()
{
    return countRunningJobs(&JobV3::IsQueueing, "GetQueueJobCount");
}

std::set<std::string> JobManager::GetAllOutputPaths()
{
    std::set<std::string> paths;
    for (const JobPtr& job : GetAllJobs())
        paths.insert(job->GetJobFile()->GetOutputFile());
    return paths;
}

bool JobManager::IsOutputPathTaken(const std::string& path)
{
    for (const JobPtr& job : GetAllJobs()) {
        if (job->GetJobFile()->GetOutputFile() == path)
            return true;
    }
    return false;
}

// ---- Operations ----------------------------------------------------------------------------------------

JobManager::JobPtr JobManager::AddExistingJob(std::shared_ptr<JobFile> jobFile)
{
    if (!jobFile)
        return nullptr;
    JobPtr job = std::make_shared<JobV3>(std::move(jobFile));
    AddToAllJobs(job);
    return job;
}

JobManager::StoredJobs JobManager::LoadStoredJobs()
{
    return LoadStoredJobs(GetAppJobFileDir());
}

JobManager::StoredJobs JobManager::LoadStoredJobs(const std::string& folder)
{
    StoredJobs result;
    result.folderError = unreadableFolderReason(folder);
    if (!result.folderError.empty()) {
        LogUtil::LogInfo("JobManager::LoadStoredJobs,cannot read the job folder:" + folder + ", " +
                         result.folderError);
        return result;
    }

    result.removedTemporaryFiles = removeInterruptedSaves(folder);

    std::unordered_set<std::string> ids;
    for (const JobPtr& job : GetAllJobs())
        ids.insert(job->GetJobFile()->GetJobID());
    for (const std::string& path : ListJobFiles(folder)) {
        auto record = std::make_shared<JobFile>();
        try {
            record->Load(path);
        } catch (const std::string& error) {
            skipStored(result, "skipped damaged job file:", path, "error:" + error);
            continue;
        } catch (const std::exception& error) {
            skipStored(result, "skipped damaged job file:", path, std::string("error:") + error.what());
            continue;
        }
        // A copy of a job file would make a second job of the same job: two rows, and two encoders
        // for one output once both are run.
        if (!ids.insert(record->GetJobID()).second) {
            skipStored(result, "skipped job file of a JobID already loaded:", path, "JobID:" + record->GetJobID());
            continue;
        }
        result.loaded.push_back(AddExistingJob(record));
    }
    return result;
}

JobManager::JobPtr JobManager::AddJob(std::shared_ptr<JobFile> jobFile)
{
    if (!jobFile)
        return nullptr;
    JobPtr job = std::make_shared<JobV3>(std::move(jobFile));
    AddToAllJobs(job);
    const bool queued = GetExeJobCount() > 0;
    if (!queued)
        ensureCommand(job);
    // The folder is made for the placeholder of a queued job and for a run, not for a run that fails
    // on its input anyway.
    const std::string folderFailure = queued || hasCommand(job) ? makeOutputFolder(job) : std::string();
    if (!folderFailure.empty()) {
        // Listed all the same: the snapshot reports the failure in the job's row.
        job->FailStart(folderFailure, false);
    } else if (queued) {
        job->Enqueue();
        // The placeholder takes the output name at once; the command is built when the job starts.
        TxtUtil::CreateTextFile(QString::fromStdString(job->GetJobFile()->GetOutputFile()));
    } else {
        job->Run();
    }
    AddToRunningJobs(job);
    return job;
}

bool JobManager::RunJob(const std::string& jobID)
{
    JobPtr job = FindJob(jobID);
    if (!job) {
        Util::Trace("Error,JobManager::RunJob,not find job in alljobs for jobID:" + jobID);
        return false;
    }
    ensureCommand(job);
    const std::string folderFailure = hasCommand(job) ? makeOutputFolder(job) : std::string();

    // The start (or the place in the queue) and the job's entry in the list are one step under the
    // list's lock, which the snapshot holds while it reads a job's end and takes the job off the list:
    // a job that was taken off is listed again here, and one still listed stays so.
    std::lock_guard<std::mutex> guard(runningjobsLock);
    const bool listed = std::find(runningjobs.begin(), runningjobs.end(), job) != runningjobs.end();
    if (!listed && job->IsCompleted()) {
        LogUtil::LogInfo("JobManager::RunJob,the job's completion has been reported, not run again, jobID:" + jobID);
        return false;
    }
    if (job->HasWorker()) {
        LogUtil::LogInfo("JobManager::RunJob,a worker of the job has not ended yet, not run again, jobID:" + jobID);
        return false;
    }
    const bool anotherRuns = std::any_of(runningjobs.begin(), runningjobs.end(),
                                         [](const JobPtr& j) { return j->IsRunning(); });
    if (!folderFailure.empty()) {
        // A run that fails at once: listed, so that the snapshot reports it in the job's row.
        if (!job->FailStart(folderFailure, false))
            return false;
    } else if (anotherRuns) {
        job->Enqueue();
    } else if (!job->Run()) {
        return false;
    }
    if (!listed) {
        runningjobs.push_back(job);
        ++runningjobsChanges;
    }
    return true;
}

void JobManager::RunQueueJob()
{
    JobPtr next;
    for (const JobPtr& job : GetRunningJobs()) {
        if (job->IsQueueing()) {
            next = job;
            break;
        }
    }
    if (!next)
        return;
    ensureCommand(next);
    // No window can ask here: a folder that cannot be made fails the run as a failed encode does. A
    // job without a command fails on its input; no folder is made for it.
    if (hasCommand(next)) {
        const std::string folderFailure = makeOutputFolder(next);
        if (!folderFailure.empty()) {
            next->FailStart(folderFailure, true);
            return;
        }
    }
    next->RunIfQueued();
}

void JobManager::StopJob(const std::string& jobID)
{
    JobPtr job = FindJob(jobID);
    if (!job) {
        Util::Trace("Error,JobManager::StopJob,not find job in alljobs for jobID:" + jobID);
        return;
    }
    RemoveFromRunningJobs(job);
    job->Stop();
}

void JobManager::StopJobs(const std::vector<std::string>& jobIDs)
{
    JobList jobs;
    jobs.reserve(jobIDs.size());
    for (const std::string& jobID : jobIDs) {
        JobPtr job = FindJob(jobID);
        if (!job) {
            Util::Trace("Error,JobManager::StopJobs,not find job in alljobs for jobID:" + jobID);
            continue;
        }
        jobs.push_back(job);
    }
    // Off the list first, all of them: the queue starts none of them meanwhile, and no snapshot
    // reports them any more.
    std::unordered_set<const JobV3*> leaving;
    for (const JobPtr& job : jobs)
        leaving.insert(job.get());
    {
        std::lock_guard<std::mutex> guard(runningjobsLock);
        const auto end = std::remove_if(runningjobs.begin(), runningjobs.end(),
                                        [&leaving](const JobPtr& job) { return leaving.count(job.get()) != 0; });
        if (end != runningjobs.end()) {
            runningjobs.erase(end, runningjobs.end());
            ++runningjobsChanges;
        }
    }
    JobV3::StopTogether(jobs);
}

void JobManager::TotalDelete(const std::string& jobID, bool deleteOutput)
{
    JobPtr job = FindJob(jobID);
    if (!job)
        return;
    if (!job->IsDeleted()) {
        Util::Trace("Only can TotalDelete deleted jobs!");
        return;
    }
    const std::shared_ptr<JobFile> record = job->GetJobFile();
    OSUtil::DeleteFile(record->GetJobFilePath());
    const std::string output = record->GetOutputFile();
    if (deleteOutput && OSUtil::Exists(output))
        OSUtil::DeleteFile(output);
    RemoveFromAllJobs(job);
    RemoveFromRunningJobs(job);
}

void JobManager::DeleteJob(const std::string& jobID)
{
    JobPtr job = FindJob(jobID);
    if (job)
        job->SetDeleted(true);
}

void JobManager::refreshSnapshotOrder()
{
    if (snapshotOrderChanges == runningjobsChanges)
        return;
    const std::size_t count = runningjobs.size();
    std::vector<std::string> ids;
    ids.reserve(count);
    for (const JobPtr& job : runningjobs)
        ids.push_back(job->GetJobFile()->GetJobID());
    snapshotOrder.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        snapshotOrder[i] = i;
    std::stable_sort(snapshotOrder.begin(), snapshotOrder.end(),
                     [&ids](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    snapshotIDs.clear();
    snapshotIDs.reserve(count);
    for (const std::size_t i : snapshotOrder)
        snapshotIDs.push_back(ids[i]);
    snapshotOrderChanges = runningjobsChanges;
}

std::string JobManager::GetJobsProgress()
{
    const std::string failedText = JobsProgressFailedText();
    const std::string queueing = JobsProgressQueueingText();
    // One step under the list's lock: each job's flags and numbers are read once, a job that is
    // reported as ended has ended and leaves the list in this same step, and one that ends just after
    // is reported by the next. A run again waits for the step, and lists its job again after it.
    std::lock_guard<std::mutex> guard(runningjobsLock);
    refreshSnapshotOrder();
    const std::size_t count = runningjobs.size();
    // The jobs are read in the list's order, the order they lie in memory; the snapshot then takes
    // their states in JobID order.
    std::vector<JobV3::ProgressState> states;
    states.reserve(count);
    bool anyEnded = false;
    for (const JobPtr& job : runningjobs) {
        states.push_back(job->GetProgressState());
        anyEnded = anyEnded || states.back().completed || states.back().failed;
    }
    JobsProgressWriter writer(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Of jobs with one JobID the later one in the list counts.
        if (k + 1 < count && snapshotIDs[k + 1] == snapshotIDs[k])
            continue;
        const JobV3::ProgressState& state = states[snapshotOrder[k]];
        if (state.failed)
            writer.add(snapshotIDs[k], failedText, failedText);
        else if (state.queueing)
            writer.add(snapshotIDs[k], queueing, queueing);
        else
            writer.add(snapshotIDs[k], StringUtil::double_to_str(state.leftSeconds),
                       StringUtil::double_to_str(state.progress));
    }
    if (anyEnded) {
        JobList listed;
        listed.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!(states[i].completed || states[i].failed))
                listed.push_back(std::move(runningjobs[i]));
        }
        runningjobs.swap(listed);
        ++runningjobsChanges;
    }
    return writer.take();
}
