// How long a later start waits for the running instance to take a long list of files.
//
//   bench_filehandover [--rounds R] [--files N] [--traces]
//
// The running instance's side (FileHandOver listening, its events run by this program's main thread)
// and a later start's side (FileHandOver::Send on a thread of its own, as in another process) hand
// over N paths (100,000 unless told, the most one hand-over carries) of about 40 characters. It
// measures the wall time from the start of Send to its end, which a later start gets 4 s for, and the
// instance thread's CPU time over the same span; the best of R rounds counts.
//
// It keeps all its files in a temporary home folder. The program's log lines on standard output are
// discarded unless --traces is given; the report goes to the original standard output.

#include "ui/FileHandOver.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>

namespace {

using namespace Bench;

} // namespace

int main(int argc, char** argv)
{
    const int rounds = std::max(1, argValue(argc, argv, "--rounds", 5));
    const int files = std::max(1, argValue(argc, argv, "--files", 100000));
    const bool traces = hasFlag(argc, argv, "--traces");

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vidmora-bench-XXXXXX"));
    useHomeWithRuntime(home.path());
    if (!traces)
        reportFiguresOnly();

    QCoreApplication app(argc, argv);
    QStringList paths;
    paths.reserve(files);
    for (int i = 0; i < files; ++i)
        paths << QStringLiteral("/home/someone/Videos/holiday/clip-%1.mp4").arg(i, 6, 10, QLatin1Char('0'));

    const QString name = FileHandOver::ServerName(home.path() + QStringLiteral("/data"));
    FileHandOver instance;
    if (!instance.Listen(name)) {
        report("cannot listen at %s\n", qPrintable(name));
        return 1;
    }
    double bestWall = 1e300;
    double bestCpu = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<qint64> wallMs{-1};
        const double cpuBefore = threadCpuSeconds();
        std::future<bool> sent = std::async(std::launch::async, [&]() {
            QElapsedTimer clock;
            clock.start();
            const bool taken = FileHandOver::Send(name, paths, 60000);
            wallMs = clock.elapsed();
            return taken;
        });
        while (sent.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double cpu = threadCpuSeconds() - cpuBefore;
        QCoreApplication::processEvents();
        if (!sent.get() || instance.TakeFiles().size() != files) {
            report("round %d: the files were not taken\n", round + 1);
            return 1;
        }
        report("round %d: %.3f s wall, %.3f s instance CPU\n", round + 1, wallMs / 1000.0, cpu);
        bestWall = std::min(bestWall, wallMs / 1000.0);
        bestCpu = std::min(bestCpu, cpu);
    }
    report("%d paths: best %.3f s wall (a later start waits at most 4 s), %.3f s instance CPU\n", files,
           bestWall, bestCpu);
    return 0;
}
