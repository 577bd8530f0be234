#pragma once
// The road of one new video: the file dialog, the probe under the waiting dialog, the refusals, the
// settings dialog with a free output name, and then the new job's row and the job itself.

#include <QCoreApplication>

class JobTables;
class QWidget;

class AddVideo
{
    // The dialogs' and boxes' texts belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // `window` parents the file dialog and the boxes; the new job's row goes into `tables`.
    AddVideo(JobTables& tables, QWidget* window);

    // Runs the whole road once; returns when the job was handed to the engine or the road ended early.
    void on_btnAdd1File_clicked();

private:
    // Tells the user that the output folder has no free name left for the chosen video.
    void refuseForWantOfAName();

    JobTables& tables;
    QWidget* window;
};
