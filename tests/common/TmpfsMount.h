#pragma once
// A small file system (tmpfs) mounted on a folder for the life of the object: one that is read-only
// meets a test with a folder that cannot be made or written even as root, whom no permission bits
// stop; one of a given size meets it with a full disk. `mounted` is false where the test may not
// mount (no privilege), and `failure` then says why; the test skips that case.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/mount.h>

namespace TestSupport {

struct TmpfsMount
{
    QString path;
    bool mounted = false;
    QString failure;

    // `options` as mount(8) takes them for tmpfs ("size=64k"); `flags` as mount(2) takes them
    // (MS_RDONLY).
    TmpfsMount(const QString& folder, const QByteArray& options, unsigned long flags = 0)
        : path(folder)
    {
        QDir().mkpath(path);
        mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options.constData()) == 0;
        if (!mounted)
            failure = QString::fromUtf8(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // A read-only one of 64 KiB.
    static std::unique_ptr<TmpfsMount> ReadOnly(const QString& folder)
    {
        return std::make_unique<TmpfsMount>(folder, QByteArrayLiteral("size=64k"), MS_RDONLY);
    }
};

} // namespace TestSupport
