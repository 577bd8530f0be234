#pragma once
// The small frameless dialog with the loading animation that shows while a newly chosen file is probed.
// The probe runs on Qt's global thread pool and fills the probe cache; when it has finished it signals,
// queued, and the dialog closes itself. Until then Escape and close requests are ignored, and the
// dialog's destruction waits for the probe, so the task never signals a dialog that is gone.

#include <QDialog>
#include <QString>

#include <atomic>
#include <future>
#include <string>

class QMovie;

namespace Ui { class WaitingLoadingFile; }

class WaitingLoadingFile : public QDialog
{
    Q_OBJECT
public:
    // Starts probing `file` at once; the caller then runs exec().
    WaitingLoadingFile(QWidget* parent, const std::string& file);
    ~WaitingLoadingFile() override;

    // The pool task: probes the file into the cache, then signals the dialog to close.
    void do_thread(std::string file);

    // True once the probe has finished.
    bool IsTaskDone() const { return taskDone.load(); }

signals:
    void signal_close_waiting_window(QString file);

public slots:
    void slot_close_waiting_window(QString file);
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::WaitingLoadingFile* ui;
    QMovie* movie;
    std::atomic<bool> taskDone{false};
    // Set by the close slot: the dialog may close now, also when it is shown only afterwards.
    bool closeRequested = false;
    std::future<void> task;
};
