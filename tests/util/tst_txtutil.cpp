// Text files with the UTF-8 mark; saves are atomic.
// ctest-timeout: 60
#include "tests/common/FileLimit.h"
#include "tests/common/TestMain.h"

#include "Util/TxtUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::exitedWith;
using TestSupport::inChildWithFileLimit;

QByteArray bytesOf(const QString& path) { return TestSupport::fileBytes(path); }


void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

std::string u8(const QString& path)
{
    return path.toUtf8().toStdString();
}

// Files in the folder other than the expected ones (a left-over temporary file of a save).
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One entry point of the saves: its name, the bytes it writes for a text, and the save.
using Save = std::function<bool(const std::string& path, const std::string& text)>;
Save saveThrough(const QString& entry)
{
    if (entry == QLatin1String("WriteUtf8File"))
        return [](const std::string& p, const std::string& t) { return TxtUtil::WriteUtf8File(p, t); };
    if (entry == QLatin1String("WriteTextFile"))
        return [](const std::string& p, const std::string& t) { return TxtUtil::WriteTextFile(p, t); };
    return [](const std::string& p, const std::string& t) {
        try {
            TxtUtil::WriteTextFileChecked(p, t);
            return true;
        } catch (const std::string&) {
            return false;
        }
    };
}

} // namespace

