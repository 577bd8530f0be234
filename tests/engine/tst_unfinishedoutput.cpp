// ctest-labels: slow
// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
// Outputs the real encoder could not finish, although it exits 0 after them: the disk full at points of
// the output in every container (a stand-in that makes the output's writes fail from a given byte on,
// and a small file system), and an output that loses its read permission while it is written, by a user
// who is not root. An untouched run in every container completes.
#include "tests/common/TestMain.h"

#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "tests/common/Clips.h"
#include "tests/common/OrdinaryUser.h"
#include "tests/common/TmpfsMount.h"
#include "tests/engine/JobTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace JobTest;

namespace {

// The clip every run encodes: 2 s of 640x360 video with audio.
TestSupport::Clip clipShape()
{
    return TestSupport::Clip(640, 360, 2.0);
}

const double kClipSeconds = 2.0;

// While it lives, the encoders started are given the stand-in full disk: their writes to `output`
// fail from byte `from` on (-1: never), or are lost without a word when `silent`; `tally`, when given,
// learns how many bytes they wrote.
class FullDisk
{
public:
    FullDisk(const QString& output, qint64 from, const QString& tally = QString(), bool silent = false)
    {
        qputenv("VIDMORA_NOSPACE_FILE", QFile::encodeName(output));
        qputenv("VIDMORA_NOSPACE_FROM", QByteArray::number(from < 0 ? LLONG_MAX : from));
        if (!tally.isEmpty())
            qputenv("VIDMORA_NOSPACE_TALLY", QFile::encodeName(tally));
        if (silent)
            qputenv("VIDMORA_NOSPACE_SILENT", "1");
        qputenv("LD_PRELOAD", VIDMORA_NOSPACE_PRELOAD);
    }
    ~FullDisk()
    {
        qunsetenv("LD_PRELOAD");
        qunsetenv("VIDMORA_NOSPACE_FILE");
        qunsetenv("VIDMORA_NOSPACE_FROM");
        qunsetenv("VIDMORA_NOSPACE_TALLY");
        qunsetenv("VIDMORA_NOSPACE_SILENT");
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

bool endsWithin(const std::shared_ptr<JobV3>& job, int ms)
{
    return TestSupport::waitFor([&] { return !job->IsRunning(); }, ms);
}

// The job of a real encode at quality 95, once it has ended; null when it could not be started or did
// not end.
std::shared_ptr<JobV3> encode(const QString& input, const QString& output)
{
    return realEncode(input, output, 60000);
}

// Checks that the job failed after the encoder's clean exit, because the encoder could not write the
// output for the reason `cause`.
void verifyCouldNotWrite(const std::shared_ptr<JobV3>& job, const QString& cause)
{
    QVERIFY(job);
    // The encoder itself ends as after a whole run.
    QCOMPARE(job->GetLastExitCode(), 0);
    QVERIFY(job->IsFailed());
    QVERIFY(job->IsStopped());
    QVERIFY(!job->IsCompleted());
    QVERIFY(job->GetProgressState().failed);
    QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
    const QString line = failureLine(job);
    QVERIFY2(line.startsWith(failureLineOf(job, 0, QStringLiteral("the encoder could not write the output: "))) &&
                 line.endsWith(QStringLiteral(": ") + cause),
             qPrintable(line));
}

// What an untouched run writes: all its writes to the output together, and the output's size.
struct Untouched
{
    qint64 written = 0;
    qint64 size = 0;
};

} // namespace

class TestUnfinishedOutput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // What an untouched run writes, by container, measured once.
    QMap<QString, Untouched> m_untouched;
    // The ordinary user's run of this program, where the test runs as root; laid out once.
    std::unique_ptr<TestSupport::OrdinaryUser> m_user;

