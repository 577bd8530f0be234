#pragma once
// The close of the main window. With jobs in the engine's transcoding list it asks first whether to
// close; an accepted close stops every running or queued job of the transcoding table, all together
// under the waiting dialog of the stops (JobTables::StopAllRunningJobs), before the window goes.
//
// Later starts of the program are told meanwhile what the window does (FileHandOver's states): while
// the question is open their files wait for its answer, and the question comes to the front for each
// later start that begins to wait, as the window does for files handed over; once the close is
// accepted they wait for the program's end. Files whose hand-over was confirmed just as the close
// began are the window's: the close gives way to them and the window stays open.

#include <QCoreApplication>
#include <QPointer>

class FileHandOver;
class JobTables;
class QCloseEvent;
class QWidget;

class WindowClose
{
    // The question's texts belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // `window` is the main window whose close this is; its jobs stand in `tables`.
    WindowClose(JobTables& tables, QWidget* window);

    // The hand-over of later starts whose files the window opens.
    void Watch(FileHandOver* handOver);
    // The window opens files a later start handed over.
    void FilesHandedOver();
    // The window is going away (its destructor): later starts no longer find a window to open their
    // files in, and nothing of the hand-over reaches the window any more.
    void StopTaking();

    // Decides the window's close event: accepted, or ignored with the window open and the jobs going on.
    void Decide(QCloseEvent* event);

private:
    // The question; true for OK.
    bool ask();

    JobTables& tables;
    QWidget* window;
    QPointer<FileHandOver> handOver;
    // How many hand-overs the window opened so far.
    int handedOverCount = 0;
};
