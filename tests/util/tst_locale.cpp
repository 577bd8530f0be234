// ctest-timeout: 120
#include "tests/common/TestMain.h"

#include "Util/Locale.h"
#include "Util/StringUtil.h"

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kChildRole = "VIDMORA_LOCALE_CHILD";
const char* const kGerman = "de_DE.UTF-8";

} // namespace

class TestLocale : public QObject
{
    Q_OBJECT
private slots:
    void numbersKeepTheCConventionsUnderAGermanLocale()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

        // Use the system's German locale, or build one when the machine has none.
        QProcess list;
        list.start("locale", {"-a"});
        list.waitForFinished(10000);
        const QString available = QString::fromUtf8(list.readAllStandardOutput()).toLower();
        QTemporaryDir localeDir;
        if (!available.contains("de_de.utf8") && !available.contains("de_de.utf-8")) {
            QProcess build;
            build.start("localedef", {"-i", "de_DE", "-f", "UTF-8", localeDir.filePath(kGerman)});
            if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit
                || !QFileInfo::exists(localeDir.filePath(kGerman)))
                QSKIP("no German locale on this machine and localedef could not build one");
            env.insert("LOCPATH", localeDir.path());
        }
        env.remove("LC_NUMERIC");
        env.insert("LC_ALL", kGerman);
        env.insert(kChildRole, "1");

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"childUsesCNumbers"});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestLocale::childUsesCNumbers()"), out.constData());
    }

    // Runs only in the child started above, under LC_ALL=de_DE.UTF-8.
    void childUsesCNumbers()
    {
        if (!qEnvironmentVariableIsSet(kChildRole))
            QSKIP("runs only in the child process of numbersKeepTheCConventionsUnderAGermanLocale");
        // The test start-up has already put LC_NUMERIC back; take the environment's locale again,
        // exactly as building the application object does.
        QVERIFY(std::setlocale(LC_ALL, "") != nullptr);
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));

        Util::UseCNumberConventions();

        QCOMPARE(StringUtil::double_to_str(2.5), std::string("2.500000"));
        QCOMPARE(StringUtil::double_to_fixed_str(2.345, 1), std::string("2.3"));
        QCOMPARE(StringUtil::str_to_double("1.5"), 1.5);
        QVERIFY(StringUtil::is_number("1.5"));
        // The C library itself, as every other number function of the program meets it.
        char text[32];
        std::snprintf(text, sizeof text, "%f", 2.5);
        QCOMPARE(QByteArray(text), QByteArray("2.500000"));
        QCOMPARE(std::strtod("1.5", nullptr), 1.5);
        QCOMPARE(std::atof("0.75"), 0.75);
        // Text-only settings (language, messages) still follow the user.
        QVERIFY(QByteArray(std::setlocale(LC_CTYPE, nullptr)).startsWith("de_DE"));
    }
};

VIDMORA_TEST_MAIN(TestLocale)
#include "tst_locale.moc"
