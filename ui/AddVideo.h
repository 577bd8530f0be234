#pragma once
// The road of a new video: the file dialog, the probe under the waiting dialog, the refusals, the
// settings dialog with a free output name, and then the new job's row and the job itself. Videos come
// from the file dialog (one or several), from the program's command line, from a later start of the
// program and from a drop on the window; each goes the whole road in turn.

#include "Util/OSUtil.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <deque>
#include <string>

class JobTables;
class QUrl;
class QWidget;

class AddVideo
{
    // The dialogs' and boxes' texts belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // `window` parents the file dialog and the boxes; the new job's row goes into `tables`.
    AddVideo(JobTables& tables, QWidget* window);

    // "Add Video": the file dialog, in which several files may be picked. The first goes the road at
    // once and returns when its job was handed to the engine or its road ended early; the others
    // follow in turn from the event loop.
    void on_btnAdd1File_clicked();

    // Absolute paths given to the program (its command line, a later start, a drop) go the road one
    // after another, as if each had been picked in the file dialog, after whatever road is under way.
    // A path that is not a readable file is refused with a box that names it; a refusal never stops
    // the paths after it. Returns at once: the roads run from the event loop.
    void AddFiles(const QStringList& paths);

    // True while no road runs and no file waits for one.
    bool IsIdle() const;

    // The local files among dropped addresses, in order. Folders and anything that is not a local
    // file are left out with a log line.
    static QStringList DroppedFiles(const QList<QUrl>& urls);

    // The refusal's text for an output folder whose path leaves no room for an output name.
    static QString PathTooLongText(const std::string& outputDir);

private:
    struct Waiting
    {
        std::string path;
        // Given to the program rather than picked in the file dialog: checked for a readable file.
        bool given;
    };

    // The road of one file from the probe on.
    void addOne(const std::string& input);
    // Starts the next waiting file from the event loop, unless a road runs.
    void scheduleNext();
    void runNext();
    // Tells the user that the output folder has no free name left for the chosen video, or that its
    // path is too long for any output name.
    void refuseForWantOfAName(OSUtil::NoOutputPath why, const std::string& outputDir);
    // Tells the user that a given path is no file that can be read.
    void refuseUnreadable(const std::string& path);

    JobTables& tables;
    QWidget* window;
    std::deque<Waiting> waiting;
    bool roadRunning = false;
    bool nextScheduled = false;
};
