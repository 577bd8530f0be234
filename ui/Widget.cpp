#include "ui/Widget.h"

#include "ui_Widget.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/ThreadInformationMessageBox.h"
#include "Util/Trace.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/UpdateGUIThread.h"
#include "online/ServerLog.h"
#include "ui/AccountArea.h"
#include "ui/AddVideo.h"
#include "ui/CustomTabStyle.h"
#include "ui/DesktopNotifier.h"
#include "ui/DesktopPlatform.h"
#include "ui/FileHandOver.h"
#include "ui/InstallerOffer.h"
#include "ui/JobContextMenu.h"
#include "ui/JobTables.h"
#include "ui/KeepAwake.h"
#include "ui/KeyboardUse.h"
#include "ui/LabelPicture.h"
#include "ui/MainMenu.h"
#include "ui/MsgBoxUtil.h"
#include "ui/MyLabel.h"
#include "ui/WindowClose.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLayout>
#include <QMimeData>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

#include <iterator>

namespace {

QString u8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The notice of a worker thread (the server's start-up notice) is the auto-closing information box.
void showThreadNotice(const std::string& title, const std::string& text)
{
    MsgBoxUtil::AutoCloseInfo(nullptr, title, text);
}

} // namespace

// ---- Construction and destruction --------------------------------------------------------------------

Widget::Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_Widget)
{
    ui->setupUi(this);
    account = new AccountArea(this, ui->lbIcon, ui->lbName, [this]() { relocateGUI(); });
    tables = std::make_unique<JobTables>(ui->tableWidgetRunning, ui->tableWidgetDone, ui->tableWidgetDel,
                                         ui->checkBoxShutdown, this);
    menus = std::make_unique<JobContextMenu>(*tables, this);
    addVideo = std::make_unique<AddVideo>(*tables, this);
    closing = std::make_unique<WindowClose>(*tables, this);
    notifier = std::make_unique<DesktopNotifier>(this, QDBusConnection::sessionBus());
    tables->jobsEnded = [this](const std::vector<std::string>& completed,
                               const std::vector<std::string>& failed) {
        std::vector<DesktopNotifier::EndedJob> ended;
        for (const auto* ids : {&completed, &failed}) {
            for (const std::string& id : *ids) {
                const JobManager::JobPtr job = JobManager::Instance().FindJob(id);
                ended.push_back({job ? job->GetJobFile()->GetInputFile() : id, ids == &completed});
            }
        }
        notifier->JobsEnded(ended);
    };
    setAcceptDrops(true);
    prepareForm();
    CreateMenuLabel(40, 40, true);
    setMinimumSize(800, 600);
    DesktopPlatform::KeepWithinScreen(this);
    load_login_state();
    setWindowTitle(u8(GetAppName()) + QStringLiteral(" v") +
                   u8(StringUtil::short_version(GetVersion())));
    relocateGUI();
    load_outputDir();
    InitJobTables();
    load_existing_jobFile();

    // Owned by the window, which deletes it in its destructor; the thread never ends before that.
    updateThread = new UpdateGUIThread();
    connect(updateThread, &UpdateGUIThread::signal_transcode_progress_update, this,
            &Widget::update_jobsProgress_mainWindowUI);
    updateThread->start(QThread::InheritPriority);

    ui->tableWidgetRunning->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidgetRunning, &QWidget::customContextMenuRequested, this,
            &Widget::slot_tableWidgetRunning_customContextMenuRequested);
    ui->tableWidgetDone->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidgetDone, &QWidget::customContextMenuRequested, this,
            &Widget::slot_tableWidgetDone_customContextMenuRequested);
    ui->tableWidgetDel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidgetDel, &QWidget::customContextMenuRequested, this,
            &Widget::slot_tableWidgetDel_customContextMenuRequested);

    precondition_check();
    check_new_version();

    // From here on a worker thread may ask for a notice on the screen.
    Util::ThreadInformationMessageBox::SetShower(&showThreadNotice);
    startBackgroundSequence();

    keepAwake = std::make_unique<KeepAwake>(QStringLiteral("Transcoding videos"));
}

