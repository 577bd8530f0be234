#include "ui/ErrorReason.h"

#include "Util/OSUtil.h"

#include <cerrno>

QString ErrorReason::Text(int error)
{
    // The English keys are the system's own texts, so that the English interface says what it said
    // before these had translations.
    switch (error) {
    case ENOENT: return tr("No such file or directory");
    case EACCES: return tr("Permission denied");
    case EPERM: return tr("Operation not permitted");
    case EROFS: return tr("Read-only file system");
    case ENOTDIR: return tr("Not a directory");
    case ENOSPC: return tr("No space left on device");
    case EDQUOT: return tr("Disk quota exceeded");
    case ENAMETOOLONG: return tr("File name too long");
    case EIO: return tr("Input/output error");
    default: break;
    }
    return QString::fromStdString(OSUtil::ErrorText(error));
}
