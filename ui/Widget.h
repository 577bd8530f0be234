#pragma once
// The program's main window: three job tables on tabs at the left (transcoding, completed, recycle
// bin), the add button at the top, the account area and the menu icon at the top right, and the output
// folder with the shutdown option along the bottom. Its constructor runs the whole start-up of the
// interface; see Widget.cpp for the order.
//
// The window keeps the frame: the form, the layout pass and start-up. The job tables (JobTables), the
// job context menus (JobContextMenu), the road of a new video (AddVideo) and the close (WindowClose:
// the question, the stop of every job, what later starts are told meanwhile) are classes of their
// own; the window's operations of the same names forward to them. Files dropped on the window and
// files handed over by later starts go the road of a new video too; jobs that end while the window
// is in the background are told in a desktop notification (DesktopNotifier).

#include "Util/StringMap.h"
#include "ui/JobTable.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

class AccountArea;
class AddVideo;
class CustomTabStyle;
class DesktopNotifier;
class FileHandOver;
class JobContextMenu;
class JobFile;
class JobTables;
class KeepAwake;
class MyLabel;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QResizeEvent;
class UpdateGUIThread;
class Ui_Widget;
class WindowClose;

class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget* parent = nullptr);
    ~Widget() override;

    // ---- Job tables: transcoding, completed, recycle bin ----
    int UIOp_GetJobRow_Running(const std::string& jobID) const;
    int UIOp_GetJobRow_Completed(const std::string& jobID) const;
    int UIOp_GetJobRow_Del(const std::string& jobID) const;
    // The JobID of a row; empty when the row has no item in its hidden first column.
    std::string UIOp_GetJobID(JobTable table, int row) const;
    void UIOp_AddJobToRunning(const std::shared_ptr<JobFile>& jobFile);
    void UIOp_AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile);
    void UIOp_AddJobToDel(const std::shared_ptr<JobFile>& jobFile);
    void UIOp_UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                                const std::string& progress);
    void UIOp_JobDone(const std::string& jobID);

    // Cell texts of the progress columns.
    static QString FormatTimeRemaining(const std::string& remaining);
    static QString FormatProgress(const std::string& progress);

    // Kept for debugging.
    int UIOp_GetRowCount_Running() const;
    int UIOp_GetRowCount_Completed() const;
    int UIOp_GetRowCount_Del() const;
    StringMap GetJobCounts() const;

    // Stops every running or queued job of the transcoding table, all together; returns once every
    // encoder has ended.
    void StopAllRunningJobs();

    // Opens the job context menu of that table for the row under the point (viewport coordinates)
    // and runs it; the chosen entry's slot runs before this returns.
    void ShowJobContextMenu(JobTable table, const QPoint& point);

    // Absolute paths of videos given to the program: each goes the road of a new video in turn, from
    // the event loop, after whatever road is under way (AddVideo::AddFiles).
    void OpenFiles(const QStringList& paths);
    // Files that later starts of the program hand over are opened as above, and the window comes to
    // the front for them. Files handed over before this call are opened now. While the close is
    // asked about, and once it is accepted, later starts keep their files (WindowClose).
    void AcceptHandOver(FileHandOver* handOver);
    // Shows the window, restored and on top, and makes it the active window (DesktopPlatform).
    void BringToFront();
    // True while no road of a new video runs and no file waits for one.
    bool IsAddingIdle() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The close: WindowClose decides it.
    void closeEvent(QCloseEvent* event) override;
    // Dropped files go the road of a new video in turn; folders and other addresses are ignored.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public slots:
    // "Add Video": file dialog, probe under the waiting dialog, refusals, settings dialog, new job.
    void on_btnAdd1File_clicked();
    void on_btnAddNFile_clicked();
    void update_jobsProgress_mainWindowUI(QString jsonStr);

    // The job context menus of the three tables and their eight entries.
    void slot_tableWidgetRunning_customContextMenuRequested(const QPoint& pos);
    void slot_tableWidgetDone_customContextMenuRequested(const QPoint& pos);
    void slot_tableWidgetDel_customContextMenuRequested(const QPoint& pos);
    void slot_openInputAction_trigger();
    void slot_openOutputAction_trigger();
    void slot_startAction_trigger();
    void slot_stopAction_trigger();
    void slot_delAction_trigger();
    void slot_totalDelAction_trigger();
    void slot_delAllAction_trigger();
    void slot_propertyAction_trigger();

    // The main menu behind the menu icon and its entries.
    void slot_on_lbMenu_clicked();
    void slot_loginAction_trigger();
    void slot_DIDAction_trigger();
    void slot_supportAction_trigger();
    void slot_aboutAction_trigger();

    // "Change": picks another output folder and stores it in the user settings.
    void on_btnChangeOutput_clicked();
    void on_btnTest1_clicked();
    // Logging in.
    void on_btnLogin_clicked();

private:
    // Form, layout and menu icon. The form's fonts, texts, styles and fixed settings are set once; the
    // layout pass only places and sizes.
    void prepareForm();
    void relocateGUI();
    void CreateMenuLabel(int width, int height, bool create);

    // Start-up steps.
    void load_login_state();
    // The account (AccountArea): the QR-code login and the logout.
    void wechat_login();
    void user_logout();
    void load_outputDir();
    void InitJobTables();
    void load_existing_jobFile();
    void precondition_check();
    void check_new_version();
    void startBackgroundSequence();

    // Ends the program shortly after the event loop has started (the installer offer ended it).
    void closeSoon();

    Ui_Widget* ui = nullptr;
    UpdateGUIThread* updateThread = nullptr;
    MyLabel* lbMenu = nullptr;
    AccountArea* account = nullptr;
    std::unique_ptr<CustomTabStyle> tabStyle;
    std::unique_ptr<KeepAwake> keepAwake;
    std::unique_ptr<JobTables> tables;
    std::unique_ptr<JobContextMenu> menus;
    std::unique_ptr<AddVideo> addVideo;
    std::unique_ptr<DesktopNotifier> notifier;
    std::unique_ptr<WindowClose> closing;
};