Widget::~Widget()
{
    // Later starts no longer find a window to open their files in.
    closing->StopTaking();
    keepAwake.reset();
    SetAppQuitting();
    Util::ThreadInformationMessageBox::SetShower(nullptr);
    // The polling thread is stopped and joined here, before main returns and so before the job manager
    // is destroyed at the end of the process: it never meets a manager being destroyed. (The manager's
    // own lifetime gate is for pollers that no window owns; this order never needs it.) The thread's
    // destructor stops it and waits for it.
    delete updateThread;
    updateThread = nullptr;

    // The program may end without a confirmed close (the session ends, SIGTERM): encoders still
    // running would outlive it, so they are stopped here as on a confirmed close.
    if (JobManager::Instance().GetRunningJobCount() > 0)
        StopAllRunningJobs();

    delete ui;
    ui = nullptr;
    delete lbMenu;
    lbMenu = nullptr;
}

// ---- Start-up steps ----------------------------------------------------------------------------------

void Widget::load_login_state()
{
    account->load_login_state();
}

void Widget::load_outputDir()
{
    const std::string outputDir = GetOutputDir();
    LogUtil::LogInfo("Widget::load_outputDir,outputDir:" + outputDir);
    ui->lineEditOutputDir->setText(QStringLiteral(" ") + tr("Output Dir") + QStringLiteral(":    ") + u8(outputDir));
}

void Widget::check_new_version()
{
    const InstallerOffer::Outcome outcome = InstallerOffer::Run(
        GetAppDataDir(), GetVersion(),
        [this](const std::string& current, const std::string& offered, bool forced) {
            // The offer opens centred over the window, which shows only after it: the window takes
            // its place on the screen first.
            DesktopPlatform::PlaceBeforeShowing(this);
            return MsgBoxUtil::AskInstallNewVersion(this, current, offered, forced);
        });
    if (InstallerOffer::EndsProgram(outcome))
        closeSoon();
}

void Widget::closeSoon()
{
    // The construction goes on and main still shows the window; the first tick after the event loop
    // has started closes it and ends the loop.
    hide();
    auto* timer = new QTimer();
    connect(this, &QObject::destroyed, timer, &QObject::deleteLater);
    connect(timer, &QTimer::timeout, this, [this, timer]() {
        timer->stop();
        timer->deleteLater();
        close();
        QCoreApplication::quit();
    });
    timer->start(100);
}

void Widget::startBackgroundSequence()
{
    // The online services' background start sequence (server configuration, start-up notice,
    // start record, crash report, installer download, log expiry), on the thread pool; nothing waits.
    ServerLog::background_operation_new_thread();
}

void Widget::precondition_check()
{
    LogUtil::LogInfo("Widget::precondition_check begin");
    const std::string appDir = OSUtil::AppDir();
    const std::string binDir = OSUtil::PathJoin(appDir, "bin");
    if (!OSUtil::Exists(binDir)) {
        MsgBoxUtil::ShowInformation(this, "DebugInfo",
                                    "bin folder not found, Vidmora will crash when transcoding!");
    } else {
        if (!OSUtil::Exists(OSUtil::PathJoin(binDir, "encoder.exe")))
            MsgBoxUtil::ShowInformation(
                this, "DebugInfo",
                "encoder.exe not found in bin folder, Vidmora will crash when transcoding!");
        if (!OSUtil::Exists(OSUtil::PathJoin(binDir, "mediainfo.exe")))
            MsgBoxUtil::ShowInformation(
                this, "DebugInfo",
                "mediainfo.exe not found in bin folder, Vidmora will crash when transcoding!");
    }
    // The checks for the two libraries that the Windows build loads from its own folder are left out:
    // here the loader resolves shared libraries before the program runs, so a missing one never gets
    // this far.
}

// ---- Form and layout ---------------------------------------------------------------------------------

