// ctest-timeout: 2400
// ctest-labels: x11;slow
// ctest-sources: XSession.cpp
// The program's windows as a window manager on a real X server (Xvfb with openbox) meets them, each
// run in a child process on that display:
// - every dialog that blocks the window, built without a parent widget (the settings dialog, a job's
//   "Property", the boxes of the close confirmation, of Empty Recycle Bin and of a notice), is the
//   window's transient as the window manager reads it (WM_TRANSIENT_FOR, the dialog window type),
//   keeps its title bar hints, opens centred over the window and stays above it when the window is
//   raised;
// - on a desktop at 96, 120, 144 or 192 dpi (Xft.dpi, no QT_* variable) the window and its dialogs
//   scale by the desktop's factor as it is (1, 1.25, 1.5, 2): the window at its size in that many
//   device pixels, or, where the screen's area is smaller than that (1920 x 1080 at 192 dpi), as large
//   as the area holds; each of them with its frame within the screen's available area; the menu icon
//   and the avatar drawn in the device pixels; every text whole in both languages; and a path too long
//   for the file-name column drawn with its file's name whole, within its cell;
// - real keys (through XTest) press the window's push buttons with Return and Enter, open a row's menu
//   with Shift+F10 and the menu key, at the row, and move between the upright tabs with Up and Down;
// - on a small screen (800 x 600) a notice of 50,000 characters opens in a box that the window manager
//   frames within the screen's available area, its buttons in it, closed with Return on its button; and
//   so it does on the smaller of two screens (1366 x 768 beside 1920 x 1080) where the window stands,
//   with the pointer on the larger one.
// A child that fails is shown whole on standard error, and its failures and their places in the
// message.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/PaintedTexts.h"
#include "tests/ui/TextFits.h"
#include "tests/ui/WindowDriver.h"
#include "tests/ui/XSession.h"

#include "Util/AppGlobals.h"
#include "Util/ThreadInformationMessageBox.h"
#include "Util/TxtUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "ui/CountDownMsgBox.h"
#include "ui/DesktopPlatform.h"
#include "ui/MsgBoxUtil.h"
#include "ui/MyLabel.h"
#include "ui/SettingWindow1File.h"
#include "ui/Widget.h"

#include <QCursor>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

const char* const kChildVariable = "VIDMORA_X11_CHILD";
// The desktop's dpi that a child of the scaling rows was started with.
const char* const kDpiVariable = "VIDMORA_X11_DPI";
// The sizes of the desktop's screens that a child was started with ("1366x768,1920x1080").
const char* const kScreensVariable = "VIDMORA_X11_SCREENS";

// Bounds for what a loaded machine may take: a child's whole run, and one window's way onto the screen.
const int kChildMs = 360000;
const int kOnScreenMs = 120000;
// How long a key may take to act once the X server has it.
const int kKeyActsMs = 30000;

bool inChild()
{
    return qgetenv(kChildVariable) == "1";
}

// What the window manager was shown of a dialog while it blocked the window.
struct DialogSeen
{
    bool shown = false;
    bool managed = false;
    XProbe::Window transientFor = 0;
    QStringList types;
    long functions = -1;
    bool restacked = false;
    int dialogLevel = -1; // places in the stacking order, bottom first
    int windowLevel = -1;
    QRect dialog;
    QRect window;
};