class TestTxtUtil : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void writingAbcGivesTheMarkAndTheText()
    {
        const QString p = path(QStringLiteral("abc.dat"));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), "abc"));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF" "abc"));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("abc"));
        QCOMPARE(TxtUtil::DetectTextMark(u8(p)), 2);
    }

    void writingTheEmptyTextGivesTheMarkOnly()
    {
        const QString p = path(QStringLiteral("empty.dat"));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), ""));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string());
    }

    void aSaveKeepsTheExactBytes()
    {
        // Line breaks of both kinds, non-ASCII text, no terminating line break added.
        const std::string text = "{\n    \"a\": \"\xE4\xB8\xAD\xE6\x96\x87\",\r\n    \"b\": \"x\"\n}";
        const QString p = path(QStringLiteral("exact.config"));
        putBytes(p, "old contents that are longer than the new ones ......................................");
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), text));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(text));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), text);
        QCOMPARE(entries(m_dir.path()).filter(QStringLiteral("exact")), QStringList{QStringLiteral("exact.config")});
    }

    void theWriterStopsAtTheFirstNul()
    {
        const QString p = path(QStringLiteral("nul-write.dat"));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), std::string("ab\0cd", 5)));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF" "ab"));
    }

    void aFailedSaveLeavesTheOldFileAndReportsFailure()
    {
        // A missing folder: nothing is created, false is returned.
        const QString missing = path(QStringLiteral("no-such-folder/x.dat"));
        QVERIFY(!TxtUtil::WriteUtf8File(u8(missing), "abc"));
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-such-folder"))));

        // An existing file in a folder where no temporary file can be made: the old bytes stay.
        // (As root permissions do not stop a write, so a folder path that is a file stands in.)
        const QString sub = path(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(sub));
        const QString file = sub + QStringLiteral("/keep.dat");
        putBytes(file, "\xEF\xBB\xBF" "old");
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(!TxtUtil::WriteUtf8File(u8(file), "new"));
            QVERIFY(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "old"));
        }
        // A path whose "folder" is a regular file can never be written.
        QVERIFY(!TxtUtil::WriteUtf8File(u8(file + QStringLiteral("/inner.dat")), "new"));
        QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "old"));
        // A path that names a folder cannot be replaced by a file.
        QVERIFY(!TxtUtil::WriteUtf8File(u8(sub), "new"));
        QVERIFY(QFileInfo(sub).isDir());
        QCOMPARE(entries(sub), QStringList{QStringLiteral("keep.dat")});
        QVERIFY(!TxtUtil::WriteUtf8File("", "x"));
    }

    // The caller that logs a failed save is told why, in the system's words.
    void aFailedSaveSaysWhy_data()
    {
        QTest::addColumn<QString>("target"); // relative to the test folder; "file" is a regular file
        QTest::addColumn<QString>("why");
        QTest::newRow("folder is a file") << QStringLiteral("file/inner.dat") << QStringLiteral("Not a directory");
        QTest::newRow("target is a folder") << QStringLiteral("folder") << QStringLiteral("directory");
        QTest::newRow("folder missing") << QStringLiteral("missing/x.dat") << QStringLiteral("No such file");
    }
    void aFailedSaveSaysWhy()
    {
        QFETCH(QString, target);
        QFETCH(QString, why);
        QTemporaryDir dir;
        putBytes(dir.filePath(QStringLiteral("file")), "x");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        std::string reason;
        QVERIFY(!TxtUtil::WriteUtf8File(u8(dir.filePath(target)), "new", &reason));
        QVERIFY2(QString::fromStdString(reason).contains(why, Qt::CaseInsensitive), reason.c_str());
        // A save that succeeds leaves the reason as it was.
        std::string untouched = "before";
        QVERIFY(TxtUtil::WriteUtf8File(u8(dir.filePath(QStringLiteral("ok.dat"))), "ok", &untouched));
        QCOMPARE(untouched, std::string("before"));
    }

    // Start-up removes only the temporary files of the program's own saves; every other file beside the
    // saved one stays, whatever its name: the user's backups and copies, and the names of other
    // programs' temporary files, which cannot be told apart from a user's for certain.
    void onlyTheSavesOwnLeftoversAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        const auto keep = [](const char* name) { QTest::newRow(name) << QString::fromUtf8(name) << false; };
        const auto remove = [](const char* name) { QTest::newRow(name) << QString::fromUtf8(name) << true; };
        remove(".UserSettings.config.vidmora-save-a1B2c3");
        remove(".UserSettings.config.vidmora-save-ZZZZZZ");
        keep("UserSettings.config");
        keep("UserSettings.config.backup");
        keep("UserSettings.config.old123");
        keep("UserSettings.config.a1B2c3");
        keep("UserSettings.config.vidmora-save-a1B2c3");      // not hidden
        keep(".UserSettings.config.vidmora-save-a1B2c");      // five letters
        keep(".UserSettings.config.vidmora-save-a1B2c3d");    // seven
        keep(".UserSettings.config.vidmora-save-a1-2c3");
        keep(".UserSettings.config.vidmora-save-a1B2c3.txt");
        keep(".UserSettings.config.a1B2c3");
        keep(".UserSettings.config");
        keep(".UserSettingsXconfig.vidmora-save-a1B2c3");
        keep(".uid.dat.vidmora-save-a1B2c3");                 // another file's
    }
    void onlyTheSavesOwnLeftoversAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        putBytes(dir.filePath(name), "x");
        const std::vector<std::string> gone =
            TxtUtil::RemoveInterruptedSaves(u8(dir.filePath(QStringLiteral("UserSettings.config"))));
        QCOMPARE(QFileInfo::exists(dir.filePath(name)), !removed);
        QCOMPARE(TestSupport::toQStringList(gone),
                 removed ? QStringList{dir.filePath(name)} : QStringList());
        // A folder that does not exist gives nothing.
        QVERIFY(TxtUtil::RemoveInterruptedSaves(u8(dir.filePath(QStringLiteral("none/x.dat")))).empty());
    }

    // The same over a folder of job files: the saves' leftovers of any job file go, the user's files stay.
    void onlyTheJobFileSavesLeftoversAreRemovedFromAFolder()
    {
        QTemporaryDir dir;
        const QStringList own{QStringLiteral(".1b2c3d4e.jobfile.vidmora-save-Ab3dE9"),
                              QString::fromUtf8(".假期 \"a\".jobfile.vidmora-save-000000")};
        const QStringList users{QStringLiteral("1b2c3d4e.jobfile"),
                                QStringLiteral("1b2c3d4e.jobfile.backup"),
                                QStringLiteral("1b2c3d4e.jobfile.Ab3dE9"),
                                QStringLiteral("holiday.jobfile.copy01"),
                                QStringLiteral(".holiday.jobfile.swp"),
                                QStringLiteral(".config.vidmora-save-Ab3dE9"),
                                QStringLiteral("notes.txt")};
        for (const QString& name : own + users)
            putBytes(dir.filePath(name), "x");
        QStringList gone = TestSupport::toQStringList(TxtUtil::RemoveInterruptedSavesIn(u8(dir.path()), ".+\\.jobfile"));
        gone.sort();
        QStringList expected = own;
        expected.sort();
        QCOMPARE(gone, expected);
        QStringList left = users;
        left.sort();
        QCOMPARE(entries(dir.path()), left);
    }

    // A save that the system ends in the middle (the kernel ends the process at the file size limit)
    // leaves the old file whole and its temporary file beside it, which the clean-up then removes.
    void aSaveEndedMidwayLeavesALeftoverThatTheCleanUpRemoves()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("UserSettings.config"));
        putBytes(file, "\xEF\xBB\xBF" "{}");
        putBytes(dir.filePath(QStringLiteral("UserSettings.config.backup")), "mine");
        const int status = inChildWithFileLimit(10, false, [&] {
            return TxtUtil::WriteUtf8File(u8(file), std::string(1000, 'x'));
        });
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, qPrintable(QString::number(status)));
        QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "{}"));
        const QStringList before = entries(dir.path());
        QCOMPARE(before.size(), 3);
        const QString leftover = before.first();
        QVERIFY2(leftover.startsWith(QStringLiteral(".UserSettings.config.vidmora-save-")), qPrintable(leftover));
        QCOMPARE(TestSupport::toQStringList(TxtUtil::RemoveInterruptedSaves(u8(file))),
                 QStringList{dir.filePath(leftover)});
        QCOMPARE(entries(dir.path()),
                 (QStringList{QStringLiteral("UserSettings.config"), QStringLiteral("UserSettings.config.backup")}));
    }

    // A full disk cuts a write short wherever it comes: with the file size limit at every size below the
    // new file's, each save entry point reports failure and the old file stays whole, with nothing left
    // beside it; at the full size the save goes through.
    void aSaveCutShortAtAnySizeKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("written"); // the bytes of the new file
        const std::string text = "{\n    \"OutputDir\": \"/home/u/\xE8\xA7\x86\xE9\xA2\x91\"\n}";
        QTest::newRow("WriteUtf8File") << QStringLiteral("WriteUtf8File")
                                       << QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(text);
        QByteArray crlf = QByteArray::fromStdString(text);
        crlf.replace("\n", "\r\n");
        QTest::newRow("WriteTextFile") << QStringLiteral("WriteTextFile") << crlf;
        QTest::newRow("WriteTextFileChecked") << QStringLiteral("WriteTextFileChecked") << crlf;
    }
    void aSaveCutShortAtAnySizeKeepsTheOldFile()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, written);
        const std::string text = "{\n    \"OutputDir\": \"/home/u/\xE8\xA7\x86\xE9\xA2\x91\"\n}";
        const Save save = saveThrough(entry);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.config"));
        const QByteArray old = "\xEF\xBB\xBF{\"OutputDir\": \"/old\"}";
        putBytes(file, old);
        for (int limit = 0; limit < written.size(); ++limit) {
            const int status = inChildWithFileLimit(rlim_t(limit), true, [&] { return save(u8(file), text); });
            QVERIFY2(exitedWith(status, 1), qPrintable(QStringLiteral("limit %1: status %2").arg(limit).arg(status)));
            QCOMPARE(bytesOf(file), old);
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("settings.config")});
        }
        QVERIFY(exitedWith(inChildWithFileLimit(rlim_t(written.size()), true, [&] { return save(u8(file), text); }), 0));
        QCOMPARE(bytesOf(file), written);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("settings.config")});
    }

    // Each system call of a save fails in turn (creating the temporary file, the write, the flush to the
    // disk, the rename): every time the save reports failure with the system's reason, the old file
    // (or, for a new file, no file) stays, and no temporary file is left. Once the failing call lies
    // beyond the save's last one, the save goes through.
    void aFailureAtEachStepOfASaveKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<int>("error");
        QTest::newRow("old file, no space") << true << int(ENOSPC);
        QTest::newRow("old file, i/o error") << true << int(EIO);
        QTest::newRow("new file, quota") << false << int(EDQUOT);
    }
    void aFailureAtEachStepOfASaveKeepsTheOldFile()
    {
        QFETCH(bool, oldFile);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("uid.dat"));
        const QByteArray old = "\xEF\xBB\xBF" "41";
        if (oldFile)
            putBytes(file, old);
        int call = 1;
        for (;; ++call) {
            QVERIFY(call < 20);
            TxtUtil::FailSaveCallForTesting(call, error);
            std::string reason;
            const bool ok = TxtUtil::WriteUtf8File(u8(file), "42", &reason);
            TxtUtil::FailSaveCallForTesting(0, 0);
            if (ok)
                break;
            QCOMPARE(reason, std::string(std::strerror(error)));
            if (oldFile)
                QCOMPARE(bytesOf(file), old);
            else
                QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(entries(dir.path()), oldFile ? QStringList{QStringLiteral("uid.dat")} : QStringList());
        }
        QVERIFY2(call > 4, qPrintable(QString::number(call))); // open, write, flush, rename
        QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "42"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("uid.dat")});
    }

    // A save keeps the saved file's permissions, and through a link it replaces the file the link
    // names, keeping the link.
    void aSaveKeepsPermissionsAndLinks()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("real.dat"));
        putBytes(file, "old");
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString link = dir.filePath(QStringLiteral("link.dat"));
        QVERIFY(QFile::link(file, link));
        QVERIFY(TxtUtil::WriteUtf8File(u8(link), "new"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "new"));
        QCOMPARE(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser);
    }

    void aSaveReplacesTheFileAsAWhole()
    {
        // The new content arrives by rename: a reader that holds the old file open still reads the old
        // bytes, and the path then names a different file (no truncate-and-rewrite in place).
        const QString p = path(QStringLiteral("swap.dat"));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), "first version"));
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &before), 0);
        QFile reader(p);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), "second"));
        QCOMPARE(reader.readAll(), QByteArray("\xEF\xBB\xBF" "first version"));
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &after), 0);
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("second"));
    }

    void shortFilesReadAsTheEmptyText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0 bytes") << QByteArray();
        QTest::newRow("1 byte") << QByteArray("\xEF");
        QTest::newRow("2 bytes") << QByteArray("\xEF\xBB");
        QTest::newRow("3 bytes") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("3 other bytes") << QByteArray("abc");
    }
    void shortFilesReadAsTheEmptyText()
    {
        QFETCH(QByteArray, bytes);
        const QString p = path(QStringLiteral("short.dat"));
        putBytes(p, bytes);
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string());
    }

    void theReaderSkipsThreeBytesWhateverTheyAre()
    {
        const QString p = path(QStringLiteral("hello.txt"));
        putBytes(p, "hello");
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("lo"));
        QCOMPARE(TxtUtil::DetectTextMark(u8(p)), 0);
    }

    void theReaderStopsAtTheFirstNul()
    {
        const QString p = path(QStringLiteral("nul-read.dat"));
        putBytes(p, QByteArray("\xEF\xBB\xBF" "ab\0cd", 8));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("ab"));
    }

    void readingAMissingPathCreatesNothing()
    {
        const QString p = path(QStringLiteral("missing.dat"));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string());
        QVERIFY(!QFileInfo::exists(p));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(m_dir.path())), std::string());  // a folder
        QCOMPARE(TxtUtil::DetectTextMark(u8(p)), 0);
    }

    void lineFeedsAreWrittenAndReadUnchanged()
    {
        const QString p = path(QStringLiteral("lf.dat"));
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), "a\nb\n"));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF" "a\nb\n"));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("a\nb\n"));
    }

    void namesWithChineseBlanksAndQuotesWork()
    {
        const QString folder = path(QString::fromUtf8("用户 \"目录\""));
        QVERIFY(QDir().mkpath(folder));
        const QString p = folder + QString::fromUtf8("/任务 \"一\" .jobfile");
        const std::string text = "\xE4\xB8\xAD\xE6\x96\x87 \"quoted\"";
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), text));
        // The name on disk is the UTF-8 bytes of the path.
        QVERIFY(QFileInfo::exists(p));
        QCOMPARE(::access(u8(p).c_str(), F_OK), 0);
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), text);
        QCOMPARE(TxtUtil::DetectTextMark(u8(p)), 2);
        QVERIFY(TxtUtil::WriteUtf8File(u8(p), "again"));
        QCOMPARE(TxtUtil::ReadUtf8File(u8(p)), std::string("again"));
        QCOMPARE(entries(folder).size(), 1);

        const QString placeholder = folder + QString::fromUtf8("/输出 \"a\".mp4");
        QVERIFY(TxtUtil::CreateTextFile(placeholder));
        QCOMPARE(bytesOf(placeholder), QByteArray("\r\n"));
        QVERIFY(TxtUtil::WriteTextFile(u8(folder + QString::fromUtf8("/文本 \".txt")), "x\n"));
        QCOMPARE(TxtUtil::ReadTextFile(u8(folder + QString::fromUtf8("/文本 \".txt"))), std::string("x\n"));
    }

    void createTextFileLeavesExactlyCrLf()
    {
        const QString p = path(QStringLiteral("placeholder.mp4"));
        putBytes(p, "a long existing file with content");
        QVERIFY(TxtUtil::CreateTextFile(p));
        QCOMPARE(bytesOf(p), QByteArray("\r\n"));
        const QString fresh = path(QStringLiteral("fresh.mp4"));
        QVERIFY(TxtUtil::CreateTextFile(fresh));
        QCOMPARE(bytesOf(fresh), QByteArray("\r\n"));
        QVERIFY(!TxtUtil::CreateTextFile(path(QStringLiteral("no-such-folder/out.mp4"))));
    }

    void detectTextMarkSeesUtf16()
    {
        const QString p = path(QStringLiteral("utf16.txt"));
        putBytes(p, QByteArray("\xFF\xFE" "a\0", 4));
        QCOMPARE(TxtUtil::DetectTextMark(u8(p)), 1);
    }

    void codePageMembersAreTheIdentity()
    {
        const std::string s = "\xE4\xB8\xAD abc";
        QCOMPARE(TxtUtil::Utf8ToAnsi(s), s);
        QCOMPARE(TxtUtil::AnsiToUtf8(s), s);
        const QString p = path(QStringLiteral("ansi.dat"));
        QVERIFY(TxtUtil::WriteAnsiAsUtf8File(u8(p), s));
        QCOMPARE(bytesOf(p), QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(s));
        QCOMPARE(TxtUtil::ReadUtf8FileAsAnsi(u8(p)), s);
    }

    void textModeTurnsLineFeedsIntoCrLfAndBack()
    {
        const QString p = path(QStringLiteral("text.txt"));
        QVERIFY(TxtUtil::WriteTextFile(u8(p), "a\nb\n"));
        QCOMPARE(bytesOf(p), QByteArray("a\r\nb\r\n"));
        QCOMPARE(TxtUtil::ReadTextFile(u8(p)), std::string("a\nb\n"));
        QCOMPARE(TxtUtil::ReadTextFileOrEmpty(u8(p)), std::string("a\nb\n"));
        QCOMPARE(TxtUtil::ReadTextFileChecked(u8(p)), std::string("a\nb\n"));
        QCOMPARE(TxtUtil::ReadTextLines(u8(p)), (std::vector<std::string>{"a", "b", ""}));
        QVERIFY(TxtUtil::AppendTextFile(u8(p), "c\n"));
        QCOMPARE(bytesOf(p), QByteArray("a\r\nb\r\nc\r\n"));
        TxtUtil::AppendTextFileChecked(u8(p), "d");
        QCOMPARE(TxtUtil::ReadTextLines(u8(p)), (std::vector<std::string>{"a", "b", "c", "d"}));
        TxtUtil::WriteTextFileChecked(u8(p), "");
        QCOMPARE(bytesOf(p), QByteArray());
        QCOMPARE(TxtUtil::ReadTextLines(u8(p)), (std::vector<std::string>{""}));
        // No mark is skipped by the text-mode readers.
        putBytes(p, "\xEF\xBB\xBFx");
        QCOMPARE(TxtUtil::ReadTextFile(u8(p)), std::string("\xEF\xBB\xBFx"));
    }

    void textModeFailuresThrowOrGiveEmpty()
    {
        const std::string missing = u8(path(QStringLiteral("no-such-folder/t.txt")));
        QCOMPARE(TxtUtil::ReadTextFile(missing), std::string());
        QCOMPARE(TxtUtil::ReadTextFileOrEmpty(missing), std::string());
        QVERIFY(TxtUtil::ReadTextLines(missing).empty());
        QVERIFY(!TxtUtil::WriteTextFile(missing, "x"));
        QVERIFY(!TxtUtil::AppendTextFile(missing, "x"));
        const std::string expected = "Open file failed:" + missing;
        try {
            TxtUtil::ReadTextFileChecked(missing);
            QFAIL("no throw");
        } catch (const std::string& e) {
            QCOMPARE(e, expected);
        }
        try {
            TxtUtil::WriteTextFileChecked(missing, "x");
            QFAIL("no throw");
        } catch (const std::string& e) {
            QCOMPARE(e, expected);
        }
        try {
            TxtUtil::AppendTextFileChecked(missing, "x");
            QFAIL("no throw");
        } catch (const std::string& e) {
            QCOMPARE(e, expected);
        }
    }
};

VIDMORA_TEST_MAIN(TestTxtUtil)
#include "tst_txtutil.moc"
