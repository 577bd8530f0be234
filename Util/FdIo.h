#pragma once
// Reading and writing a descriptor with the retry a signal calls for: a signal that arrives during
// read() or write() without SA_RESTART (or with a time-out set on the descriptor) makes the call fail
// with EINTR, and the call is simply made again.
//
// Everything here is async-signal-safe (read, write, poll and errno only; no allocation, no locks, no
// logging), so that a signal handler, the crash writer and a child between fork and exec can use it.
// Header-only and depending on nothing else of this program: the avatar decoder, a program of its own
// that does not link the utility library, includes it too.

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace Util {
namespace FdIo {

// One write(), made again while it is interrupted. What write() returns: the bytes taken (perhaps
// fewer than `size`), or -1 with errno set.
inline ssize_t WriteSome(int fd, const void* data, std::size_t size)
{
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// One read(), made again while it is interrupted. What read() returns: the bytes read, 0 at the end,
// or -1 with errno set.
inline ssize_t ReadSome(int fd, void* buffer, std::size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes all the bytes, piece after piece. False at the first real error, with errno set (a full
// non-blocking descriptor is one: EAGAIN); the bytes before it are written.
inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = WriteSome(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// As WriteAll, but a descriptor that is full while non-blocking (someone made the shared description
// so) is waited for until it has room. `afterEachPiece()` is called after each piece written. False at
// the first real error, with errno set.
template <typename AfterEachPiece>
bool WriteAllWaitingForRoom(int fd, const void* data, std::size_t size, AfterEachPiece afterEachPiece)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = WriteSome(fd, bytes, size);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd out = {fd, POLLOUT, 0};
            ::poll(&out, 1, -1);
            continue;
        }
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        afterEachPiece();
    }
    return true;
}

// Reads until `size` bytes are in the buffer or the end comes. The bytes read (fewer than `size` at
// the end), or -1 at the first real error, with errno set.
inline ssize_t ReadFull(int fd, void* buffer, std::size_t size)
{
    char* bytes = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ReadSome(fd, bytes + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace FdIo
} // namespace Util
