/*
 * Both kinds of press end in the same clicked() signal, and pressedFromKeyboard is set just before
 * each emit. Painting draws the label as QLabel would, then adds a one-pixel frame in the
 * palette's active highlight colour over its edge.
 */
#include "ui/MyLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

MyLabel::MyLabel(QWidget* parent)
    : QLabel(parent)
{
    // QLabel takes no focus by default; without StrongFocus neither Tab nor a click would give it
    // focus, and keyPressEvent would never see Enter or Space.
    setFocusPolicy(Qt::StrongFocus);
}

void MyLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Set before the emit, so that a slot run during the emit reads the right value from
        // PressedFromKeyboard().
        pressedFromKeyboard = false;
        emit clicked();
    }
    QLabel::mousePressEvent(event);
}

void MyLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Accepted even for an auto-repeat, so that the key does not travel on to the parent,
        // where a dialog would treat Enter as a press of its default button.
        event->accept();
        // A key held down presses once.
        if (!event->isAutoRepeat()) {
            pressedFromKeyboard = true;
            emit clicked();
        }
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void MyLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // As the platform's buttons do: the frame follows the keyboard's focus, not a click's.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rect one pixel past its right and bottom edges, so the rect is
    // shrunk by one to keep the frame inside the label.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
