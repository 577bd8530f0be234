// The offer of a downloaded installer at start-up, on real files in a per-test "appdata" folder.
#include "tests/common/TestMain.h"

#include "Util/SystemActions.h"
#include "Util/TxtUtil.h"
#include "ui/InstallerOffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct Asked
{
    int count = 0;
    std::string current;
    std::string offered;
    bool forced = false;
};

// Creates or overwrites a file with a few fixed bytes. Only the file's existence and name matter
// to the offer, not its content. A failed open is reported as a test failure with the path.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("MZ installer");
}

// Lists files and folders (without . and ..) sorted by name, so the result can be compared with a
// sorted expected list whatever order the directory returns. Folders are included, so a folder
// left behind would show up too.
QStringList filesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the Outcome enum in data rows.
Q_DECLARE_METATYPE(InstallerOffer::Outcome)

class TestInstallerOffer : public QObject
{
    Q_OBJECT

private slots:
    // Empties the shared recorder before each row, so the calls checked at the end of a row come
    // from that row's Run only.
    void init() { TestSupport::recorder().clear(); }

    // Every row runs against the running version "1.1.2". For example, "1.2.0,true" is newer and
    // forced, so the box is asked once with forced true, and answer 1 gives Install. The rows show
    // answers 1, 2 and 3 giving Install, NotInstalled and Exit.
    void offer_data()
    {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("record");          // text after the UTF-8 mark
        QTest::addColumn<QStringList>("installers");  // versions whose installer file exists
        QTest::addColumn<int>("answer");               // what the user picks when asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("askedVersion");
        QTest::addColumn<bool>("askedForced");
        QTest::addColumn<InstallerOffer::Outcome>("outcome");
        QTest::addColumn<QStringList>("remaining");    // files left in the folder afterwards

        using O = InstallerOffer::Outcome;
        const QString info = QStringLiteral("installer_info.dat");

        QTest::newRow("nothing downloaded")
            << false << QString() << QStringList() << 1 << false << QString() << false << O::NoOffer
            << QStringList();
        // With no record, an installer named after the running version is deleted as a leftover,
        // while the next row shows that one of another version is kept.
        QTest::newRow("no record, installer of the running version is removed")
            << false << QString() << QStringList{"1.1.2"} << 1 << false << QString() << false << O::NoOffer
            << QStringList();
        QTest::newRow("no record, installer of another version stays")
            << false << QString() << QStringList{"1.2.0"} << 1 << false << QString() << false << O::NoOffer
            << QStringList{"installer_1.2.0.exe"};
        // A record that holds only the UTF-8 mark is read as no record, yet its file stays; only
        // the installer of the running version goes.
        QTest::newRow("empty record counts as no record")
            << true << QString() << QStringList{"1.1.2"} << 1 << false << QString() << false << O::NoOffer
            << QStringList{info};
        // Here the record file is deleted, because its version trims to nothing, but the installer
        // file is left alone.
        QTest::newRow("record whose version is blank is removed")
            << true << QStringLiteral(" , , ") << QStringList{"1.1.2"} << 1 << false << QString() << false
            << O::NoOffer << QStringList{"installer_1.1.2.exe"};
        QTest::newRow("same version: both files removed, no box")
            << true << QStringLiteral("1.1.2,false") << QStringList{"1.1.2"} << 1 << false << QString() << false
            << O::NoOffer << QStringList();
        QTest::newRow("older version: both files removed, no box")
            << true << QStringLiteral("1.0.9,true") << QStringList{"1.0.9"} << 1 << false << QString() << false
            << O::NoOffer << QStringList();
        // The expectation is that "2" does not count as newer than "1.1.2", so both files are
        // deleted as in the two rows above and nothing is asked.
        QTest::newRow("one-piece version is not newer")
            << true << QStringLiteral("2,true") << QStringList{"2"} << 1 << false << QString() << false
            << O::NoOffer << QStringList();
        // Without the installer the record is kept, unlike the "same version" rows where both go.
        QTest::newRow("recorded installer missing: no offer, record stays")
            << true << QStringLiteral("1.2.0,false") << QStringList() << 1 << false << QString() << false
            << O::NoOffer << QStringList{info};
        // Even on Install both files stay; this row expects no deletion once the installer is
        // started.
        QTest::newRow("newer and forced, install")
            << true << QStringLiteral("1.2.0,true") << QStringList{"1.2.0"} << 1 << true << "1.2.0" << true
            << O::Install << QStringList{info, "installer_1.2.0.exe"};
        // With no ",true" after the version, forced is false; answer 2 gives NotInstalled.
        QTest::newRow("newer without force text, not install")
            << true << QStringLiteral("1.2.0") << QStringList{"1.2.0"} << 2 << true << "1.2.0" << false
            << O::NotInstalled << QStringList{info, "installer_1.2.0.exe"};
        // Only the exact text "true" (after trimming, per the next row) sets forced.
        QTest::newRow("force text other than true is not forced, exit")
            << true << QStringLiteral("1.2.0,yes") << QStringList{"1.2.0"} << 3 << true << "1.2.0" << false
            << O::Exit << QStringList{info, "installer_1.2.0.exe"};
        // Both pieces are trimmed, so this reads as version 1.2.0 and forced true. Answer 3 still
        // gives Exit even when forced.
        QTest::newRow("blanks around the pieces")
            << true << QStringLiteral("  1.2.0 , true  ") << QStringList{"1.2.0"} << 3 << true << "1.2.0" << true
            << O::Exit << QStringList{info, "installer_1.2.0.exe"};
        QTest::newRow("two-piece newer version")
            << true << QStringLiteral("1.2,false") << QStringList{"1.2"} << 2 << true << "1.2" << false
            << O::NotInstalled << QStringList{info, "installer_1.2.exe"};
        // -1 is none of the box's answers 1 to 3. It yields Unknown, which EndsProgram counts as
        // ending the program.
        QTest::newRow("an answer the box does not offer ends the program")
            << true << QStringLiteral("1.2.0,false") << QStringList{"1.2.0"} << -1 << true << "1.2.0" << false
            << O::Unknown << QStringList{info, "installer_1.2.0.exe"};
        // "1.2a" fails IsSafeVersionText, so only the record is deleted and installer_1.2a.exe
        // stays, since no file name is built from that text.
        QTest::newRow("version with a letter: record removed, no file named from it")
            << true << QStringLiteral("1.2a,true") << QStringList{"1.2a"} << 1 << false << QString() << false
            << O::NoOffer << QStringList{"installer_1.2a.exe"};
    }

