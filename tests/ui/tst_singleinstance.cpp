// ctest-timeout: 300
// One running program per user, with the real executable: each start gets a home folder of its own
// (a fresh temporary one), so instances that other people or other test runs have open on this machine
// never meet these. Two starts with different homes both show their windows; two with the same home,
// started at once, give one window and one box (ten rounds in a row); a refused start's box holds up
// no other start; a start that waits on the guard ends on SIGTERM; after a normal quit and after a
// killed instance the program starts again. A guard that cannot be made does not turn the start
// away. Files given on the command line go the road of a new video once the window shows; a later
// start with files hands them to the running instance and ends without its box, but falls back to
// the box when the instance hangs, and takes the place of an instance that died. The guard itself is
// also tested in-process.

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QSystemSemaphore>
#include <QTemporaryDir>

#include "tests/common/Clips.h"
#include "tests/common/ProgramHome.h"
#include "tests/common/TestMain.h"

#include "ui/SingleInstance.h"

#include <memory>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

const char* const kAlreadyRunning = "Vidmora is already running.";
const char* const kWindowShown = "Vidmora window shown.";
const char* const kHandedOver = "Vidmora handed its files to the running instance.";
const char* const kLoading = "Widget::on_btnAdd1File_clicked, start loading file:";

// A home folder for started copies of the program, and the guard's names that belong to it.
struct Home : TestSupport::ProgramHome
{
    Home() : ProgramHome(QStringLiteral("vidmora-instance-home")) {}
    QString semaphoreKey() const { return SingleInstance::UserKey(QStringLiteral("Vidmora"), dataFolder()); }
    QString segmentKey() const { return SingleInstance::UserKey(QStringLiteral("VidmoraObject"), dataFolder()); }
    QString dumpFile() const { return dataFolder() + QStringLiteral("/applogs/dump.log"); }
    // The socket on which the running instance takes files from later starts.
    QString handOverSocket() const
    {
        return dir.filePath(QStringLiteral("runtime/")) +
               SingleInstance::UserKey(QStringLiteral("VidmoraFiles"), dataFolder());
    }
};

// A started copy of the program whose standard output (its traces) and standard error (a copy of its
// log) are collected.
struct Instance
{
    QProcess process;
    QByteArray out;
    QByteArray err;

    void start(const Home& home, const QString& program = TestSupport::ProgramPath(), const QStringList& args = {})
    {
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.start(program, args);
    }
    void startWith(const Home& home, const QStringList& args) { start(home, TestSupport::ProgramPath(), args); }
    bool logged(const QString& line) const { return QString::fromUtf8(err).contains(line); }
    bool handedOver() const { return out.contains(kHandedOver); }
    bool showedBox() const { return out.contains(kAlreadyRunning); }
    bool showedWindow() const { return out.contains(kWindowShown); }
    bool decided() const { return showedBox() || showedWindow() || handedOver(); }
    void signal(int sig) { ::kill(static_cast<pid_t>(process.processId()), sig); }
    // SIGTERM, as a session's end sends it; true when the program then ended normally with 0.
    bool terminate()
    {
        signal(SIGTERM);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    // Ends a running copy for cleanup.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        signal(SIGTERM);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ~Instance() { stop(); }
};

// The file behind a Qt guard object: Qt names a file in the temporary folder after the key's letters
// and its SHA-1, and takes the System V key of that file.
QString ipcFile(const QString& prefix, const QString& key)
{
    QString name = prefix;
    for (QChar ch : key)
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))
            name += ch;
    name += QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir::tempPath() + QLatin1Char('/') + name;
}

key_t ipcKey(const QString& prefix, const QString& key)
{
    return ::ftok(QFile::encodeName(ipcFile(prefix, key)).constData(), 'Q');
}

// The number of processes attached to a home's marker segment, or -1 when there is no segment. Looked
// up without attaching: a detach by the test would itself remove a segment nobody else holds.
int segmentAttachments(const Home& home)
{
    const key_t key = ipcKey(QStringLiteral("qipc_sharedmemory_"), home.segmentKey());
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    struct shmid_ds info {};
    if (id == -1 || ::shmctl(id, IPC_STAT, &info) != 0)
        return -1;
    return static_cast<int>(info.shm_nattch);
}

