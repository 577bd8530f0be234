#pragma once
// A picture shown in a label of fixed size (the menu icon, the avatar): scaled to fit the label,
// keeping its shape, and drawn in the screen's pixels, so that it stays crisp where the desktop scales
// the window (twice the label's size in pixels on a screen scaled by 2).

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace LabelPicture {

// The label's area in the screen's pixels: the whole pixels it covers, at the screen's pixel ratio (a
// 30 x 30 label covers 37.5 pixels at 1.25; a 38-pixel picture would lose its last row and column).
inline QSize DeviceSize(QSize logical, qreal ratio)
{
    // The small addition keeps a product such as 29.999... whole.
    return QSize(int(logical.width() * ratio + 0.001), int(logical.height() * ratio + 0.001));
}

inline QSize DeviceSize(const QLabel* label)
{
    return DeviceSize(label->size(), label->devicePixelRatioF());
}

inline void Show(QLabel* label, const QImage& picture)
{
    QPixmap drawn =
        QPixmap::fromImage(picture.scaled(DeviceSize(label), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drawn.setDevicePixelRatio(label->devicePixelRatioF());
    label->setPixmap(drawn);
}

} // namespace LabelPicture