    void offer()
    {
        QFETCH(bool, hasRecord);
        QFETCH(QString, record);
        QFETCH(QStringList, installers);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, askedVersion);
        QFETCH(bool, askedForced);
        QFETCH(InstallerOffer::Outcome, outcome);
        QFETCH(QStringList, remaining);

        // A user folder with a blank in it, as on many machines.
        QTemporaryDir root;
        // mkpath is needed because the folder lies two levels below the temporary root.
        const QString dir = root.path() + QStringLiteral("/Ann Lee/appdata");
        QVERIFY(QDir().mkpath(dir));
        // When hasRecord is true and the record text is empty, a file holding only the UTF-8 mark
        // is still written, which the "empty record" row relies on.
        if (hasRecord)
            QVERIFY(TxtUtil::WriteUtf8File((dir + "/installer_info.dat").toStdString(), record.toStdString()));
        for (const QString& version : installers)
            touch(dir + "/installer_" + version + ".exe");

        // The callback stands in for the box. It captures the row's answer by reference and
        // returns it as the user's pick.
        Asked seen;
        const auto result = InstallerOffer::Run(dir.toStdString(), "1.1.2",
                                                [&](const std::string& c, const std::string& o, bool f) {
                                                    ++seen.count;
                                                    seen.current = c;
                                                    seen.offered = o;
                                                    seen.forced = f;
                                                    return answer;
                                                });

        QCOMPARE(result, outcome);
        // The box is asked exactly once when expected and never otherwise.
        QCOMPARE(seen.count, asked ? 1 : 0);
        if (asked) {
            QCOMPARE(seen.current, std::string("1.1.2"));
            QCOMPARE(QString::fromStdString(seen.offered), askedVersion);
            QCOMPARE(seen.forced, askedForced);
        }
        // Sorted because filesIn sorts its result.
        remaining.sort();
        QCOMPARE(filesIn(dir), remaining);

