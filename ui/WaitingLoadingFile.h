#pragma once
// The small frameless dialog with the loading animation that shows while a newly chosen file is probed.
// The probe runs on Qt's global thread pool and fills the probe cache; when it has finished the dialog
// closes itself. Until then Escape and close requests are ignored. The dialog's destruction waits for
// the probe: whoever made the dialog reads the probe from the cache once it has gone.

#include "Util/widgets/WaitingDialog.h"

#include <QString>

#include <string>

namespace Ui { class WaitingLoadingFile; }

class WaitingLoadingFile : public Util::WaitingDialog
{
    Q_OBJECT
public:
    // Starts probing `file` at once; the caller then runs exec().
    WaitingLoadingFile(QWidget* parent, const std::string& file);
    ~WaitingLoadingFile() override;

    // The pool task: probes the file into the cache.
    static void do_thread(std::string file);

signals:
    // Emitted once the probe has finished.
    void signal_close_waiting_window(QString file);

public slots:
    void slot_close_waiting_window(QString file);

private:
    Ui::WaitingLoadingFile* ui;
};
