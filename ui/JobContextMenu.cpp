#include "ui/JobContextMenu.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "engine/JobFile.h"
#include "engine/JobV3.h"
#include "engine/MediaInfo.h"
#include "ui/DesktopPlatform.h"
#include "ui/JobMenuRules.h"
#include "ui/JobTables.h"
#include "ui/MsgBoxUtil.h"
#include "ui/OutputFolderMaker.h"
#include "ui/SettingWindow1File.h"
#include "ui/WaitingLoadingFile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

#include <vector>

using Util::Trace;

namespace {

constexpr JobTable kTables[] = {JobTable::Transcoding, JobTable::Completed, JobTable::Recycle};

// A context menu asked for from the keyboard (the menu key) reaches the table with the focus as an
// event of its own. Left to Qt, it would become the same request as a right click, and the menu
// would open at the mouse pointer, wherever that is. Desktops also ask for it with Shift+F10, which
// Qt passes on as a plain key: it opens the same menu, at the current row too.
class KeyboardMenuRequests : public QObject
{
public:
    KeyboardMenuRequests(JobContextMenu& menus, JobTables& tables)
        : menus(menus)
        , tables(tables)
    {
        for (JobTable table : kTables) {
            if (QTableWidget* t = tables.Table(table)) {
                t->installEventFilter(this);
                t->viewport()->installEventFilter(this);
            }
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool menuKey = event->type() == QEvent::ContextMenu &&
                             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
        if (!menuKey && !isShiftF10(event))
            return false;
        for (JobTable table : kTables) {
            QTableWidget* t = tables.Table(table);
            if (t != nullptr && (watched == t || watched == t->viewport())) {
                event->accept();
                menus.ShowJobContextMenuForCurrentRow(table);
                return true;
            }
        }
        return false;
    }

private:
    static bool isShiftF10(QEvent* event)
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
               !key->isAutoRepeat();
    }

    JobContextMenu& menus;
    JobTables& tables;
};

} // namespace

JobContextMenu::JobContextMenu(JobTables& tables, QWidget* window)
    : tables(tables)
    , window(window)
    , keyboardRequests(std::make_unique<KeyboardMenuRequests>(*this, tables))
{
}

JobContextMenu::~JobContextMenu() = default;

void JobContextMenu::ShowJobContextMenu(JobTable tableNumber, const QPoint& point)
{
    QTableWidget* t = tables.Table(tableNumber);
    if (t == nullptr)
        return;
    const QModelIndex index = t->indexAt(point);
    // A click beside the rows opens no menu.
    if (!index.isValid() || t->item(index.row(), index.column()) == nullptr)
        return;
    runMenu(tableNumber, index.row(), QCursor::pos());
}

void JobContextMenu::ShowJobContextMenuForCurrentRow(JobTable tableNumber)
{
    QTableWidget* t = tables.Table(tableNumber);
    if (t == nullptr)
        return;
    QModelIndex current = t->currentIndex();
    if (!current.isValid())
        return;
    // The JobID's column is hidden: the menu opens over the row's file name then.
    if (t->isColumnHidden(current.column()))
        current = t->model()->index(current.row(), 1);
    if (!current.isValid() || t->item(current.row(), current.column()) == nullptr)
        return;
    LogUtil::LogInfo("Widget, the job context menu asked for from the keyboard, row " +
                     std::to_string(current.row()));
    // The row the menu acts on is the one that shows selected, as after a right click; with Shift
    // still held (Shift+F10) too, which selectRow() would take as extending a selection.
    t->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    t->scrollTo(current);
    const QRect cell = t->visualRect(current);
    runMenu(tableNumber, current.row(), t->viewport()->mapToGlobal(cell.center()));
}