    // An untouched run into a container, with the stand-in loaded and never full: it completes, and the
    // stand-in counts its writes.
    void measureUntouched(const QString& extension, Untouched& result)
    {
        if (m_untouched.contains(extension)) {
            result = m_untouched.value(extension);
            return;
        }
        const QString folder = m_dir.filePath(QStringLiteral("untouched-") + extension);
        const QString input = TestSupport::makeClip(clipShape(), folder, QStringLiteral("in.mp4"));
        QVERIFY(!input.isEmpty());
        const QString output = folder + QStringLiteral("/in_output.") + extension;
        const QString tally = folder + QStringLiteral("/written");
        std::shared_ptr<JobV3> job;
        {
            FullDisk never(output, -1, tally);
            job = encode(input, output);
        }
        verifyCompleted(job, output, kClipSeconds);
        if (QTest::currentTestFailed())
            return;
        result.written = TestSupport::fileBytes(tally).trimmed().toLongLong();
        result.size = QFileInfo(output).size();
        // The stand-in saw every byte of the output (an MP4's index moved to the front: more).
        QVERIFY2(result.size > 10000 && result.written >= result.size,
                 qPrintable(QStringLiteral("%1 written, %2 in the file").arg(result.written).arg(result.size)));
        m_untouched.insert(extension, result);
    }

private slots:
    // The disk fills at a point of the output: at a share of its size, at its last byte, or on a file
    // system one page too small for it. The encoder writes the output's end only at its trailer (the
    // whole body fits its buffers), reports that it could not, and exits 0: an MP4 then has no index
    // and plays nowhere, the other containers are cut short or lack their end, while the encoder's
    // clock is full. The run fails with the encoder's report as its reason. The writes are counted
    // wherever they land, so an MP4's points past 100 % of its size fall into the pass that moves its
    // index to the front, which a copy-on-write file system needs room for again.
    void aFullDiskFailsTheRun_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("point");   // "untouched", "share" (of the size), "last byte", "small file system"
        QTest::addColumn<double>("share");

        for (const char* extension : {"mp4", "mkv", "flv", "avi", "ts"}) {
            const QString e = QString::fromLatin1(extension);
            QTest::newRow(qPrintable(e + QStringLiteral(", untouched"))) << e << "untouched" << 0.0;
            QTest::newRow(qPrintable(e + QStringLiteral(", full at 50 % of its size"))) << e << "share" << 0.5;
            QTest::newRow(qPrintable(e + QStringLiteral(", full at 99 % of its size"))) << e << "share" << 0.99;
            QTest::newRow(qPrintable(e + QStringLiteral(", full at the last byte written"))) << e << "last byte" << 0.0;
            QTest::newRow(qPrintable(e + QStringLiteral(", on a small file system"))) << e << "small file system" << 0.0;
        }
        QTest::newRow("mp4, full while its index moves to the front, at 150 % of its size") << "mp4" << "share" << 1.5;
        QTest::newRow("mp4, full while its index moves to the front, at 175 % of its size") << "mp4" << "share" << 1.75;
    }

