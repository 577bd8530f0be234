#pragma once
// Answers the modal dialogs of the road of a new video as they come, for tests that send several
// files down the road in turn: each refusal box is recorded as "box:<text>" and closed with OK; each
// settings dialog is recorded as "settings:<file name of the proposed output>" and cancelled, or
// started for the inputs named in `start`. The waiting dialog closes by itself and is passed over.

#include "tests/ui/ModalHelper.h"

#include "ui/SettingWindow1File.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

class RoadAnswerer
{
public:
    // Settings dialogs whose proposed output has one of these file names are started, not cancelled.
    QStringList start;
    QStringList seen;
    // Runs on each settings dialog before it is answered.
    std::function<void(SettingWindow1File*)> beforeSettings;

    RoadAnswerer()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this]() { answer(); });
        timer.start(5);
    }

private:
    void answer()
    {
        QWidget* w = ModalHelper::activeModal();
        if (w == nullptr || w == last.data())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            last = w;
            seen << QStringLiteral("box:") + box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* settings = qobject_cast<SettingWindow1File*>(w)) {
            last = w;
            const QString output = QFileInfo(QString::fromStdString(settings->GetOutputFile())).fileName();
            seen << QStringLiteral("settings:") + output;
            if (beforeSettings)
                beforeSettings(settings);
            if (start.contains(output))
                settings->StartButton()->click();
            else
                settings->CancelButton()->click();
        }
    }

    QTimer timer;
    QPointer<QWidget> last;
};
