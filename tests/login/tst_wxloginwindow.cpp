// ctest-timeout: 240
// The login window with a scripted browser against the local HTTPS server playing the aggregator:
// which address leads where, every result with its box, cancelling and closing before a result (also
// while the aggregator stalls), and the account files each outcome leaves.
#include <QApplication>

#include "tests/common/LoginFixture.h"
#include "tests/common/ScriptedBrowser.h"
#include "tests/ui/ModalHelper.h"
#include "Util/TxtUtil.h"
#include "online/login/WebEngineBrowser.h"
#include "online/login/WxLoginWindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include <memory>

using namespace LoginFixture;

class TestWxLoginWindow : public QObject
{
    Q_OBJECT

    TestBackend backend;
    QStringList boxTexts;

    // Fills the two placeholders the data rows use: for example "{redirect}?code=AbC12" becomes
    // the fixture's redirect address followed by "?code=AbC12", and "{base}/qr" becomes the
    // server's base address followed by "/qr".
    QString expand(QString text) const
    {
        text.replace(QStringLiteral("{redirect}"), redirectAddress(backend));
        return text.replace(QStringLiteral("{base}"), backend.base());
    }

    // Records the text of the next message box and clicks its OK button.
    void answerNextBox()
    {
        // The handler is registered before the window opens, so the box shown when the login ends
        // is caught. Clicking OK lets that box return and the window go on to hide.
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                  [this](QWidget* w) {
                                      auto* box = static_cast<QMessageBox*>(w);
                                      boxTexts << box->text();
                                      box->button(QMessageBox::Ok)->click();
                                  });
    }

    // Every window starts on the server's /qr page. The unique_ptr destroys the window at the end
    // of the test, and endedBeforeAResult resets it early to end the window while a transfer still
    // runs.
    std::unique_ptr<WxLoginWindow> openWindow()
    {
        auto window = std::make_unique<WxLoginWindow>(nullptr, (backend.base() + QStringLiteral("/qr")).toStdString());
        window->open();
        return window;
    }

    // Copies the current limits and changes only the login bound, so the other bounds stay as they
    // are.
    void setLoginBound(long seconds)
    {
        CurlUtil::Limits limits = CurlUtil::GetLimits();
        limits.loginTimeout = seconds;
        CurlUtil::SetLimits(limits);
    }

