// ctest-labels: slow
// ctest-timeout: 240
// ctest-sources: JobTestSupport.cpp
// One transcoding job: a real encode to the end, stopping (also before the encoder's process id is
// known), failed runs and what they leave behind, the reason a failure's log line gives, outputs
// deleted or replaced while the encoder writes them, inputs of odd shapes, encoders that end with the
// program, and the progress values derived from the encoder's output.
#include "tests/common/TestMain.h"

#include "Util/TxtUtil.h"
#include "engine/FFmpegCmdGenerator.h"
#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"
#include "tests/common/TmpfsMount.h"
#include "tests/engine/JobTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace JobTest;

namespace {

std::shared_ptr<JobV3> jobWith(const CommandLine& cmd, const std::string& output = "/nowhere/out.mp4")
{
    auto job = std::make_shared<JobV3>(newRecord("/nowhere/in.mp4", output));
    job->SetFFmpegCmd(cmd);
    return job;
}

bool endsWithin(const std::shared_ptr<JobV3>& job, int ms)
{
    return TestSupport::waitFor([&] { return !job->IsRunning(); }, ms);
}

// The inode of what stands at the path (not followed through a link); 0 when nothing does.
ino_t inodeAt(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// What the C library's English text says about the error a file's creation at `path` meets, as the
// encoder reports it; empty when the file could be created (it is removed again).
QString creationError(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.constData());
        return QString();
    }
    return QString::fromUtf8(strerrordesc_np(errno));
}

// Encodes the input at quality 95 and checks that the job completes with an output of about
// `seconds` (within `tolerance`).
void verifyWholeEncode(const QString& input, const std::string& output, double seconds, double tolerance)
{
    auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "95"));
    job->GenerateFFmpegCmd();
    QVERIFY(!job->GetFFmpegCmd().empty());
    QVERIFY(job->Run());
    QVERIFY(endsWithin(job, 60000));
    QCOMPARE(job->GetLastExitCode(), 0);
    QVERIFY(!job->IsFailed());
    QVERIFY(job->IsCompleted());
    QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
    const double duration = std::stod(FFprobeUtil::GetMediaInfo(output).at("OverallDuration"));
    QVERIFY2(qAbs(duration - seconds) < tolerance, qPrintable(QString::number(duration)));
}

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::string path(const QString& name) const { return (m_dir.path() + QLatin1Char('/') + name).toStdString(); }