// The processes that map a home's marker segment, as "pid (command)", for a failure message. The
// system names an attached segment "/SYSV" and its key in eight hex digits in the process's maps.
QString segmentHolders(const Home& home)
{
    const key_t key = ipcKey(QStringLiteral("qipc_sharedmemory_"), home.segmentKey());
    const QByteArray name = "/SYSV" + QByteArray::number(static_cast<uint>(key), 16).rightJustified(8, '0');
    QStringList holders;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (pid.toInt() <= 0 || !maps.open(QIODevice::ReadOnly) || !maps.readAll().contains(name))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString command = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
        holders << QStringLiteral("%1 (%2)").arg(pid, command);
    }
    return QStringLiteral("attached %1 time(s); mapped by: %2")
        .arg(segmentAttachments(home))
        .arg(holders.isEmpty() ? QStringLiteral("no process") : holders.join(QStringLiteral(", ")));
}

// The number of processes waiting on a home's start guard.
int guardWaiters(const Home& home)
{
    const key_t key = ipcKey(QStringLiteral("qipc_systemsem_"), home.semaphoreKey());
    const int id = key == -1 ? -1 : ::semget(key, 1, 0);
    return id == -1 ? 0 : ::semctl(id, 0, GETNCNT);
}

// Removes a home's start guard. Only its creator removes it when it ends, so a killed creator leaves
// it behind; on a shared machine the test does not leave it to pile up.
void removeGuard(const Home& home)
{
    const key_t key = ipcKey(QStringLiteral("qipc_systemsem_"), home.semaphoreKey());
    const int id = key == -1 ? -1 : ::semget(key, 1, 0);
    if (id != -1)
        ::semctl(id, 0, IPC_RMID);
    QFile::remove(ipcFile(QStringLiteral("qipc_systemsem_"), home.semaphoreKey()));
}

