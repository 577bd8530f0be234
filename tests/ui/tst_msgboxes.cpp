// ctest-timeout: 120
// The program's message boxes: the two count-down boxes, the answers of the question boxes and the
// texts of the composed boxes, on real widgets.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

#include "tests/common/TestMain.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/ModalHelper.h"

#include "Util/AppGlobals.h"
#include "Util/TxtUtil.h"
#include "online/SSCValues.h"
#include "ui/CountDownMsgBox.h"
#include "ui/DesktopPlatform.h"
#include "ui/MsgBoxUtil.h"
#include "ui/Widget.h"

#include <functional>

namespace {

// Texts from outside the program as long as they come: one line without a place to break it, and
// many short lines; both 50,000 characters.
QString longText(const QString& shape)
{
    // The "one line" shape is 50,000 x's with no space or newline, so nothing can wrap it at a
    // word break.
    if (shape == QLatin1String("one line"))
        return QString(50000, QLatin1Char('x'));
    if (shape == QLatin1String("many lines")) {
        QString text;
        for (int i = 0; text.size() < 50000; ++i)
            text += QStringLiteral("Line %1 of the notice\n").arg(i, 5, 10, QLatin1Char('0'));
        return text.left(50000);
    }
    // Any other shape, such as "short", gets one short sentence that fits in an ordinary label.
    return QStringLiteral("The service is back.");
}

// Formats a rectangle as "x,y wxh" for failure messages. For example, QRect(10, 20, 300, 40) gives
// "10,20 300x40".
QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Maps the widget's own top-left to global coordinates and keeps its size. The result can then be
// tested against the screen's available geometry, which is also global, whatever the widget's
// parent.
QRect onScreen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

using ModalHelper::onNextModal;

// Qt Test runs each private slot as a test function. init() and cleanup() wrap every one of them,
// so the tick interval and login state set there hold at the start of each test.
class MsgBoxesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test function, so every box below is measured with the same
    // interface fonts.
    void initTestCase() { DesktopPlatform::UseInterfaceFonts(); }
    void init()
    {
        // With 20 ms steps, a 60-step countdown ends in about 1.2 s instead of a minute. The
        // timing bounds below are written in these 20 ms units.
        CountDownMsgBox::SetTickInterval(20);
        // Starts each test logged out. The customer-support box picks its contact line by this
        // state.
        SetLoggedIn(false);
    }
    void cleanup()
    {
        // Closes any box a failed check left open, so it cannot block the next test. The interval
        // then goes back to 1000 ms, which is what the next init() replaces.
        ModalHelper::closeAllModals();
        CountDownMsgBox::SetTickInterval(1000);
    }

    // The box is built with 11 but first shows 10. Until it is shown, its text is still the raw
    // template with "%1" in it.
    void countdownShowsOneLessThanItsStartAndNoLeadingZeros()
    {
        CountDownMsgBox box(QStringLiteral("t"), QStringLiteral("left %1 s"), QMessageBox::Warning,
                            QMessageBox::Yes | QMessageBox::No, nullptr, 11);
        box.setDefaultButton(QMessageBox::Yes);
        QCOMPARE(box.text(), QStringLiteral("left %1 s"));
        CountDownMsgBox::SetTickInterval(100000); // only the steps made by hand below
        box.show();
        // Showing the box fills in the count, and each Tick() lowers it by one: 10 becomes 9, with
        // no padding to two digits.
        QCOMPARE(box.text(), QStringLiteral("left 10 s"));
        box.Tick();
        QCOMPARE(box.text(), QStringLiteral("left 9 s"));
        box.hide();
    }

    // Built with 3, the box shows 2. Two ticks bring it to 0 without a click, and the third tick
    // goes below zero and clicks the default button.
    void countdownClicksItsDefaultButtonAfterZero()
    {
        CountDownMsgBox box(QStringLiteral("t"), QStringLiteral("%1"), QMessageBox::Warning,
                            QMessageBox::Yes | QMessageBox::No, nullptr, 3);
        box.setDefaultButton(QMessageBox::Yes);
        // QSignalSpy can only store the clicked button argument once QAbstractButton* is a
        // registered meta type.
        qRegisterMetaType<QAbstractButton*>();
        QSignalSpy clicked(&box, &QMessageBox::buttonClicked);
        CountDownMsgBox::SetTickInterval(100000);
        box.show();
        QCOMPARE(box.text(), QStringLiteral("2"));
        box.Tick();
        box.Tick();
        QCOMPARE(box.text(), QStringLiteral("0"));
        QCOMPARE(clicked.count(), 0);
        box.Tick(); // below zero: the default button is clicked (animated, 100 ms)
        // Waits up to a second for the animated click to emit buttonClicked, then checks it was
        // the Yes button that was set as the default.
        QVERIFY(clicked.wait(1000));
        QCOMPARE(clicked.at(0).at(0).value<QAbstractButton*>(), box.button(QMessageBox::Yes));
    }

