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

    // False only when another instance runs: its marker segment exists. True otherwise; this object
    // then keeps the marker segment until it is destroyed. When the guard itself fails (the semaphore
    // or the segment cannot be made), the failure is logged and this start goes on as the only
    // instance: a broken guard must not turn away a start that nobody else competes with. The
    // semaphore is held only for the check itself and is free again when this returns, so the
    // caller's box never holds up another start.
    bool Acquire();

private:
    QSystemSemaphore semaphore;
    QSharedMemory segment;
};
