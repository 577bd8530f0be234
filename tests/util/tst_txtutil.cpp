// Text files with the UTF-8 mark; saves are atomic.
// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "Util/TxtUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

    // What a save that was cut short left beside a file (its name, ".", six letters or digits) goes;
    // everything else stays, the file itself too.
    void leftoversOfInterruptedSavesAreRemoved()
    {
        QTemporaryDir dir;
        const QStringList leftovers{QStringLiteral("UserSettings.config.ZZZZZZ"),
                                    QStringLiteral("UserSettings.config.a1B2c3")}; // sorted
        const QStringList kept{QStringLiteral("UserSettings.config"),
                               QStringLiteral("UserSettings.config.a1B2c"),   // five letters
                               QStringLiteral("UserSettings.config.a1B2c3d"), // seven
                               QStringLiteral("UserSettings.config.a1B2c3.x"),
                               QStringLiteral("UserSettings.config.a1-2c3"),
                               QStringLiteral("UserSettingsXconfig.a1B2c3"),
                               QStringLiteral("uid.dat.a1B2c3")};
        for (const QString& name : leftovers + kept)
            putBytes(dir.filePath(name), "x");
        const std::vector<std::string> removed =
            TxtUtil::RemoveInterruptedSaves(u8(dir.filePath(QStringLiteral("UserSettings.config"))));
        QStringList removedNames;
        for (const std::string& p : removed)
            removedNames << QFileInfo(QString::fromStdString(p)).fileName();
        removedNames.sort();
        QCOMPARE(removedNames, leftovers);
        QStringList left = kept;
        left.sort();
        QCOMPARE(entries(dir.path()), left);
        // A file with nothing beside it, and a folder that does not exist, give nothing.
        QVERIFY(TxtUtil::RemoveInterruptedSaves(u8(dir.filePath(QStringLiteral("UserSettings.config")))).empty());
        QVERIFY(TxtUtil::RemoveInterruptedSaves(u8(dir.filePath(QStringLiteral("none/x.dat")))).empty());
    }

    void aSaveThatFailsWhileWritingLeavesTheOldFile()
    {
        // The write itself fails half-way (a file size limit stands in for a full disk): the old file
        // keeps its bytes and no temporary file is left behind.
        const QString sub = path(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(sub));
        const QString file = sub + QStringLiteral("/settings.config");
        putBytes(file, "\xEF\xBB\xBF" "{}");
        struct rlimit old;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 100;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = TxtUtil::WriteUtf8File(u8(file), std::string(100000, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!ok);
        QCOMPARE(bytesOf(file), QByteArray("\xEF\xBB\xBF" "{}"));
        QCOMPARE(entries(sub), QStringList{QStringLiteral("settings.config")});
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
