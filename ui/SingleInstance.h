#pragma once
// Only one running program per user session: a one-byte shared-memory segment marks the running
// instance, and a system semaphore makes the test for the segment and its creation one step, so two
// starts at the same moment cannot both go on.

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>
#include <functional>

class SingleInstance
{
public:
    SingleInstance(const QString& semaphoreKey, const QString& segmentKey);

    // True when no other instance runs; this object then keeps the marker segment until it is
    // destroyed. False when another instance runs: alreadyRunning is called while the semaphore is
    // still held (a third start waits until it returns), then the semaphore is released.
    bool Acquire(const std::function<void()>& alreadyRunning);

private:
    QSystemSemaphore semaphore;
    QSharedMemory segment;
};
