#include "ui/WindowClose.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/ThreadInformationMessageBox.h"
#include "engine/JobManager.h"
#include "ui/DesktopPlatform.h"
#include "ui/FileHandOver.h"
#include "ui/JobTables.h"
#include "ui/MsgBoxUtil.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QObject>
#include <QWidget>

WindowClose::WindowClose(JobTables& tables_, QWidget* window_)
    : tables(tables_)
    , window(window_)
{
}

void WindowClose::Watch(FileHandOver* from)
{
    handOver = from;
}

void WindowClose::FilesHandedOver()
{
    ++handedOverCount;
}

void WindowClose::StopTaking()
{
    if (!handOver)
        return;
    QObject::disconnect(handOver, nullptr, window, nullptr);
    handOver->SetTaking(false);
}

void WindowClose::Decide(QCloseEvent* event)
{
    // From here until the close is decided later starts keep their files: while the question is
    // open they wait for its answer, however long the user takes; once the close is accepted they
    // wait, within their bound, for this instance to end and then open them themselves. Files whose
    // hand-over had just been confirmed come in as this begins; the close then gives way to them.
    const FileHandOver::State before = handOver ? handOver->GetState() : FileHandOver::State::Taking;
    const int handedBefore = handedOverCount;
    if (handOver && before == FileHandOver::State::Taking)
        handOver->SetState(FileHandOver::State::AskingToClose);
    const auto keepOpen = [this, before, event]() {
        if (handOver)
            handOver->SetState(before);
        event->ignore();
    };
    // The window is going away: later starts' bound begins now, no task may put a box on the screen
    // any more, and background transfers end now rather than after their time-outs.
    const auto closing = [this]() {
        if (handOver)
            handOver->SetState(FileHandOver::State::Closing);
        SetAppQuitting();
        Util::ThreadInformationMessageBox::SetShower(nullptr);
    };
    if (handedOverCount != handedBefore) {
        LogUtil::LogInfo("Widget::closeEvent, files were handed over as the window was closed; it stays open for them.");
        keepOpen();
        return;
    }

    if (JobManager::Instance().GetRunningJobCount() == 0) {
        closing();
        event->accept();
        return;
    }

    if (ask()) {
        closing();
        tables.StopAllRunningJobs();
        event->accept();
    } else {
        keepOpen();
    }
}

bool WindowClose::ask()
{
    QMessageBox box(nullptr);
    box.setIcon(QMessageBox::NoIcon);
    box.setText(tr("Information"));
    box.setWindowTitle(QString::fromStdString(GetAppName()));
    box.setInformativeText(tr("Exit? if yes, all transcoding task will be terminated") + QStringLiteral("!!!"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // A file opened meanwhile (from the file manager, say) waits for the answer: the question comes to
    // the front, wherever the user has put it, so that it is seen to be what the file waits for.
    QMetaObject::Connection waiting;
    if (handOver) {
        waiting = QObject::connect(handOver, &FileHandOver::laterStartWaits, &box, [&box]() {
            LogUtil::LogInfo("Widget::closeEvent, a later start waits for the answer; the question comes to the front.");
            DesktopPlatform::BringToFront(&box);
        });
    }
    MsgBoxUtil::Exec(box, window);
    QObject::disconnect(waiting);
    return box.clickedButton() == box.button(QMessageBox::Ok);
}
