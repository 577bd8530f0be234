// ctest-timeout: 120
// The main window's frame and form: title, the absolute layout at the smallest size and after a
// resize, the account area by login state, the tab bar and its painting, the menu icon, the keyboard
// (Tab follows the screen and leaves a filled table, Enter or Space opens the menu under the icon, a
// click at the pointer, the arrows switch tabs, the focus shows), the progress cell texts, the start-up checks for the "bin" folder and closing without
// jobs.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTranslator>

#include "tests/common/TestMain.h"
#include "tests/ui/ModalHelper.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/TxtUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "ui/CustomTabStyle.h"
#include "ui/MyLabel.h"
#include "ui/Widget.h"

#include <algorithm>
#include <cstdlib>

namespace {

using TestSupport::infoLogText;


template <typename T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (c == nullptr)
        qFatal("no child %s", name);
    return c;
}

QRect geometryOf(QWidget& window, const char* name)
{
    return child<QWidget>(window, name)->geometry();
}

const char* const kChecksChild = "VIDMORA_STARTUP_CHECKS_CHILD";

// A window shown and in front, as the user has it.
void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    QTranslator chinese;

private slots:
    void initTestCase()
    {
        // The child copy runs from a folder without translations.
        if (qEnvironmentVariableIsEmpty(kChecksChild))
            QVERIFY(chinese.load(QStringLiteral("translations/qt_cn.qm")));
    }
    void init()
    {
        SetLoggedIn(false);
        QCoreApplication::installTranslator(&chinese);
    }
    void cleanup()
    {
        ModalHelper::closeAllModals();
        QCoreApplication::removeTranslator(&chinese);
        SetLoggedIn(false);
    }

    void titleIsTheNameAndTheShortVersion()
    {
        Widget w;
        QCOMPARE(w.windowTitle(), QString::fromStdString(GetAppName()) + QStringLiteral(" v1.1"));
        w.show();
        w.resize(1000, 700);
        QCOMPARE(w.windowTitle(), QString::fromStdString(GetAppName()) + QStringLiteral(" v1.1"));
    }

    void layoutAtTheSmallestSizeAndAfterGrowing_data()
    {
        QTest::addColumn<int>("grow");
        QTest::newRow("800 x 600") << 0;
        QTest::newRow("900 x 700") << 100;
    }
    void layoutAtTheSmallestSizeAndAfterGrowing()
    {
        QFETCH(int, grow);
        Widget w;
        w.show();
        w.resize(800 + grow, 600 + grow);
        QCOMPARE(w.size(), QSize(800 + grow, 600 + grow));
        const int d = grow;
        QCOMPARE(geometryOf(w, "btnAdd1File"), QRect(10, 10, 100, 30));
        QCOMPARE(geometryOf(w, "btnLogin"), QRect(550 + d, 10, 100, 30));
        QCOMPARE(geometryOf(w, "tabWidget"), QRect(0, 50, 802 + d, 511 + d));
        QCOMPARE(child<QWidget>(w, "tableWidgetRunning")->size(), QSize(702 + d, 511 + d));
        QCOMPARE(child<QWidget>(w, "tableWidgetDone")->size(), QSize(702 + d, 511 + d));
        QCOMPARE(child<QWidget>(w, "tableWidgetDel")->size(), QSize(702 + d, 511 + d));
        QCOMPARE(geometryOf(w, "lineEditOutputDir"), QRect(5, 565 + d, 540 + d, 30));
        QCOMPARE(geometryOf(w, "btnChangeOutput"), QRect(545 + d, 565 + d, 60, 30));
        QCOMPARE(geometryOf(w, "checkBoxShutdown"), QRect(665 + d, 565 + d, 135, 30));
        // The menu icon is the only MyLabel of the window.
        MyLabel* menu = w.findChild<MyLabel*>();
        QVERIFY(menu);
        QCOMPARE(menu->geometry(), QRect(750 + d, 5, 40, 40));
        // Debug-only buttons never show in this build, also not after a resize.
        QVERIFY(!child<QWidget>(w, "btnAddNFile")->isVisible());
        QVERIFY(!child<QWidget>(w, "btnTest1")->isVisible());
        QVERIFY(!child<QWidget>(w, "btnAddNFile")->isEnabled());
        QVERIFY(!child<QWidget>(w, "lineEditOutputDir")->isEnabled());
        QVERIFY(child<QWidget>(w, "btnLogin")->isVisible());
        QVERIFY(!child<QWidget>(w, "lbIcon")->isVisible());
        QVERIFY(!child<QWidget>(w, "lbName")->isVisible());
    }

    void everyResizeRunsTheLayoutOnce()
    {
        Widget w;
        w.show();
        QApplication::processEvents();
        const int before = infoLogText().count(QStringLiteral("Widget::relocateGUI end."));
        w.resize(850, 650);
        w.resize(860, 660);
        QCOMPARE(infoLogText().count(QStringLiteral("Widget::relocateGUI end.")), before + 2);
    }

    void loggedInShowsTheAccountAndTheNicknameAsPlainText()
    {
        // A nickname is chosen by whoever logs in; markup in it must not be rendered.
        const std::string nickname = "<b>Eve</b> & <img src=x>";
        // A complete saved login: the three account files.
        const std::string appData = GetAppDataDir();
        QVERIFY(TxtUtil::WriteUtf8File(OSUtil::PathJoin(appData, GetNicknameFileName()), nickname));
        QVERIFY(TxtUtil::WriteUtf8File(OSUtil::PathJoin(appData, GetUidFileName()), "42"));
        QImage avatar(8, 8, QImage::Format_RGB32);
        avatar.fill(Qt::darkGreen);
        QVERIFY(avatar.save(QString::fromStdString(OSUtil::PathJoin(appData, GetFaceImgFileName())), "JPG"));
        SetLoggedIn(true);
        Widget w;
        w.show();
        QVERIFY(!child<QWidget>(w, "btnLogin")->isVisible());
        QVERIFY(child<QWidget>(w, "lbIcon")->isVisible());
        QVERIFY(child<QWidget>(w, "lbName")->isVisible());
        QCOMPARE(geometryOf(w, "lbIcon"), QRect(650, 10, 30, 30));
        QCOMPARE(geometryOf(w, "lbName"), QRect(547, 10, 100, 30));
        const QString tip = child<QWidget>(w, "lbIcon")->toolTip();
        QCOMPARE(tip, Qt::convertFromPlainText(QString::fromStdString(nickname), Qt::WhiteSpaceNormal));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;")));
        QCOMPARE(child<QWidget>(w, "lbName")->toolTip(), tip);
        QCOMPARE(child<QLabel>(w, "lbName")->textFormat(), Qt::PlainText);

        // Logged out again: the next layout pass swaps the account area back.
        SetLoggedIn(false);
        w.resize(801, 601);
        QVERIFY(child<QWidget>(w, "btnLogin")->isVisible());
        QVERIFY(!child<QWidget>(w, "lbIcon")->isVisible());
        for (const std::string& name : {GetNicknameFileName(), GetUidFileName(), GetFaceImgFileName()})
            QFile::remove(QString::fromStdString(OSUtil::PathJoin(appData, name)));
    }

    void tabsAreOnTheLeftWithTheirTranslatedNames()
    {
        Widget w;
        w.show();
        auto* tabs = child<QTabWidget>(w, "tabWidget");
        QCOMPARE(tabs->tabPosition(), QTabWidget::West);
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("转码中"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("已完成"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("回收站"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tabs->tabBar()->tabRect(i).size(), QSize(100, 30));
        QCOMPARE(child<QCheckBox>(w, "checkBoxShutdown")->text(), QStringLiteral("转码完成后关机"));
        QCOMPARE(child<QPushButton>(w, "btnAdd1File")->text(), QStringLiteral("添加视频"));
        auto* table = child<QTableWidget>(w, "tableWidgetRunning");
        QCOMPARE(table->columnCount(), 4);
        QVERIFY(table->isColumnHidden(0));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("文件名"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("  剩余时间  "));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("  进度  "));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    }

    void selectedTabIsWhiteTheOthersGrey()
    {
        Widget w;
        w.show();
        QTabBar* bar = child<QTabWidget>(w, "tabWidget")->tabBar();
        const QImage image = bar->grab().toImage();
        // A point inside each tab, clear of its text.
        auto fill = [&](int tab) {
            const QRect r = bar->tabRect(tab);
            return QColor(image.pixel(r.left() + 5, r.top() + 5));
        };
        QCOMPARE(fill(0), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(fill(1), QColor(0xF2, 0xF2, 0xF2));
        QCOMPARE(fill(2), QColor(0xF2, 0xF2, 0xF2));
        // The selected tab's text is blue.
        const QRect r = bar->tabRect(0);
        bool blue = false;
        for (int x = r.left(); x <= r.right() && !blue; ++x)
            for (int y = r.top(); y <= r.bottom() && !blue; ++y)
                blue = QColor(image.pixel(x, y)) == QColor(0x00, 0x6A, 0xB1);
        QVERIFY(blue);
    }

    void aHoveredTabIsGreyWithBoldText()
    {
        CustomTabStyle style;
        auto paint = [&](QStyle::State state, QColor* fillColor) {
            QImage image(100, 30, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setPen(Qt::black);
            QStyleOptionTab option;
            option.rect = QRect(0, 0, 100, 30);
            option.text = QStringLiteral("RecycleBin");
            option.state = state | QStyle::State_Enabled;
            style.drawControl(QStyle::CE_TabBarTabLabel, &option, &painter, nullptr);
            painter.end();
            *fillColor = QColor(image.pixel(3, 3));
            int ink = 0;
            for (int x = 0; x < 100; ++x)
                for (int y = 0; y < 30; ++y)
                    if (QColor(image.pixel(x, y)) == QColor(Qt::black))
                        ++ink;
            return ink;
        };
        QColor hoveredFill, plainFill;
        const int hoveredInk = paint(QStyle::State_MouseOver, &hoveredFill);
        const int plainInk = paint(QStyle::State_None, &plainFill);
        QCOMPARE(hoveredFill, QColor(0xF2, 0xF2, 0xF2));
        QCOMPARE(plainFill, QColor(0xF2, 0xF2, 0xF2));
        QVERIFY2(hoveredInk > plainInk, qPrintable(QStringLiteral("%1 vs %2").arg(hoveredInk).arg(plainInk)));
        // Other elements are not painted at all.
        QImage untouched(10, 10, QImage::Format_RGB32);
        untouched.fill(Qt::red);
        QPainter p(&untouched);
        QStyleOptionTab option;
        option.rect = QRect(0, 0, 10, 10);
        style.drawControl(QStyle::CE_PushButton, &option, &p, nullptr);
        p.end();
        QCOMPARE(QColor(untouched.pixel(5, 5)), QColor(Qt::red));
    }

    void menuIconHasItsPictureAndTooltip()
    {
        Widget w;
        w.show();
        MyLabel* menu = w.findChild<MyLabel*>();
        QVERIFY(menu);
        QCOMPARE(menu->toolTip(), QStringLiteral("菜单"));
        QVERIFY(!menu->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(menu->isVisible());
    }

    void onlyALeftPressClicksTheLabel()
    {
        MyLabel label;
        QSignalSpy clicked(&label, &MyLabel::clicked);
        QTest::mousePress(&label, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mousePress(&label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // The menu icon is reached with Tab, also past a job table with rows, shows a frame while it has the
    // focus, and opens the menu with Enter, Return or Space.
    void theMenuIconWorksFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("withRow");
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("Space, past a table with a row") << int(Qt::Key_Space) << true;
    }
    void theMenuIconWorksFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(bool, withRow);
        Widget w;
        showActive(w);
        if (QTest::currentTestFailed())
            return;
        std::string job;
        if (withRow) {
            auto record = std::make_shared<JobFile>();
            record->Create("/videos/a.mp4", "/out/a_output.mp4", "95", "h264", ".mp4");
            JobManager::Instance().AddExistingJob(record);
            w.UIOp_AddJobToRunning(record);
            job = record->GetJobID();
            QCOMPARE(w.UIOp_GetRowCount_Running(), 1);
        }
        MyLabel* menuIcon = w.findChild<MyLabel*>();
        QVERIFY(menuIcon != nullptr);
        const QImage unfocused = menuIcon->grab().toImage();
        QVERIFY(WindowDriver::tabTo(&w, menuIcon));
        QVERIFY(menuIcon->grab().toImage() != unfocused);

        // The pointer stands far from the icon, at the other end of the screen.
        QCursor::setPos(w.screen()->geometry().bottomLeft() + QPoint(2, -2));
        QStringList entries;
        QRect menuAt;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&]() {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                watch.stop();
                for (const QAction* action : menu->actions())
                    entries << action->text();
                menuAt = menu->geometry();
                menu->close();
            }
        });
        watch.start(5);
        QTest::keyClick(menuIcon, Qt::Key(key));
        QVERIFY(!watch.isActive());
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.last(), QStringLiteral("关于"));
        // It opened right under the icon, its right edge in line with the icon's, not at the pointer.
        const QRect icon(menuIcon->mapToGlobal(QPoint(0, 0)), menuIcon->size());
        QVERIFY2(menuAt.top() == icon.bottom() + 1 && menuAt.right() == icon.right(),
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4; icon %5,%6 %7x%8")
                                .arg(menuAt.x()).arg(menuAt.y()).arg(menuAt.width()).arg(menuAt.height())
                                .arg(icon.x()).arg(icon.y()).arg(icon.width()).arg(icon.height())));
        // Tab goes round the whole window, through the tables, and comes back to it. The window is in
        // front again once the menu has gone; the focus is where it was.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY(menuIcon->hasFocus());
        QTest::keyClick(menuIcon, Qt::Key_Tab);
        QVERIFY(!menuIcon->hasFocus());
        QVERIFY(WindowDriver::tabTo(&w, menuIcon));
        if (!job.empty())
            JobManager::Instance().DeleteJob(job);
    }

    // A click opens the menu where the pointer is, as before.
    void aClickOpensTheMenuAtThePointer()
    {
        Widget w;
        showActive(w);
        if (QTest::currentTestFailed())
            return;
        MyLabel* menuIcon = w.findChild<MyLabel*>();
        QVERIFY(menuIcon != nullptr);
        const QPoint pointer = menuIcon->mapToGlobal(QPoint(10, 12));
        QCursor::setPos(pointer);
        QRect menuAt;
        const auto opened = WindowDriver::onNextMenu([&](QMenu* menu) {
            menuAt = menu->geometry();
            menu->close();
        });
        QTest::mousePress(menuIcon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
        QVERIFY(*opened);
        // The menu keeps to the screen: it may stand to the left of the pointer, never below or above.
        QCOMPARE(menuAt.top(), pointer.y());
        QVERIFY(menuAt.left() <= pointer.x() && menuAt.right() >= pointer.x() - 1);
        QTest::mouseRelease(menuIcon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    }

    // Tab follows the screen from "Add Video", which has the focus when the window opens: the top row
    // from left to right, the tabs, the table of the current tab, then the bottom row, and round again; Shift+Tab goes the other way. A filled table is
    // left with one Tab, while the arrows still move between its rows.
    void tabFollowsTheScreen_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("order");
        const QStringList out{"btnAdd1File", "btnLogin", "menu icon", "tabs", "tableWidgetRunning",
                              "btnChangeOutput", "checkBoxShutdown"};
        QStringList in = out;
        in.removeAll(QStringLiteral("btnLogin"));
        QTest::newRow("logged out, empty table") << false << 0 << 0 << out;
        QTest::newRow("logged out, filled table") << false << 3 << 0 << out;
        QTest::newRow("logged in, filled table") << true << 3 << 0 << in;
        QStringList bin = out;
        bin.replace(bin.indexOf(QStringLiteral("tableWidgetRunning")), QStringLiteral("tableWidgetDel"));
        QTest::newRow("logged out, recycle bin") << false << 0 << 2 << bin;
    }
    void tabFollowsTheScreen()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, rows);
        QFETCH(int, tab);
        QFETCH(QStringList, order);
        Widget w;
        std::vector<std::string> jobs;
        for (int i = 0; i < rows; ++i) {
            auto record = std::make_shared<JobFile>();
            record->Create("/videos/tab" + std::to_string(i) + ".mp4", "/out/tab" + std::to_string(i) + "_output.mp4",
                           "95", "h264", ".mp4");
            JobManager::Instance().AddExistingJob(record);
            w.UIOp_AddJobToRunning(record);
            jobs.push_back(record->GetJobID());
        }
        const auto forget = qScopeGuard([&jobs] {
            for (const std::string& job : jobs)
                JobManager::Instance().DeleteJob(job);
        });
        // The account area follows the login state at the next layout pass.
        SetLoggedIn(loggedIn);
        w.resize(801, 601);
        child<QTabWidget>(w, "tabWidget")->setCurrentIndex(tab);
        showActive(w);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(!child<QWidget>(w, "btnLogin")->isHidden(), !loggedIn);
        const QString tableName = order.filter(QStringLiteral("tableWidget")).value(0);
        auto* tableOfTab = child<QTableWidget>(w, tableName.toLatin1().constData());
        const auto nameOf = [&w](QWidget* focus) -> QString {
            if (focus == nullptr)
                return QStringLiteral("nothing");
            if (qobject_cast<MyLabel*>(focus) != nullptr)
                return QStringLiteral("menu icon");
            if (focus == child<QTabWidget>(w, "tabWidget")->tabBar())
                return QStringLiteral("tabs");
            return focus->objectName();
        };
        // The window opens with the focus on the first control of the round.
        QStringList forward{nameOf(QApplication::focusWidget())};
        bool arrowsTried = false;
        for (int i = 0; i < order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == tableOfTab && rows > 0 && !arrowsTried) {
                // The arrows move between the rows; Tab then leaves from any row.
                arrowsTried = true;
                const int before = tableOfTab->currentRow();
                QTest::keyClick(focus, Qt::Key_Down);
                QCOMPARE(tableOfTab->currentRow(), before + 1);
            }
            QTest::keyClick(focus, Qt::Key_Tab);
            forward << nameOf(QApplication::focusWidget());
        }
        QCOMPARE(forward, order + QStringList{order.first()});
        QStringList backward{nameOf(QApplication::focusWidget())};
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << nameOf(QApplication::focusWidget());
        }
        QStringList reversed = order;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(backward, QStringList{order.first()} + reversed);
    }

    // The tabs are reached with Tab, the arrows switch them, and the current one shows the focus.
    void theTabsWorkFromTheKeyboard()
    {
        Widget w;
        showActive(w);
        if (QTest::currentTestFailed())
            return;
        auto* tabs = child<QTabWidget>(w, "tabWidget");
        QTabBar* bar = tabs->tabBar();
        QCOMPARE(tabs->currentIndex(), 0);
        // The window may start with the focus on the tabs: it goes round once.
        if (bar->hasFocus())
            QTest::keyClick(bar, Qt::Key_Tab);
        QVERIFY(!bar->hasFocus());
        const QImage unfocused = bar->grab().toImage();
        QVERIFY(WindowDriver::tabTo(&w, bar));
        const QImage focused = bar->grab().toImage();
        QVERIFY(focused != unfocused);
        // The frame lies inside the current tab; the others look as before.
        const QRect other = bar->tabRect(1);
        QCOMPARE(focused.copy(other), unfocused.copy(other));
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), bar);
        // The tabs stand one above the other: Down and Up move between them too, and stop at the ends.
        QTest::keyClick(bar, Qt::Key_Down);
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(bar, Qt::Key_Down);
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(bar, Qt::Key_Up);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(bar, Qt::Key_Up, Qt::KeypadModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        QTest::keyClick(bar, Qt::Key_Up);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), bar);
    }

    // The window's push buttons, reached with Tab, are pressed with Return or Enter as with Space:
    // "Add Video" and "Change" open their file dialogs, the login button its box.
    void thePushButtonsPressWithEnter_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Add Video, Return") << "btnAdd1File" << int(Qt::Key_Return) << 0 << "QFileDialog";
        QTest::newRow("Add Video, Enter") << "btnAdd1File" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                          << "QFileDialog";
        QTest::newRow("Add Video, Space") << "btnAdd1File" << int(Qt::Key_Space) << 0 << "QFileDialog";
        QTest::newRow("login, Return") << "btnLogin" << int(Qt::Key_Return) << 0 << "QDialog";
        QTest::newRow("Change, Enter") << "btnChangeOutput" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                       << "QFileDialog";
        QTest::newRow("Change, Return") << "btnChangeOutput" << int(Qt::Key_Return) << 0 << "QFileDialog";
    }
    void thePushButtonsPressWithEnter()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, opens);
        SetLoggedIn(false);
        Widget w;
        showActive(w);
        if (QTest::currentTestFailed())
            return;
        auto* target = child<QPushButton>(w, button.toLatin1().constData());
        QVERIFY(target->isVisible());
        QVERIFY(WindowDriver::tabTo(&w, target));
        // Held by the watcher too, which may outlive a failed row.
        const auto opened = std::make_shared<QString>();
        const auto stopWatching = qScopeGuard([] { ModalHelper::cancelPending(); });
        ModalHelper::onModalWhere([](QWidget* m) { return qobject_cast<QDialog*>(m) != nullptr; },
                                  [opened, opens](QWidget* m) {
                                      *opened = QString::fromLatin1(m->metaObject()->className());
                                      if (m->inherits(opens.toLatin1().constData()))
                                          *opened = opens;
                                      qobject_cast<QDialog*>(m)->reject();
                                  },
                                  10000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE_WITH_TIMEOUT(*opened, opens, 10000);
    }

    // The style frames a tab that has the focus, and only then.
    void theTabStyleDrawsTheFocus()
    {
        CustomTabStyle style;
        auto paint = [&](QStyle::State state) {
            QImage image(100, 30, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            QStyleOptionTab option;
            option.rect = QRect(0, 0, 100, 30);
            option.text = QStringLiteral("RecycleBin");
            option.state = state | QStyle::State_Enabled | QStyle::State_Selected;
            style.drawControl(QStyle::CE_TabBarTabLabel, &option, &painter, nullptr);
            painter.end();
            return image;
        };
        const QImage plain = paint(QStyle::State_None);
        const QImage focused = paint(QStyle::State_HasFocus);
        // The corner inside the frame's line is blue with the focus and white without.
        QCOMPARE(QColor(plain.pixel(3, 3)), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(QColor(focused.pixel(3, 3)), QColor(0x00, 0x6A, 0xB1));
    }

    void remainingTimeText_data()
    {
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("shown");
        QTest::newRow("59.9 s") << "59.900000" << "59 sec";
        QTest::newRow("7.2 s") << "7.2" << "7 sec";
        QTest::newRow("0.4 s") << "0.400000" << "0 sec";
        QTest::newRow("60 s") << "60.000000" << "00:01:00";
        QTest::newRow("3661.7 s") << "3661.700000" << "01:01:01";
        QTest::newRow("100 h") << "360000" << "100:00:00";
        QTest::newRow("unknown") << "-1.000000" << "Calculating";
        QTest::newRow("a word") << "queueing" << "queueing";
        QTest::newRow("fixed stopped") << "stopped" << "stopped";
    }
    void remainingTimeText()
    {
        QCoreApplication::removeTranslator(&chinese);
        QFETCH(QString, remaining);
        QFETCH(QString, shown);
        QCOMPARE(Widget::FormatTimeRemaining(remaining.toStdString()), shown);
    }

    void progressText_data()
    {
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("shown");
        QTest::newRow("half") << "0.500000" << "50.00%";
        QTest::newRow("done") << "1.000000" << "100.00%";
        QTest::newRow("small") << "0.001234" << "0.12%";
        QTest::newRow("unknown") << "-1.000000" << "Initializing";
        QTest::newRow("a word") << "queueing" << "queueing";
    }
    void progressText()
    {
        QCoreApplication::removeTranslator(&chinese);
        QFETCH(QString, progress);
        QFETCH(QString, shown);
        QCOMPARE(Widget::FormatProgress(progress.toStdString()), shown);
    }

    void cellTextsAreTranslated()
    {
        QCOMPARE(Widget::FormatTimeRemaining("7.5"), QStringLiteral("7 秒"));
        QCOMPARE(Widget::FormatTimeRemaining("-1"), QStringLiteral("计算中"));
        QCOMPARE(Widget::FormatProgress("-1"), QStringLiteral("初始化中"));
    }

    void closingWithoutJobsAsksNothing()
    {
        Widget w;
        w.show();
        bool asked = false;
        ModalHelper::onNextModal([&](QWidget* box) {
            asked = true;
            box->close();
        }, 1000);
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QTest::qWait(1100);
        QVERIFY(!asked);
    }

    // The start-up checks look beside the executable: each case runs a copy of this test program from
    // a folder laid out for it.
    void startupChecksReportEachMissingPart_data()
    {
        QTest::addColumn<QStringList>("present"); // what the "bin" folder holds; "nobin" for no folder
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("all present") << QStringList{"encoder.exe", "mediainfo.exe"} << QStringList{};
        QTest::newRow("encoder missing") << QStringList{"mediainfo.exe"}
                                         << QStringList{"encoder.exe not found in bin folder, Vidmora will crash when transcoding!"};
        QTest::newRow("both missing") << QStringList{}
                                      << QStringList{"encoder.exe not found in bin folder, Vidmora will crash when transcoding!",
                                                     "mediainfo.exe not found in bin folder, Vidmora will crash when transcoding!"};
        QTest::newRow("no bin folder") << QStringList{"nobin"}
                                       << QStringList{"bin folder not found, Vidmora will crash when transcoding!"};
    }
    void startupChecksReportEachMissingPart()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, boxes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(QStringLiteral("tst_mainwindow"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!present.contains("nobin")) {
            QDir(dir.path()).mkdir(QStringLiteral("bin"));
            for (const QString& name : present)
                QVERIFY(QFile::link(QStringLiteral("/bin/true"), dir.filePath("bin/" + name)));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChecksChild), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(exe, {QStringLiteral("startupChecksChild")});
        QVERIFY(child.waitForFinished(60000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QStringList seen;
        for (const QString& line : out.split('\n'))
            if (line.startsWith(QStringLiteral("BOX:")))
                seen << line.mid(4);
        QCOMPARE(seen, boxes);
        QVERIFY2(child.exitCode() == 0, qPrintable(out.right(2000) + err.right(2000)));
    }
    // Run only as the child of the test above.
    void startupChecksChild()
    {
        if (qEnvironmentVariableIsEmpty(kChecksChild))
            QSKIP("runs as a child of startupChecksReportEachMissingPart");
        // Report and click every box the construction shows.
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(ModalHelper::activeModal())) {
                if (box->windowTitle() == QStringLiteral("DebugInfo"))
                    std::printf("BOX:%s\n", box->text().toUtf8().constData());
                std::fflush(stdout);
                box->button(QMessageBox::Ok)->click();
            }
        });
        clicker.start(5);
        Widget w;
        clicker.stop();
    }
};

VIDMORA_GUI_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
