#pragma once
// A read-only file system (a small tmpfs) mounted on a folder for the life of the object, so that a
// test can meet a folder that cannot be made there even as root, whom no permission bits stop.
// `mounted` is false where the test may not mount (no privilege); the test then skips that case.

#include <QDir>
#include <QProcess>
#include <QString>

struct ReadOnlyMount
{
    QString path;
    bool mounted = false;

    explicit ReadOnlyMount(const QString& folder)
        : path(folder)
    {
        QDir().mkpath(path);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", "ro,size=64k", "vidmora-test-readonly", path});
        mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
    }

    ~ReadOnlyMount()
    {
        if (mounted) {
            QProcess umount;
            umount.start(QStringLiteral("umount"), {path});
            umount.waitForFinished(30000);
        }
    }

    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
};
