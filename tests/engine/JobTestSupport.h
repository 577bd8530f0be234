#pragma once
// Helpers shared by the job tests: records, stand-in encoder commands, process checks and a
// recorder of progress snapshots.

#include "Util/CommandLine.h"
#include "engine/JobManager.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class JobFile;
class JobV3;
class UpdateGUIThread;

namespace JobTest {

// A new record, saved in the job-file folder.
std::shared_ptr<JobFile> newRecord(const std::string& input, const std::string& output,
                                   const std::string& quality = "95");

// The flags as the job's file on disk holds them: "completed=1 stopped=0 deleted=0".
QString diskFlags(const std::shared_ptr<JobV3>& job);
// The job's failure line of the log from "transcoding failed" to its end (the last one, when it failed
// more than once); empty when the log has none.
QString failureLine(const std::shared_ptr<JobV3>& job);
// The failure line the job's log should hold for that exit code and reason.
QString failureLineOf(const std::shared_ptr<JobV3>& job, int exitCode, const QString& reason);

// The id of a job of the manager's lists.
std::string idOf(const JobManager::JobPtr& job);
// Stops every job of the manager that runs or waits in the queue.
void stopEverything(JobManager& manager);

// A stand-in encoder: /bin/sh running the script (which may print encoder-like lines and exit).
CommandLine shell(const std::string& script);
// A stand-in encoder whose command names its output, as the real encoder's does: the script finds
// it in "$1" (and the job checks that file after a clean exit).
CommandLine shellWriting(const std::string& script, const std::string& output);
// A job of a real encode of `input` into `output` at `quality`, started; null when no command could be
// built for the input or the job did not start.
std::shared_ptr<JobV3> startRealEncode(const QString& input, const QString& output, const std::string& quality = "95");
// The same job once it has ended; null when it could not be started or did not end within `ms`.
std::shared_ptr<JobV3> realEncode(const QString& input, const QString& output, int ms,
                                  const std::string& quality = "95");

// Checks that the job completed, on disk too, with an output that lasts `seconds` (within 0.3 s) as
// the prober reads it. Callers see a failure with QTest::currentTestFailed().
void verifyCompleted(const std::shared_ptr<JobV3>& job, const QString& output, double seconds);

// The real encoder, writing `output` from a generated pattern at the speed of real time for about
// `seconds`, so that it runs long enough to be stopped while using almost no CPU.
CommandLine realTimeEncoder(const std::string& output, int seconds);

// True when no process of that id exists any more (a zombie counts as gone only once reaped).
bool processGone(int pid);
// Stops the process (SIGSTOP) and waits until it is stopped; false when it had ended (or ends, or
// stays a zombie) instead, so that a true answer means the process was still running when it stopped.
bool pauseProcess(int pid);
// Lets a paused process go on (SIGCONT).
void resumeProcess(int pid);
// Ids of the live processes one of whose arguments is exactly `argument`.
std::vector<int> processesWithArgument(const std::string& argument);

// What `ffprobe` says about a file's streams: "h264 854x480", "aac" ... one entry per stream.
QStringList probeStreams(const QString& path);

// Collects the snapshots a polling thread emits, on the polling thread itself.
class SnapshotRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SnapshotRecorder(UpdateGUIThread* poller);
    QStringList texts() const;
    int count() const;

private:
    mutable QMutex m_mutex;
    QStringList m_texts;
};

} // namespace JobTest
