/*
 * Implements the helpers the job tests share: job records and real encodes, the job's flags as
 * saved on disk and its failure line in the log, /bin/sh and real-time encoder command lines,
 * process checks through /proc, and stream probing. startRealEncode builds and runs a job,
 * realEncode waits for its end, and verifyCompleted checks that job against its saved file and the
 * prober's duration. The process helpers share processState, which reads the state letter of
 * /proc/<pid>/stat. SnapshotRecorder collects progress texts on the emitting thread under a mutex,
 * so the test thread can read them while polling goes on.
 */
#include "tests/engine/JobTestSupport.h"

#include "Util/CmdUtil.h"
#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "engine/UpdateGUIThread.h"
#include "tests/common/Clips.h"
#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace JobTest {

std::shared_ptr<JobFile> newRecord(const std::string& input, const std::string& output, const std::string& quality)
{
    auto record = std::make_shared<JobFile>();
    record->Create(input, output, quality, "h264", ".mp4");
    return record;
}

std::shared_ptr<JobV3> startRealEncode(const QString& input, const QString& output, const std::string& quality)
{
    auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output.toStdString(), quality));
    job->GenerateFFmpegCmd();
    // The command must be generated before Run; an empty one means none could be built for the
    // input, and the job is then not run.
    if (job->GetFFmpegCmd().empty() || !job->Run())
        return nullptr;
    return job;
}

std::shared_ptr<JobV3> realEncode(const QString& input, const QString& output, int ms, const std::string& quality)
{
    std::shared_ptr<JobV3> job = startRealEncode(input, output, quality);
    // Null both when the start failed and when the job still runs after `ms`.
    return job && TestSupport::waitFor([&] { return !job->IsRunning(); }, ms) ? job : nullptr;
}

void verifyCompleted(const std::shared_ptr<JobV3>& job, const QString& output, double seconds)
{
    // Each QVERIFY or QCOMPARE returns from this function on failure, so the later checks are
    // skipped.
    QVERIFY(job);
    QCOMPARE(job->GetLastExitCode(), 0);
    QVERIFY2(!job->IsFailed(), qPrintable(failureLine(job)));
    QVERIFY(job->IsCompleted());
    QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
    const double lasts = std::stod(FFprobeUtil::GetMediaInfo(output.toStdString()).at("OverallDuration"));
    // Example: for 5.0 s expected, a probed 5.2 passes and 5.4 fails.
    QVERIFY2(qAbs(lasts - seconds) < 0.3, qPrintable(QString::number(lasts)));
}

QString diskFlags(const std::shared_ptr<JobV3>& job)
{
    JobFile onDisk;
    // A fresh JobFile loaded from the job's path, so the flags are what was saved, not what the
    // record in memory holds.
    onDisk.Load(job->GetJobFile()->GetJobFilePath());
    return QStringLiteral("completed=%1 stopped=%2 deleted=%3")
        .arg(onDisk.IsCompleted())
        .arg(onDisk.IsStopped())
        .arg(onDisk.IsDeleted());
}

QString failureLine(const std::shared_ptr<JobV3>& job)
{
    const QString log = TestSupport::infoLogText();
    const QString head =
        QStringLiteral("transcoding failed, jobID:%1,").arg(QString::fromStdString(job->GetJobFile()->GetJobID()));
    // The last match is the latest failure; the trailing comma in the head keeps id 12 from
    // matching the line of id 123.
    const int at = log.lastIndexOf(head);
    if (at < 0)
        return QString();
    const int end = log.indexOf(QLatin1Char('\n'), at);
    // With no newline after it, the line runs to the end of the log.
    return log.mid(at, end < 0 ? -1 : end - at);
}

QString failureLineOf(const std::shared_ptr<JobV3>& job, int exitCode, const QString& reason)
{
    return QStringLiteral("transcoding failed, jobID:%1, exit code:%2, %3")
        .arg(QString::fromStdString(job->GetJobFile()->GetJobID()))
        .arg(exitCode)
        .arg(reason);
}

