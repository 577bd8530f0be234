// ctest-timeout: 120
// The translation files: every text the code translates has its Chinese translation (the keys are
// collected from the sources with lupdate at test time, so a key added to the code without a
// translation fails here), the translations keep what the code reads back from them, and the compiled
// files load.

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include "tests/common/TestMain.h"

#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "engine/JobsProgress.h"
#include "tests/ui/InterfaceLanguage.h"
#include "ui/ErrorReason.h"
#include "ui/Widget.h"

#include <cerrno>

namespace {

struct Message
{
    QString translation;
    QString type; // "", "unfinished", "vanished", "obsolete"
};
// (context, source) -> translation
using Catalog = QMap<QPair<QString, QString>, Message>;

Catalog readTs(const QString& path, QString* error)
{
    Catalog catalog;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot open " + path;
        return catalog;
    }
    QXmlStreamReader xml(&file);
    QString context, source;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            source.clear();
            message = Message();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            catalog.insert(qMakePair(context, source), message);
        }
    }
    if (xml.hasError())
        *error = path + ": " + xml.errorString();
    return catalog;
}

QString lupdateProgram()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("lupdate"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("lupdate"), {"/usr/lib/qt5/bin"});
    return program;
}

// The keys that the code in these folders translates.
Catalog keysInCode(const QStringList& folders, QString* error)
{
    QTemporaryDir dir;
    const QString ts = dir.filePath(QStringLiteral("keys.ts"));
    QProcess lupdate;
    // The sources include their headers from the source root, as the compiler finds them; lupdate
    // reads a class's translation context from its header.
    lupdate.start(lupdateProgram(), QStringList{"-silent", "-locations", "none", "-no-obsolete", "-I",
                                                QStringLiteral(VIDMORA_SOURCE_DIR)} +
                                        folders + QStringList{"-ts", ts});
    if (!lupdate.waitForFinished(60000) || lupdate.exitCode() != 0) {
        *error = "lupdate failed: " + QString::fromUtf8(lupdate.readAllStandardError());
        return Catalog();
    }
    return readTs(ts, error);
}

// The keys of `code` that `translations` lacks or leaves untranslated, one per line.
QString missingTranslations(const Catalog& code, const Catalog& translations)
{
    QString missing;
    for (auto it = code.constBegin(); it != code.constEnd(); ++it) {
        const auto found = translations.constFind(it.key());
        const bool ok = found != translations.constEnd() && !found->translation.isEmpty() &&
                        found->type.isEmpty();
        if (!ok)
            missing += it.key().first + " | " + it.key().second + "\n";
    }
    return missing;
}