// _MOTIF_WM_HINTS functions.
const long kMinimize = 1 << 3;
const long kMaximize = 1 << 4;
const long kClose = 1 << 5;

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString text(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The sizes of the screens the child's desktop was started with.
QVector<QSize> sessionScreens()
{
    QVector<QSize> screens;
    for (const QString& size : qEnvironmentVariable(kScreensVariable).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList sides = size.split(QLatin1Char('x'));
        if (sides.size() == 2)
            screens << QSize(sides.at(0).toInt(), sides.at(1).toInt());
    }
    return screens;
}

// Where a window of the program stands as the window manager has it, once it has framed it.
struct OnScreen
{
    bool framed = false;
    QSize logical;     // the widget's size
    QRect client;      // the window's own area, in device pixels
    QMargins extents;  // the frame around it, in device pixels
    QRect frame() const { return client.marginsAdded(extents); }
    QString describe() const
    {
        return QStringLiteral("%1 logical, %2 in device pixels, frame %3")
            .arg(text(logical), text(client), text(frame()));
    }
};

// Logical sizes in device pixels, as Qt rounds them.
QSize toDevice(const QSize& logical, qreal scale)
{
    return QSize(qRound(logical.width() * scale), qRound(logical.height() * scale));
}

// Waits until the window manager has framed `widget`, its area shows the widget's size in device
// pixels and `settled` holds for it (a window that is fitted to the screen is resized once more when
// its frame is known).
OnScreen waitOnScreen(const XProbe& probe, QWidget* widget, qreal scale,
                      const std::function<bool(const OnScreen&)>& settled = {})
{
    const auto id = static_cast<XProbe::Window>(widget->winId());
    OnScreen seen;
    auto look = [&]() {
        seen.logical = widget->size();
        seen.client = probe.clientRect(id);
        seen.framed = widget->windowHandle() != nullptr && widget->windowHandle()->isExposed() &&
                      probe.stacking().contains(id) && probe.frameExtents(id, &seen.extents);
        if (!seen.framed)
            return false;
        const QSize expected = toDevice(seen.logical, scale);
        if (qAbs(seen.client.width() - expected.width()) > 1 || qAbs(seen.client.height() - expected.height()) > 1)
            return false;
        return !settled || settled(seen);
    };
    if (!TestSupport::waitFor(look, kOnScreenMs))
        seen.framed = false;
    return seen;
}

} // namespace

class TestX11Desktop : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString clip;
    QString longClip;

    // Reads what the window manager knows of `dialog` over `window`, raises the window, reads the
    // stacking order, and closes the dialog.
    static void inspect(QWidget* dialog, XProbe::Window window, DialogSeen* seen)
    {
        XProbe probe;
        seen->shown = true;
        const auto id = static_cast<XProbe::Window>(dialog->winId());
        seen->managed =
            probe.isOpen() && TestSupport::waitFor([&]() { return probe.stacking().contains(id); }, kOnScreenMs);
        if (seen->managed) {
            seen->transientFor = probe.transientFor(id);
            seen->types = probe.windowTypes(id);
            seen->functions = probe.motifFunctions(id);
            seen->restacked = probe.raiseAndWaitForRestack(window, kOnScreenMs);
            const QVector<XProbe::Window> order = probe.stacking();
            seen->dialogLevel = order.indexOf(id);
            seen->windowLevel = order.indexOf(window);
            seen->dialog = probe.clientRect(id);
            seen->window = probe.clientRect(window);
        }
        dialog->close();
    }

    // Whether the X server shows `picture` in `label` pixel for pixel, as the label's alignment puts it
    // (its opaque pixels; the others blend with the window): drawn once more at another size, its
    // edges and lines would move. `where` says what was found otherwise.
    static bool shownAsItIs(const XProbe& probe, QLabel* label, const QPixmap& picture, qreal scale, QString* where)
    {
        const QImage wanted = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint inWindow = label->mapTo(label->window(), QPoint(0, 0));
        // The label's area in device pixels, and a few pixels round it for the rounding of its place.
        const QRect around = QRect(QPoint(int(inWindow.x() * scale), int(inWindow.y() * scale)),
                                   toDevice(label->size(), scale))
                                 .adjusted(-3, -3, 3, 3);
        const QImage shown = probe.grab(static_cast<XProbe::Window>(label->window()->winId()), around);
        if (shown.isNull()) {
            *where = QStringLiteral("no picture of the window");
            return false;
        }
        int opaque = 0;
        int bestWrong = -1;
        for (int dy = 0; dy + wanted.height() <= shown.height(); ++dy) {
            for (int dx = 0; dx + wanted.width() <= shown.width(); ++dx) {
                int wrong = 0;
                opaque = 0;
                for (int y = 0; y < wanted.height(); ++y) {
                    for (int x = 0; x < wanted.width(); ++x) {
                        const QRgb p = wanted.pixel(x, y);
                        if (qAlpha(p) != 255)
                            continue;
                        ++opaque;
                        const QRgb q = shown.pixel(dx + x, dy + y);
                        if (qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2 || qAbs(qBlue(p) - qBlue(q)) > 2)
                            ++wrong;
                    }
                }
                if (opaque > 0 && wrong == 0)
                    return true;
                if (bestWrong < 0 || wrong < bestWrong)
                    bestWrong = wrong;
            }
        }
        *where = QStringLiteral("%1: a picture of %2 with %3 opaque pixels is not shown as it is in %4 (%5 differ at "
                                "the best place)")
                     .arg(label->objectName(), text(wanted.size()))
                     .arg(opaque)
                     .arg(text(around))
                     .arg(bestWrong);
        return false;
    }

    std::shared_ptr<JobFile> storeJob(const QString& input, const QString& outputName, bool deleted)
    {
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (work.path() + QLatin1Char('/') + outputName).toStdString(), "96", "h264",
                       ".mp4");
        record->SetCompleted(true);
        if (deleted)
            record->SetDeleted(true);
        return record;
    }

