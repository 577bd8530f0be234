// What one progress snapshot costs the window's thread.
//
//   bench_window [--rounds R] [--snapshots S] [--traces]
//
// Builds the window's job tables (JobTables on real QTableWidgets, on the pages of a tab widget as in
// the window's form, offscreen, with the interface's Chinese catalogue installed) and fills the
// transcoding table with busy jobs: 4 encoding, the rest queued. Then it delivers progress snapshots of
// the polling thread's shape (the 4 encoding jobs' numbers change from one snapshot to the next) and
// measures the window thread's CPU time (CLOCK_THREAD_CPUTIME_ID) per snapshot: applying it and the
// event processing it causes (the tables' deferred column sizing and painting). Three cases:
//   - 100 busy jobs,
//   - 1,000 busy jobs,
//   - 1,000 busy jobs beside 1,000 completed rows.
// Each round applies S snapshots to every case in turn (so that all meet the same load of the
// machine); the best round of R counts. It prints the 1,000/100 ratio (linear is 10) and the share of
// one core that a snapshot a second takes at 1,000 jobs.
//
// Then the close: 1,000 and then 10,000 queued jobs of the job manager (no encoder) in the transcoding
// table of the shown window, all stopped as OK on the close question does (JobTables::
// StopAllRunningJobs). It prints the wall time of each, their ratio (linear is 10) and the longest
// time the window's event loop went without processing events meanwhile (the largest gap between the
// ticks of a 10 ms timer), against half a second. --close-rounds C (default 2) stops each size C
// times, in turns, and the best time counts; --close-only leaves out the snapshots.
//
// It keeps all its files in a temporary home folder. The program's traces on standard output are
// discarded unless --traces is given; the report goes to the original standard output.

#include "Util/AppGlobals.h"
#include "Util/Locale.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/JobsProgress.h"
#include "ui/InterfaceTranslators.h"
#include "ui/JobTables.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;

