#pragma once
// The context menu of a job row, the same in all three job tables, and its eight entries. A menu
// remembers the job it was opened for and finds that job's row again by its id when an entry is
// chosen: the tables change under an open menu (a snapshot moves a finished job away).

#include "engine/JobManager.h"
#include "ui/JobTable.h"

#include <QCoreApplication>
#include <QPoint>

#include <string>

class JobTables;
class QWidget;

class JobContextMenu
{
    // The entries and their traces belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // `window` parents the entries' actions and the boxes they show.
    JobContextMenu(JobTables& tables, QWidget* window);

    // Opens the menu of that table for the row under the point (viewport coordinates) and runs it; the
    // chosen entry runs before this returns.
    void ShowJobContextMenu(JobTable table, const QPoint& point);

    // The entries, in menu order.
    void slot_openInputAction_trigger();
    void slot_openOutputAction_trigger();
    void slot_startAction_trigger();
    void slot_stopAction_trigger();
    void slot_delAction_trigger();
    void slot_totalDelAction_trigger();
    void slot_delAllAction_trigger();
    void slot_propertyAction_trigger();

private:
    // The job the last menu was opened for, found again by its id; null when its row or the job has
    // gone meanwhile. Updates menuRow to the row the job has now.
    JobManager::JobPtr jobOfMenu();
    // Makes sure the input's probe is cached, probing it under the waiting dialog when it is not (as
    // for a job loaded at start-up). False, with a log line and a box, when the prober gave no answer.
    bool probeUnderWaitingDialog(const char* slotName, const std::string& input);

    JobTables& tables;
    QWidget* window;
    // The table and row of the last menu, and its job's id.
    JobTable menuTable = JobTable::Transcoding;
    int menuRow = 0;
    std::string menuJobID;
};
