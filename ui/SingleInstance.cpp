#include "SingleInstance.h"

SingleInstance::SingleInstance(const QString& semaphoreKey, const QString& segmentKey)
    : semaphore(semaphoreKey, 1, QSystemSemaphore::Open)
    , segment(segmentKey)
{
}

bool SingleInstance::Acquire(const std::function<void()>& alreadyRunning)
{
    semaphore.acquire();

    // A segment outlives a process that was killed. Attaching and detaching once removes such a
    // stale segment (nobody else is attached), and leaves a live instance's segment alone.
    if (segment.attach())
        segment.detach();

    if (!segment.create(1, QSharedMemory::ReadWrite)) {
        if (alreadyRunning)
            alreadyRunning();
        semaphore.release();
        return false;
    }
    semaphore.release();
    return true;
}
