/*
 * Runs commands as the system user "nobody" through setpriv and prepares a folder tree that user
 * can reach. The constructor looks up the user, builds the setpriv prefix, checks that dropping to
 * the user works, and then tries lay() in each candidate temporary folder until one succeeds;
 * otherwise m_failure records why. lay() copies the test program and links its helper programs
 * into a root-owned run folder, copies the sanitizer suppression files, makes the user's own
 * folders, and checks access by running test commands as the user. arguments() and environment()
 * then describe the run for the caller.
 */
#include "tests/common/OrdinaryUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

namespace {

bool giveTo(const QString& path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

} // namespace

OrdinaryUser::OrdinaryUser()
{
    const struct passwd* user = ::getpwnam("nobody");
    // A uid of 0 would not drop root's rights at all, so it counts as no ordinary user.
    if (user == nullptr || user->pw_uid == 0) {
        m_failure = QStringLiteral("there is no ordinary user \"nobody\"");
        return;
    }
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
    // A prefix put before every command: new real and effective uid and gid, no supplementary
    // groups, then "--" to end setpriv's options.
    m_drop = QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("--")};
    // This fails both when setpriv is missing and when it cannot change user.
    if (!asTheUser({QStringLiteral("true")})) {
        m_failure = QStringLiteral("setpriv cannot drop to the user \"nobody\" here");
        return;
    }
    // The temporary folder first; a private one (TMPDIR made by mktemp -d) gives way to the shared ones.
    QStringList bases{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    // When TMPDIR is itself /tmp, it is tried only once.
    bases.removeDuplicates();
    for (const QString& base : bases) {
        // Each attempt replaces m_dir, so the QTemporaryDir of a failed earlier attempt is
        // destroyed and its folder removed.
        if (lay(base))
            return;
    }
    m_failure = QStringLiteral("the user \"nobody\" can neither reach nor run a program laid out in any of %1")
                    .arg(bases.join(QStringLiteral(", ")));
}

bool OrdinaryUser::asTheUser(const QStringList& command) const
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setWorkingDirectory(QStringLiteral("/"));
    // The working folder "/" keeps the child from starting in a folder the user cannot enter;
    // output is discarded and stderr passed through. Success needs exit code 0 within 60 s.
    run.start(program(), m_drop + command);
    return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

bool OrdinaryUser::lay(const QString& base)
{
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vidmora-ordinary-user-XXXXXX"));
    // The new folder belongs to root until it is given to the user here.
    if (!m_dir->isValid() || !giveTo(m_dir->path(), m_uid, m_gid))
        return false;
    const QDir dir(m_dir->path());
    // The run folder stays root's; the user reads and runs what it holds.
    const QString run = dir.filePath(QStringLiteral("run"));
    const QFileInfo self(QCoreApplication::applicationFilePath());
    m_program = run + QLatin1Char('/') + self.fileName();
    const QString bin = run + QStringLiteral("/bin");
    // The copy keeps the original's permission bits, execute bits included.
    if (!dir.mkpath(bin) || !QFile::copy(self.filePath(), m_program) ||
        !QFile::setPermissions(m_program, QFile::permissions(self.filePath())))
        return false;
    for (const char* name : {"encoder.exe", "mediainfo.exe"}) {
        const QString built = self.path() + QStringLiteral("/bin/") + QLatin1String(name);
        // Links point at the resolved real file; an empty result means the built program does not
        // exist.
        const QString target = QFileInfo(built).canonicalFilePath();
        if (target.isEmpty() || !QFile::link(target, bin + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString value = qEnvironmentVariable(variable);
        if (value.isEmpty())
            continue;
        // For example, "detect_leaks=0:suppressions=/src/lsan.supp" becomes
        // "detect_leaks=0:suppressions=<run>/LSAN_OPTIONS.supp"; the other options are kept.
        QStringList options = value.split(QLatin1Char(':'));
        for (QString& option : options) {
            const QString key = QStringLiteral("suppressions=");
            if (!option.startsWith(key))
                continue;
            const QString copy = run + QStringLiteral("/") + QLatin1String(variable) + QStringLiteral(".supp");
            if (!QFile::copy(option.mid(key.size()), copy))
                return false;
            option = key + copy;
        }
        // A variable without a suppressions option is stored as it was; empty ones are left out.
        m_sanitizers.insert(QLatin1String(variable), options.join(QLatin1Char(':')));
    }
    m_temporary = dir.filePath(QStringLiteral("tmp"));
    m_folder = dir.filePath(QStringLiteral("files"));
    // Only these two folders belong to the user; run and its contents stay root's.
    if (!dir.mkpath(m_temporary) || !dir.mkpath(m_folder) || !giveTo(m_temporary, m_uid, m_gid) ||
        !giveTo(m_folder, m_uid, m_gid))
        return false;
    // The user reaches the folder (every folder above it lets it through), may run what lies in it (no
    // noexec mount) and write its own temporary folder.
    return asTheUser({QStringLiteral("test"), QStringLiteral("-x"), m_program}) &&
           asTheUser({QStringLiteral("test"), QStringLiteral("-x"), bin + QStringLiteral("/mediainfo.exe")}) &&
           asTheUser({QStringLiteral("test"), QStringLiteral("-w"), m_temporary});
}

QStringList OrdinaryUser::arguments(const QStringList& testArguments) const
{
    // For example, {"-v"} gives "--reuid=… --regid=… --clear-groups -- <copied program> -v", to be
    // run with program().
    return m_drop + QStringList{m_program} + testArguments;
}

QProcessEnvironment OrdinaryUser::environment(QProcessEnvironment base) const
{
    // TMPDIR points at the user's own temporary folder, and the sanitizer variables override any
    // values in base.
    base.insert(QStringLiteral("TMPDIR"), m_temporary);
    for (const QString& variable : m_sanitizers.keys())
        base.insert(variable, m_sanitizers.value(variable));
    return base;
}

} // namespace TestSupport