void Widget::CreateMenuLabel(int width, int height, bool create)
{
    if (create) {
        lbMenu = new MyLabel(this);
        connect(lbMenu, &MyLabel::clicked, this, &Widget::slot_on_lbMenu_clicked);
        lbMenu->setEnabled(true);
        lbMenu->setVisible(true);
    }
    if (lbMenu == nullptr)
        return;
    // Its place is the end of the form's top row, 10 pixels from the right edge.
    lbMenu->setFixedSize(width, height);
    if (create) {
        ui->topRow->addWidget(lbMenu);
        // Tab follows the screen: the top row ending with the menu icon, the tabs and their tables,
        // the bottom row, and round again. The form makes the tab widget first; the top row is moved
        // behind the bottom row, which closes the same round. (Qt moves a compound widget such as the
        // tab widget without the inner parts of its tables, and Shift+Tab would then stray.)
        QWidget* order[] = {ui->checkBoxShutdown, ui->btnAdd1File, ui->btnAddNFile, ui->btnTest1,
                            ui->btnLogin, lbMenu};
        for (std::size_t i = 1; i < std::size(order); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        // The round begins where the screen does when the window opens: "Add Video".
        ui->btnAdd1File->setFocus(Qt::OtherFocusReason);
        lbMenu->setToolTip(tr("Menu"));
        const QImage picture(QStringLiteral("icon/menu.png"));
        if (!picture.isNull())
            LabelPicture::Show(lbMenu, picture);
        lbMenu->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    lbMenu->show();
}

void Widget::prepareForm()
{
    // What the form keeps for the window's lifetime; the layout pass only places and sizes.
    if (!IsDebugMode()) {
        ui->btnAddNFile->setEnabled(false);
        ui->btnAddNFile->hide();
        ui->btnTest1->setEnabled(false);
        ui->btnTest1->hide();
    }

    QFont nameFont(QStringLiteral("SimSun"), 11, 75);
    ui->lbName->setFont(nameFont);
    ui->lbName->setTextFormat(Qt::PlainText);
    ui->lbName->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    QSizePolicy avatarPolicy = ui->lbIcon->sizePolicy();
    avatarPolicy.setRetainSizeWhenHidden(true);
    ui->lbIcon->setSizePolicy(avatarPolicy);

    tabStyle = std::make_unique<CustomTabStyle>();
    ui->tabWidget->tabBar()->setStyle(tabStyle.get());
    ui->tabWidget->setTabPosition(QTabWidget::West);
    // The tabs stand one above the other: Up and Down move between them (Left and Right still do).
    KeyboardUse::MoveTabsWithUpDown(ui->tabWidget->tabBar());
    // Return and Enter press the window's push buttons, as Space does.
    for (QPushButton* button : {ui->btnAdd1File, ui->btnAddNFile, ui->btnTest1, ui->btnLogin, ui->btnChangeOutput})
        KeyboardUse::PressWithEnter(button);
    const QString tabTexts[3] = {tr("Transcoding"), tr("Completed"), tr("RecycleBin")};
    while (ui->tabWidget->count() > 3)
        ui->tabWidget->removeTab(ui->tabWidget->count() - 1);
    for (int i = 0; i < 3; ++i) {
        if (i < ui->tabWidget->count())
            ui->tabWidget->setTabText(i, tabTexts[i]);
        else
            ui->tabWidget->addTab(new QWidget(), tabTexts[i]);
    }
    for (QTableWidget* t : {ui->tableWidgetRunning, ui->tableWidgetDone, ui->tableWidgetDel})
        t->setSelectionMode(QAbstractItemView::SingleSelection);

    ui->lineEditOutputDir->setEnabled(false);
    ui->lineEditOutputDir->setFont(QFont(QStringLiteral("微软雅黑"), 12, 75));

    const std::string language = GetLanguage();
    if (language == "en") {
        ui->checkBoxShutdown->setText(QStringLiteral("Shutdown computer\nafter transcoding"));
        // Two lines of Latin text beside the box in 135 x 30 need a point less than the interface's 9.
        QFont font = ui->checkBoxShutdown->font();
        font.setPointSize(8);
        ui->checkBoxShutdown->setFont(font);
    } else if (language == "cn") {
        ui->checkBoxShutdown->setText(tr("Shutdown computer after transcoding"));
    }
}

void Widget::relocateGUI()
{
    // Places and sizes only: it runs on every resize. The form's layouts keep the top row (the add
    // buttons, the account area and the menu icon) and the bottom row (output folder, "Change", the
    // shutdown box) in place; the tab widget, two pixels wider than the window, and its tables are
    // placed here. The account area's texts and tool tips are set when the login state changes
    // (AccountArea), not here.
    const int w = width();
    const int h = height();

    // Which half of the account area shows follows the login state. The avatar keeps its place while
    // hidden, so the login button stands where the logged-in labels end.
    const bool loggedIn = IsLoggedIn();
    ui->btnLogin->setEnabled(!loggedIn);
    ui->btnLogin->setVisible(!loggedIn);
    ui->lbIcon->setEnabled(loggedIn);
    ui->lbIcon->setVisible(loggedIn);
    ui->lbName->setEnabled(loggedIn);
    ui->lbName->setVisible(loggedIn);
    // The name label ends 3 pixels before the avatar; the login button ends where the avatar begins.
    ui->accountNameGap->changeSize(loggedIn ? 3 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    ui->topRow->invalidate();

    ui->tabWidget->setGeometry(0, 50, w + 2, h - 89);
    for (QWidget* page : {ui->tabRunning, ui->tabDone, ui->tabDel})
        page->resize(w + 2, h - 89);
    for (QTableWidget* t : {ui->tableWidgetRunning, ui->tableWidgetDone, ui->tableWidgetDel})
        t->setGeometry(0, 0, w - 98, h - 89);

    // A swap of the account area is placed now, not at the next turn of the event loop.
    layout()->activate();
    LogUtil::LogInfo("Widget::relocateGUI end.");
}

void Widget::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event);
    relocateGUI();
}

// ---- Closing -----------------------------------------------------------------------------------------

void Widget::closeEvent(QCloseEvent* event)
{
    closing->Decide(event);
}

// ---- Files given to the program: the command line, later starts and drops ----------------------------

void Widget::OpenFiles(const QStringList& paths)
{
    addVideo->AddFiles(paths);
}

bool Widget::IsAddingIdle() const
{
    return addVideo->IsIdle();
}

void Widget::AcceptHandOver(FileHandOver* from)
{
    closing->Watch(from);
    auto open = [this, from]() {
        const QStringList files = from->TakeFiles();
        if (files.isEmpty())
            return;
        closing->FilesHandedOver();
        BringToFront();
        OpenFiles(files);
    };
    connect(from, &FileHandOver::filesArrived, this, open);
    from->SetTaking(true);
    open();
}

void Widget::BringToFront()
{
    DesktopPlatform::BringToFront(this);
}

void Widget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Widget::dropEvent(QDropEvent* event)
{
    const QStringList files = AddVideo::DroppedFiles(event->mimeData()->urls());
    event->acceptProposedAction();
    LogUtil::LogInfo("Widget::dropEvent, files dropped:" + std::to_string(files.size()));
    OpenFiles(files);
}

// ---- Debug-only buttons ------------------------------------------------------------------------------

void Widget::on_btnAddNFile_clicked()
{
    Util::Trace("test1");
}

void Widget::on_btnTest1_clicked()
{
    // Developer hook; shown only in debug builds.
}

// ---- Adding a video, the job tables and the job context menus: forwarded to their classes ----------

void Widget::on_btnAdd1File_clicked()
{
    addVideo->on_btnAdd1File_clicked();
}

void Widget::InitJobTables()
{
    tables->InitJobTables();
}

void Widget::load_existing_jobFile()
{
    tables->load_existing_jobFile();
}

int Widget::UIOp_GetJobRow_Running(const std::string& jobID) const
{
    return tables->FindJobRow(JobTable::Transcoding, jobID);
}

int Widget::UIOp_GetJobRow_Completed(const std::string& jobID) const
{
    return tables->FindJobRow(JobTable::Completed, jobID);
}

int Widget::UIOp_GetJobRow_Del(const std::string& jobID) const
{
    return tables->FindJobRow(JobTable::Recycle, jobID);
}

std::string Widget::UIOp_GetJobID(JobTable table, int row) const
{
    return tables->GetJobID(table, row);
}

void Widget::UIOp_AddJobToRunning(const std::shared_ptr<JobFile>& jobFile)
{
    tables->AddJobToRunning(jobFile);
}

void Widget::UIOp_AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile)
{
    tables->AddJobToCompleted(jobFile);
}