private slots:
    void realEncodeRunsToTheEnd()
    {
        const QString input =
            TestSupport::makeClip(TestSupport::Clip(1280, 720, 1.0), m_dir.path(), QStringLiteral("clip 720p.mp4"));
        QVERIFY(!input.isEmpty());
        const std::string output = path(QStringLiteral("clip 720p_output.mp4"));

        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "85"));
        QVERIFY(!job->IsCmdGenerated());
        job->GenerateFFmpegCmd();
        QVERIFY(job->IsCmdGenerated());
        QVERIFY(!job->GetFFmpegCmd().empty());
        QVERIFY(job->Run());
        QVERIFY(job->IsRunning());
        QVERIFY(endsWithin(job, 60000));

        QVERIFY(job->IsCompleted());
        QVERIFY(!job->IsFailed());
        QCOMPARE(job->GetLastExitCode(), 0);
        QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
        QCOMPARE(job->GetProgress(), 1.0);
        QCOMPARE(job->GetEstimateLeftTime(), 0.0);
        QVERIFY(qAbs(job->GetProcessedTime() - 1.0) < 0.05);
        // Quality 85 of the 720p class: 854 x 480, H.264 with AAC.
        QCOMPARE(probeStreams(QString::fromStdString(output)),
                 QStringList({QStringLiteral("h264 854x480"), QStringLiteral("aac")}));
    }

    void stopMidEncodeEndsTheEncoder()
    {
        const std::string output = path(QStringLiteral("stopped.mp4"));
        auto job = jobWith(realTimeEncoder(output, 30), output);
        QVERIFY(job->Run());
        QVERIFY(TestSupport::waitFor([&] { return job->GetPid() > 0 && job->GetProcessedTime() > 0; }, 20000));
        const int pid = job->GetPid();
        QVERIFY(!processGone(pid));

        QElapsedTimer timer;
        timer.start();
        job->Stop();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(processGone(pid));
        QVERIFY(!job->IsRunning());
        QVERIFY(job->IsStopped());
        QVERIFY(!job->IsCompleted());
        QVERIFY(!job->IsFailed());
        QCOMPARE(job->GetPid(), -1);
        QCOMPARE(job->GetProgress(), -1.0);
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));

        // A second stop does nothing.
        job->Stop();
        QVERIFY(job->IsStopped());
    }

    // A stop right after the start, before the worker knows the encoder's process id, still ends the
    // encoder at once instead of after its whole run.
    void stopBeforeThePidIsKnownStillEndsTheEncoder_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : {0, 0, 0, 1, 2, 5, 10, 20, 40, 80})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(delay))) << delay;
    }

    void stopBeforeThePidIsKnownStillEndsTheEncoder()
    {
        QFETCH(int, delayMs);
        static int round = 0;
        const std::string output = path(QStringLiteral("early-stop-%1.mp4").arg(++round));
        auto job = jobWith(realTimeEncoder(output, 30), output);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(job->Run());
        if (delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(delayMs));
        job->Stop();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!job->IsRunning());
        QVERIFY(job->IsStopped());
        QVERIFY(!job->IsCompleted());
        QVERIFY(!job->IsFailed());
        QCOMPARE(int(processesWithArgument(output).size()), 0);
    }

    void failedRunsEndStopped_data()
    {
        QTest::addColumn<QString>("script"); // empty: see `program`
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("exitCode");   // INT_MIN: any

        QTest::newRow("non-zero exit code") << "echo '  Duration: 00:00:01.00, start: 0.000000'; exit 3" << QString()
                                            << 3;
        QTest::newRow("crash") << "kill -SEGV $$" << QString() << INT_MIN;
        QTest::newRow("encoder missing") << QString() << "/nonexistent/bin/encoder.exe" << -1;
        QTest::newRow("no command for the input") << QString() << QString() << -1;
    }

    void failedRunsEndStopped()
    {
        QFETCH(QString, script);
        QFETCH(QString, program);
        QFETCH(int, exitCode);
        CommandLine cmd;
        if (!script.isEmpty())
            cmd = shell(script.toStdString());
        else if (!program.isEmpty())
            cmd = CommandLine{program.toStdString(), {}, program.toStdString()};
        auto job = jobWith(cmd);

        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 40000));
        QVERIFY(job->IsFailed());
        QVERIFY(job->IsStopped());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        if (exitCode != INT_MIN)
            QCOMPARE(job->GetLastExitCode(), exitCode);
        const QString line = QStringLiteral("transcoding failed, jobID:%1, exit code:")
                                 .arg(QString::fromStdString(job->GetJobFile()->GetJobID()));
        QVERIFY2(TestSupport::infoLogText().contains(line), qPrintable(line));

        // Run again, the failure is forgotten until the next end.
        job->SetFFmpegCmd(shell("exit 0"));
        QVERIFY(job->Run());
        QVERIFY(!job->IsFailed());
        QVERIFY(endsWithin(job, 20000));
        QVERIFY(job->IsCompleted());
        QVERIFY(!job->IsFailed());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
    }

    // With a long output path the failure's line still says why: the encoder's line is cut inside the
    // path's folders, within its 300 bytes, and keeps the file's name and the cause.
    void aLongOutputPathKeepsTheReason_data()
    {
        QTest::addColumn<QString>("folder"); // repeated to make the missing folder
        QTest::newRow("ASCII") << QString(60, QLatin1Char('L'));
        QTest::newRow("Chinese") << QStringLiteral("视频文件夹视频文件夹视频文件夹视频文件夹");
    }

    void aLongOutputPathKeepsTheReason()
    {
        QFETCH(QString, folder);
        const QString input = TestSupport::makeClip(640, 360, true, m_dir.path(), QStringLiteral("small.mp4"));
        QVERIFY(!input.isEmpty());
        QString missing = m_dir.filePath(QStringLiteral("long"));
        for (int i = 0; i < 8; ++i)
            missing += QLatin1Char('/') + folder;
        const QString output = missing + QStringLiteral("/small_output.mp4");
        QVERIFY(output.toUtf8().size() > 400);
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output.toStdString()));
        job->GenerateFFmpegCmd();
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 30000));
        QVERIFY(job->IsFailed());
        QCOMPARE(job->GetLastExitCode(), 1);
        const QString head = failureLineOf(job, 1, QStringLiteral("the encoder ended with an error: "));
        const QString line = failureLine(job);
        QVERIFY2(line.startsWith(head), qPrintable(line));
        const QByteArray reason = line.mid(head.size()).toUtf8();
        QVERIFY2(reason.size() <= 300, qPrintable(QString::number(reason.size())));
        const QStringList halves = QString::fromUtf8(reason).split(QStringLiteral("…"));
        QCOMPARE(halves.size(), 2);
        QVERIFY2(output.startsWith(halves[0]) && halves[0].size() > m_dir.path().size(), qPrintable(halves[0]));
        QVERIFY2(halves[1].endsWith(QStringLiteral("/small_output.mp4: No such file or directory")) &&
                     (output + QStringLiteral(": No such file or directory")).endsWith(halves[1]),
                 qPrintable(halves[1]));
    }

    // The real encoder refuses an output folder that has gone since the job was added.
    void outputFolderGoneIsAFailure()
    {
        const QString input = TestSupport::makeClip(640, 360, true, m_dir.path(), QStringLiteral("small.mp4"));
        QVERIFY(!input.isEmpty());
        const QString folder = m_dir.path() + QStringLiteral("/gone");
        QVERIFY(QDir().mkpath(folder));
        const std::string output = (folder + QStringLiteral("/small_output.mp4")).toStdString();
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output));
        job->GenerateFFmpegCmd();
        QVERIFY(!job->GetFFmpegCmd().empty());
        QVERIFY(QDir(folder).removeRecursively());

        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 30000));
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(job->GetLastExitCode(), 1);
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(output)));
        // The encoder's own last word on it is the reason.
        QCOMPARE(failureLine(job), failureLineOf(job, 1,
                                                 QStringLiteral("the encoder ended with an error: %1: No such file or "
                                                                "directory")
                                                     .arg(QString::fromStdString(output))));
    }

    // A failure's log line says why the real encoder could not write its output, in the encoder's own
    // words. The tests run as root, who writes a folder without write permission all the same: the rows
    // use what fails for root too (a folder that is a regular file, /sys, a read-only file system, a
    // device that is full); the expected words are those the test's own attempt to create the file met.
    void encoderErrorIsTheReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("output folder is a regular file") << "not a folder";
        QTest::newRow("output folder in /sys") << "sys";
        QTest::newRow("read-only output folder") << "read-only";
        QTest::newRow("output on a full device") << "full";
    }

    void encoderErrorIsTheReason()
    {
        QFETCH(QString, kind);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("unwritable%1").arg(++round));
        const QString input = TestSupport::makeClip(640, 360, true, folder, QStringLiteral("in.mp4"));
        QVERIFY(!input.isEmpty());
        QString output;
        QString cause;
        std::unique_ptr<TestSupport::TmpfsMount> readOnly;
        if (kind == "not a folder") {
            QFile file(folder + QStringLiteral("/a file"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
            file.close();
            output = file.fileName() + QStringLiteral("/in_output.mp4");
            cause = creationError(output);
            QCOMPARE(cause, QStringLiteral("Not a directory"));
        } else if (kind == "sys") {
            output = QStringLiteral("/sys/vidmora-test-%1_output.mp4").arg(::getpid());
            cause = creationError(output);
            if (cause.isEmpty())
                QSKIP("a file can be created in /sys here");
        } else if (kind == "read-only") {
            const QString locked = folder + QStringLiteral("/locked");
            QVERIFY(QDir().mkpath(locked));
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
            output = locked + QStringLiteral("/in_output.mp4");
            cause = creationError(output);
            if (cause.isEmpty()) {
                // Root writes there all the same; a read-only file system stops root too.
                readOnly = TestSupport::TmpfsMount::ReadOnly(locked);
                if (!readOnly->mounted)
                    QSKIP(qPrintable(QStringLiteral("the folder is writable for this user, and no read-only file system "
                                                    "could be mounted: %1")
                                         .arg(readOnly->failure)));
                cause = creationError(output);
                QCOMPARE(cause, QStringLiteral("Read-only file system"));
            }
        } else {
            output = folder + QStringLiteral("/in_output.mp4");
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), output));
            cause = QString::fromUtf8(strerrordesc_np(ENOSPC));
        }

        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output.toStdString()));
        job->GenerateFFmpegCmd();
        QVERIFY(!job->GetFFmpegCmd().empty());
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 30000));
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(job->GetLastExitCode(), 1);
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        const QString line = failureLine(job);
        if (kind == "full") {
            // "Could not write header for output file #0 (incorrect codec parameters ?): No space left on device",
            // and not the "Conversion failed!" that follows it.
            QVERIFY2(line.startsWith(failureLineOf(job, 1, QStringLiteral("the encoder ended with an error: "))) &&
                         line.endsWith(QStringLiteral(": ") + cause),
                     qPrintable(line));
            // The link is the user's, not an empty output of the run's own: it stays.
            QCOMPARE(QFileInfo(output).symLinkTarget(), QStringLiteral("/dev/full"));
        } else {
            QCOMPARE(line, failureLineOf(job, 1, QStringLiteral("the encoder ended with an error: %1: %2").arg(output, cause)));
        }
    }

    // After a clean exit the output is the file the run wrote and holds more than the placeholder;
    // anything else fails the run, and a failed run removes only its own empty file. The stand-in's
    // command names its output, as the encoder's does.
    void cleanExitIsJudgedByTheOutputFile_data()
    {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QString>("script");    // the output is "$1"
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("reason");    // empty: completes
        QTest::addColumn<QByteArray>("after");  // null: nothing at the path; "<link>": a symbolic link

        const QByteArray placeholder("\r\n");
        const QString replaced = QStringLiteral("the output was replaced by another file");
        QTest::newRow("written over the placeholder") << placeholder << "printf data > \"$1\"" << false << ""
                                                     << QByteArray("data");
        QTest::newRow("written without a placeholder") << QByteArray() << "printf data > \"$1\"" << false << ""
                                                      << QByteArray("data");
        QTest::newRow("placeholder left as it was") << placeholder << "exit 0" << false << "the output is empty"
                                                    << QByteArray();
        QTest::newRow("emptied in place") << placeholder << ": > \"$1\"" << false << "the output is empty" << QByteArray();
        QTest::newRow("nothing written") << QByteArray() << "exit 0" << false << "the output is gone" << QByteArray();
        QTest::newRow("written, then deleted") << placeholder << "printf data > \"$1\"; rm \"$1\"" << false
                                               << "the output is gone" << QByteArray();
        QTest::newRow("written, then its folder removed")
            << placeholder << "printf data > \"$1\"; rm -r \"$(dirname \"$1\")\"" << false << "the output is gone"
            << QByteArray();
        QTest::newRow("replaced by a file moved in") << placeholder << "printf other > \"$1.new\" && mv \"$1.new\" \"$1\""
                                                     << false << replaced << QByteArray("other");
        // Empty, or the placeholder's bytes, but not the run's own file: it stays.
        QTest::newRow("replaced by an empty file") << placeholder << ": > \"$1.new\" && mv \"$1.new\" \"$1\"" << false
                                                   << replaced << QByteArray("");
        QTest::newRow("replaced by another placeholder")
            << placeholder << "printf '\\r\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"" << false << replaced << placeholder;
        QTest::newRow("a symbolic link put in its place")
            << placeholder << "printf data > \"$1.real\" && ln -sf \"$1.real\" \"$1\"" << false
            << replaced + QStringLiteral(", one that is no regular file") << QByteArray("<link>");
        // A stop is no failure, whatever became of the output.
        QTest::newRow("deleted, then stopped") << placeholder << "rm \"$1\"; exec sleep 30" << true << "" << QByteArray();
        // An error exit: the reason is the stand-in's last word.
        QTest::newRow("error exit") << placeholder << "echo 'x.mp4: Permission denied' >&2; echo 'Conversion failed!'; exit 1"
                                    << false << "the encoder ended with an error: x.mp4: Permission denied" << QByteArray();
    }

    void cleanExitIsJudgedByTheOutputFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, script);
        QFETCH(bool, stop);
        QFETCH(QString, reason);
        QFETCH(QByteArray, after);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("judged%1").arg(++round));
        QVERIFY(QDir().mkpath(folder));
        const QString output = folder + QStringLiteral("/out.mp4");
        if (!before.isNull()) {
            QFile file(output);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
        }
        auto job = jobWith(shellWriting(script.toStdString(), output.toStdString()), output.toStdString());
        QVERIFY(job->Run());
        if (stop) {
            QVERIFY(TestSupport::waitFor([&] { return job->GetPid() > 0 && !QFileInfo::exists(output); }, 10000));
            job->Stop();
        }
        QVERIFY(endsWithin(job, 20000));
        if (stop) {
            QVERIFY(job->IsStopped());
            QVERIFY(!job->IsFailed());
            QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        } else if (reason.isEmpty()) {
            QVERIFY(job->IsCompleted());
            QVERIFY(!job->IsFailed());
            QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
        } else {
            QVERIFY(job->IsFailed());
            QVERIFY(job->IsStopped());
            QVERIFY(!job->IsCompleted());
            QVERIFY(job->GetProgressState().failed);
            QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
            QCOMPARE(failureLine(job), failureLineOf(job, job->GetLastExitCode(), reason));
        }
        const QFileInfo left(output);
        if (after.isNull())
            QVERIFY(!left.exists() && !left.isSymLink());
        else if (after == "<link>")
            QVERIFY(left.isSymLink());
        else
            QCOMPARE(TestSupport::fileBytes(output), after);
    }

    // The real encoder writes on into a file that was deleted, or whose folder was removed, or that
    // another file replaced, and exits 0: the run fails all the same. The change comes while the
    // encoder runs: once it has written past the placeholder and reported progress, the test holds it
    // (SIGSTOP, so that it cannot end meanwhile), changes the output and lets it go on. An encoder
    // that ends before the test could hold it leaves a completed run, and the row is tried again with
    // a longer input.
    void outputChangedWhileTheEncoderWrites_data()
    {
        QTest::addColumn<QString>("change");    // "none", "delete", "remove folder", "replace", "link"
        QTest::addColumn<bool>("placeholder");  // the queue's placeholder takes the name before the start
        QTest::addColumn<QString>("reason");    // empty: completes

        const QString gone = QStringLiteral("the output is gone");
        const QString replaced = QStringLiteral("the output was replaced by another file");
        QTest::newRow("untouched, over the placeholder") << "none" << true << "";
        QTest::newRow("untouched, no placeholder") << "none" << false << "";
        QTest::newRow("output deleted") << "delete" << true << gone;
        QTest::newRow("output deleted, no placeholder") << "delete" << false << gone;
        QTest::newRow("output folder removed") << "remove folder" << true << gone;
        QTest::newRow("output replaced by another video") << "replace" << true << replaced;
        QTest::newRow("output replaced, no placeholder") << "replace" << false << replaced;
        QTest::newRow("a symbolic link put in its place") << "link" << true
                                                         << replaced + QStringLiteral(", one that is no regular file");
    }

    void outputChangedWhileTheEncoderWrites()
    {
        QFETCH(QString, change);
        QFETCH(bool, placeholder);
        QFETCH(QString, reason);
        static int round = 0;
        ++round;
        double seconds = 20;
        for (int attempt = 1;; ++attempt) {
            const QString folder = m_dir.filePath(QStringLiteral("changed%1-%2").arg(round).arg(attempt));
            const QString input = TestSupport::makeClip(TestSupport::Clip(640, 360, seconds), folder, QStringLiteral("in.mp4"));
            QVERIFY(!input.isEmpty());
            const QString outFolder = folder + QStringLiteral("/out");
            QVERIFY(QDir().mkpath(outFolder));
            const QString output = outFolder + QStringLiteral("/in_output.mp4");
            ino_t placeholderInode = 0;
            if (placeholder) {
                QVERIFY(TxtUtil::CreateTextFile(output));
                placeholderInode = inodeAt(output);
                QVERIFY(placeholderInode != 0);
            }
            auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output.toStdString(), "95"));
            job->GenerateFFmpegCmd();
            QVERIFY(!job->GetFFmpegCmd().empty());
            QVERIFY(job->Run());

            // The encoder runs, has reported progress and has written past the placeholder.
            QVERIFY(TestSupport::waitFor(
                [&] {
                    return !job->IsRunning() ||
                           (job->GetPid() > 0 && job->GetProcessedTime() > 0 && QFileInfo(output).size() > 2);
                },
                60000));
            const int pid = job->GetPid();
            const std::vector<int> encoders = processesWithArgument(output.toStdString());
            const bool held =
                job->IsRunning() && encoders.size() == 1 && encoders[0] == pid && pauseProcess(pid);
            auto resume = qScopeGuard([pid] { resumeProcess(pid); });
            if (!held) {
                resumeProcess(pid);
                QVERIFY(endsWithin(job, 60000));
                QVERIFY2(attempt < 4, "the encoder ended each time before the test could hold it");
                qInfo("attempt %d: the encoder of a %.0f s input ended before the test could hold it", attempt, seconds);
                seconds *= 3;
                continue;
            }
            QVERIFY(job->IsRunning());

            QByteArray put;
            if (change == "delete") {
                QVERIFY(QFile::remove(output));
            } else if (change == "remove folder") {
                QVERIFY(QDir(outFolder).removeRecursively());
            } else if (change == "replace" || change == "link") {
                // Another video of that name, moved in as a sync client moves in its copy.
                put = TestSupport::fileBytes(input);
                const QString other = outFolder + QStringLiteral("/other.mp4");
                QVERIFY(QFile::copy(input, other));
                QString moved = other;
                if (change == "link") {
                    moved = outFolder + QStringLiteral("/link.mp4");
                    QVERIFY(QFile::link(other, moved));
                }
                QCOMPARE(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(output).constData()), 0);
            }
            resumeProcess(pid);
            resume.dismiss();
            QVERIFY(endsWithin(job, 120000));

            // The encoder itself saw nothing wrong.
            QCOMPARE(job->GetLastExitCode(), 0);
            if (reason.isEmpty()) {
                QVERIFY(job->IsCompleted());
                QVERIFY(!job->IsFailed());
                QCOMPARE(diskFlags(job), QStringLiteral("completed=1 stopped=0 deleted=0"));
                QCOMPARE(failureLine(job), QString());
                const QStringList streams = probeStreams(output);
                QVERIFY2(streams.size() == 2 && streams[0].startsWith(QLatin1String("h264 ")) &&
                             streams[1] == QLatin1String("aac"),
                         qPrintable(streams.join(QLatin1Char(','))));
                // The encoder wrote into the placeholder itself ("-y" truncates it in place).
                if (placeholder)
                    QCOMPARE(inodeAt(output), placeholderInode);
            } else {
                QVERIFY(job->IsFailed());
                QVERIFY(job->IsStopped());
                QVERIFY(!job->IsCompleted());
                QVERIFY(job->GetProgressState().failed);
                QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
                QCOMPARE(failureLine(job), failureLineOf(job, 0, reason));
                if (put.isNull()) {
                    QVERIFY(!QFileInfo::exists(output));
                } else {
                    // What was put in the output's place is left as it was.
                    QCOMPARE(QFileInfo(output).isSymLink(), change == "link");
                    QCOMPARE(TestSupport::fileBytes(output), put);
                }
            }
            break;
        }
    }

    // A failed run frees its output name only while the file is still empty; content stays, and a
    // stop is no failure.
    void failedRunRemovesOnlyItsEmptyOutput_data()
    {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("remains");

        QTest::newRow("placeholder, failed") << QByteArray("\r\n") << "exit 1" << false << false;
        QTest::newRow("emptied by the encoder, failed") << QByteArray("\r\n") << ": > \"$OUT\"; exit 1" << false
                                                        << false;
        QTest::newRow("partial output, failed") << QByteArray("\r\n") << "printf data > \"$OUT\"; exit 1" << false
                                                << true;
        QTest::newRow("placeholder, completed") << QByteArray("\r\n") << "exit 0" << false << true;
        QTest::newRow("placeholder, stopped") << QByteArray("\r\n") << "exec sleep 30" << true << true;
    }

    void failedRunRemovesOnlyItsEmptyOutput()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, script);
        QFETCH(bool, stop);
        QFETCH(bool, remains);
        const QString output = m_dir.filePath(QStringLiteral("empty/%1_output.mp4").arg(QTest::currentDataTag()));
        QDir().mkpath(m_dir.filePath("empty"));
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        QString body = script;
        body.replace(QStringLiteral("$OUT"), output);
        auto job = jobWith(shell(body.toStdString()), output.toStdString());
        QVERIFY(job->Run());
        if (stop) {
            QVERIFY(TestSupport::waitFor([&] { return job->GetPid() > 0; }, 10000));
            job->Stop();
        }
        QVERIFY(endsWithin(job, 20000));
        QCOMPARE(QFileInfo::exists(output), remains);
    }

    // Of two video streams the one the probe described is encoded, not the larger one; a cover
    // picture is never taken for the video.
    void theAnnouncedStreamIsEncoded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("seconds");
        QTest::newRow("two video sizes") << int(TestSupport::OddClip::TwoVideoSizes) << "two.mkv" << 3.0;
        QTest::newRow("video with a larger cover") << int(TestSupport::OddClip::VideoWithCover) << "covered.mp4"
                                                   << 1.0;
    }

    void theAnnouncedStreamIsEncoded()
    {
        QFETCH(int, kind);
        QFETCH(QString, fileName);
        QFETCH(double, seconds);
        const QString input = TestSupport::makeOddClip(TestSupport::OddClip(kind), m_dir.filePath("odd"), fileName);
        QVERIFY(!input.isEmpty());
        const std::string output = path(QFileInfo(fileName).completeBaseName() + QStringLiteral("_output.mp4"));
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "95"));
        job->GenerateFFmpegCmd();
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 60000));
        QVERIFY(job->IsCompleted());
        QCOMPARE(probeStreams(QString::fromStdString(output)),
                 QStringList({QStringLiteral("h264 480x270"), QStringLiteral("aac")}));
        const double duration = std::stod(FFprobeUtil::GetMediaInfo(output).at("OverallDuration"));
        QVERIFY2(qAbs(duration - seconds) < 0.3, qPrintable(QString::number(duration)));
    }

    // The encoder exits 0 on a cut-off input, half-way through the video: that is no converted video.
    void shortOutputIsAFailure()
    {
        const QString input = TestSupport::makeOddClip(TestSupport::OddClip::Truncated, m_dir.filePath("odd"), "cut.mp4");
        QVERIFY(!input.isEmpty());
        const std::string output = path(QStringLiteral("cut_output.mp4"));
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "95"));
        job->GenerateFFmpegCmd();
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 60000));
        QCOMPARE(job->GetLastExitCode(), 0);
        QVERIFY(job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        const QString line = QStringLiteral("transcoding failed, jobID:%1, exit code:0, the output is short: the "
                                            "encoder reached ")
                                 .arg(QString::fromStdString(job->GetJobFile()->GetJobID()));
        const QString log = TestSupport::infoLogText();
        QVERIFY2(log.contains(line) && log.contains(QStringLiteral(" s of the probed 4.00 s")), qPrintable(line));
        // What was converted stays for the user.
        QVERIFY(QFileInfo(QString::fromStdString(output)).size() > 1000);
    }

    // A fragmented MP4 whose headers give 0xFFFFFFFF ticks is probed as days long; its whole encode
    // is a converted video all the same, not an output that fell short.
    void endlessHeadersEncodeToTheEnd()
    {
        const QString input = TestSupport::makeOddClip(TestSupport::OddClip::FragmentedEndlessHeaders,
                                                       m_dir.filePath("odd"), "endless.mp4");
        QVERIFY(!input.isEmpty());
        QVERIFY(std::stod(MediaInfo::GetMediaInfo(input.toStdString()).at("VideoDuration")) > 86400);
        verifyWholeEncode(input, path(QStringLiteral("endless_output.mp4")), 2.0, 0.3);
    }

    // The steps after the encoder end early on a stop: a stop while the output of a short run is
    // probed returns at once, ends that prober and signals nothing else.
    void stopDuringTheOutputProbeEndsAtOnce()
    {
        const QString input = TestSupport::makeOddClip(TestSupport::OddClip::Truncated, m_dir.filePath("odd"),
                                                       "cut for stop.mp4");
        QVERIFY(!input.isEmpty());
        const std::string output = path(QStringLiteral("cut for stop_output.mp4"));
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "95"));
        job->GenerateFFmpegCmd();
        QVERIFY(!job->GetFFmpegCmd().empty());

        // From now on the prober stalls: it marks that it runs and sleeps.
        const QString marker = m_dir.filePath("stalled prober runs");
        const QString sleepArgument = QStringLiteral("600.%1").arg(::getpid());
        const QString prober = m_dir.filePath("stalled prober.sh");
        QFile script(prober);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n: > '%1'\nexec sleep %2\n").arg(marker, sleepArgument).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        // A process of the test's own, which no stop may touch.
        QProcess bystander;
        bystander.start(QStringLiteral("sleep"), {QStringLiteral("601.%1").arg(::getpid())});
        QVERIFY(bystander.waitForStarted(10000));

        FFprobeUtil::SetProbeExePathOverride(prober.toStdString());
        QVERIFY(job->Run());
        const bool probing = TestSupport::waitFor([&] { return QFile::exists(marker); }, 60000);
        QElapsedTimer timer;
        timer.start();
        job->Stop();
        const qint64 stopMs = timer.elapsed();
        FFprobeUtil::SetProbeExePathOverride(std::string());
        QVERIFY(probing);
        QVERIFY2(stopMs < 3000, qPrintable(QString::number(stopMs)));
        QVERIFY(!job->IsRunning());
        QVERIFY(job->IsStopped());
        QVERIFY(!job->IsFailed());
        QVERIFY(!job->IsCompleted());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=1 deleted=0"));
        QVERIFY(TestSupport::waitFor([&] { return processesWithArgument(sleepArgument.toStdString()).empty(); }, 5000));
        QCOMPARE(bystander.state(), QProcess::Running);
        bystander.kill();
        bystander.waitForFinished(5000);
    }

    // At a few frames per second the encoder's last reported clock lags the end of its output by
    // several seconds (the start of its last frame, and the frames its B-frame reordering holds back),
    // so on a video without audio a whole encode reports less than the probed duration.
    void slowFrameRatesRunToTheEnd_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<double>("seconds");
        QTest::newRow("1 fps") << "1" << 20.0;
        QTest::newRow("one frame in 2 s") << "1/2" << 20.0;
    }

    void slowFrameRatesRunToTheEnd()
    {
        QFETCH(QString, rate);
        QFETCH(double, seconds);
        TestSupport::Clip shape(480, 270, seconds);
        shape.rate = rate;
        shape.audio = false;
        const QString input = TestSupport::makeClip(shape, m_dir.filePath("slow"), QStringLiteral("slideshow.mp4"));
        QVERIFY(!input.isEmpty());
        const std::string output = path(QStringLiteral("slideshow_output.mp4"));
        QFile::remove(QString::fromStdString(output));
        verifyWholeEncode(input, output, seconds, 0.5);
    }

    // A check probe of the output that gets no answer (a busy machine, a slow disk) measures
    // nothing: the prober is asked again with more time, and with still no answer the encoder's clean
    // exit decides; an answer to the second try is a measurement like any other. The slideshow's
    // last clock lags its whole output by seconds, so its output is always probed.
    //
    // "stalls" runs out of the shortened wait twice: the second wait is four times the first. In the
    // "stalls once" rows the real prober answers the second try, which takes a second or more on busy
    // cores: those rows keep the usual wait, and the test itself ends the stalled first prober once it
    // runs (a killed prober gave no answer, as one that ran out of time).
    void anUnansweredOutputProbeIsNoLength_data()
    {
        QTest::addColumn<QString>("clip");      // "slideshow": a whole encode; "cut": a short output
        QTest::addColumn<QString>("prober");    // "stalls", "missing", or "stalls once" then answers
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("probes");        // prober runs for the output
        QTest::addColumn<QString>("unchecked"); // how the log's reason begins; empty: no such line
        QTest::newRow("no answer twice") << "slideshow" << "stalls" << true << 2 << "the prober timed out after 1200 ms";
        QTest::newRow("prober cannot start") << "slideshow" << "missing" << true << 0
                                             << "the prober could not be started";
        QTest::newRow("second try answers, whole output") << "slideshow" << "stalls once" << true << 2 << "";
        QTest::newRow("second try answers, short output") << "cut" << "stalls once" << false << 2 << "";
    }

    void anUnansweredOutputProbeIsNoLength()
    {
        QFETCH(QString, clip);
        QFETCH(QString, prober);
        QFETCH(bool, completed);
        QFETCH(int, probes);
        QFETCH(QString, unchecked);
        static int round = 0;
        const QString folder = m_dir.filePath(QStringLiteral("unanswered%1").arg(++round));
        QString input;
        if (clip == "slideshow") {
            TestSupport::Clip shape(480, 270, 20.0);
            shape.rate = QStringLiteral("1");
            shape.audio = false;
            input = TestSupport::makeClip(shape, folder, QStringLiteral("slideshow.mp4"));
        } else {
            input = TestSupport::makeOddClip(TestSupport::OddClip::Truncated, folder, "cut.mp4");
        }
        QVERIFY(!input.isEmpty());
        const std::string output = (folder + QStringLiteral("/output.mp4")).toStdString();
        auto job = std::make_shared<JobV3>(newRecord(input.toStdString(), output, "95"));
        job->GenerateFFmpegCmd();
        QVERIFY(!job->GetFFmpegCmd().empty());

        // From now on each prober run leaves a line in the count file; a stalling one then sleeps
        // until it is ended, and the one of "stalls once" runs the real prober from its second run on.
        const QString count = folder + QStringLiteral("/probes");
        const QString script = folder + QStringLiteral("/prober.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString body = QStringLiteral("#!/bin/sh\necho run >> '%1'\n").arg(count);
        const QString stalled = folder + QStringLiteral("/stalled.pid");
        if (prober == "stalls once")
            body += QStringLiteral("[ $(wc -l < '%1') -gt 1 ] && exec '%2' \"$@\"\n").arg(count, TestSupport::ffprobeProgram());
        body += QStringLiteral("echo $$ > '%1.part' && mv '%1.part' '%1'\nexec sleep 600\n").arg(stalled);
        file.write(body.toUtf8());
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        FFprobeUtil::SetProbeExePathOverride(prober == "missing" ? (folder + QStringLiteral("/no prober")).toStdString()
                                                                 : script.toStdString());
        const bool endsItself = prober != "stalls once";
        FFprobeUtil::SetProbeTimeoutMs(endsItself ? 300 : 30000);
        const bool ran = job->Run();
        bool stallEnded = endsItself;
        const bool ended = TestSupport::waitFor(
            [&] {
                if (!stallEnded) {
                    QFile pidFile(stalled);
                    const int pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
                    stallEnded = pid > 1 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
                }
                return !job->IsRunning();
            },
            60000);
        FFprobeUtil::SetProbeExePathOverride(std::string());
        FFprobeUtil::SetProbeTimeoutMs(30000);
        QVERIFY(ran && ended);

        QCOMPARE(job->GetLastExitCode(), 0);
        QCOMPARE(job->IsCompleted(), completed);
        QCOMPARE(job->IsFailed(), !completed);
        QCOMPARE(diskFlags(job), completed ? QStringLiteral("completed=1 stopped=0 deleted=0")
                                           : QStringLiteral("completed=0 stopped=1 deleted=0"));
        QFile runs(count);
        QCOMPARE(runs.open(QIODevice::ReadOnly) ? runs.readAll().count('\n') : 0, probes);
        const QString id = QString::fromStdString(job->GetJobFile()->GetJobID());
        const QString log = TestSupport::infoLogText();
        const QString lineEnd = QStringLiteral("; the encoder exited 0, jobID:") + id;
        QVERIFY(stallEnded);
        if (probes == 2)
            QVERIFY(log.contains(QStringLiteral("probing again with more time:") + QString::fromStdString(output)));
        if (unchecked.isEmpty()) {
            QVERIFY(!log.contains(lineEnd));
        } else {
            QVERIFY(log.contains(lineEnd));
            QVERIFY(log.contains(QStringLiteral("the length of the output could not be checked (") + unchecked));
        }
        if (!completed)
            QVERIFY(log.contains(QStringLiteral("transcoding failed, jobID:%1, exit code:0, the output is short").arg(id)));
    }

    // A program killed while its job runs leaves no encoder behind.
    void encoderEndsWithAKilledProgram()
    {
        const QString marker = QStringLiteral("%1.%2").arg(31 + ::getpid() % 50).arg(::getpid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDMORA_TEST_KILLED_CHILD"), marker);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray seen;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("killedProgramChild")});
        QVERIFY(TestSupport::waitFor(
            [&] {
                seen += child.readAll();
                return seen.contains("child: encoder runs");
            },
            30000));
        // The encoder's shell may not have become the encoder yet when the child says it runs.
        QVERIFY(TestSupport::waitFor([&] { return processesWithArgument(marker.toStdString()).size() == 1; }, 10000));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QVERIFY2(TestSupport::waitFor([&] { return processesWithArgument(marker.toStdString()).empty(); }, 10000),
                 "the encoder outlived the program");
    }

    void killedProgramChild()
    {
        const QByteArray marker = qgetenv("VIDMORA_TEST_KILLED_CHILD");
        if (marker.isEmpty())
            QSKIP("runs only as the child of encoderEndsWithAKilledProgram");
        auto job = jobWith(shell("exec sleep " + marker.toStdString()));
        QVERIFY(job->Run());
        QVERIFY(TestSupport::waitFor([&] { return job->GetPid() > 0; }, 10000));
        std::fprintf(stdout, "child: encoder runs\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }

    // Lines the encoder wrote just before it ended are still read.
    void linesBufferedAtTheEndAreRead()
    {
        auto job = jobWith(shell("printf '  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s\\n"
                                 "frame=  250 fps=0.0 q=-1.0 Lsize=  1kB time=00:00:10.00 bitrate=1kbits/s speed=3x    \\r'"));
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 20000));
        QVERIFY(job->IsCompleted());
        QCOMPARE(job->GetTotalDuration(), 10.0);
        QCOMPARE(job->GetSpeed(), 3.0);
        QCOMPARE(job->GetEstimateLeftTime(), 0.0);
    }

    void progressWhileRunning_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("left");

        QTest::newRow("a quarter done at half speed") << "00:00:02.50" << 0.25 << 15.0;
        // While the encoder runs the job is never done, however far its clock has gone.
        QTest::newRow("clock just past the duration") << "00:00:10.03" << 0.999 << 0.0;
        QTest::newRow("clock at the duration") << "00:00:10.00" << 0.999 << 0.0;
        QTest::newRow("clock far past the duration") << "00:00:12.00" << 0.999 << 0.0;
    }

    void progressWhileRunning()
    {
        QFETCH(QString, clock);
        QFETCH(double, progress);
        QFETCH(double, left);
        auto job = jobWith(shell("printf '  Duration: 00:00:10.00, start: 0.000000\\n'; "
                                 "printf 'frame=   10 fps=0.0 q=0.0 size=0kB time=" +
                                 clock.toStdString() + " bitrate=N/A speed=0.5x    \\r'; exec sleep 30"));
        QVERIFY(job->Run());
        QVERIFY(TestSupport::waitFor([&] { return job->GetProcessedTime() > 0 && job->GetSpeed() > 0; }, 10000));
        QVERIFY(qAbs(job->GetProgress() - progress) < 1e-9);
        QVERIFY(qAbs(job->GetEstimateLeftTime() - left) < 1e-9);
        QVERIFY(!job->IsCompleted());
        job->Stop();
        QVERIFY(!job->IsRunning());
    }

    void completedWithoutDurationOrSpeed()
    {
        auto job = jobWith(shell("exit 0"));
        QCOMPARE(job->GetProgress(), -1.0);
        QCOMPARE(job->GetEstimateLeftTime(), -1.0);
        QVERIFY(job->Run());
        QVERIFY(endsWithin(job, 20000));
        QVERIFY(job->IsCompleted());
        QCOMPARE(job->GetProgress(), 1.0);
        QCOMPARE(job->GetProcessedTime(), -1.0);
        QCOMPARE(job->GetEstimateLeftTime(), -1.0);
    }

    // Running again a job that was loaded as stopped clears the record's flag before the encoder runs.
    void runAgainClearsTheStoppedRecordAtOnce()
    {
        auto record = newRecord("/nowhere/in.mp4", "/nowhere/out.mp4");
        record->SetStopped(true);
        record->SetDeleted(true);
        auto job = std::make_shared<JobV3>(record);
        QVERIFY(job->IsStopped());
        QVERIFY(job->IsDeleted());
        job->SetFFmpegCmd(shell("exec sleep 30"));
        QVERIFY(job->Run());
        QCOMPARE(diskFlags(job), QStringLiteral("completed=0 stopped=0 deleted=0"));
        QVERIFY(!job->IsStopped());
        // A running job is not started twice.
        QVERIFY(!job->Run());
        job->Stop();
        QVERIFY(job->IsStopped());
    }

    void stopOfAQueuedJobWaitsForNothing()
    {
        auto job = jobWith(shell("exec sleep 30"));
        job->Enqueue();
        QVERIFY(job->IsQueueing());
        QElapsedTimer timer;
        timer.start();
        job->Stop();
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(!job->IsQueueing());
        QVERIFY(job->IsStopped());
        // A job stopped while it waited no longer starts from the queue.
        QVERIFY(!job->RunIfQueued());
        QVERIFY(!job->IsRunning());
    }

    void commandMissingIsReported()
    {
        auto job = std::make_shared<JobV3>(newRecord("/nowhere/in.mp4", "/nowhere/out.mp4"));
        bool threw = false;
        try {
            job->GetFFmpegCmd();
        } catch (const std::string& e) {
            threw = true;
            QCOMPARE(QString::fromStdString(e), QStringLiteral("Job::GetFFmpegCmd,ffmpegCmd haven't generated."));
        }
        QVERIFY(threw);
    }
};

VIDMORA_TEST_MAIN(TestJob)
#include "tst_job.moc"
