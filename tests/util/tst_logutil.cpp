// ctest-timeout: 120
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <utime.h>

namespace {

using TestSupport::infoLogText;

// Tells a started copy of this program which child function it is; each child function skips
// unless the value is its own.
const char* const kChildRole = "VIDMORA_LOGUTIL_CHILD";
// The parent's temporary folder; childSetUp makes it the child's XDG_DATA_HOME, so the child's
// logs land where the parent can look.
const char* const kChildDataHome = "VIDMORA_LOGUTIL_CHILD_DATA_HOME";

QString logsDir()
{
    return QString::fromStdString(GetAppLogsDir());
}


// Sets both access and modification time to the given moment, in whole seconds; the expiry tests
// use it to age a file.
void setModified(const QString& path, const QDateTime& when)
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(when.toSecsSinceEpoch());
    times.modtime = times.actime;
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// The child's report lines ("KEY=value") on its standard output.
QString reported(const QByteArray& out, const QString& key)
{
    // Returns the text after the first line starting with "KEY="; for key HOME and the line
    // "HOME=abc" that is "abc". Gives an empty string when no line matches.
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return QString();
}

// Runs this test program again, with only the given child test function and the child's role.
struct Child
{
    QTemporaryDir dataHome;
    QProcess process;
    QByteArray out;
    QByteArray err;
    qint64 pid = 0;

    // Each "NAME=value" entry is split at its first '=' only; the role and data home are inserted
    // last, so they win over the list. The program is started again with one test function and
    // -nocrashhandler, which turns off QtTest's own crash handler.
    void start(const QString& role, const QString& function, const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : environment)
            env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        env.insert(kChildRole, role);
        env.insert(kChildDataHome, dataHome.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationFilePath(), {function, "-nocrashhandler"});
        // pid stays 0 when the child has not started within 10 seconds.
        if (process.waitForStarted(10000))
            pid = process.processId();
    }
    bool waitUntilReady()
    {
        // Up to 200 waits of 100 ms, about 20 seconds, gathering standard output; stops early once
        // the child is no longer running.
        for (int i = 0; i < 200 && !out.contains("READY\n"); ++i) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return out.contains("READY\n");
    }
    bool finish()
    {
        // The remaining output of both channels is read even when the 20 second wait ran out.
        const bool ok = process.waitForFinished(20000);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return ok;
    }
};

// In the child: logs go below the folder the parent chose, so it can look at them afterwards.
void childSetUp()
{
    // Done before the first record is logged, so the logs folder that record creates lies below
    // the parent's folder.
    qputenv("XDG_DATA_HOME", qgetenv(kChildDataHome));
    LogUtil::LogInfo("child, logging is set up.");
    // The LOGS and HOME lines the parent later reads back with reported().
    std::printf("LOGS=%s\nHOME=%s\n", GetAppLogsDir().c_str(), TestSupport::homeDir().toUtf8().constData());
}

void childReady()
{
    std::printf("READY\n");
    // Standard output to a pipe is buffered; without the flush the parent would wait for a READY
    // still held in the buffer.
    std::fflush(stdout);
}

} // namespace

class TestLogUtil : public QObject
{
    Q_OBJECT
private slots:
    // Must stay first: nothing in this process may have logged before.
    void theFirstLogCallCreatesTheLogsFolder()
    {
        // The folder is removed so that only the first LogInfo can have made it; this needs the
        // slot to run first.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir(base + "/applogs").removeRecursively();
        QVERIFY(!QDir(base + "/applogs").exists());

        LogUtil::LogInfo("first record of the run");

        QVERIFY(QDir(base + "/applogs").exists());
        QVERIFY(infoLogText().contains("first record of the run"));
    }

    void recordsHoldTheTextUnchangedWithoutAYear()
    {
        // A tab, a decimal point, a non-ASCII letter and quotes, all of which must come back
        // unchanged after "] ".
        const std::string text = "JobV3::Run begin, jobID:\t1.5 ü \"x\"";
        LogUtil::LogInfo(text);
        const QStringList lines = infoLogText().split('\n');
        const QString wanted = QString::fromStdString(text);
        QString found;
        for (const QString& line : lines) {
            if (line.endsWith("] " + wanted))
                found = line;
        }
        QVERIFY2(!found.isEmpty(), "record not found");
        // Severity, month and day (no year), time with microseconds, thread, source and line.
        const QRegularExpression prefix(R"(^I\d{4} \d\d:\d\d:\d\d\.\d{6} +\d+ LogUtil\.cpp:\d+\] )");
        QVERIFY2(prefix.match(found).hasMatch(), qPrintable(found));
    }

