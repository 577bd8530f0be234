#pragma once
// The persistent record of one transcoding job and its ".jobfile".
//
// The file is the UTF-8 mark followed by a four-blank pretty JSON object of exactly ten string members
// in a fixed order: "JobID", "GeneratedTime", "InputFile", "OutputFile", "Quality", "OutputCodec",
// "OutputFormat", "IsCompleted", "IsDeleted", "IsStopped" (flags as "true"/"false"). Its name is the
// JobID followed by ".jobfile" in the per-user job-file folder. Every flag change rewrites the file at
// once (atomically), so jobs and their states survive a restart.
//
// Records are shared: the job manager's lists, the job's worker and the polling thread may hold the
// same record (std::shared_ptr), so deleting a job never frees a record another thread still reads.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class JobFile
{
public:
    JobFile();

    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    // Fills a new record (new JobID, creation time, flags clear) and saves it.
    void Create(const std::string& inputFile, const std::string& outputFile, const std::string& quality,
                const std::string& outputCodec, const std::string& outputFormat);
    // Reads the record from a ".jobfile" and remembers its path. A damaged file (unreadable, not a JSON
    // object, a member missing or not a string, a flag other than "true"/"false") throws the failing
    // step's text as a std::string; the record is then unusable and the file is left untouched.
    void Load(const std::string& jobFilePath);
    // Writes the record to its path; reports nothing (a failed write keeps the old file).
    void Save();

    void SetCompleted(bool value);
    void SetDeleted(bool value);
    void SetStopped(bool value);

    bool IsCompleted() const { return isCompleted.load(); }
    bool IsDeleted() const { return isDeleted.load(); }
    bool IsStopped() const { return isStopped.load(); }

    std::string GetJobID() const { return jobID; }
    std::string GetGeneratedTime() const { return generatedTime; }
    std::string GetInputFile() const { return inputFile; }
    std::string GetOutputFile() const { return outputFile; }
    std::string GetQuality() const { return quality; }
    std::string GetOutputCodec() const { return outputCodec; }
    std::string GetOutputFormat() const { return outputFormat; }
    std::string GetJobFilePath() const { return jobFilePath; }

    // The job-file folder (created when missing).
    static std::string GetJobFileDir();

private:
    // The texts are set by Create or Load before the record is shared and never change afterwards.
    std::string jobID;
    std::string generatedTime;
    std::string inputFile;
    std::string outputFile;
    std::string quality;
    std::string outputCodec;
    std::string outputFormat;
    std::atomic<bool> isCompleted{false};
    std::atomic<bool> isDeleted{false};
    std::atomic<bool> isStopped{false};
    std::mutex saveLock;
    std::string jobFilePath;
};

// Full paths of every ".jobfile" in the job-file folder, oldest last modification first (equal times
// in name order).
std::vector<std::string> ListJobFiles();
// The same for another folder.
std::vector<std::string> ListJobFiles(const std::string& folder);
