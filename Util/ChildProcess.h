#pragma once
// A QProcess whose program ends when this program dies. Encoders run for minutes; one left behind by a
// killed program would go on writing a file that no job tracks, and a job run again at the next start
// would write the same file beside it. The program starts with SIGPIPE's default action, which this
// program ignores.

#include <QProcess>

namespace Util {

class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override;

private:
    // Our own process id, read before the fork so the child can tell whether its parent is already gone.
    qint64 m_parentPid;
};

} // namespace Util
