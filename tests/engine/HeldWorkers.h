#pragma once
// Holds each job's worker at its end, as an encoder that does not die when it is killed would hold it,
// and shortens the wait of a stop for its worker, so that the stop gives up. Both are undone, and the
// held workers let go, when the hold goes.

#include "engine/JobV3.h"

#include <QSemaphore>

#include <memory>

namespace TestSupport {

class HeldWorkers
{
public:
    explicit HeldWorkers(int stopBoundMs = 200)
    {
        JobV3::SetWorkerEndHook([held = m_held, release = m_release] {
            held->release();
            release->acquire();
        });
        JobV3::SetStopBoundMs(stopBoundMs);
    }
    ~HeldWorkers()
    {
        JobV3::SetWorkerEndHook(nullptr);
        JobV3::SetStopBoundMs(0);
        m_release->release(100);
    }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // Waits until one more worker has reached its end and is held there.
    bool waitForHeld(int timeoutMs = 20000) { return m_held->tryAcquire(1, timeoutMs); }
    // Lets that many held workers end.
    void letGo(int workers = 1) { m_release->release(workers); }

private:
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
};

} // namespace TestSupport
