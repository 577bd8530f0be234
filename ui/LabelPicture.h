#pragma once
// A picture shown in a label of fixed size (the menu icon, the avatar): scaled to fit the label,
// keeping its shape, and drawn in the screen's pixels, so that it stays crisp where the desktop scales
// the window (twice the label's size in pixels on a screen scaled by 2).

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace LabelPicture {

inline void Show(QLabel* label, const QImage& picture)
{
    const qreal ratio = label->devicePixelRatioF();
    QPixmap drawn =
        QPixmap::fromImage(picture.scaled(label->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drawn.setDevicePixelRatio(ratio);
    label->setPixmap(drawn);
}

} // namespace LabelPicture
