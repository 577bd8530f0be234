// The avatar decoder: the window starts it for every avatar it shows, so that no picture file can
// hold the window up or fill its memory. It decodes one JPEG or PNG file within bounded processor time
// and address space, and answers with the picture already scaled to the size it is shown at (the
// form of the answer: avatardecoder/AvatarReply.h). It ends with the program that started it.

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

namespace {

bool writeAll(const char* bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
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

// Before anything is read: the bounds, and an end together with the program that started this one.
void bound()
{
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        std::_Exit(1);
    // At the soft limit the system sends SIGXCPU, at the hard one SIGKILL.
    std::signal(SIGXCPU, outOfTime);
    limit(RLIMIT_CPU, AvatarReply::kCpuSeconds, AvatarReply::kCpuSeconds + 1);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer reserves terabytes of address space for itself; its builds go without.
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
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuse(QStringLiteral("the file cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        got += n;
    }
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
    bound();
    try {
        if (argc != 4)
            refuse(QStringLiteral("usage: avatar-decoder <file> <width> <height>"));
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