bool bothDecided(const Instance& a, const Instance& b)
{
    return TestSupport::waitFor([&] { return a.decided() && b.decided(); }, 60000);
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir clips;
    QString clip;

    // Starts the program and kills it once its window shows.
    void killAnInstance(const Home& home)
    {
        Instance killed;
        killed.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(killed.showedWindow(), 60000);
        killed.signal(SIGKILL);
        QVERIFY(killed.process.waitForFinished(10000));
        // The system lets go of a killed process's attachment when it tears down its memory. Anyone
        // still reading that memory (a process monitor looking into /proc, say) puts the tear-down off
        // until after the process was reaped, so a busy machine may show it attached a moment longer.
        QTRY_VERIFY2_WITH_TIMEOUT(segmentAttachments(home) == 0, qPrintable(segmentHolders(home)), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        clip = TestSupport::makeClip(640, 360, true, clips.path(), QStringLiteral("given clip.mp4"));
        QVERIFY(!clip.isEmpty());
    }

    void twoStartsAtOnce_data()
    {
        QTest::addColumn<bool>("sameHome");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("windows");
        QTest::newRow("different homes: both windows") << false << 2 << 2;
        QTest::newRow("one home: one window and one box, ten rounds") << true << 10 << 1;
    }
    void twoStartsAtOnce()
    {
        QFETCH(bool, sameHome);
        QFETCH(int, rounds);
        QFETCH(int, windows);
        Home homeA;
        Home homeB;
        const Home& second = sameHome ? homeA : homeB;
        for (int round = 1; round <= rounds; ++round) {
            Instance a;
            Instance b;
            a.start(homeA);
            b.start(second);
            QVERIFY2(bothDecided(a, b), qPrintable(QStringLiteral("round %1").arg(round)));
            const int shown = int(a.showedWindow()) + int(b.showedWindow());
            const int boxes = int(a.showedBox()) + int(b.showedBox());
            QCOMPARE(shown, windows);
            QCOMPARE(boxes, 2 - windows);
            QCOMPARE(segmentAttachments(homeA), 1);
            // Boxes and windows alike end normally on SIGTERM; the marker goes with the last window.
            QVERIFY(a.terminate());
            QVERIFY(b.terminate());
            QCOMPARE(segmentAttachments(homeA), -1);
            QCOMPARE(segmentAttachments(homeB), -1);
        }
        QVERIFY(!QFile::exists(homeA.dumpFile()));
        QVERIFY(!QFile::exists(homeB.dumpFile()));
    }

    void aRefusedStartsBoxHoldsUpNoOtherStart()
    {
        Home home;
        Instance first;
        first.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(first.showedWindow(), 60000);

        Instance second;
        second.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(second.showedBox(), 60000);
        // While the second one's box is open, a third start is turned away with its own box.
        Instance third;
        third.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(third.showedBox(), 60000);
        QCOMPARE(second.process.state(), QProcess::Running);

        QVERIFY(second.terminate());
        QVERIFY(third.terminate());
        QVERIFY(!second.showedWindow());
        QVERIFY(!third.showedWindow());

        // The first instance was never touched.
        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(segmentAttachments(home), 1);
        QVERIFY(first.terminate());
        QVERIFY(!QFile::exists(home.dumpFile()));
        QCOMPARE(segmentAttachments(home), -1);
    }

    void aStartWaitingOnTheGuardEndsOnSigterm()
    {
        Home home;
        // The test holds the guard, as a start that hangs inside its check would.
        auto guard = std::make_unique<QSystemSemaphore>(home.semaphoreKey(), 1, QSystemSemaphore::Open);
        QVERIFY(guard->acquire());

        Instance waiting;
        waiting.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(guardWaiters(home) == 1, 60000);
        waiting.signal(SIGTERM);
        QVERIFY(waiting.process.waitForFinished(20000));
        QVERIFY(!waiting.decided());
        QCOMPARE(guardWaiters(home), 0);
        QVERIFY(!QFile::exists(home.dumpFile()));

        QVERIFY(guard->release());
        guard.reset();
        Instance next;
        next.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(next.showedWindow(), 60000);
        QVERIFY(next.terminate());
    }

    void theProgramStartsAgainAfterAKilledInstance()
    {
        Home home;
        killAnInstance(home);
        if (QTest::currentTestFailed())
            return;
        // The killed instance's marker outlives it, held by nobody (checked as it was killed).

        Instance next;
        next.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(next.showedWindow(), 60000);
        // And it is the one instance now: another start is turned away.
        Instance another;
        another.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(another.showedBox(), 60000);
        QVERIFY(another.terminate());
        QVERIFY(next.terminate());
        removeGuard(home);
    }

    void startsWithoutItsTranslations()
    {
        // A copy of the program with its "bin" folder but no "translations" (and no "icon") folder,
        // started from another working folder: it comes up (in English) and quits normally.
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("Vidmora"));
        QVERIFY(QFile::copy(TestSupport::ProgramPath(), exe));
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        const QString runBin = QFileInfo(TestSupport::ProgramPath()).absolutePath() + QStringLiteral("/bin/");
        for (const QString& name : {QStringLiteral("encoder.exe"), QStringLiteral("mediainfo.exe")})
            QVERIFY(QFile::link(QFileInfo(runBin + name).canonicalFilePath(), dir.filePath("bin/" + name)));

        Home home;
        Instance bare;
        bare.process.setWorkingDirectory(QDir::tempPath());
        bare.start(home, exe);
        QTRY_VERIFY_WITH_TIMEOUT(bare.showedWindow(), 60000);
        QCOMPARE(bare.process.state(), QProcess::Running);
        QVERIFY(bare.terminate());
    }

    // A guard whose semaphore or segment cannot be made (here: its key file is a link to nothing)
    // says nothing about another instance: the start logs it and shows its window.
    void aBrokenGuardLetsTheStartGoOn_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("logged");
        QTest::newRow("the marker segment") << "qipc_sharedmemory_" << "the instance marker cannot be made";
        QTest::newRow("the start guard") << "qipc_systemsem_" << "the start guard is not available";
    }
    void aBrokenGuardLetsTheStartGoOn()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, logged);
        Home home;
        const QString key = prefix.contains(QLatin1String("systemsem")) ? home.semaphoreKey() : home.segmentKey();
        const QString keyFile = ipcFile(prefix, key);
        QFile::remove(keyFile);
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("nothing-here")), keyFile));
        Instance start;
        start.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(start.decided(), 60000);
        QVERIFY(start.showedWindow());
        // The log's copy on standard error comes in its own time, not in step with the traces.
        QTRY_VERIFY_WITH_TIMEOUT(start.logged(logged), 30000);
        QVERIFY(start.terminate());
        QFile::remove(keyFile);
        QVERIFY(!QFile::exists(home.dumpFile()));
    }

    void givenFilesGoTheRoad_data()
    {
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("missing");
        QTest::newRow("first start") << false << false << false;
        QTest::newRow("first start, a relative path") << false << true << false;
        QTest::newRow("first start, a missing file") << false << false << true;
        QTest::newRow("a later start hands over") << true << false << false;
        QTest::newRow("a later start hands over a relative path") << true << true << false;
        QTest::newRow("a later start hands over a missing file") << true << false << true;
    }
    // The settings dialog (or the refusal box) of the given file is then open in the window; the
    // road itself is tested in-process.
    void givenFilesGoTheRoad()
    {
        QFETCH(bool, handOver);
        QFETCH(bool, relative);
        QFETCH(bool, missing);
        const QString path = missing ? clips.filePath(QStringLiteral("no such clip.mp4")) : clip;
        const QStringList args{relative ? QFileInfo(path).fileName() : path};
        Home home;
        Instance first;
        Instance later;
        Instance& withFiles = handOver ? later : first;
        withFiles.process.setWorkingDirectory(clips.path());
        if (handOver) {
            first.start(home);
            QTRY_VERIFY_WITH_TIMEOUT(first.showedWindow(), 60000);
            later.startWith(home, args);
            QVERIFY(later.process.waitForFinished(60000));
            QCOMPARE(later.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.process.exitCode(), 0);
            QVERIFY(later.handedOver());
            QVERIFY(!later.showedBox());
            QVERIFY(!later.showedWindow());
        } else {
            first.startWith(home, args);
        }
        QTRY_VERIFY_WITH_TIMEOUT(first.showedWindow(), 60000);
        if (missing) {
            QTRY_VERIFY_WITH_TIMEOUT(first.logged("AddVideo, refused, not a readable file:" + path), 60000);
            QVERIFY(!first.logged(kLoading));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(first.logged(QStringLiteral("Widget::on_btnAdd1File_clicked, open setting window.")), 60000);
            QVERIFY(first.logged(kLoading + path));
        }
        // The file came after the window.
        QVERIFY(first.out.indexOf(kWindowShown) < first.out.indexOf("inputFile:") || missing);
        QVERIFY(first.terminate());
        QVERIFY(!QFile::exists(home.dumpFile()));
    }

    // An instance that hangs does not take the files: the later start shows its box after a few
    // seconds, and the instance, going on, does not add them either.
    void aHungInstanceGivesTheBox()
    {
        Home home;
        Instance first;
        first.start(home);
        QTRY_VERIFY_WITH_TIMEOUT(first.showedWindow(), 60000);
        first.signal(SIGSTOP);
        Instance later;
        later.startWith(home, {clip});
        QTRY_VERIFY_WITH_TIMEOUT(later.showedBox(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(later.logged(QStringLiteral("the running instance does not answer")), 30000);
        QVERIFY(!later.handedOver());
        first.signal(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(first.logged(QStringLiteral("they are not added.")), 30000);
        QVERIFY(!first.logged(kLoading));
        QVERIFY(later.terminate());
        QVERIFY(first.terminate());
    }

    // A killed instance leaves its marker and its socket behind; a later start with files becomes the
    // instance, takes the socket over and opens its files itself.
    void aStartWithFilesTakesTheDeadInstancesPlace()
    {
        Home home;
        killAnInstance(home);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFileInfo::exists(home.handOverSocket()));

        Instance next;
        next.startWith(home, {clip});
        QTRY_VERIFY_WITH_TIMEOUT(next.showedWindow(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(next.logged(kLoading + clip), 60000);
        // It hears later starts on the socket it took over.
        Instance later;
        later.startWith(home, {clip});
        QVERIFY(later.process.waitForFinished(60000));
        QVERIFY(later.handedOver());
        QTRY_VERIFY_WITH_TIMEOUT(next.logged(QStringLiteral("1 file(s) handed over by a later start.")), 30000);
        QVERIFY(next.terminate());
        removeGuard(home);
    }

    void keysBelongToTheDataFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/.local/share/Vidmora"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b/.local/share/Vidmora"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("link"))));

        const QString key = SingleInstance::UserKey(QStringLiteral("Vidmora"), folder);
        QVERIFY(key.startsWith(QStringLiteral("Vidmora_")));
        QVERIFY(key.size() > QStringLiteral("Vidmora_").size());
        QCOMPARE(SingleInstance::UserKey(QStringLiteral("Vidmora"), dir.filePath(QStringLiteral("link/.local/share/Vidmora"))), key);
        QCOMPARE(SingleInstance::UserKey(QStringLiteral("Vidmora"), folder + QStringLiteral("/")), key);
        QVERIFY(SingleInstance::UserKey(QStringLiteral("Vidmora"), dir.filePath(QStringLiteral("b/.local/share/Vidmora"))) != key);
    }

    void theGuardInProcess()
    {
        const QString sem = QStringLiteral("VidmoraGuardTest-%1").arg(QCoreApplication::applicationPid());
        const QString seg = sem + QStringLiteral("-segment");
        auto owner = std::make_unique<SingleInstance>(sem, seg);
        QVERIFY(owner->Acquire());

        // Refused starts return at once, one after the other: none keeps the semaphore.
        SingleInstance second(sem, seg);
        QVERIFY(!second.Acquire());
        SingleInstance third(sem, seg);
        QVERIFY(!third.Acquire());

        owner.reset();
        SingleInstance after(sem, seg);
        QVERIFY(after.Acquire());
    }
};

VIDMORA_GUI_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
