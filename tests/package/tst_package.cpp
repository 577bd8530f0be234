// ctest-timeout: 900
// The Debian package as a user gets it: built by this test with cpack from the build folder into a
// temporary folder, checked with Debian's own tools (dpkg-deb, lintian, desktop-file-validate,
// appstreamcli), unpacked with dpkg into a temporary root and started from there through its
// command, offscreen, with a home folder of its own. The run folder's links name the system's
// ffmpeg, ffprobe and CA bundle, so they resolve on this machine as on a user's.

#include <QApplication>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include "tests/common/ProgramHome.h"
#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"

#include <memory>
#include <signal.h>

namespace {

const QString kAppId = QStringLiteral("io.github.vidmora.Vidmora");
const QString kRunFolder = QStringLiteral("usr/lib/vidmora");

struct Run
{
    int exitCode = -1;
    QString output;  // standard output and error together
};

// Runs a tool to its end; exitCode -1 when it could not start or did not end in time.
Run runTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(30000)) {
        run.output = program + QStringLiteral(": ") + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = program + QStringLiteral(" did not end in time:\n") +
                     QString::fromLocal8Bit(process.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

// The keys of a desktop entry's main group, localized ones under their full names ("Name[zh_CN]").
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inMainGroup && eq > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QSet<QString> listValue(const QString& value)
{
    QSet<QString> items;
    for (const QString& item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        items.insert(item);
    return items;
}

// The extensions of the add dialog's "All Video Formats" filter, read from its source.
QStringList addDialogExtensions()
{
    QFile source(QStringLiteral(VIDMORA_SOURCE_DIR "/ui/AddVideo.cpp"));
    if (!source.open(QIODevice::ReadOnly))
        return {};
    // The filter is one literal split over lines: join the pieces of the statement first.
    QString text = QString::fromUtf8(source.readAll());
    text.replace(QRegularExpression(QStringLiteral("\"\\s*\"")), QString());
    const QRegularExpressionMatch filter =
        QRegularExpression(QStringLiteral("All Video Formats\\(([^)]*)\\)")).match(text);
    QStringList extensions;
    for (const QString& glob : filter.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        extensions << glob.mid(2);  // "*.mp4"
    return extensions;
}

} // namespace

class PackageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thePackageIsNamedAfterTheProgramAndItsVersion();
    void itDependsOn_data();
    void itDependsOn();
    void everyDependencyIsARuntimePackageOfThisSystem();
    void lintianFindsNoError();
    void theRunFolderStaysWholeAndLinksToTheSystem_data();
    void theRunFolderStaysWholeAndLinksToTheSystem();
    void theDesktopEntryValidatesAndOpensTheAddDialogsTypes();
    void theMetainfoValidatesAndMatchesTheDesktopEntry();
    void theIconsAreInTheHicolorTheme_data();
    void theIconsAreInTheHicolorTheme();
    void theUnpackedProgramFindsItsFiles_data();
    void theUnpackedProgramFindsItsFiles();

private:
    QString rooted(const QString& path) const { return root.filePath(path); }

    QTemporaryDir work{QDir::tempPath() + QStringLiteral("/vidmora-package-XXXXXX")};
    QString deb;
    QDir root;
    QString dependsField;
    // The Depends field, one list of alternatives ("libqt5gui5 | libqt5gui5-gles") per dependency.
    QList<QStringList> dependencies;
};

void PackageTest::initTestCase()
{
    QVERIFY(work.isValid());
    // cpack brings the build up to date (its "preinstall" step), installs into a staging folder of
    // its own under -B and packs from there; the build folder's own package is never touched.
    // That step checks every target of the build one after another unless make may run several.
    const QString out = work.filePath(QStringLiteral("out"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAKEFLAGS"), QStringLiteral("-j%1").arg(qMax(2, QThread::idealThreadCount())));
    const Run cpack = runTool(QStringLiteral(VIDMORA_CPACK_COMMAND),
                              {QStringLiteral("--config"), QStringLiteral(VIDMORA_BINARY_DIR "/CPackConfig.cmake"),
                               QStringLiteral("-B"), out},
                              600000, env);
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QVERIFY2(debs.size() == 1, qPrintable(debs.join(QLatin1Char(' ')) + QLatin1Char('\n') + cpack.output));
    deb = QDir(out).filePath(debs.first());

    const Run field = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    QCOMPARE(field.exitCode, 0);
    dependsField = field.output.simplified();
    for (const QString& group : dependsField.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList alternatives;
        for (const QString& dependency : group.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            alternatives << dependency.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        dependencies << alternatives;
    }

    root.setPath(work.filePath(QStringLiteral("root")));
    const Run unpack = runTool(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root.path()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
}

void PackageTest::thePackageIsNamedAfterTheProgramAndItsVersion()
{
    const Run arch = runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QCOMPARE(arch.exitCode, 0);
    const QString architecture = arch.output.trimmed();
    QCOMPARE(QFileInfo(deb).fileName(),
             QStringLiteral("vidmora_" VIDMORA_PROJECT_VERSION "_") + architecture + QStringLiteral(".deb"));

    const Run fields = runTool(QStringLiteral("dpkg-deb"),
                               {QStringLiteral("--showformat=${Package}|${Version}|${Architecture}"),
                                QStringLiteral("--show"), deb});
    QCOMPARE(fields.exitCode, 0);
    QCOMPARE(fields.output.trimmed(),
             QStringLiteral("vidmora|" VIDMORA_PROJECT_VERSION "|") + architecture);
}

void PackageTest::itDependsOn_data()
{
    QTest::addColumn<QString>("package");
    // What the program starts or reads: the encoder and prober, the interface font, Qt's Chinese
    // texts, the folder opener and the CA bundle behind cacert.pem.
    QTest::newRow("encoder and prober") << QStringLiteral("ffmpeg");
    QTest::newRow("CJK font") << QStringLiteral("fonts-wqy-microhei");
    QTest::newRow("Qt's translations") << QStringLiteral("qttranslations5-l10n");
    QTest::newRow("folder opener") << QStringLiteral("xdg-utils");
    QTest::newRow("CA bundle") << QStringLiteral("ca-certificates");
    // The shared libraries, as dpkg-shlibdeps names their packages.
    QTest::newRow("Qt Widgets") << QStringLiteral("libqt5widgets5");
    QTest::newRow("Qt WebEngine") << QStringLiteral("libqt5webenginewidgets5");
    QTest::newRow("Qt D-Bus") << QStringLiteral("libqt5dbus5");
    QTest::newRow("glog") << QStringLiteral("libgoogle-glog0v6");
    QTest::newRow("libcurl") << QStringLiteral("libcurl4");
    QTest::newRow("C library") << QStringLiteral("libc6");
}

void PackageTest::itDependsOn()
{
    QFETCH(QString, package);
    bool found = false;
    for (const QStringList& alternatives : dependencies)
        found = found || alternatives.contains(package);
    QVERIFY2(found, qPrintable(dependsField));
}

void PackageTest::everyDependencyIsARuntimePackageOfThisSystem()
{
    QVERIFY(!dependencies.isEmpty());
    for (const QStringList& alternatives : dependencies) {
        bool oneInstalled = false;
        for (const QString& name : alternatives) {
            QVERIFY2(!name.endsWith(QStringLiteral("-dev")), qPrintable(name));
            // Real package names: this machine has the runtime packages of everything the build uses.
            const Run installed = runTool(QStringLiteral("dpkg-query"),
                                          {QStringLiteral("--showformat=${Status}"), QStringLiteral("--show"), name});
            oneInstalled = oneInstalled || installed.output.contains(QStringLiteral("install ok installed"));
        }
        QVERIFY2(oneInstalled, qPrintable(alternatives.join(QStringLiteral(" | "))));
    }
}

void PackageTest::lintianFindsNoError()
{
    // Lintian looks only at the package file; it contacts nothing.
    const Run lintian = runTool(QStringLiteral("lintian"),
                                {QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                                 QStringLiteral("--fail-on"),
                                 QStringLiteral("error"), deb},
                                600000);
    QStringList errors;
    for (const QString& line : lintian.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("E: ")))
            errors << line;
        else if (line.startsWith(QStringLiteral("W: ")))
            qInfo("%s", qPrintable(line));
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
}

void PackageTest::theRunFolderStaysWholeAndLinksToTheSystem_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("linkTarget");  // empty: a file of the package
    QTest::newRow("executable") << kRunFolder + QStringLiteral("/Vidmora") << QString();
    QTest::newRow("encoder") << kRunFolder + QStringLiteral("/bin/encoder.exe") << QStringLiteral("/usr/bin/ffmpeg");
    QTest::newRow("prober") << kRunFolder + QStringLiteral("/bin/mediainfo.exe") << QStringLiteral("/usr/bin/ffprobe");
    QTest::newRow("avatar decoder") << kRunFolder + QStringLiteral("/bin/avatar-decoder") << QString();
    // A link, not a copy: updates of ca-certificates reach the program.
    QTest::newRow("CA bundle") << kRunFolder + QStringLiteral("/cacert.pem")
                               << QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    QTest::newRow("Chinese catalogue") << kRunFolder + QStringLiteral("/translations/qt_cn.qm") << QString();
    QTest::newRow("English catalogue") << kRunFolder + QStringLiteral("/translations/qt_en.qm") << QString();
    QTest::newRow("menu icon") << kRunFolder + QStringLiteral("/icon/menu.png") << QString();
    QTest::newRow("spinner") << kRunFolder + QStringLiteral("/icon/loading.gif") << QString();
    QTest::newRow("window icon") << kRunFolder + QStringLiteral("/icon/vidmora.png") << QString();
    // Relative, so that it leads into the run folder of whichever tree holds it.
    QTest::newRow("command") << QStringLiteral("usr/bin/vidmora") << QStringLiteral("../lib/vidmora/Vidmora");
}

void PackageTest::theRunFolderStaysWholeAndLinksToTheSystem()
{
    QFETCH(QString, path);
    QFETCH(QString, linkTarget);
    const QFileInfo info(rooted(path));
    if (linkTarget.isEmpty()) {
        QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(path));
        QVERIFY(info.size() > 0);
    } else {
        QVERIFY2(info.isSymLink(), qPrintable(path));
        // The link as stored, and a file where it leads.
        const Run stored = runTool(QStringLiteral("readlink"), {rooted(path)});
        QCOMPARE(stored.output.trimmed(), linkTarget);
        QVERIFY2(QFileInfo(info.canonicalFilePath()).isFile(), qPrintable(path + QStringLiteral(" leads nowhere")));
    }
    if (path.endsWith(QStringLiteral("/Vidmora")) || path.contains(QStringLiteral("/bin/")))
        QVERIFY(QFileInfo(info.canonicalFilePath()).isExecutable());
}

void PackageTest::theDesktopEntryValidatesAndOpensTheAddDialogsTypes()
{
    const QString path = rooted(QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"));
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const Run validate = runTool(QStringLiteral("desktop-file-validate"), {path});
    QVERIFY2(validate.exitCode == 0 && validate.output.trimmed().isEmpty(), qPrintable(validate.output));

    const QMap<QString, QString> entry = desktopEntry(path);
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("vidmora %F"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), kAppId);
    for (const char* key : {"Name", "Name[zh_CN]", "Comment", "Comment[zh_CN]"})
        QVERIFY2(!entry.value(QLatin1String(key)).isEmpty(), key);
    QVERIFY(entry.value(QStringLiteral("Comment[zh_CN]")).contains(QStringLiteral("视频")));
    const QSet<QString> categories = listValue(entry.value(QStringLiteral("Categories")));
    QVERIFY(categories.contains(QStringLiteral("AudioVideo")));
    QVERIFY(categories.contains(QStringLiteral("Video")));
    // The command of Exec is the package's.
    QVERIFY(QFileInfo(rooted(QStringLiteral("usr/bin/vidmora"))).isSymLink());

    // Every video type of the add dialog opens with the program, and it claims no type the dialog
    // would not take.
    const QSet<QString> types = listValue(entry.value(QStringLiteral("MimeType")));
    const QStringList extensions = addDialogExtensions();
    QVERIFY2(extensions.size() > 10, qPrintable(extensions.join(QLatin1Char(' '))));
    const QMimeDatabase mime;
    QSet<QString> coveredSuffixes;
    for (const QString& extension : extensions) {
        const QList<QMimeType> known = mime.mimeTypesForFileName(QStringLiteral("clip.") + extension);
        if (known.isEmpty())
            continue;  // a name the system gives no type (".dat", ".mtv")
        bool listed = false;
        for (const QMimeType& type : known)
            listed = listed || types.contains(type.name());
        QVERIFY2(listed, qPrintable(QStringLiteral("no type of .") + extension + QStringLiteral(" in MimeType")));
    }
    for (const QString& name : types) {
        const QMimeType type = mime.mimeTypeForName(name);
        QVERIFY2(type.isValid() && type.name() == name, qPrintable(name + QStringLiteral(" is not a type's own name")));
        bool taken = false;
        for (const QString& suffix : type.suffixes())
            taken = taken || extensions.contains(suffix, Qt::CaseInsensitive);
        QVERIFY2(taken, qPrintable(name + QStringLiteral(" is a type the add dialog does not offer")));
    }
}

void PackageTest::theMetainfoValidatesAndMatchesTheDesktopEntry()
{
    const QString path = rooted(QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const Run validate = runTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                                  QStringLiteral("--explain"), path});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id;
    QString launchable;
    QString contentRating;
    QStringList releases;
    QSet<QString> mediaTypes;
    bool summary = false;
    bool description = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("component") || name == QLatin1String("provides") ||
            name == QLatin1String("releases"))
            continue;  // their children follow
        if (name == QLatin1String("id")) {
            id = xml.readElementText();
        } else if (name == QLatin1String("launchable")) {
            QCOMPARE(attributes.value(QLatin1String("type")).toString(), QStringLiteral("desktop-id"));
            launchable = xml.readElementText();
        } else if (name == QLatin1String("summary")) {
            summary = !xml.readElementText().isEmpty() || summary;
        } else if (name == QLatin1String("content_rating")) {
            contentRating = attributes.value(QLatin1String("type")).toString();
            xml.skipCurrentElement();
        } else if (name == QLatin1String("release")) {
            QVERIFY(!attributes.value(QLatin1String("date")).isEmpty());
            releases << attributes.value(QLatin1String("version")).toString();
            xml.skipCurrentElement();
        } else if (name == QLatin1String("mediatype")) {
            mediaTypes.insert(xml.readElementText());
        } else {
            description = description || name == QLatin1String("description");
            xml.skipCurrentElement();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, kAppId);
    QCOMPARE(launchable, kAppId + QStringLiteral(".desktop"));
    QVERIFY(QFileInfo::exists(rooted(QStringLiteral("usr/share/applications/") + launchable)));
    QVERIFY(summary);
    QVERIFY(description);
    QVERIFY(contentRating.startsWith(QStringLiteral("oars-")));
    QCOMPARE(releases.value(0), QStringLiteral(VIDMORA_PROJECT_VERSION));
    const QMap<QString, QString> entry =
        desktopEntry(rooted(QStringLiteral("usr/share/applications/") + launchable));
    QCOMPARE(mediaTypes, listValue(entry.value(QStringLiteral("MimeType"))));
}

void PackageTest::theIconsAreInTheHicolorTheme_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(size))) << size;
}

