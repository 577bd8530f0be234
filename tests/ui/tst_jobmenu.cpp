// ctest-timeout: 180
// The context menus of the three job tables, opened with a right click on a row (or the menu key on the
// current row) of the tables as the window builds them (the stored jobs loaded, each table's menu
// request wired to the menu): where they open, which entries are enabled, and what the entries of idle
// jobs do.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/ui/JobTablesFixture.h"
#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/SystemActions.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/FFprobeUtil.h"
#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"
#include "tests/common/TmpfsMount.h"
#include "tests/ui/InterfaceLanguage.h"
#include "ui/JobContextMenu.h"
#include "ui/SettingWindow1File.h"
#include "ui/WaitingLoadingFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QScreen>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <thread>

namespace {

// The five stored states storeJob can give a job. Idle sets no flag; Stopped and Completed set
// one; the two Deleted kinds add the deleted flag on top of stopped or completed. The data rows
// below place Idle and Stopped in table 1, Completed in table 2, and both Deleted kinds in table
// 3.
enum class Kind { Idle, Stopped, Completed, DeletedCompleted, DeletedStopped };

// The menu's entries, in the order every menu must list them. The characters of enabledString line
// up with this list by position, so position 4 of that string is "Delete".
const QStringList kEntries = {"Show input in Explorer", "Show output in Explorer", "Transcode again",
                              "Stop transcoding", "Delete", "Delete completely", "Empty Recycle Bin", "Property"};

// Gives one character per entry in menu order: '1' for enabled and '0' for disabled. For example,
// "11101001" means the two show entries, "Transcode again", "Delete" and "Property" are enabled,
// and the other three are not.
QString enabledString(const QMenu* menu)
{
    QString s;
    for (const auto& entry : WindowDriver::entriesOf(menu))
        s += entry.second ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Collects the entry texts in menu order, so they can be compared as a whole with kEntries.
QStringList textsOf(const QMenu* menu)
{
    QStringList texts;
    for (const auto& entry : WindowDriver::entriesOf(menu))
        texts << entry.first;
    return texts;
}

// Makes the parent folder first, so nested paths such as "in 3/clip3.mp4" can be written. When
// open fails, nothing is written and nothing is reported.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("output");
}

// The tables with the stored jobs loaded and the job context menu wired to them, as in the window.
struct JobMenuFixture : JobTablesFixture
{
    // The base class, with its tables and host, is built before this member, so both can be handed
    // to the menu here.
    JobContextMenu menus{tables, &host};

    JobMenuFixture()
    {
        // The stored jobs are loaded before any test looks up a row, so each job is already in its
        // table when the fixture is ready.
        tables.load_existing_jobFile();
        // Wires the same menu to all three tables, each under its own JobTable value.
        for (JobTable n : {JobTable::Transcoding, JobTable::Completed, JobTable::Recycle}) {
            QTableWidget* t = tables.Table(n);
            // Without CustomContextMenu, the table would not emit customContextMenuRequested and
            // no job menu would open.
            t->setContextMenuPolicy(Qt::CustomContextMenu);
            // Using host as the context object ties the connection's life to the host. n is
            // captured by value, so each table's request passes its own table.
            QObject::connect(t, &QWidget::customContextMenuRequested, &host,
                             [this, n](const QPoint& pos) { menus.ShowJobContextMenu(n, pos); });
        }
    }
};

} // namespace

// QTest::addColumn and QFETCH need these types known to the meta-type system, so the data columns
// can hold Kind and StandardButton.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class TestJobMenu : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    // The count runs on across every test of this object, and work lives just as long. Folder
    // names and load orders therefore never repeat within the run.
    int serial = 0;

    // A stored job of that kind; the next window loads it into its table.
    std::shared_ptr<JobFile> storeJob(Kind kind, bool withOutput = false)
    {
        // Serial 3, for example, gives "in 3/clip3.mp4" and "out 3/clip3_output.mp4" under the
        // work folder.
        ++serial;
        // The folder names contain a space, so the menu's folder handling meets a path with a
        // space in it.
        const QString input = work.path() + QStringLiteral("/in %1/clip%1.mp4").arg(serial);
        const QString output = work.path() + QStringLiteral("/out %1/clip%1_output.mp4").arg(serial);
        touch(input);
        // The output is written only on request, because the tests of deleting outputs and of
        // removed folders need a real file there.
        if (withOutput)
            touch(output);
        auto record = std::make_shared<JobFile>();
        // Quality "96" is the value that propertyShowsTheJobReadOnly expects to see in the
        // dialog's quality box.
        record->Create(input.toStdString(), output.toStdString(), "96", "h264", ".mp4");
        if (kind == Kind::Stopped || kind == Kind::DeletedStopped)
            record->SetStopped(true);
        if (kind == Kind::Completed || kind == Kind::DeletedCompleted)
            record->SetCompleted(true);
        // The deleted flag comes on top of the completed or stopped flag set just above, so a bin
        // job keeps its earlier state.
        if (kind == Kind::DeletedCompleted || kind == Kind::DeletedStopped)
            record->SetDeleted(true);
        // Each gets a second of its own, so the rows load in the order the jobs were stored.
        TestSupport::setLoadOrder(record->GetJobFilePath(), serial);
        // Callers find the job's row through this record's job ID.
        return record;
    }

    // The tables by the numbers of the data rows: 1 transcoding, 2 completed, 3 recycle bin.
    static QTableWidget* tableOf(JobMenuFixture& window, int number)
    {
        // The cast maps 1, 2 and 3 straight onto JobTable values, so the tests' table numbers must
        // stay in step with that enum.
        return window.tables.Table(static_cast<JobTable>(number));
    }

    // The result is negative when the job is not in that table; the tests compare it with -1 or
    // check "< 0".
    static int rowOf(JobMenuFixture& window, int table, const std::string& id)
    {
        return window.tables.FindJobRow(static_cast<JobTable>(table), id);
    }

    // Right-clicks the job's row and chooses `entry` (or only looks when it is empty).
    bool choose(JobMenuFixture& window, int table, const std::string& id, const QString& entry, QString* enabled = nullptr,
                std::function<void()> whileOpen = {})
    {
        // The row is looked up just before the click, so it reflects the table as it is now.
        const int row = rowOf(window, table, id);
        // A job missing from the table returns false, so QVERIFY(choose(...)) fails instead of
        // clicking some other row.
        if (row < 0)
            return false;
        // The result of the right click is returned as it is, so a menu that never opened also
        // fails the caller's QVERIFY.
        return WindowDriver::rightClickRow(tableOf(window, table), row, [&](QMenu* menu) {
            // The enabled pattern is taken before whileOpen runs, so it describes the menu as it
            // was opened, not after the rows change.
            if (enabled != nullptr)
                *enabled = enabledString(menu);
            // whileOpen runs while the menu is still up and before any entry is chosen; the tests
            // that move rows rely on this.
            if (whileOpen)
                whileOpen();
            // An empty entry only looks at the menu and closes it without choosing anything.
            if (entry.isEmpty())
                menu->close();
            else
                WindowDriver::choose(menu, entry);
        });
    }