void JobContextMenu::runMenu(JobTable tableNumber, int row, const QPoint& at)
{
    const std::string jobID = tables.GetJobID(tableNumber, row);
    if (jobID.empty())
        return;
    JobManager::JobPtr job = JobManager::Instance().FindJob(jobID);
    if (!job)
        return;

    const bool busy = job->IsRunning() || job->IsQueueing();
    const auto enabled = JobMenuRules::Enabled(tableNumber, busy, job->GetJobFile()->IsDeleted());

    struct Entry
    {
        QString text;
        void (JobContextMenu::*slot)();
    };
    const Entry entries[JobMenuRules::EntryCount] = {
        {tr("Show input in Explorer"), &JobContextMenu::slot_openInputAction_trigger},
        {tr("Show output in Explorer"), &JobContextMenu::slot_openOutputAction_trigger},
        {tr("Transcode again"), &JobContextMenu::slot_startAction_trigger},
        {tr("Stop transcoding"), &JobContextMenu::slot_stopAction_trigger},
        {tr("Delete"), &JobContextMenu::slot_delAction_trigger},
        {tr("Delete completely"), &JobContextMenu::slot_totalDelAction_trigger},
        {tr("Empty Recycle Bin"), &JobContextMenu::slot_delAllAction_trigger},
        {tr("Property"), &JobContextMenu::slot_propertyAction_trigger},
    };

    QMenu menu;
    std::vector<QAction*> actions;
    for (int i = 0; i < JobMenuRules::EntryCount; ++i) {
        auto* action = new QAction(entries[i].text, window);
        action->setEnabled(enabled[i]);
        actions.push_back(action);
    }
    menuTable = tableNumber;
    menuRow = row;
    menuJobID = jobID;
    for (int i = 0; i < JobMenuRules::EntryCount; ++i) {
        const auto slot = entries[i].slot;
        QObject::connect(actions[i], &QAction::triggered, window, [this, slot]() { (this->*slot)(); });
        menu.addAction(actions[i]);
    }
    menu.exec(at);
    for (QAction* action : actions)
        delete action;
}

JobManager::JobPtr JobContextMenu::jobOfMenu()
{
    QTableWidget* t = tables.Table(menuTable);
    if (t == nullptr || menuJobID.empty())
        return nullptr;
    const int row = tables.FindJobRow(menuTable, menuJobID);
    if (row < 0) {
        Trace("Widget, the job of the menu has left its table:" + menuJobID);
        return nullptr;
    }
    menuRow = row;
    const std::string jobID = tables.GetJobID(menuTable, row);
    if (jobID.empty())
        return nullptr;
    return JobManager::Instance().FindJob(jobID);
}

void JobContextMenu::slot_openInputAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_openInputAction_trigger, begin.");
    if (JobManager::JobPtr job = jobOfMenu())
        openFolder(OSUtil::DirName(job->GetJobFile()->GetInputFile()), false);
}

void JobContextMenu::slot_openOutputAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_openOutputAction_trigger, begin.");
    if (JobManager::JobPtr job = jobOfMenu())
        openFolder(OSUtil::DirName(job->GetJobFile()->GetOutputFile()), true);
}

void JobContextMenu::openFolder(const std::string& folder, bool output)
{
    if (QFileInfo(QString::fromStdString(folder)).isDir()) {
        OSUtil::OpenFolder(folder);
        return;
    }
    // The file manager would fail on it without a word on the screen.
    LogUtil::LogInfo(std::string("Widget, the ") + (output ? "output" : "input") +
                     " folder no longer exists, not shown:" + folder);
    // The reason first: the path may be long.
    const QString text = (output ? tr("The output folder no longer exists: %1")
                                 : tr("The input folder no longer exists: %1"))
                             .arg(QString::fromStdString(folder));
    MsgBoxUtil::ShowInformation(window, tr("Information").toStdString(), text.toStdString());
}

void JobContextMenu::slot_startAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_startAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    // The poller may have started the job since the menu opened.
    if (job->IsRunning() || job->IsQueueing()) {
        Trace("Widget::slot_startAction_trigger, the job is busy:" + menuJobID);
        return;
    }
    if (menuTable != JobTable::Transcoding) {
        Trace("Widget::slot_startAction_trigger, not offered in table " + StringUtil::int_to_str(int(menuTable)));
        return;
    }
    // Building the command reads the input's probe; a job loaded at start-up has none yet.
    const std::string jobID = menuJobID;
    if (!probeUnderWaitingDialog("slot_startAction_trigger", job->GetJobFile()->GetInputFile()))
        return;
    // The tables went on changing while the dialog showed.
    job = jobOfMenu();
    if (!job || job->IsRunning() || job->IsQueueing() || menuJobID != jobID) {
        Trace("Widget::slot_startAction_trigger, the job left its table or became busy:" + jobID);
        return;
    }
    // A run into a folder that cannot be made would only fail; the box says why instead.
    if (!OutputFolderMaker::MakeFor(window, job->GetJobFile()->GetOutputFile(), jobID))
        return;
    // The row stays as it is; the next snapshots fill its cells. The engine refuses a job whose last
    // encoder has not ended yet (a stop gave up waiting for it), or whose completion a snapshot has
    // just reported, as the other entries refuse a busy job.
    if (!JobManager::Instance().RunJob(jobID)) {
        Trace("Widget::slot_startAction_trigger, the engine did not run the job again:" + jobID);
        MsgBoxUtil::InfoTranscodeOngoing(window);
    }
}

