/*
 * Tests the user settings store: where the output folder comes from when no settings file exists,
 * how a chosen folder is saved as marked, indented JSON and read back, which damaged files fall
 * back to the default, and how interrupted or failing saves leave the stored file whole and get
 * logged. The first slot relies on the process-wide instance not having been read yet, so the
 * order of the slots matters. The other slots build their own UserSettings on a file in a
 * temporary folder. Disk failures come from a file-size limit in a child process and from
 * TxtUtil's hook that fails a chosen call of a save.
 */
#include "tests/common/FileLimit.h"
#include "tests/common/TestMain.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/TxtUtil.h"
#include "Util/UserSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTranslator>

#include <cerrno>

namespace {

// Each saved file expected below starts with these three bytes, and a file without them is
// rejected as a whole, as the "without the mark" row shows.
const QByteArray kMark("\xEF\xBB\xBF");

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// expected content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate keeps old, longer content from trailing after the new bytes. QVERIFY and QCOMPARE
// return only from this helper, so a failure is recorded but the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Translates the output folder's name as a Chinese interface would.
class FolderNameTranslator : public QTranslator
{
public:
    // Answers only for the one context and source text of the output folder's name; every other
    // lookup gets a null string, which Qt treats as no translation.
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        if (QByteArray(context) == "QObject" && QByteArray(sourceText) == "Vidmora_Output")
            return QString::fromUtf8("视频输出");
        return QString();
    }
    // Reports content although no translation file was loaded, since translate() alone supplies
    // the text.
    bool isEmpty() const override { return false; }
};

} // namespace

