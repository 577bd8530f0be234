#pragma once
// A label that acts as a button: the menu icon of the main window and the help label of the settings
// dialog. A left-button press, or Enter, Return or Space while it has the focus, reports clicked().
// Tab reaches it, and a frame shows where the focus is once the keyboard has moved it.

#include <QLabel>

class MyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
