// ctest-timeout: 300
// One running program per user, with the real executable: each start gets a home folder of its own
// (a fresh temporary one), so instances that other people or other test runs have open on this machine
// never meet these. Two starts with different homes both show their windows; two with the same home,
// started at once, give one window and one box (ten rounds in a row); a refused start's box holds up
// no other start; a start that waits on the guard ends on SIGTERM; after a normal quit and after a
// killed instance the program starts again. The guard itself is also tested in-process.

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QSystemSemaphore>
#include <QTemporaryDir>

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

QString programPath()
{
    const QByteArray dir = qgetenv("VIDMORA_RUN_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QStringLiteral("/Vidmora");
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../run/Vidmora"));
}

// A home folder for started copies of the program, and the guard's names that belong to it.
struct Home : TestSupport::ProgramHome
{
    Home() : ProgramHome(QStringLiteral("vidmora-instance-home")) {}
    QString semaphoreKey() const { return SingleInstance::UserKey(QStringLiteral("Vidmora"), dataFolder()); }
    QString segmentKey() const { return SingleInstance::UserKey(QStringLiteral("VidmoraObject"), dataFolder()); }
    QString dumpFile() const { return dataFolder() + QStringLiteral("/applogs/dump.log"); }
};

// A started copy of the program whose standard output is collected.
struct Instance
{
    QProcess process;
    QByteArray out;

    void start(const Home& home, const QString& program = programPath())
    {
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.start(program, QStringList());
    }
    bool showedBox() const { return out.contains(kAlreadyRunning); }
    bool showedWindow() const { return out.contains(kWindowShown); }
    bool decided() const { return showedBox() || showedWindow(); }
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

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(programPath()).isExecutable(),
                 qPrintable(programPath() + " is missing: build the Vidmora target first"));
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
        {
            Instance killed;
            killed.start(home);
            QTRY_VERIFY_WITH_TIMEOUT(killed.showedWindow(), 60000);
            killed.signal(SIGKILL);
            QVERIFY(killed.process.waitForFinished(10000));
        }
        // The killed instance's marker outlives it, held by nobody.
        QCOMPARE(segmentAttachments(home), 0);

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
        QVERIFY(QFile::copy(programPath(), exe));
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        const QString runBin = QFileInfo(programPath()).absolutePath() + QStringLiteral("/bin/");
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