// QtTest runs these slots in declaration order, and the first must run before anything touches
// UserSettings::instance() or GetOutputDir(), because the second slot writes the process-wide
// settings file.
class TestUserSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: the process-wide settings are read once, before any file exists.
    void withoutASettingsFileTheDefaultFolderIsCreatedOnTheRoomiestDrive()
    {
        // An empty result means no drive was found, and the expected default then falls back to
        // the home folder.
        const std::string drive = OSUtil::MaxFreeFixedDrive();
        const QString settingsFile = QString::fromStdString(UserSettings::instance().GetPath());
        QCOMPARE(settingsFile, QString::fromStdString(GetAppBaseDir()) + "/UserSettings.config");
        // The process-wide file does not exist yet, so the instance reports nothing loaded.
        QVERIFY(!QFile::exists(settingsFile));
        QVERIFY(!UserSettings::instance().IsLoaded());

        const QString home = TestSupport::homeDir();
        const QString driveRoot = QString::fromStdString(drive);
        // The default folder gets created on the chosen drive, so the check runs only when that
        // drive is the home folder or lies inside it; otherwise the test is skipped.
        if (!drive.empty() && driveRoot != home && !driveRoot.startsWith(home + "/"))
            QSKIP(qPrintable("the drive with the most free space here (" + driveRoot
                             + ") lies outside the test's home; no folder is created there"));

        // For example, with no drive the expected path is the home folder joined with the folder
        // name, and with a drive such as /mnt/data it is that name under /mnt/data.
        const std::string expected = OSUtil::PathJoin(drive.empty() ? OSUtil::HomeDir() : drive, "Vidmora_Output");
        QCOMPARE(GetOutputDir(), expected);
        // Asking for the default creates its folder but still writes no settings file.
        QVERIFY(QDir(QString::fromStdString(expected)).exists());
        QVERIFY(!QFile::exists(settingsFile));
    }

    void aChosenFolderIsStoredAndReturnedFromThenOn()
    {
        QTemporaryDir dir;
        const std::string chosen = dir.filePath("Videos mine").toStdString();
        // Goes to the process-wide file under the app base directory, which the first slot found
        // absent.
        UserSettings::instance().SetOutputDir(chosen);
        QCOMPARE(GetOutputDir(), chosen);
        QVERIFY(!QDir(QString::fromStdString(chosen)).exists()); // a stored folder is not created

        const QString settingsFile = QString::fromStdString(UserSettings::instance().GetPath());
        // The saved form is the mark, then an object with four-space indentation and no trailing
        // newline.
        QCOMPARE(readBytes(settingsFile),
                 kMark + "{\n    \"OutputDir\": \"" + QByteArray::fromStdString(chosen) + "\"\n}");
        // The next run reads it back.
        UserSettings nextRun(settingsFile.toStdString());
        QVERIFY(nextRun.IsLoaded());
        // Once a folder is stored, the default passed in is ignored.
        QCOMPARE(nextRun.GetOutputDir("/unused"), chosen);
    }

    void noFileMeansTheDefaultAndNothingWritten()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("UserSettings.config").toStdString();
        const std::string def = dir.filePath("drive/Vidmora_Output").toStdString();
        // A missing file counts as not loaded; GetOutputDir then creates and returns the given
        // default, yet saves nothing.
        UserSettings settings(path);
        QVERIFY(!settings.IsLoaded());
        QCOMPARE(settings.GetOutputDir(def), def);
        QVERIFY(QDir(QString::fromStdString(def)).exists());
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    void storedTextsSurviveTheRoundTrip()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("UserSettings.config").toStdString();
        // Holds a backslash, quotes, a tab and non-ASCII text, which the JSON writer must escape
        // or pass through.
        const std::string odd = "/v/a\\b \"q\"\t视频";
        {
            UserSettings settings(path);
            settings.SetOutputDir(odd);
            // Setting a value marks the settings as loaded even though no file existed before.
            QVERIFY(settings.IsLoaded());
        }
        // Backslash, quote and tab come out as \\, \" and \t, while the non-ASCII characters are
        // written as raw UTF-8 bytes.
        QCOMPARE(readBytes(QString::fromStdString(path)),
                 kMark + QByteArray("{\n    \"OutputDir\": \"/v/a\\\\b \\\"q\\\"\\t") + QByteArray("视频") + "\"\n}");
        UserSettings again(path);
        QCOMPARE(again.GetOutputDir("/unused"), odd);
    }

    // Each row is content the loader must reject as a whole: empty, not an object, cut off,
    // missing the leading mark, or with an OutputDir that is not a string.
    void unusableFilesGiveTheDefault_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("only the mark") << kMark;
        QTest::newRow("not json") << kMark + "OutputDir=/x";
        QTest::newRow("cut off") << kMark + "{\"OutputDir\": \"/x";
        QTest::newRow("array") << kMark + "[\"/x\"]";
        QTest::newRow("plain string") << kMark + "\"/x\"";
        QTest::newRow("without the mark") << QByteArray("{\"OutputDir\":\"/x\"}");
        // The length is given because the bytes hold a zero, which would otherwise end the array
        // after its first byte.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe garbage", 14);
        QTest::newRow("folder is a number") << kMark + "{\"OutputDir\": 5}";
        QTest::newRow("folder is an object") << kMark + "{\"OutputDir\": {\"a\": \"/x\"}}";
        QTest::newRow("folder is null") << kMark + "{\"OutputDir\": null}";
    }
    void unusableFilesGiveTheDefault()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        writeBytes(path, content);
        const std::string def = dir.filePath("Vidmora_Output").toStdString();

        UserSettings settings(path.toStdString());
        // An existing file counts as loaded even when its content is rejected, unlike a missing
        // file, and Has() then reports no OutputDir, so the default is used.
        QVERIFY(settings.IsLoaded());
        QVERIFY(!settings.Has("OutputDir"));
        QCOMPARE(settings.GetOutputDir(def), def);
        QCOMPARE(readBytes(path), content); // left alone until the next save

        // The next save replaces the rejected content with a fresh file holding only the new
        // folder.
        settings.SetOutputDir("/new");
        QCOMPARE(readBytes(path), kMark + "{\n    \"OutputDir\": \"/new\"\n}");
    }

    void otherMembersAreKeptAndNonStringsDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        // Theme appears twice and Count is a number. The first Theme is kept, and Count is dropped
        // at the next save.
        writeBytes(path, kMark + "{\"Theme\": \"dark\", \"Count\": 3, \"OutputDir\": \"/old\", \"Theme\": \"light\"}");
        UserSettings settings(path.toStdString());
        QCOMPARE(settings.GetOutputDir("/unused"), std::string("/old"));
        QCOMPARE(settings.Get("Theme"), std::string("dark")); // the first of a repeated name
        settings.SetOutputDir("/new");
        // OutputDir now comes before Theme although the file listed Theme first, and entries are
        // separated by a comma and a newline.
        QCOMPARE(readBytes(path), kMark + "{\n    \"OutputDir\": \"/new\",\n    \"Theme\": \"dark\"\n}");
    }

    void storedFoldersAreReturnedAsTheyAre()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        // An empty stored string still counts as a stored folder. It is returned as it is, and the
        // default is neither returned nor created.
        writeBytes(path, kMark + "{\"OutputDir\": \"\"}");
        UserSettings empty(path.toStdString());
        QCOMPARE(empty.GetOutputDir(dir.filePath("def").toStdString()), std::string());
        QVERIFY(!QFile::exists(dir.filePath("def")));

        // A stored folder that does not exist is returned without being created, unlike the
        // default.
        const QString gone = dir.filePath("gone/away");
        writeBytes(path, kMark + "{\"OutputDir\": \"" + gone.toUtf8() + "\"}");
        UserSettings missing(path.toStdString());
        QCOMPARE(missing.GetOutputDir("/unused"), gone.toStdString());
        QVERIFY(!QFile::exists(gone));
    }

    void getAddsAMissingKeyEmpty()
    {
        QTemporaryDir dir;
        UserSettings settings(dir.filePath("UserSettings.config").toStdString());
        QVERIFY(!settings.Has("OutputDir"));
        // GetStoredOutputDir inserts the missing key with an empty value, as Has() shows
        // afterwards.
        QCOMPARE(settings.GetStoredOutputDir(), std::string());
        QVERIFY(settings.Has("OutputDir"));
        // An empty value picked up this way is not a stored folder: the file was never loaded.
        const std::string def = dir.filePath("def").toStdString();
        QCOMPARE(settings.GetOutputDir(def), def);
    }

    void aFailedSaveKeepsTheFolderForThisRun()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so the save fails.
        const std::string path = dir.filePath("missing/UserSettings.config").toStdString();
        UserSettings settings(path);
        // The value set still holds in memory for the rest of this instance's life, as the next
        // check shows.
        settings.SetOutputDir("/chosen");
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QCOMPARE(settings.GetOutputDir("/unused"), std::string("/chosen"));
    }

    // The chosen folder cannot be stored: the log says which file and why.
    void aFailedSaveIsLoggedWithItsPathAndReason()
    {
        QTemporaryDir dir;
        // A plain file where the parent folder should be makes the save fail, and the system's
        // error text ends the log line.
        writeBytes(dir.filePath("notafolder"), "x");
        const std::string path = dir.filePath("notafolder/UserSettings.config").toStdString();
        UserSettings settings(path);
        settings.SetOutputDir("/chosen");
        // The expected line has the function name, a comma, the message with the path appended,
        // then a comma and the error text.
        const QString line = QStringLiteral("UserSettings::Save,save failed:") + QString::fromStdString(path) +
                             QStringLiteral(",Not a directory");
        // On failure the last 400 characters of the log are printed, to show what was logged
        // instead.
        QVERIFY2(TestSupport::infoLogText().contains(line), qPrintable(TestSupport::infoLogText().right(400)));
    }

    // A save cut short in an earlier run left its temporary file: loading the settings removes it,
    // says so, and the settings themselves are read as stored. The user's own files beside it stay,
    // whatever their names.
    void loadingRemovesTheLeftoverOfAnInterruptedSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        writeBytes(path, kMark + "{\n    \"OutputDir\": \"/stored\"\n}");
        // The leftover is a hidden name: a dot, the settings file name, a marker and a suffix. The
        // user's files below lack the dot and marker and are kept.
        const QString leftover = dir.filePath(QStringLiteral(".UserSettings.config.vidmora-save-Xy12Ab"));
        // Its content is a cut-off save, which must not be read in place of the stored file.
        writeBytes(leftover, kMark + "{\n    \"Output");
        const QStringList users{QStringLiteral("UserSettings.config.Xy12Ab"),
                                QStringLiteral("UserSettings.config.backup")};
        for (const QString& name : users)
            writeBytes(dir.filePath(name), "mine");
        UserSettings settings(path.toStdString());
        QVERIFY(!QFile::exists(leftover));
        QCOMPARE(settings.GetStoredOutputDir(), std::string("/stored"));
        QVERIFY(TestSupport::infoLogText().contains(
            QStringLiteral("UserSettings::Load,removed the temporary file of an interrupted save:") + leftover));
        // QDir::Hidden is needed to list dot files. After loading, only the settings file and the
        // user's two files remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"UserSettings.config"} + users));
        for (const QString& name : users)
            QCOMPARE(readBytes(dir.filePath(name)), QByteArray("mine"));
    }

    // The disk is full when a new output folder is chosen (the file size limit of a child process cuts
    // the save's write short): the stored settings stay whole and are read as before at the next start.
    void aFullDiskKeepsTheStoredSettings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        const QByteArray stored = kMark + "{\n    \"OutputDir\": \"/stored\"\n}";
        writeBytes(path, stored);
        // In the child, a fresh instance sets a new folder and reports whether it still reads that
        // folder back; the parent checks the child's exit status.
        const int status = TestSupport::inChildWithFileLimit(16, true, [&path] {
            UserSettings settings(path.toStdString());
            settings.SetOutputDir("/a/new/output/folder");
            return settings.GetOutputDir("/unused") == "/a/new/output/folder";
        });
        QVERIFY(TestSupport::exitedWith(status, 0));
        // The stored bytes are unchanged, reading them gives the old folder, and no temporary file
        // remains, as the listing with hidden files shows.
        QCOMPARE(readBytes(path), stored);
        QCOMPARE(UserSettings(path.toStdString()).GetStoredOutputDir(), std::string("/stored"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"UserSettings.config"});
    }

    // A flush that fails (no space) is logged with the path and the reason, and the file stays.
    void aFailedFlushIsLoggedAndKeepsTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("UserSettings.config");
        const QByteArray stored = kMark + "{\n    \"OutputDir\": \"/stored\"\n}";
        writeBytes(path, stored);
        UserSettings settings(path.toStdString());
        // Fails the third call of the save, the flush, with ENOSPC. The reset with zeros follows
        // at once, so only this save is affected.
        TxtUtil::FailSaveCallForTesting(3, ENOSPC); // create, write, flush
        settings.SetOutputDir("/chosen");
        TxtUtil::FailSaveCallForTesting(0, 0);
        QCOMPARE(readBytes(path), stored);
        const QString line = QStringLiteral("UserSettings::Save,save failed:") + path +
                             QStringLiteral(",No space left on device");
        QVERIFY2(TestSupport::infoLogText().contains(line), qPrintable(TestSupport::infoLogText().right(400)));
    }

    void theDefaultFolderNeverLiesAtTheRoot_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("expected");
        const QString home = QString::fromStdString(OSUtil::HomeDir());
        // An empty drive and the root drive both fall back to the home folder, while /mnt/data
        // gets the name directly under it.
        QTest::newRow("no drive") << "" << home + "/Vidmora_Output";
        QTest::newRow("the root") << "/" << home + "/Vidmora_Output";
        QTest::newRow("a data disk") << "/mnt/data" << "/mnt/data/Vidmora_Output";
    }
    void theDefaultFolderNeverLiesAtTheRoot()
    {
        QFETCH(QString, drive);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(DefaultOutputDir(drive.toStdString())), expected);
    }

    void theDefaultFolderNameIsTranslated()
    {
        FolderNameTranslator translator;
        // The translator is installed only around the call, so no other test sees it.
        QCoreApplication::installTranslator(&translator);
        const std::string dir = DefaultOutputDir("/mnt/data");
        QCoreApplication::removeTranslator(&translator);
        // The path's last part is the translated text, joined under the drive like the
        // untranslated name.
        QCOMPARE(QString::fromStdString(dir), QString::fromUtf8("/mnt/data/视频输出"));
    }
};

// The moc output is included at the end because the Q_OBJECT class is declared in this source
// file.
VIDMORA_TEST_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
