#include "ui/LaterStart.h"

#include "Util/LogUtil.h"
#include "ui/FileHandOver.h"
#include "ui/SingleInstance.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

LaterStart::Outcome LaterStart::HandOver(SingleInstance& instance, const QString& handOverName,
                                         const QStringList& files, const Bounds& bounds)
{
    QElapsedTimer clock;
    clock.start();
    // Once the instance has said "not now", it is asked again and its end is waited for, up to the
    // closing bound; before, an instance that does not answer gets only the short grace to end.
    bool waitingForTheEnd = false;
    for (;;) {
        int timeoutMs = bounds.handOverMs;
        if (waitingForTheEnd) {
            if (instance.Acquire()) {
                LogUtil::LogInfo("LaterStart, the running instance has ended; this start opens its " +
                                 std::to_string(files.size()) + " file(s).");
                return Outcome::BecameInstance;
            }
            const qint64 left = bounds.closingMs - clock.elapsed();
            if (left <= 0) {
                LogUtil::LogInfo("LaterStart, the running instance did not end within " +
                                 std::to_string(bounds.closingMs) + " ms.");
                return Outcome::AlreadyRunning;
            }
            QThread::msleep(static_cast<unsigned long>(bounds.retryMs));
            // An instance that is still there answers at once; one that has gone is not looked for long.
            timeoutMs = static_cast<int>(std::max<qint64>(1, std::min<qint64>({qint64(bounds.handOverMs), left, 1000})));
        }
        const FileHandOver::Sent sent =
            FileHandOver::SendFiles(handOverName, files, timeoutMs, FileHandOver::SendOptions());
        if (sent == FileHandOver::Sent::Taken)
            return Outcome::HandedOver;
        if (waitingForTheEnd)
            continue;
        if (sent == FileHandOver::Sent::NotNow) {
            waitingForTheEnd = true;
            LogUtil::LogInfo("LaterStart, the running instance takes no files now; waiting up to " +
                             std::to_string(bounds.closingMs) + " ms for it to end.");
            continue;
        }
        // No instance answered: it may be just ending, and then its marker goes within moments.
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
