// ctest-timeout: 600
// ctest-labels: x11
// ctest-sources: XSession.cpp
// A program killed (SIGKILL) the moment it has forked the child of a start, before that child's exec,
// leaves no copy of itself behind, and no started program that must end with it: the real program at
// the prober's start when a video is added, at the encoder's start when the settings dialog's Start is
// pressed (with Return, on an X server with a window manager) and at the avatar decoder's start at a
// logged-in start, and the folder opener and the detached start as the program uses them. The next
// start of the real program then opens its window. The moment is caught with the program's stop after
// a fork (VIDMORA_STOP_AFTER_FORK): it stops itself just after the fork, before it has let Qt's waiting
// child go on, and the test kills it there.
// Each start is bound as long as its program should live: an encoder's or a decoder's for good, the
// folder opener's only while it starts, a detached start's and any other fork in the process not at all.
#include <QApplication>

#include "tests/common/ChildWait.h"
#include "tests/common/Clips.h"
#include "tests/common/ProgramHome.h"
#include "tests/common/TestMain.h"
#include "tests/ui/AvatarFiles.h"
#include "tests/ui/XSession.h"

#include "Util/ChildProcess.h"
#include "Util/RealSystemActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kRole = "VIDMORA_KILLEDSTART_ROLE";
const char* const kRoleArgument = "VIDMORA_KILLEDSTART_ARGUMENT";
const char* const kStopAfterFork = "VIDMORA_STOP_AFTER_FORK";
// Where a copy of this test program started to report its death signal writes it.
const char* const kDeathSignalReport = "VIDMORA_KILLEDSTART_DEATH_SIGNAL_REPORT";
const char* const kWindowShown = "Vidmora window shown.";
const char* const kSettingsOpen = "Widget::on_btnAdd1File_clicked, open setting window.";

bool writeScript(const QString& path, const QByteArray& body)
{
    return TestSupport::WriteFile(path, "#!/bin/sh\n" + body + "\n") &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The fields of /proc/<pid>/stat after the command ("state ppid ..."); empty when there is no such
// process. The command may hold blanks and brackets.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

char processState(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields.first().isEmpty() ? 0 : fields.first().at(0);
}

// Still running or stopped: an orphan that has ended may stay a zombie, where nobody reaps it.
bool processRunning(qint64 pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// The program file a process runs; empty once it has ended (or for a zombie).
QString programOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

// The children of every thread of `parent`.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' '))
            if (pid.trimmed().toLongLong() > 0)
                found << pid.trimmed().toLongLong();
    }
    return found;
}

// The processes of `pids` that are still copies of `program`, running or stopped.
QList<qint64> copiesOf(const QList<qint64>& pids, const QString& program)
{
    QList<qint64> copies;
    for (qint64 pid : pids)
        if (processRunning(pid) && programOf(pid) == program)
            copies << pid;
    return copies;
}

QString describe(const QList<qint64>& pids)
{
    QStringList text;
    for (qint64 pid : pids)
        text << QStringLiteral("%1 (state %2, %3)")
                    .arg(pid)
                    .arg(QChar::fromLatin1(processState(pid)))
                    .arg(programOf(pid).isEmpty() ? QStringLiteral("no program") : programOf(pid));
    return text.join(QStringLiteral(", "));
}

