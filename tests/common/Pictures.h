#pragma once
// Small pictures of one colour, encoded as the tests hand them to the program.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace TestSupport {

// `size` pixels of `colour` in the given format (and quality, where the format has one).
inline QByteArray filledPicture(QSize size, const QColor& colour, const char* format, int quality = -1)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace TestSupport
