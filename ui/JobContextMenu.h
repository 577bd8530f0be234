#pragma once
// The context menu of a job row, the same in all three job tables, and its eight entries. A menu
// remembers the job it was opened for and finds that job's row again by its id when an entry is
// chosen: the tables change under an open menu (a snapshot moves a finished job away).

#include "engine/JobManager.h"
#include "ui/JobTable.h"

#include <QCoreApplication>
#include <QPoint>

#include <memory>
#include <string>

class JobTables;
class QObject;
class QWidget;

class JobContextMenu
{
    // The entries and their traces belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // `window` parents the entries' actions and the boxes they show. The menu key (and whatever else
    // asks a table for its context menu from the keyboard) opens the menu of the table's current row.
    JobContextMenu(JobTables& tables, QWidget* window);
    ~JobContextMenu();
    JobContextMenu(const JobContextMenu&) = delete;
    JobContextMenu& operator=(const JobContextMenu&) = delete;

    // Opens the menu of that table for the row under the point (viewport coordinates) at the mouse
    // cursor and runs it; the chosen entry runs before this returns.
    void ShowJobContextMenu(JobTable table, const QPoint& point);
    // The same for the table's current row, opened over its current cell (the keyboard's way: the
    // pointer may be anywhere, even outside the window). Nothing without a current row.
    void ShowJobContextMenuForCurrentRow(JobTable table);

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
    // Runs the menu of that row with its top-left corner at `at` (global coordinates).
    void runMenu(JobTable table, int row, const QPoint& at);
    // The job the last menu was opened for, found again by its id; null when its row or the job has
    // gone meanwhile. Updates menuRow to the row the job has now.
    JobManager::JobPtr jobOfMenu();
    // Makes sure the input's probe is cached, probing it under the waiting dialog when it is not (as
    // for a job loaded at start-up). False, with a log line and a box, when the prober gave no answer.
    bool probeUnderWaitingDialog(const char* slotName, const std::string& input);
    // Shows the job's input or output folder in the file manager; a folder that no longer exists is
    // named in a box instead.
    void openFolder(const std::string& folder, bool output);

    JobTables& tables;
    QWidget* window;
    // The table and row of the last menu, and its job's id.
    JobTable menuTable = JobTable::Transcoding;
    int menuRow = 0;
    std::string menuJobID;
    // Hears the tables' context-menu requests from the keyboard.
    std::unique_ptr<QObject> keyboardRequests;
};
