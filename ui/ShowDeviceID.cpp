/*
 * Builds the device-id dialog from its designer form, then sets fonts, texts and fixed positions
 * by hand. setupUi connects the two slots by their on_<object>_<signal> names. The copy slot
 * fetches the id from GetDeviceID() again instead of reading the label.
 */
#include "ui/ShowDeviceID.h"
#include "ui_ShowDeviceID.h"

#include "Util/AppGlobals.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>

ShowDeviceID::ShowDeviceID(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ShowDeviceID)
{
    ui->setupUi(this);
    setWindowTitle(tr("DeviceID"));
    setFixedSize(300, 200);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    const QFont font(QStringLiteral("SimSun"), 11, 75);
    ui->lbInfo->setFont(font);
    ui->lbDID->setFont(font);
    ui->lbInfo->setText(tr("DeviceID"));
    // Plain text, so the id is shown exactly as it is and never read as rich text.
    ui->lbDID->setTextFormat(Qt::PlainText);
    ui->lbDID->setText(QString::fromStdString(GetDeviceID()));
    ui->lbDID->setAlignment(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
    ui->lbInfo->setGeometry(125, 10, 100, 30);
    ui->lbDID->setGeometry(50, 50, 200, 30);
    ui->btnCopy->setGeometry(125, 90, 50, 30);
    ui->btnClose->setGeometry(100, 160, 100, 30);
}

ShowDeviceID::~ShowDeviceID()
{
    delete ui;
}

void ShowDeviceID::on_btnCopy_clicked()
{
    // The clipboard gets a freshly fetched id, not the label's text.
    QGuiApplication::clipboard()->setText(QString::fromStdString(GetDeviceID()));
    // Parented to the dialog, so the box opens over it and blocks it until Ok.
    QMessageBox box(QMessageBox::Information, tr("Information"), tr("Copied to the clipboard"),
                    QMessageBox::Ok, this);
    box.exec();
}

void ShowDeviceID::on_btnClose_clicked()
{
    close();
}
