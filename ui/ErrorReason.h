#pragma once
// Why the system refused something to do with files and folders, as a box tells the user: the errors a
// user meets there (a missing folder or file, no permission, a read-only file system, something that is
// not a folder, a full disk or quota, a name or path too long, a failing disk) in the interface's
// language, any other in the system's own English words. Log lines keep the system's English text.

#include <QCoreApplication>
#include <QString>

class ErrorReason
{
    // The reasons belong to the window's translations.
    Q_DECLARE_TR_FUNCTIONS(Widget)

public:
    // The reason for the system's error number `error` (errno).
    static QString Text(int error);
};