std::string fixed6(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The window's job tables on the pages of a tab widget, the transcoding page in front, as the form
// lays them out at 800 x 600.
struct WindowTables
{
    QWidget window;
    QTabWidget* tabs = new QTabWidget(&window);
    QWidget* pages[3] = {new QWidget(), new QWidget(), new QWidget()};
    QTableWidget* running = new QTableWidget(pages[0]);
    QTableWidget* done = new QTableWidget(pages[1]);
    QTableWidget* del = new QTableWidget(pages[2]);
    QCheckBox* shutdownBox = new QCheckBox(&window);
    JobTables tables{running, done, del, shutdownBox, &window};
    std::vector<std::string> encoding; // the JobIDs of the 4 encoding jobs
    std::vector<std::string> queued;
    std::vector<std::shared_ptr<JobFile>> busyRecords;
    int serial = 0;

    WindowTables(int busyJobs, int completedRows)
    {
        window.resize(800, 600);
        tabs->addTab(pages[0], QStringLiteral("Transcoding"));
        tabs->addTab(pages[1], QStringLiteral("Completed"));
        tabs->addTab(pages[2], QStringLiteral("RecycleBin"));
        tabs->setTabPosition(QTabWidget::West);
        tabs->setGeometry(0, 50, 802, 511);
        for (QTableWidget* t : {running, done, del}) {
            t->setGeometry(0, 0, 702, 511);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
        }
        tables.InitJobTables();
        for (int i = 0; i < busyJobs; ++i) {
            const std::shared_ptr<JobFile> record = makeRecord("busy");
            tables.AddJobToRunning(record);
            (i < 4 ? encoding : queued).push_back(record->GetJobID());
            busyRecords.push_back(record);
        }
        for (int i = 0; i < completedRows; ++i) {
            const std::shared_ptr<JobFile> record = makeRecord("completed");
            record->SetCompleted(true);
            tables.AddJobToCompleted(record);
        }
        window.show();
        QApplication::processEvents();
    }

    std::shared_ptr<JobFile> makeRecord(const char* kind)
    {
        ++serial;
        auto record = std::make_shared<JobFile>();
        const std::string name = std::string("/home/user/videos/") + kind + " clip " + std::to_string(serial);
        record->Create(name + ".mp4", name + "_output.mp4", "95", "h264", ".mp4");
        return record;
    }

    // The snapshot the polling thread sends at its step-th cycle: the encoding jobs advance, the
    // queued ones wait.
    std::string snapshot(int step) const
    {
        JobsProgressMap progress;
        const std::string queueing = JobsProgressQueueingText();
        for (const std::string& id : queued)
            progress[id] = {queueing, queueing};
        for (size_t i = 0; i < encoding.size(); ++i) {
            const double fraction = 0.05 + 0.0007 * step + 0.01 * double(i);
            const double remaining = 5400.0 - 3.1 * step - 60.0 * double(i);
            progress[encoding[i]] = {fixed6(remaining), fixed6(fraction)};
        }
        return EncodeJobsProgress(progress);
    }
};

struct Cost
{
    double applyMs = 0;  // the snapshot slot itself
    double eventsMs = 0; // the event processing it leaves behind
    double total() const { return applyMs + eventsMs; }
};

struct Case
{
    const char* name;
    int busy;
    int completed;
    std::unique_ptr<WindowTables> tables;
    std::vector<QString> snapshots; // prepared before the clock runs
    int next = 0;
    Cost best{1e300, 0};
};

// The window thread's CPU per snapshot, over `count` snapshots.
Cost applySnapshots(Case& c, int count)
{
    double apply = 0;
    double events = 0;
    for (int i = 0; i < count; ++i) {
        const double start = threadCpuSeconds();
        c.tables->tables.update_jobsProgress_mainWindowUI(c.snapshots[size_t(c.next)]);
        const double applied = threadCpuSeconds();
        c.next = (c.next + 1) % int(c.snapshots.size());
        // What the snapshot leaves to the event loop: the deferred sizing of the columns that fit their
        // contents, and the repaint of the cells that changed.
        QApplication::processEvents();
        const double end = threadCpuSeconds();
        apply += applied - start;
        events += end - applied;
    }
    return Cost{apply * 1000.0 / count, events * 1000.0 / count};
}

struct CloseCost
{
    double seconds = 1e300;
    double longestGapSeconds = 0;
};

// The close of a window whose transcoding table holds `jobs`, all queued in the job manager.
CloseCost stopQueuedJobs(WindowTables& w, const std::vector<JobManager::JobPtr>& jobs)
{
    JobManager& manager = JobManager::Instance();
    for (const JobManager::JobPtr& job : jobs) {
        // A stop saves the record only when it changes: each round saves every file again.
        if (job->GetJobFile()->IsStopped())
            job->GetJobFile()->SetStopped(false);
        job->Enqueue();
        manager.AddToRunningJobs(job);
    }
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    tick.start();
    w.tables.StopAllRunningJobs();
    const qint64 end = clock.nsecsElapsed();
    tick.stop();
    longestGap = std::max(longestGap, end - lastTick);
    QApplication::processEvents();
    return CloseCost{end / 1e9, longestGap / 1e9};
}

// The close at 1,000 and 10,000 queued jobs.
void benchClose(int rounds)
{
    struct CloseCase
    {
        int jobs;
        std::unique_ptr<WindowTables> tables;
        std::vector<JobManager::JobPtr> queued;
        CloseCost best;
    };
    CloseCase cases[] = {{1000, nullptr, {}, {}}, {10000, nullptr, {}, {}}};
    for (CloseCase& c : cases) {
        c.tables = std::make_unique<WindowTables>(c.jobs, 0);
        for (const std::shared_ptr<JobFile>& record : c.tables->busyRecords)
            c.queued.push_back(JobManager::Instance().AddExistingJob(record));
    }
    for (int round = 0; round < rounds; ++round)
        for (CloseCase& c : cases) {
            const CloseCost cost = stopQueuedJobs(*c.tables, c.queued);
            c.best.seconds = std::min(c.best.seconds, cost.seconds);
            c.best.longestGapSeconds = std::max(c.best.longestGapSeconds, cost.longestGapSeconds);
        }
    report("\nclosing the window, every queued job stopped (no encoder; best time of %d rounds, longest gap of "
           "all):\n", rounds);
    for (const CloseCase& c : cases)
        report("  %6d queued jobs %9.2f s, window without events for at most %.3f s (limit 0.5 s): %s\n", c.jobs,
               c.best.seconds, c.best.longestGapSeconds, c.best.longestGapSeconds <= 0.5 ? "ok" : "TOO LONG");
    const double ratio = cases[0].best.seconds > 0 ? cases[1].best.seconds / cases[0].best.seconds : 0;
    report("ratio 10,000 / 1,000 queued jobs: %.2f (linear 10, limit 11): %s\n", ratio, ratio <= 11.0 ? "ok" : "TOO HIGH");
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = std::max(1, argValue(argc, argv, "--rounds", 7));
    const int perRound = std::max(1, argValue(argc, argv, "--snapshots", 10));
    const int closeRounds = std::max(1, argValue(argc, argv, "--close-rounds", 2));
    const bool closeOnly = hasFlag(argc, argv, "--close-only");
    const bool traces = hasFlag(argc, argv, "--traces");

    // Everything the program writes for a user goes below a temporary home.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vidmora-bench-XXXXXX"));
    useHomeWithRuntime(home.path());
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (!traces)
        reportFiguresOnly();

    QApplication app(argc, argv);
    Util::UseCNumberConventions();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    InterfaceTranslators translators(GetLanguage());
    if (!translators.ProgramLoaded())
        report("note: the interface catalogue was not found; the texts stay in English\n");

    if (closeOnly) {
        benchClose(closeRounds);
        return 0;
    }

    Case cases[] = {
        {"100 busy jobs", 100, 0, nullptr, {}, 0, {1e300, 0}},
        {"1,000 busy jobs", 1000, 0, nullptr, {}, 0, {1e300, 0}},
        {"1,000 busy jobs + 1,000 completed rows", 1000, 1000, nullptr, {}, 0, {1e300, 0}},
    };
    const int prepared = 16;
    for (Case& c : cases) {
        c.tables = std::make_unique<WindowTables>(c.busy, c.completed);
        for (int step = 0; step < prepared; ++step)
            c.snapshots.push_back(QString::fromStdString(c.tables->snapshot(step)));
        // The first snapshot writes "queueing" into every queued row once; what counts is the steady
        // state after it.
        applySnapshots(c, 2);
    }

    for (int round = 0; round < rounds; ++round)
        for (Case& c : cases) {
            const Cost cost = applySnapshots(c, perRound);
            if (cost.total() < c.best.total())
                c.best = cost;
        }

    report("window thread CPU per snapshot (4 encoding, the rest queued; best of %d rounds of %d):\n", rounds,
           perRound);
    for (const Case& c : cases)
        report("  %-40s %9.3f ms  (slot %.3f ms, events after it %.3f ms)\n", c.name, c.best.total(),
               c.best.applyMs, c.best.eventsMs);
    const double ratio = cases[0].best.total() > 0 ? cases[1].best.total() / cases[0].best.total() : 0;
    report("ratio 1,000 / 100 busy jobs: %.2f (linear 10, limit 11): %s\n", ratio, ratio <= 11.0 ? "ok" : "TOO HIGH");
    // One snapshot a second: the milliseconds per snapshot are thousandths of a core.
    const double share = cases[1].best.total() / 10.0;
    const double shareBeside = cases[2].best.total() / 10.0;
    report("one core at a snapshot a second, 1,000 busy jobs: %.3f %% (limit 1 %%): %s\n", share,
           share < 1.0 ? "ok" : "TOO HIGH");
    report("one core at a snapshot a second, 1,000 busy jobs + 1,000 completed rows: %.3f %% (limit 1 %%): %s\n",
           shareBeside, shareBeside < 1.0 ? "ok" : "TOO HIGH");
    benchClose(closeRounds);
    return 0;
}
