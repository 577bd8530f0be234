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
#include <QPushButton>
#include <QProcess>
#include <QWebEngineView>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace LoginFixture;

namespace {

// Qt's warnings while a window goes, beside what the test's own handler does with them.
QStringList g_warnings;
QtMessageHandler g_testHandler = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    g_testHandler(type, context, message);
}

// The next message box is answered with OK, its text kept in `box`.
void answerNextBox(QString& box)
{
    ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                              [&box](QWidget* w) {
                                  auto* b = static_cast<QMessageBox*>(w);
                                  box = b->text();
                                  b->button(QMessageBox::Ok)->click();
                              },
                              120000);
}

} // namespace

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

    // The established connections of this program to the test server, from the kernel's tables.
    int connectionsToServer() const
    {
        int count = 0;
        for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = file.readAll().split('\n');
            // "sl local_address rem_address st ...", addresses as hex "address:port"; 01 is ESTABLISHED.
            for (int i = 1; i < lines.size(); ++i) {
                const QList<QByteArray> fields = lines[i].simplified().split(' ');
                if (fields.size() < 4 || fields[3] != "01")
                    continue;
                const QByteArray remote = fields[2];
                if (remote.mid(remote.lastIndexOf(':') + 1).toInt(nullptr, 16) == backend.port())
                    ++count;
            }
        }
        return count;
    }

    // The pages the browser loads keep their connections open afterwards, as real web servers do.
    bool keepAlive(const QString& path, QJsonObject behaviour)
    {
        behaviour.insert(QStringLiteral("keepalive"), true);
        return backend.behave(path, behaviour);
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
        answerNextBox(box);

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

    // However the window ends, the connections its browser opened end with it: the browser's profile
    // is the window's own, not the program-wide one whose connections outlive every window.
    void noConnectionOutlivesTheWindow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("close button") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("failure box") << "failure";
        QTest::newRow("success") << "success";
    }
    void noConnectionOutlivesTheWindow()
    {
        QFETCH(QString, way);
        removeAccountFiles();
        QVERIFY(serveWholeLogin(backend, user(backend)));
        const QByteArray qrPage =
            "<html><body><p>scan me</p><script>setTimeout(function(){location.href='/return.php?state=s1';},300);"
            "</script></body></html>";
        const QByteArray stayingPage = "<html><body><p>scan me</p></body></html>";
        QVERIFY(keepAlive("/qr", TestBackend::replyWith(200, qrPage, QStringLiteral("text/html"))));
        QVERIFY(keepAlive("/qr-stays", TestBackend::replyWith(200, stayingPage, QStringLiteral("text/html"))));
        QVERIFY(keepAlive("/login_redirect",
                          TestBackend::replyWith(200, "<html><body>ok</body></html>", QStringLiteral("text/html"))));
        QVERIFY(keepAlive("/favicon.ico", TestBackend::replyWith(404, QByteArray())));
        if (way == "failure")
            QVERIFY(backend.replyWhen("/connect.php", "act=callback", 500, "{}"));
        backend.clearRequests();
        QCOMPARE(connectionsToServer(), 0);

        QString box;
        const bool ending = way == "failure" || way == "success";
        if (ending)
            answerNextBox(box);
        const QString page = ending ? QStringLiteral("/qr") : QStringLiteral("/qr-stays");
        auto window = std::make_unique<WxLoginWindow>(nullptr, (backend.base() + page).toStdString());
        window->open();
        // The browser holds a connection while the window shows.
        int most = 0;
        auto seen = [&] {
            most = std::max(most, connectionsToServer());
            return most > 0 && (ending ? !window->isVisible() : backend.requestsTo(page).size() > 0);
        };
        QVERIFY(TestSupport::waitFor(seen, 120000));
        if (way == "cancel")
            window->findChild<QPushButton*>("btnCancel")->click();
        else if (way == "close")
            window->close();
        else if (way == "escape")
            QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 30000));
        if (way == "failure")
            QCOMPARE(box, QStringLiteral("Login failed:wx_info is empty"));
        else if (way == "success")
            QCOMPARE(box, QStringLiteral("Login success"));
        else
            QVERIFY(box.isEmpty());

        g_warnings.clear();
        g_testHandler = qInstallMessageHandler(recordWarning);
        window.reset();
        const bool closed = TestSupport::waitFor([&] { return connectionsToServer() == 0; }, 30000);
        qInstallMessageHandler(g_testHandler);
        QVERIFY2(closed, qPrintable(QString::number(connectionsToServer())));
        // The page went before its profile.
        QVERIFY2(g_warnings.filter(QStringLiteral("Release of profile")).isEmpty(), qPrintable(g_warnings.join('\n')));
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