std::string idOf(const JobManager::JobPtr& job)
{
    return job->GetJobFile()->GetJobID();
}

void stopEverything(JobManager& manager)
{
    for (const JobManager::JobPtr& job : manager.GetAllJobs()) {
        // Only running or queued jobs are stopped.
        if (job->IsRunning() || job->IsQueueing())
            manager.StopJob(idOf(job));
    }
}

CommandLine shell(const std::string& script)
{
    return CommandLine::FromList("/bin/sh", {"-c", script});
}

CommandLine shellWriting(const std::string& script, const std::string& output)
{
    // After "-c script" the next argument becomes $0 ("sh"), so `output` arrives as $1.
    return CommandLine::FromList("/bin/sh", {"-c", script, "sh", output});
}

CommandLine realTimeEncoder(const std::string& output, int seconds)
{
    // At 10 frames a second, 3 seconds make 30 frames; -re reads them at their own rate, so the
    // encode lasts about 3 s.
    const std::string pattern = "testsrc=size=64x64:rate=10:duration=" + std::to_string(seconds);
    return CommandLine::FromList(TestSupport::ffmpegProgram().toStdString(),
                                    {"-y", "-re", "-f", "lavfi", "-i", pattern, "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p", output});
}

namespace {

// The state letter of /proc/<pid>/stat, 0 when there is no such process.
char processState(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold ')' or spaces, so the last ')' is taken; in
    // "123 (sh) S ..." the letter two places on is 'S'.
    const int close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return 0;
    return text.at(close + 2);
}

} // namespace

bool processGone(int pid)
{
    if (pid <= 0)
        return true;
    return processState(pid) == 0;
}

bool pauseProcess(int pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    char state = 0;
    TestSupport::waitFor(
        [&] {
            state = processState(pid);
            // A zombie or vanished process also ends the wait, so a dead one doesn't hold it for
            // the full 10 s; only 'T' or 't' counts as paused.
            return state == 'T' || state == 't' || state == 'Z' || state == 0;
        },
        10000);
    return state == 'T' || state == 't';
}

void resumeProcess(int pid)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGCONT);
}

std::vector<int> processesWithArgument(const std::string& argument)
{
    std::vector<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments in cmdline are separated by NUL bytes and must match whole.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        for (const QByteArray& arg : args) {
            if (arg.toStdString() == argument) {
                const char state = processState(pid);
                if (state != 0 && state != 'Z')
                    found.push_back(pid);
                // The first match decides, so each pid is added once at most, and zombies never.
                break;
            }
        }
    }
    return found;
}

QStringList probeStreams(const QString& path)
{
    QProcess probe;
    probe.start(TestSupport::ffprobeProgram(),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 path});
    // An unfinished probe after 30 s gives an empty list.
    if (!probe.waitForFinished(30000))
        return {};
    QStringList streams;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        // "h264,854,480" becomes "h264 854x480"; a line with fewer than three non-empty fields
        // keeps only its first.
        streams << (fields.size() >= 3 ? fields[0] + QLatin1Char(' ') + fields[1] + QLatin1Char('x') + fields[2]
                                       : fields[0]);
    }
    return streams;
}

SnapshotRecorder::SnapshotRecorder(UpdateGUIThread* poller)
{
    // A direct connection runs the lambda on the emitting polling thread, hence the mutex.
    connect(poller, &UpdateGUIThread::signal_transcode_progress_update, this,
            [this](const QString& text) {
                QMutexLocker lock(&m_mutex);
                m_texts << text;
            },
            Qt::DirectConnection);
}

QStringList SnapshotRecorder::texts() const
{
    QMutexLocker lock(&m_mutex);
    // A copy taken under the lock, so the caller can read it while the poller keeps appending.
    return m_texts;
}

int SnapshotRecorder::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_texts.size();
}

} // namespace JobTest
