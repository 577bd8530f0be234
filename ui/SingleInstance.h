#pragma once
// Only one running program per user: a one-byte shared-memory segment marks the running instance, and
// a system semaphore makes the test for the segment and its creation one step, so two starts at the
// same moment cannot both go on.
//
// The keys of both carry a digest of the user's data folder. System semaphores and shared memory are
// machine-wide here, so without it another user's instance (or a test run with its own home folder)
// would turn this start away.

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

class SingleInstance
{
public:
    // `baseKey` followed by "_" and a digest of `dataFolder` (the same folder spelt another way, through
    // a symbolic link, gives the same key).
    static QString UserKey(const QString& baseKey, const QString& dataFolder);

    SingleInstance(const QString& semaphoreKey, const QString& segmentKey);

    // True when no other instance runs; this object then keeps the marker segment until it is
    // destroyed. False when another instance runs. The semaphore is held only for the check itself and
    // is free again when this returns, so the caller's box never holds up another start.
    bool Acquire();

private:
    QSystemSemaphore semaphore;
    QSharedMemory segment;
};
