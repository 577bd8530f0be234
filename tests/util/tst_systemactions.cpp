#include "Util/ChildProcess.h"
#include "Util/CmdUtil.h"
#include "Util/OSUtil.h"
#include "Util/QtCmdRunner.h"
#include "Util/RealSystemActions.h"
#include "Util/SystemActions.h"
#include "tests/common/SignalFaults.h"
#include "tests/common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// PATH pointed at one folder for as long as this object lives.
struct PathOverride
{
    QByteArray saved = qgetenv("PATH");
    explicit PathOverride(const QString& folder) { qputenv("PATH", QFile::encodeName(folder)); }
    ~PathOverride() { qputenv("PATH", saved); }
};

// The process ids of this program's children whose command line, its arguments joined by spaces,
// starts with `command` (zombies included: a child counts until it has been reaped).
QStringList childrenRunning(const QString& command)
{
    QStringList found;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."; the name may hold spaces, so it is read after its last ")".
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(1) != self)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        // A zombie has no command line left: it may be any of the children.
        if (line.isEmpty() || line.startsWith(command))
            found << pid;
    }
    return found;
}

// One field of a /proc/<pid>/status text ("SigIgn", "Pid"), or "" when it has none.
QByteArray statusField(const QByteArray& status, const QByteArray& name)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    return QByteArray();
}

// The real actions installed for as long as this object lives (the tests run with the recorder).
struct RealActionsInstalled
{
    std::shared_ptr<Util::SystemActions> saved = Util::SystemActions::current();
    RealActionsInstalled() { Util::SystemActions::install(std::make_shared<Util::RealSystemActions>()); }
    ~RealActionsInstalled() { Util::SystemActions::install(saved); }
};

// Descriptors that are not close-on-exec, as a library may open them or as this program may have been
// started with: /dev/null opened plainly, both ends of a plain pipe, and a copy of /dev/null far above
// the others. Closed again when this object goes.
class InheritableDescriptors
{
public:
    InheritableDescriptors()
    {
        fds.push_back(::open("/dev/null", O_RDONLY));
        int ends[2] = {-1, -1};
        if (::pipe(ends) == 0) {
            fds.push_back(ends[0]);
            fds.push_back(ends[1]);
        }
        fds.push_back(::fcntl(fds.front(), F_DUPFD, 900));
    }
    ~InheritableDescriptors()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    InheritableDescriptors(const InheritableDescriptors&) = delete;
    InheritableDescriptors& operator=(const InheritableDescriptors&) = delete;

    // All four are open and none is close-on-exec: without the started programs' own care, each would
    // reach them.
    bool allInheritable() const
    {
        if (fds.size() != 4)
            return false;
        for (int fd : fds)
            if (fd < 0 || ::fcntl(fd, F_GETFD) != 0)
                return false;
        return true;
    }
    // Of those, the ones that are still not close-on-exec.
    std::vector<int> stillInheritable() const
    {
        std::vector<int> left;
        for (int fd : fds)
            if (::fcntl(fd, F_GETFD) == 0)
                left.push_back(fd);
        return left;
    }

private:
    std::vector<int> fds;
};

