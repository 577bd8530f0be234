// ctest-timeout: 240
// The window's side of the online services against a real HTTPS server on 127.0.0.1: the start-up
// sequence begins with the window, its notice is plain text and comes before the start record, a
// download of one start is offered at the next, and closing the window while a transfer hangs lets
// the program end within seconds without any box.
#include <QApplication>

#include "tests/common/TestBackend.h"
#include "tests/common/TestMain.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/ThreadInformationMessageBox.h"
#include "online/CurlUtil.h"
#include "online/SSCValues.h"
#include "ui/Widget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

const QString kApi = QStringLiteral("/VidmoraBackend/v1/");
const char* const kChildVariable = "VIDMORA_ONLINE_START_CHILD";
// An installer's first bytes, with a NUL inside: the length comes from the array, not from a count.
const char kInstallerBytes[] = "MZ\x90\0 next version";
const QByteArray kInstaller(kInstallerBytes, sizeof kInstallerBytes - 1);

QString appData()
{
    return QString::fromStdString(GetAppDataDir());
}

bool poolIdle()
{
    // No task runs and none waits. (activeThreadCount() would not do: the start sequence gives its
    // place back while it runs, so it is not counted there.)
    return QThreadPool::globalInstance()->waitForDone(0);
}

int visibleMessageBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible())
            ++n;
    return n;
}

} // namespace

class TestOnlineStart : public QObject
{
    Q_OBJECT

    TestBackend backend;

    QJsonObject configuration(const QString& version) const
    {
        return QJsonObject{{"code", "success"},
                           {"latest_version", version},
                           {"download_url", backend.base() + QStringLiteral("/files/installer.exe")},
                           {"md5", TestBackend::md5Hex(kInstaller)},
                           {"force", "false"}};
    }

private slots:
    void initTestCase()
    {
        // A child works with its parent's server and settings.
        if (qEnvironmentVariableIsSet(kChildVariable))
            return;
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        backend.enterWorkingFolder();
        qputenv("VIDMORA_BACKEND_HOST", backend.host().toUtf8());
        qputenv("VIDMORA_ACCESS_TOKEN", "3f2b6c1e-9a4d-4e7b-8c21-5d0f7a9e4b13");
    }

