#pragma once
// Avatar files made by the tests: ordinary pictures, and small files that announce or cost far more
// than an avatar's label could ever show (each below the avatar download's size cap).

#include "tests/common/Pictures.h"
#include "tests/common/ProgramHome.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

namespace AvatarFiles {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// A black-and-white PNG of that many pixels, written by hand: a picture far too large to build as a
// QImage compresses to some KiB (its rows are zeros).
inline QByteArray blankPng(int width, int height)
{
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // Width, height, 1 bit per pixel, greyscale, deflate, no filter, no interlace.
    const QByteArray header = be32(quint32(width)) + be32(quint32(height)) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // Each row: the filter byte and the pixels, all zero. qCompress puts the length before the zlib
    // stream.
    const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows, 9).mid(4)) +
           chunk("IEND", QByteArray());
}

// A PNG photo of 64 x 48 red pixels.
inline QByteArray photoPng()
{
    return TestSupport::filledPicture(QSize(64, 48), QColor(200, 40, 40), "PNG");
}

// A JPEG photo of 64 x 48 blue pixels, as avatars come.
inline QByteArray photoJpeg()
{
    return TestSupport::filledPicture(QSize(64, 48), QColor(40, 90, 200), "JPEG", 90);
}

// A GIF of 35 bytes whose logical screen is 16383 x 16383 pixels around a single frame of 1 x 1.
inline QByteArray hugeScreenGif()
{
    QByteArray gif("GIF89a", 6);
    // Screen 16383 x 16383 (little-endian), a global colour table of 2 entries, background 0, aspect 0.
    gif += QByteArray("\xFF\x3F\xFF\x3F\x80\x00\x00", 7);
    gif += QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    // The frame at 0,0 of 1 x 1, no local table; its LZW data (code size 2: clear, pixel 0, end).
    gif += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    gif += ';';
    return gif;
}

// An ICO whose one entry says 16 x 16 and which holds a PNG of 20000 x 20000 pixels.
inline QByteArray icoAroundHugePng()
{
    const QByteArray png = blankPng(20000, 20000);
    auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    auto le32 = [&](quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); };
    // Reserved, type 1 (icon), one entry: 16 x 16, no palette, 1 plane, 32 bits, the PNG's size and
    // place.
    return le16(0) + le16(1) + le16(1) + QByteArray("\x10\x10\x00\x00", 4) + le16(1) + le16(32) +
           le32(quint32(png.size())) + le32(22) + png;
}

// A progressive JPEG of 4096 x 4096 grey pixels whose last scan (a refinement of every block) comes
// `repeats` more times: each costs the decoder a pass over all 262,144 blocks, in some 30 bytes.
inline QByteArray progressiveJpegWithRepeatedScan(int repeats)
{
    QByteArray jpeg;
    {
        QImage image(4096, 4096, QImage::Format_Grayscale8);
        image.fill(128);
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setQuality(85);
        if (!writer.write(image))
            return QByteArray();
    }
    // The markers after the start of image: segments with a length, and after each start of scan its
    // coded data, up to the next marker that is neither a stuffed 0xFF nor a restart.
    int lastScan = -1;
    int end = -1;
    int at = 2;
    while (at + 2 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xD9) {
            end = at;
            break;
        }
        if (at + 4 > jpeg.size())
            break;
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        lastScan = at - 2 - length;
        while (at + 1 < jpeg.size() &&
               !(quint8(jpeg[at]) == 0xFF && quint8(jpeg[at + 1]) != 0 &&
                 (quint8(jpeg[at + 1]) < 0xD0 || quint8(jpeg[at + 1]) > 0xD7)))
            ++at;
    }
    if (lastScan < 0 || end < 0)
        return QByteArray();
    const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
    return jpeg.left(end) + scan.repeated(repeats) + jpeg.mid(end);
}

// A logged-in account in a home of the real program whose avatar takes more repeated scans than the
// decoder's processor time allows, at the download's size cap.
inline bool writeAccountWithCostlyAvatar(const TestSupport::ProgramHome& home)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString account = home.dataFolder() + QStringLiteral("/appdata/");
    const QByteArray avatar = progressiveJpegWithRepeatedScan(100000);
    return QDir().mkpath(account) && write(account + QStringLiteral("uid.dat"), "\xEF\xBB\xBF" "42") &&
           write(account + QStringLiteral("nickname.dat"), "\xEF\xBB\xBF" "Eve") &&
           avatar.size() <= 4 * 1024 * 1024 && write(account + QStringLiteral("faceimg.jpg"), avatar);
}

} // namespace AvatarFiles