bool JobContextMenu::probeUnderWaitingDialog(const char* slotName, const std::string& input)
{
    if (MediaInfo::FindCached(input))
        return true;
    // The prober may take long on a slow or stalled input: it runs on the pool while the waiting
    // dialog shows, never on the window's thread.
    {
        WaitingLoadingFile waiting(nullptr, input);
        waiting.exec();
    }
    if (MediaInfo::FindCached(input))
        return true;
    // The prober gave no answer (the reason is in the log); the next try probes again.
    LogUtil::LogInfo(std::string("Widget::") + slotName + ", the input could not be probed, nothing done:" + input);
    MsgBoxUtil::InfoVideoNotReadable(window);
    return false;
}

void JobContextMenu::slot_stopAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_stopAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    if (menuTable != JobTable::Transcoding) {
        Trace("Widget::slot_stopAction_trigger, not offered in table " + StringUtil::int_to_str(int(menuTable)));
        return;
    }
    if (!(job->IsRunning() || job->IsQueueing())) {
        Trace("Widget::slot_stopAction_trigger, the job is not busy:" + menuJobID);
        return;
    }
    const std::string jobID = menuJobID;
    JobManager::Instance().StopJob(jobID);
    const std::string stopped = tr("stopped").toStdString();
    tables.UpdateJobProgress(jobID, stopped, stopped);
}

void JobContextMenu::slot_delAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_delAction_trigger, begin.");
    if (menuTable == JobTable::Recycle)
        return;
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    std::shared_ptr<JobFile> record = job->GetJobFile();
    if (record->IsDeleted()) {
        Trace("Widget::slot_delAction_trigger, already deleted:" + menuJobID);
        return;
    }
    if (job->IsRunning() || job->IsQueueing()) {
        MsgBoxUtil::InfoTranscodeOngoing(window);
        return;
    }
    tables.Table(menuTable)->removeRow(menuRow);
    tables.AddJobToDel(record);
    job->SetDeleted(true);
}

void JobContextMenu::slot_totalDelAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_totalDelAction_trigger, begin.");
    if (menuTable != JobTable::Recycle) {
        Trace("Widget::slot_totalDelAction_trigger, not offered in table " + StringUtil::int_to_str(int(menuTable)));
        return;
    }
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    if (job->IsRunning() || job->IsQueueing()) {
        MsgBoxUtil::InfoTranscodeOngoing(window);
        return;
    }
    const MsgBoxUtil::TotalDeleteAnswer answer = MsgBoxUtil::ConfirmTotalDelete(window);
    if (!answer.confirmed)
        return;
    const std::string jobID = menuJobID;
    // Found again: the box was open for a while.
    const int row = tables.FindJobRow(JobTable::Recycle, jobID);
    if (row >= 0)
        tables.Table(JobTable::Recycle)->removeRow(row);
    JobManager::Instance().TotalDelete(jobID, answer.deleteOutput);
}

void JobContextMenu::slot_delAllAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_delAllAction_trigger, begin.");
    if (menuTable != JobTable::Recycle) {
        Trace("Widget::slot_delAllAction_trigger, not offered in table " + StringUtil::int_to_str(int(menuTable)));
        return;
    }
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("QObject", "Empty Recycle Bin"),
                    QCoreApplication::translate("QObject", "Are you sure to empty the recyle bin") +
                        QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    box.setTextFormat(Qt::PlainText);
    if (MsgBoxUtil::Exec(box, window) != QMessageBox::Yes)
        return;

    JobManager& manager = JobManager::Instance();
    for (int row = tables.Table(JobTable::Recycle)->rowCount() - 1; row >= 0; --row) {
        const std::string jobID = tables.GetJobID(JobTable::Recycle, row);
        if (jobID.empty()) {
            Trace("Widget::slot_delAllAction_trigger, no job in row " + StringUtil::int_to_str(row));
            continue;
        }
        JobManager::JobPtr job = manager.FindJob(jobID);
        if (!job) {
            Trace("Widget::slot_delAllAction_trigger, unknown job in row " + StringUtil::int_to_str(row));
            continue;
        }
        if (job->IsRunning() || job->IsQueueing()) {
            MsgBoxUtil::InfoTranscodeOngoing(window);
            return;
        }
        tables.Table(JobTable::Recycle)->removeRow(row);
        // Emptying the bin never takes the outputs with it.
        manager.TotalDelete(jobID, false);
    }
    LogUtil::LogInfo("Widget::slot_delAllAction_trigger, end.");
}

void JobContextMenu::slot_propertyAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_propertyAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    // The dialog shows what the probe says of the input.
    const std::string input = job->GetJobFile()->GetInputFile();
    if (!probeUnderWaitingDialog("slot_propertyAction_trigger", input))
        return;
    SettingWindow1File property(nullptr, input, std::string(), true, job->GetJobFile()->GetJobID());
    property.setWindowTitle(tr("Property"));
    DesktopPlatform::KeepAboveWindow(&property, window);
    property.exec();
}
