#include "Util/Trace.h"

#include "Util/FdIo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <limits.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Util {
namespace {

// What the queue may hold before lines are dropped: seconds of the busiest traffic (the progress
// snapshots of 10,000 jobs come to about 1.2 MB a second).
const std::size_t kQueueLimitBytes = std::size_t(4) << 20;
// How long the exit waits for a reader that takes nothing before it gives the queued lines up.
const int kExitStallMs = 2000;

// SIGPIPE blocked in the calling thread while it lives: a write to a closed reader then fails with
// EPIPE instead of ending the process, and the signal that write left pending is taken back.
class PipeSignalBlocked
{
public:
    PipeSignalBlocked()
    {
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    }
    ~PipeSignalBlocked()
    {
        if (brokenPipe) {
            const struct timespec none = {0, 0};
            while (::sigtimedwait(&pipeOnly, nullptr, &none) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    bool brokenPipe = false;

private:
    sigset_t pipeOnly;
    sigset_t before;
};

// Writes the bytes to the descriptor, waiting as long as it takes (the writer threads only), also for
// room when someone else made the shared description non-blocking, and calls `progress` after each
// piece. False when the descriptor refuses them (closed reader, none open).
template <typename Progress>
bool writeOut(int fd, const char* data, std::size_t size, bool& brokenPipe, Progress progress)
{
    if (FdIo::WriteAllWaitingForRoom(fd, data, size, progress))
        return true;
    if (errno == EPIPE)
        brokenPipe = true;
    return false;
}

// A line that no writer thread can take (after the exit, in a forked child): written only when the
// descriptor has room for it at once, never waiting. A piece of at most PIPE_BUF bytes fits whole into
// a pipe that has room.
void writeIfRoom(int fd, const std::string& text)
{
    PipeSignalBlocked blocked;
    struct pollfd out = {fd, POLLOUT, 0};
    if (::poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0)
        return;
    const std::size_t size = text.size() <= PIPE_BUF ? text.size() : PIPE_BUF;
    const ssize_t n = FdIo::WriteSome(fd, text.data(), size);
    blocked.brokenPipe = n < 0 && errno == EPIPE;
}

// One output that nothing has to read: a bounded queue of whole lines and one writer thread of its own
// that writes them to the descriptor. Lines that find no room are dropped and counted, and the count
// is written in their place ("<n> <what> dropped.").
class Writer
{
public:
    Writer(int fd, const char* what) : fd(fd), what(what) {}

    void push(std::string&& text)
    {
        if (::getpid() != owner.load()) {
            // A forked child: the writer thread and the lock belong to the parent.
            writeIfRoom(fd, text);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (stopped) {
            lock.unlock();
            writeIfRoom(fd, text);
            return;
        }
        if (!thread.joinable()) {
            try {
                thread = std::thread(&Writer::run, this);
            } catch (const std::system_error&) {
                // No thread to be had (yet): this line only, when there is room for it. Glog hands its
                // lines over from a destructor, which must not throw.
                lock.unlock();
                writeIfRoom(fd, text);
                return;
            }
        }
        if (queuedBytes + text.size() > kQueueLimitBytes) {
            ++dropped;
            return;
        }
        queuedBytes += text.size();
        queue.push_back(std::move(text));
        ++accepted;
        lock.unlock();
        wake.notify_one();
    }

    bool flush(int stallMs)
    {
        if (::getpid() != owner.load())
            return true;
        std::unique_lock<std::mutex> lock(mutex);
        const std::uint64_t target = accepted;
        while (handled < target) {
            const std::uint64_t seen = progress;
            if (!progressed.wait_for(lock, std::chrono::milliseconds(stallMs),
                                     [&] { return handled >= target || progress != seen; }))
                return false;
        }
        return true;
    }

    // At the normal end of the process: the queue is written out while the reader takes it, then the
    // writer thread ends. A writer stuck on a reader that takes nothing is left to the end of the process.
    void stop()
    {
        if (::getpid() != owner.load())
            return;
        const bool drained = flush(kExitStallMs);
        std::unique_lock<std::mutex> lock(mutex);
        stopped = true;
        if (!thread.joinable())
            return;
        if (!drained || writing || !queue.empty()) {
            thread.detach();
            return;
        }
        quit = true;
        lock.unlock();
        wake.notify_one();
        thread.join();
    }

private:
    void run()
    {
        PipeSignalBlocked blocked;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || !queue.empty() || dropped > 0; });
            if (quit)
                return;
            std::deque<std::string> batch;
            batch.swap(queue);
            queuedBytes = 0;
            const std::uint64_t lost = dropped;
            dropped = 0;
            writing = true;
            lock.unlock();

            const std::size_t lines = batch.size();
            // The dropped lines came after the ones queued before them.
            if (lost > 0)
                batch.push_back(std::to_string(lost) + " " + what + " dropped.\n");
            // Whole lines, in pieces of at most PIPE_BUF bytes: a pipe takes each such piece whole, so
            // that the lines of another writer on the same pipe (standard output and standard error as
            // one, `2>&1`) come between lines, never inside one.
            std::string piece;
            bool open = true;
            const auto send = [&] {
                open = writeOut(fd, piece.data(), piece.size(), blocked.brokenPipe, [this] {
                    {
                        std::lock_guard<std::mutex> guard(mutex);
                        ++progress;
                    }
                    progressed.notify_all();
                });
                piece.clear();
            };
            for (const std::string& line : batch) {
                if (!piece.empty() && piece.size() + line.size() > PIPE_BUF)
                    send();
                if (!open)
                    break;
                piece += line;
            }
            if (open && !piece.empty())
                send();

            lock.lock();
            writing = false;
            handled += lines;
            ++progress;
            progressed.notify_all();
        }
    }

    const int fd;
    const char* const what;
    std::atomic<pid_t> owner{::getpid()};
    std::mutex mutex;
    std::condition_variable wake;       // lines queued, or the end
    std::condition_variable progressed; // a piece written out
    std::thread thread;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::uint64_t dropped = 0;
    std::uint64_t accepted = 0; // lines queued so far
    std::uint64_t handled = 0;  // of those, lines the writer has written out or given up on
    std::uint64_t progress = 0;
    bool writing = false;
    bool stopped = false;
    bool quit = false;
};

// Never destroyed: lines may still come from static destructors and from threads at the very end.
Writer& traces()
{
    static Writer* const instance = new Writer(STDOUT_FILENO, "trace lines");
    return *instance;
}
Writer& errors()
{
    static Writer* const instance = new Writer(STDERR_FILENO, "log lines");
    return *instance;
}

// Made before main, so it is taken down after every static object that main's code creates (and whose
// destructors may trace or log): the queues are written out then. Both at once, so that an exit whose
// outputs are one pipe that nobody reads waits for that reader once, not once for each.
struct StopAtExit
{
    StopAtExit()
    {
        traces();
        errors();
    }
    ~StopAtExit()
    {
        try {
            std::thread other([] { errors().stop(); });
            traces().stop();
            other.join();
        } catch (const std::system_error&) {
            // No thread to spare: one after the other.
            traces().stop();
            errors().stop();
        }
    }
} g_stopAtExit;

} // namespace

void Trace(const std::string& line)
{
    traces().push(line + "\n");
}

bool FlushTraces(int stallMs)
{
    return traces().flush(stallMs);
}

void CopyToStandardError(std::string text)
{
    errors().push(std::move(text));
}

bool FlushStandardError(int stallMs)
{
    return errors().flush(stallMs);
}

void WriteToStandardErrorIfRoom(const std::string& text)
{
    writeIfRoom(STDERR_FILENO, text);
}

} // namespace Util
