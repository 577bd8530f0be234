// ctest-timeout: 60
// Path texts, file and folder operations on real files, and the choice of a free output name.
#include "tests/common/TestMain.h"

#include "Util/OSUtil.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

// Converts through QString::toStdString, which yields UTF-8, so every byte count in the length
// tests below is a UTF-8 byte count, and OSUtil always receives paths as UTF-8 byte strings.
std::string u8(const QString& s)
{
    return s.toStdString();
}

// Creates or truncates the file in binary mode; the default single byte keeps each file non-empty.
// Tests that depend on the file being there check for it afterwards with QFile::exists or
// OSUtil::Exists.
void writeFile(const std::string& path, const std::string& bytes = "x")
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A folder name that trips up anything that quotes, splits on blanks or decodes with the wrong codec.
const QString kAwkwardName = QStringLiteral("视频 文件 \"quoted\" 'single'");

} // namespace

// Each private slot is one QtTest case, and each slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    // Column op picks the OSUtil function, a is its first argument, b is the second argument (read
    // only by join and change), and expected is the whole result text.
    void pathTexts_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");

        QTest::newRow("join: folder ends with the separator") << "join" << "/x/" << "y" << "/x/y";
        QTest::newRow("join: name begins with the separator") << "join" << "/x" << "/y" << "/x/y";
        QTest::newRow("join: leading double separator stays") << "join" << "//server/share" << "y"
                                                               << "//server/share/y";
        // PathJoin always puts exactly one separator between folder and name, so an empty folder
        // turns a bare name into "/y" rather than leaving it as "y".
        QTest::newRow("join: empty folder") << "join" << "" << "y" << "/y";
        QTest::newRow("join: empty name") << "join" << "/x" << "" << "/x/";
        // Only the seam between the two parts is adjusted; "//" inside the folder is kept, as is
        // the leading "//" in the previous row.
        QTest::newRow("join: inner doubles are not normalised") << "join" << "/a//b" << "c" << "/a//b/c";
        // Only '/' counts as a separator, so the trailing backslash is kept and a slash is still
        // added after it.
        QTest::newRow("join: backslash is an ordinary character") << "join" << "/x\\" << "y" << "/x\\/y";
        QTest::newRow("join: non-ASCII names") << "join" << "/home/张三" << "视频.mp4"
                                               << "/home/张三/视频.mp4";

        QTest::newRow("name: several dots") << "name" << "/videos/a.b.mp4" << "" << "a.b.mp4";
        QTest::newRow("name: no separator") << "name" << "clip.mp4" << "" << "clip.mp4";
        QTest::newRow("name: backslash does not separate") << "name" << "/v/a\\b.mp4" << "" << "a\\b.mp4";
        // A trailing separator leaves an empty file name, while DirName of the same text drops
        // just that one slash.
        QTest::newRow("name: trailing separator") << "name" << "/a/" << "" << "";
        // Without any '/', DirName returns its input unchanged rather than "." or an empty string.
        QTest::newRow("dir: no separator") << "dir" << "clip.mp4" << "" << "clip.mp4";
        QTest::newRow("dir: backslash does not separate") << "dir" << "C:\\a\\b.mp4" << "" << "C:\\a\\b.mp4";
        QTest::newRow("dir: trailing separator") << "dir" << "/a/" << "" << "/a";
        QTest::newRow("dir: file in folder") << "dir" << "/home/u/视频/a.mp4" << "" << "/home/u/视频";

        QTest::newRow("ext: last dot") << "ext" << "/videos/a.b.mp4" << "" << ".mp4";
        // Extension searches the whole path for the last dot, not only the file name, so a dotted
        // folder yields ".videos/clip".
        QTest::newRow("ext: dot in a folder name counts") << "ext" << "/my.videos/clip" << "" << ".videos/clip";
        QTest::newRow("ext: no dot") << "ext" << "clip" << "" << "";
        QTest::newRow("strip: last dot") << "strip" << "/videos/a.b.mp4" << "" << "/videos/a.b";
        QTest::newRow("strip: no dot") << "strip" << "clip" << "" << "clip";
        QTest::newRow("change: new extension") << "change" << "/v/a.mkv" << ".mp4" << "/v/a.mp4";
        QTest::newRow("change: no extension yet") << "change" << "/v/a" << ".ts" << "/v/a.ts";
        // AddOutputSuffix puts "_output" before the extension, or at the end when there is no dot.
        QTest::newRow("suffix: no dot") << "suffix" << "clip" << "" << "clip_output";
        QTest::newRow("suffix: with extension") << "suffix" << "假期.mkv" << "" << "假期_output.mkv";
    }

    // Dispatches on op and compares the result as a QString, so a failing row prints readable
    // non-ASCII text.
    void pathTexts()
    {
        QFETCH(QString, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        std::string result;
        if (op == "join")
            result = OSUtil::PathJoin(u8(a), u8(b));
        else if (op == "name")
            result = OSUtil::FileName(u8(a));
        else if (op == "dir")
            result = OSUtil::DirName(u8(a));
        else if (op == "ext")
            result = OSUtil::Extension(u8(a));
        else if (op == "strip")
            result = OSUtil::StripExtension(u8(a));
        else if (op == "change")
            result = OSUtil::ChangeExtension(u8(a), u8(b));
        else if (op == "suffix")
            result = OSUtil::AddOutputSuffix(u8(a));
        else
            QFAIL("unknown operation");
        QCOMPARE(QString::fromStdString(result), expected);
    }

    // Fifty calls must each give 8-4-4-4-12 lower-case hex groups with no braces; a set of size 50
    // shows no id repeated within the run.
    void uuidIsThirtySixLowerCaseCharactersWithoutBraces()
    {
        const QRegularExpression shape(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        std::set<std::string> seen;
        for (int i = 0; i < 50; ++i) {
            const std::string id = OSUtil::NewUuid();
            QCOMPARE(id.size(), size_t(36));
            QVERIFY2(shape.match(QString::fromStdString(id)).hasMatch(), id.c_str());
            seen.insert(id);
        }
        QCOMPARE(seen.size(), size_t(50));
    }

    // Each OSUtil folder must equal Qt's own answer, and the home folder must equal the one the
    // test support code reports.
    void programAndWorkingFolders()
    {
        QCOMPARE(QString::fromStdString(OSUtil::AppDir()), QCoreApplication::applicationDirPath());
        QCOMPARE(QString::fromStdString(OSUtil::CurrentDir()), QDir::currentPath());
        QCOMPARE(QString::fromStdString(OSUtil::HomeDir()), TestSupport::homeDir());
    }

    void foldersAndFilesWithAwkwardNames()
    {
        QTemporaryDir tmp;
        const std::string root = u8(tmp.path());
        // The second part contains a separator, so the folder is nested three levels below the
        // temporary root, and the awkward name is the first of them.
        const std::string deep = OSUtil::PathJoin(OSUtil::PathJoin(root, u8(kAwkwardName)), "二 级/三");

        QVERIFY(!OSUtil::Exists(deep));
        // MakePath creates every missing level at once; the next line confirms through Qt that a
        // real directory exists.
        QVERIFY(OSUtil::MakePath(deep));
        QVERIFY(QFileInfo(QString::fromStdString(deep)).isDir());
        QVERIFY(OSUtil::Exists(deep));
        // The const char* overload of Exists must agree with the std::string one.
        QVERIFY(OSUtil::Exists(deep.c_str()));
        QVERIFY2(OSUtil::MakePath(deep.c_str()), "an existing folder counts as made");

        const std::string file = OSUtil::PathJoin(deep, "片段 \"1\".mp4");
        QVERIFY(!OSUtil::Exists(file));
        writeFile(file);
        QVERIFY(QFile::exists(QString::fromStdString(file)));
        QVERIFY(OSUtil::Exists(file));
        // AccessExists must agree with Exists for a plain file, and on the missing file it reports
        // false as well.
        QVERIFY(OSUtil::AccessExists(file));

        QVERIFY(OSUtil::DeleteFile(file));
        QVERIFY(!QFile::exists(QString::fromStdString(file)));
        // DeleteFile returns false when nothing is there, so a true result means a file was
        // removed.
        QVERIFY2(!OSUtil::DeleteFile(file), "a missing file is not deleted");
        QVERIFY(!OSUtil::AccessExists(file));

        // DeleteFile refuses a directory and leaves it in place.
        QVERIFY2(!OSUtil::DeleteFile(deep), "a folder is not a file");
        QVERIFY(OSUtil::Exists(deep));
    }

    void emptyPathsDoNotExist()
    {
        // An empty std::string, a null char pointer and an empty literal all count as not
        // existing, and MakePath reports failure for an empty path.
        QVERIFY(!OSUtil::Exists(std::string()));
        QVERIFY(!OSUtil::Exists(static_cast<const char*>(nullptr)));
        QVERIFY(!OSUtil::Exists(""));
        QVERIFY(!OSUtil::MakePath(std::string()));
    }

    // MakePath must fail both when the target is a regular file and when a regular file sits
    // partway down the path.
    void makePathFailsWhenAFileIsInTheWay()
    {
        QTemporaryDir tmp;
        const std::string blocker = u8(tmp.path()) + "/plain file";
        writeFile(blocker);
        QVERIFY(!OSUtil::MakePath(blocker));
        QVERIFY(!OSUtil::MakePath(blocker + "/below"));
    }

    // mkdir makes exactly one level. It throws a std::string (not an exception object) naming the
    // path, both for an existing folder and for a missing parent.
    void mkdirMakesOneLevelAndThrowsOtherwise()
    {
        QTemporaryDir tmp;
        const std::string one = u8(tmp.path()) + "/一";
        OSUtil::mkdir(one);
        QVERIFY(QFileInfo(QString::fromStdString(one)).isDir());

        for (const std::string& bad : {one, one + "/missing/child"}) {
            try {
                OSUtil::mkdir(bad);
                QFAIL("mkdir did not throw");
            } catch (const std::string& e) {
                QCOMPARE(QString::fromStdString(e), QString::fromStdString("OSUtil::mkdir failed for dirPath:" + bad));
            }
        }
    }

    // The link's target does not exist, yet Exists must report the link itself, so its name counts
    // as taken and the numbered name is chosen.
    void danglingLinkTakesItsName()
    {
        // The encoder would write through the link to wherever it points.
        QTemporaryDir tmp;
        const std::string link = u8(tmp.path()) + "/x_output.mp4";
        // ::symlink returns 0 on success; the target path is never created.
        QVERIFY(::symlink((u8(tmp.path()) + "/nowhere/target.mp4").c_str(), link.c_str()) == 0);
        QVERIFY(OSUtil::Exists(link));
        QCOMPARE(OSUtil::UniqueMp4Path(u8(tmp.path()), "x.mkv"), u8(tmp.path()) + "/x_output_2.mp4");
    }

    // existing holds files made on disk, and taken holds paths the caller reports busy, such as
    // queued jobs. Candidates are stem_output.ext, then stem_output_2.ext upward, and the first
    // one free of both wins.
    void uniqueOutputPath_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing there") << QStringList() << QStringList() << "x_output.mp4";
        QTest::newRow("first two exist") << QStringList{"x_output.mp4", "x_output_2.mp4"} << QStringList()
                                         << "x_output_3.mp4";
        // Gaps are reused: the unnumbered name is free, so it wins even though _2 exists.
        QTest::newRow("only the second exists") << QStringList{"x_output_2.mp4"} << QStringList()
                                                << "x_output.mp4";
        // The input file and a same-stem .mp4 do not block; only names carrying "_output" are
        // candidates.
        QTest::newRow("input itself does not count") << QStringList{"x.mp4", "x.mkv"} << QStringList()
                                                     << "x_output.mp4";
        QTest::newRow("a known job holds the first name") << QStringList() << QStringList{"x_output.mp4"}
                                                          << "x_output_2.mp4";
        // _output is a file, _2 is a job and _3 is a file, so the first free candidate is _4.
        QTest::newRow("files and jobs together") << QStringList{"x_output.mp4", "x_output_3.mp4"}
                                                 << QStringList{"x_output_2.mp4"} << "x_output_4.mp4";
        // Only the .mp4 form of a candidate is checked, so a .mkv of the same stem does not block
        // it.
        QTest::newRow("another extension is another name") << QStringList{"x_output.mkv"} << QStringList()
                                                           << "x_output.mp4";
    }

    // Both APIs must agree: UniqueOutputPath with a set of taken paths, and UniqueMp4Path with a
    // predicate over the same set and the extension fixed to .mp4.
    void uniqueOutputPath()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);

        QTemporaryDir tmp;
        const std::string dir = OSUtil::PathJoin(u8(tmp.path()), u8(kAwkwardName));
        QVERIFY(OSUtil::MakePath(dir));
        for (const QString& name : existing)
            writeFile(OSUtil::PathJoin(dir, u8(name)));
        std::set<std::string> takenPaths;
        for (const QString& name : taken)
            takenPaths.insert(OSUtil::PathJoin(dir, u8(name)));

        const std::string want = OSUtil::PathJoin(dir, u8(expected));
        QCOMPARE(OSUtil::UniqueOutputPath(dir, "x.mkv", ".mp4", takenPaths), want);
        QCOMPARE(OSUtil::UniqueMp4Path(dir, "x.mkv", [&](const std::string& p) { return takenPaths.count(p) > 0; }),
                 want);
        // The chosen name is only returned; the call must not create the file.
        QVERIFY(!OSUtil::Exists(want));
    }

    // The predicate reports every candidate taken and records each one it was asked about, so the
    // exact sequence and the cap can be checked.
    void uniqueOutputPathTriesEveryNumberThenFails()
    {
        QTemporaryDir tmp;
        const std::string dir = u8(tmp.path());
        std::vector<std::string> asked;
        const std::string result = OSUtil::UniqueOutputPath(dir, "clip.avi", ".ts", [&](const std::string& p) {
            asked.push_back(p);
            return true;
        });
        QCOMPARE(result, std::string());
        // 9998 candidates in total: the unnumbered name plus _2 through _9998, after which an
        // empty string means none is free.
        QCOMPARE(asked.size(), size_t(9998));
        QCOMPARE(asked.front(), dir + "/clip_output.ts");
        QCOMPARE(asked.at(1), dir + "/clip_output_2.ts");
        QCOMPARE(asked.back(), dir + "/clip_output_9998.ts");
    }

    // A name longer than the file system takes for one name has its stem cut, at a character
    // boundary, until the whole name fits; "_output", the number and the extension stay whole.
    void outputNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");

        // Each of these characters is three bytes in UTF-8. 246 + 11 ("_output.mp4") = 257 > 255,
        // so one character goes: 243 + 11 = 254.
        const QString chinese82 = QString(QChar(0x89C6)).repeated(82); // 246 bytes
        QTest::newRow("82 Chinese characters") << chinese82 + ".mp4" << QStringList()
                                               << QString(QChar(0x89C6)).repeated(81) + "_output.mp4";
        // 250 + 11 = 261 bytes, so six bytes of stem are cut, leaving 244 + 11 = 255.
        const QString ascii250 = QString(250, QLatin1Char('a'));
        QTest::newRow("ASCII, 250 bytes") << ascii250 + ".mkv" << QStringList()
                                          << QString(244, QLatin1Char('a')) + "_output.mp4";
        // 244 + "_output.mp4" is 255 bytes: exactly the limit.
        QTest::newRow("exactly at the limit") << QString(244, QLatin1Char('b')) + ".avi" << QStringList()
                                              << QString(244, QLatin1Char('b')) + "_output.mp4";
        // 245 + 11 = 256, one over the limit, so exactly one 'b' is cut.
        QTest::newRow("one byte over the limit") << QString(245, QLatin1Char('b')) + ".avi" << QStringList()
                                                 << QString(244, QLatin1Char('b')) + "_output.mp4";
        QTest::newRow("a name that fits is unchanged") << QStringLiteral("假期 holiday.mov") << QStringList()
                                                       << QStringLiteral("假期 holiday_output.mp4");
        // The numbered name is two bytes longer, so one more character goes, and the number stays.
        QTest::newRow("the shortened name is taken")
            << chinese82 + ".mp4" << QStringList{QString(QChar(0x89C6)).repeated(81) + "_output.mp4"}
            << QString(QChar(0x89C6)).repeated(80) + "_output_2.mp4";
        // Two inputs that differ only beyond the cut share a shortened name; the second one gets a
        // number instead of the first one's file.
        QTest::newRow("another long input shortened to the same name")
            << ascii250 + "X.mp4" << QStringList{QString(244, QLatin1Char('a')) + "_output.mp4"}
            << QString(242, QLatin1Char('a')) + "_output_2.mp4";
        // A mixed stem: the cut falls inside a three-byte character, which goes whole.
        QTest::newRow("cut inside a character") << QString(243, QLatin1Char('c')) + QString(QChar(0x89C6)) + ".ts"
                                                << QStringList() << QString(243, QLatin1Char('c')) + "_output.mp4";
    }

    void outputNameFitsTheFileSystem()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);

        QTemporaryDir tmp;
        const std::string dir = u8(tmp.path());
        // The test assumes a temporary folder whose file system takes names of up to 255 bytes;
        // every expected length above rests on that.
        QCOMPARE(OSUtil::NameMax(dir), std::size_t(255));
        for (const QString& name : existing)
            writeFile(OSUtil::PathJoin(dir, u8(name)));

        // why starts at a failure value, so the later check proves that the call sets None on
        // success.
        OSUtil::NoOutputPath why = OSUtil::NoOutputPath::AllTaken;
        // An empty predicate means the caller holds no names; only files in the folder count as
        // taken.
        const std::string result = OSUtil::UniqueMp4Path(dir, u8(input), {}, &why);
        QCOMPARE(QString::fromStdString(OSUtil::FileName(result)), expected);
        QCOMPARE(OSUtil::DirName(result), dir);
        QVERIFY(why == OSUtil::NoOutputPath::None);
        QVERIFY(OSUtil::FileName(result).size() <= 255);
        // The file system takes the name: it can be written there.
        writeFile(result);
        QVERIFY2(OSUtil::Exists(result), result.c_str());
    }

    // A folder that does not exist yet is asked through its nearest existing parent.
    void nameLimitOfAFolderNotMadeYet()
    {
        // Neither the folder nor its parents below the temporary root exist, so both limits come
        // from the temporary root.
        QTemporaryDir tmp;
        const std::string dir = u8(tmp.path()) + "/not/made/yet";
        QCOMPARE(OSUtil::NameMax(dir), std::size_t(255));
        QCOMPARE(OSUtil::PathMax(dir), std::size_t(PATH_MAX));
        // The stem of 300 bytes is cut to 244 so that the name is exactly 255 bytes; the path is
        // worked out without the folder being created.
        const std::string result = OSUtil::UniqueMp4Path(dir, std::string(300, 'z') + ".mp4");
        QCOMPARE(result, dir + "/" + std::string(244, 'z') + "_output.mp4");
    }

    // A folder whose path leaves no room below the system's limit for a path: refused, however short
    // the name is made; one that leaves some room shortens the name further.
    void outputPathAtTheSystemsLimit()
    {
        QTemporaryDir tmp;
        // Real folders of 200-byte names down to a path of `length` bytes.
        auto deepFolder = [&](std::size_t length) {
            std::string dir = u8(tmp.path());
            while (dir.size() + 201 <= length)
                dir += "/" + std::string(200, 'd');
            // The padding folder is added only when at least one byte of name fits after its
            // separator.
            if (dir.size() + 1 < length)
                dir += "/" + std::string(length - dir.size() - 1, 'e');
            return dir;
        };
        // PATH_MAX - 13 plus "/" and 11 bytes is PATH_MAX - 1, which leaves one byte for the
        // terminating null of the longest path the system takes.
        const std::string full = deepFolder(PATH_MAX - 1 - 12); // room for 11 bytes and the separator
        QVERIFY(OSUtil::MakePath(full));
        QCOMPARE(full.size(), std::size_t(PATH_MAX - 13));

        OSUtil::NoOutputPath why = OSUtil::NoOutputPath::None;
        // "_output.mp4" is 11 bytes: nothing of the stem fits beside it.
        QCOMPARE(OSUtil::UniqueMp4Path(full, "clip.mp4", {}, &why), std::string());
        QVERIFY(why == OSUtil::NoOutputPath::PathTooLong);

        // Cutting three bytes off the last folder's name gives a different, shorter folder that
        // MakePath must create, and it frees three bytes of stem: "cli".
        const std::string roomy = full.substr(0, full.size() - 3); // three bytes more room
        QVERIFY(OSUtil::MakePath(roomy));
        why = OSUtil::NoOutputPath::AllTaken;
        const std::string fitted = OSUtil::UniqueMp4Path(roomy, "clip.mp4", {}, &why);
        QCOMPARE(fitted, roomy + "/cli_output.mp4");
        QVERIFY(why == OSUtil::NoOutputPath::None);
        // The fitted path lands exactly on PATH_MAX - 1, the longest that still leaves room for
        // the terminating null.
        QCOMPARE(fitted.size(), std::size_t(PATH_MAX - 1));
        writeFile(fitted);
        QVERIFY(OSUtil::Exists(fitted));
    }

    // MakeFolder reports through optional outputs: reason gets the system's message text and error
    // gets the errno value.
    void makeFolderSaysWhy()
    {
        QTemporaryDir tmp;
        const std::string base = u8(tmp.path());
        std::string reason;
        QVERIFY(OSUtil::MakeFolder(base + "/a/b/c", &reason));
        QVERIFY(OSUtil::Exists(base + "/a/b/c"));
        // Making a folder that already exists reports success again.
        QVERIFY(OSUtil::MakeFolder(base + "/a/b/c", &reason));

        writeFile(base + "/file");
        int error = 0;
        QVERIFY(!OSUtil::MakeFolder(base + "/file", &reason, &error));
        QCOMPARE(reason, std::string("Not a directory"));
        QCOMPARE(error, ENOTDIR);
        reason.clear();
        error = 0;
        // Failing beneath a file gives ENOTDIR as well, and no level below the file is created.
        QVERIFY(!OSUtil::MakeFolder(base + "/file/below/it", &reason, &error));
        QCOMPARE(reason, std::string("Not a directory"));
        QCOMPARE(error, ENOTDIR);
        QVERIFY(!OSUtil::Exists(base + "/file/below"));

        // A name longer than the file system takes stops at its level.
        error = 0;
        // A 256-byte level exceeds the 255-byte name limit, so creation stops there with
        // ENAMETOOLONG and the deeper level is never attempted.
        QVERIFY(!OSUtil::MakeFolder(base + "/" + std::string(256, 'n') + "/c", &reason, &error));
        QCOMPARE(reason, std::string("File name too long"));
        QCOMPARE(error, ENAMETOOLONG);
    }

    // Every candidate except the last one, _9998, is reported taken, so the search must still test
    // the final number in its range before it gives up.
    void uniqueOutputPathKeepsTheLastFreeNumber()
    {
        QTemporaryDir tmp;
        const std::string dir = u8(tmp.path());
        const std::string last = dir + "/clip_output_9998.mp4";
        const std::string result = OSUtil::UniqueMp4Path(dir, "clip.mp4",
                                                         [&](const std::string& p) { return p != last; });
        QCOMPARE(result, last);
    }
};

VIDMORA_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