private slots:
    void initTestCase()
    {
        if (!inChild())
            return;
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DesktopPlatform::UseInterfaceFonts();
        TestSupport::Clip shape(1280, 720, 2);
        clip = TestSupport::makeClip(shape, work.path(), QStringLiteral("clip.mp4"));
        QVERIFY(!clip.isEmpty());
    }
    void cleanup() { ModalHelper::closeAllModals(); }

    // ---- Run by CTest: each child on a display of its own ----

    void onAnXServerWithAWindowManager_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<int>("dpi");
        // The desktop's screens, the first one Qt's primary, where the window opens.
        QTest::addColumn<QVector<QSize>>("screens");
        QTest::newRow("dialogs over the window") << "childDialogsStayAbove" << 0 << QVector<QSize>{QSize(1280, 1024)};
        // Room for the window at twice its size.
        QTest::newRow("a desktop at 192 dpi") << "childScalesWithTheDesktop" << 192 << QVector<QSize>{QSize(2560, 1600)};
        // A common screen at the scales desktops offer; at 200 % its area is smaller than the window.
        for (const int dpi : {96, 120, 144, 192}) {
            QTest::newRow(qPrintable(QStringLiteral("1920 x 1080 at %1 dpi").arg(dpi)))
                << "childScalesWithTheDesktop" << dpi << QVector<QSize>{QSize(1920, 1080)};
        }
        QTest::newRow("keys on the window's controls") << "childKeysWork" << 0 << QVector<QSize>{QSize(1280, 1024)};
        QTest::newRow("a long notice on a small screen")
            << "childLongNoticeStaysOnScreen" << 0 << QVector<QSize>{QSize(800, 600)};
        // A laptop's screen with a larger one beside it: the window on the laptop's, the pointer on the
        // other one. The desktop says 96 dpi, as desktops do: Qt's own reckoning from the size in
        // millimetres that Xvfb gives such a desktop comes to 96.2, and would scale by 1.002.
        QTest::newRow("a long notice, the window on the smaller of two screens")
            << "childLongNoticeStaysOnScreen" << 96 << QVector<QSize>{QSize(1366, 768), QSize(1920, 1080)};
    }
    void onAnXServerWithAWindowManager()
    {
        if (inChild())
            QSKIP("runs the children");
        QFETCH(QString, child);
        QFETCH(int, dpi);
        QFETCH(QVector<QSize>, screens);
        XSession session(screens, dpi);
        if (!session.start()) {
            if (session.missing())
                QSKIP(qPrintable(session.why()));
            QFAIL(qPrintable(session.why()));
        }
        QProcessEnvironment env = session.clientEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kDpiVariable), QString::number(dpi > 0 ? dpi : 96));
        QStringList sizes;
        for (const QSize& size : screens)
            sizes << text(size);
        env.insert(QString::fromLatin1(kScreensVariable), sizes.join(QLatin1Char(',')));
        const TestChildRun run = RunTestChild(env, QStringLiteral("TestX11Desktop"), child, child, kChildMs);
        QVERIFY2(run.passed, qPrintable(run.why));
    }

    // ---- Run only inside the children started above ----

    void childDialogsStayAbove_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("settings for a new video") << "settings";
        QTest::newRow("property of a job") << "property";
        QTest::newRow("empty recycle bin") << "recycle bin";
        QTest::newRow("notice of a task") << "notice";
        // Last: it leaves a stopped job behind.
        QTest::newRow("close confirmation") << "close";
    }
    void childDialogsStayAbove()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, dialog);
        // Jobs of its own for each window: the job manager keeps those it knows, and a window loads
        // the others.
        const std::string completed = storeJob(clip, QStringLiteral("done_output.mp4"), false)->GetJobID();
        const std::string binned = storeJob(clip, QStringLiteral("binned_output.mp4"), true)->GetJobID();
        Widget window;
        // Away from the middle of the screen, where a dialog without an owner would go.
        window.move(40, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kOnScreenMs));
        const auto windowId = static_cast<XProbe::Window>(window.winId());
        {
            XProbe probe;
            QVERIFY(probe.isOpen());
            QVERIFY(TestSupport::waitFor([&]() { return probe.stacking().contains(windowId); }, kOnScreenMs));
        }
        const bool settings = dialog == QLatin1String("settings") || dialog == QLatin1String("property");
        DialogSeen seen;
        WindowDriver::onModalWhere(
            [settings](QWidget* w) {
                return settings ? qobject_cast<SettingWindow1File*>(w) != nullptr : qobject_cast<QMessageBox*>(w) != nullptr;
            },
            [&](QWidget* w) { inspect(w, windowId, &seen); }, 120000);

        if (dialog == QLatin1String("settings")) {
            WindowDriver::answerFileDialog(clip);
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAdd1File")), Qt::LeftButton);
        } else if (dialog == QLatin1String("property")) {
            QVERIFY(WindowDriver::rightClickRow(window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDone")),
                                                window.UIOp_GetJobRow_Completed(completed),
                                                [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Property")); }));
        } else if (dialog == QLatin1String("recycle bin")) {
            QVERIFY(WindowDriver::rightClickRow(
                window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDel")), window.UIOp_GetJobRow_Del(binned),
                [](QMenu* menu) { WindowDriver::choose(menu, QStringLiteral("Empty Recycle Bin")); }));
        } else if (dialog == QLatin1String("notice")) {
            Util::ThreadInformationMessageBox::show(QStringLiteral("Notice"), QStringLiteral("The service is back."));
        } else {
            // A job runs, so closing the window asks first.
            TestSupport::Clip shape(640, 360, 120);
            shape.audio = false;
            const QString input = TestSupport::makeClip(shape, work.path(), QStringLiteral("long.mp4"));
            QVERIFY(!input.isEmpty());
            auto record = std::make_shared<JobFile>();
            record->Create(input.toStdString(), (work.path() + QStringLiteral("/long_output.mp4")).toStdString(), "95",
                           "h264", ".mp4");
            window.UIOp_AddJobToRunning(record);
            JobManager::Instance().AddJob(record);
            QTRY_VERIFY_WITH_TIMEOUT(JobManager::Instance().GetRunningJobCount() > 0, kOnScreenMs);
            QVERIFY(!window.close());
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 120000);

        QVERIFY(seen.managed);
        QCOMPARE(seen.transientFor, windowId);
        QCOMPARE(seen.types.value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
        if (settings) {
            // A title bar with a close button only.
            QVERIFY2(seen.functions >= 0, "no _MOTIF_WM_HINTS");
            QVERIFY(seen.functions & kClose);
            QVERIFY(!(seen.functions & (kMinimize | kMaximize)));
        }
        QVERIFY(seen.restacked);
        QVERIFY(seen.windowLevel >= 0);
        QVERIFY2(seen.dialogLevel > seen.windowLevel,
                 qPrintable(QStringLiteral("dialog at %1, window at %2").arg(seen.dialogLevel).arg(seen.windowLevel)));
        const QPoint offset = (seen.dialog.topLeft() + QPoint(seen.dialog.width() / 2, seen.dialog.height() / 2)) -
                              (seen.window.topLeft() + QPoint(seen.window.width() / 2, seen.window.height() / 2));
        QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4,
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4 over window %5,%6 %7x%8")
                                .arg(seen.dialog.x()).arg(seen.dialog.y()).arg(seen.dialog.width()).arg(seen.dialog.height())
                                .arg(seen.window.x()).arg(seen.window.y()).arg(seen.window.width()).arg(seen.window.height())));
    }

    void childScalesWithTheDesktop_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("cn") << "cn";
        QTest::newRow("en") << "en";
    }
    void childScalesWithTheDesktop()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, language);
        const int dpi = qEnvironmentVariableIntValue(kDpiVariable);
        QVERIFY(dpi >= 96);
        const qreal scale = dpi / 96.0;
        const InterfaceLanguage interface(language);
        const std::string completed = storeJob(clip, QStringLiteral("done_output.mp4"), false)->GetJobID();
        // A path longer than the file-name column.
        const QString longName = QStringLiteral("keynote_morning_session_part_one_1080p.mp4");
        const QString longPath = work.path() +
                                 QStringLiteral("/Downloads from the conference of 2024/Recordings of the second day "
                                                "of the conference, in full/") +
                                 longName;
        const std::string longJob = storeJob(longPath, QStringLiteral("long_output.mp4"), false)->GetJobID();
        XProbe probe;
        QVERIFY(probe.isOpen());
        // What the X resources say reaches Qt as the scale, as it is, not as larger fonts.
        QCOMPARE(qApp->devicePixelRatio(), scale);
        QCOMPARE(QFontInfo(QApplication::font()).pixelSize(), 12);
        const QRect area = probe.workArea();
        QVERIFY(!area.isEmpty());

        // A saved login, so that the avatar is shown too: blocks of colours, whose edges show where a
        // picture is drawn scaled once more.
        const QString appData = QString::fromStdString(GetAppDataDir());
        QVERIFY(TxtUtil::WriteUtf8File(GetAppDataDir() + "/" + GetUidFileName(), "42"));
        QVERIFY(TxtUtil::WriteUtf8File(GetAppDataDir() + "/" + GetNicknameFileName(), "Eve"));
        QImage face(100, 100, QImage::Format_RGB32);
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x)
                face.setPixel(x, y, qRgb((x / 10) * 25, (y / 10) * 25, ((x / 10 + y / 10) % 2) * 200));
        }
        QVERIFY(face.save(appData + QStringLiteral("/") + QString::fromStdString(GetFaceImgFileName()), "PNG"));

        Widget window;
        window.show();
        // The window at its size where the area holds it with its frame, else as large as the area holds.
        QSize wanted;
        const OnScreen shown = waitOnScreen(probe, &window, scale, [&](const OnScreen& seen) {
            const QSize frame(seen.extents.left() + seen.extents.right(), seen.extents.top() + seen.extents.bottom());
            const QSize room = area.size() - frame;
            wanted = QSize(800, 600).boundedTo(QSize(int(room.width() / scale), int(room.height() / scale)));
            // The window manager carries out a resize and a move one after the other.
            return qAbs(seen.logical.width() - wanted.width()) <= 1 && qAbs(seen.logical.height() - wanted.height()) <= 1 &&
                   area.contains(seen.frame());
        });
        QVERIFY2(shown.framed, qPrintable(QStringLiteral("the window, wanted at %1 in %2: %3")
                                              .arg(text(wanted), text(area), shown.describe())));
        QVERIFY2(area.contains(shown.frame()), qPrintable(shown.describe() + QStringLiteral(" in ") + text(area)));
        if (toDevice(QSize(800, 600), scale).height() + shown.extents.top() + shown.extents.bottom() <= area.height())
            QCOMPARE(window.size(), QSize(800, 600));
        QVERIFY(window.minimumWidth() <= window.width() && window.minimumHeight() <= window.height());
        // Every control of the window within it, and the tables room for rows.
        for (QWidget* control : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!control->isVisible() || qobject_cast<QTabWidget*>(control) != nullptr)
                continue;
            QVERIFY2(window.rect().contains(control->geometry()),
                     qPrintable(control->objectName() + QStringLiteral(" at ") + text(control->geometry())));
        }
        for (QTableWidget* table : window.findChildren<QTableWidget*>())
            QVERIFY2(table->height() >= 300, qPrintable(table->objectName() + QStringLiteral(" ") + text(table->size())));

        // The menu icon and the avatar: pictures in the screen's pixels, shown as they are.
        MyLabel* menu = nullptr;
        for (MyLabel* label : window.findChildren<MyLabel*>()) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                menu = label;
        }
        QVERIFY(menu != nullptr);
        auto* avatarLabel = window.findChild<QLabel*>(QStringLiteral("lbIcon"));
        QVERIFY(avatarLabel != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!avatarLabel->pixmap(Qt::ReturnByValue).isNull(), kOnScreenMs);
        for (QLabel* label : {static_cast<QLabel*>(menu), avatarLabel}) {
            const QPixmap picture = label->pixmap(Qt::ReturnByValue);
            QCOMPARE(picture.devicePixelRatio(), scale);
            // The whole pixels the label covers.
            QCOMPARE(picture.size(), QSize(int(label->width() * scale), int(label->height() * scale)));
            QString where;
            QTRY_VERIFY2_WITH_TIMEOUT(shownAsItIs(probe, label, picture, scale, &where), qPrintable(where),
                                      kOnScreenMs);
        }

        TextFits fits;
        fits.checkAll(&window);

        // The long path keeps its file's name in sight, within its cell.
        window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        auto* doneTable = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDone"));
        QVERIFY(doneTable != nullptr);
        const int longRow = window.UIOp_GetJobRow_Completed(longJob);
        QVERIFY(longRow >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(doneTable->isVisible(), kOnScreenMs);
        const QString shownPath = PaintedTexts::inColumn(doneTable, 1).value(longRow);
        QVERIFY2(shownPath.endsWith(QLatin1Char('/') + longName) && shownPath.contains(QStringLiteral("…")),
                 qPrintable(shownPath));
        QVERIFY2(doneTable->fontMetrics().horizontalAdvance(shownPath) <=
                     doneTable->visualItemRect(doneTable->item(longRow, 1)).width(),
                 qPrintable(shownPath));
        window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(0);

        // The dialogs as the window opens them, and two boxes: each scaled, within the area, and with
        // its texts whole.
        QStringList seenDialogs;
        auto look = [&](QWidget* dialog) {
            const OnScreen seen =
                waitOnScreen(probe, dialog, scale, [&](const OnScreen& now) { return area.contains(now.frame()); });
            const QString name = QString::fromLatin1(dialog->metaObject()->className());
            if (!seen.framed)
                seenDialogs << name + QStringLiteral(": not on the screen, ") + seen.describe();
            else if (!area.contains(seen.frame()))
                seenDialogs << name + QStringLiteral(": outside ") + text(area) + QStringLiteral(", ") + seen.describe();
            else
                seenDialogs << name + QStringLiteral(": fits");
            fits.checkAll(dialog);
            dialog->close();
        };
        auto isSettings = [](QWidget* w) { return qobject_cast<SettingWindow1File*>(w) != nullptr; };
        auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
        WindowDriver::onModalWhere(isSettings, look, kOnScreenMs);
        WindowDriver::answerFileDialog(clip);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAdd1File")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(seenDialogs.size(), 1, kOnScreenMs);
        WindowDriver::onModalWhere(isSettings, look, kOnScreenMs);
        QVERIFY(WindowDriver::rightClickRow(window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDone")),
                                            window.UIOp_GetJobRow_Completed(completed),
                                            [](QMenu* m) { WindowDriver::choose(m, QCoreApplication::translate("Widget", "Property")); }));
        QTRY_COMPARE_WITH_TIMEOUT(seenDialogs.size(), 2, kOnScreenMs);
        WindowDriver::onModalWhere(isBox, look, kOnScreenMs);
        MsgBoxUtil::InfoShutdownFailed(&window);
        QTRY_COMPARE_WITH_TIMEOUT(seenDialogs.size(), 3, kOnScreenMs);
        WindowDriver::onModalWhere(isBox, look, kOnScreenMs);
        MsgBoxUtil::ShowAbout(&window);
        QTRY_COMPARE_WITH_TIMEOUT(seenDialogs.size(), 4, kOnScreenMs);
        QVERIFY2(seenDialogs.filter(QStringLiteral(": fits")).size() == 4, qPrintable(seenDialogs.join(QLatin1Char('\n'))));

        QVERIFY2(fits.checked >= 12, qPrintable(QString::number(fits.checked)));
        QVERIFY2(fits.cuts.isEmpty(), qPrintable(fits.cuts.join(QLatin1Char('\n'))));
    }

    void childKeysWork_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("Return on Add Video") << "btnAdd1File" << QStringList{"Return"};
        QTest::newRow("keypad Enter on Add Video") << "btnAdd1File" << QStringList{"KP_Enter"};
        QTest::newRow("Return on the login button") << "btnLogin" << QStringList{"Return"};
        QTest::newRow("keypad Enter on Change") << "btnChangeOutput" << QStringList{"KP_Enter"};
        QTest::newRow("Space on Change") << "btnChangeOutput" << QStringList{"space"};
        QTest::newRow("Shift+F10 on a row") << "tableWidgetDone" << QStringList{"Shift_L", "F10"};
        QTest::newRow("menu key on a row") << "tableWidgetDone" << QStringList{"Menu"};
        QTest::newRow("Down on the tabs") << "tabs" << QStringList{"Down"};
        QTest::newRow("Up on the tabs") << "tabs" << QStringList{"Up"};
    }
    void childKeysWork()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, control);
        QFETCH(QStringList, keys);
        SetLoggedIn(false);
        std::vector<std::string> jobs;
        for (const char* name : {"first_output.mp4", "second_output.mp4", "third_output.mp4"})
            jobs.push_back(storeJob(clip, QString::fromLatin1(name), false)->GetJobID());
        Widget window;
        window.show();
        XProbe probe;
        QVERIFY(probe.isOpen());
        const auto windowId = static_cast<XProbe::Window>(window.winId());
        QVERIFY(TestSupport::waitFor([&]() { return probe.stacking().contains(windowId); }, kOnScreenMs));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, kOnScreenMs));
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY(tabs != nullptr);
        QTableWidget* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidgetDone"));
        QVERIFY(table != nullptr);
        const int row = window.UIOp_GetJobRow_Completed(jobs.at(1));
        QVERIFY(row >= 0);

        QWidget* target = nullptr;
        if (control == QLatin1String("tabs")) {
            target = tabs->tabBar();
            tabs->setCurrentIndex(1);
        } else if (control == QLatin1String("tableWidgetDone")) {
            tabs->setCurrentIndex(1);
            target = table;
            table->setCurrentCell(row, 1);
        } else {
            target = window.findChild<QPushButton*>(control);
        }
        QVERIFY(target != nullptr && target->isVisible());
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(target->hasFocus() && QApplication::focusWidget() == target, kOnScreenMs);
        // The keys go where the X server has its input focus: the window's own.
        QTRY_VERIFY_WITH_TIMEOUT(probe.inputFocus() == windowId || window.isActiveWindow(), kOnScreenMs);
        // The pointer stands away from everything, at the screen's corner.
        QCursor::setPos(window.screen()->geometry().bottomRight() - QPoint(2, 2));

        if (control == QLatin1String("tabs")) {
            QVERIFY(probe.pressKeys(keys));
            const int wanted = keys.first() == QLatin1String("Down") ? 2 : 0;
            QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), wanted, kKeyActsMs);
            QCOMPARE(QApplication::focusWidget(), target);
        } else if (control == QLatin1String("tableWidgetDone")) {
            const QRect local = table->visualItemRect(table->item(row, 1)).united(table->visualItemRect(table->item(row, 3)));
            const QRect wholeRow(table->viewport()->mapToGlobal(local.topLeft()), local.size());
            QRect menuAt;
            const auto opened = WindowDriver::onNextMenu(
                [&](QMenu* menu) {
                    menuAt = menu->geometry();
                    menu->close();
                },
                kKeyActsMs);
            QVERIFY(probe.pressKeys(keys));
            QTRY_VERIFY_WITH_TIMEOUT(*opened, kKeyActsMs);
            QVERIFY2(wholeRow.contains(menuAt.topLeft()),
                     qPrintable(QStringLiteral("menu at %1, row at %2").arg(text(menuAt), text(wholeRow))));
        } else {
            const auto opened = std::make_shared<QString>();
            WindowDriver::onModalWhere([](QWidget* w) { return qobject_cast<QDialog*>(w) != nullptr; },
                                       [opened](QWidget* w) {
                                           *opened = QString::fromLatin1(w->metaObject()->className());
                                           qobject_cast<QDialog*>(w)->reject();
                                       },
                                       kKeyActsMs);
            QVERIFY(probe.pressKeys(keys));
            QTRY_VERIFY_WITH_TIMEOUT(!opened->isEmpty(), kKeyActsMs);
            if (control != QLatin1String("btnLogin"))
                QCOMPARE(*opened, QStringLiteral("QFileDialog"));
        }
        for (const std::string& job : jobs)
            JobManager::Instance().DeleteJob(job);
    }

    void childLongNoticeStaysOnScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shape");
        for (const char* language : {"cn", "en"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, one line").arg(language))) << language << "one line";
            QTest::newRow(qPrintable(QStringLiteral("%1, many lines").arg(language))) << language << "many lines";
        }
    }
    void childLongNoticeStaysOnScreen()
    {
        if (!inChild())
            QSKIP("runs in a child process of onAnXServerWithAWindowManager");
        QFETCH(QString, language);
        QFETCH(QString, shape);
        const InterfaceLanguage interface(language);
        // Only a key closes the box here, not its countdown.
        CountDownMsgBox::SetTickInterval(1000000);
        const auto restore = qScopeGuard([] { CountDownMsgBox::SetTickInterval(1000); });
        QString notice;
        if (shape == QLatin1String("one line")) {
            notice = QString(50000, QLatin1Char('x'));
        } else {
            for (int i = 0; notice.size() < 50000; ++i)
                notice += QStringLiteral("Line %1 of the notice\n").arg(i);
        }
        XProbe probe;
        QVERIFY(probe.isOpen());
        const QVector<QSize> screens = sessionScreens();
        QVERIFY(!screens.isEmpty());
        // The window opens on the first screen, the smallest: the box must stay within its area.
        const QRect area = probe.workArea().intersected(QRect(QPoint(0, 0), screens.first()));
        QVERIFY(!area.isEmpty());
        QVERIFY2(area.height() <= 768, qPrintable(text(area)));
        QCOMPARE(QGuiApplication::screens().size(), screens.size());
        Widget window;
        window.show();
        const OnScreen windowSeen =
            waitOnScreen(probe, &window, 1.0, [&](const OnScreen& seen) { return area.contains(seen.frame()); });
        QVERIFY2(windowSeen.framed, qPrintable(windowSeen.describe() + QStringLiteral(" in ") + text(area)));
        if (screens.size() > 1) {
            // The pointer on the larger screen, where the smaller one does not reach.
            QCOMPARE(window.screen()->geometry(), QRect(QPoint(0, 0), screens.first()));
            const QPoint away(screens.at(1).width() - 20, screens.at(1).height() - 20);
            QVERIFY(!area.contains(away));
            QVERIFY(probe.movePointer(away));
            QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), away, kOnScreenMs);
            QScreen* pointed = QGuiApplication::screenAt(away);
            QVERIFY(pointed != nullptr && pointed != window.screen());
            QCOMPARE(pointed->geometry().size(), screens.at(1));
        }

        OnScreen seen;
        QStringList outside;
        bool closed = false;
        // The watcher below refers to this function's variables: it goes with it.
        const auto stopWatching = qScopeGuard([] { ModalHelper::cancelPending(); });
        WindowDriver::onModalWhere(
            [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
            [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                seen = waitOnScreen(probe, box, 1.0, [&](const OnScreen& now) { return area.contains(now.frame()); });
                // Each button where the window manager shows the box.
                for (QAbstractButton* button : box->buttons()) {
                    const QRect at(seen.client.topLeft() + button->mapTo(box, QPoint(0, 0)), button->size());
                    if (!area.contains(at))
                        outside << button->text() + QStringLiteral(" at ") + text(at);
                }
                // Return on the OK button, which has the focus, as the X server sends it.
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                if (ok == nullptr || !QTest::qWaitFor([&] { return box->isActiveWindow() && ok->hasFocus(); }, kOnScreenMs) ||
                    !probe.pressKeys({QStringLiteral("Return")})) {
                    box->close();
                    return;
                }
                closed = QTest::qWaitFor([box] { return !box->isVisible(); }, kOnScreenMs);
                if (!closed)
                    box->close();
            },
            kOnScreenMs);
        Util::ThreadInformationMessageBox::show(QStringLiteral("Notice"), notice);
        QTRY_VERIFY_WITH_TIMEOUT(seen.framed || !outside.isEmpty() || closed, kOnScreenMs);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, kOnScreenMs);
        QVERIFY2(seen.framed, qPrintable(seen.describe()));
        QVERIFY2(area.contains(seen.frame()), qPrintable(seen.describe() + QStringLiteral(" in ") + text(area)));
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(closed);
    }
};

// As the program does, the scaling is asked for before the application object exists, and the
// screen's own dpi holds (no 96 dpi forced as for the other tests).
int main(int argc, char** argv)
{
    TestSupport::prepareEnvironment();
    // A row waits for a child, which waits for windows on a loaded machine, longer than QtTest's own
    // five minutes for a test function; CTest's time-out bounds the whole.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    DesktopPlatform::ScaleWithTheScreen();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestSupport::afterApplication(true);
        TestX11Desktop tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    TestSupport::cleanupEnvironment();
    return rc;
}

#include "tst_x11desktop.moc"