// Processes the test saw that must not outlive it, whatever fails: ended if they still run `program`.
struct EndedAtTheEnd
{
    QList<qint64> pids;
    QString program;
    ~EndedAtTheEnd()
    {
        for (qint64 pid : pids)
            if (pid > 1 && programOf(pid) == program)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

} // namespace

class TestKilledStart : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    QString clip;

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        // Wide enough for a job (480 pixels at least).
        clip = TestSupport::makeClip(640, 480, true, files.path(), QStringLiteral("killed start.mp4"));
        QVERIFY(!clip.isEmpty());
    }

    void aProgramKilledAtAStartLeavesNothingBehind_data()
    {
        // "program": the real program; otherwise the role of a copy of this test program that makes
        // the start as the program does.
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("stopAt");    // the file name of the started program
        QTest::addColumn<bool>("endsWithIt");   // the started program ends with the program
        // The child waits for the parent's word after the fork (Qt's start), so the stopped program
        // always holds it there, before its exec; the detached start's child waits for nothing and may
        // have reached its exec by then.
        QTest::addColumn<bool>("waitsForTheWord");
        QTest::newRow("prober, a video added") << "program" << "mediainfo.exe" << true << true;
        QTest::newRow("avatar decoder, a logged-in start") << "program" << "avatar-decoder" << true << true;
        QTest::newRow("encoder, a job started") << "program" << "encoder.exe" << true << true;
        QTest::newRow("folder opener") << "opener" << "xdg-open" << false << true;
        QTest::newRow("detached start") << "detached" << "started-program" << false << false;
    }
    void aProgramKilledAtAStartLeavesNothingBehind()
    {
        QFETCH(QString, parent);
        QFETCH(QString, stopAt);
        QFETCH(bool, endsWithIt);
        QFETCH(bool, waitsForTheWord);
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        const bool realProgram = parent == "program";
        TestSupport::ProgramHome home(QStringLiteral("vidmora-killedstart-home"));
        QTemporaryDir bin;
        // What the detached start's program writes once it runs.
        const QString ran = bin.filePath(QStringLiteral("ran"));

        QProcessEnvironment env = home.environment();
        QStringList arguments;
        QString program = TestSupport::ProgramPath();
        // The settings dialog's Start is pressed as a user presses it: Return on an X server.
        std::unique_ptr<XSession> session;
        std::unique_ptr<XProbe> probe;
        if (stopAt == "encoder.exe") {
            session = std::make_unique<XSession>();
            if (!session->start()) {
                if (session->missing())
                    QSKIP(qPrintable(session->why()));
                QFAIL(qPrintable(session->why()));
            }
            env = session->clientEnvironment();
            const QProcessEnvironment own = home.environment();
            for (const QString& key : own.keys())
                if (key == QLatin1String("HOME") || key.startsWith(QLatin1String("XDG_")) ||
                    key.startsWith(QLatin1String("VIDMORA_")))
                    env.insert(key, own.value(key));
            const QByteArray display = qgetenv("DISPLAY");
            qputenv("DISPLAY", session->display().toLatin1());
            probe = std::make_unique<XProbe>();
            display.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
            QVERIFY(probe->isOpen());
        }
        if (stopAt == "avatar-decoder") {
            QVERIFY(AvatarFiles::writeAccountWithCostlyAvatar(home));
        } else if (realProgram) {
            arguments << clip; // a file on the command line goes the road of a new video
        } else {
            program = QCoreApplication::applicationFilePath();
            arguments << QStringLiteral("childStarts") << QStringLiteral("-o")
                      << bin.filePath(QStringLiteral("report.txt")) + QStringLiteral(",txt");
            env.insert(kRole, parent);
            if (parent == "opener") {
                // A stand-in for xdg-open: the test never opens a file manager.
                QVERIFY(writeScript(bin.filePath(stopAt), "exit 0"));
                env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
                env.insert(kRoleArgument, home.dir.path());
            } else {
                QVERIFY(writeScript(bin.filePath(stopAt), "echo $$ > '" + QFile::encodeName(ran) + "'"));
                env.insert(kRoleArgument, bin.filePath(stopAt));
            }
        }
        env.insert(kStopAfterFork, stopAt);

        QProcess killed;
        QByteArray said; // its traces and its log
        killed.setProcessEnvironment(env);
        killed.setProcessChannelMode(QProcess::MergedChannels);
        connect(&killed, &QProcess::readyReadStandardOutput, &killed, [&]() { said += killed.readAllStandardOutput(); });
        killed.start(program, arguments);
        QVERIFY(killed.waitForStarted(20000));
        const qint64 killedPid = killed.processId();
        const QString image = programOf(killedPid);
        if (probe) {
            // Once the settings dialog has the input focus (the window manager's transient of the
            // window), Return presses its Start.
            QTRY_VERIFY2_WITH_TIMEOUT(said.contains(kSettingsOpen), said.right(3000).constData(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(probe->inputFocus() > 1 && probe->transientFor(probe->inputFocus()) != 0, 30000);
            QVERIFY(probe->pressKeys({QStringLiteral("Return")}));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(processState(killedPid) == 'T' || killed.state() == QProcess::NotRunning,
                                  qPrintable("the program did not stop after the fork: " + said.right(2000)), 60000);
        QVERIFY2(killed.state() == QProcess::Running, "the program ended without the start");
        // The fork's child, still a copy of the program: Qt's child waits for the parent's word before
        // it goes on to its exec.
        const QList<qint64> children = childrenOf(killedPid);
        const QList<qint64> copies = copiesOf(children, image);
        const EndedAtTheEnd guard{copies, image};
        if (waitsForTheWord)
            QVERIFY2(!copies.isEmpty(), qPrintable("no child before its exec among " + describe(children)));
        else
            QVERIFY2(!children.isEmpty(), "no child");

        QCOMPARE(::kill(static_cast<pid_t>(killedPid), SIGKILL), 0);
        QVERIFY(killed.waitForFinished(20000));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        if (endsWithIt) {
            // Nothing at all: neither the copy nor the program it would have become.
            const auto anyRunning = [&copies] {
                for (qint64 pid : copies)
                    if (processRunning(pid))
                        return true;
                return false;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(!anyRunning(), qPrintable("left behind: " + describe(copies)), 1500);
        } else {
            // No copy of the program; a started program that outlives it may run.
            QTRY_VERIFY2_WITH_TIMEOUT(copiesOf(copies, image).isEmpty(),
                                      qPrintable("left behind: " + describe(copiesOf(copies, image))), 1500);
        }
        if (parent == "detached") {
            // The detached start goes on after the program is gone: its program runs all the same.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 20000);
        }

        if (realProgram) {
            // The next start opens its window.
            QProcess next;
            QByteArray out;
            next.setProcessEnvironment(home.environment());
            // Its traces and its log, together.
            next.setProcessChannelMode(QProcess::MergedChannels);
            connect(&next, &QProcess::readyReadStandardOutput, &next, [&]() { out += next.readAllStandardOutput(); });
            next.start(TestSupport::ProgramPath(), QStringList());
            QTRY_VERIFY2_WITH_TIMEOUT(out.contains(kWindowShown) || next.state() == QProcess::NotRunning,
                                      out.right(3000).constData(), 60000);
            QVERIFY2(out.contains(kWindowShown), out.right(400).constData());
            ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
            if (!next.waitForFinished(20000)) {
                next.kill();
                next.waitForFinished(5000);
            }
        }
    }

    // The death signal that the started program has (what the kernel sends it when the thread that
    // started it ends), as a copy of this test program started that way reports it.
    void eachStartIsBoundAsLongAsItsProgramShouldLive_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("deathSignal");
        QTest::newRow("a program that ends with this one") << "ends with it" << int(SIGKILL);
        QTest::newRow("a program that may outlive it, once started") << "may outlive it" << 0;
        QTest::newRow("a detached start") << "detached" << 0;
        // The process's own fork after a start (a library's, Qt WebEngine's) is not a start.
        QTest::newRow("another fork of this process") << "own fork" << 0;
    }
    void eachStartIsBoundAsLongAsItsProgramShouldLive()
    {
        QFETCH(QString, way);
        QFETCH(int, deathSignal);
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("death signal"));
        const QString self = QCoreApplication::applicationFilePath();
        const QStringList reporter{QStringLiteral("childReportsItsDeathSignal"), QStringLiteral("-o"),
                                   dir.filePath(QStringLiteral("report.txt")) + QStringLiteral(",txt")};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kDeathSignalReport, report);
        if (way == "ends with it" || way == "may outlive it") {
            std::unique_ptr<QProcess> process;
            if (way == "ends with it")
                process = std::make_unique<Util::ChildProcess>();
            else
                process = std::make_unique<Util::StartedProcess>();
            process->setProcessEnvironment(env);
            process->start(self, reporter);
            QVERIFY(process->waitForFinished(60000));
            QCOMPARE(process->exitCode(), 0);
        } else if (way == "detached") {
            // A detached start's program has this program's environment.
            qputenv(kDeathSignalReport, QFile::encodeName(report));
            std::vector<std::string> args;
            for (const QString& a : reporter)
                args.push_back(a.toStdString());
            const bool started = Util::StartDetachedProcess(self.toStdString(), args);
            qunsetenv(kDeathSignalReport);
            QVERIFY(started);
        } else {
            Util::ChildProcess before;
            before.start(QStringLiteral("/bin/true"), QStringList());
            QVERIFY(before.waitForFinished(20000));
            const pid_t pid = ::fork();
            if (pid == 0) {
                int signal = -1;
                ::prctl(PR_GET_PDEATHSIG, &signal);
                ::_exit(signal);
            }
            QVERIFY(pid > 0);
            int status = 0;
            QCOMPARE(TestSupport::WaitForChild(pid, &status), pid);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), deathSignal);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 60000);
        QCOMPARE(TestSupport::fileBytes(report).toInt(), deathSignal);
    }

    // ---- Run only inside the copies of this program started above ----

    void childReportsItsDeathSignal()
    {
        const QByteArray report = qgetenv(kDeathSignalReport);
        if (report.isEmpty())
            QSKIP("runs only in the copies of eachStartIsBoundAsLongAsItsProgramShouldLive");
        int signal = -1;
        QCOMPARE(::prctl(PR_GET_PDEATHSIG, &signal), 0);
        const QString path = QFile::decodeName(report);
        QVERIFY(TestSupport::WriteFile(path + QStringLiteral(".tmp"), QByteArray::number(signal)));
        QVERIFY(QFile::rename(path + QStringLiteral(".tmp"), path));
    }

    // Makes the start of the role, as the program makes it; the program stops after the fork and is
    // killed there.
    void childStarts()
    {
        const QByteArray role = qgetenv(kRole);
        if (role.isEmpty())
            QSKIP("runs only in the copies of aProgramKilledAtAStartLeavesNothingBehind");
        const std::string argument = qgetenv(kRoleArgument).toStdString();
        if (role == "opener") {
            QVERIFY(Util::RealSystemActions().OpenFolder(argument));
        } else {
            QVERIFY(Util::StartDetachedProcess(argument, {}));
        }
        QFAIL("the start was not stopped after its fork");
    }
};

VIDMORA_GUI_TEST_MAIN(TestKilledStart)
#include "tst_killedstart.moc"