    // Nobody answers this box, so only the countdown can end it. The callback only records the
    // first text and the title, and the call blocks until the box clicks Yes by itself.
    void shutdownCountdownLeftAloneSaysYesAfter61Steps()
    {
        QString firstText, title;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            firstText = box->text();
            title = box->windowTitle();
        });
        QElapsedTimer clock;
        clock.start();
        const bool yes = MsgBoxUtil::ShutdownCountdown(nullptr);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(yes);
        // The two spaces before "60" belong to the composed text; the count starts at 60.
        QCOMPARE(firstText,
                 QStringLiteral("All transcoding tasks have been completed,  60 seconds to shutdown"));
        QCOMPARE(title, QString::fromStdString(GetAppName()));
        // 61 steps of 20 ms after the first one, then the 100 ms click.
        QVERIFY2(elapsed >= 60 * 20, qPrintable(QString::number(elapsed)));
        // The lower bound is 60 steps × 20 ms = 1200 ms. The upper bound leaves 3 s of slack for
        // the animated click and a slow machine.
        QVERIFY2(elapsed < 60 * 20 + 3000, qPrintable(QString::number(elapsed)));
    }

    // The count loses a digit below 10; the box keeps its width, so its buttons stay where the
    // user's pointer is.
    void shutdownCountdownKeepsItsWidth_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("cn") << "cn";
        QTest::newRow("en") << "en";
    }
    // Run once per interface language; the InterfaceLanguage object is held for the whole test
    // function.
    void shutdownCountdownKeepsItsWidth()
    {
        QFETCH(QString, language);
        const InterfaceLanguage interface(language);
        CountDownMsgBox::SetTickInterval(100000); // only the steps made by hand below
        QMap<int, int> widths;
        QMap<int, int> noButtonX;
        QString lastText;
        // The callback drives the box itself, sampling the width and the No button's x before any
        // step and after each forced step.
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<CountDownMsgBox*>(w);
            // processEvents lets the box redo its layout after a text change before its width and
            // the No button's position are read. Both are keyed by the current count.
            const auto look = [&] {
                QApplication::processEvents();
                widths[box->Count()] = box->width();
                noButtonX[box->Count()] = box->button(QMessageBox::No)->mapTo(box, QPoint()).x();
            };
            look(); // 60
            for (int to : {10, 9, 0}) {
                // SetCount(to + 1) followed by Tick() lands on exactly `to`. For example,
                // SetCount(11) and one Tick() give 10, which covers the two-digit, one-digit and
                // zero texts.
                box->SetCount(to + 1);
                box->Tick();
                look();
            }
            lastText = box->text();
            // Clicking No ends the modal call, so ShutdownCountdown returns false below.
            box->button(QMessageBox::No)->click();
        });
        QVERIFY(!MsgBoxUtil::ShutdownCountdown(nullptr));
        // QMap keeps its keys sorted, so the four samples come out as 0, 9, 10, 60.
        QCOMPARE(widths.keys(), (QList<int>{0, 9, 10, 60}));
        // " 0 " with spaces on both sides shows the count is written without a leading zero.
        QVERIFY2(lastText.contains(QStringLiteral(" 0 ")), qPrintable(lastText));
        for (int count : {10, 9, 0}) {
            QCOMPARE(widths.value(count), widths.value(60));
            QCOMPARE(noButtonX.value(count), noButtonX.value(60));
        }
    }

    void shutdownCountdownAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close control") << "close";
        QTest::newRow("shutdown now button") << "yes";
    }
    // Each row answers the box a different way. Only the Yes button yields true; Escape and the
    // window's close both count as cancelling.
    void shutdownCountdownAnswers()
    {
        QFETCH(QString, how);
        // At 1000 ms a step, the box cannot reach its own default click before the callback
        // answers it.
        CountDownMsgBox::SetTickInterval(1000);
        QString cancelText, yesText;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            cancelText = box->button(QMessageBox::No)->text();
            yesText = box->button(QMessageBox::Yes)->text();
            if (how == "cancel")
                box->button(QMessageBox::No)->click();
            else if (how == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (how == "close")
                box->close();
            else
                box->button(QMessageBox::Yes)->click();
        });
        const bool yes = MsgBoxUtil::ShutdownCountdown(nullptr);
        QCOMPARE(yes, how == "yes");
        QCOMPARE(cancelText, QStringLiteral("Cancel shutdown!"));
        QCOMPARE(yesText, QStringLiteral("Shutdown now!"));
    }

    // The notice holds HTML tags and a literal "%1". The checks below require that the tags are
    // not rendered and that "%1" is not replaced by the count.
    void autoCloseInfoClosesItselfAndShowsOutsideTextAsItIs()
    {
        // A notice from the server is plain text, and a "%1" in it is not the countdown's.
        const std::string notice = "<b>Sale</b> 50% off %1";
        QString firstText, okText;
        Qt::TextFormat format = Qt::AutoText;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            firstText = box->text();
            format = box->textFormat();
            okText = box->button(QMessageBox::Ok)->text();
        });
        QElapsedTimer clock;
        clock.start();
        MsgBoxUtil::AutoCloseInfo(nullptr, "提示", notice);
        const qint64 elapsed = clock.elapsed();
        // The expected text is the notice unchanged, then three newlines and the countdown line
        // starting at 10, with its three leading spaces.
        QCOMPARE(firstText, QString::fromStdString(notice) +
                                QStringLiteral("\n\n\n   10 seconds to close this window automatically"));
        // Plain-text format is what keeps "<b>" from turning into bold.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(okText, QStringLiteral("Close this window"));
        // Nobody answers, so the box closes itself after 10 steps: at least 10 × 20 = 200 ms.
        QVERIFY2(elapsed >= 10 * 20 && elapsed < 10 * 20 + 3000, qPrintable(QString::number(elapsed)));
    }

    // The check box opens ticked. deleteOutput reports its state whether or not the user
    // confirmed: "no" without unticking still gives deleteOutput true.
    void confirmTotalDelete_data()
    {
        QTest::addColumn<bool>("untick");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("deleteOutput");
        QTest::newRow("yes, box left ticked") << false << "yes" << true << true;
        QTest::newRow("yes after unticking") << true << "yes" << true << false;
        QTest::newRow("no") << false << "no" << false << true;
        QTest::newRow("escape") << false << "escape" << false << true;
        QTest::newRow("no after unticking") << true << "no" << false << false;
    }
    void confirmTotalDelete()
    {
        QFETCH(bool, untick);
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        QFETCH(bool, deleteOutput);
        bool tickedAtOpen = false;
        QString checkText;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Records whether the check box was ticked before the callback changes anything, then
            // optionally unticks it before answering.
            tickedAtOpen = box->checkBox()->isChecked();
            checkText = box->checkBox()->text();
            if (untick)
                box->checkBox()->setChecked(false);
            if (how == "yes")
                box->button(QMessageBox::Yes)->click();
            else if (how == "no")
                box->button(QMessageBox::No)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        // The answer carries both fields: confirmed follows the button or Escape, and deleteOutput
        // follows the check box.
        const MsgBoxUtil::TotalDeleteAnswer answer = MsgBoxUtil::ConfirmTotalDelete(nullptr);
        QVERIFY(tickedAtOpen);
        QCOMPARE(checkText, QStringLiteral("Also delete the transcoding output files."));
        QCOMPARE(answer.confirmed, confirmed);
        QCOMPARE(answer.deleteOutput, deleteOutput);
    }

    // Result codes: 1 for install (OK), 2 for not installing (Close), 3 for exit (Cancel); Escape
    // also gives 3. The forced rows cover only install and exit.
    void askInstallNewVersion_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("install") << false << "install" << 1;
        QTest::newRow("not install") << false << "notinstall" << 2;
        QTest::newRow("exit") << false << "exit" << 3;
        QTest::newRow("escape counts as exit") << false << "escape" << 3;
        QTest::newRow("forced, install") << true << "install" << 1;
        QTest::newRow("forced, exit") << true << "exit" << 3;
    }
    void askInstallNewVersion()
    {
        QFETCH(bool, forced);
        QFETCH(QString, how);
        QFETCH(int, result);
        bool notInstallEnabled = true;
        QString title, text;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            // Records whether the Close button was enabled when the box opened; it is expected
            // disabled exactly when the update is forced.
            notInstallEnabled = box->button(QMessageBox::Close)->isEnabled();
            if (how == "install")
                box->button(QMessageBox::Ok)->click();
            else if (how == "notinstall")
                box->button(QMessageBox::Close)->click();
            else if (how == "exit")
                box->button(QMessageBox::Cancel)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(MsgBoxUtil::AskInstallNewVersion(nullptr, "1.1.2", "1.2.0", forced), result);
        QCOMPARE(notInstallEnabled, !forced);
        QCOMPARE(title, QString::fromStdString(GetAppName()) + QStringLiteral(" - Found new version!"));
        // Both version strings appear as given, with no space after either colon.
        QCOMPARE(text, QStringLiteral("Current version:1.1.2, downloaded new version:1.2.0\n"
                                      "Do you want to install the new version?"));
    }

    // Logged out shows the e-mail line and logged in shows the WeChat line. An empty e-mail still
    // produces its "Support Email: " line, with nothing after it.
    void customerSupportShowsOneContactByLoginState_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("wechat");
        QTest::addColumn<QString>("line");
        QTest::newRow("logged out: e-mail") << false << "help@example.org" << "wx_help"
                                            << "Support Email: help@example.org\n";
        QTest::newRow("logged in: WeChat") << true << "help@example.org" << "wx_help"
                                           << "Support Wechat: wx_help\n";
        QTest::newRow("empty value still shows its line") << false << "" << "wx_help"
                                                          << "Support Email: \n";
    }
    void customerSupportShowsOneContactByLoginState()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, email);
        QFETCH(QString, wechat);
        QFETCH(QString, line);
        // Both contact values are set before the box opens, and each row sets both, so no row
        // depends on values left by an earlier row.
        SSCValues::Set_support_email(email.toStdString());
        SSCValues::Set_support_wechat(wechat.toStdString());
        SetLoggedIn(loggedIn);
        QString text, title;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        MsgBoxUtil::ShowCustomerSupport(nullptr);
        QCOMPARE(title, QStringLiteral("Customer Support"));
        QCOMPARE(text, QStringLiteral("If you're having a problem with our service and need help,go to:\n\n") +
                           line +
                           QStringLiteral("\nPlease help to provide DeviceID when you contact customer "
                                          "service.\n\nHow to get DeviceID? Menu->DeviceID"));
        // The contact that does not match the login state must not appear in the text at all.
        QVERIFY(!text.contains(loggedIn ? QStringLiteral("Support Email") : QStringLiteral("Support Wechat")));
    }

    // `which` indexes the function array in infoBoxes(), so the row order here must match that
    // array's order.
    void infoBoxes_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("transcode ongoing") << 0 << "Transcode ongoing, please first stop the all transcoding!";
        QTest::newRow("over 4k") << 1 << "Resolution larger than 4k are not supported (4k and below are supported)!";
        QTest::newRow("under 480") << 2 << "Video width less than 480 are not supported!";
        QTest::newRow("audio only") << 3 << "Not support audio only file!";
        QTest::newRow("non video") << 4 << "Non video files are not supported!";
        QTest::newRow("qlv") << 5 << "qlv is in Tencent's private format and currently not supported!";
        QTest::newRow("qsv") << 6 << "qsv is a private format of iQiyi and is currently not supported!";
        QTest::newRow("login not available") << 7 << "Login is not available!";
        QTest::newRow("shutdown failed") << 8 << "Shutdown failed!";
    }
    void infoBoxes()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        // A shown parent is passed, and the box's parentWidget must be that same widget.
        QWidget parent;
        parent.show();
        QString shown, title;
        QWidget* shownParent = nullptr;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            shown = box->text();
            title = box->windowTitle();
            shownParent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        using Fn = void (*)(QWidget*);
        // Plain function pointers in row order 0 to 8; `which` picks the box to open.
        const Fn boxes[] = {&MsgBoxUtil::InfoTranscodeOngoing, &MsgBoxUtil::InfoOver4K,
                            &MsgBoxUtil::InfoWidthUnder480,    &MsgBoxUtil::InfoAudioOnly,
                            &MsgBoxUtil::InfoNonVideo,         &MsgBoxUtil::InfoQlv,
                            &MsgBoxUtil::InfoQsv,              &MsgBoxUtil::InfoLoginNotAvailable,
                            &MsgBoxUtil::InfoShutdownFailed};
        boxes[which](&parent);
        QCOMPARE(title, QStringLiteral("Information"));
        QCOMPARE(shown, text);
        QCOMPARE(shownParent, &parent);
    }

    // A window manager draws the title in bold type beside the window icon and its buttons, and cuts
    // it ("Info… tion") where the box is narrower: every box leaves that room, in both languages.
    void everyBoxIsAsWideAsItsTitleNeeds_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("which");
        const char* const names[] = {"shutdown failed", "login not available", "information", "device lines",
                                     "delete completely", "shutdown countdown", "notice", "new version",
                                     "customer support"};
        for (const char* language : {"cn", "en"}) {
            // sizeof names / sizeof names[0] is the array's element count, 9.
            for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(language, names[i]))) << language << i;
        }
    }
    void everyBoxIsAsWideAsItsTitleNeeds()
    {
        QFETCH(QString, language);
        QFETCH(int, which);
        const InterfaceLanguage interface(language);
        // A long step keeps the countdown boxes from closing themselves before the callback reads
        // their title and width.
        CountDownMsgBox::SetTickInterval(100000);
        QString title;
        int width = 0;
        // The callback reads the title and width, then closes the box. The calls that expect an
        // answer then return their default, which this test ignores.
        onNextModal([&](QWidget* w) {
            title = w->windowTitle();
            width = w->width();
            w->close();
        });
        const std::function<void()> boxes[] = {
            [] { MsgBoxUtil::InfoShutdownFailed(nullptr); },
            [] { MsgBoxUtil::InfoLoginNotAvailable(nullptr); },
            [] { MsgBoxUtil::ShowInformation(nullptr, "提示", "OK"); },
            [] { MsgBoxUtil::ShowMapLines(nullptr, StringMap{{"a", "b"}}); },
            [] { MsgBoxUtil::ConfirmTotalDelete(nullptr); },
            [] { MsgBoxUtil::ShutdownCountdown(nullptr); },
            [] { MsgBoxUtil::AutoCloseInfo(nullptr, "Information", "x"); },
            [] { MsgBoxUtil::AskInstallNewVersion(nullptr, "1.1.2", "1.2.0", false); },
            [] { MsgBoxUtil::ShowCustomerSupport(nullptr); },
        };
        boxes[which]();
        QVERIFY(!title.isEmpty());
        // In bold type of the interface's face or of the desktop's sans face (openbox's), whichever is
        // wider, beside the window icon and three buttons of at least 24 pixels each.
        QFont own = QApplication::font();
        own.setBold(true);
        // A "Sans" font at the interface font's point size, in bold.
        QFont desktop(QStringLiteral("Sans"), own.pointSize());
        desktop.setBold(true);
        // Needed width = the wider bold advance of the title in the two fonts, plus 4 × 24 = 96
        // pixels. For a title 150 pixels wide in bold, the box must be at least 246 pixels wide.
        const int needed = qMax(QFontMetrics(own).horizontalAdvance(title), QFontMetrics(desktop).horizontalAdvance(title)) + 4 * 24;
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("\"%1\": %2 wide, needs %3").arg(title).arg(width).arg(needed)));
    }

    // A box with a text from outside the program of any length stays within the screen's available
    // area, with its title and buttons in it, and its OK button closes it; the whole text can be read
    // (it scrolls). A short text stays in the box's label as before.
    void aLongOutsideTextKeepsTheBoxOnTheScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shape");
        for (const char* language : {"cn", "en"}) {
            for (const char* kind : {"notice", "notice title", "support", "version", "information"}) {
                for (const char* shape : {"one line", "many lines", "short"}) {
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(language, kind, shape)))
                        << language << kind << shape;
                }
            }
        }
    }
    void aLongOutsideTextKeepsTheBoxOnTheScreen()
    {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QFETCH(QString, shape);
        const InterfaceLanguage interface(language);
        // Only the OK button may close the notice here, not its countdown.
        CountDownMsgBox::SetTickInterval(100000);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        // The bounds checks are written for an 800×600 available area; on any other screen the row
        // fails here.
        QCOMPARE(room.size(), QSize(800, 600));
        const QString outside = longText(shape);
        // Both 50,000-character shapes count as long; "short" does not.
        const bool isLong = shape != QLatin1String("short");

        QRect frame;
        QString title, labelText, areaText;
        bool labelShown = false;
        bool hasArea = false;
        bool scrolls = false;
        bool closedByOk = false;
        QStringList outsideParts;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // qWait(0) processes pending events so the box's geometry is settled before it is
            // read.
            QTest::qWait(0);
            frame = box->frameGeometry();
            title = box->windowTitle();
            // "qt_msgbox_label" is the object name QMessageBox gives its own text label. The box's
            // text is read from box->text() whether or not that label is shown.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            labelShown = label != nullptr && label->isVisible();
            labelText = box->text();
            if (labelShown && !room.contains(onScreen(label)))
                outsideParts << QStringLiteral("label at ") + describe(onScreen(label));
            // A QPlainTextEdit named "longText" is looked for. If the box has none, hasArea and
            // scrolls stay false.
            if (auto* area = box->findChild<QPlainTextEdit*>(QStringLiteral("longText"))) {
                hasArea = area->isVisible();
                areaText = area->toPlainText();
                // A scroll bar maximum above 0 means the text is taller than the area that shows
                // it.
                scrolls = area->verticalScrollBar()->maximum() > 0;
                if (!room.contains(onScreen(area)))
                    outsideParts << QStringLiteral("text area at ") + describe(onScreen(area));
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->isVisible() && !room.contains(onScreen(button)))
                    outsideParts << button->text() + QStringLiteral(" at ") + describe(onScreen(button));
            }
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            // On failure, QVERIFY records the failure and returns from this callback. closedByOk
            // then stays false, and the QVERIFY(closedByOk) after the box call fails too.
            QVERIFY(ok != nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
            // Waits up to 5 s for a real mouse click on OK to hide the box. If it does not,
            // close() ends the modal call so the test can report the failure.
            closedByOk = QTest::qWaitFor([box] { return !box->isVisible(); }, 5000);
            if (!closedByOk)
                box->close();
        });
        // By default the whole outside text is expected. For "notice title" the long text goes
        // into the title instead, and the body is the short sentence.
        QString wanted = outside;
        if (kind == QLatin1String("notice")) {
            MsgBoxUtil::AutoCloseInfo(nullptr, "Notice", outside.toStdString());
        } else if (kind == QLatin1String("notice title")) {
            wanted = QStringLiteral("The service is back.");
            MsgBoxUtil::AutoCloseInfo(nullptr, outside.toStdString(), wanted.toStdString());
        } else if (kind == QLatin1String("support")) {
            SSCValues::Set_support_email(outside.toStdString());
            MsgBoxUtil::ShowCustomerSupport(nullptr);
            // Restores the e-mail after the box has closed, for the tests that follow.
            SSCValues::Set_support_email("help@example.org");
        } else if (kind == QLatin1String("version")) {
            // A click on OK is the install answer, code 1.
            QCOMPARE(MsgBoxUtil::AskInstallNewVersion(nullptr, "1.1.2", outside.toStdString(), false), 1);
        } else {
            MsgBoxUtil::ShowInformation(nullptr, "Information", outside.toStdString());
        }
        QVERIFY(closedByOk);
        QVERIFY2(room.contains(frame), qPrintable(describe(frame) + QStringLiteral(" in ") + describe(room)));
        QVERIFY2(outsideParts.isEmpty(), qPrintable(outsideParts.join(QLatin1Char('\n'))));
        // The title bar's room: within the screen's width, a long title cut and marked.
        QVERIFY(!title.isEmpty());
        // The title's width in the title bar must fit within the screen width.
        QVERIFY2(DesktopPlatform::TitleBarWidth(title) <= room.width(), qPrintable(title.left(80)));
        if (kind == QLatin1String("notice title") && isLong) {
            QVERIFY(title.endsWith(QStringLiteral("…")));
            QVERIFY(title.startsWith(QStringLiteral("xxxx")) || title.startsWith(QStringLiteral("Line 00000")));
        }
        // A long text gets the scrolling area, except in "notice title", where the long text is
        // the title and the body is short.
        const bool wantArea = isLong && kind != QLatin1String("notice title");
        QCOMPARE(hasArea, wantArea);
        if (wantArea) {
            // Nothing of the text is lost: it scrolls.
            QVERIFY(areaText.contains(outside));
            QVERIFY(scrolls);
        } else {
            QVERIFY(labelShown);
            QVERIFY(labelText.contains(wanted));
        }
        // Notices keep their countdown in the label even when the notice itself is in the
        // scrolling area.
        if (kind.startsWith(QLatin1String("notice"))) {
            // The countdown stays in view, below the notice.
            QVERIFY(labelShown);
            // translate() makes the expected ending follow the current interface language.
            QVERIFY2(labelText.endsWith(QCoreApplication::translate("QObject", "seconds to close this window automatically")),
                     qPrintable(labelText.right(80)));
            // With 100,000 ms steps no tick has happened, so the count still reads 10.
            QVERIFY2(labelText.contains(QStringLiteral(" 10 ")), qPrintable(labelText.right(80)));
        }
    }

    // The nickname shows as the account's tooltip: a long one is cut, so that its tip stays within the
    // screen.
    void aLongNicknameKeepsItsTipOnTheScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shape");
        for (const char* language : {"cn", "en"}) {
            for (const char* shape : {"one line", "many lines", "short"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(language, shape))) << language << shape;
        }
    }
    // Writes a uid, the nickname and a 20×20 face image into the app data directory before the
    // main widget is created.
    void aLongNicknameKeepsItsTipOnTheScreen()
    {
        QFETCH(QString, language);
        QFETCH(QString, shape);
        const InterfaceLanguage interface(language);
        const QString nickname = shape == QLatin1String("short") ? QStringLiteral("Eve") : longText(shape);
        const std::string dir = GetAppDataDir();
        QVERIFY(TxtUtil::WriteUtf8File(dir + "/" + GetUidFileName(), "42"));
        QVERIFY(TxtUtil::WriteUtf8File(dir + "/" + GetNicknameFileName(), nickname.toStdString()));
        QImage face(20, 20, QImage::Format_RGB32);
        face.fill(Qt::red);
        QVERIFY(face.save(QString::fromStdString(dir + "/" + GetFaceImgFileName()), "PNG"));
        // qScopeGuard removes the three files and logs out when the function exits, including an
        // early return from a failed check.
        const auto forget = qScopeGuard([&dir] {
            for (const std::string& name : {GetUidFileName(), GetNicknameFileName(), GetFaceImgFileName()})
                QFile::remove(QString::fromStdString(dir + "/" + name));
            SetLoggedIn(false);
        });
        Widget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* name = w.findChild<QLabel*>(QStringLiteral("lbName"));
        QVERIFY(name != nullptr);
        const QString tip = name->toolTip();
        QVERIFY(!tip.isEmpty());
        if (shape == QLatin1String("short"))
            QVERIFY2(tip.contains(QStringLiteral("Eve")) && !tip.contains(QStringLiteral("…")), qPrintable(tip));
        else
            QVERIFY2(tip.contains(QStringLiteral("…")) && tip.size() < 400, qPrintable(tip.left(200)));
        // Shows the label's tip at its centre, as hovering would.
        QToolTip::showText(name->mapToGlobal(name->rect().center()), tip, name);
        QWidget* shown = nullptr;
        // Qt shows tooltips in a top-level widget of class QTipLabel; the lambda keeps the visible
        // one it finds.
        const auto tipShown = [&shown] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->inherits("QTipLabel") && top->isVisible())
                    shown = top;
            }
            return shown != nullptr;
        };
        // QTRY_VERIFY retries until the tip appears or Qt Test's default timeout runs out.
        QTRY_VERIFY(tipShown());
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(room.contains(shown->frameGeometry()), qPrintable(describe(shown->frameGeometry())));
        // Hides the tip so it does not stay on screen into the next test function.
        QToolTip::hideText();
    }

    void aboutNamesTheProgramAndItsVersion()
    {
        QString title, text;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        MsgBoxUtil::ShowAbout(nullptr);
        const QString n = QString::fromStdString(GetAppName());
        // The title is "About" joined directly to the program name, with no space between them.
        QCOMPARE(title, QStringLiteral("About") + n);
        // Only the start of the text is checked: the name, version 1.1.2, a blank line, then the
        // name again with its description.
        QVERIFY(text.startsWith(n + QStringLiteral(" 1.1.2\n\n") + n + QStringLiteral(", Support various formats")));
    }
};

VIDMORA_GUI_TEST_MAIN(MsgBoxesTest)
#include "tst_msgboxes.moc"
