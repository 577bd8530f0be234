#pragma once
// A label that reports a left-button press as clicked(): the menu icon of the main window and the
// help label of the settings dialog.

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
};
