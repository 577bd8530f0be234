// ctest-timeout: 240
// One whole login in the real embedded browser (Qt WebEngine, offscreen) against the local HTTPS
// server playing the aggregator: the QR page sends the browser to the return page, which redirects it
// to the redirect address with a code; the window exchanges the code, writes the account files and
// downloads the avatar.
#include <QApplication>

#include "tests/common/LoginFixture.h"
#include "tests/ui/ModalHelper.h"
#include "online/login/WebEngineBrowser.h"
#include "online/login/WxLoginWindow.h"

#include <QMessageBox>
#include <QProcess>
#include <QWebEngineView>

#include <cstdlib>
#include <unistd.h>

using namespace LoginFixture;

class TestRealBrowser : public QObject
{
    Q_OBJECT

    TestBackend backend;

    // The browser trusts what the user's NSS database trusts; the test CA goes into the one of the
    // test's own home folder.
    bool trustTestCa(QString& error)
    {
        const QString db = QStringLiteral("sql:") + TestSupport::homeDir() + QStringLiteral("/.pki/nssdb");
        QDir().mkpath(TestSupport::homeDir() + QStringLiteral("/.pki/nssdb"));
        const QList<QStringList> commands{
            {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")},
            {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-t"), QStringLiteral("C,,"),
             QStringLiteral("-n"), QStringLiteral("Vidmora test CA"), QStringLiteral("-i"),
             backend.workingFolder() + QStringLiteral("/cacert.pem")}};
        for (const QStringList& args : commands) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("certutil"), args);
            if (!p.waitForFinished(30000) || p.exitCode() != 0) {
                error = QStringLiteral("certutil ") + args.join(' ') + QStringLiteral(": ") +
                        QString::fromUtf8(p.readAll()) + p.errorString();
                return false;
            }
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(start(backend, 20), qPrintable(backend.error()));
        QString error;
        QVERIFY2(trustTestCa(error), qPrintable(error));
    }

    void cleanup() { ModalHelper::closeAllModals(); }

    void wholeLoginInTheRealBrowser()
    {
        removeAccountFiles();
        QVERIFY(serveWholeLogin(backend, user(backend)));
        QString box;
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [&box](QWidget* w) {
                                      auto* b = static_cast<QMessageBox*>(w);
                                      box = b->text();
                                      b->button(QMessageBox::Ok)->click();
                                  },
                                  120000);

        WxLoginWindow window(nullptr, (backend.base() + QStringLiteral("/qr")).toStdString());
        QVERIFY(dynamic_cast<WebEngineBrowser*>(window.browser()) != nullptr);
        window.open();
        QVERIFY(TestSupport::waitFor([&] { return !window.isVisible(); }, 120000));

        QCOMPARE(window.GetLoginError(), std::string("success"));
        QCOMPARE(box, QStringLiteral("Login success"));
        QCOMPARE(accountFilesPresent(), QStringLiteral("1,1,1"));
        QCOMPARE(TestSupport::fileBytes(accountFile(GetNicknameFileName())), QByteArray("\xEF\xBB\xBF" "Ann"));
        QCOMPARE(TestSupport::fileBytes(accountFile(GetFaceImgFileName())), avatarBytes());

        // The browser itself went through the QR page and reached the redirect address.
        QVERIFY(backend.sync());
        const QList<TestBackend::Request> qr = backend.requestsTo("/qr");
        QVERIFY(!qr.isEmpty());
        QVERIFY2(qr[0].userAgent.contains("QtWebEngine"), qPrintable(qr[0].userAgent));
        // The interface is Chinese here: so is the language Chromium was started with, and the one
        // the pages are asked for.
        QVERIFY2(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--lang=zh-CN"),
                 qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").constData());
        QString acceptLanguage;
        for (auto it = qr[0].headers.cbegin(); it != qr[0].headers.cend(); ++it)
            if (it.key().compare(QLatin1String("Accept-Language"), Qt::CaseInsensitive) == 0)
                acceptLanguage = it.value();
        QVERIFY2(acceptLanguage.startsWith(QLatin1String("zh-CN")), qPrintable(acceptLanguage));
        QVERIFY(!backend.requestsTo("/login_redirect").isEmpty());
        const QList<TestBackend::Request> callbacks = backend.requestsTo("/connect.php");
        QCOMPARE(callbacks.size(), 1);
        QVERIFY(callbacks[0].query.endsWith("&code=R3tC0de"));
    }
};

int main(int argc, char** argv)
{
    TestSupport::prepareEnvironment();
    // What Qt WebEngine needs here: no Chromium sandbox for root, software rendering offscreen, and
    // shared OpenGL contexts before the application object exists.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestSupport::afterApplication(true);
        TestRealBrowser tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    TestSupport::cleanupEnvironment();
    return rc;
}

#include "tst_realbrowser.moc"
