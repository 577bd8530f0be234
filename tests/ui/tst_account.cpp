// ctest-timeout: 240
// The account in the main window and the main menu: the saved login restored at start-up, the login
// road from the login button and from the menu (waiting dialog, login window with a scripted browser,
// the local HTTPS server playing the aggregator and the backend), logout confirmed and declined, the
// menu's first entry by login state, the device-id dialog with the real clipboard, Support and About.
#include <QApplication>

#include "tests/common/LoginFixture.h"
#include "tests/common/ScriptedBrowser.h"
#include "tests/ui/AvatarFiles.h"
#include "tests/ui/LoopGaps.h"
#include "tests/ui/WindowDriver.h"
#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/TxtUtil.h"
#include "online/SSCValues.h"
#include "online/login/WaitingWxLogin.h"
#include "online/login/WxLoginWindow.h"
#include "ui/AccountArea.h"
#include "ui/MyLabel.h"
#include "ui/ShowDeviceID.h"
#include "ui/Widget.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace {

using namespace LoginFixture;

// A saved login: which of uid, nickname and faceimg to write.
void saveLogin(bool uid, bool nickname, bool faceimg)
{
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    if (uid)
        write(accountFile(GetUidFileName()), "\xEF\xBB\xBF 42 ");
    if (nickname)
        write(accountFile(GetNicknameFileName()), "\xEF\xBB\xBF<b>Eve</b>");
    if (faceimg)
        write(accountFile(GetFaceImgFileName()), avatarBytes());
}

QByteArray pictureOfKind(const QString& kind)
{
    using namespace AvatarFiles;
    if (kind == QLatin1String("20000 x 20000"))
        return blankPng(20000, 20000);
    if (kind == QLatin1String("4096 x 4096"))
        return blankPng(4096, 4096);
    if (kind == QLatin1String("4096 x 4097"))
        return blankPng(4096, 4097);
    if (kind == QLatin1String("JPEG"))
        return photoJpeg();
    if (kind == QLatin1String("GIF"))
        return hugeScreenGif();
    if (kind == QLatin1String("ICO"))
        return icoAroundHugePng();
    if (kind == QLatin1String("progressive JPEG"))
        return progressiveJpegWithRepeatedScan(2000);
    return avatarBytes();
}

template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

// Clicks the menu icon and calls `inMenu` with the main menu once it shows; `inMenu` closes it.
bool openMainMenu(Widget& w, std::function<void(QMenu*)> inMenu)
{
    auto opened = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inMenu, opened]() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            timer->stop();
            timer->deleteLater();
            *opened = true;
            // A wait inside `inMenu` may delete the timer and this slot (deferred deletes): a copy runs.
            const std::function<void(QMenu*)> run = inMenu;
            run(menu);
        }
    });
    timer->start(5);
    QTest::mouseClick(w.findChild<MyLabel*>(), Qt::LeftButton);
    if (!*opened)
        timer->deleteLater();
    return *opened;
}

QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT

    TestBackend backend;

    QString redirect() const { return redirectAddress(backend); }

    // The p_app_logs messages the backend received so far.
    QStringList records()
    {
        backend.sync();
        QStringList messages;
        for (const TestBackend::Request& r : backend.requestsTo("/VidmoraBackend/v1/p_app_logs"))
            messages << QJsonDocument::fromJson(r.body).object().value("Message").toString();
        return messages;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(start(backend, 5), qPrintable(backend.error()));
        qputenv("VIDMORA_BACKEND_HOST", backend.host().toUtf8());
        qputenv("VIDMORA_ACCESS_TOKEN", "01234567-89ab-cdef-0123-456789abcdef");
        ScriptedBrowser::Install();
        QVERIFY(backend.reply("/VidmoraBackend/v1/p_app_logs", 200, "{\"code\":\"success\"}"));
        QVERIFY(backend.reply("/VidmoraBackend/v1/p_app_start", 200, "{\"code\":\"success\"}"));
        QVERIFY(serveWholeLogin(backend, user(backend, QStringLiteral(" 42 "), QStringLiteral("<b>Eve</b>"))));
    }

    void init()
    {
        // The window of the previous test set the quitting flag when it went.
        SetAppQuitting(false);
        removeAccountFiles();
        SetLoggedIn(false);
    }

    void cleanup()
    {
        ModalHelper::closeAllModals();
        QThreadPool::globalInstance()->waitForDone(20000);
        backend.clearRequests();
        removeAccountFiles();
        SetLoggedIn(false);
    }

    void startUpRestoresASavedLogin_data()
    {
        QTest::addColumn<bool>("uid");
        QTest::addColumn<bool>("nickname");
        QTest::addColumn<bool>("faceimg");
        QTest::newRow("picture missing") << true << true << false;
        QTest::newRow("user id missing") << false << true << true;
        QTest::newRow("nickname missing") << true << false << true;
        QTest::newRow("all three") << true << true << true;
    }
    void startUpRestoresASavedLogin()
    {
        QFETCH(bool, uid);
        QFETCH(bool, nickname);
        QFETCH(bool, faceimg);
        const bool all = uid && nickname && faceimg;
        saveLogin(uid, nickname, faceimg);
        const std::string idBefore = GetUserID();
        SetLoggedIn(true);  // what the start must not take for granted

        Widget w;
        w.show();
        QCOMPARE(IsLoggedIn(), all);
        QCOMPARE(GetUserID(), all ? std::string("42") : idBefore);
        QCOMPARE(child<QWidget>(w, "btnLogin")->isVisible(), !all);
        auto* icon = child<QLabel>(w, "lbIcon");
        QCOMPARE(icon->isVisible(), all);
        QVERIFY(TestSupport::infoLogText().contains(all ? "User already logged in." : "User is not logged in."));
        if (all) {
            QCOMPARE(child<QLabel>(w, "lbName")->text(), QStringLiteral("Logged in"));
            QCOMPARE(GetLoginType(), std::string("wx"));
            // The picture fills the label's real size, keeping its shape, once the decoder has it.
            QTRY_VERIFY_WITH_TIMEOUT(!icon->pixmap(Qt::ReturnByValue).isNull(), 20000);
            const QPixmap picture = icon->pixmap(Qt::ReturnByValue);
            QCOMPARE(picture.width(), icon->width());
            QVERIFY(picture.height() <= icon->height());
            // The nickname is plain text in both tool tips.
            QVERIFY(icon->toolTip().contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;")));
        }
    }

    // At start-up from a saved login and after a login, the window shows at once and its thread goes
    // on while the decoder works; the avatar then shows at the label's size. A file that is refused or
    // that costs the decoder more than its bounds shows nothing, and the account is logged in as with
    // an unreadable picture; the process's own memory stays near that of a normal start (decoded here,
    // the GIF took 1 GiB, the ICO 2 GiB).
    void avatarShowsAtItsLabelsSize_data()
    {
        QTest::addColumn<QString>("road");     // "start": a saved login; "login": the QR-code login
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("shown");      // the label's picture; invalid: none
        QTest::addColumn<QString>("refusal");  // the log's reason when there is none
        for (const QString road : {"start", "login"}) {
            auto row = [&road](const char* picture, const QSize& shown, const char* refusal = "") {
                QTest::newRow(qPrintable(road + ", " + picture)) << road << picture << shown << refusal;
            };
            row("small picture", QSize(30, 22));
            row("JPEG", QSize(30, 22));
            row("4096 x 4096", QSize(30, 30));
            row("4096 x 4097", QSize(), "a picture of 4096 x 4097 pixels is too large");
            row("20000 x 20000", QSize(), "a picture of 20000 x 20000 pixels is too large");
            row("GIF", QSize(), "not a JPEG or PNG picture");
            row("ICO", QSize(), "not a JPEG or PNG picture");
            // Or, on cores too busy to give the decoder its processor time, the wait for it.
            row("progressive JPEG", QSize(),
                "(the decoder used up its 2 s of processor time|the decoder gave no answer within 10 s)");
        }
    }
    void avatarShowsAtItsLabelsSize()
    {
        QFETCH(QString, road);
        QFETCH(QString, picture);
        QFETCH(QSize, shown);
        QFETCH(QString, refusal);
        const QByteArray bytes = pictureOfKind(picture);
        const int refusals = TestSupport::infoLogText().count(QStringLiteral("the avatar is not shown"));
        std::unique_ptr<Widget> w;
        std::unique_ptr<LoopGaps::Watch> watch;
        std::unique_ptr<QSignalSpy> settled;
        QElapsedTimer clock;
        if (road == "start") {
            saveLogin(true, true, false);
            QFile f(accountFile(GetFaceImgFileName()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            watch = std::make_unique<LoopGaps::Watch>();
            clock.start();
            w = std::make_unique<Widget>();
            settled = std::make_unique<QSignalSpy>(w->findChild<AccountArea*>(), &AccountArea::avatarSettled);
            // The spy sees the avatar settle only after the window is built: a decode done while it
            // was built (on the window's thread) would have settled unseen already.
            QVERIFY2(child<QLabel>(*w, "lbIcon")->pixmap(Qt::ReturnByValue).isNull() &&
                         TestSupport::infoLogText().count(QStringLiteral("the avatar is not shown")) == refusals,
                     "the avatar was decoded while the window was built, before it could show");
            w->show();
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        } else {
            QVERIFY(backend.behave("/face.jpg", TestBackend::replyWith(200, bytes, QStringLiteral("image/png"))));
            w = std::make_unique<Widget>();
            settled = std::make_unique<QSignalSpy>(w->findChild<AccountArea*>(), &AccountArea::avatarSettled);
            w->show();
            WindowDriver::BoxSeen box;
            WindowDriver::onModal<WxLoginWindow>([this, &box](WxLoginWindow*) {
                WindowDriver::answerBox(&box);
                ScriptedBrowser::Last()->show(redirect() + QStringLiteral("?code=AbC12"));
            });
            watch = std::make_unique<LoopGaps::Watch>();
            // The login's own steps run in its dialogs' loops; once they end, the account shows at once.
            QTest::mouseClick(child<QPushButton>(*w, "btnLogin"), Qt::LeftButton);
            QVERIFY(backend.behave("/face.jpg", TestBackend::replyWith(200, avatarBytes(), QStringLiteral("image/png"))));
            QCOMPARE(box.text, QStringLiteral("Login success"));
            QCOMPARE(TestSupport::fileBytes(accountFile(GetFaceImgFileName())), bytes);
        }
        // Logged in and shown before the picture is there.
        QVERIFY(IsLoggedIn());
        QCOMPARE(GetUserID(), std::string("42"));
        auto* icon = child<QLabel>(*w, "lbIcon");
        QVERIFY(icon->isVisible());
        QCOMPARE(child<QLabel>(*w, "lbName")->text(), QStringLiteral("Logged in"));
        watch->restartGaps();
        // The answer may have come already, in a wait for the backend.
        QTRY_VERIFY2_WITH_TIMEOUT(!settled->isEmpty(), "the avatar's decode never ended", 30000);
        QCOMPARE(settled->size(), 1);
        QCOMPARE(settled->at(0).at(0).toBool(), shown.isValid());
        QVERIFY2(watch->longestGapMs() < 3000, qPrintable(QString::number(watch->longestGapMs())));
        QVERIFY2(watch->peakGrowthKiB() < 96 * 1024, qPrintable(QString::number(watch->peakGrowthKiB())));
        QVERIFY(IsLoggedIn());
        QCOMPARE(icon->size(), QSize(30, 30));
        const QPixmap shownPicture = icon->pixmap(Qt::ReturnByValue);
        QCOMPARE(shownPicture.isNull() ? QSize() : shownPicture.size(), shown);
        const QString log = TestSupport::infoLogText();
        QCOMPARE(log.count(QStringLiteral("the avatar is not shown")), refusals + (shown.isValid() ? 0 : 1));
        if (!shown.isValid())
            QVERIFY2(log.contains(QRegularExpression(QStringLiteral("AccountArea::showAccount, the avatar is not shown, ") + refusal)),
                     qPrintable(log.right(400)));
    }

    // Saves of the account files cut short in an earlier run left their temporary files: the start
    // removes them, says so, and restores the login from the files themselves.
    void startUpRemovesLeftoversOfInterruptedAccountSaves()
    {
        saveLogin(true, true, true);
        const QString folder = QFileInfo(accountFile(GetUidFileName())).path() + QLatin1Char('/');
        const QStringList leftovers{folder + "." + QString::fromStdString(GetUidFileName()) + ".vidmora-save-Ab12Cd",
                                    folder + "." + QString::fromStdString(GetNicknameFileName()) +
                                        ".vidmora-save-x9Y8z7",
                                    accountFile(GetFaceImgFileName()) + ".part"};
        // The user's own files beside them stay, whatever their names.
        const QStringList users{accountFile(GetUidFileName()) + ".Ab12Cd",
                                accountFile(GetNicknameFileName()) + ".backup"};
        for (const QString& path : leftovers + users) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBF 4");
        }
        Widget w;
        w.show();
        QVERIFY(IsLoggedIn());
        QCOMPARE(GetUserID(), std::string("42"));
        for (const QString& path : leftovers) {
            QVERIFY2(!QFile::exists(path), qPrintable(path));
            QVERIFY(TestSupport::infoLogText().contains(
                "AccountArea::load_login_state,removed the temporary file of an interrupted save:" + path));
        }
        for (const QString& path : users)
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    void loginFromTheButtonOrTheMenu_data()
    {
        QTest::addColumn<QString>("shows");   // what the browser comes to, or "cancel"
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("record");  // the telemetry message
        QTest::addColumn<bool>("fromMenu");   // the menu's entry instead of the button
        QTest::newRow("QR code scanned") << "{redirect}?code=AbC12" << true << "login success,UID:42" << false;
        QTest::newRow("QR code scanned, from the menu")
            << "{redirect}?code=AbC12" << true << "login success,UID:42" << true;
        QTest::newRow("cancelled") << "cancel" << false << "login failed,login_error:User clicked CancelButton"
                                   << false;
        QTest::newRow("redirect without a code") << "{redirect}?state=1" << false
                                                 << "login failed,login_error:auth_code is empty" << false;
    }
    void loginFromTheButtonOrTheMenu()
    {
        QFETCH(QString, shows);
        QFETCH(bool, success);
        QFETCH(QString, record);
        QFETCH(bool, fromMenu);
        Widget w;
        w.show();
        QVERIFY(child<QWidget>(w, "btnLogin")->isVisible());
        auto* box = new WindowDriver::BoxSeen;
        std::unique_ptr<WindowDriver::BoxSeen> owned(box);
        WindowDriver::onModal<WxLoginWindow>([this, shows, box](WxLoginWindow* login) {
            if (shows == "cancel") {
                login->findChild<QPushButton*>("btnCancel")->click();
                return;
            }
            WindowDriver::answerBox(box);
            ScriptedBrowser::Last()->show(QString(shows).replace("{redirect}", redirect()));
        });
        if (fromMenu)
            QVERIFY(openMainMenu(w, [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Wechat Login")); }));
        else
            QTest::mouseClick(child<QPushButton>(w, "btnLogin"), Qt::LeftButton);

        QCOMPARE(IsLoggedIn(), success);
        QCOMPARE(child<QWidget>(w, "btnLogin")->isVisible(), !success);
        QCOMPARE(child<QWidget>(w, "lbName")->isVisible(), success);
        QCOMPARE(child<QWidget>(w, "lbIcon")->isVisible(), success);
        if (success) {
            QCOMPARE(GetUserID(), std::string("42"));
            QCOMPARE(box->text, QStringLiteral("Login success"));
            QCOMPARE(child<QLabel>(w, "lbName")->text(), QStringLiteral("Logged in"));
            QCOMPARE(child<QWidget>(w, "lbIcon")->geometry(), QRect(650, 10, 30, 30));
            QVERIFY(TestSupport::infoLogText().contains("User logged in successfully,name:<b>Eve</b>"));
        }
        QVERIFY(backend.waitForRequest("/VidmoraBackend/v1/p_app_logs", 10000, 2));
        QVERIFY(TestSupport::waitFor([&] { return records().contains(record); }, 10000));
        QVERIFY(records().contains("start login"));
    }

    // With no login service configured, neither the button nor the menu opens a login window: one log
    // line, nothing sent, and a box says that login is not available.
    void withoutALoginServiceLoginIsNotAvailable_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("button") << false;
        QTest::newRow("menu") << true;
    }
    void withoutALoginServiceLoginIsNotAvailable()
    {
        QFETCH(bool, fromMenu);
        const std::string site = SSCValues::Get_login_site();
        SSCValues::Set_login_site("");
        Widget w;
        w.show();
        QThreadPool::globalInstance()->waitForDone(20000);
        QVERIFY(backend.sync());
        backend.clearRequests();
        bool loginDialogShown = false;
        WindowDriver::onModalWhere(
            [](QWidget* m) { return qobject_cast<WaitingWxLogin*>(m) || qobject_cast<WxLoginWindow*>(m); },
            [&loginDialogShown](QWidget* m) { loginDialogShown = true; m->close(); }, 3000);
        WindowDriver::BoxSeen box;
        WindowDriver::answerBox(&box);
        if (fromMenu)
            QVERIFY(openMainMenu(w, [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Wechat Login")); }));
        else
            QTest::mouseClick(child<QPushButton>(w, "btnLogin"), Qt::LeftButton);
        SSCValues::Set_login_site(site);

        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("Login is not available!"));
        QVERIFY(!loginDialogShown);
        QVERIFY(!IsLoggedIn());
        QCOMPARE(TestSupport::infoLogText().count(
                     QStringLiteral("AccountArea::wechat_login, no login service configured, login skipped.")),
                 fromMenu ? 2 : 1);
        QThreadPool::globalInstance()->waitForDone(20000);
        QVERIFY(backend.sync());
        QCOMPARE(backend.requests().size(), 0);
    }

    void logoutFromTheMenu_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("filesGoneBefore");
        QTest::newRow("confirmed") << true << false;
        QTest::newRow("declined") << false << false;
        QTest::newRow("confirmed, files already gone") << true << true;
    }
    void logoutFromTheMenu()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, filesGoneBefore);
        saveLogin(true, true, true);
        Widget w;
        w.show();
        QVERIFY(IsLoggedIn());
        const int logoutLines = TestSupport::infoLogText().count("] user logout :42");
        if (filesGoneBefore)
            removeAccountFiles();

        QStringList firstEntries;
        WindowDriver::BoxSeen question;
        QVERIFY(openMainMenu(w, [&](QMenu* menu) {
            firstEntries << entryTexts(menu).value(0);
            WindowDriver::answerBox(&question, confirm ? QMessageBox::Yes : QMessageBox::No);
            WindowDriver::choose(menu, QStringLiteral("logout"));
        }));
        QCOMPARE(question.text, QStringLiteral("Are you sure to logout?"));
        QCOMPARE(question.title, QStringLiteral("logout"));
        QCOMPARE(IsLoggedIn(), !confirm);
        QCOMPARE(GetUserID(), std::string(confirm ? "logout" : "42"));
        QCOMPARE(child<QWidget>(w, "btnLogin")->isVisible(), confirm);
        QCOMPARE(child<QWidget>(w, "lbIcon")->isVisible(), !confirm);
        if (!filesGoneBefore)
            QCOMPARE(QFile::exists(accountFile(GetUidFileName())), !confirm);
        QVERIFY(!QFile::exists(accountFile(GetFaceImgFileName())) || !confirm);
        QCOMPARE(TestSupport::infoLogText().count("] user logout :42"), logoutLines + (confirm ? 1 : 0));

        // The next click on the menu icon names the other action.
        QVERIFY(openMainMenu(w, [&](QMenu* menu) {
            firstEntries << entryTexts(menu).value(0);
            menu->close();
        }));
        const QString second = confirm ? QStringLiteral("Wechat Login") : QStringLiteral("logout");
        QCOMPARE(firstEntries, (QStringList{"logout", second}));
    }

    void menuEntriesWhenLoggedOut()
    {
        Widget w;
        w.show();
        QStringList entries;
        QVERIFY(openMainMenu(w, [&](QMenu* menu) {
            entries = entryTexts(menu);
            // Escape chooses nothing.
            QTest::keyClick(menu, Qt::Key_Escape);
        }));
        QCOMPARE(entries, (QStringList{"Wechat Login", "DeviceID", "Customer Support", "About"}));
        QVERIFY(!IsLoggedIn());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void deviceIdOnTheClipboardIsTheOneShown()
    {
        Widget w;
        w.show();
        QApplication::clipboard()->setText(QStringLiteral("something else"));
        QString shown;
        WindowDriver::BoxSeen copied;
        bool closed = false;
        QString* shownText = &shown;
        WindowDriver::BoxSeen* copiedBox = &copied;
        bool* closedFlag = &closed;
        WindowDriver::onModal<ShowDeviceID>([shownText, copiedBox, closedFlag](ShowDeviceID* dialog) {
            *shownText = dialog->findChild<QLabel*>("lbDID")->text();
            WindowDriver::onModal<QMessageBox>([copiedBox, closedFlag, dialog](QMessageBox* box) {
                copiedBox->shown = true;
                copiedBox->text = box->text();
                box->button(QMessageBox::Ok)->click();
                // Back in the dialog: "OK" closes it.
                QTimer::singleShot(0, dialog, [closedFlag, dialog]() {
                    dialog->findChild<QPushButton*>("btnClose")->click();
                    *closedFlag = true;
                });
            });
            QTimer::singleShot(0, dialog, [dialog]() { dialog->findChild<QPushButton*>("btnCopy")->click(); });
        });
        QVERIFY(openMainMenu(w, [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("DeviceID")); }));
        QVERIFY(closed);
        QCOMPARE(copied.text, QStringLiteral("Copied to the clipboard"));
        QCOMPARE(shown, QString::fromStdString(GetDeviceID()));
        QCOMPARE(QApplication::clipboard()->text(), shown);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void supportAndAboutBoxes_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("contains");
        QTest::newRow("Customer Support") << "Customer Support" << "Customer Support" << "Support Email";
        QTest::newRow("About") << "About" << "About" + QString::fromStdString(GetAppName()) << "1.1.2";
    }
    void supportAndAboutBoxes()
    {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QString, contains);
        Widget w;
        w.show();
        WindowDriver::BoxSeen box;
        QVERIFY(openMainMenu(w, [&](QMenu* menu) {
            WindowDriver::answerBox(&box);
            WindowDriver::choose(menu, entry);
        }));
        QVERIFY(box.shown);
        QCOMPARE(box.title, title);
        QVERIFY2(box.text.contains(contains), qPrintable(box.text));
    }
};

VIDMORA_GUI_TEST_MAIN(TestAccount)
#include "tst_account.moc"
