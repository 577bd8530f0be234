// The avatar decoder: the window starts it for every avatar it shows, so that no picture file can
// hold the window up or fill its memory. It decodes one JPEG or PNG file within bounded processor time
// and address space, and answers with the picture already scaled to the size it is shown at (the
// form of the answer: avatardecoder/AvatarReply.h). It ends with the program that started it.

#include "Util/FdIo.h"
#include "avatardecoder/AvatarReply.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The address and thread sanitizers reserve terabytes of address space for themselves; their builds
// go without the bound of the address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIDMORA_SANITIZER_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIDMORA_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif

namespace {

bool writeAll(const char* bytes, qint64 size)
{
    return Util::FdIo::WriteAll(STDOUT_FILENO, bytes, std::size_t(size));
}

[[noreturn]] void refuse(const QString& why)
{
    const QByteArray line = why.toUtf8() + '\n';
    writeAll(line.constData(), line.size());
    std::_Exit(AvatarReply::kRefused);
}

void outOfTime(int)
{
    std::_Exit(AvatarReply::kOutOfTime);
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const struct rlimit value {soft, hard};
    if (::setrlimit(resource, &value) != 0)
        refuse(QStringLiteral("the decoder's bounds cannot be set"));
}

// The program that started this one, by the process id it passed; false when this one's parent is
// another already, because that program has gone (its orphans go to another process).
bool parentAlive(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value > 1 && value == static_cast<long long>(::getppid());
}

// Before anything is read: an end together with the program that started this one, and the bounds.
void bound(const char* parentPid)
{
    // The program starts the decoder with this death signal set between its fork and the exec (which
    // keeps it), so that a death before the decoder's own first step is not missed either. Set once
    // more, for a decoder started by hand; the check after it sees a death before it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!parentAlive(parentPid))
        std::_Exit(AvatarReply::kParentGone);
    // At the soft limit the system sends SIGXCPU, at the hard one SIGKILL.
    std::signal(SIGXCPU, outOfTime);
    limit(RLIMIT_CPU, AvatarReply::kCpuSeconds, AvatarReply::kCpuSeconds + 1);
#if !defined(VIDMORA_SANITIZER_RESERVES_ADDRESS_SPACE)
    limit(RLIMIT_AS, rlim_t(AvatarReply::kMemoryBytes), rlim_t(AvatarReply::kMemoryBytes));
#endif
    limit(RLIMIT_CORE, 0, 0);
    // One heap: an arena per thread would reserve 64 MiB of the address space each.
    ::mallopt(M_ARENA_MAX, 1);
}

QByteArray readFile(const char* path)
{
    // Not a fifo nor a device, which could keep the decoder waiting or reading for ever.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        refuse(QStringLiteral("the file cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        refuse(QStringLiteral("not a regular file"));
    if (info.st_size > AvatarReply::kMaxFileBytes)
        refuse(QStringLiteral("a file of %1 bytes is too large").arg(qint64(info.st_size)));
    QByteArray bytes(int(info.st_size), Qt::Uninitialized);
    const ssize_t got = Util::FdIo::ReadFull(fd, bytes.data(), std::size_t(bytes.size()));
    if (got < 0)
        refuse(QStringLiteral("the file cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    bytes.truncate(int(got));
    return bytes;
}

// The format by the file's first bytes: avatars come as JPEG or PNG, whatever their name says.
QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return "png";
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return "jpeg";
    return QByteArray();
}

int side(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > AvatarReply::kMaxSide)
        refuse(QStringLiteral("no size of 1 to %1 pixels asked for").arg(AvatarReply::kMaxSide));
    return int(value);
}

QImage decode(const QByteArray& bytes, const QSize& asked)
{
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty())
        refuse(QStringLiteral("not a JPEG or PNG picture"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // The header's size first: a small file may announce a picture of gigabytes.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        refuse(QStringLiteral("no picture of a known size: ") + reader.errorString());
    if (qint64(size.width()) * size.height() > AvatarReply::kMaxFilePixels)
        refuse(QStringLiteral("a picture of %1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
    const QSize target = size.width() > asked.width() || size.height() > asked.height()
                             ? size.scaled(asked, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : size;
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        refuse(QStringLiteral("unreadable picture: ") + reader.errorString());
    if (image.width() > asked.width() || image.height() > asked.height())
        image = image.scaled(asked, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        refuse(QStringLiteral("no memory for the picture"));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing is decoded for a program that is gone, nor without knowing which program to end with.
    if (argc != 5)
        refuse(QStringLiteral("usage: avatar-decoder <file> <width> <height> <parent's process id>"));
    bound(argv[4]);
    try {
        const QSize asked(side(argv[2]), side(argv[3]));
        QCoreApplication app(argc, argv);
        const QImage image = decode(readFile(argv[1]), asked);
        QByteArray answer(AvatarReply::kMagic, sizeof AvatarReply::kMagic);
        const std::uint32_t size[2] = {std::uint32_t(image.width()), std::uint32_t(image.height())};
        answer.append(reinterpret_cast<const char*>(size), sizeof size);
        for (int y = 0; y < image.height(); ++y)
            answer.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
        return writeAll(answer.constData(), answer.size()) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        refuse(QStringLiteral("no memory for the picture"));
    }
}