void Widget::UIOp_AddJobToDel(const std::shared_ptr<JobFile>& jobFile)
{
    tables->AddJobToDel(jobFile);
}

void Widget::UIOp_UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                                    const std::string& progress)
{
    tables->UpdateJobProgress(jobID, remaining, progress);
}

void Widget::UIOp_JobDone(const std::string& jobID)
{
    tables->JobDone(jobID);
}

QString Widget::FormatTimeRemaining(const std::string& remaining)
{
    return JobTables::FormatTimeRemaining(remaining);
}

QString Widget::FormatProgress(const std::string& progress)
{
    return JobTables::FormatProgress(progress);
}

void Widget::update_jobsProgress_mainWindowUI(QString jsonStr)
{
    tables->update_jobsProgress_mainWindowUI(jsonStr);
}

int Widget::UIOp_GetRowCount_Running() const
{
    return tables->RowCount(JobTable::Transcoding);
}

int Widget::UIOp_GetRowCount_Completed() const
{
    return tables->RowCount(JobTable::Completed);
}

int Widget::UIOp_GetRowCount_Del() const
{
    return tables->RowCount(JobTable::Recycle);
}

StringMap Widget::GetJobCounts() const
{
    return tables->GetJobCounts();
}

void Widget::StopAllRunningJobs()
{
    tables->StopAllRunningJobs();
}

