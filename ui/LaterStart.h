#pragma once
// A start that finds an instance of the user running, with files to open. It hands them to the
// instance. An instance that asks its user whether to close is waited for without a bound of its
// own: the user may think as long as they like, and after a no the files go to that instance. An
// instance that closes is waited for to end, within the closing bound counted from its first
// "closing" answer: once it has ended, this start becomes the instance and opens the files itself.
// Past that bound, or when no instance answers at all, the caller shows its "already running" box.
// The wait is logged when it begins and when it changes, not at every try.

#include <QString>
#include <QStringList>

class SingleInstance;

class LaterStart
{
public:
    enum class Outcome {
        // The running instance took the files: this start ends.
        HandedOver,
        // The instance has ended meanwhile: this start now holds the marker and goes on as the
        // instance, with its files.
        BecameInstance,
        // The files were not taken: the box.
        AlreadyRunning,
    };

    struct Bounds
    {
        // One hand-over's time-out.
        int handOverMs = 4000;
        // How long an instance that closes is waited for to end, from its first "closing" answer.
        int closingMs = 20000;
        // How long an instance that did not answer is given to let go of its marker (it may be just
        // ending).
        int endingMs = 1000;
        // The pause between two tries.
        int retryMs = 200;
    };

    // The bounds the program waits with: the closing bound is as long as a close waits for the
    // encoders' workers (one stop bound, for all of them together), and a few seconds for the saves
    // of the job files and the program's own end.
    static Bounds ProgramBounds();

    static Outcome HandOver(SingleInstance& instance, const QString& handOverName, const QStringList& files,
                            const Bounds& bounds);
};