    void init()
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            return;
        SetAppQuitting(false);
        CurlUtil::SetLimits(CurlUtil::Limits());
        QDir dir(appData());
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
        QVERIFY(backend.replyJson(kApi + QStringLiteral("p_app_start"), {{"code", "success"}}));
        QVERIFY(backend.replyJson(kApi + QStringLiteral("p_app_logs"), {{"code", "success"}}));
        QVERIFY(backend.reply(QStringLiteral("/files/installer.exe"), 200, kInstaller));
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), {{"code", "success"}}));
        backend.clearRequests();
    }

    void cleanup()
    {
        ModalHelper::closeAllModals();
        QVERIFY(TestSupport::waitFor(poolIdle, 30000));
        SSCValues::Set_show_pop("false");
        SSCValues::Set_pop_msg("");
    }

    void closingWhileATransferHangsEndsWithinSeconds_data()
    {
        QTest::addColumn<QString>("hangingPath");
        QTest::addColumn<QJsonObject>("hang");
        QTest::addColumn<bool>("noticePending");

        const QJsonObject stall{{"mode", "stall"}};
        QTest::newRow("configuration never answers") << kApi + "getSSC" << stall << false;
        QTest::newRow("start record never answers") << kApi + "p_app_start" << stall << false;
        QTest::newRow("installer drips a byte a second")
            << "/files/installer.exe" << QJsonObject{{"mode", "drip"}, {"interval", 1.0}} << false;
        QTest::newRow("a notice due after the close") << kApi + "getSSC" << stall << true;
    }

    void closingWhileATransferHangsEndsWithinSeconds()
    {
        QFETCH(QString, hangingPath);
        QFETCH(QJsonObject, hang);
        QFETCH(bool, noticePending);
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), configuration(QStringLiteral("1.2.0"))));
        QVERIFY(backend.behave(hangingPath, hang));
        if (noticePending) {
            // Values of an earlier configuration: the sequence reaches its notice only after the close.
            SSCValues::Set_show_pop("true");
            SSCValues::Set_pop_msg("too late");
        }

        auto window = std::make_unique<Widget>();
        window->show();
        QVERIFY(backend.waitForRequest(hangingPath, 30000));
        QElapsedTimer clock;
        clock.start();
        window->close();
        QVERIFY(TestSupport::waitFor(poolIdle, 10000));
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        window.reset();
        QApplication::processEvents();
        QCOMPARE(visibleMessageBoxes(), 0);
        QCOMPARE(Util::ThreadInformationMessageBox::Pending(), 0);
        // The unchecked part of the download never stays.
        QVERIFY(!QFile::exists(appData() + QStringLiteral("/installer_1.2.0.exe")));
        QVERIFY(!QFile::exists(appData() + QStringLiteral("/installer_1.2.0.exe.download")));
        QVERIFY(!QFile::exists(appData() + QStringLiteral("/installer_info.dat")));
    }

    // The whole process, measured from the close to its exit: the end of the process waits for the
    // thread pool, so a transfer that went on would hold it for the transfer's time-out.
    void processEndsWithinSecondsOfTheClose()
    {
        QVERIFY(backend.behave(kApi + QStringLiteral("getSSC"), {{"mode", "stall"}}));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), backend.workingFolder());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("windowClosedOnRequest")});
        QVERIFY(child.waitForStarted(20000));
        QVERIFY(backend.waitForRequest(kApi + QStringLiteral("getSSC"), 60000));
        QElapsedTimer clock;
        clock.start();
        child.write("close\n");
        QVERIFY(TestSupport::waitFor([&child] { return child.state() == QProcess::NotRunning; }, 30000));
        const qint64 took = clock.elapsed();
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestOnlineStart::windowClosedOnRequest()")), qPrintable(output));
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    }

    // The child of processEndsWithinSecondsOfTheClose: shows the window and closes it when told.
    void windowClosedOnRequest()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in a child process of processEndsWithinSecondsOfTheClose");
        QDir::setCurrent(qEnvironmentVariable(kChildVariable));
        ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
        Widget window;
        window.show();
        char c = 0;
        QVERIFY(TestSupport::waitFor([&c] { return ::read(0, &c, 1) == 1; }, 120000));
        window.close();
    }

    void noticeIsPlainTextAndComesBeforeTheStartRecord()
    {
        QJsonObject ssc = configuration(QStringLiteral("1.1.2"));
        ssc.insert("show_pop", "true");
        ssc.insert("pop_msg", "<b>Maintenance</b> tonight");
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), ssc));

        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        int startRecordsWhileShown = -1;
        WindowDriver::onModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            startRecordsWhileShown = backend.requestsTo(kApi + QStringLiteral("p_app_start")).size();
            box->button(QMessageBox::Ok)->click();
        });
        Widget window;
        window.show();
        QVERIFY(backend.waitForRequest(kApi + QStringLiteral("p_app_start"), 30000));
        QCOMPARE(title, QStringLiteral("提示"));
        QVERIFY2(text.startsWith(QStringLiteral("<b>Maintenance</b> tonight")), qPrintable(text));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(startRecordsWhileShown, 0);
    }

    void downloadOfOneStartIsOfferedAtTheNext()
    {
        QVERIFY(backend.replyJson(kApi + QStringLiteral("getSSC"), configuration(QStringLiteral("1.2.0"))));
        {
            Widget first;
            first.show();
            QVERIFY(backend.waitForRequest(QStringLiteral("/files/installer.exe"), 30000));
            QVERIFY(TestSupport::waitFor(poolIdle, 30000));
        }
        QCOMPARE(TestSupport::fileBytes(appData() + QStringLiteral("/installer_1.2.0.exe")), kInstaller);
        SetAppQuitting(false);

        QString offered;
        WindowDriver::onModal<QMessageBox>([&offered](QMessageBox* box) {
            offered = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String("Not install"))
                    b->click();
        });
        Widget second;
        QVERIFY2(offered.contains(QStringLiteral("downloaded new version:1.2.0")), qPrintable(offered));
        second.show();
        QVERIFY(TestSupport::waitFor(poolIdle, 30000));
        QVERIFY(backend.sync());
        // Recorded and present: the second start fetches nothing again.
        QCOMPARE(backend.requestsTo(QStringLiteral("/files/installer.exe")).size(), 1);
        QCOMPARE(TestSupport::folderListing(appData()), (QStringList{"installer_1.2.0.exe", "installer_info.dat"}));
    }
};

VIDMORA_GUI_TEST_MAIN(TestOnlineStart)
#include "tst_onlinestart.moc"