void PackageTest::theIconsAreInTheHicolorTheme()
{
    QFETCH(int, size);
    const QString path = rooted(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/").arg(size) + kAppId +
                                QStringLiteral(".png"));
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());

    const QString scalable = rooted(QStringLiteral("usr/share/icons/hicolor/scalable/apps/") + kAppId +
                                    QStringLiteral(".svg"));
    QVERIFY(TestSupport::fileBytes(scalable).contains("<svg"));
    // The window icon is the same picture.
    if (size == 256)
        QCOMPARE(TestSupport::fileBytes(rooted(kRunFolder + QStringLiteral("/icon/vidmora.png"))),
                 TestSupport::fileBytes(path));
}

void PackageTest::theUnpackedProgramFindsItsFiles_data()
{
    QTest::addColumn<bool>("withCaBundle");
    QTest::addColumn<int>("curlCode");
    // The test server's certificate comes from a CA of this run, which the system's bundle does not
    // hold: a program that read the bundle refuses the peer (60). Without the bundle, libcurl cannot
    // even set up its verification (77); that row shows the first one is the bundle's doing.
    QTest::newRow("as packaged") << true << 60;
    QTest::newRow("without cacert.pem") << false << 77;
}

void PackageTest::theUnpackedProgramFindsItsFiles()
{
    QFETCH(bool, withCaBundle);
    QFETCH(int, curlCode);

    TestBackend backend;
    QVERIFY2(backend.start(), qPrintable(backend.error()));
    const QString caLink = rooted(kRunFolder + QStringLiteral("/cacert.pem"));
    struct Restore
    {
        QString link;
        ~Restore()
        {
            if (!QFileInfo(link).isSymLink())
                QFile::link(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"), link);
        }
    } restore{caLink};
    if (!withCaBundle)
        QVERIFY(QFile::remove(caLink));

    TestSupport::ProgramHome home(QStringLiteral("vidmora-package-home"));
    QVERIFY(home.dir.isValid());
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("VIDMORA_BACKEND_HOST"), backend.host());
    env.insert(QStringLiteral("VIDMORA_ACCESS_TOKEN"), QStringLiteral("package-test-token"));

    QProcess program;
    program.setProcessEnvironment(env);
    // Started elsewhere, as a launcher does: the program finds its run folder behind the command.
    program.setWorkingDirectory(home.dir.path());
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    QByteArray err;
    connect(&program, &QProcess::readyReadStandardOutput, this, [&] { out += program.readAllStandardOutput(); });
    connect(&program, &QProcess::readyReadStandardError, this, [&] { err += program.readAllStandardError(); });
    program.start(rooted(QStringLiteral("usr/bin/vidmora")), QStringList());
    struct Stop
    {
        QProcess& process;
        ~Stop()
        {
            if (process.state() == QProcess::NotRunning)
                return;
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stop{program};
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));

    // A missing encoder or prober would hold the start in a box before the window shows.
    QTRY_VERIFY2_WITH_TIMEOUT(out.contains("Vidmora window shown."), (out + err).constData(), 90000);
    QVERIFY2(out.contains("Start-up files: program catalogue loaded, Qt catalogue loaded, window icon loaded."),
             out.constData());
    // The log also goes to standard error.
    const QByteArray ssc = "ServerLog::GetSSC, ret_curl_code:" + QByteArray::number(curlCode) + ",";
    QTRY_VERIFY2_WITH_TIMEOUT(err.contains(ssc), (ssc + "\n" + err).constData(), 90000);
    // The per-user folder is the program's, whatever the command is called.
    QVERIFY(QFileInfo(home.dataFolder() + QStringLiteral("/applogs")).isDir());
    QVERIFY(!QFileInfo::exists(home.dir.filePath(QStringLiteral(".local/share/vidmora"))));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

VIDMORA_GUI_TEST_MAIN(PackageTest)
#include "tst_package.moc"
