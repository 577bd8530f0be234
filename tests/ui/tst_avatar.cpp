// ctest-timeout: 300
// The avatar decoder: the real decoder program on the files avatars come as and on small files that
// announce or cost far more than a label could show (a GIF with a huge screen, an ICO around a huge
// PNG, a progressive JPEG with a repeated scan, PNGs past the pixel bound); decoders that hang, flood,
// lie or crash, each ended within its bound; each bound of the real decoder (processor time, address
// space, the wait for its answer) at work; the decoder's start (default signal actions, the parent's
// process id); and the real program, with such an avatar in its account folder, ending on SIGTERM
// while the avatar is decoded and taking its decoder along when it is killed while the decoder starts.
#include <QApplication>

#include "tests/common/ProgramHome.h"
#include "tests/common/SignalFaults.h"
#include "tests/common/TestMain.h"
#include "tests/ui/AvatarFiles.h"
#include "tests/ui/LoopGaps.h"
#include "ui/AvatarDecoder.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace AvatarFiles;

// A decoder of the test's own: a shell script with `body`.
QString scriptDecoder(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    TestSupport::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The processes whose parent is `parent` and whose program is `program`'s file.
QList<qint64> childrenRunning(qint64 parent, const QString& program)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the command may hold blanks and brackets.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.value(1).toLongLong() == parent &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == wanted)
            found << pid.toLongLong();
    }
    return found;
}

// The decoder's processor time runs out, or on cores too busy to give it that time, the wait for it.
const char* const kPastItsTime =
    "the decoder used up its 2 s of processor time|the decoder gave no answer within 10 s";

bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), or 0 when there is no such process.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int at = text.lastIndexOf(')') + 2;
    return at >= 2 && at < text.size() ? text.at(at) : 0;
}

// The processor time a process has used so far (user and system), in milliseconds; 0 when there is no
// such process.
qint64 processorTimeMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // After the command: the state is the 3rd field, utime and stime the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Still running or stopped: an orphan that has ended may stay a zombie, where nobody reaps it.
bool processRunning(qint64 pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// A child of `parent` that runs the program named `name` (the system's short name of the program,
// which the exec gives it), from any of the parent's threads; 0 when there is none.
qint64 childNamed(qint64 parent, const QByteArray& name)
{
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(parent)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(parent).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                return pid.trimmed().toLongLong();
        }
    }
    return 0;
}

// One line of a /proc/<pid>/status or /proc/<pid>/limits text by how it starts, its values split at
// blanks after that start; empty when it has none.
QList<QByteArray> procLine(const QByteArray& text, const QByteArray& start)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(start))
            return line.mid(start.size()).simplified().split(' ');
    return {};
}

// A process that the test started (or found) and that must not outlive the test, whatever fails.
struct EndedAtTheEnd
{
    qint64 pid = 0;
    QByteArray name;
    ~EndedAtTheEnd()
    {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid > 1 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// Whether the decoder bounds its address space: the sanitizers reserve terabytes of it for
// themselves, and their builds (this test's too) go without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceBounded = false;
#else
constexpr bool kAddressSpaceBounded = true;
#endif
#else
constexpr bool kAddressSpaceBounded = true;
#endif

} // namespace

class TestAvatar : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    QString path(const QString& name) const { return files.filePath(name); }

    // Decodes `file` with `decoder` for at most `asked` pixels while the loop turns: the picture and
    // the reason, and the longest stall of the thread and the growth of its peak memory meanwhile.
    struct Outcome
    {
        bool answered = false;
        QImage picture;
        QString refusal;
        qint64 longestGapMs = 0;
        qint64 peakGrowthKiB = 0;
    };
    static Outcome decode(AvatarDecoder& decoder, const QString& file, const QSize& asked, int waitMs = 30000)
    {
        Outcome outcome;
        QSignalSpy spy(&decoder, &AvatarDecoder::decoded);
        LoopGaps::Watch watch;
        decoder.start(file, asked);
        outcome.answered = spy.wait(waitMs);
        outcome.longestGapMs = watch.longestGapMs();
        outcome.peakGrowthKiB = watch.peakGrowthKiB();
        if (outcome.answered && spy.size() == 1) {
            outcome.picture = spy.at(0).at(0).value<QImage>();
            outcome.refusal = spy.at(0).at(1).toString();
        }
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY2(QFileInfo(AvatarDecoder::DefaultProgram()).isExecutable(),
                 qPrintable(AvatarDecoder::DefaultProgram() + " is missing: build the avatar-decoder target"));
        QVERIFY2(LoopGaps::resetPeak(), "the peak memory of the process cannot be set back");
    }

