#pragma once
// A run of this test program as an ordinary user ("nobody", by setpriv), for a test that runs as root,
// whom no permission bits stop. That user cannot enter a checkout or a temporary folder that only
// root may enter (/root, a folder made by mktemp -d), so what the run needs is laid out where it can
// reach it: a folder of the user's own in the first temporary folder it can enter, holding a copy of
// the test program in a run folder of its own (bin/encoder.exe and bin/mediainfo.exe beside it, as
// in the build's), the user's own temporary folder (where the test program makes its home), and
// copies of the sanitizers' suppression files that the environment names. Where no such run can be
// made, `failure` says why and the test skips.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace TestSupport {

class OrdinaryUser
{
public:
    OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // Why the run cannot be made ("there is no ordinary user ..."); empty when it can.
    QString failure() const { return m_failure; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    // A folder of the user's own, for the test's files.
    QString folder() const { return m_folder; }

    // The program and its arguments that run the copy of this test program with `testArguments` as
    // the user.
    QString program() const { return QStringLiteral("setpriv"); }
    QStringList arguments(const QStringList& testArguments) const;
    // `base` with the user's temporary folder and the copied suppression files.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    bool lay(const QString& base);
    bool asTheUser(const QStringList& command) const;

    QString m_failure;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QStringList m_drop;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_program;
    QString m_temporary;
    // Sanitizer option variables with their suppression files replaced by the copies.
    QProcessEnvironment m_sanitizers;
};

} // namespace TestSupport