private slots:
    // Starts the HTTPS server once for all tests. Installing the scripted browser lets each test
    // reach the window's browser through ScriptedBrowser::Last() right after the window opens.
    void initTestCase()
    {
        QVERIFY2(start(backend), qPrintable(backend.error()));
        ScriptedBrowser::Install();
    }

    // Each test starts with no account files, no recorded boxes, a 2 s login bound and a whole
    // login served for the fixture's user. Clearing the recorded requests last means request
    // counts see only this test's traffic.
    void init()
    {
        removeAccountFiles();
        boxTexts.clear();
        setLoginBound(2);
        QVERIFY(serveWholeLogin(backend, user(backend)));
        backend.clearRequests();
    }

    // Closes any modal that a failing test left unanswered, so it cannot block the next test.
    void cleanup() { ModalHelper::closeAllModals(); }

    // The browser's first and only navigation is the QR page. It sits at 10,90 with size 300x230
    // inside a 320x370 window.
    void windowStartsOnTheQrPage()
    {
        auto window = openWindow();
        ScriptedBrowser* browser = ScriptedBrowser::Last();
        QVERIFY(browser != nullptr);
        QCOMPARE(browser->navigations, QStringList{backend.base() + QStringLiteral("/qr")});
        QCOMPARE(browser->rect, QRect(10, 90, 300, 230));
        QCOMPARE(window->size(), QSize(320, 370));
        window->close();
    }

    void addressDecidesTheOutcome_data()
    {
        QTest::addColumn<QString>("address");     // what the browser comes to show
        QTest::addColumn<QString>("callback");    // how the aggregator's callback answers
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("box");
        // uid,nickname,faceimg present afterwards; an earlier picture is there before each row, and a
        // login that writes nothing leaves it.
        QTest::addColumn<QString>("files");

        // The three success rows reach the redirect address in different ways, either directly or
        // through the return page, and each leaves all three account files.
        QTest::newRow("redirect address with a code")
            << "{redirect}?code=AbC12&state=x" << "user" << "success" << "Login success" << "1,1,1";
        QTest::newRow("return page resolved to the redirect address")
            << "{base}/return.php?state=s1" << "user" << "success" << "Login success" << "1,1,1";
        QTest::newRow("redirect address that also holds return.php")
            << "{redirect}?code=B0th&from=return.php" << "user" << "success" << "Login success" << "1,1,1";
        // Failures before any account data arrives write neither uid nor nickname. The earlier
        // picture stays, hence "0,0,1".
        QTest::newRow("redirect address without a code")
            << "{redirect}?state=x" << "user" << "auth_code is empty" << "Login failed:auth_code is empty" << "0,0,1";
        QTest::newRow("callback fails")
            << "{redirect}?code=AbC12" << "status 500" << "wx_info is empty" << "Login failed:wx_info is empty" << "0,0,1";
        QTest::newRow("callback without a user")
            << "{redirect}?code=AbC12" << "no social_uid" << "social_uid is empty" << "Login failed:social_uid is empty"
            << "0,0,1";
        // Here uid and nickname are written but no picture can be had, and the earlier picture is
        // gone, hence "1,1,0".
        QTest::newRow("callback without an avatar")
            << "{redirect}?code=AbC12" << "no faceimg" << "download faceimg failed"
            << "Login failed:download faceimg failed" << "1,1,0";
        // The "blocked" rows put a folder where one account file goes, so saving fails after the
        // other files exist.
        QTest::newRow("nickname file cannot be written")
            << "{redirect}?code=AbC12" << "nickname.dat blocked" << "uid_file,nickname_file,faceimg_file should all exist."
            << "Login failed:uid_file,nickname_file,faceimg_file should all exist." << "1,1,1";
        QTest::newRow("picture cannot be stored")
            << "{redirect}?code=AbC12" << "faceimg.jpg blocked" << "uid_file,nickname_file,faceimg_file should all exist."
            << "Login failed:uid_file,nickname_file,faceimg_file should all exist." << "1,1,1";
        QTest::newRow("avatar answers 404")
            << "{redirect}?code=AbC12" << "avatar 404" << "download faceimg failed"
            << "Login failed:download faceimg failed" << "1,1,0";
    }
    // Sets up the callback's answer for the row, lets the scripted browser show the row's address,
    // then waits for the window to hide. It then checks the error text, the success flag, the
    // single box, which account files exist, their bytes, and the requests made to the return
    // page.
    void addressDecidesTheOutcome()
    {
        QFETCH(QString, address);
        QFETCH(QString, callback);
        QFETCH(QString, reason);
        QFETCH(QString, box);
        QFETCH(QString, files);

        // An earlier picture must not survive a failed login beside new account files.
        QFile old(accountFile(GetFaceImgFileName()));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old picture");
        old.close();
        // A folder (with something in it) where an account file goes: the file cannot be written.
        QString blocked;
        // The first word of the callback names the file to block, for example "nickname.dat
        // blocked" gives accountFile("nickname.dat"). The folder gets a child so it is not empty.
        if (callback.endsWith(" blocked")) {
            blocked = accountFile(callback.section(' ', 0, 0).toStdString());
            QFile::remove(blocked);
            QVERIFY(QDir().mkpath(blocked + "/inside"));
        }

        // Starts from the fixture's full user reply and takes out or spoils the one field that the
        // row names.
        QJsonObject reply = user(backend);
        if (callback == "no social_uid")
            reply.remove("social_uid");
        else if (callback == "no faceimg")
            reply.remove("faceimg");
        else if (callback == "avatar 404")
            reply["faceimg"] = backend.base() + QStringLiteral("/missing.jpg");
        // A 500 still carries a valid user body, so the failure comes from the status alone.
        if (callback == "status 500")
            QVERIFY(backend.replyWhen("/connect.php", "act=callback", 500, json(reply)));
        else
            QVERIFY(backend.replyWhen("/connect.php", "act=callback", 200, json(reply)));

        // The box handler must be in place before the login can end.
        answerNextBox();
        auto window = openWindow();
        ScriptedBrowser::Last()->show(expand(address));
        // Hiding the window marks the end of the login; 20 s is far above the 2 s login bound.
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 20000));

        QCOMPARE(QString::fromStdString(window->GetLoginError()), reason);
        QCOMPARE(window->IsLoginSuccess(), reason == "success");
        QCOMPARE(boxTexts, QStringList{box});
        QCOMPARE(accountFilesPresent(), files);
        // A blocked row stops here after removing its folder, so the next row can write that file
        // again. The file-content checks below do not apply to it.
        if (!blocked.isEmpty()) {
            // An account file that cannot be saved is in the log with its path and why.
            if (callback.startsWith(QLatin1String("nickname.dat"))) {
                // The log line must carry the blocked path and, after the comma on the same line,
                // a reason mentioning "directory".
                const QString line = QStringLiteral("WxLoginWindow::on_timer_tick, save failed:") + blocked +
                                     QStringLiteral(",");
                const QString log = TestSupport::infoLogText();
                const int at = log.lastIndexOf(line);
                QVERIFY2(at >= 0, qPrintable(log.right(600)));
                QVERIFY2(log.mid(at + line.size(), log.indexOf('\n', at) - at - line.size()).contains("directory"),
                         qPrintable(log.mid(at, 300)));
            }
            QVERIFY(QDir(blocked).removeRecursively());
            QVERIFY(!window->IsLoginSuccess());
            return;
        }
        // A leading "1" means a uid was written; both files must hold exactly the bytes the
        // fixture's user "42"/"Ann" leads to.
        if (files.startsWith("1")) {
            QCOMPARE(TestSupport::fileBytes(accountFile(GetUidFileName())), QByteArray("\xEF\xBB\xBF 42 "));
            QCOMPARE(TestSupport::fileBytes(accountFile(GetNicknameFileName())), QByteArray("\xEF\xBB\xBF" "Ann"));
        }
        if (reason == "success")
            QCOMPARE(TestSupport::fileBytes(accountFile(GetFaceImgFileName())), avatarBytes());
        // No partial picture may remain, whatever the outcome.
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName()) + ".part"));

        // Waits until the server has reported every request, so the counts below are complete.
        QVERIFY(backend.sync());
        // Only rows that show the return page itself count here; a redirect address that merely
        // contains "return.php" must not cause a request to it.
        if (address.contains("return.php") && !address.startsWith("{redirect}")) {
            // The window resolved the return page itself and sent the browser on.
            QCOMPARE(backend.requestsTo("/return.php").size(), 1);
            // Either no scripted browser is left, or the last one was sent to the redirect address
            // carrying the code the return page resolved to.
            QVERIFY(ScriptedBrowser::Last() == nullptr ||
                    ScriptedBrowser::Last()->navigations.contains(redirectAddress(backend) +
                                                                  "?code=R3tC0de&state=s1"));
        } else {
            QCOMPARE(backend.requestsTo("/return.php").size(), 0);
        }
    }

    // The avatar has a cap far above any real picture: a reply past it, announced or not, fails the
    // login as any avatar that cannot be had does, and leaves no picture, whole or partial.
    void avatarIsBoundedInSize_data()
    {
        QTest::addColumn<int>("size");       // bytes of the avatar's reply
        QTest::addColumn<bool>("announced");  // with a Content-Length
        QTest::addColumn<QString>("reason");

        // The cap is read from the program's limits, so the rows follow it if it changes. "cap"
        // succeeding and "cap + 1" failing shows the cap itself is allowed.
        const int cap = int(CurlUtil::GetLimits().maxPictureBytes);
        const int huge = 300 * 1024 * 1024;
        QTest::newRow("300 MB, announced") << huge << true << "download faceimg failed";
        QTest::newRow("300 MB, not announced") << huge << false << "download faceimg failed";
        QTest::newRow("one byte over the cap, not announced") << cap + 1 << false << "download faceimg failed";
        QTest::newRow("exactly the cap, not announced") << cap << false << "success";
        QTest::newRow("just under the cap, announced") << cap - 1 << true << "success";
    }
    void avatarIsBoundedInSize()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(QString, reason);
        // Bound enough for the largest picture allowed on a busy machine.
        setLoginBound(60);
        // The server answers /face.jpg with the given number of bytes, with or without a
        // Content-Length header.
        QVERIFY(backend.behave("/face.jpg", {{"mode", "huge"}, {"size", size}, {"length", announced}}));

        answerNextBox();
        auto window = openWindow();
        ScriptedBrowser::Last()->show(expand("{redirect}?code=AbC12"));
        // 120 s covers a 60 s login bound plus the time to close.
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 120000));

        QCOMPARE(QString::fromStdString(window->GetLoginError()), reason);
        const bool success = reason == "success";
        QCOMPARE(boxTexts, QStringList{success ? QStringLiteral("Login success") : "Login failed:" + reason});
        // A failed avatar still leaves uid and nickname, but no picture.
        QCOMPARE(accountFilesPresent(), QString(success ? "1,1,1" : "1,1,0"));
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName()) + ".part"));
        // On success the stored picture has exactly the size that was sent.
        if (success)
            QCOMPARE(QFileInfo(accountFile(GetFaceImgFileName())).size(), qint64(size));
    }

    void otherPagesKeepTheWindowPolling_data()
    {
        QTest::addColumn<QString>("address");
        // A host other than the server, so polling must not treat it as a login result.
        QTest::newRow("WeChat's authorization page") << "https://open.weixin.test/connect/qrconnect?appid=1";
        QTest::newRow("the QR page") << "{base}/qr";
        QTest::newRow("some other page") << "https://elsewhere.example/page";
    }
    // The test hides and disables the browser, then expects the window's next tick to restore
    // both. No request may go to the aggregator's connect or return page.
    void otherPagesKeepTheWindowPolling()
    {
        QFETCH(QString, address);
        auto window = openWindow();
        ScriptedBrowser* browser = ScriptedBrowser::Last();
        browser->show(expand(address));
        browser->setVisible(false);
        browser->setEnabled(false);
        // The next tick shows and enables the browser again, and nothing else happens.
        QVERIFY(TestSupport::waitFor([browser] { return browser->isVisible() && browser->isEnabled(); }, 5000));
        QVERIFY(window->isVisible());
        QCOMPARE(window->GetLoginError(), std::string());
        QVERIFY(backend.sync());
        QCOMPARE(backend.requestsTo("/connect.php").size(), 0);
        QCOMPARE(backend.requestsTo("/return.php").size(), 0);
        window->close();
    }

    void endedBeforeAResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("during");  // nothing, a stalled callback, a stalled return page
        QTest::addColumn<QString>("reason");
        // Each of the three ways to end meets each of the four moments, giving 12 rows. Cancel
        // reports CancelButton, while both closing and Escape report CloseButton.
        for (const char* during : {"polling", "stalled callback", "stalled return page", "stalled avatar"}) {
            QTest::newRow(qPrintable(QStringLiteral("cancel button, %1").arg(during)))
                << "cancel" << during << "User clicked CancelButton";
            QTest::newRow(qPrintable(QStringLiteral("close request, %1").arg(during)))
                << "close" << during << "User clicked CloseButton";
            QTest::newRow(qPrintable(QStringLiteral("Escape, %1").arg(during)))
                << "escape" << during << "User clicked CloseButton";
        }
    }
    // Ends the login through the row's way while the row's transfer hangs. It checks that the
    // window hides within 3 s, that no box appears, and that no complete account remains. It then
    // checks that the hung transfer ends once the window is gone, and that quitting afterwards
    // leaves nothing behind either.
    void endedBeforeAResult()
    {
        QFETCH(QString, how);
        QFETCH(QString, during);
        QFETCH(QString, reason);
        // Long enough that only a responsive window ends in time.
        setLoginBound(30);
        const QJsonObject stall{{"mode", "stall"}};
        QString address = QStringLiteral("{base}/qr");
        // Each stall is set on the server, and the address shown is the one that leads the window
        // into that transfer.
        if (during == "stalled callback") {
            QJsonObject b = stall;
            b["match"] = "act=callback";
            QVERIFY(backend.behave("/connect.php", b));
            address = QStringLiteral("{redirect}?code=AbC12");
        } else if (during == "stalled return page") {
            QVERIFY(backend.behave("/return.php", stall));
            address = QStringLiteral("{base}/return.php?state=s1");
        } else if (during == "stalled avatar") {
            QVERIFY(backend.behave("/face.jpg", stall));
            address = QStringLiteral("{redirect}?code=AbC12");
        }

        auto window = openWindow();
        ScriptedBrowser::Last()->show(expand(address));
        // Waiting until the window is busy makes the ending request arrive while a transfer is in
        // flight. A "polling" row has no transfer to wait for.
        if (during != "polling")
            QVERIFY(TestSupport::waitFor([&] { return window->IsBusy(); }, 5000));
        // The avatar's transfer comes after the callback's: the window ends while it hangs.
        if (during == "stalled avatar")
            QVERIFY(backend.waitForRequest(QStringLiteral("/face.jpg"), 10000));
        // Timed from just before the ending request, so the 3 s check measures how quickly the
        // window responds.
        QElapsedTimer clock;
        clock.start();
        if (how == "cancel")
            window->findChild<QPushButton*>("btnCancel")->click();
        else if (how == "close")
            window->close();
        else
            QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 3000));
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(QString::fromStdString(window->GetLoginError()), reason);
        QVERIFY(!window->IsLoginSuccess());
        QVERIFY(boxTexts.isEmpty());
        // A cancelled login leaves no complete account behind.
        QVERIFY(accountFilesPresent() != QStringLiteral("1,1,1"));
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName())));
        // Destroys the window while its transfer may still be running on a pool thread.
        window.reset();
        // The stalled transfer ends with the window, long before its bound (30 s), as quitting would
        // end it; its late answer finds no window and leaves nothing behind.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // Delivers any result that the ended transfer queued, so the file checks see its effect.
        QApplication::processEvents();
        QVERIFY(accountFilesPresent() != QStringLiteral("1,1,1"));
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName()) + ".part"));
        // Quitting is turned back off right after the pool drains, so it cannot end transfers in
        // later tests.
        SetAppQuitting(true);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        SetAppQuitting(false);
        QApplication::processEvents();
        QVERIFY(accountFilesPresent() != QStringLiteral("1,1,1"));
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName()) + ".part"));
    }

    // Chromium is told the interface's language: its own pages and the login pages speak it.
    void theBrowserSpeaksTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("expected");
        // The language flag is appended after any existing flags, separated by a space.
        QTest::newRow("Chinese") << "cn" << QByteArray() << QByteArray("--lang=zh-CN");
        QTest::newRow("English") << "en" << QByteArray() << QByteArray("--lang=en-US");
        QTest::newRow("beside other flags") << "cn" << QByteArray("--disable-gpu") << QByteArray("--disable-gpu --lang=zh-CN");
        // An existing "--lang=" flag is kept unchanged and no second one is added.
        QTest::newRow("a language chosen already") << "cn" << QByteArray("--lang=fr --disable-gpu")
                                                   << QByteArray("--lang=fr --disable-gpu");
        // "--language-x" only shares a prefix with "--lang", so it does not count as a language
        // choice.
        QTest::newRow("a flag that only starts alike") << "en" << QByteArray("--language-x")
                                                       << QByteArray("--language-x --lang=en-US");
    }
    void theBrowserSpeaksTheInterfaceLanguage()
    {
        QFETCH(QString, interface);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, expected);
        // ChromiumLanguage maps the interface code to a language tag; ChromiumFlagsWithLanguage
        // then merges that tag into the given flags.
        QCOMPARE(WebEngineBrowser::ChromiumFlagsWithLanguage(
                     flags, WebEngineBrowser::ChromiumLanguage(interface.toStdString())),
                 expected);
    }

    void stalledCallbackFailsWithinTheBound()
    {
        // Only the callback stalls. The 2 s login bound set in init must turn it into a failure
        // well inside the 15 s wait.
        QVERIFY(backend.behave("/connect.php", QJsonObject{{"mode", "stall"}, {"match", "act=callback"}}));
        answerNextBox();
        auto window = openWindow();
        ScriptedBrowser::Last()->show(expand("{redirect}?code=AbC12"));
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 15000));
        QCOMPARE(window->GetLoginError(), std::string("wx_info is empty"));
        QCOMPARE(boxTexts, QStringList{"Login failed:wx_info is empty"});
        // This test writes no earlier picture, so a stalled callback leaves no account files at
        // all.
        QCOMPARE(accountFilesPresent(), QStringLiteral("0,0,0"));
    }

    void closingAfterASuccessKeepsIt()
    {
        answerNextBox();
        auto window = openWindow();
        ScriptedBrowser::Last()->show(expand("{redirect}?code=AbC12"));
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 20000));
        // Closing and pressing Escape after a successful login must not overwrite its result with
        // a close reason.
        window->close();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(window->GetLoginError(), std::string("success"));
        QVERIFY(window->IsLoginSuccess());
    }

    void chineseInformationTextBreaksAfterTheRequest()
    {
        auto window = openWindow();
        const QString text = window->findChild<QLabel*>("lbInfo")->text();
        // The text starts with an indent and breaks its line after the first sentence; it must
        // also name the server's host.
        QVERIFY2(text.startsWith(QStringLiteral("      Please scan WeChat QR code to login\nWe use login service of")),
                 qPrintable(text));
        QVERIFY(text.contains(backend.host()));
        window->close();
    }
};

VIDMORA_GUI_TEST_MAIN(TestWxLoginWindow)
#include "tst_wxloginwindow.moc"