// Starts `/bin/sh -c script arg0` in one of the program's ways of starting a program ("detached",
// "url", "folder", "poweroff", "runner", "run", "output", "tofile"); the openers find a stand-in
// xdg-open in `dir` that runs the same script. The power-off command's answers are added to `answers`.
void startScriptIn(const QString& way, const std::string& script, const QString& arg0, const QTemporaryDir& dir,
                   std::vector<bool>& answers)
{
    const std::vector<std::string> shellArgs{"-c", script, QFile::encodeName(arg0).toStdString()};
    const CommandLine shell = CommandLine::FromList("/bin/sh", shellArgs);

    // The openers' stand-in for xdg-open (the real one would start a desktop program).
    QFile opener(dir.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    const auto quoted = [](QByteArray text) { return "'" + text.replace('\'', "'\\''") + "'"; };
    opener.write("#!/bin/sh\nexec /bin/sh -c " + quoted(QByteArray::fromStdString(script)) + " " +
                 quoted(QFile::encodeName(arg0)) + "\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    if (way == QLatin1String("detached")) {
        QVERIFY(Util::RealSystemActions().StartDetached("/bin/sh", shellArgs));
    } else if (way == QLatin1String("url")) {
        const RealActionsInstalled real;
        const PathOverride path(dir.path());
        QCOMPARE(OSUtil::OpenUrlInBrowser("https://127.0.0.1/support?a=1&b=2"), std::string("success"));
    } else if (way == QLatin1String("folder")) {
        const PathOverride path(dir.path());
        QVERIFY(Util::RealSystemActions().OpenFolder(dir.path().toStdString()));
    } else if (way == QLatin1String("poweroff")) {
        // A stand-in for systemctl: the real power-off is never reached from a test.
        Util::RealSystemActions::RunPowerOffCommand("/bin/sh", shellArgs, [&](bool ok) { answers.push_back(ok); });
    } else if (way == QLatin1String("runner")) {
        Util::QtCmdRunner runner(shell);
        QVERIFY(runner.Start());
        while (!runner.IsCompleted())
            runner.ReadStdout();
        QCOMPARE(runner.GetExitCode(), 0);
    } else if (way == QLatin1String("run")) {
        QCOMPARE(int(CmdUtil::RunProcess(shell).end), int(CmdUtil::RunEnd::Exited));
    } else if (way == QLatin1String("output")) {
        CmdUtil::GetOutputAsStr(shell);
    } else {
        CmdUtil::RunToFile(shell, dir.filePath(QStringLiteral("output")).toStdString());
    }
}

// The rows of both tests of what a started program inherits: every way the program starts one.
void addEveryWayOfStarting()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("detached start (the installer)") << "detached";
    QTest::newRow("web address opener") << "url";
    QTest::newRow("folder opener") << "folder";
    QTest::newRow("power-off command") << "poweroff";
    QTest::newRow("encoder runner") << "runner";
    QTest::newRow("prober run") << "run";
    QTest::newRow("whole output") << "output";
    QTest::newRow("output into a file") << "tofile";
}

} // namespace

class TestSystemActions : public QObject
{
    Q_OBJECT
private slots:
    void testsRunWithTheRecorderInstalled()
    {
        auto actions = Util::SystemActions::current();
        QVERIFY(dynamic_cast<Util::RecordingSystemActions*>(actions.get()) != nullptr);
        TestSupport::recorder().clear();
        int answers = 0;
        actions->ShutdownMachine([&](bool accepted) { answers += accepted ? 1 : 100; });
        QCOMPARE(answers, 1);
        QVERIFY(actions->OpenFolder("/tmp/a b"));
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(TestSupport::recorder().calls().at(1).target, std::string("/tmp/a b"));
    }

    void realShutdownRefusesUnderTheGuardVariable()
    {
        QVERIFY(std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr);
        Util::RealSystemActions real;
        std::vector<bool> answers;
        real.ShutdownMachine([&](bool accepted) { answers.push_back(accepted); });
        // Refused at once, before anything was started.
        QCOMPARE(answers, std::vector<bool>{false});
        QVERIFY(TestSupport::infoLogText().contains(
            QStringLiteral("RealSystemActions::ShutdownMachine, refused: VIDMORA_NO_SHUTDOWN is set")));
    }

    // A program that has installed nothing (a tool, a test harness that forgot) reaches outside with
    // none of the three actions.
    void withNothingInstalledEveryActionRefuses()
    {
        TestSupport::recorder().clear();
        const auto recorder = Util::SystemActions::current();
        Util::SystemActions::install(nullptr);
        const auto actions = Util::SystemActions::current();
        bool shutdown = true;
        actions->ShutdownMachine([&](bool accepted) { shutdown = accepted; });
        const bool opened = actions->OpenFolder("/tmp");
        const bool started = actions->StartDetached("/bin/true", {});
        Util::SystemActions::install(recorder);
        QVERIFY(!shutdown);
        QVERIFY(!opened);
        QVERIFY(!started);
        QVERIFY(dynamic_cast<Util::RealSystemActions*>(actions.get()) == nullptr);
        QCOMPARE(TestSupport::recorder().calls().size(), std::size_t(0));
    }

