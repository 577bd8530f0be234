#pragma once
// A home folder for a started copy of the real program: a fresh temporary folder with the program's
// data folder, an output folder stored in its settings (so the program never looks for the roomiest
// disk of the machine) and a private runtime folder, and the environment that points the program at
// it, offscreen and with the shutdown refused. Instances that other people or other test runs have
// open on this machine never meet one started this way.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "Util/UserSettings.h"

namespace TestSupport {

// The real program of the run folder: $VIDMORA_RUN_DIR/Vidmora, else the run folder beside the test's.
inline QString ProgramPath()
{
    const QByteArray dir = qgetenv("VIDMORA_RUN_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QStringLiteral("/Vidmora");
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../run/Vidmora"));
}

// Writes `bytes` as the whole of the file at `path`.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct ProgramHome
{
    QTemporaryDir dir;

    explicit ProgramHome(const QString& name = QStringLiteral("vidmora-program-home"))
        : dir(QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"))
    {
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dataFolder());
        UserSettings(dataFolder().toStdString() + "/UserSettings.config")
            .SetOutputDir(dir.filePath(QStringLiteral("out")).toStdString());
    }
    QString dataFolder() const { return dir.filePath(QStringLiteral(".local/share/Vidmora")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VIDMORA_NO_SHUTDOWN"), QStringLiteral("1"));
        return env;
    }
};

} // namespace TestSupport
