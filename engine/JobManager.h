#pragma once
// Every job the program knows, and when a job starts.
//
// Two lists: `alljobs`, every job loaded at start-up or added since, and `runningjobs`, the jobs of the
// window's transcoding table that are running, queued, or ended but not yet reported by a progress
// snapshot. A job that is added or run again starts at once only when no job of `runningjobs` is
// running; otherwise it is queued, and the polling thread starts queued jobs one per cycle while the
// load of the CPUs the program may use allows, so that several encoders may run side by side, never
// more of them than those CPUs.
//
// Each list has its own lock, held only inside one list operation and never together with the other;
// operations over several jobs work on copies of a list. Beside `alljobs` an index from JobID to the
// job, kept in step under the same lock, finds a job without going through the list. Jobs are shared
// (std::shared_ptr), so a copy keeps its jobs alive even after they have been deleted completely.
//
// The program uses one manager, Instance(). A thread that may still run while the process ends (the
// polling thread) reaches it through Acquire(), which refuses once the manager's destruction has begun
// and makes that destruction wait until the thread has let go.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include <mutex>

class JobFile;
class JobV3;

class JobManager
{
public:
    using JobPtr = std::shared_ptr<JobV3>;
    using JobList = std::vector<JobPtr>;

    // The process-wide manager, built on first use.
    static JobManager& Instance();

    // Use of the process-wide manager that keeps it from being destroyed meanwhile.
    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        explicit operator bool() const { return manager != nullptr; }
        JobManager* operator->() const { return manager; }
        JobManager& operator*() const { return *manager; }

    private:
        friend class JobManager;
        explicit Lease(JobManager* m) : manager(m) {}
        void release();
        JobManager* manager = nullptr;
    };
    // An empty lease once the process-wide manager's destruction has begun.
    static Lease Acquire();

    // A manager of its own (tests, tools); the program uses Instance().
    JobManager();
    ~JobManager();

    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // The locked list operations: "get" returns a copy, "add" appends the job, "remove" erases the first
    // entry with the job's JobID; any other text does nothing. All but "get" return an empty list.
    JobList OpAllJobs(const std::string& op, const JobPtr& job);
    JobList OpRunningJobs(const std::string& op, const JobPtr& job);
    JobList GetAllJobs();
    JobList GetRunningJobs();
    void AddToAllJobs(const JobPtr& job);
    void AddToRunningJobs(const JobPtr& job);
    void RemoveFromAllJobs(const JobPtr& job);
    void RemoveFromRunningJobs(const JobPtr& job);

    // The job whose record has that JobID (the first of `alljobs`), or null. Constant time.
    JobPtr FindJob(const std::string& jobID);
    int GetAllJobCount();
    // Entries of `runningjobs`: running, queued and ended-but-unreported jobs.
    int GetRunningJobCount();
    // Jobs of `runningjobs` that are running.
    int GetExeJobCount();
    // Jobs of `runningjobs` that are queued.
    int GetQueueJobCount();

    // A new idle job for a record loaded at start-up; nothing starts.
    JobPtr AddExistingJob(std::shared_ptr<JobFile> jobFile);

    // What loading the stored jobs found.
    struct StoredJobs
    {
        struct Skipped
        {
            std::string path;
            std::string reason;
        };
        // The new idle jobs, oldest last change first.
        JobList loaded;
        // Job files that gave no job (damaged, or a JobID that is already loaded); they stay on disk.
        std::vector<Skipped> skipped;
        // Temporary files of saves that a crash interrupted, removed.
        std::vector<std::string> removedTemporaryFiles;
        // Why the job folder could not be read; empty when it could.
        std::string folderError;
    };
    // Loads every stored job file of the job folder (or of `folder`) as an idle job, in the order of
    // ListJobFiles; nothing starts. A damaged file, and one whose JobID is already loaded, is skipped
    // with a log line and left on disk untouched. Each skip and an unreadable folder are logged.
    StoredJobs LoadStoredJobs();
    StoredJobs LoadStoredJobs(const std::string& folder);
    // A new job for a new record: runs at once when no job runs, else is queued (its output file is
    // then created empty, so that the name is taken from now on). This start, a run again and the
    // queue's start make the job's output folder first when it is missing; when it cannot be made,
    // the job fails at once as a failed run does (JobV3::FailStart), with the folder and the reason
    // in the log, and stays listed until a snapshot has reported it.
    JobPtr AddJob(std::shared_ptr<JobFile> jobFile);
    // Runs a job again ("Transcode again"): at once when no job runs, else queued; the job is then in
    // `runningjobs`. Refused (false, nothing changes) for an unknown job, a job whose worker has not
    // ended yet (also after a stop that gave up waiting for it), and a completed job that a snapshot
    // has already reported and taken off the list (its row moves to the completed table).
    bool RunJob(const std::string& jobID);
    // Starts the first queued job (the polling thread decides when).
    void RunQueueJob();
    // Stops a job and waits until its encoder has ended, at most for the stop's bound; the job leaves
    // `runningjobs` and ends stopped.
    void StopJob(const std::string& jobID);
    // Stops those jobs as StopJob does, together: they all leave `runningjobs` first, then every
    // running encoder among them is asked to end before any is waited for (JobV3::StopTogether), so
    // the whole stop waits at most one stop bound for the workers.
    void StopJobs(const std::vector<std::string>& jobIDs);
    // Removes a job of the recycle bin for good: its ".jobfile", optionally its output file, and the
    // job itself.
    void TotalDelete(const std::string& jobID, bool deleteOutput);
    // Moves a job to the recycle bin.
    void DeleteJob(const std::string& jobID);

    // The progress snapshot of `runningjobs` (compact JSON, see JobsProgress.h). Jobs reported as
    // completed or failed leave `runningjobs` in the same step as their state is read, under the
    // list's lock, so that a run again either comes after that step and lists the job again or comes
    // before it and keeps the job listed.
    std::string GetJobsProgress();

    // Every known job's output path, so that the choice of a new output name skips names that are
    // promised to a job even while no file of that name exists yet.
    std::set<std::string> GetAllOutputPaths();
    bool IsOutputPathTaken(const std::string& path);

private:
    // The jobs of `runningjobs` in that state; the trace names the counter.
    int countRunningJobs(bool (JobV3::*state)() const, const std::string& counter);
    // Sorts the snapshot's order of `runningjobs` again when the list has changed since; under the
    // list's lock.
    void refreshSnapshotOrder();
    using JobIndex = std::unordered_map<std::string, JobPtr>;
    // `index`, where the list has one, follows the list's changes (the first job of each JobID);
    // `changes`, where given, counts them.
    JobList opList(JobList& list, std::mutex& lock, const std::string& op, const JobPtr& job,
                   JobIndex* index = nullptr, std::uint64_t* changes = nullptr);
    static void reindex(JobIndex& index, const std::string& id, JobList::const_iterator from,
                        JobList::const_iterator end);

    JobList runningjobs;
    // Changes of `runningjobs` so far, and the snapshot's order of its jobs as of a count (the
    // places in the list in JobID order, and their JobIDs): the jobs are sorted again only after the
    // list has changed, not for every snapshot.
    std::uint64_t runningjobsChanges = 0;
    std::uint64_t snapshotOrderChanges = ~std::uint64_t(0);
    std::vector<std::size_t> snapshotOrder;
    std::vector<std::string> snapshotIDs;
    JobList alljobs;
    JobIndex alljobsByID;
    std::mutex alljobsLock;
    std::mutex runningjobsLock;
};
