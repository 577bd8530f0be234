// What the job machinery costs beside the encoders it drives.
//
//   bench_jobmanager [--clips N] [--seconds S] [--idle-jobs M] [--snapshot-rounds R] [--snapshot-only] [--traces]
//
// 1. Makes N copies of a generated 1280x720 clip of S seconds and probes each path several times (one
//    prober run per path is expected, the rest answered from the cache).
// 2. Runs the encoder commands of all clips directly, one after another.
// 3. Runs the same clips through the job manager and the polling thread, as the window does.
//    Both passes report wall time, the program's own CPU time and the encoders' CPU time
//    (RUSAGE_CHILDREN). The program's own time is that of all its threads (RUSAGE_SELF) less what the
//    benchmark's main thread spends waiting for the jobs to end, so it is the engine's work alone
//    (adding the jobs, the workers, the polling thread); it must stay under 0.5 % of the encoders'.
// 4. Loads 100 and then M idle job files through the job manager, as the window does at start-up, and
//    prints the ratio of the two load times (linear is M/100); then compares the polling thread's cost
//    and cycle time with and without them.
// 5. Takes the polling thread's progress snapshot (GetJobsProgress) of managers holding 1,000 and
//    10,000 queued jobs (no encoder), in turns over R rounds (default 21), the best of each counting,
//    and prints the ratio of the two (linear is 10). --snapshot-only runs this part alone.
//
// It runs from the test run folder (bin/encoder.exe and bin/mediainfo.exe beside it) and keeps all its
// files in a temporary home folder. The program's traces on standard output are discarded unless
// --traces is given; the report goes to the original standard output.

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "engine/FFmpegCmdGenerator.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/MediaInfo.h"
#include "engine/UpdateGUIThread.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace Bench;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Milliseconds to load the stored jobs of a folder into a fresh manager.
double loadMillis(const std::string& folder, int* loaded)
{
    JobManager manager;
    QElapsedTimer timer;
    timer.start();
    const JobManager::StoredJobs stored = manager.LoadStoredJobs(folder);
    const double ms = timer.nsecsElapsed() / 1e6;
    *loaded = static_cast<int>(stored.loaded.size());
    return ms;
}

void writeIdleJobFiles(int from, int to)
{
    for (int i = from; i < to; ++i) {
        JobFile record;
        record.Create("/videos/idle " + std::to_string(i) + ".mp4", "/out/idle " + std::to_string(i) + "_output.mp4",
                      "95", "h264", ".mp4");
        if (i % 3 == 0)
            record.SetCompleted(true);
    }
}

struct Measure
{
    QElapsedTimer wall;
    double self0 = 0;
    double children0 = 0;
    void start()
    {
        self0 = cpuSeconds(RUSAGE_SELF);
        children0 = cpuSeconds(RUSAGE_CHILDREN);
        wall.start();
    }
    double wallSeconds() const { return wall.elapsed() / 1000.0; }
    double self() const { return cpuSeconds(RUSAGE_SELF) - self0; }
    double children() const { return cpuSeconds(RUSAGE_CHILDREN) - children0; }
};

bool makeClip(const QString& path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const QString duration = QString::number(seconds);
    ffmpeg.start(QStringLiteral("bin/encoder.exe"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=30:duration=") + duration, QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + duration,
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-c:a"), QStringLiteral("aac"), path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// Probe runs per path, counted from the cache's own log lines.
std::map<std::string, int> proberRunsPerPath()
{
    LogUtil::FlushLogs();
    std::map<std::string, int> runs;
    const QString marker = QStringLiteral("MediaInfo::GetMediaInfo,not found cache,launch mediainfo.exe,file:");
    const QDir dir(QString::fromStdString(GetAppLogsDir()));
    // glog keeps links to its current files beside them; read each file once.
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const int at = line.indexOf(marker);
            if (at >= 0)
                ++runs[line.mid(at + marker.size()).trimmed().toStdString()];
        }
    }
    return runs;
}

// Average cost of the polling thread's manager calls in one cycle (snapshot and counts), microseconds.
double cycleWorkMicros(JobManager& manager, int iterations)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i) {
        if (manager.GetRunningJobCount() > 0)
            (void)manager.GetJobsProgress();
        (void)manager.GetQueueJobCount();
    }
    return timer.nsecsElapsed() / 1000.0 / iterations;
}

