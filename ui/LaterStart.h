#pragma once
// A start that finds an instance of the user running, with files to open. It hands them to the
// instance. An instance that takes no files for now (it asks whether to close, or closes) is asked
// again, and waited for to end: once it has ended, this start becomes the instance and opens the
// files itself. Past the wait, or when no instance answers at all, the caller shows its "already
// running" box.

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
        // How long an instance that takes no files for now is waited for in all.
        int closingMs = 20000;
        // How long an instance that did not answer is given to let go of its marker (it may be just
        // ending).
        int endingMs = 1000;
        // The pause between two tries.
        int retryMs = 200;
    };

    static Outcome HandOver(SingleInstance& instance, const QString& handOverName, const QStringList& files,
                            const Bounds& bounds);
};
