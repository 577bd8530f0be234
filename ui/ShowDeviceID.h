#pragma once
// The device-id dialog of the main menu: shows the id that customer support asks for and copies it to
// the clipboard.

#include <QDialog>

namespace Ui { class ShowDeviceID; }

class ShowDeviceID : public QDialog
{
    Q_OBJECT
public:
    explicit ShowDeviceID(QWidget* parent);
    ~ShowDeviceID() override;

public slots:
    void on_btnCopy_clicked();
    void on_btnClose_clicked();

private:
    Ui::ShowDeviceID* ui;
};
