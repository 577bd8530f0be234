// ctest-timeout: 180
// One running program at a time: the real executable started again shows its box and ends with 0
// while the first instance runs on; a third start waits until the second one's box is gone; after a
// normal quit and after a killed instance the program starts again. The guard itself is also tested
// in-process with keys of its own.

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSharedMemory>
#include <QTemporaryDir>

#include "TestMain.h"
#include "ModalHelper.h"

#include "AppGlobals.h"
#include "SingleInstance.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

const char* const kAlreadyRunning = "Vidmora is already running.";

QString programPath()
{
    const QByteArray dir = qgetenv("VIDMORA_RUN_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QStringLiteral("/Vidmora");
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../run/Vidmora"));
}

// A started copy of the program whose standard output is collected.
struct Instance
{
    QProcess process;
    QByteArray out;

    void start(const QString& program = programPath())
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.start(program, QStringList());
    }
    bool saidAlreadyRunning() const { return out.contains(kAlreadyRunning); }
    void signal(int sig) { ::kill(static_cast<pid_t>(process.processId()), sig); }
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

// The marker segment's number of attached processes, or -1 when there is no segment. Looked up
// without attaching: a detach by the test would itself remove a segment nobody else holds.
int segmentAttachments()
{
    const QDir temp(QDir::tempPath());
    for (const QString& name :
         temp.entryList({QStringLiteral("qipc_sharedmemory_VidmoraObject*")}, QDir::Files)) {
        const key_t key = ::ftok(QFile::encodeName(temp.filePath(name)).constData(), 'Q');
        if (key == -1)
            continue;
        const int id = ::shmget(key, 0, 0);
        if (id == -1)
            continue;
        struct shmid_ds info {};
        if (::shmctl(id, IPC_STAT, &info) == 0)
            return static_cast<int>(info.shm_nattch);
    }
    return -1;
}

bool segmentExists()
{
    return segmentAttachments() >= 0;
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
        // A stale marker (nobody attached) is fine: the program removes it.
        QVERIFY2(segmentAttachments() <= 0, "another instance of the program is running on this machine");
    }
    void cleanup() { ModalHelper::closeAllModals(); }

    void aSecondStartShowsItsBoxAndEndsWhileTheFirstRunsOn()
    {
        Instance first;
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(segmentAttachments() >= 1, 20000);

        Instance second;
        second.start();
        QTRY_VERIFY_WITH_TIMEOUT(second.saidAlreadyRunning(), 20000);
        // Its box holds the start guard: a third start waits and shows nothing yet.
        Instance third;
        third.start();
        QTest::qWait(2000);
        QVERIFY(!third.saidAlreadyRunning());
        QCOMPARE(third.process.state(), QProcess::Running);

        // The second one's box goes away (the session asks it to end): it ends with 0 and the third
        // start gets its turn.
        second.signal(SIGTERM);
        QVERIFY(second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(third.saidAlreadyRunning(), 20000);
        third.signal(SIGTERM);
        QVERIFY(third.process.waitForFinished(10000));
        QCOMPARE(third.process.exitCode(), 0);

        // The first instance was never touched.
        QCOMPARE(first.process.state(), QProcess::Running);
        QVERIFY(!first.saidAlreadyRunning());
        QCOMPARE(segmentAttachments(), 1);

        // Ended by the session it quits normally, without a crash report.
        first.signal(SIGTERM);
        QVERIFY(first.process.waitForFinished(15000));
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        QVERIFY(!QFile::exists(QString::fromStdString(GetAppLogsDir()) + QStringLiteral("/dump.log")));
        QVERIFY(!segmentExists());
    }

    void theProgramStartsAgainAfterAKilledInstance()
    {
        {
            Instance killed;
            killed.start();
            QTRY_VERIFY_WITH_TIMEOUT(segmentAttachments() >= 1, 20000);
            killed.signal(SIGKILL);
            QVERIFY(killed.process.waitForFinished(10000));
        }
        // The killed instance's marker outlives it, held by nobody.
        QCOMPARE(segmentAttachments(), 0);

        Instance next;
        next.start();
        QTest::qWait(3000);
        QVERIFY(!next.saidAlreadyRunning());
        QCOMPARE(next.process.state(), QProcess::Running);
        // And it is the one instance now: another start is turned away.
        Instance another;
        another.start();
        QTRY_VERIFY_WITH_TIMEOUT(another.saidAlreadyRunning(), 20000);
        another.stop();
        next.stop();
        QCOMPARE(next.process.exitCode(), 0);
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

        Instance bare;
        bare.process.setWorkingDirectory(QDir::tempPath());
        bare.start(exe);
        QTRY_VERIFY_WITH_TIMEOUT(segmentAttachments() >= 1, 20000);
        QTest::qWait(1000);
        QCOMPARE(bare.process.state(), QProcess::Running);
        bare.signal(SIGTERM);
        QVERIFY(bare.process.waitForFinished(15000));
        QCOMPARE(bare.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bare.process.exitCode(), 0);
    }

    void theGuardInProcess()
    {
        const QString sem = QStringLiteral("VidmoraGuardTest-%1").arg(QCoreApplication::applicationPid());
        const QString seg = sem + QStringLiteral("-segment");
        auto owner = std::make_unique<SingleInstance>(sem, seg);
        int refused = 0;
        QVERIFY(owner->Acquire([&] { ++refused; }));
        QCOMPARE(refused, 0);

        SingleInstance second(sem, seg);
        QString title, text;
        ModalHelper::onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(!second.Acquire([&] {
            ++refused;
            QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                            QStringLiteral("程序己运行!"), QMessageBox::Ok, nullptr);
            box.exec();
        }));
        QCOMPARE(refused, 1);
        QCOMPARE(title, QStringLiteral("提示"));

        owner.reset();
        SingleInstance after(sem, seg);
        QVERIFY(after.Acquire([&] { ++refused; }));
        QCOMPARE(refused, 1);
    }
};

VIDMORA_GUI_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
