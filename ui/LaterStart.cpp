#include "ui/LaterStart.h"

#include "Util/LogUtil.h"
#include "engine/JobV3.h"
#include "ui/FileHandOver.h"
#include "ui/SingleInstance.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

LaterStart::Bounds LaterStart::ProgramBounds()
{
    Bounds bounds;
    bounds.closingMs = JobV3::StopBoundMs() + 5000;
    return bounds;
}

LaterStart::Outcome LaterStart::HandOver(SingleInstance& instance, const QString& handOverName,
                                         const QStringList& files, const Bounds& bounds)
{
    const std::string count = std::to_string(files.size());
    // What this start waits for, from the instance's last answer: the answer to its close question
    // (no bound), or its end (the closing bound, counted from when it said it closes).
    enum class Wait { Nothing, Answer, End };
    Wait wait = Wait::Nothing;
    QElapsedTimer closing;
    FileHandOver::SendOptions options;
    const auto waitForTheEnd = [&](const char* why) {
        if (wait == Wait::End)
            return;
        wait = Wait::End;
        closing.start();
        LogUtil::LogInfo(std::string("LaterStart, the running instance ") + why + "; this start's " + count +
                         " file(s) wait up to " + std::to_string(bounds.closingMs) + " ms for it to end.");
    };
    for (;;) {
        int timeoutMs = bounds.handOverMs;
        if (wait != Wait::Nothing) {
            // An instance that is gone, however it went, leaves its place to this start.
            if (instance.Acquire()) {
                LogUtil::LogInfo("LaterStart, the running instance has ended; this start opens its " + count +
                                 " file(s).");
                return Outcome::BecameInstance;
            }
            qint64 left = bounds.handOverMs;
            if (wait == Wait::End) {
                left = bounds.closingMs - closing.elapsed();
                if (left <= 0) {
                    LogUtil::LogInfo("LaterStart, the running instance did not end within " +
                                     std::to_string(bounds.closingMs) + " ms.");
                    return Outcome::AlreadyRunning;
                }
            }
            QThread::msleep(static_cast<unsigned long>(bounds.retryMs));
            // An instance that is still there answers at once; one that has gone is not looked for long.
            timeoutMs = static_cast<int>(std::max<qint64>(1, std::min<qint64>({qint64(bounds.handOverMs), left, 1000})));
            // The tries of a wait are many: the wait is logged, not each of them.
            options.quiet = true;
        }
        switch (FileHandOver::SendFiles(handOverName, files, timeoutMs, options)) {
        case FileHandOver::Sent::Taken:
            return Outcome::HandedOver;
        case FileHandOver::Sent::Asking:
            if (wait != Wait::Answer)
                LogUtil::LogInfo("LaterStart, the running instance asks whether to close; this start's " + count +
                                 " file(s) wait for the answer.");
            wait = Wait::Answer;
            break;
        case FileHandOver::Sent::Closing:
            waitForTheEnd("closes");
            break;
        case FileHandOver::Sent::NotTaken:
            if (wait == Wait::Answer) {
                // It stopped answering while it asked: it is ending, or it hangs.
                waitForTheEnd("no longer answers");
                break;
            }
            if (wait == Wait::End)
                break;
            // No instance answered: it may be just ending, and then its marker goes within moments.
            {
                QElapsedTimer grace;
                grace.start();
                for (;;) {
                    if (instance.Acquire())
                        return Outcome::BecameInstance;
                    if (grace.elapsed() >= bounds.endingMs)
                        return Outcome::AlreadyRunning;
                    QThread::msleep(static_cast<unsigned long>(bounds.retryMs));
                }
            }
        }
    }
}
