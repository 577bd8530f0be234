// ctest-timeout: 180
// The waiting dialog of the login: the QR page's address it fetches from the local HTTPS server
// playing the aggregator, how it ends when the aggregator fails, that Escape and close requests wait
// for the fetch, that the fetch does not queue behind a waiting start sequence on a one-processor
// machine, and that a dialog destroyed during the fetch leaves the task nothing to touch.
#include <QApplication>

#include "tests/common/LoginFixture.h"
#include "online/ServerLog.h"
#include "online/login/WaitingWxLogin.h"

#include <QFuture>
#include <QThreadPool>

#include <memory>

using namespace LoginFixture;

class TestWaitingWxLogin : public QObject
{
    Q_OBJECT

    TestBackend backend;

private slots:
    void initTestCase()
    {
        QVERIFY2(start(backend), qPrintable(backend.error()));
        // With a backend, the "start login" record is sent to the same server.
        qputenv("VIDMORA_BACKEND_HOST", backend.host().toUtf8());
        qputenv("VIDMORA_ACCESS_TOKEN", "01234567-89ab-cdef-0123-456789abcdef");
    }

    void init()
    {
        SSCValues::Set_login_site(backend.base().toStdString());
        QVERIFY(backend.reply("/VidmoraBackend/v1/p_app_logs", 200, "{\"code\":\"success\"}"));
        backend.clearRequests();
    }

    void cleanup() { QThreadPool::globalInstance()->waitForDone(20000); }

    void closesWithTheQrAddress_data()
    {
        QTest::addColumn<QString>("qrcode");    // the connect reply's "qrcode"; "{base}" is the server
        QTest::addColumn<QString>("site");      // the aggregator's address
        QTest::addColumn<QString>("expected");
        QTest::newRow("QR page without redirects") << "{base}/qr" << "{base}" << "{base}/qr";
        QTest::newRow("QR page behind a redirect") << "{base}/qr-start" << "{base}" << "{base}/qr";
        QTest::newRow("reply without qrcode") << "" << "{base}" << "";
        QTest::newRow("QR page answers 404") << "{base}/gone" << "{base}" << "";
        QTest::newRow("aggregator unreachable") << "{base}/qr" << "https://127.0.0.1:{refused}" << "";
    }
    void closesWithTheQrAddress()
    {
        QFETCH(QString, qrcode);
        QFETCH(QString, site);
        QFETCH(QString, expected);
        auto expand = [this](QString t) {
            t.replace("{refused}", QString::number(TestBackend::refusedPort()));
            return t.replace("{base}", backend.base());
        };
        QJsonObject reply{{"code", 0}};
        if (!qrcode.isEmpty())
            reply["qrcode"] = expand(qrcode);
        QVERIFY(backend.replyWhen("/connect.php", "act=login", 200, json(reply)));
        QVERIFY(backend.reply("/qr", 200, "<html>qr</html>"));
        QVERIFY(backend.redirect("/qr-start", "{base}/qr"));
        SSCValues::Set_login_site(expand(site).toStdString());

        WaitingWxLogin dialog(nullptr, "wx");
        dialog.open();
        QVERIFY(TestSupport::waitFor([&] { return !dialog.isVisible(); }, 20000));
        QVERIFY(dialog.IsTaskDone());
        QCOMPARE(QString::fromStdString(dialog.GetWxQrcodeUrl()), expand(expected));

        // One "start login" record per dialog, whatever the outcome.
        QVERIFY(backend.waitForRequest("/VidmoraBackend/v1/p_app_logs", 10000));
        QVERIFY(backend.sync());
        const QList<TestBackend::Request> records = backend.requestsTo("/VidmoraBackend/v1/p_app_logs");
        QCOMPARE(records.size(), 1);
        QVERIFY(records[0].body.contains("\"Message\": \"start login\""));
    }

    void escapeAndCloseWaitForTheFetch()
    {
        QVERIFY(backend.behave("/connect.php", QJsonObject{{"mode", "stall"}, {"match", "act=login"}}));
        WaitingWxLogin dialog(nullptr, "wx");
        dialog.open();
        QVERIFY(backend.waitForRequest("/connect.php", 10000));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QApplication::processEvents();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.IsTaskDone());
        // The stalled request ends at the login bound; then the dialog closes by itself.
        QVERIFY(TestSupport::waitFor([&] { return !dialog.isVisible(); }, 20000));
        QCOMPARE(dialog.GetWxQrcodeUrl(), std::string());
    }

    void fetchRunsWhileTheStartSequenceWaits()
    {
        // A machine with one processor gives Qt's pool a single thread.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int before = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QVERIFY(backend.behave("/VidmoraBackend/v1/getSSC", QJsonObject{{"mode", "stall"}}));
        QVERIFY(backend.replyWhen("/connect.php", "act=login",
                                  200, json(QJsonObject{{"code", 0}, {"qrcode", backend.base() + "/qr"}})));
        QVERIFY(backend.reply("/qr", 200, "<html>qr</html>"));

        // The start sequence waits on the configuration (as it may on the notice or the installer
        // download, for minutes) while the user asks to log in.
        QFuture<void> sequence = ServerLog::background_operation_new_thread();
        QVERIFY(backend.waitForRequest("/VidmoraBackend/v1/getSSC", 10000));
        bool fetched = false;
        QString address;
        {
            WaitingWxLogin dialog(nullptr, "wx");
            dialog.open();
            fetched = TestSupport::waitFor([&] { return dialog.IsTaskDone(); }, 20000);
            address = QString::fromStdString(dialog.GetWxQrcodeUrl());
        }
        const bool sequenceStillWaiting = sequence.isRunning();

        // The stalled request ends at the next progress tick once the program quits.
        SetAppQuitting(true);
        QVERIFY(pool->waitForDone(20000));
        SetAppQuitting(false);
        pool->setMaxThreadCount(before);
        QVERIFY(backend.reply("/VidmoraBackend/v1/getSSC", 404, "{}"));

        QVERIFY2(fetched, "the login's fetch waited behind the start sequence");
        QCOMPARE(address, backend.base() + "/qr");
        QVERIFY(sequenceStillWaiting);
    }

    void dialogDestroyedDuringTheFetch()
    {
        QVERIFY(backend.behave("/connect.php", QJsonObject{{"mode", "stall"}, {"match", "act=login"}}));
        auto parent = std::make_unique<QWidget>();
        auto* dialog = new WaitingWxLogin(parent.get(), "wx");
        dialog->open();
        QVERIFY(backend.waitForRequest("/connect.php", 10000));
        // The main window goes (the session ends) while the request hangs: its children go with it.
        parent.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QApplication::processEvents();
    }
};

VIDMORA_GUI_TEST_MAIN(TestWaitingWxLogin)
#include "tst_waitingwxlogin.moc"