    // The real folder opener with a stand-in for xdg-open (the real one would start a file manager):
    // the folder arrives as one argument, and a failure to open it is in the log.
    void openingAFolderWithXdgOpen_data()
    {
        QTest::addColumn<QString>("script"); // the stand-in's body; empty: no xdg-open at all
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("logged");  // expected in the log; empty: no failure line
        QTest::newRow("opened") << "exit 0" << true << QString();
        QTest::newRow("no file manager") << "exit 3" << true
                                         << "xdg-open failed with exit code 3 (no program to open it was found)";
        QTest::newRow("file manager failed") << "exit 4" << true << "xdg-open failed with exit code 4";
        QTest::newRow("crashed") << "kill -KILL $$" << true << "xdg-open crashed";
        QTest::newRow("xdg-open missing") << QString() << false << "xdg-open not found (package xdg-utils)";
    }
    void openingAFolderWithXdgOpen()
    {
        QFETCH(QString, script);
        QFETCH(bool, started);
        QFETCH(QString, logged);
        QTemporaryDir bin;
        // The stand-in writes its process id and then each argument on a line of its own.
        const QString record = bin.filePath(QStringLiteral("arguments"));
        if (!script.isEmpty()) {
            QFile stand(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(stand.open(QIODevice::WriteOnly));
            stand.write("#!/bin/sh\n{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                        QFile::encodeName(record) + "'.tmp && /bin/mv '" + QFile::encodeName(record) + "'.tmp '" +
                        QFile::encodeName(record) + "'\n" + script.toUtf8() + "\n");
            stand.close();
            QVERIFY(stand.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const std::string folder =
            (TestSupport::homeDir() + QStringLiteral("/我的 视频 '%1'").arg(QTest::currentDataTag())).toStdString();
        const QString failureOfThisFolder = QStringLiteral("folder:") + QString::fromStdString(folder);

        Util::RealSystemActions real;
        {
            PathOverride path(bin.path());
            QCOMPARE(real.OpenFolder(folder), started);
        }
        if (started) {
            QVERIFY(TestSupport::waitFor([&] { return QFile::exists(record); }, 20000));
            const QList<QByteArray> lines = TestSupport::fileBytes(record).split('\n');
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines.at(1), QByteArray::fromStdString(folder));
            // Once the program has reaped the stand-in, it reports how it ended through the event loop
            // (Qt may collect the end in its signal handler, before the loop hears of it).
            const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(lines.at(0));
            QVERIFY(TestSupport::waitFor([&] { return !QFile::exists(proc); }, 20000));
            QCoreApplication::processEvents();
            if (!logged.isEmpty())
                QVERIFY(TestSupport::waitFor(
                    [&] { return TestSupport::infoLogText().contains(failureOfThisFolder); }, 20000));
        }
        const QString log = TestSupport::infoLogText();
        if (logged.isEmpty()) {
            QVERIFY(!log.contains(failureOfThisFolder));
        } else {
            const int at = log.indexOf(failureOfThisFolder);
            QVERIFY2(at >= 0, qPrintable(log.right(600)));
            const int lineStart = log.lastIndexOf(QLatin1Char('\n'), at) + 1;
            QVERIFY2(log.mid(lineStart, at - lineStart).contains(logged), qPrintable(log.mid(lineStart, 300)));
        }
    }

    // Every way the program starts another program gives that program the default signal actions
    // and an empty signal mask, although the program itself ignores SIGPIPE: an ignored SIGPIPE would
    // make `yes | head` in an installer, or a browser's helpers, fail with "Broken pipe". Each started
    // program is a shell that copies its own status to the path it is given as an argument (a path
    // with blanks and quotes, which arrives as it is only when no shell splits it).
    void startedProgramsGetDefaultSignalActions_data() { addEveryWayOfStarting(); }
    void startedProgramsGetDefaultSignalActions()
    {
        QFETCH(QString, way);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/signals 'a' \"b\" XXXXXX"));
        QVERIFY(dir.isValid());
        const QString status = dir.filePath(QStringLiteral("status of $0 and `x`"));
        // The shell copies its own status with its built-in commands: read by a program that the shell
        // starts, it would show the mask the shell holds while it waits for that program. The copy
        // appears at its path complete.
        const std::string copy = "while read -r line; do printf '%s\\n' \"$line\"; done < /proc/self/status > \"$0.tmp\""
                                 " && /bin/mv \"$0.tmp\" \"$0\"";
        std::vector<bool> answers;
        {
            const TestSupport::InheritableSignalFaults faults;
            startScriptIn(way, copy, status, dir, answers);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(TestSupport::waitFor([&] { return QFile::exists(status); }, 20000), qPrintable(dir.path()));
        const QByteArray text = TestSupport::fileBytes(status);
        QCOMPARE(statusField(text, "SigIgn"), QByteArray("0000000000000000"));
        QCOMPARE(statusField(text, "SigBlk"), QByteArray("0000000000000000"));
        if (way == QLatin1String("detached") || way == QLatin1String("url")) {
            // In a session of its own, so that nothing sent to this program's session reaches it.
            QCOMPARE(statusField(text, "NSsid"), statusField(text, "Pid"));
        }
        if (way == QLatin1String("poweroff")) {
            QVERIFY(TestSupport::waitFor([&] { return !answers.empty(); }, 20000));
            QCOMPARE(answers, std::vector<bool>{true});
        }
        // Every started program's end is collected: none stays behind as a zombie.
        const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(statusField(text, "Pid"));
        QVERIFY(TestSupport::waitFor([&] { QCoreApplication::processEvents(); return !QFile::exists(proc); }, 20000));
    }

    // Every way the program starts another program leaves that program only its standard input, output
    // and error, whatever this program has open that is not close-on-exec: the file manager behind
    // xdg-open outlives this program, and an installer it held open for writing could not be started.
    // The started shell lists its own descriptors with its built-in commands (a program it started to
    // list them, ls, would show its own folder descriptor); the glob's folder descriptor is closed
    // again by the time each entry is checked, and standard output is moved onto the list's file with
    // `exec`, which keeps no copy of the old one.
    void startedProgramsGetOnlyTheStandardDescriptors_data() { addEveryWayOfStarting(); }
    void startedProgramsGetOnlyTheStandardDescriptors()
    {
        QFETCH(QString, way);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/descriptors 'a' \"b\" XXXXXX"));
        QVERIFY(dir.isValid());
        const QString list = dir.filePath(QStringLiteral("descriptors of $0"));
        const std::string listOwn = "exec > \"$0.tmp\" || exit 1; for f in /proc/self/fd/*; do"
                                    " if [ -e \"$f\" ]; then printf '%s\\n' \"${f##*/}\"; fi; done;"
                                    " echo \"pid $$\"; /bin/mv \"$0.tmp\" \"$0\"";
        std::vector<bool> answers;
        {
            const InheritableDescriptors open;
            QVERIFY(open.allInheritable());
            startScriptIn(way, listOwn, list, dir, answers);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(TestSupport::waitFor([&] { return QFile::exists(list); }, 20000), qPrintable(dir.path()));
        QList<QByteArray> lines = TestSupport::fileBytes(list).trimmed().split('\n');
        const QByteArray pid = lines.takeLast();
        QVERIFY2(pid.startsWith("pid "), pid.constData());
        QCOMPARE(lines.join(' '), QByteArray("0 1 2"));
        if (way == QLatin1String("poweroff")) {
            QVERIFY(TestSupport::waitFor([&] { return !answers.empty(); }, 20000));
            QCOMPARE(answers, std::vector<bool>{true});
        }
        const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.mid(4));
        QVERIFY(TestSupport::waitFor([&] { QCoreApplication::processEvents(); return !QFile::exists(proc); }, 20000));
    }

    // Each way of marking the descriptors close-on-exec between fork and exec marks every one above
    // standard error, also one far above the others, and leaves the standard three as they are. The
    // first way works on this kernel; the others are what an older kernel gets.
    void everyWayOfMarkingReachesEveryDescriptor_data()
    {
        QTest::addColumn<int>("sweep");
        QTest::newRow("best (close_range)") << int(Util::DescriptorSweep::Best);
        QTest::newRow("descriptor folder") << int(Util::DescriptorSweep::ProcFolder);
        QTest::newRow("every number") << int(Util::DescriptorSweep::EveryNumber);
    }
    void everyWayOfMarkingReachesEveryDescriptor()
    {
        QFETCH(int, sweep);
        const InheritableDescriptors open;
        QVERIFY(open.allInheritable());
        int standardFlags[3];
        for (int fd = 0; fd < 3; ++fd)
            standardFlags[fd] = ::fcntl(fd, F_GETFD);
        // In a child, as between fork and exec: this process keeps its descriptors as they are.
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!Util::MarkDescriptorsCloseOnExec(static_cast<Util::DescriptorSweep>(sweep)))
                ::_exit(10);
            if (!open.stillInheritable().empty())
                ::_exit(11);
            for (int fd = 0; fd < 3; ++fd)
                if (::fcntl(fd, F_GETFD) != standardFlags[fd])
                    ::_exit(12);
            ::_exit(0);
        }
        QVERIFY(pid > 0);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        QVERIFY(WIFEXITED(status));
        // 10: the way did not work; 11: a descriptor left inheritable; 12: a standard one changed.
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A detached start tells whether the program started: one that cannot be started gives false and
    // a log line with the reason; a program named without a folder is found in PATH.
    void aDetachedStartSaysWhetherItStarted_data()
    {
        QTest::addColumn<QString>("program"); // "<file>": a file in a temporary folder, not executable
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("logged");  // empty: no failure line
        QTest::newRow("missing") << "/nonexistent/installer_9.9.exe" << false << "No such file or directory";
        QTest::newRow("not executable") << "<file>" << false << "Permission denied";
        QTest::newRow("not in PATH") << "vidmora-no-such-program" << false << "not found in PATH";
        QTest::newRow("found in PATH") << "true" << true << QString();
    }
    void aDetachedStartSaysWhetherItStarted()
    {
        QFETCH(QString, program);
        QFETCH(bool, started);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        if (program == QLatin1String("<file>")) {
            program = dir.filePath(QStringLiteral("installer_9.9.exe"));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 0\n");
        }
        const QString line = QStringLiteral("RealSystemActions::StartDetached, ") + program + " could not be started (";
        const int before = TestSupport::infoLogText().count(line);
        QCOMPARE(Util::RealSystemActions().StartDetached(program.toStdString(), {"secret-code"}), started);
        const QString log = TestSupport::infoLogText();
        QCOMPARE(log.count(line), before + (started ? 0 : 1));
        if (!started)
            QVERIFY2(log.contains(line + logged + ")"), qPrintable(log.right(600)));
        QVERIFY(!log.contains(QStringLiteral("secret-code")));
    }

    // The power-off command's answer, with stand-ins for systemctl (never the real one): only exit
    // code 0 counts as done; anything else is in the log with what happened. The answer comes once,
    // through the event loop, never before the call returns.
    void thePowerOffCommandsAnswerIsLogged_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("logged"); // follows the command in its log line
        QTest::newRow("accepted") << "/bin/sh" << QStringList{"-c", "exit 0", "accepted"} << 30000 << true
                                  << " accepted";
        QTest::newRow("refused by polkit") << "/bin/sh" << QStringList{"-c", "exit 1", "polkit"} << 30000 << false
                                           << " failed with exit code 1, the machine stays on";
        QTest::newRow("other exit code") << "/bin/sh" << QStringList{"-c", "exit 5", "five"} << 30000 << false
                                         << " failed with exit code 5, the machine stays on";
        QTest::newRow("crashed") << "/bin/sh" << QStringList{"-c", "kill -KILL $$", "crash"} << 30000 << false
                                 << " crashed, the machine stays on";
        QTest::newRow("missing") << "/nonexistent/systemctl" << QStringList{"poweroff"} << 30000 << false
                                 << " could not be started";
        QTest::newRow("no answer") << "/bin/sleep" << QStringList{"600"} << 300 << false
                                   << " did not answer within 0 s, the machine stays on";
    }
    void thePowerOffCommandsAnswerIsLogged()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, timeoutMs);
        QFETCH(bool, accepted);
        QFETCH(QString, logged);
        std::vector<std::string> list;
        QString command = program;
        for (const QString& a : args) {
            list.push_back(a.toStdString());
            command += QLatin1Char(' ') + a;
        }
        std::vector<bool> answers;
        Util::RealSystemActions::RunPowerOffCommand(
            program.toStdString(), list, [&](bool ok) { answers.push_back(ok); }, timeoutMs);
        QVERIFY(answers.empty());
        QVERIFY(TestSupport::waitFor([&] { return !answers.empty(); }, 20000));
        QCOMPARE(answers, std::vector<bool>{accepted});
        const QString line = QStringLiteral("RealSystemActions::ShutdownMachine, ") + command + logged;
        QVERIFY2(TestSupport::infoLogText().contains(line), qPrintable(TestSupport::infoLogText().right(600)));
        // A command that does not answer is ended, and its end tells nothing more.
        QVERIFY(TestSupport::waitFor([&] { return childrenRunning(command).isEmpty(); }, 20000));
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), std::size_t(1));
    }

    // polkit asks for a password: the thread that asked goes on handling its events (timers fire) for
    // as long as the command has not answered, and hears the answer once it comes.
    void theEventLoopRunsWhileThePowerOffCommandWaits()
    {
        QTemporaryDir dir;
        const QString release = dir.filePath(QStringLiteral("password given"));
        const QString asking = dir.filePath(QStringLiteral("asking"));
        // The stand-in tells its process id once it runs, then waits for the password.
        const std::vector<std::string> args{
            "-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; while [ ! -e \"$0\" ]; do sleep 0.02; done; exit 1",
            release.toStdString(), asking.toStdString()};
        // The stand-in shares the test's output: it must end even when a check fails.
        const auto giveThePassword = qScopeGuard([&] { QFile(release).open(QIODevice::WriteOnly); });
        std::vector<bool> answers;
        Util::RealSystemActions::RunPowerOffCommand("/bin/sh", args,
                                                    [&](bool ok) { answers.push_back(ok); }, 60000);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // However long the command takes to start, the timers fire while it asks and has not answered.
        QVERIFY(TestSupport::waitFor([&] { return QFile::exists(asking); }, 20000));
        const QString pid = QString::fromLatin1(TestSupport::fileBytes(asking).trimmed());
        const int ticksWhileAsking = ticks;
        QVERIFY(TestSupport::waitFor([&] { return ticks >= ticksWhileAsking + 5; }, 20000));
        QVERIFY(answers.empty());
        QVERIFY2(childrenRunning(QStringLiteral("/bin/sh -c")).contains(pid), qPrintable(pid));

        QFile(release).open(QIODevice::WriteOnly);
        QVERIFY(TestSupport::waitFor([&] { return !answers.empty(); }, 20000));
        QCOMPARE(answers, std::vector<bool>{false});
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral(" failed with exit code 1, the machine stays on")));
    }

    void homeIsATemporaryFolder()
    {
        QCOMPARE(QDir::homePath(), TestSupport::homeDir());
        QVERIFY(TestSupport::homeDir().contains(QStringLiteral("vidmora-test-home-")));
    }
};

VIDMORA_TEST_MAIN(TestSystemActions)
#include "tst_systemactions.moc"