QString sourceDir()
{
    return QStringLiteral(VIDMORA_SOURCE_DIR);
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

    Catalog chinese;

private slots:
    void initTestCase()
    {
        QVERIFY2(!lupdateProgram().isEmpty(), "lupdate (qttools5-dev) is needed");
        QString error;
        chinese = readTs(sourceDir() + QStringLiteral("/resources/qt_cn.ts"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!chinese.isEmpty());
    }

    void everyKeyOfTheCodeHasAChineseTranslation()
    {
        QString error;
        const QStringList folders = {sourceDir() + "/ui", sourceDir() + "/engine",
                                     sourceDir() + "/online", sourceDir() + "/Util"};
        const Catalog code = keysInCode(folders, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The window's own texts are among them, so the scan did find the sources.
        QVERIFY(code.contains(qMakePair(QStringLiteral("Widget"), QStringLiteral("RecycleBin"))));
        QVERIFY(code.contains(qMakePair(QStringLiteral("QObject"), QStringLiteral("seconds to shutdown"))));
        const QString missing = missingTranslations(code, chinese);
        QVERIFY2(missing.isEmpty(), qPrintable("keys without a Chinese translation:\n" + missing));
    }

    void aNewKeyWithoutTranslationIsCaught()
    {
        QTemporaryDir dir;
        QFile source(dir.filePath(QStringLiteral("NewDialog.cpp")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("#include <QObject>\n"
                     "QString a() { return QObject::tr(\"Information\"); }\n"
                     "QString b() { return QObject::tr(\"A text nobody translated yet\"); }\n");
        source.close();
        QString error;
        const Catalog code = keysInCode({dir.path()}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(missingTranslations(code, chinese),
                 QStringLiteral("QObject | A text nobody translated yet\n"));
    }

    void translationsKeepWhatTheCodeReadsBack()
    {
        const auto zh = [this](const char* context, const char* source) {
            return chinese.value(qMakePair(QString::fromLatin1(context), QString::fromUtf8(source))).translation;
        };
        // The settings dialog reads the quality key from the first two characters of the item.
        QVERIFY(zh("SettingWindow1File", "95%(recommended)").startsWith(QStringLiteral("95")));
        // The snapshot's words are split at "|" and must never read as a number.
        for (const char* word : {"queueing", "Failed"}) {
            const QString t = zh("QObject", word);
            QVERIFY2(!t.isEmpty() && !t.contains('|'), word);
            QVERIFY2(!StringUtil::is_number(t.toStdString()), word);
        }
        // The default output folder is named by its translation: one folder name.
        const QString folder = zh("QObject", "Vidmora_Output");
        QVERIFY(!folder.isEmpty() && !folder.contains('/') && folder != "." && folder != "..");
    }

    // The program runs on Linux: where a key names Windows' file manager, both catalogues word the
    // text for this platform, and the key itself stays.
    void noShownTextNamesExplorer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("English") << QStringLiteral("/resources/qt_en.ts");
        QTest::newRow("Chinese") << QStringLiteral("/resources/qt_cn.ts");
    }
    void noShownTextNamesExplorer()
    {
        QFETCH(QString, file);
        QString error;
        const Catalog catalog = readTs(sourceDir() + file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (auto it = catalog.cbegin(); it != catalog.cend(); ++it) {
            QVERIFY2(!it.value().translation.contains(QStringLiteral("Explorer"), Qt::CaseInsensitive),
                     qPrintable(it.key().first + " | " + it.key().second + " -> " + it.value().translation));
        }
        const QString input = catalog.value(qMakePair(QStringLiteral("Widget"), QStringLiteral("Show input in Explorer"))).translation;
        const QString output = catalog.value(qMakePair(QStringLiteral("Widget"), QStringLiteral("Show output in Explorer"))).translation;
        // Both keys are still there (the code looks them up), each with its own text about the folder.
        QVERIFY(!input.isEmpty());
        QVERIFY(!output.isEmpty());
        QVERIFY(input != output);
        if (file.contains(QStringLiteral("_en"))) {
            QVERIFY2(input.contains(QStringLiteral("folder")), qPrintable(input));
            QVERIFY2(output.contains(QStringLiteral("folder")), qPrintable(output));
        }
    }

    // The reasons of the system's errors that a user meets with folders and files: in English the
    // system's own words, as they were before they had keys; in Chinese, Chinese. Any other error keeps
    // the system's words in both.
    void systemErrorsAreToldInTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("translated");
        QTest::newRow("a missing folder or file") << ENOENT << true;
        QTest::newRow("no permission") << EACCES << true;
        QTest::newRow("not permitted") << EPERM << true;
        QTest::newRow("a read-only file system") << EROFS << true;
        QTest::newRow("not a folder") << ENOTDIR << true;
        QTest::newRow("no space") << ENOSPC << true;
        QTest::newRow("a quota") << EDQUOT << true;
        QTest::newRow("a name or path too long") << ENAMETOOLONG << true;
        QTest::newRow("an input/output error") << EIO << true;
        QTest::newRow("another error") << ELOOP << false;
    }

    void systemErrorsAreToldInTheInterfaceLanguage()
    {
        QFETCH(int, error);
        QFETCH(bool, translated);
        const QString system = QString::fromStdString(OSUtil::ErrorText(error));
        {
            const InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(ErrorReason::Text(error), system);
        }
        const InterfaceLanguage chinese(QStringLiteral("cn"));
        const QString text = ErrorReason::Text(error);
        if (!translated) {
            QCOMPARE(text, system);
            return;
        }
        QVERIFY(!text.isEmpty());
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
    }

    void theCompiledFilesLoadAndTranslate()
    {
        QTranslator cn, en;
        QVERIFY(cn.load(QStringLiteral("translations/qt_cn.qm")));
        QVERIFY(en.load(QStringLiteral("translations/qt_en.qm")));
        QCOMPARE(cn.translate("Widget", "RecycleBin"), QStringLiteral("回收站"));
        QCOMPARE(cn.translate("QObject", "Shutdown now"), QStringLiteral("立即关机"));

        // With the Chinese file installed, a queued job's snapshot survives the round trip and shows
        // the word in its cell.
        QCoreApplication::installTranslator(&cn);
        const std::string queueing = JobsProgressQueueingText();
        QCOMPARE(QString::fromStdString(queueing), QStringLiteral("排队中"));
        const JobsProgressMap decoded =
            DecodeJobsProgress(EncodeJobsProgress({{"job", {queueing, queueing}}}));
        QCOMPARE(decoded.at("job").first, queueing);
        QCOMPARE(Widget::FormatTimeRemaining(decoded.at("job").first), QStringLiteral("排队中"));
        QCoreApplication::removeTranslator(&cn);
    }
};

VIDMORA_GUI_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
