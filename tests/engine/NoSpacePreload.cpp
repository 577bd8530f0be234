// A stand-in for a disk that fills up, for the job tests: preloaded into the encoder (LD_PRELOAD), it
// makes the writes to one file fail with ENOSPC ("No space left on device") from a given byte on.
//
//     VIDMORA_NOSPACE_FILE   the file, exactly as the encoder opens it (a leading "file:" is ignored)
//     VIDMORA_NOSPACE_FROM   how many bytes the writes to it may bring in all, in this process
//     VIDMORA_NOSPACE_TALLY  (optional) a file that each close of the file sets to the bytes written
//                            so far, in decimal: what an untouched run writes in all
//     VIDMORA_NOSPACE_SILENT (optional) "1": the writes past the limit are not refused but lost, as
//                            a disk that reports nothing loses them; the file ends at the limit
//
// The bytes are counted over every write to the file, wherever it lands: an MP4 whose index is moved
// to the front writes most of its body a second time, and a copy-on-write file system needs room for
// that again. The write that crosses the limit writes what still fits (a short write, as a full disk
// gives one); every later one fails. Without the two variables nothing changes.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const int kMostDescriptors = 4096;
std::atomic<bool> g_watched[kMostDescriptors];
std::atomic<long long> g_written{0};

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool isTheFile(const char* path)
{
    const char* file = std::getenv("VIDMORA_NOSPACE_FILE");
    if (file == nullptr || path == nullptr)
        return false;
    if (std::strncmp(path, "file:", 5) == 0)
        path += 5;
    return std::strcmp(path, file) == 0;
}

bool silent()
{
    const char* value = std::getenv("VIDMORA_NOSPACE_SILENT");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

long long limit()
{
    const char* from = std::getenv("VIDMORA_NOSPACE_FROM");
    return from == nullptr ? -1 : std::atoll(from);
}

int opened(int fd, const char* path, int flags)
{
    if (fd >= 0 && fd < kMostDescriptors)
        g_watched[fd] = (flags & O_ACCMODE) != O_RDONLY && isTheFile(path);
    return fd;
}

// How many of `count` bytes a write to `fd` may bring; -1 (errno ENOSPC) when none.
ssize_t allowed(int fd, size_t count)
{
    if (count == 0 || fd < 0 || fd >= kMostDescriptors || !g_watched[fd])
        return static_cast<ssize_t>(count);
    const long long most = limit();
    if (most < 0)
        return static_cast<ssize_t>(count);
    const long long before = g_written.fetch_add(static_cast<long long>(count));
    if (before >= most) {
        g_written -= static_cast<long long>(count);
        errno = ENOSPC;
        return -1;
    }
    const long long fits = most - before;
    if (fits < static_cast<long long>(count)) {
        g_written -= static_cast<long long>(count) - fits;
        return static_cast<ssize_t>(fits);
    }
    return static_cast<ssize_t>(count);
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void tally()
{
    const char* path = std::getenv("VIDMORA_NOSPACE_TALLY");
    if (path == nullptr)
        return;
    static auto realOpen = next<int (*)(const char*, int, ...)>("open");
    static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    static auto realClose = next<int (*)(int)>("close");
    const int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld\n", g_written.load());
    if (length > 0)
        realWrite(fd, text, static_cast<size_t>(length));
    realClose(fd);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return opened(real(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return opened(real(path, flags, mode), path, flags);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return opened(real(dirfd, path, flags, mode), path, flags);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return opened(real(dirfd, path, flags, mode), path, flags);
}

int close(int fd)
{
    if (fd >= 0 && fd < kMostDescriptors && g_watched[fd].exchange(false))
        tally();
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    const ssize_t n = allowed(fd, count);
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (n < static_cast<ssize_t>(count) && silent()) {
        if (n > 0)
            real(fd, buffer, static_cast<size_t>(n));
        return static_cast<ssize_t>(count);
    }
    if (n < 0)
        return -1;
    return real(fd, buffer, static_cast<size_t>(n));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    const ssize_t n = allowed(fd, count);
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (n < static_cast<ssize_t>(count) && silent()) {
        if (n > 0)
            real(fd, buffer, static_cast<size_t>(n), offset);
        return static_cast<ssize_t>(count);
    }
    if (n < 0)
        return -1;
    return real(fd, buffer, static_cast<size_t>(n), offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    const ssize_t n = allowed(fd, count);
    static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (n < static_cast<ssize_t>(count) && silent()) {
        if (n > 0)
            real(fd, buffer, static_cast<size_t>(n), offset);
        return static_cast<ssize_t>(count);
    }
    if (n < 0)
        return -1;
    return real(fd, buffer, static_cast<size_t>(n), offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += iov[i].iov_len;
    const ssize_t n = allowed(fd, total);
    if (n < static_cast<ssize_t>(total) && silent()) {
        static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
        size_t left = n > 0 ? static_cast<size_t>(n) : 0;
        for (int i = 0; i < count && left > 0; ++i) {
            const size_t part = iov[i].iov_len < left ? iov[i].iov_len : left;
            realWrite(fd, iov[i].iov_base, part);
            left -= part;
        }
        return static_cast<ssize_t>(total);
    }
    if (n < 0)
        return -1;
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (static_cast<size_t>(n) == total)
        return real(fd, iov, count);
    // Only the first n bytes fit: write them as one short write.
    static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    size_t left = static_cast<size_t>(n);
    ssize_t done = 0;
    for (int i = 0; i < count && left > 0; ++i) {
        const size_t part = iov[i].iov_len < left ? iov[i].iov_len : left;
        const ssize_t w = realWrite(fd, iov[i].iov_base, part);
        if (w < 0)
            return done > 0 ? done : -1;
        done += w;
        left -= static_cast<size_t>(w);
        if (static_cast<size_t>(w) < part)
            break;
    }
    return done;
}

} // extern "C"