private slots:
    // Each test starts with an empty recorder, so counts such as "exactly one openFolder call"
    // cover only that test.
    void init() { TestSupport::recorder().clear(); }

    void cleanup()
    {
        // An answer armed for a box that never came must not reach a later test's box.
        ModalHelper::cancelPending();
        // Any dialog a failed test left open is closed here, so it cannot block the next test's
        // window.
        ModalHelper::closeAllModals();
        // Without this, the next test's fixture would also load every job stored by earlier tests
        // and find extra rows.
        TestSupport::removeStoredJobs();
    }

    // Each row sets a stored state, the table it must land in, and the enabled pattern expected in
    // kEntries order.
    void entriesFollowTableAndState_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("enabled");
        // input, output, again, stop, delete, delete completely, empty bin, property
        QTest::newRow("transcoding, never run") << Kind::Idle << 1 << "11101001";
        // A stopped job gets the same menu as one that never ran.
        QTest::newRow("transcoding, stopped") << Kind::Stopped << 1 << "11101001";
        // A completed job loses "Transcode again" but keeps "Delete" and "Property".
        QTest::newRow("completed") << Kind::Completed << 2 << "11001001";
        // In the bin, "Delete" goes off, while "Delete completely" and "Empty Recycle Bin" come
        // on, next to the show entries and "Property".
        QTest::newRow("recycle bin, completed") << Kind::DeletedCompleted << 3 << "11000111";
        QTest::newRow("recycle bin, stopped") << Kind::DeletedStopped << 3 << "11000111";
    }

    void entriesFollowTableAndState()
    {
        QFETCH(Kind, kind);
        QFETCH(int, table);
        QFETCH(QString, enabled);
        // A single job is stored, so its row is the only one in its table.
        auto record = storeJob(kind);
        JobMenuFixture window;
        // The right click needs a shown window; before it is exposed, the viewport has no geometry
        // to click on.
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QStringList texts;
        QString seen;
        const int row = rowOf(window, table, record->GetJobID());
        // This checks that the kind landed in the table the data row names.
        QVERIFY(row >= 0);
        QVERIFY(WindowDriver::rightClickRow(tableOf(window, table), row, [&](QMenu* menu) {
            texts = textsOf(menu);
            seen = enabledString(menu);
            menu->close();
        }));
        // Every state lists all eight entries in the same order; only which of them are enabled
        // differs.
        QCOMPARE(texts, kEntries);
        QCOMPARE(seen, enabled);
    }

    void clickBesideTheRowsOpensNoMenu()
    {
        // One idle job leaves room below its row inside the transcoding viewport.
        storeJob(Kind::Idle);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QTableWidget* table = tableOf(window, 1);
        QCOMPARE(table->rowCount(), 1);
        // The point is 5 pixels above the bottom of the viewport. The next check confirms no row
        // reaches it, so the test cannot pass by hitting a row.
        const QPoint below(20, table->viewport()->height() - 5);
        QVERIFY(!table->indexAt(below).isValid());
        bool opened = false;
        // The watch is set before the event is sent, so a menu that opened during sendEvent would
        // still be seen and closed by the timer at 100 ms.
        QTimer::singleShot(100, [&]() {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = true;
                menu->close();
            }
        });
        // The event goes to the viewport as a mouse context-menu request at a spot with no row, so
        // the table's own handling must open nothing.
        QContextMenuEvent event(QContextMenuEvent::Mouse, below, table->viewport()->mapToGlobal(below));
        QApplication::sendEvent(table->viewport(), &event);
        // The wait of 200 ms lets the 100 ms timer fire before the result is read.
        QTest::qWait(200);
        QVERIFY(!opened);
    }

    // The menu key opens the menu of the table's current row over its current cell, wherever the
    // mouse pointer is, and its entries act on that row's job.
    void theMenuKeyOpensTheMenuOfTheCurrentRowOverIt_data()
    {
        // Each row gives the table, the current row and column to set, and whether Shift+F10 or
        // the menu key is pressed.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("shiftF10");
        QTest::newRow("transcoding, first row") << Kind::Idle << 1 << 0 << 1 << false;
        // Row 2 is the last of the three rows that the test stores.
        QTest::newRow("transcoding, last row, progress cell") << Kind::Stopped << 1 << 2 << 3 << false;
        QTest::newRow("completed, middle row") << Kind::Completed << 2 << 1 << 2 << false;
        QTest::newRow("recycle bin, last row") << Kind::DeletedStopped << 3 << 2 << 1 << false;
        // Shift+F10 asks for the same menu, as desktops have it.
        QTest::newRow("Shift+F10, transcoding, last row") << Kind::Stopped << 1 << 2 << 3 << true;
        QTest::newRow("Shift+F10, completed, middle row") << Kind::Completed << 2 << 1 << 2 << true;
        QTest::newRow("Shift+F10, recycle bin, first row") << Kind::DeletedStopped << 3 << 0 << 1 << true;
    }
    void theMenuKeyOpensTheMenuOfTheCurrentRowOverIt()
    {
        QFETCH(Kind, kind);
        QFETCH(int, table);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, shiftF10);
        // Three jobs of the same kind fill rows 0, 1 and 2 of one table, so the first, middle and
        // last rows all exist.
        std::vector<std::shared_ptr<JobFile>> records;
        for (int i = 0; i < 3; ++i)
            records.push_back(storeJob(kind));
        JobMenuFixture window;
        // Key presses reach the focused table only once the window is active, hence the wait for
        // activation and not just for exposure.
        window.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.host));
        QTableWidget* t = tableOf(window, table);
        // Raising the table keeps another table from covering it, so its cells can be mapped to
        // the screen.
        t->raise();
        QCOMPARE(t->rowCount(), 3);
        // The focus is set before the current cell, so the key event goes to this table and finds
        // that cell current.
        t->setFocus(Qt::TabFocusReason);
        t->setCurrentCell(row, column);
        // The job ID is read from the row before the menu opens; the recorded target is later
        // checked against this job's input folder.
        const std::string jobID = window.tables.GetJobID(static_cast<JobTable>(table), row);
        // Cell rectangles are in viewport coordinates. They are mapped to global ones because the
        // menu's geometry is global.
        const auto onScreen = [t](int r, int c) {
            const QRect local = t->visualItemRect(t->item(r, c));
            return QRect(t->viewport()->mapToGlobal(local.topLeft()), local.size());
        };
        const QRect cell = onScreen(row, column);
        // The row's span runs from column 1 to column 3, matching the columns the data rows use.
        const QRect wholeRow = onScreen(row, 1).united(onScreen(row, 3));
        // The pointer stands far from the row, at the other end of the screen.
        const QRect screen = window.host.screen()->geometry();
        // The pointer is put 2 pixels in from the screen's bottom-right corner, so a menu placed
        // at the pointer would fail the check below.
        QCursor::setPos(screen.bottomRight() - QPoint(2, 2));
        QVERIFY(!wholeRow.contains(QCursor::pos()));

        QRect menuAt;
        // The handler is armed before the key is pressed, because the menu opens while the key is
        // being handled.
        const auto opened = WindowDriver::onNextMenu([&](QMenu* menu) {
            menuAt = menu->geometry();
            WindowDriver::choose(menu, QStringLiteral("Show input in Explorer"));
        });
        if (shiftF10)
            QTest::keyClick(t, Qt::Key_F10, Qt::ShiftModifier);
        else
            WindowDriver::pressMenuKey(t);
        // opened is shared with the handler and reads true only if a menu appeared.
        QVERIFY(*opened);
        // Over the current cell; a menu that would leave the screen there moves along the row.
        QVERIFY2(wholeRow.contains(menuAt.topLeft()) && menuAt.intersects(cell),
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4; cell %5,%6 %7x%8")
                                .arg(menuAt.x()).arg(menuAt.y()).arg(menuAt.width()).arg(menuAt.height())
                                .arg(cell.x()).arg(cell.y()).arg(cell.width()).arg(cell.height())));
        // The entry acted on the job of the current row, which shows selected.
        const auto calls = TestSupport::recorder().calls();
        // Exactly one action was taken, and it was an openFolder call.
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].action, std::string("openFolder"));
        // The job is looked up through the manager by the ID read before the menu, not through the
        // row as it is now.
        const auto job = JobManager::Instance().FindJob(jobID);
        QVERIFY(job != nullptr);
        // The target is the folder of the input file, not the file itself.
        QCOMPARE(QString::fromStdString(calls[0].target),
                 QFileInfo(QString::fromStdString(job->GetJobFile()->GetInputFile())).path());
        // The current row shows as the one selected row after the menu.
        QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(t->selectionModel()->selectedRows().first().row(), row);
    }

    // Without a current row (an empty table) the menu key opens nothing.
    void theMenuKeyOnAnEmptyTableOpensNothing()
    {
        // The cleanup of the previous test removed the stored jobs, so the completed table starts
        // empty.
        JobMenuFixture window;
        window.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.host));
        QTableWidget* t = tableOf(window, 2);
        QCOMPARE(t->rowCount(), 0);
        t->setFocus(Qt::TabFocusReason);
        // The watch gives up after 300 ms; the 400 ms wait below outlasts it before opened is
        // read.
        const auto opened = WindowDriver::onNextMenu([](QMenu* menu) { menu->close(); }, 300);
        WindowDriver::pressMenuKey(t);
        QTest::qWait(400);
        QVERIFY(!*opened);
    }

    void showFoldersOpenTheJobsFolders_data()
    {
        // input chooses between the two show entries. Each table is tried with a job of a kind
        // that belongs there.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("table");
        QTest::addColumn<bool>("input");
        QTest::newRow("transcoding, input") << Kind::Idle << 1 << true;
        QTest::newRow("transcoding, output") << Kind::Idle << 1 << false;
        QTest::newRow("completed, input") << Kind::Completed << 2 << true;
        QTest::newRow("completed, output") << Kind::Completed << 2 << false;
        QTest::newRow("recycle bin, input") << Kind::DeletedStopped << 3 << true;
        QTest::newRow("recycle bin, output") << Kind::DeletedStopped << 3 << false;
    }

    void showFoldersOpenTheJobsFolders()
    {
        QFETCH(Kind, kind);
        QFETCH(int, table);
        QFETCH(bool, input);
        auto record = storeJob(kind);
        // The output folder is there as the add road made it.
        QVERIFY(QDir().mkpath(QFileInfo(QString::fromStdString(record->GetOutputFile())).path()));
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QVERIFY(choose(window, table, record->GetJobID(),
                       input ? QStringLiteral("Show input in Explorer") : QStringLiteral("Show output in Explorer")));
        const auto calls = TestSupport::recorder().calls();
        // One recorded call shows that the file manager was asked exactly once.
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].action, std::string("openFolder"));
        // The file is picked according to the entry, and its folder is the expected target.
        const QString file = QString::fromStdString(input ? record->GetInputFile() : record->GetOutputFile());
        QCOMPARE(QString::fromStdString(calls[0].target), QFileInfo(file).path());
    }

    // A job's folder removed since: the file manager is not asked (it would fail without a word on the
    // screen), and a box names the folder, in the interface's language.
    void showingARemovedFolderSaysSo_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        // The box text is this prefix followed by the folder path; the Chinese rows expect the
        // same layout in the translated wording.
        QTest::newRow("input") << true << "en" << "The input folder no longer exists: ";
        QTest::newRow("output") << false << "en" << "The output folder no longer exists: ";
        QTest::newRow("input, in Chinese") << true << "cn" << QStringLiteral("输入文件夹已不存在：");
        QTest::newRow("output, in Chinese") << false << "cn" << QStringLiteral("输出文件夹已不存在：");
    }

    void showingARemovedFolderSaysSo()
    {
        QFETCH(bool, input);
        QFETCH(QString, language);
        QFETCH(QString, reason);
        // The output is written, so both folders exist and only the one chosen below is removed.
        auto record = storeJob(Kind::Completed, true);
        const QString folder = QFileInfo(QString::fromStdString(input ? record->GetInputFile() : record->GetOutputFile())).path();
        QVERIFY(QDir(folder).removeRecursively());
        // The language is set before the window is built, so the menu and the box are made in it.
        const InterfaceLanguage interface(language);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        WindowDriver::BoxSeen box;
        // The answer is armed before the click, because the box is modal and would otherwise block
        // choose.
        WindowDriver::answerBox(&box);
        // The entry as the interface words it.
        const char* entry = input ? "Show input in Explorer" : "Show output in Explorer";
        // The entry text is looked up under the "Widget" context, so in Chinese the translated
        // entry is found.
        QVERIFY(choose(window, 2, record->GetJobID(), QCoreApplication::translate("Widget", entry)));
        QVERIFY(box.shown);
        QCOMPARE(box.text, reason + folder);
        // The file manager must not be asked at all when the folder is gone.
        QCOMPARE(TestSupport::recorder().count("openFolder"), 0);
    }

    void deleteMovesTheJobToTheRecycleBin_data()
    {
        // remaining and progress are what the job's new bin row must show in its columns 2 and 3.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("progress");
        // A stopped job shows "Stopped" in both columns.
        QTest::newRow("stopped job") << Kind::Stopped << 1 << "Stopped" << "Stopped";
        // A never-run job shows "-:-:-" and "0.00%".
        QTest::newRow("never-run job") << Kind::Idle << 1 << "-:-:-" << "0.00%";
        // A completed job shows "0 sec" and "100.00%".
        QTest::newRow("completed job") << Kind::Completed << 2 << "0 sec" << "100.00%";
    }

    void deleteMovesTheJobToTheRecycleBin()
    {
        QFETCH(Kind, kind);
        QFETCH(int, table);
        QFETCH(QString, remaining);
        QFETCH(QString, progress);
        auto record = storeJob(kind);
        const std::string id = record->GetJobID();
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QVERIFY(choose(window, table, id, QStringLiteral("Delete")));
        // The job has left its own table, and the check below finds its new row in the bin.
        QCOMPARE(rowOf(window, table, id), -1);
        const int row = window.tables.FindJobRow(JobTable::Recycle, id);
        QVERIFY(row >= 0);
        QCOMPARE(tableOf(window, 3)->item(row, 2)->text(), remaining);
        QCOMPARE(tableOf(window, 3)->item(row, 3)->text(), progress);
        // Saved: the next start finds it in the recycle bin.
        JobFile reloaded;
        reloaded.Load(record->GetJobFilePath());
        QVERIFY(reloaded.IsDeleted());
        // The manager's job carries the flag as well, not just the file.
        QVERIFY(JobManager::Instance().FindJob(id)->IsDeleted());

        // In the recycle bin, "Delete" is no longer offered.
        QString enabled;
        QVERIFY(choose(window, 3, id, QString(), &enabled));
        // Position 4 of the pattern is "Delete", following the order of kEntries.
        QCOMPARE(enabled.mid(4, 1), QStringLiteral("0"));
    }

    void deleteCompletely_data()
    {
        // answer is the button clicked, and ticked is the state the checkbox is set to just before
        // that. rowGone and outputGone are what must follow.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("rowGone");
        QTest::addColumn<bool>("outputGone");
        // Only Yes with the box ticked removes the output file; Yes alone removes the job but
        // keeps the output.
        QTest::newRow("yes, with outputs") << QMessageBox::Yes << true << true << true;
        QTest::newRow("yes, outputs kept") << QMessageBox::Yes << false << true << false;
        QTest::newRow("no") << QMessageBox::No << true << false << false;
    }

    void deleteCompletely()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, ticked);
        QFETCH(bool, rowGone);
        QFETCH(bool, outputGone);
        // The job is stored in the bin with a real output file, so its removal can be seen.
        auto record = storeJob(Kind::DeletedCompleted, true);
        const std::string id = record->GetJobID();
        const QString jobFile = QString::fromStdString(record->GetJobFilePath());
        const QString output = QString::fromStdString(record->GetOutputFile());
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));

        bool boxShown = false;
        bool tickedAtOpen = false;
        // The handler records the checkbox as it opens and then sets it before clicking, so the
        // test checks both the default and the choice.
        WindowDriver::onModal<QMessageBox>([&](QMessageBox* box) {
            boxShown = true;
            tickedAtOpen = box->checkBox() && box->checkBox()->isChecked();
            if (box->checkBox())
                box->checkBox()->setChecked(ticked);
            box->button(answer)->click();
        });
        QVERIFY(choose(window, 3, id, QStringLiteral("Delete completely")));
        QVERIFY(boxShown);
        // The box must open with the checkbox already ticked.
        QVERIFY(tickedAtOpen);
        // The bin row, the job file on disk and the manager's job must all go together on Yes and
        // all stay on No.
        QCOMPARE(window.tables.FindJobRow(JobTable::Recycle, id) < 0, rowGone);
        QCOMPARE(!QFile::exists(jobFile), rowGone);
        QCOMPARE(JobManager::Instance().FindJob(id) == nullptr, rowGone);
        // The output is gone only when outputGone says so; "no" and "outputs kept" leave it in
        // place.
        QCOMPARE(!QFile::exists(output), outputGone);
    }

    // Each row answers the confirmation box with Yes or No.
    void emptyRecycleBin_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("yes") << QMessageBox::Yes;
        QTest::newRow("no") << QMessageBox::No;
    }

    void emptyRecycleBin()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        std::vector<std::shared_ptr<JobFile>> records{storeJob(Kind::DeletedCompleted, true),
                                                      storeJob(Kind::DeletedStopped, true),
                                                      storeJob(Kind::DeletedCompleted, true)};
        // A completed job outside the bin must survive the emptying; its row and file are checked
        // at the end.
        auto keep = storeJob(Kind::Completed, true);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        // The three deleted jobs load into the bin, and the completed job does not.
        QCOMPARE(window.tables.RowCount(JobTable::Recycle), 3);

        const QString endLine = QStringLiteral("Widget::slot_delAllAction_trigger, end.");
        // The end line is counted before the click, so lines logged by earlier tests do not count.
        // Yes adds exactly one more.
        const int ends = TestSupport::infoLogText().count(endLine);
        WindowDriver::BoxSeen box;
        WindowDriver::answerBox(&box, answer);
        // The menu is opened on the middle bin row, yet the whole bin is emptied, not just that
        // job.
        QVERIFY(choose(window, 3, records[1]->GetJobID(), QStringLiteral("Empty Recycle Bin")));
        QVERIFY(box.shown);
        QCOMPARE(box.title, QStringLiteral("Empty Recycle Bin"));
        QCOMPARE(box.text, QStringLiteral("Are you sure to empty the recyle bin?"));

        const bool yes = answer == QMessageBox::Yes;
        // Yes leaves 0 rows in the bin and No leaves all 3.
        QCOMPARE(window.tables.RowCount(JobTable::Recycle), yes ? 0 : 3);
        // The job files of the bin's jobs are gone on Yes and still there on No.
        for (const auto& record : records) {
            QCOMPARE(QFile::exists(QString::fromStdString(record->GetJobFilePath())), !yes);
            // Emptying the bin never takes the outputs with it.
            QVERIFY(QFile::exists(QString::fromStdString(record->GetOutputFile())));
        }
        // The completed table keeps its one row in both cases.
        QCOMPARE(window.tables.RowCount(JobTable::Completed), 1);
        QVERIFY(QFile::exists(QString::fromStdString(keep->GetJobFilePath())));
        QCOMPARE(TestSupport::infoLogText().count(endLine), ends + (yes ? 1 : 0));
    }

    void propertyShowsTheJobReadOnly_data()
    {
        // Each table gets a stored job, and the dialog must show that job's settings read-only.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("table");
        QTest::newRow("transcoding") << Kind::Stopped << 1;
        QTest::newRow("completed") << Kind::Completed << 2;
        QTest::newRow("recycle bin") << Kind::DeletedCompleted << 3;
    }

    void propertyShowsTheJobReadOnly()
    {
        QFETCH(Kind, kind);
        QFETCH(int, table);
        auto record = storeJob(kind);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QString title, quality, output;
        bool qualityEnabled = true;
        // The handler reads the dialog and then clicks its start button to close it, so choose can
        // return.
        WindowDriver::onModal<SettingWindow1File>([&](SettingWindow1File* dialog) {
            title = dialog->windowTitle();
            quality = dialog->QualityCombo()->currentText();
            qualityEnabled = dialog->QualityCombo()->isEnabled();
            output = QString::fromStdString(dialog->GetOutputFile());
            dialog->StartButton()->click();
        });
        QVERIFY(choose(window, table, record->GetJobID(), QStringLiteral("Property")));
        QCOMPARE(title, QStringLiteral("Property"));
        // "96" is the quality storeJob gave every job.
        QCOMPARE(quality, QStringLiteral("96"));
        // The quality box is shown but cannot be changed.
        QVERIFY(!qualityEnabled);
        QCOMPARE(output, QString::fromStdString(record->GetOutputFile()));
    }

    // The dialog has no parent widget, yet a window manager keeps it above the window it blocks: the
    // window is its transient parent while it runs.
    void propertyStaysAboveTheWindowItBlocks()
    {
        auto record = storeJob(Kind::Completed);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        bool seen = false;
        // parent starts as the host, not null, so a dialog that never ran cannot pass the null
        // check by default; seen is checked as well.
        QWidget* parent = &window.host;
        QWindow* transientParent = nullptr;
        // type starts as Qt::Widget, so only a dialog that really ran can make it Qt::Dialog.
        Qt::WindowType type = Qt::Widget;
        WindowDriver::onModal<SettingWindow1File>([&](SettingWindow1File* dialog) {
            seen = true;
            parent = dialog->parentWidget();
            // The native window handle may be absent, in which case the transient parent stays
            // null and the check fails.
            transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            type = dialog->windowType();
            dialog->StartButton()->click();
        });
        QVERIFY(choose(window, 2, record->GetJobID(), QStringLiteral("Property")));
        QVERIFY(seen);
        // The dialog has no parent widget, yet its transient parent checked below is the host's
        // window.
        QCOMPARE(parent, static_cast<QWidget*>(nullptr));
        QVERIFY(window.host.windowHandle() != nullptr);
        QCOMPARE(transientParent, window.host.windowHandle());
        // Qt's X11 plugin writes WM_TRANSIENT_FOR for dialog-type windows only (tst_x11desktop reads it
        // on an X server with a window manager).
        QCOMPARE(type, Qt::Dialog);
    }

    // A job loaded at start-up has no probe yet: "Transcode again" and "Property" probe its input
    // under the waiting dialog, never on the window's thread. The input is a named pipe, so the real
    // prober stalls on it until the test feeds it a clip; meanwhile the window goes on handling events.
    void entriesProbeUnderTheWaitingDialog_data()
    {
        // The two entries that probe an input not yet probed.
        QTest::addColumn<QString>("entry");
        QTest::newRow("transcode again") << "Transcode again";
        QTest::newRow("property") << "Property";
    }

    void entriesProbeUnderTheWaitingDialog()
    {
        QFETCH(QString, entry);
        // A 640 by 360 clip is made and its bytes are read, so they can be written into the pipe
        // later.
        const QString clip = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("feed.ts"));
        QVERIFY(!clip.isEmpty());
        QFile clipFile(clip);
        QVERIFY(clipFile.open(QIODevice::ReadOnly));
        const QByteArray clipBytes = clipFile.readAll();
        ++serial;
        const QString fifo = work.path() + QStringLiteral("/stalled %1.ts").arg(serial);
        // The pipe has no writer yet, so a prober that opens it blocks until the feeder thread
        // writes.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The record is made by hand because its input must be the pipe, not a file written by
        // touch.
        auto record = std::make_shared<JobFile>();
        record->Create(fifo.toStdString(), (work.path() + QStringLiteral("/stalled %1_output.mp4").arg(serial)).toStdString(),
                       "96", "h264", ".mp4");
        // A stopped job offers "Transcode again" in the transcoding table.
        record->SetStopped(true);
        TestSupport::setLoadOrder(record->GetJobFilePath(), serial);
        const std::string id = record->GetJobID();

        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        int ticks = 0;
        QTimer ticker;
        // The counter rises every 10 ms only while the window's thread handles events.
        connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
        ticker.start(10);

        bool waited = false;
        bool windowAnswered = false;
        bool stillProbing = false;
        std::thread feeder;
        ModalHelper::onModalWhere([](QWidget* w) { return qobject_cast<WaitingLoadingFile*>(w) != nullptr; },
                                  [&](QWidget* dialog) {
                                      waited = true;
                                      const int before = ticks;
                                      // Twenty more ticks, about 200 ms at 10 ms each, must pass
                                      // while the dialog is up; the wait gives up after 20000 ms.
                                      windowAnswered = TestSupport::waitFor([&] { return ticks >= before + 20; }, 20000);
                                      // The waiting dialog is still the active modal and no result
                                      // is cached for the pipe, so the probe has not finished yet.
                                      stillProbing = ModalHelper::activeModal() == dialog && !MediaInfo::FindCached(fifo.toStdString());
                                      // Feeding the clip only after these checks proves that the
                                      // probe was still stalled while they ran; the written bytes
                                      // let it finish.
                                      feeder = std::thread(TestSupport::feedPipe, fifo, clipBytes);
                                  });
        QString propertyTitle;
        // For "Property", the settings dialog that follows the probe is closed by clicking its
        // start button.
        if (entry == QStringLiteral("Property")) {
            WindowDriver::onModal<SettingWindow1File>([&](SettingWindow1File* dialog) {
                propertyTitle = dialog->windowTitle();
                dialog->StartButton()->click();
            });
        }
        QVERIFY(choose(window, 1, id, entry));
        // The join runs only if the waiting-dialog handler started the thread.
        if (feeder.joinable())
            feeder.join();
        QVERIFY(waited);
        QVERIFY(windowAnswered);
        QVERIFY(stillProbing);
        MediaInfoMap probed;
        QVERIFY(MediaInfo::FindCached(fifo.toStdString(), &probed));
        // A width of 640 shows the prober read the clip that was fed, not something else.
        QCOMPARE(QString::fromStdString(probed.at("Width")), QStringLiteral("640"));

        JobManager::JobPtr job = JobManager::Instance().FindJob(id);
        QVERIFY(job != nullptr);
        if (entry == QStringLiteral("Property")) {
            QCOMPARE(propertyTitle, QStringLiteral("Property"));
            // "Property" only shows the job's settings; it neither starts nor queues the job.
            QVERIFY(!job->IsRunning() && !job->IsQueueing());
        } else {
            // The job runs (its encoder now waits on the pipe) until it is stopped.
            QVERIFY(job->IsRunning() || job->IsQueueing());
            // Stopping the job ends the encoder that is waiting on the pipe before the test
            // leaves.
            JobManager::Instance().StopJob(id);
            QVERIFY(!job->IsRunning());
        }
    }

    // A prober that gives no answer refuses that try with a box and leaves nothing cached; the next
    // try probes again and goes on.
    void entryRefusedWhenTheProbeGaveNoAnswer()
    {
        ++serial;
        // A real 320 by 240 clip, so only the missing prober can make the first try fail.
        const QString input = TestSupport::makeClip(320, 240, false, work.path() + QStringLiteral("/in %1").arg(serial),
                                                    QStringLiteral("clip%1.mp4").arg(serial));
        QVERIFY(!input.isEmpty());
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (work.path() + QStringLiteral("/out %1.mp4").arg(serial)).toStdString(),
                       "96", "h264", ".mp4");
        record->SetStopped(true);
        TestSupport::setLoadOrder(record->GetJobFilePath(), serial);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));

        // The prober path points at a name that does not exist in the work folder, so the probe
        // gets no answer.
        FFprobeUtil::SetProbeExePathOverride((work.path() + QStringLiteral("/no prober")).toStdString());
        WindowDriver::BoxSeen box;
        WindowDriver::answerBox(&box);
        const bool chosen = choose(window, 1, record->GetJobID(), QStringLiteral("Property"));
        // The path is restored before the QVERIFY below, because a failing QVERIFY returns at once
        // and would leave later tests with no prober.
        FFprobeUtil::SetProbeExePathOverride(std::string());
        QVERIFY(chosen);
        QVERIFY(box.shown);
        QCOMPARE(box.text, QStringLiteral("The video could not be read, please try again!"));
        // A failed probe leaves nothing in the cache, so the next try must probe again.
        QVERIFY(!MediaInfo::FindCached(input.toStdString()));
        // The log line ends with the input path after the given prefix.
        QVERIFY(TestSupport::infoLogText().contains(
            QStringLiteral("Widget::slot_propertyAction_trigger, the input could not be probed, nothing done:") + input));

        bool propertyShown = false;
        // The second try runs with the real prober, so the dialog must appear and close through
        // its start button.
        WindowDriver::onModal<SettingWindow1File>([&](SettingWindow1File* dialog) {
            propertyShown = true;
            dialog->StartButton()->click();
        });
        QVERIFY(choose(window, 1, record->GetJobID(), QStringLiteral("Property")));
        QVERIFY(propertyShown);
        // The second probe's result is now in the cache.
        QVERIFY(MediaInfo::FindCached(input.toStdString()));
    }

    // "Transcode again" of a job whose output folder was removed since it was saved makes the folder
    // again and runs the job; where the folder cannot be made, a box names it and the reason, and the
    // job is not started.
    void transcodeAgainMakesTheOutputFolder_data()
    {
        // obstacle says what stands where the output's top folder should be; reason is the
        // expected error text in the box.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        // "removed" has no obstacle: the top folder is simply absent, so the job should make it
        // and run.
        QTest::newRow("removed") << "" << "en" << "";
        QTest::newRow("a file in the way") << "file" << "en" << "Not a directory";
        QTest::newRow("a read-only file system") << "read-only" << "en" << "Read-only file system";
        QTest::newRow("a file in the way, in Chinese") << "file" << "cn" << QStringLiteral("不是文件夹");
        QTest::newRow("a read-only file system, in Chinese") << "read-only" << "cn" << QStringLiteral("文件系统是只读的");
    }

    void transcodeAgainMakesTheOutputFolder()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, language);
        QFETCH(QString, reason);
        ++serial;
        const QString input = TestSupport::makeClip(320, 240, false, work.path() + QStringLiteral("/in %1").arg(serial),
                                                    QStringLiteral("clip%1.mp4").arg(serial));
        QVERIFY(!input.isEmpty());
        // The output folder is one level below top, so a file or read-only mount at top blocks
        // making it.
        const QString top = work.path() + QStringLiteral("/gone %1").arg(serial);
        const QString folder = top + QStringLiteral("/videos");
        auto record = std::make_shared<JobFile>();
        record->Create(input.toStdString(), (folder + QStringLiteral("/clip_output.mp4")).toStdString(), "96", "h264",
                       ".mp4");
        record->SetStopped(true);
        TestSupport::setLoadOrder(record->GetJobFilePath(), serial);
        std::unique_ptr<TestSupport::TmpfsMount> readOnly;
        if (obstacle == QLatin1String("file")) {
            // Opening for writing creates an empty file at top; the file is closed when it goes
            // out of scope.
            QFile file(top);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (obstacle == QLatin1String("read-only")) {
            // The read-only file system is mounted at top; where it cannot be mounted, the row is
            // skipped instead of failing.
            readOnly = TestSupport::TmpfsMount::ReadOnly(top);
            if (!readOnly->mounted)
                QSKIP("no file system can be mounted here");
        }
        const InterfaceLanguage interface(language);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));

        WindowDriver::BoxSeen box;
        WindowDriver::answerBox(&box);
        // The entry is matched in the interface's language through the "Widget" context.
        QVERIFY(choose(window, 1, record->GetJobID(), QCoreApplication::translate("Widget", "Transcode again")));
        JobManager::JobPtr job = JobManager::Instance().FindJob(record->GetJobID());
        QVERIFY(job != nullptr);
        // With nothing in the way, the folder is made and the job starts.
        if (obstacle.isEmpty()) {
            // No box came: its answer must not wait for a later test's box.
            ModalHelper::cancelPending();
            QVERIFY(!box.shown);
            QVERIFY(QFileInfo(folder).isDir());
            // The short clip may finish before this check, so a completed job passes as well as a
            // running one.
            QVERIFY(job->IsRunning() || job->IsCompleted());
            // The job is stopped, so it does not run on into later tests.
            JobManager::Instance().StopJob(record->GetJobID());
            return;
        }
        QVERIFY(box.shown);
        // The Chinese box uses its own layout around the same folder and reason.
        if (language == QLatin1String("cn"))
            QCOMPARE(box.text, QStringLiteral("无法创建输出文件夹 ") + folder + QStringLiteral("：") + reason + QStringLiteral("!"));
        else
            QCOMPARE(box.text, QStringLiteral("The output folder ") + folder + QStringLiteral(" could not be made: ") +
                                   reason + QStringLiteral("!"));
        // The job must not be started, queued or marked failed when the folder cannot be made.
        QVERIFY(!job->IsRunning() && !job->IsQueueing() && !job->IsFailed());
        QCOMPARE(JobManager::Instance().GetRunningJobCount(), 0);
        // Nothing was made at the folder's path, since its top is blocked.
        QVERIFY(!QFileInfo(folder).exists());
    }

    // The rows move while a menu is open: the entry still acts on the job the menu was opened for.
    void entryActsOnTheJobOfTheMenuAfterRowsMoved()
    {
        // Three idle jobs fill rows 0, 1 and 2 in the order they were stored.
        auto a = storeJob(Kind::Idle);
        auto b = storeJob(Kind::Idle);
        auto c = storeJob(Kind::Idle);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        QCOMPARE(window.tables.FindJobRow(JobTable::Transcoding, c->GetJobID()), 2);

        // While the menu of the third row is open, the first job finishes and leaves the table.
        const std::string done = "{\"" + a->GetJobID() + "\":\"0.000000|1.000000\"}";
        // The menu is opened on row 2 for the third job. While it is open, the first job leaves,
        // so the third job moves to row 1 and row 2 no longer exists.
        QVERIFY(choose(window, 1, c->GetJobID(), QStringLiteral("Delete"), nullptr, [&]() {
            window.tables.update_jobsProgress_mainWindowUI(QString::fromStdString(done));
        }));
        QVERIFY(window.tables.FindJobRow(JobTable::Completed, a->GetJobID()) >= 0);
        QVERIFY(window.tables.FindJobRow(JobTable::Recycle, c->GetJobID()) >= 0);
        // The second job now sits in row 0 and was not deleted by the entry.
        QCOMPARE(window.tables.FindJobRow(JobTable::Transcoding, b->GetJobID()), 0);
        QVERIFY(!JobManager::Instance().FindJob(b->GetJobID())->IsDeleted());
        // Only the third job, the one the menu was opened for, went to the bin.
        QVERIFY(JobManager::Instance().FindJob(c->GetJobID())->IsDeleted());
    }

    // The job of the open menu leaves the table itself: its entry then does nothing.
    void entryDoesNothingWhenItsJobLeftTheTable()
    {
        auto a = storeJob(Kind::Idle);
        auto b = storeJob(Kind::Idle);
        JobMenuFixture window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.host));
        // The same progress update, this time for the job whose menu is open.
        const std::string done = "{\"" + a->GetJobID() + "\":\"0.000000|1.000000\"}";
        // The menu is opened on the first job, which leaves the table while the menu is open;
        // "Delete" must then touch no job.
        QVERIFY(choose(window, 1, a->GetJobID(), QStringLiteral("Delete"), nullptr, [&]() {
            window.tables.update_jobsProgress_mainWindowUI(QString::fromStdString(done));
        }));
        QVERIFY(window.tables.FindJobRow(JobTable::Completed, a->GetJobID()) >= 0);
        // The bin stays empty, so the entry did not act on the second job, which now holds row 0.
        QCOMPARE(window.tables.RowCount(JobTable::Recycle), 0);
        QCOMPARE(window.tables.FindJobRow(JobTable::Transcoding, b->GetJobID()), 0);
        QVERIFY(!JobManager::Instance().FindJob(a->GetJobID())->IsDeleted());
        QVERIFY(!JobManager::Instance().FindJob(b->GetJobID())->IsDeleted());
    }
};

VIDMORA_GUI_TEST_MAIN(TestJobMenu)
#include "tst_jobmenu.moc"