    // Every file passes the download's size cap; the name says JPEG whatever the content.
    void theDecoderAnswersOnlyWithAPictureOfTheSizeAsked_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // the file's; "<none>": no file, "<fifo>": a named pipe
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("answered");    // invalid: no picture
        QTest::addColumn<QString>("refusal");   // how the reason starts (a pattern)

        const QSize label(30, 30);
        QTest::newRow("a PNG photo") << photoPng() << label << QSize(30, 22) << QString();
        QTest::newRow("a JPEG photo") << photoJpeg() << label << QSize(30, 22) << QString();
        QTest::newRow("a JPEG photo at a screen scale of 2") << photoJpeg() << label * 2 << QSize(60, 45) << QString();
        QTest::newRow("smaller than asked is not enlarged") << blankPng(20, 10) << label << QSize(20, 10) << QString();
        QTest::newRow("the most pixels allowed") << blankPng(4096, 4096) << label << QSize(30, 30) << QString();
        QTest::newRow("a long strip") << blankPng(16000, 1) << label << QSize(30, 1) << QString();
        QTest::newRow("one row more than allowed")
            << blankPng(4096, 4097) << label << QSize() << "a picture of 4096 x 4097 pixels is too large";
        QTest::newRow("20000 x 20000 in a small file")
            << blankPng(20000, 20000) << label << QSize() << "a picture of 20000 x 20000 pixels is too large";
        QTest::newRow("a GIF of 35 bytes with a screen of 16383 x 16383")
            << hugeScreenGif() << label << QSize() << "not a JPEG or PNG picture";
        QTest::newRow("an ICO of 16 x 16 around a PNG of 20000 x 20000")
            << icoAroundHugePng() << label << QSize() << "not a JPEG or PNG picture";
        QTest::newRow("a progressive JPEG of 4096 x 4096 with its last scan 2000 times more")
            << progressiveJpegWithRepeatedScan(2000) << label << QSize()
            << kPastItsTime;
        QTest::newRow("a JPEG cut short in its header")
            << photoJpeg().left(100) << label << QSize() << "no picture of a known size";
        QTest::newRow("a PNG cut short after its header")
            << photoPng().left(photoPng().indexOf("IDAT") + 8) << label << QSize() << "unreadable picture";
        QTest::newRow("not a picture") << QByteArray("<html>404</html>") << label << QSize()
                                       << "not a JPEG or PNG picture";
        QTest::newRow("an empty file") << QByteArray() << label << QSize() << "not a JPEG or PNG picture";
        QTest::newRow("no file") << QByteArray("<none>") << label << QSize() << "the file cannot be opened";
        QTest::newRow("a named pipe that nobody writes")
            << QByteArray("<fifo>") << label << QSize() << "not a regular file";
    }
    void theDecoderAnswersOnlyWithAPictureOfTheSizeAsked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, asked);
        QFETCH(QSize, answered);
        QFETCH(QString, refusal);
        const QString file = path(QStringLiteral("faceimg.jpg"));
        QFile::remove(file);
        if (bytes == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (bytes != "<none>")
            QVERIFY(TestSupport::WriteFile(file, bytes));
        QVERIFY(bytes.size() <= 4 * 1024 * 1024);

        AvatarDecoder decoder;
        const Outcome got = decode(decoder, file, asked);
        QVERIFY(got.answered);
        QCOMPARE(got.picture.isNull() ? QSize() : got.picture.size(), answered);
        QVERIFY2(QRegularExpression(QStringLiteral("\\A(?:") + refusal + QStringLiteral(")")).match(got.refusal).hasMatch(),
                 qPrintable(got.refusal));
        QCOMPARE(got.refusal.isEmpty(), refusal.isEmpty());
        QVERIFY(!decoder.busy());
        // The thread went on, and the decode's memory was not this process's (a decode of the GIF's
        // screen takes 1 GiB, of the ICO's picture 2 GiB).
        QVERIFY2(got.longestGapMs < 3000, qPrintable(QString::number(got.longestGapMs)));
        QVERIFY2(got.peakGrowthKiB < 32 * 1024, qPrintable(QString::number(got.peakGrowthKiB)));
        if (!answered.isValid())
            return;
        // The colours of the file, not a blank of the right size.
        const QColor centre = got.picture.pixelColor(got.picture.width() / 2, got.picture.height() / 2);
        const QColor expected = bytes == photoJpeg()       ? QColor(40, 90, 200)
                                : bytes == photoPng() ? QColor(200, 40, 40)
                                                           : QColor(Qt::black);
        QVERIFY2(qAbs(centre.red() - expected.red()) < 12 && qAbs(centre.green() - expected.green()) < 12 &&
                     qAbs(centre.blue() - expected.blue()) < 12,
                 qPrintable(centre.name()));
    }

    // Decoders that do not answer as they should: each ends within its bound, with no picture and a
    // reason, and leaves no process behind.
    void aDecoderThatFailsIsEndedWithinItsBound_data()
    {
        QTest::addColumn<QByteArray>("script");  // empty: no decoder at all
        QTest::addColumn<QString>("refusal");

        QTest::newRow("hangs") << QByteArray("echo $$ > \"$0.pid\"; exec sleep 1000")
                               << "the decoder gave no answer within 2 s";
        QTest::newRow("answers without end") << QByteArray("echo $$ > \"$0.pid\"; exec cat /dev/zero")
                                             << "the decoder's answer is longer than a picture of 30 x 30 pixels";
        QTest::newRow("answers a picture larger than asked")
            << QByteArray("printf 'VAP1\\100\\0\\0\\0\\1\\0\\0\\0'; head -c 256 /dev/zero")
            << "the decoder answered a picture of 64 x 1 pixels, not at most 30 x 30";
        QTest::newRow("answers fewer pixels than it says")
            << QByteArray("printf 'VAP1\\2\\0\\0\\0\\2\\0\\0\\0'; head -c 15 /dev/zero")
            << "the decoder's answer has 27 bytes, not those of 2 x 2 pixels";
        QTest::newRow("answers something else") << QByteArray("echo hello") << "the decoder's answer is no picture";
        QTest::newRow("refuses with a long, odd line")
            << QByteArray("printf 'no\\033[31m thanks'; head -c 2000 /dev/zero | tr '\\0' x; exit 2")
            << "no?[31m thanksxxx";
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << "the decoder ended abnormally";
        QTest::newRow("fails") << QByteArray("exit 7") << "the decoder failed with exit status 7";
        QTest::newRow("is missing") << QByteArray() << "the decoder did not start";
    }
    void aDecoderThatFailsIsEndedWithinItsBound()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString program = script.isEmpty() ? dir.filePath(QStringLiteral("nothing-here"))
                                                 : scriptDecoder(dir, QStringLiteral("decoder"), script);
        const QString file = path(QStringLiteral("photo.png"));
        QVERIFY(TestSupport::WriteFile(file, photoPng()));

        QElapsedTimer clock;
        clock.start();
        AvatarDecoder decoder(nullptr, program, 2000);
        const Outcome got = decode(decoder, file, QSize(30, 30));
        QVERIFY(got.answered);
        QVERIFY(got.picture.isNull());
        QVERIFY2(got.refusal.startsWith(refusal), qPrintable(got.refusal));
        QVERIFY2(got.refusal.size() <= 512, qPrintable(QString::number(got.refusal.size())));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(got.longestGapMs < 3000, qPrintable(QString::number(got.longestGapMs)));
        // A decoder that was ended is gone once the system has taken it down.
        const QByteArray pid = TestSupport::fileBytes(program + QStringLiteral(".pid")).trimmed();
        if (!pid.startsWith('<'))
            QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid.toLongLong()), 10000);
    }

    // The decoder gets only its standard input, output and error, whatever this program has open that
    // is not close-on-exec. A stand-in decoder lists its own descriptors with the shell's built-in
    // commands and refuses with that list as its line; it is a shell started by the script with
    // `exec`, since the shell that reads a script keeps the script open.
    void theDecoderGetsOnlyTheStandardDescriptors()
    {
        QTemporaryDir dir;
        const QString program = scriptDecoder(
            dir, QStringLiteral("decoder"),
            "exec /bin/sh -c 'printf descriptors:; for f in /proc/self/fd/*; do if [ -e \"$f\" ]; then"
            " printf \" %s\" \"${f##*/}\"; fi; done; exit 2'");
        const QString file = path(QStringLiteral("photo.png"));
        QVERIFY(TestSupport::WriteFile(file, photoPng()));

        // Not close-on-exec: /dev/null opened plainly and both ends of a plain pipe.
        int open[3] = {::open("/dev/null", O_RDONLY), -1, -1};
        QVERIFY(open[0] >= 0);
        QVERIFY(::pipe(open + 1) == 0);
        const auto closeThem = qScopeGuard([&open] {
            for (int fd : open)
                ::close(fd);
        });
        AvatarDecoder decoder(nullptr, program);
        const Outcome got = decode(decoder, file, QSize(30, 30));
        QVERIFY(got.answered);
        QCOMPARE(got.refusal, QStringLiteral("descriptors: 0 1 2"));
    }

    // A decode under way ends with its decoder object (the window that goes) and when another starts;
    // neither brings an answer of the decode before.
    void aDecodeUnderWayEndsWithItsDecoder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the decoder goes") << "destroyed";
        QTest::newRow("it is cancelled") << "cancelled";
        QTest::newRow("another decode starts") << "restarted";
    }
    void aDecodeUnderWayEndsWithItsDecoder()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString program = scriptDecoder(
            dir, QStringLiteral("decoder"),
            "if [ \"$1\" = slow ]; then echo $$ > \"$0.pid\"; exec sleep 1000; fi; exec \"" +
                QFile::encodeName(AvatarDecoder::DefaultProgram()) + "\" \"$@\"");
        QVERIFY(TestSupport::WriteFile(path(QStringLiteral("photo.png")), photoPng()));
        auto decoder = std::make_unique<AvatarDecoder>(nullptr, program);
        QSignalSpy spy(decoder.get(), &AvatarDecoder::decoded);
        decoder->start(QStringLiteral("slow"), QSize(30, 30));
        const QString pidFile = program + QStringLiteral(".pid");
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::fileBytes(pidFile).endsWith('\n'), 20000);
        const qint64 pid = TestSupport::fileBytes(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0 && processExists(pid));
        if (how == "destroyed") {
            decoder.reset();
            // Taken down and waited for before the object is gone.
            QVERIFY(!processExists(pid));
            return;
        }
        if (how == "cancelled")
            decoder->cancel();
        else
            decoder->start(path(QStringLiteral("photo.png")), QSize(30, 30));
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
        if (how == "restarted") {
            QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 20000);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).value<QImage>().size(), QSize(30, 22));
        } else {
            QVERIFY(!decoder->busy());
            // Once the end of the decoder has reached the object (its process handle goes then), no
            // answer came of it.
            QTRY_VERIFY_WITH_TIMEOUT(decoder->findChildren<QProcess*>().isEmpty(), 10000);
            QCOMPARE(spy.size(), 0);
        }
    }

    // Each bound of the real decoder ends it on its own, on a progressive JPEG that would cost it far
    // more processor time than it has: with a wait for its answer far longer than its processor time,
    // that time ends it; its address space is bounded while it runs; stopped, so that it uses no
    // processor time, the wait for its answer ends it. In each case it leaves no process behind.
    void eachBoundOfTheDecoderEndsIt_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("refusal");  // empty: cancelled once its limits are read
        QTest::newRow("processor time") << "cpu" << 120000 << "the decoder used up its 2 s of processor time";
        QTest::newRow("address space") << "memory" << AvatarReply::kWaitMs << QString();
        QTest::newRow("the wait for its answer") << "wall" << 3000 << "the decoder gave no answer within 3 s";
    }
    void eachBoundOfTheDecoderEndsIt()
    {
        QFETCH(QString, bound);
        QFETCH(int, waitMs);
        QFETCH(QString, refusal);
        const QString file = path(QStringLiteral("progressive.jpg"));
        QVERIFY(TestSupport::WriteFile(file, progressiveJpegWithRepeatedScan(2000)));
        AvatarDecoder decoder(nullptr, AvatarDecoder::DefaultProgram(), waitMs);
        QSignalSpy spy(&decoder, &AvatarDecoder::decoded);
        decoder.start(file, QSize(30, 30));
        qint64 pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = childNamed(QCoreApplication::applicationPid(), "avatar-decoder")) != 0 ||
                                     !spy.isEmpty(),
                                 20000);
        QVERIFY2(pid != 0, "the decoder ended before it was seen");
        const EndedAtTheEnd guard{pid, "avatar-decoder"};
        if (bound == "memory") {
            // Its own bounds are set first thing, before it reads the file; until then it runs with
            // this program's. A decoder at work on the picture has set them.
            QTRY_VERIFY_WITH_TIMEOUT(processorTimeMs(pid) >= 300 || !spy.isEmpty(), 20000);
            QVERIFY2(spy.isEmpty(), qPrintable(spy.value(0).value(1).toString()));
            const QByteArray limits = TestSupport::fileBytes(QStringLiteral("/proc/%1/limits").arg(pid));
            QCOMPARE(procLine(limits, "Max cpu time").mid(0, 2),
                     (QList<QByteArray>{QByteArray::number(AvatarReply::kCpuSeconds),
                                        QByteArray::number(AvatarReply::kCpuSeconds + 1)}));
            const QByteArray expected = kAddressSpaceBounded ? QByteArray::number(AvatarReply::kMemoryBytes)
                                                             : QByteArray("unlimited");
            const QList<QByteArray> addressSpace = procLine(limits, "Max address space");
            QCOMPARE(addressSpace.value(0), expected);
            QCOMPARE(addressSpace.value(1), expected);
            QCOMPARE(procLine(limits, "Max core file size").mid(0, 2), (QList<QByteArray>{"0", "0"}));
            decoder.cancel();
            QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
            return;
        }
        if (bound == "wall")
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        QVERIFY(spy.wait(waitMs + 30000));
        QCOMPARE(spy.size(), 1);
        QVERIFY(spy.at(0).at(0).value<QImage>().isNull());
        QCOMPARE(spy.at(0).at(1).toString(), refusal);
        QVERIFY(!decoder.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
    }

    // The decoder starts as every started program does: with the default signal actions and an
    // empty signal mask, whatever this program ignores and its thread blocks, and it is told this
    // program's process id. The stand-in copies its own status with the shell's built-in commands.
    void theDecoderStartsWithDefaultSignalActions()
    {
        QTemporaryDir dir;
        const QString program = scriptDecoder(
            dir, QStringLiteral("decoder"),
            "while read -r line; do printf '%s\\n' \"$line\"; done < /proc/self/status > \"$0.tmp\" && "
            "/bin/mv \"$0.tmp\" \"$0.status\"; printf '%s\\n' \"$4\" > \"$0.parent\"; exit 7");
        const QString file = path(QStringLiteral("photo.png"));
        QVERIFY(TestSupport::WriteFile(file, photoPng()));
        AvatarDecoder decoder(nullptr, program);
        QSignalSpy spy(&decoder, &AvatarDecoder::decoded);
        {
            const TestSupport::InheritableSignalFaults faults;
            decoder.start(file, QSize(30, 30));
        }
        QVERIFY(spy.wait(20000));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("the decoder failed with exit status 7"));
        const QByteArray status = TestSupport::fileBytes(program + QStringLiteral(".status"));
        QCOMPARE(procLine(status, "SigIgn:").value(0), QByteArray("0000000000000000"));
        QCOMPARE(procLine(status, "SigBlk:").value(0), QByteArray("0000000000000000"));
        const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
        QCOMPARE(procLine(status, "PPid:").value(0), ownPid);
        QCOMPARE(TestSupport::fileBytes(program + QStringLiteral(".parent")).trimmed(), ownPid);
    }

    // The real decoder, told a process id that is not its parent's (its parent is gone), ends at once
    // without an answer and without decoding; told none, it refuses.
    void theDecoderEndsAtOnceWhenItsParentIsGone_data()
    {
        QTest::addColumn<QString>("parent");  // "<ours>": this program's parent, "<none>": no argument
        QTest::addColumn<int>("exitCode");
        QTest::newRow("another process") << "<ours>" << AvatarReply::kParentGone;
        QTest::newRow("the first process") << "1" << AvatarReply::kParentGone;
        QTest::newRow("not a number") << "x42" << AvatarReply::kParentGone;
        QTest::newRow("no process id") << "<none>" << AvatarReply::kRefused;
    }
    void theDecoderEndsAtOnceWhenItsParentIsGone()
    {
        QFETCH(QString, parent);
        QFETCH(int, exitCode);
        const QString file = path(QStringLiteral("progressive.jpg"));
        QVERIFY(TestSupport::WriteFile(file, progressiveJpegWithRepeatedScan(2000)));
        QStringList arguments{file, QStringLiteral("30"), QStringLiteral("30")};
        if (parent == "<ours>")
            arguments << QString::number(::getppid());
        else if (parent != "<none>")
            arguments << parent;
        QProcess decoderProcess;
        decoderProcess.start(AvatarDecoder::DefaultProgram(), arguments);
        QVERIFY(decoderProcess.waitForFinished(20000));
        QCOMPARE(decoderProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(decoderProcess.exitCode(), exitCode);
        const QByteArray out = decoderProcess.readAllStandardOutput();
        if (exitCode == AvatarReply::kParentGone)
            QCOMPARE(out, QByteArray());
        else
            QVERIFY2(out.startsWith("usage: avatar-decoder"), out.constData());
    }

    // The real program, with a saved login whose avatar keeps the decoder at work: its window shows,
    // SIGTERM ends it normally within the usual bound, and the decoder does not outlive it.
    void sigtermEndsTheProgramWhileTheAvatarIsDecoded()
    {
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        TestSupport::ProgramHome home(QStringLiteral("vidmora-avatar-home"));
        QVERIFY(writeAccountWithCostlyAvatar(home));

        QProcess program;
        QByteArray out;
        program.setProcessEnvironment(home.environment());
        program.setStandardErrorFile(QProcess::nullDevice());
        connect(&program, &QProcess::readyReadStandardOutput, &program,
                [&]() { out += program.readAllStandardOutput(); });
        QElapsedTimer clock;
        clock.start();
        program.start(TestSupport::ProgramPath(), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(out.contains("Vidmora window shown."), 60000);
        const qint64 shownMs = clock.elapsed();
        const QString decoderProgram = QFileInfo(TestSupport::ProgramPath()).absolutePath() + QStringLiteral("/bin/avatar-decoder");
        QList<qint64> decoders;
        QTRY_VERIFY_WITH_TIMEOUT(!(decoders = childrenRunning(program.processId(), decoderProgram)).isEmpty(), 20000);
        QCOMPARE(decoders.size(), 1);

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        clock.restart();
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(!processExists(decoders.first()), "the decoder outlived the program");
        // The window did not wait for the picture.
        QVERIFY2(shownMs < 30000, qPrintable(QString::number(shownMs)));
    }

    // The real program, with an avatar that keeps the decoder at work, SIGKILLed the moment its decoder
    // has appeared (most often while the decoder is still loading its libraries, before any code of its
    // own has run), and once more with that decoder stopped as well: the decoder goes with the program
    // at once, not when its processor time or the window's wait would have run out.
    void aKilledProgramTakesItsStartingDecoderAlong_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("decoder running") << false;
        QTest::newRow("decoder stopped") << true;
    }
    void aKilledProgramTakesItsStartingDecoderAlong()
    {
        QFETCH(bool, stopped);
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        TestSupport::ProgramHome home(QStringLiteral("vidmora-avatar-home"));
        QVERIFY(writeAccountWithCostlyAvatar(home));

        QProcess program;
        program.setProcessEnvironment(home.environment());
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(TestSupport::ProgramPath(), QStringList());
        QVERIFY(program.waitForStarted(20000));
        const qint64 programPid = program.processId();
        // The decoder's appearance is looked for closely: from its exec to its first own step it loads
        // its libraries for some tens of milliseconds.
        qint64 decoder = 0;
        QElapsedTimer clock;
        clock.start();
        while ((decoder = childNamed(programPid, "avatar-decoder")) == 0 && clock.elapsed() < 60000 &&
               program.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        QVERIFY2(decoder != 0, "the program started no decoder");
        const EndedAtTheEnd guard{decoder, "avatar-decoder"};
        if (stopped)
            QCOMPARE(::kill(static_cast<pid_t>(decoder), SIGSTOP), 0);
        QCOMPARE(::kill(static_cast<pid_t>(programPid), SIGKILL), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        // Far within the decoder's processor time, and the window's 10 s wait for it.
        QTRY_VERIFY2_WITH_TIMEOUT(!processRunning(decoder),
                                  qPrintable(QStringLiteral("the decoder outlived the program (state %1)")
                                                 .arg(QChar::fromLatin1(processState(decoder)))),
                                  1500);
    }
};

VIDMORA_GUI_TEST_MAIN(TestAvatar)
#include "tst_avatar.moc"