// A manager of its own whose transcoding list holds `count` queued jobs.
std::unique_ptr<JobManager> managerWithQueuedJobs(int count)
{
    auto manager = std::make_unique<JobManager>();
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<JobFile>();
        record->Create("/videos/queued " + std::to_string(i) + ".mp4", "/out/queued " + std::to_string(i) + "_output.mp4",
                       "95", "h264", ".mp4");
        JobManager::JobPtr job = manager->AddExistingJob(record);
        job->Enqueue();
        manager->AddToRunningJobs(job);
    }
    return manager;
}

// Milliseconds of one snapshot.
double snapshotMillis(JobManager& manager)
{
    QElapsedTimer timer;
    timer.start();
    const std::string text = manager.GetJobsProgress();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (text.size() < 3)
        report("the snapshot is empty\n");
    return ms;
}

void benchSnapshots(int rounds)
{
    const std::unique_ptr<JobManager> thousand = managerWithQueuedJobs(1000);
    const std::unique_ptr<JobManager> tenThousand = managerWithQueuedJobs(10000);
    double thousandMs = 1e300;
    double tenThousandMs = 1e300;
    for (int round = 0; round < rounds; ++round) {
        thousandMs = std::min(thousandMs, snapshotMillis(*thousand));
        tenThousandMs = std::min(tenThousandMs, snapshotMillis(*tenThousand));
    }
    const double ratio = thousandMs > 0 ? tenThousandMs / thousandMs : 0;
    report("\nprogress snapshot of queued jobs (best of %d): 1,000 in %.2f ms, 10,000 in %.2f ms: ratio %.2f "
           "(linear 10, limit 11): %s\n",
           rounds, thousandMs, tenThousandMs, ratio, ratio <= 11.0 ? "ok" : "TOO HIGH");
}

// Average time between the polling thread's snapshots over a few cycles of its default timing, ms.
double cycleMillis(JobManager& manager, int cycles)
{
    UpdateGUIThread poller(&manager);
    std::atomic<int> count{0};
    std::atomic<qint64> firstAt{0}, lastAt{0};
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poller, &UpdateGUIThread::signal_transcode_progress_update, &poller,
                     [&](const QString&) {
                         const qint64 now = clock.nsecsElapsed();
                         if (count == 0)
                             firstAt = now;
                         lastAt = now;
                         ++count;
                     },
                     Qt::DirectConnection);
    poller.start();
    while (count < cycles + 1)
        QThread::msleep(20);
    poller.stop();
    return (lastAt - firstAt) / 1e6 / cycles;
}

} // namespace