    void logFilesAreNamedAfterTheProgramWithTheLogExtension()
    {
        LogUtil::LogInfo("naming");
        // Flushed, so the file is on disk before the folder is listed.
        LogUtil::FlushLogs();
        const QFileInfoList files = QDir(logsDir()).entryInfoList(QDir::Files, QDir::Name);
        bool found = false;
        for (const QFileInfo& f : files)
            found = found || (f.fileName().startsWith("VD.") && f.fileName().endsWith(".log"));
        QVERIFY(found);
    }

    // glog keeps a link to the newest file of each level; they carry the log's name, and expiry
    // ("*.log") leaves them alone.
    void theLinksToTheNewestFilesCarryTheLogName()
    {
        LogUtil::LogInfo("link naming");
        LogUtil::LogWarning("link naming warning");
        LogUtil::FlushLogs();
        const QDir dir(logsDir());
        const QStringList links = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)
                                      .filter(QRegularExpression(QStringLiteral("^[^.]+\\.[A-Z]+$")));
        QVERIFY2(links.contains(QStringLiteral("VD.INFO")), qPrintable(links.join(' ')));
        QVERIFY2(links.contains(QStringLiteral("VD.WARNING")), qPrintable(links.join(' ')));
        // Equal only when every link found starts with "VD.".
        QVERIFY2(links.filter(QRegularExpression(QStringLiteral("^VD\\."))) == links, qPrintable(links.join(' ')));
        for (const QString& name : links) {
            const QFileInfo link(dir.filePath(name));
            QVERIFY2(link.isSymLink(), qPrintable(name));
            QVERIFY2(link.symLinkTarget().endsWith(QStringLiteral(".log")), qPrintable(link.symLinkTarget()));
            QVERIFY(QFileInfo::exists(link.symLinkTarget()));
        }
    }

    void expiryDeletesOnlyOldLogFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("ageDays");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("kept");
        // The limit is 90 days; only a plain, not hidden, file ending in ".log" and older than
        // that goes.
        QTest::newRow("log of 91 days") << "old.log" << 91.0 << false << false;
        QTest::newRow("old crash report") << "dump.log" << 120.0 << false << false;
        QTest::newRow("log of 89 days") << "recent.log" << 89.0 << false << true;
        QTest::newRow("an hour short of 90 days") << "edge.log" << (90.0 - 1.0 / 24) << false << true;
        QTest::newRow("other extension") << "old.txt" << 200.0 << false << true;
        QTest::newRow("folder named like a log") << "x.log" << 200.0 << true << true;
        QTest::newRow("hidden file") << ".hidden.log" << 200.0 << false << true;
    }
    void expiryDeletesOnlyOldLogFiles()
    {
        QFETCH(QString, name);
        QFETCH(double, ageDays);
        QFETCH(bool, isFolder);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // The age in seconds; 89 days gives -7689600.
        setModified(path, QDateTime::currentDateTime().addSecs(qint64(-ageDays * 86400)));

        // Expected: the file is gone exactly when not kept, and only then does the log hold
        // "Deleted log:" with its absolute path.
        LogUtil::DeleteLogsOlderThan(dir.path().toStdString(), 90);

        QCOMPARE(QFileInfo::exists(path), kept);
        const QString line = "Deleted log:" + QFileInfo(path).absoluteFilePath();
        QCOMPARE(infoLogText().contains(line), !kept);
    }

    void startupExpiryUsesNinetyDaysInTheLogsFolder()
    {
        QVERIFY(!IsDebugMode());
        const QString old = logsDir() + "/VD.old-run.log";
        {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // 100 days, past the 90-day limit the startup expiry is expected to log.
        setModified(old, QDateTime::currentDateTime().addDays(-100));

        LogUtil::CleanExpiredLogs();

        QVERIFY(!QFile::exists(old));
        const QString text = infoLogText();
        QVERIFY(text.contains("] Check expired logs, expire_days:90\n"));
        QVERIFY(text.contains("Deleted log:" + old));
        // This run's own log files stay.
        QVERIFY(text.contains("first record of the run"));
    }

    void crashPiecesAreAppendedToTheDumpFile()
    {
        const QString dump = logsDir() + "/dump.log";
        // The dump file is dump.log in the logs folder.
        QCOMPARE(QString::fromStdString(LogUtil::DumpFilePath()), dump);
        // Removed first, so the file holds only the two pieces below, and removed again
        // afterwards.
        QFile::remove(dump);
        LogUtil::FailureWriter("abc", 3);
        // Exactly the count given is appended, the NUL included; both calls together give the 10
        // bytes compared below.
        LogUtil::FailureWriter("def\0ghi", 7);
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abcdef\0ghi", 10));
        f.close();
        QFile::remove(dump);
    }

    // Standard error gets each record once, as the log file has it, whatever glog's own flags in the
    // environment ask for: glog writes nothing there itself, and nothing to standard output. Qt's own
    // messages follow in their turn, on standard error only.
    void standardErrorGetsTheLogFilesLines_data()
    {
        // Each row is a list of "NAME=value" entries for the child's environment.
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("no flags") << QStringList();
        QTest::newRow("log to standard error") << QStringList{"GLOG_logtostderr=1"};
        QTest::newRow("also log to standard error") << QStringList{"GLOG_alsologtostderr=1"};
        QTest::newRow("standard error threshold INFO") << QStringList{"GLOG_stderrthreshold=0"};
        QTest::newRow("log to standard output") << QStringList{"GLOG_logtostdout=1"};
    }
    void standardErrorGetsTheLogFilesLines()
    {
        QFETCH(QStringList, environment);
        Child child;
        child.start("records", "childLogsRecords", environment);
        QVERIFY(child.finish());
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);

        const QString childLogs = reported(child.out, "LOGS");
        QVERIFY(childLogs.startsWith(child.dataHome.path()));
        // The records of the INFO file (every level's) follow the file's head, whose last line says
        // their form.
        const QFileInfoList files = QDir(childLogs).entryInfoList(QStringList{"VD.*.INFO.*.log"}, QDir::Files);
        // The child's fresh logs folder must hold exactly one INFO file.
        QCOMPARE(files.size(), 1);
        QFile f(files.first().absoluteFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        const int head = file.indexOf("\nLog line format: ");
        QVERIFY(head >= 0);
        // Skips to the end of the "Log line format" line; what follows are the records.
        const QByteArray records = file.mid(file.indexOf('\n', head + 1) + 1);
        const QRegularExpression record(QStringLiteral(R"(^W\d{4} \d\d:\d\d:\d\d\.\d{6} +\d+ LogUtil\.cpp:\d+\] a warning record$)"),
                                        QRegularExpression::MultilineOption);
        QVERIFY2(record.match(QString::fromUtf8(records)).hasMatch(), records.constData());
        // A text of two lines stays as it is, its second line without a prefix.
        QVERIFY(records.contains("] a record of\ntwo lines\n"));
        QVERIFY(!records.contains("a warning of Qt's"));
        // Standard error must be the records exactly, each once and in order, followed only by
        // Qt's warning.
        QCOMPARE(child.err, records + "a warning of Qt's\n");
        // The warning record must not show up on standard output, which carries only the report
        // lines.
        QVERIFY2(!child.out.contains("a warning record"), child.out.constData());
    }

    void terminationEndsTheProgramNormallyWithoutACrashReport()
    {
        Child child;
        child.start("term", "childWaitsForTermination");
        QVERIFY2(child.waitUntilReady(), child.out.constData());
        child.process.terminate(); // SIGTERM, as a logout or a system shutdown sends it
        QVERIFY(child.finish());
        // The child prints ENDED-NORMALLY only after its event loop returned before the 15 second
        // timer.
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);
        QVERIFY2(child.out.contains("ENDED-NORMALLY"), child.out.constData());

        const QString childLogs = reported(child.out, "LOGS");
        QVERIFY(childLogs.startsWith(child.dataHome.path()));
        QVERIFY(QDir(childLogs).exists());
        // No dump.log, so the termination left no crash report.
        QVERIFY(!QFile::exists(childLogs + "/dump.log"));
    }

    void aCrashLeavesTheCrashReport()
    {
        Child child;
        child.start("crash", "childCrashes");
        QVERIFY(child.finish());
        QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);

        // The crashed child could not remove its own temporary home.
        const QString childHome = reported(child.out, "HOME");
        // Only a folder under the temporary path with the test home prefix is removed.
        if (childHome.startsWith(QDir::tempPath() + "/vidmora-test-home-"))
            QDir(childHome).removeRecursively();

        const QString childLogs = reported(child.out, "LOGS");
        QVERIFY(childLogs.startsWith(child.dataHome.path()));
        QFile dump(childLogs + "/dump.log");
        QVERIFY2(dump.open(QIODevice::ReadOnly), child.out.constData());
        const QByteArray report = dump.readAll();
        QVERIFY2(report.contains("SIGSEGV"), report.constData());
        // The report must name the process id taken when the child started.
        QVERIFY(report.contains("received by PID " + QByteArray::number(child.pid)));
        QVERIFY(child.out.contains("QRT,size:"));
    }

    // A crash while both outputs are one full pipe that nobody reads: the crash report is written and
    // the process ends by its signal; its traces of the report are left out, not waited for.
    void aCrashWithBothOutputsFullStillEnds()
    {
        QTemporaryDir dataHome;
        // Put into this process's own environment instead of a per-child list.
        qputenv(kChildDataHome, dataHome.path().toUtf8());
        TestSupport::TracedChild child;
        QVERIFY(child.start(QStringLiteral("childCrashesWithOutputsFull"), kChildRole, "crash-full",
                            TestSupport::TracedChild::Output::ReadWithErrors, 4096, true));
        QVERIFY2(child.waitForEnd(60000), child.said.constData());
        const int status = child.finish(60000);
        // The status must show that SIGSEGV ended the child.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, qPrintable(QString::number(status)));
        // HOME follows LOGS in the child's one notice, so once HOME has arrived both lines are in
        // said.
        QVERIFY(child.waitForNotice("HOME=", 10000));
        const QString said = QString::fromUtf8(child.said);
        const QString childHome = reported(child.said, "HOME");
        if (childHome.startsWith(QDir::tempPath() + "/vidmora-test-home-"))
            QDir(childHome).removeRecursively();
        const QString childLogs = reported(child.said, "LOGS");
        QVERIFY2(childLogs.startsWith(dataHome.path()), qPrintable(said));
        QFile dump(childLogs + "/dump.log");
        QVERIFY2(dump.open(QIODevice::ReadOnly), qPrintable(said));
        QVERIFY(dump.readAll().contains("SIGSEGV"));
    }

    // ---- Run only inside the child processes started above ----

    void childWaitsForTermination()
    {
        if (qgetenv(kChildRole) != "term")
            QSKIP("runs only in the child process of terminationEndsTheProgramNormallyWithoutACrashReport");
        childSetUp();
        LogUtil::InstallTerminationHandler();
        bool timedOut = false;
        // Ends the event loop after 15 seconds when no SIGTERM arrives; timedOut then fails the
        // check below.
        QTimer::singleShot(15000, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        // READY is printed from inside the running event loop, so the parent's SIGTERM never comes
        // before exec.
        QTimer::singleShot(0, [] { childReady(); });
        QCoreApplication::exec();
        QVERIFY(!timedOut);
        std::printf("ENDED-NORMALLY\n");
        std::fflush(stdout);
    }

    void childLogsRecords()
    {
        if (qgetenv(kChildRole) != "records")
            QSKIP("runs only in the child process of standardErrorGetsTheLogFilesLines");
        // Qt's messages as in the program, where no test framework takes them.
        qInstallMessageHandler(nullptr);
        childSetUp();
        // A tab, three levels and a text of two lines, all checked by the parent in the file and
        // on standard error.
        LogUtil::LogInfo("an info record\twith a tab");
        LogUtil::LogWarning("a warning record");
        LogUtil::LogError("an error record");
        LogUtil::LogInfo("a record of\ntwo lines");
        qWarning("a warning of Qt's");
    }

    void childCrashesWithOutputsFull()
    {
        if (qgetenv(kChildRole) != "crash-full")
            QSKIP("runs only in the child process of aCrashWithBothOutputsFullStillEnds");
        childSetUp();
        // Enough records to fill the output pipe that nobody reads, so later writes to it find no
        // room.
        for (int i = 0; i < 1000; ++i)
            LogUtil::LogInfo("a record that finds no room " + std::to_string(i));
        // LOGS and HOME go through tellTheTest because the standard outputs are full.
        TestSupport::tellTheTest("LOGS=" + QByteArray(GetAppLogsDir().c_str()) + "\nHOME=" +
                                 TestSupport::homeDir().toUtf8());
        // A core limit of 0 leaves no core file; the raised SIGSEGV ends the process, so QFAIL
        // runs only if it survived.
        struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::raise(SIGSEGV);
        QFAIL("still alive after the crash");
    }

    void childCrashes()
    {
        if (qgetenv(kChildRole) != "crash")
            QSKIP("runs only in the child process of aCrashLeavesTheCrashReport");
        childSetUp();
        // The parent uses finish, not waitUntilReady, so READY here only goes into its output.
        childReady();
        struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::raise(SIGSEGV);
        QFAIL("still alive after the crash");
    }
};

VIDMORA_TEST_MAIN(TestLogUtil)
#include "tst_logutil.moc"
