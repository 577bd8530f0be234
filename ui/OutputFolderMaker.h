#pragma once
// The output folder of a job that is about to be saved or started, made again when it is missing (see
// engine/OutputFolder.h). When it cannot be made the user is told in a box that names the folder and
// why, and the caller saves or starts nothing into it.

#include <QCoreApplication>

#include <string>

class QWidget;

class OutputFolderMaker
{
    // The box belongs to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // Makes the folder of `outputFile` when it is missing. True when the folder is there afterwards;
    // false after a box over `parent` has told why it could not be made. `jobID`, when the job exists
    // already, goes into the log line.
    static bool MakeFor(QWidget* parent, const std::string& outputFile, const std::string& jobID = {});

    // The box's text for a folder and the system's error number of the failure.
    static QString CannotMakeText(const std::string& folder, int error);
};
