#include "Util/RealSystemActions.h"
#include "Util/SystemActions.h"
#include "tests/common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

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
            // Once the program has reaped the stand-in, it has also reported how it ended.
            const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(lines.at(0));
            QVERIFY(TestSupport::waitFor([&] { return !QFile::exists(proc); }, 20000));
            QCoreApplication::processEvents();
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
        const std::vector<std::string> args{"-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; exit 1",
                                            release.toStdString()};
        // The stand-in shares the test's output: it must end even when a check fails.
        const auto giveThePassword = qScopeGuard([&] { QFile(release).open(QIODevice::WriteOnly); });
        std::vector<bool> answers;
        Util::RealSystemActions::RunPowerOffCommand("/bin/sh", args,
                                                    [&](bool ok) { answers.push_back(ok); }, 60000);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        QVERIFY(TestSupport::waitFor([&] { return ticks >= 5; }, 20000));
        QVERIFY(answers.empty());
        QVERIFY(!childrenRunning(QStringLiteral("/bin/sh -c")).isEmpty());

        QFile(release).open(QIODevice::WriteOnly);
        QVERIFY(TestSupport::waitFor([&] { return !answers.empty(); }, 20000));
        QCOMPARE(ticks > 5, true);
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
