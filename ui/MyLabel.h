#pragma once
// A label that acts as a button: the menu icon of the main window and the help label of the settings
// dialog. A left-button press, or Enter, Return or Space while it has the focus, reports clicked().
// Tab reaches it, and a frame shows where the focus is once the keyboard has moved it. Whoever hears
// clicked() can tell a press of the keyboard from one of the mouse (a menu opens under the label
// then, not at the pointer).

#include <QLabel>

class MyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget* parent = nullptr);

    // Whether the press that clicked() reports (the last one) came from the keyboard.
    bool PressedFromKeyboard() const { return pressedFromKeyboard; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressedFromKeyboard = false;
};