void Widget::slot_tableWidgetRunning_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetRunning_customContextMenuRequested begin.");
    ShowJobContextMenu(JobTable::Transcoding, pos);
}

void Widget::slot_tableWidgetDone_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetDone_customContextMenuRequested begin.");
    ShowJobContextMenu(JobTable::Completed, pos);
}

void Widget::slot_tableWidgetDel_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetDel_customContextMenuRequested begin.");
    ShowJobContextMenu(JobTable::Recycle, pos);
}

void Widget::ShowJobContextMenu(JobTable table, const QPoint& point)
{
    menus->ShowJobContextMenu(table, point);
}

void Widget::slot_openInputAction_trigger()
{
    menus->slot_openInputAction_trigger();
}

void Widget::slot_openOutputAction_trigger()
{
    menus->slot_openOutputAction_trigger();
}

void Widget::slot_startAction_trigger()
{
    menus->slot_startAction_trigger();
}

void Widget::slot_stopAction_trigger()
{
    menus->slot_stopAction_trigger();
}

void Widget::slot_delAction_trigger()
{
    menus->slot_delAction_trigger();
}

void Widget::slot_totalDelAction_trigger()
{
    menus->slot_totalDelAction_trigger();
}

void Widget::slot_delAllAction_trigger()
{
    menus->slot_delAllAction_trigger();
}

void Widget::slot_propertyAction_trigger()
{
    menus->slot_propertyAction_trigger();
}

// ---- Main menu, account and output folder ------------------------------------------------------------

void Widget::slot_on_lbMenu_clicked()
{
    MainMenu::Run(this, lbMenu != nullptr && lbMenu->PressedFromKeyboard() ? lbMenu : nullptr);
}

void Widget::slot_loginAction_trigger()
{
    account->slot_loginAction_trigger();
}

void Widget::slot_DIDAction_trigger()
{
    MainMenu::ShowDeviceIdDialog(this);
}

void Widget::slot_supportAction_trigger()
{
    MainMenu::ShowSupport(this);
}

void Widget::slot_aboutAction_trigger()
{
    MainMenu::ShowAbout(this);
}

void Widget::on_btnChangeOutput_clicked()
{
    LogUtil::LogInfo("Widget::on_btnChangeOutput_clicked, begin.");
    QFileDialog dialog(this);
    dialog.setWindowTitle(tr("Select an output dir"));
    dialog.setDirectory(DesktopPlatform::OutputFolderDialogStart(GetOutputDir()));
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string outputDir = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    ui->lineEditOutputDir->setText(QStringLiteral(" ") + tr("Output Dir") + QStringLiteral(":    ") + u8(outputDir));
    UserSettings::instance().SetOutputDir(outputDir);
    LogUtil::LogInfo("Widget::on_btnChangeOutput_clicked, new outputDir:" + outputDir);
}

void Widget::on_btnLogin_clicked()
{
    wechat_login();
}

void Widget::wechat_login()
{
    account->wechat_login();
}

void Widget::user_logout()
{
    account->user_logout();
}
