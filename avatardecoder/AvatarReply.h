#pragma once
// What the avatar decoder (the small program bin/avatar-decoder beside the executable) and the window
// agree on: the bounds of a decode and the form of its answer.
//
//   avatar-decoder <file> <width> <height> <parent's process id>
//
// The last argument is the process id of the program that starts the decoder: a decoder whose
// parent is another process already (the program died while it was starting) ends at once.
// The decoder takes only JPEG and PNG files, known by their first bytes, and answers on its standard
// output:
// - exit status 0: "VAP1", the width and the height (32 bits each, in the machine's byte order) and
//   the pixels, width x height values of QImage::Format_ARGB32_Premultiplied, row after row. The
//   picture keeps the file's shape and is at most <width> x <height> pixels, never enlarged;
// - exit status 2 (kRefused): one line of text saying why there is no picture;
// - exit status 3 (kOutOfTime): nothing; its processor time ran out;
// - exit status 4 (kParentGone): nothing; the program that started it is gone.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstring>

namespace AvatarReply {

// The most pixels a file's picture may have; a larger one is not decoded at all.
constexpr qint64 kMaxFilePixels = qint64(4096) * 4096;
// The largest file decoded: the avatar download's own cap, with room.
constexpr qint64 kMaxFileBytes = qint64(8) * 1024 * 1024;
// The largest picture asked for, each way: an avatar label at any screen scale.
constexpr int kMaxSide = 1024;
// The decoder's bounds: processor time (it is ended 1 s later if it goes on), address space, and the
// time the window waits for an answer.
constexpr int kCpuSeconds = 2;
constexpr qint64 kMemoryBytes = qint64(256) * 1024 * 1024;
constexpr int kWaitMs = 10000;

constexpr int kRefused = 2;
constexpr int kOutOfTime = 3;
constexpr int kParentGone = 4;

constexpr char kMagic[4] = {'V', 'A', 'P', '1'};
constexpr int kHeaderBytes = 12;

// The longest answer that can hold a picture of at most `asked` pixels.
inline qint64 MaxBytes(const QSize& asked)
{
    return kHeaderBytes + qint64(asked.width()) * asked.height() * 4;
}

// The picture in an answer to a request for at most `asked` pixels; a null image, and the reason in
// `why`, when the answer is not such a picture.
inline QImage Parse(const QByteArray& answer, const QSize& asked, QString* why)
{
    auto refuse = [why](const QString& reason) {
        *why = reason;
        return QImage();
    };
    if (answer.size() < kHeaderBytes || std::memcmp(answer.constData(), kMagic, sizeof kMagic) != 0)
        return refuse(QStringLiteral("the decoder's answer is no picture"));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::memcpy(&width, answer.constData() + 4, 4);
    std::memcpy(&height, answer.constData() + 8, 4);
    if (width == 0 || height == 0 || width > std::uint32_t(asked.width()) || height > std::uint32_t(asked.height()))
        return refuse(QStringLiteral("the decoder answered a picture of %1 x %2 pixels, not at most %3 x %4")
                          .arg(width).arg(height).arg(asked.width()).arg(asked.height()));
    if (answer.size() != kHeaderBytes + qint64(width) * height * 4)
        return refuse(QStringLiteral("the decoder's answer has %1 bytes, not those of %2 x %3 pixels")
                          .arg(answer.size()).arg(width).arg(height));
    QImage picture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return refuse(QStringLiteral("no memory for the decoder's picture"));
    const char* pixels = answer.constData() + kHeaderBytes;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), pixels + qint64(y) * width * 4, std::size_t(width) * 4);
    return picture;
}

} // namespace AvatarReply