        const auto calls = TestSupport::recorder().calls();
        // Install is the only outcome that starts anything: one startDetached of the installer
        // path with no arguments. The file must carry owner-execute permission, which a file
        // written by QFile does not get by default, so the bit comes from Run.
        if (outcome == InstallerOffer::Outcome::Install) {
            const QString installer = dir + "/installer_" + askedVersion + ".exe";
            QCOMPARE(calls.size(), std::size_t(1));
            QCOMPARE(calls[0].action, std::string("startDetached"));
            QCOMPARE(QString::fromStdString(calls[0].target), installer);
            QVERIFY(calls[0].args.empty());
            QVERIFY(QFile::permissions(installer) & QFileDevice::ExeOwner);
        } else {
            QVERIFY(calls.empty());
        }
        // EndsProgram is true for Install, Exit and Unknown, and false for NoOffer and
        // NotInstalled.
        QCOMPARE(InstallerOffer::EndsProgram(result),
                 outcome == InstallerOffer::Outcome::Install || outcome == InstallerOffer::Outcome::Exit
                     || outcome == InstallerOffer::Outcome::Unknown);
    }

    // A record whose version climbs out of the folder must neither start nor delete the file it would
    // name, even though the comparison would read it as newer.
    void versionThatNamesAFileOutsideTheFolderIsNeverUsed()
    {
        QTemporaryDir root;
        const QString dir = root.path() + QStringLiteral("/appdata");
        // This folder exists so that the path built from the recorded version,
        // dir/installer_1.2.0/../../victim.exe, resolves to a real file in the root.
        QVERIFY(QDir().mkpath(dir + "/installer_1.2.0"));
        const QString victim = root.path() + QStringLiteral("/victim.exe");
        touch(victim);
        // Confirms that the crafted path really reaches the file, so the checks below are not
        // passing only because the path is broken.
        QVERIFY(QFile::exists(dir + "/installer_1.2.0/../../victim.exe"));
        QVERIFY(TxtUtil::WriteUtf8File((dir + "/installer_info.dat").toStdString(), "1.2.0/../../victim,true"));

        int asked = 0;
        const auto result = InstallerOffer::Run(dir.toStdString(), "1.1.2",
                                                [&](const std::string&, const std::string&, bool) {
                                                    ++asked;
                                                    return 1;
                                                });
        // No offer, no box and no start, and the file outside the folder survives; the record
        // itself is deleted.
        QCOMPARE(result, InstallerOffer::Outcome::NoOffer);
        QCOMPARE(asked, 0);
        QVERIFY(QFile::exists(victim));
        QVERIFY(TestSupport::recorder().calls().empty());
        QVERIFY(!QFile::exists(dir + "/installer_info.dat"));
    }

    // A save of the record cut short in an earlier run left its temporary file; the start removes it
    // and says so, and reads the record itself as it is.
    void theStartRemovesTheLeftoverOfAnInterruptedRecordSave()
    {
        QTemporaryDir root;
        const QString dir = root.path() + QStringLiteral("/appdata");
        QVERIFY(QDir().mkpath(dir));
        // The answer 2 below gives NotInstalled, showing that the record was still read and
        // offered after the cleanup.
        QVERIFY(TxtUtil::WriteUtf8File((dir + "/installer_info.dat").toStdString(), "1.2.0,false"));
        touch(dir + "/installer_1.2.0.exe");
        touch(dir + "/.installer_info.dat.vidmora-save-k3Jq9Z");
        // The ".backup" file shares the record's name as a prefix but does not match the save's
        // temporary name, so it stays.
        touch(dir + "/installer_info.dat.backup");
        int asked = 0;
        const auto result = InstallerOffer::Run(dir.toStdString(), "1.1.2",
                                                [&](const std::string&, const std::string&, bool) {
                                                    ++asked;
                                                    return 2;
                                                });
        QCOMPARE(result, InstallerOffer::Outcome::NotInstalled);
        QCOMPARE(asked, 1);
        QCOMPARE(filesIn(dir),
                 (QStringList{"installer_1.2.0.exe", "installer_info.dat", "installer_info.dat.backup"}));
        QVERIFY(!QFile::exists(dir + "/.installer_info.dat.vidmora-save-k3Jq9Z"));
        // The log line joins the prefix and the full path of the removed file with no separator in
        // between.
        QVERIFY(TestSupport::infoLogText().contains(
            QStringLiteral("check_new_version,removed the temporary file of an interrupted save:") + dir +
            QStringLiteral("/.installer_info.dat.vidmora-save-k3Jq9Z")));
    }

    // Run on a folder that does not exist asks nothing and does not create the folder.
    void missingFolderOffersNothing()
    {
        QTemporaryDir root;
        const QString dir = root.path() + QStringLiteral("/gone");
        int asked = 0;
        const auto result = InstallerOffer::Run(dir.toStdString(), "1.1.2",
                                                [&](const std::string&, const std::string&, bool) {
                                                    ++asked;
                                                    return 1;
                                                });
        QCOMPARE(result, InstallerOffer::Outcome::NoOffer);
        QCOMPARE(asked, 0);
        QVERIFY(!QFile::exists(dir));
    }

    // The accepted rows are digits separated by dots. Empty text, dots only, letters, path
    // separators, blanks and a leading minus are all rejected.
    void safeVersionTexts_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("safe");
        QTest::newRow("three pieces") << "1.2.0" << true;
        QTest::newRow("two pieces") << "1.2" << true;
        QTest::newRow("one piece") << "2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dots only") << "..." << false;
        QTest::newRow("letter") << "1.2a" << false;
        QTest::newRow("separator") << "1.2/../x" << false;
        QTest::newRow("backslash") << "1.2\\x" << false;
        QTest::newRow("blank") << "1.2 0" << false;
        QTest::newRow("minus") << "-1.2" << false;
    }

    void safeVersionTexts()
    {
        QFETCH(QString, version);
        QFETCH(bool, safe);
        QCOMPARE(InstallerOffer::IsSafeVersionText(version.toStdString()), safe);
    }
};

VIDMORA_TEST_MAIN(TestInstallerOffer)
#include "tst_installeroffer.moc"