int main(int argc, char** argv)
{
    const int clips = argValue(argc, argv, "--clips", 4);
    const int seconds = argValue(argc, argv, "--seconds", 4);
    const int idleJobs = argValue(argc, argv, "--idle-jobs", 1000);
    const bool traces = hasFlag(argc, argv, "--traces");
    const int snapshotRounds = std::max(1, argValue(argc, argv, "--snapshot-rounds", 21));
    const bool snapshotOnly = hasFlag(argc, argv, "--snapshot-only");

    // Everything the program writes for a user goes below a temporary home.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vidmora-bench-XXXXXX"));
    useHome(home.path().toStdString());

    if (!traces)
        reportFiguresOnly();

    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (snapshotOnly) {
        benchSnapshots(snapshotRounds);
        return 0;
    }
    if (!QFile::exists(QStringLiteral("bin/encoder.exe"))) {
        report("bin/encoder.exe missing beside the program\n");
        return 1;
    }

    // ---- Clips and probes ------------------------------------------------------------------------------
    const QString work = home.path() + QStringLiteral("/work");
    QDir().mkpath(work);
    const QString master = work + QStringLiteral("/master.mp4");
    if (!makeClip(master, seconds)) {
        report("could not make the clip\n");
        return 1;
    }
    std::vector<std::string> inputs;
    for (int i = 0; i < clips; ++i) {
        const QString copy = work + QStringLiteral("/clip %1.mp4").arg(i + 1);
        QFile::copy(master, copy);
        inputs.push_back(copy.toStdString());
    }
    report("clips: %d x 1280x720, %d s each, quality 85 (854x480 H.264/AAC)\n", clips, seconds);

    QElapsedTimer probeTimer;
    probeTimer.start();
    for (const std::string& in : inputs)
        MediaInfo::GetMediaInfo(in);
    const double firstProbeMs = probeTimer.nsecsElapsed() / 1e6 / clips;
    probeTimer.restart();
    const int repeats = 20;
    for (int r = 0; r < repeats; ++r)
        for (const std::string& in : inputs)
            MediaInfo::GetMediaInfo(in);
    const double cachedProbeUs = probeTimer.nsecsElapsed() / 1e3 / (repeats * clips);

    // ---- Pass 1: the encoder commands directly -----------------------------------------------------
    Measure direct;
    direct.start();
    for (int i = 0; i < clips; ++i) {
        const CommandLine cmd = FFmpegCmdGenerator::Generate(
            inputs[size_t(i)], (work + QStringLiteral("/direct %1.mp4").arg(i + 1)).toStdString(), "85");
        QStringList args;
        for (const std::string& a : cmd.arguments)
            args << QString::fromStdString(a);
        QProcess encoder;
        encoder.setProcessChannelMode(QProcess::MergedChannels);
        encoder.start(QString::fromStdString(cmd.program), args);
        encoder.waitForFinished(-1);
        encoder.readAll();
    }
    const double directWall = direct.wallSeconds();
    const double directSelf = direct.self();
    const double directChildren = direct.children();

    // ---- Pass 2: the same clips through the job manager ---------------------------------------------
    Measure managed;
    int snapshots = 0;
    int failedJobs = 0;
    double waitingCpu = 0;
    {
        JobManager manager;
        UpdateGUIThread poller(&manager);
        std::atomic<int> emitted{0};
        QObject::connect(&poller, &UpdateGUIThread::signal_transcode_progress_update, &poller,
                         [&](const QString&) { ++emitted; }, Qt::DirectConnection);
        managed.start();
        poller.start();
        std::vector<JobManager::JobPtr> jobs;
        for (int i = 0; i < clips; ++i) {
            auto record = std::make_shared<JobFile>();
            record->Create(inputs[size_t(i)], (work + QStringLiteral("/managed %1.mp4").arg(i + 1)).toStdString(),
                           "85", "h264", ".mp4");
            jobs.push_back(manager.AddJob(record));
        }
        const double waitStart = threadCpuSeconds();
        while (manager.GetRunningJobCount() > 0)
            QThread::msleep(20);
        waitingCpu = threadCpuSeconds() - waitStart;
        poller.stop();
        snapshots = emitted;
        for (const auto& job : jobs)
            failedJobs += job->IsCompleted() ? 0 : 1;
    }
    const double managedWall = managed.wallSeconds();
    const double managedSelf = managed.self() - waitingCpu;
    const double managedChildren = managed.children();

    report("\n%-26s %10s %14s %16s\n", "pass", "wall s", "own CPU s", "encoders CPU s");
    report("%-26s %10.2f %14.3f %16.2f\n", "encoder commands directly", directWall, directSelf, directChildren);
    report("%-26s %10.2f %14.3f %16.2f\n", "through the job manager", managedWall, managedSelf, managedChildren);
    const double share = managedChildren > 0 ? 100.0 * managedSelf / managedChildren : 0;
    report("(own CPU through the job manager: the program's threads, without the benchmark's wait of %.3f s)\n",
           waitingCpu);
    report("engine CPU / encoder CPU: %.3f %% (limit 0.5 %%): %s\n", share, share < 0.5 ? "ok" : "TOO HIGH");
    report("snapshots emitted: %d, jobs not completed: %d\n", snapshots, failedJobs);

    const std::map<std::string, int> runs = proberRunsPerPath();
    int worst = 0;
    for (const std::string& in : inputs)
        worst = std::max(worst, runs.count(in) ? runs.at(in) : 0);
    report("probe: first ask %.1f ms per path, later asks %.1f us; prober runs per path (max): %d (%s)\n",
           firstProbeMs, cachedProbeUs, worst, worst == 1 ? "ok" : "NOT ONE");

    // ---- The polling thread with many idle jobs ---------------------------------------------------------
    JobManager manager;
    auto standIn = manager.AddExistingJob([&] {
        auto record = std::make_shared<JobFile>();
        record->Create("/nowhere/in.mp4", "/nowhere/out.mp4", "85", "h264", ".mp4");
        return record;
    }());
    standIn->SetFFmpegCmd(CommandLine{"/bin/sleep", {"120"}, "/bin/sleep 120"});
    manager.RunJob(standIn->GetJobFile()->GetJobID());

    const double workBefore = cycleWorkMicros(manager, 20000);
    const double cycleBefore = cycleMillis(manager, 4);

    // Start-up with 100 and with idleJobs stored jobs; the jobs of the last load stay for the cycle.
    // The job files of the passes above (and the stand-in's) are not part of it.
    const QDir jobDir(QString::fromStdString(GetAppJobFileDir()));
    for (const QString& name : jobDir.entryList({QStringLiteral("*.jobfile")}, QDir::Files))
        QFile::remove(jobDir.filePath(name));
    int loaded100 = 0;
    int loadedAll = 0;
    writeIdleJobFiles(0, idleJobs);
    const std::string allFolder = GetAppJobFileDir();
    const QString hundred = home.path() + QStringLiteral("/hundred-jobs");
    QDir().mkpath(hundred);
    {
        const std::vector<std::string> files = ListJobFiles(allFolder);
        for (size_t i = 0; i < files.size() && i < 100; ++i) {
            const QString source = QString::fromStdString(files[i]);
            QFile::copy(source, hundred + QLatin1Char('/') + QFileInfo(source).fileName());
        }
    }
    // The two sizes are loaded in turns, so that both meet the same load of the machine; the best
    // run of each counts.
    double load100Ms = 1e300;
    double loadAllMs = 1e300;
    for (int round = 0; round < 21; ++round) {
        load100Ms = std::min(load100Ms, loadMillis(hundred.toStdString(), &loaded100));
        loadAllMs = std::min(loadAllMs, loadMillis(allFolder, &loadedAll));
    }
    const double loadRatio = load100Ms > 0 ? loadAllMs / load100Ms : 0;
    const double linearRatio = idleJobs / 100.0;
    QElapsedTimer loadTimer;
    loadTimer.start();
    const int loaded = static_cast<int>(manager.LoadStoredJobs().loaded.size());
    const double loadMs = loadTimer.nsecsElapsed() / 1e6;
    const double workAfter = cycleWorkMicros(manager, 20000);
    const double cycleAfter = cycleMillis(manager, 4);
    manager.StopJob(standIn->GetJobFile()->GetJobID());

    report("\nstored jobs loaded at start-up: %d in %.2f ms, %d in %.2f ms: ratio %.2f (linear %.1f, limit 11): %s\n",
           loaded100, load100Ms, loadedAll, loadAllMs, loadRatio, linearRatio, loadRatio <= 11.0 ? "ok" : "TOO HIGH");
    report("idle job files loaded beside the running job: %d in %.0f ms\n", loaded, loadMs);
    report("%-34s %14s %14s\n", "polling thread", "without", "with idle jobs");
    report("%-34s %14.2f %14.2f\n", "manager work per cycle (us)", workBefore, workAfter);
    report("%-34s %14.1f %14.1f\n", "cycle time (ms)", cycleBefore, cycleAfter);
    benchSnapshots(snapshotRounds);
    return 0;
}
