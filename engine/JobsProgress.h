#pragma once
// The progress snapshot that the polling thread hands to the window: one compact JSON object, one
// member per job in JobID order, whose string value is "<remaining>|<progress>". Running and completed
// jobs carry numbers written as "%f"; queued and failed jobs carry a translated word in both halves.

#include <cstddef>
#include <map>
#include <string>
#include <utility>

// JobID -> (remaining time text, progress text).
using JobsProgressMap = std::map<std::string, std::pair<std::string, std::string>>;

// The compact JSON text of the map ("{}" for an empty map).
std::string EncodeJobsProgress(const JobsProgressMap& progress);
// Writes the same text member by member, for members that come in JobID order with no JobID twice:
// a snapshot of ten thousand jobs is written in one text, with no map or document built first.
class JobsProgressWriter
{
public:
    // `members`: about how many will come.
    explicit JobsProgressWriter(std::size_t members);
    void add(const std::string& jobID, const std::string& remaining, const std::string& progress);
    // The compact JSON text; the writer is spent.
    std::string take();

private:
    std::string text;
    bool first = true;
};
// The inverse: each member's value is split at "|" (empty pieces dropped); a member with fewer than
// two pieces is left out. A text that is not an object of string members gives an empty map.
JobsProgressMap DecodeJobsProgress(const std::string& jobsProgress);

// The translated words of the snapshot (context "QObject"), as UTF-8.
std::string JobsProgressQueueingText();
std::string JobsProgressFailedText();

// One job's entry of a snapshot, decoded once into what it means, so that readers switch on the state
// and never compare translated words or parse the numbers themselves.
struct JobProgress
{
    enum class State
    {
        Queued,    // waits in the queue
        Running,   // its encoder runs (or the entry is not understood: nothing to act on)
        Failed,    // its run failed; reported once
        Completed, // its run ended and converted the video; reported once
    };
    State state = State::Running;
    double remainingSeconds = -1; // Running and Completed: -1 while not known
    double fraction = -1;         // Running and Completed: 0..1, -1 while not known
    // Whether each text was a number (a text that is not is read as 0 and shown as it came).
    bool remainingIsNumber = false;
    bool progressIsNumber = false;
    // The texts as they came, which the window shows as its Part describes.
    std::string remainingText;
    std::string progressText;
};
using JobProgressList = std::map<std::string, JobProgress>;

// What one entry's two texts mean. A job is completed when its progress is above 0.99999 and its
// remaining time below 0.00001; the translated "queueing" and "Failed" in both halves mark the other
// two states.
JobProgress ClassifyJobProgress(const std::string& remainingText, const std::string& progressText);
// DecodeJobsProgress, each entry classified.
JobProgressList DecodeJobProgressList(const std::string& jobsProgress);
