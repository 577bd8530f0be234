/*
 * Runs a pool task that probes the chosen file under the loading animation, then closes the dialog
 * through its own signal, whether the probe succeeded or threw; the destructor waits for that
 * task.
 */
#include "ui/WaitingLoadingFile.h"
#include "ui_WaitingLoadingFile.h"

#include "Util/Trace.h"
#include "engine/MediaInfo.h"

WaitingLoadingFile::WaitingLoadingFile(QWidget* parent, const std::string& file)
    : Util::WaitingDialog(parent)
    , ui(new Ui::WaitingLoadingFile)
{
    ui->setupUi(this);
    setUpAnimation(ui->label_gif);

    const QString fileText = QString::fromStdString(file);
    // The pool task gets its own copy of the path and never touches the dialog; only the end
    // callback uses this.
    startTask([file]() { do_thread(file); }, [this, fileText]() { emit signal_close_waiting_window(fileText); });
}

WaitingLoadingFile::~WaitingLoadingFile()
{
    // Waiting here, before ui is deleted, keeps the probe from outliving the dialog.
    waitForTask();
    delete ui;
}

void WaitingLoadingFile::do_thread(std::string file)
{
    Util::Trace("do_thread begin:" + file);
    try {
        MediaInfo::GetMediaInfo(file);
    } catch (...) {
        // Whatever went wrong, the dialog must close: it is modal, frameless and ignores Escape.
        Util::Trace("do_thread, the probe failed:" + file);
    }
    Util::Trace("do_thread end:" + file);
}

void WaitingLoadingFile::slot_close_waiting_window(QString)
{
    finishWaiting();
}
