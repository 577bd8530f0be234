#include "ui/SingleInstance.h"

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
    semaphore.acquire();

    // A segment outlives a process that was killed. Attaching and detaching once removes such a
    // stale segment (nobody else is attached), and leaves a live instance's segment alone.
    if (segment.attach())
        segment.detach();

    const bool created = segment.create(1, QSharedMemory::ReadWrite);
    semaphore.release();
    return created;
}