    void aFullDiskFailsTheRun()
    {
        QFETCH(QString, extension);
        QFETCH(QString, point);
        QFETCH(double, share);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("full%1").arg(++round));
        const QString input = TestSupport::makeClip(clipShape(), folder, QStringLiteral("in.mp4"));
        QVERIFY(!input.isEmpty());
        const QString outFolder = folder + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(outFolder));
        const QString output = outFolder + QStringLiteral("/in_output.") + extension;
        if (point == "untouched") {
            verifyCompleted(encode(input, output), output, kClipSeconds);
            return;
        }

        Untouched untouched;
        measureUntouched(extension, untouched);
        if (QTest::currentTestFailed())
            return;
        std::shared_ptr<JobV3> job;
        std::unique_ptr<TestSupport::TmpfsMount> small;
        if (point == "small file system") {
            // The file system's room comes in pages; one page less than the whole output needs.
            const qint64 page = ::sysconf(_SC_PAGESIZE);
            const qint64 room = (untouched.size + page - 1) / page * page - page;
            small = std::make_unique<TestSupport::TmpfsMount>(outFolder, "size=" + QByteArray::number(room));
            if (!small->mounted)
                QSKIP(qPrintable(QStringLiteral("no small file system could be mounted: %1").arg(small->failure)));
            job = encode(input, output);
        } else {
            const qint64 from = point == "last byte" ? untouched.written - 1 : qint64(untouched.size * share);
            QVERIFY2(from > 0 && from < untouched.written, qPrintable(QString::number(from)));
            FullDisk full(output, from);
            job = encode(input, output);
        }
        verifyCouldNotWrite(job, QStringLiteral("No space left on device"));
    }

    // A disk that loses the output's end without a word: the encoder reports nothing, exits 0 and its
    // clock is full; the output's own length, as the prober reads it, tells that it is cut short. (An
    // MKV or FLV file cut short keeps the full duration its header announces, so the prober cannot
    // tell; their disk full is known by the encoder's report.)
    void aSilentlyLostEndFailsTheRun_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("lasts"); // the reason's length; empty: any
        QTest::newRow("mp4, no index: no length at all") << "mp4" << "0.00";
        QTest::newRow("avi") << "avi" << "";
        QTest::newRow("ts") << "ts" << "";
    }

    void aSilentlyLostEndFailsTheRun()
    {
        QFETCH(QString, extension);
        QFETCH(QString, lasts);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("lost%1").arg(++round));
        const QString input = TestSupport::makeClip(clipShape(), folder, QStringLiteral("in.mp4"));
        QVERIFY(!input.isEmpty());
        const QString output = folder + QStringLiteral("/in_output.") + extension;
        Untouched untouched;
        measureUntouched(extension, untouched);
        if (QTest::currentTestFailed())
            return;
        std::shared_ptr<JobV3> job;
        {
            FullDisk lost(output, untouched.size / 5, QString(), true);
            job = encode(input, output);
        }
        QVERIFY(job);
        QCOMPARE(job->GetLastExitCode(), 0);
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        const QString line = failureLine(job);
        const QString head = failureLineOf(job, 0, QStringLiteral("the output is short: it lasts ") + lasts);
        QVERIFY2(line.startsWith(head) && line.endsWith(QStringLiteral(" s of the probed 2.00 s")), qPrintable(line));
        // What was written stays for the user.
        QCOMPARE(QFileInfo(output).size(), untouched.size / 5);
    }

    // The output loses its read permission while the encoder writes it, by the hand of its owner, an
    // ordinary user (root reads and writes whatever the permissions say). An MP4's index cannot be
    // moved to the front then: the encoder cannot open the file again, leaves it without an index and
    // exits 0, and the run fails. A Matroska file is never read back: it is whole, and the run
    // completes, although its length cannot be checked. Where the test runs as root, the program runs
    // as "nobody" in a child of this test, from a copy that user can reach wherever the build and the
    // temporary folder lie; where that cannot be, the row is skipped and says why.
    void anOutputMadeUnreadableWhileWritten_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("completes");
        QTest::newRow("mp4, write-only (0200)") << "mp4" << 0200 << false;
        QTest::newRow("mp4, no permission at all (0000)") << "mp4" << 0 << false;
        QTest::newRow("mkv, no permission at all (0000)") << "mkv" << 0 << true;
    }

    void anOutputMadeUnreadableWhileWritten()
    {
        QFETCH(QString, extension);
        QFETCH(int, mode);
        QFETCH(bool, completes);

        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments{QStringLiteral("unreadableOutputChild")};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        QString place = QDir::tempPath();
        if (::geteuid() == 0) {
            if (!m_user)
                m_user = std::make_unique<TestSupport::OrdinaryUser>();
            if (!m_user->failure().isEmpty())
                QSKIP(qPrintable(QStringLiteral("the test runs as root, and ") + m_user->failure()));
            uid = m_user->uid();
            gid = m_user->gid();
            program = m_user->program();
            arguments = m_user->arguments(arguments);
            env = m_user->environment(env);
            place = m_user->folder();
        }
        // A folder of the ordinary user's own.
        QTemporaryDir shared(place + QStringLiteral("/vidmora-unreadable-XXXXXX"));
        QVERIFY(shared.isValid());
        QCOMPARE(::chown(QFile::encodeName(shared.path()).constData(), uid, gid), 0);
        const QString input = TestSupport::makeClip(clipShape(), shared.path(), QStringLiteral("in.mp4"));
        QVERIFY(!input.isEmpty());
        QVERIFY(QFile::setPermissions(input, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ReadOther));
        const QString output = shared.path() + QStringLiteral("/in_output.") + extension;

        QProcess child;
        child.setWorkingDirectory(shared.path());
        env.insert(QStringLiteral("VIDMORA_TEST_UNREADABLE_INPUT"), input);
        env.insert(QStringLiteral("VIDMORA_TEST_UNREADABLE_OUTPUT"), output);
        env.insert(QStringLiteral("VIDMORA_TEST_UNREADABLE_MODE"), QString::number(mode, 8));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, arguments);
        QVERIFY(child.waitForFinished(120000));
        const QString said = QString::fromUtf8(child.readAll());
        auto saidLine = [&](const QString& key) {
            const int at = said.indexOf(QStringLiteral("child: ") + key + QLatin1Char('='));
            if (at < 0)
                return QString();
            const int begin = at + 8 + key.size();
            return said.mid(begin, said.indexOf(QLatin1Char('\n'), begin) - begin);
        };
        QVERIFY2(saidLine(QStringLiteral("held")) == QLatin1String("1"), qPrintable(said));
        QCOMPARE(saidLine(QStringLiteral("exit code")), QStringLiteral("0"));
        // Taken away indeed: the owner cannot read the file.
        QCOMPARE(saidLine(QStringLiteral("readable")), QStringLiteral("0"));
        QCOMPARE(saidLine(QStringLiteral("completed")), completes ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(saidLine(QStringLiteral("failed")), completes ? QStringLiteral("0") : QStringLiteral("1"));
        const QString failure = saidLine(QStringLiteral("failure"));
        if (completes) {
            QCOMPARE(failure, QString());
            QCOMPARE(saidLine(QStringLiteral("unchecked")),
                     QStringLiteral("the output cannot be read: Permission denied"));
        } else {
            QVERIFY2(failure.endsWith(QStringLiteral(", exit code:0, the encoder could not write the output: Error writing "
                                                     "trailer of %1: Permission denied")
                                          .arg(output)),
                     qPrintable(failure));
        }
    }

    // The program's side of anOutputMadeUnreadableWhileWritten, as the ordinary user: the encoder is
    // held once it has opened the output, the output's permissions are taken away, and it goes on.
    void unreadableOutputChild()
    {
        const QString input = qEnvironmentVariable("VIDMORA_TEST_UNREADABLE_INPUT");
        if (input.isEmpty())
            QSKIP("runs only as the child of anOutputMadeUnreadableWhileWritten");
        const QString output = qEnvironmentVariable("VIDMORA_TEST_UNREADABLE_OUTPUT");
        const mode_t mode = static_cast<mode_t>(qEnvironmentVariable("VIDMORA_TEST_UNREADABLE_MODE").toInt(nullptr, 8));
        std::shared_ptr<JobV3> job = startRealEncode(input, output);
        QVERIFY(job);
        QVERIFY(TestSupport::waitFor(
            [&] { return !job->IsRunning() || (job->GetPid() > 0 && QFileInfo::exists(output)); }, 60000));
        const int pid = job->GetPid();
        const bool held = job->IsRunning() && pid > 0 && pauseProcess(pid);
        if (held) {
            ::chmod(QFile::encodeName(output).constData(), mode);
            resumeProcess(pid);
        }
        QVERIFY(endsWithin(job, 60000));
        const bool readable = ::access(QFile::encodeName(output).constData(), R_OK) == 0;
        const QString log = TestSupport::infoLogText();
        const QString unchecked = QStringLiteral("the length of the output could not be checked (");
        const int at = log.indexOf(unchecked);
        const QString uncheckedWhy =
            at < 0 ? QString() : log.mid(at + unchecked.size()).section(QStringLiteral("); the encoder exited 0"), 0, 0);
        std::printf("child: held=%d\nchild: exit code=%d\nchild: readable=%d\nchild: completed=%d\nchild: failed=%d\n"
                    "child: failure=%s\nchild: unchecked=%s\n",
                    held, job->GetLastExitCode(), readable, job->IsCompleted(), job->IsFailed(),
                    failureLine(job).toUtf8().constData(), uncheckedWhy.toUtf8().constData());
        std::fflush(stdout);
    }
};

VIDMORA_TEST_MAIN(TestUnfinishedOutput)
#include "tst_unfinishedoutput.moc"
