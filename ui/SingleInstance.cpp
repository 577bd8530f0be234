#include "ui/SingleInstance.h"

#include "Util/LogUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString SingleInstance::UserKey(const QString& baseKey, const QString& dataFolder)
{
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return baseKey + QLatin1Char('_') + QString::fromLatin1(digest.left(16));
}

SingleInstance::SingleInstance(const QString& semaphoreKey, const QString& segmentKey)
    : semaphore(semaphoreKey, 1, QSystemSemaphore::Open)
    , segment(segmentKey)
{
}

bool SingleInstance::Acquire()
{
    // Without the semaphore two starts at the same moment may both go on; one of them still finds the
    // other's segment below in nearly every case.
    const bool guarded = semaphore.acquire();
    if (!guarded)
        LogUtil::LogWarning("SingleInstance, the start guard is not available (" +
                            semaphore.errorString().toStdString() + "), going on unguarded.");

    // A segment outlives a process that was killed. Attaching and detaching once removes such a
    // stale segment (nobody else is attached), and leaves a live instance's segment alone.
    if (segment.attach())
        segment.detach();

    bool goOn = segment.create(1, QSharedMemory::ReadWrite);
    if (!goOn && segment.error() != QSharedMemory::AlreadyExists) {
        // Only an existing segment means another instance; any other failure says nothing about one.
        LogUtil::LogWarning("SingleInstance, the instance marker cannot be made (" +
                            segment.errorString().toStdString() + "), going on as the only instance.");
        goOn = true;
    }
    if (guarded)
        semaphore.release();
    return goOn;
}
