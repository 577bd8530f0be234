#include "Widget.h"

#include "ui_Widget.h"

#include "AddVideoRules.h"
#include "ui/AccountArea.h"
#include "ui/MainMenu.h"
#include "AppGlobals.h"
#include "CustomTabStyle.h"
#include "DesktopPlatform.h"
#include "InstallerOffer.h"
#include "JobFile.h"
#include "JobManager.h"
#include "JobV3.h"
#include "JobsProgress.h"
#include "KeepAwake.h"
#include "JobMenuRules.h"
#include "LogUtil.h"
#include "MediaInfo.h"
#include "MsgBoxUtil.h"
#include "MyLabel.h"
#include "OSUtil.h"
#include "ServerLog.h"
#include "SettingWindow1File.h"
#include "StringUtil.h"
#include "ThreadInformationMessageBox.h"
#include "TxtUtil.h"
#include "UpdateGUIThread.h"
#include "UserSettings.h"
#include "WaitingLoadingFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTabBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

void trace(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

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
    CreateMenuLabel(40, 40, true);
    setMinimumSize(800, 600);
    load_login_state();
    setWindowTitle(u8(GetAppName()) + QStringLiteral(" v") +
                   u8(StringUtil::short_version(GetVersion())));
    relocateGUI();
    load_outputDir();
    InitJobTables();
    load_existing_jobFile();

    updateThread = new UpdateGUIThread();
    connect(updateThread, &QThread::finished, updateThread, &QObject::deleteLater);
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
    keepAwake.reset();
    SetAppQuitting();
    Util::ThreadInformationMessageBox::SetShower(nullptr);
    stopPolling();

    // The program may end without a confirmed close (the session ends, SIGTERM): encoders still
    // running would outlive it, so they are stopped here as on a confirmed close.
    if (JobManager::Instance().GetRunningJobCount() > 0)
        StopAllRunningJobs();

    delete ui;
    ui = nullptr;
    delete lbMenu;
    lbMenu = nullptr;
}

void Widget::stopPolling()
{
    if (updateThread == nullptr)
        return;
    // Joined here, before main returns, so that the thread never outlives the job manager.
    updateThread->stop();
    delete updateThread;
    updateThread = nullptr;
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
    lbMenu->move(this->width() - width - 10, 5);
    lbMenu->resize(width, height);
    lbMenu->setToolTip(tr("Menu"));
    if (create) {
        QPixmap pixmap(QStringLiteral("icon/menu.png"));
        if (!pixmap.isNull())
            lbMenu->setPixmap(
                pixmap.scaled(lbMenu->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        lbMenu->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    lbMenu->show();
}

void Widget::relocateGUI()
{
    const int w = width();
    const int h = height();

    ui->btnAdd1File->move(10, 10);
    ui->btnAdd1File->resize(100, 30);
    ui->btnAddNFile->move(130, 10);
    ui->btnAddNFile->resize(100, 30);
    ui->btnTest1->move(250, 10);
    ui->btnTest1->resize(50, 30);
    if (!IsDebugMode()) {
        ui->btnAddNFile->setEnabled(false);
        ui->btnAddNFile->hide();
        ui->btnTest1->setEnabled(false);
        ui->btnTest1->hide();
    }

    if (!IsLoggedIn()) {
        ui->lbIcon->setEnabled(false);
        ui->lbIcon->hide();
        ui->lbName->setEnabled(false);
        ui->lbName->hide();
        ui->btnLogin->setEnabled(true);
        ui->btnLogin->show();
        CreateMenuLabel(40, 40, false);
        ui->btnLogin->move(w - 250, 10);
        ui->btnLogin->resize(100, 30);
    } else {
        ui->btnLogin->setEnabled(false);
        ui->btnLogin->hide();
        ui->lbIcon->setEnabled(true);
        ui->lbIcon->show();
        ui->lbName->setEnabled(true);
        ui->lbName->show();
        CreateMenuLabel(40, 40, false);
        ui->lbIcon->move(w - 150, 10);
        ui->lbIcon->resize(30, 30);
        QFont nameFont(QStringLiteral("SimSun"), 11, 75);
        ui->lbName->setFont(nameFont);
        ui->lbName->setTextFormat(Qt::PlainText);
        ui->lbName->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
        ui->lbName->move(w - 253, 10);
        ui->lbName->resize(100, 30);
        const std::string nickname =
            TxtUtil::ReadUtf8File(OSUtil::PathJoin(GetAppDataDir(), GetNicknameFileName()));
        // The nickname is chosen by whoever logs in: shown as plain text, never as markup.
        const QString tip = nickname.empty()
                                ? QString()
                                : Qt::convertFromPlainText(u8(nickname), Qt::WhiteSpaceNormal);
        ui->lbIcon->setToolTip(tip);
        ui->lbName->setToolTip(tip);
    }

    ui->tabWidget->move(0, 50);
    ui->tabWidget->resize(w + 2, h - 89);
    ui->tabRunning->resize(w + 2, h - 89);
    ui->tabDone->resize(w + 2, h - 89);
    ui->tabDel->resize(w + 2, h - 89);
    if (!tabStyle)
        tabStyle = std::make_unique<CustomTabStyle>();
    ui->tabWidget->tabBar()->setStyle(tabStyle.get());
    ui->tabWidget->setTabPosition(QTabWidget::West);

    const QString tabTexts[3] = {tr("Transcoding"), tr("Completed"), tr("RecycleBin")};
    while (ui->tabWidget->count() > 3)
        ui->tabWidget->removeTab(ui->tabWidget->count() - 1);
    for (int i = 0; i < 3; ++i) {
        if (i < ui->tabWidget->count())
            ui->tabWidget->setTabText(i, tabTexts[i]);
        else
            ui->tabWidget->addTab(new QWidget(), tabTexts[i]);
    }

    QTableWidget* tables[3] = {ui->tableWidgetRunning, ui->tableWidgetDone, ui->tableWidgetDel};
    for (QTableWidget* t : tables) {
        t->move(0, 0);
        t->resize(w - 98, h - 89);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
    }

    ui->lineEditOutputDir->move(5, h - 35);
    ui->lineEditOutputDir->resize(w - 260, 30);
    ui->lineEditOutputDir->setEnabled(false);
    ui->lineEditOutputDir->setFont(QFont(QStringLiteral("微软雅黑"), 12, 75));
    ui->btnChangeOutput->move(w - 255, h - 35);
    ui->btnChangeOutput->resize(60, 30);
    ui->checkBoxShutdown->move(w - 135, h - 35);
    ui->checkBoxShutdown->resize(135, 30);

    const std::string language = GetLanguage();
    if (language == "en") {
        ui->checkBoxShutdown->setText(QStringLiteral("Shutdown computer\nafter transcoding"));
        // Two lines of Latin text beside the box in 135 x 30 need a point less than the interface's 9.
        QFont font = ui->checkBoxShutdown->font();
        font.setPointSize(8);
        ui->checkBoxShutdown->setFont(font);
    } else if (language == "cn")
        ui->checkBoxShutdown->setText(tr("Shutdown computer after transcoding"));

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
    if (JobManager::Instance().GetRunningJobCount() == 0) {
        SetAppQuitting();
        Util::ThreadInformationMessageBox::SetShower(nullptr);
        event->accept();
        return;
    }

    QMessageBox box(nullptr);
    box.setIcon(QMessageBox::NoIcon);
    box.setText(tr("Information"));
    box.setWindowTitle(u8(GetAppName()));
    box.setInformativeText(tr("Exit? if yes, all transcoding task will be terminated") +
                           QStringLiteral("!!!"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();

    if (box.clickedButton() == box.button(QMessageBox::Ok)) {
        StopAllRunningJobs();
        // The window is going away: no task may put a box on the screen any more, and background
        // transfers end now rather than after their time-outs.
        SetAppQuitting();
        Util::ThreadInformationMessageBox::SetShower(nullptr);
        event->accept();
    } else {
        event->ignore();
    }
}

void Widget::StopAllRunningJobs()
{
    JobManager& manager = JobManager::Instance();
    for (int row = 0; row < ui->tableWidgetRunning->rowCount(); ++row) {
        const std::string jobID = UIOp_GetJobID(1, row);
        if (jobID.empty())
            continue;
        JobManager::JobPtr job = manager.FindJob(jobID);
        if (!job || !(job->IsRunning() || job->IsQueueing()))
            continue;
        manager.StopJob(jobID);
        UIOp_UpdateJobProgress(jobID, "stopped", "stopped");
    }
}

// ---- Debug-only buttons ------------------------------------------------------------------------------

void Widget::on_btnAddNFile_clicked()
{
    trace("test1");
}

void Widget::on_btnTest1_clicked()
{
    // Developer hook; shown only in debug builds.
}

// ---- Seams of the add-video flow, the context menus, the output folder, the menu and the account -----

// ---- Adding a video ----------------------------------------------------------------------------------

void Widget::on_btnAdd1File_clicked()
{
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked begin.");

    std::string input;
    {
        QFileDialog dialog(this, QString(), DesktopPlatform::AddVideoStartFolder(), QString());
        dialog.setWindowTitle(tr("Open file"));
        dialog.setNameFilter(QStringLiteral(
            "All Video Formats(*.avi *.mp4 *.mkv *.wmv *.ts *.rm *.rmvb *.mpg *.mpeg *.3gp *.3g2 *.asf "
            "*.divx *.flv *.m2ts *.mov *.m4v *.mtv *.ogg *.rv *.dat *.swf);;all files (*.*)"));
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        input = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    }

    trace("inputFile:" + input);
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, start loading file:" + input);

    {
        WaitingLoadingFile waiting(nullptr, input);
        waiting.exec();
    }

    const MediaInfoMap media = MediaInfo::GetMediaInfo(input);
    switch (AddVideoRules::Check(input, media)) {
    case AddVideoRules::Refusal::Qlv:
        MsgBoxUtil::InfoQlv(this);
        return;
    case AddVideoRules::Refusal::Qsv:
        MsgBoxUtil::InfoQsv(this);
        return;
    case AddVideoRules::Refusal::NonVideo:
        MsgBoxUtil::InfoNonVideo(this);
        return;
    case AddVideoRules::Refusal::AudioOnly:
        MsgBoxUtil::InfoAudioOnly(this);
        return;
    case AddVideoRules::Refusal::Over4K:
        MsgBoxUtil::InfoOver4K(this);
        return;
    case AddVideoRules::Refusal::WidthUnder480:
        MsgBoxUtil::InfoWidthUnder480(this);
        return;
    case AddVideoRules::Refusal::None:
        break;
    }

    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, open setting window.");
    // Names promised to the jobs the program knows are skipped like existing files, so two jobs never
    // write the same file.
    const OSUtil::TakenPathTest taken = AddVideoRules::TakenByKnownJobs();
    const std::string proposed = OSUtil::UniqueMp4Path(GetOutputDir(), OSUtil::FileName(input), taken);
    if (proposed.empty()) {
        refuseForWantOfAName();
        return;
    }

    SettingWindow1File settings(nullptr, input, proposed, false, std::string());
    settings.exec();
    const std::string quality = settings.GetQuality();
    std::string output = settings.GetOutputFile();
    const bool cancelled = settings.IsCancelled();
    if (cancelled)
        return;
    if (!output.empty() && (OSUtil::Exists(output) || taken(output))) {
        // Someone wrote a file of that name while the dialog was open: the encoder would replace it.
        output = OSUtil::UniqueOutputPath(OSUtil::DirName(output), OSUtil::FileName(input),
                                          OSUtil::Extension(output), taken);
    }
    if (output.empty()) {
        refuseForWantOfAName();
        return;
    }

    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, generate job file,quality:" + quality +
                     ",isCancel:" + StringUtil::bool_to_str(cancelled));
    auto record = std::make_shared<JobFile>();
    record->Create(input, output, quality, "h264", OSUtil::Extension(output));
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked jobFile generated:" + record->GetJobFilePath());

    UIOp_AddJobToRunning(record);
    JobManager::Instance().AddJob(record);
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked end.");
}

void Widget::refuseForWantOfAName()
{
    trace("Error,Widget::on_btnAdd1File_clicked,no free output file name left");
    MsgBoxUtil::ShowInformation(
        this, tr("Information").toStdString(),
        (tr("No free output file name is left for this video in the output folder") + QStringLiteral("!"))
            .toStdString());
}

// ---- Job context menus -------------------------------------------------------------------------------

void Widget::slot_tableWidgetRunning_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetRunning_customContextMenuRequested begin.");
    ShowJobContextMenu(1, pos);
}

void Widget::slot_tableWidgetDone_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetDone_customContextMenuRequested begin.");
    ShowJobContextMenu(2, pos);
}

void Widget::slot_tableWidgetDel_customContextMenuRequested(const QPoint& pos)
{
    LogUtil::LogInfo("Widget::slot_tableWidgetDel_customContextMenuRequested begin.");
    ShowJobContextMenu(3, pos);
}

void Widget::ShowJobContextMenu(int tableNumber, const QPoint& point)
{
    QTableWidget* t = table(tableNumber);
    if (t == nullptr)
        return;
    const QModelIndex index = t->indexAt(point);
    // A click beside the rows opens no menu.
    if (!index.isValid() || t->item(index.row(), index.column()) == nullptr)
        return;
    const int row = index.row();
    const std::string jobID = UIOp_GetJobID(tableNumber, row);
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
        void (Widget::*slot)();
    };
    const Entry entries[JobMenuRules::EntryCount] = {
        {tr("Show input in Explorer"), &Widget::slot_openInputAction_trigger},
        {tr("Show output in Explorer"), &Widget::slot_openOutputAction_trigger},
        {tr("Transcode again"), &Widget::slot_startAction_trigger},
        {tr("Stop transcoding"), &Widget::slot_stopAction_trigger},
        {tr("Delete"), &Widget::slot_delAction_trigger},
        {tr("Delete completely"), &Widget::slot_totalDelAction_trigger},
        {tr("Empty Recycle Bin"), &Widget::slot_delAllAction_trigger},
        {tr("Property"), &Widget::slot_propertyAction_trigger},
    };

    QMenu menu;
    std::vector<QAction*> actions;
    for (int i = 0; i < JobMenuRules::EntryCount; ++i) {
        auto* action = new QAction(entries[i].text, this);
        action->setEnabled(enabled[i]);
        actions.push_back(action);
    }
    menuTable = tableNumber;
    menuRow = row;
    menuJobID = jobID;
    for (int i = 0; i < JobMenuRules::EntryCount; ++i) {
        connect(actions[i], &QAction::triggered, this, entries[i].slot);
        menu.addAction(actions[i]);
    }
    menu.exec(QCursor::pos());
    for (QAction* action : actions)
        delete action;
}

JobManager::JobPtr Widget::jobOfMenu()
{
    QTableWidget* t = table(menuTable);
    if (t == nullptr || menuJobID.empty())
        return nullptr;
    const int row = findJobRow(t, menuJobID);
    if (row < 0) {
        trace("Widget, the job of the menu has left its table:" + menuJobID);
        return nullptr;
    }
    menuRow = row;
    const std::string jobID = UIOp_GetJobID(menuTable, row);
    if (jobID.empty())
        return nullptr;
    return JobManager::Instance().FindJob(jobID);
}

void Widget::slot_openInputAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_openInputAction_trigger, begin.");
    if (JobManager::JobPtr job = jobOfMenu())
        OSUtil::OpenFolder(OSUtil::DirName(job->GetJobFile()->GetInputFile()));
}

void Widget::slot_openOutputAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_openOutputAction_trigger, begin.");
    if (JobManager::JobPtr job = jobOfMenu())
        OSUtil::OpenFolder(OSUtil::DirName(job->GetJobFile()->GetOutputFile()));
}

void Widget::slot_startAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_startAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    // The poller may have started the job since the menu opened.
    if (job->IsRunning() || job->IsQueueing()) {
        trace("Widget::slot_startAction_trigger, the job is busy:" + menuJobID);
        return;
    }
    if (menuTable != 1) {
        trace("Widget::slot_startAction_trigger, not offered in table " + StringUtil::int_to_str(menuTable));
        return;
    }
    // The row stays as it is; the next snapshots fill its cells.
    JobManager::Instance().RunJob(menuJobID);
}

void Widget::slot_stopAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_stopAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    if (menuTable != 1) {
        trace("Widget::slot_stopAction_trigger, not offered in table " + StringUtil::int_to_str(menuTable));
        return;
    }
    if (!(job->IsRunning() || job->IsQueueing())) {
        trace("Widget::slot_stopAction_trigger, the job is not busy:" + menuJobID);
        return;
    }
    const std::string jobID = menuJobID;
    JobManager::Instance().StopJob(jobID);
    const std::string stopped = tr("stopped").toStdString();
    UIOp_UpdateJobProgress(jobID, stopped, stopped);
}

void Widget::slot_delAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_delAction_trigger, begin.");
    if (menuTable == 3)
        return;
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    std::shared_ptr<JobFile> record = job->GetJobFile();
    if (record->IsDeleted()) {
        trace("Widget::slot_delAction_trigger, already deleted:" + menuJobID);
        return;
    }
    if (job->IsRunning() || job->IsQueueing()) {
        MsgBoxUtil::InfoTranscodeOngoing(this);
        return;
    }
    table(menuTable)->removeRow(menuRow);
    UIOp_AddJobToDel(record);
    job->SetDeleted(true);
}

void Widget::slot_totalDelAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_totalDelAction_trigger, begin.");
    if (menuTable != 3) {
        trace("Widget::slot_totalDelAction_trigger, not offered in table " + StringUtil::int_to_str(menuTable));
        return;
    }
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    if (job->IsRunning() || job->IsQueueing()) {
        MsgBoxUtil::InfoTranscodeOngoing(this);
        return;
    }
    const MsgBoxUtil::TotalDeleteAnswer answer = MsgBoxUtil::ConfirmTotalDelete(this);
    if (!answer.confirmed)
        return;
    const std::string jobID = menuJobID;
    // Found again: the box was open for a while.
    const int row = UIOp_GetJobRow_Del(jobID);
    if (row >= 0)
        ui->tableWidgetDel->removeRow(row);
    JobManager::Instance().TotalDelete(jobID, answer.deleteOutput);
}

void Widget::slot_delAllAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_delAllAction_trigger, begin.");
    if (menuTable != 3) {
        trace("Widget::slot_delAllAction_trigger, not offered in table " + StringUtil::int_to_str(menuTable));
        return;
    }
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("QObject", "Empty Recycle Bin"),
                    QCoreApplication::translate("QObject", "Are you sure to empty the recyle bin") +
                        QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;

    JobManager& manager = JobManager::Instance();
    for (int row = ui->tableWidgetDel->rowCount() - 1; row >= 0; --row) {
        const std::string jobID = UIOp_GetJobID(3, row);
        if (jobID.empty()) {
            trace("Widget::slot_delAllAction_trigger, no job in row " + StringUtil::int_to_str(row));
            continue;
        }
        JobManager::JobPtr job = manager.FindJob(jobID);
        if (!job) {
            trace("Widget::slot_delAllAction_trigger, unknown job in row " + StringUtil::int_to_str(row));
            continue;
        }
        if (job->IsRunning() || job->IsQueueing()) {
            MsgBoxUtil::InfoTranscodeOngoing(this);
            return;
        }
        ui->tableWidgetDel->removeRow(row);
        // Emptying the bin never takes the outputs with it.
        manager.TotalDelete(jobID, false);
    }
    LogUtil::LogInfo("Widget::slot_delAllAction_trigger, end.");
}

void Widget::slot_propertyAction_trigger()
{
    LogUtil::LogInfo("Widget::slot_propertyAction_trigger, begin.");
    JobManager::JobPtr job = jobOfMenu();
    if (!job)
        return;
    SettingWindow1File property(nullptr, job->GetJobFile()->GetInputFile(), std::string(), true, menuJobID);
    property.setWindowTitle(tr("Property"));
    property.exec();
}

void Widget::slot_on_lbMenu_clicked()
{
    MainMenu::Run(this);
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

// ---- Job tables --------------------------------------------------------------------------------------

QTableWidget* Widget::table(int number) const
{
    switch (number) {
    case 1:
        return ui->tableWidgetRunning;
    case 2:
        return ui->tableWidgetDone;
    case 3:
        return ui->tableWidgetDel;
    default:
        return nullptr;
    }
}

void Widget::InitJobTables()
{
    const QStringList headers = {QStringLiteral("JobID"), tr("FileName"),
                                 QStringLiteral("  ") + tr("Time Remaining") + QStringLiteral("  "),
                                 QStringLiteral("  ") + tr("Progress") + QStringLiteral("  ")};
    for (int n = 1; n <= 3; ++n) {
        QTableWidget* t = table(n);
        t->setColumnCount(4);
        t->setRowCount(0);
        t->setHorizontalHeaderLabels(headers);
        t->verticalHeader()->setVisible(false);
        t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        t->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    }
    for (int n = 1; n <= 3; ++n) {
        QTableWidget* t = table(n);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setColumnHidden(0, true);
    }
}

void Widget::load_existing_jobFile()
{
    LogUtil::LogInfo("Widget::load_existing_jobFile begin");
    // The engine loads the jobs and logs what it skipped; the window shows what it was given.
    for (const JobManager::JobPtr& job : JobManager::Instance().LoadStoredJobs().loaded) {
        const std::shared_ptr<JobFile> record = job->GetJobFile();
        if (record->IsDeleted())
            UIOp_AddJobToDel(record);
        else if (record->IsCompleted())
            UIOp_AddJobToCompleted(record);
        else
            UIOp_AddJobToRunning(record);
    }
}

int Widget::findJobRow(const QTableWidget* t, const std::string& jobID) const
{
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* item = t->item(row, 0);
        if (item == nullptr)
            continue;
        if (item->text().toStdString() == jobID)
            return row;
    }
    return -1;
}

int Widget::UIOp_GetJobRow_Running(const std::string& jobID) const
{
    return findJobRow(ui->tableWidgetRunning, jobID);
}

int Widget::UIOp_GetJobRow_Completed(const std::string& jobID) const
{
    return findJobRow(ui->tableWidgetDone, jobID);
}

int Widget::UIOp_GetJobRow_Del(const std::string& jobID) const
{
    return findJobRow(ui->tableWidgetDel, jobID);
}

std::string Widget::UIOp_GetJobID(int tableNumber, int row) const
{
    const QTableWidget* t = table(tableNumber);
    if (t == nullptr)
        return std::string();
    const QTableWidgetItem* item = t->item(row, 0);
    return item == nullptr ? std::string() : item->text().toStdString();
}

void Widget::appendJobRow(QTableWidget* t, const std::shared_ptr<JobFile>& jobFile,
                          const QString& remaining, const QString& progress)
{
    const int r = t->rowCount();
    t->setRowCount(r + 1);
    const QString cells[4] = {u8(jobFile->GetJobID()), u8(jobFile->GetInputFile()), remaining,
                              progress};
    for (int column = 0; column < 4; ++column) {
        if (QTableWidgetItem* item = t->item(r, column))
            item->setData(Qt::DisplayRole, cells[column]);
        else
            t->setItem(r, column, new QTableWidgetItem(cells[column]));
    }
}

void Widget::UIOp_AddJobToRunning(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    trace("UIOp_AddJobToRunning,rowCount:" +
          StringUtil::int_to_str(ui->tableWidgetRunning->rowCount()));
    if (jobFile->IsStopped())
        appendJobRow(ui->tableWidgetRunning, jobFile, tr("Stopped"), tr("Stopped"));
    else
        appendJobRow(ui->tableWidgetRunning, jobFile, QStringLiteral("-:-:-"),
                     QStringLiteral("0.00%"));
}

void Widget::UIOp_AddJobToCompleted(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    trace("UIOp_AddJobToCompleted,rowCount:" +
          StringUtil::int_to_str(ui->tableWidgetDone->rowCount()));
    appendJobRow(ui->tableWidgetDone, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
}

void Widget::UIOp_AddJobToDel(const std::shared_ptr<JobFile>& jobFile)
{
    if (!jobFile)
        return;
    if (jobFile->IsStopped())
        appendJobRow(ui->tableWidgetDel, jobFile, tr("Stopped"), tr("Stopped"));
    else if (jobFile->IsCompleted())
        appendJobRow(ui->tableWidgetDel, jobFile, tr("0 sec"), QStringLiteral("100.00%"));
    else
        appendJobRow(ui->tableWidgetDel, jobFile, QStringLiteral("-:-:-"), QStringLiteral("0.00%"));
}

QString Widget::FormatTimeRemaining(const std::string& remaining)
{
    if (!StringUtil::is_number(remaining))
        return u8(remaining);
    const double v = StringUtil::str_to_double(remaining);
    if (v < 0)
        return tr("Calculating");
    // Whole seconds, the fraction cut off (59.9 shows 59, never 60).
    const long long n = static_cast<long long>(std::trunc(std::fmin(v, 9.0e15)));
    if (v < 60)
        return QString::number(n) + QStringLiteral(" ") + tr("sec");
    return QString::asprintf("%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
}

QString Widget::FormatProgress(const std::string& progress)
{
    if (!StringUtil::is_number(progress))
        return u8(progress);
    const double v = StringUtil::str_to_double(progress);
    if (v < 0)
        return tr("Initializing");
    return u8(StringUtil::double_to_fixed_str(v * 100, 2)) + QStringLiteral("%");
}

void Widget::UIOp_UpdateJobProgress(const std::string& jobID, const std::string& remaining,
                                    const std::string& progress)
{
    const int row = UIOp_GetJobRow_Running(jobID);
    if (row < 0) {
        trace("Error,UIOp_UpdateJobProgress,can't find UI item for job:" + jobID);
        return;
    }
    if (QTableWidgetItem* item = ui->tableWidgetRunning->item(row, 2))
        item->setText(FormatTimeRemaining(remaining));
    else
        trace("Error,UIOp_UpdateJobProgress col=2,item=NULL!");
    if (QTableWidgetItem* item = ui->tableWidgetRunning->item(row, 3))
        item->setText(FormatProgress(progress));
    else
        trace("Error,UIOp_UpdateJobProgress col=3,item=NULL!");
}

void Widget::update_jobsProgress_mainWindowUI(QString jsonStr)
{
    const std::string text = jsonStr.toStdString();
    trace("update_jobsProgress_mainWindowUI,json_str:" + text);
    const JobProgressList progress = DecodeJobProgressList(text);
    // A snapshot delivered while the countdown of an earlier one is open is applied on its own.
    const bool outerApplying = applyingSnapshot;
    const bool outerCountdownShown = countdownShownInSnapshot;
    applyingSnapshot = true;
    countdownShownInSnapshot = false;
    for (const auto& entry : progress) {
        const std::string& jobID = entry.first;
        const JobProgress& job = entry.second;
        UIOp_UpdateJobProgress(jobID, job.remainingText, job.progressText);
        switch (job.state) {
        case JobProgress::State::Completed:
            trace("update_jobsProgress_mainWindowUI,call jobDone,jobID:" + jobID);
            UIOp_JobDone(jobID);
            break;
        case JobProgress::State::Failed:
            if (UIOp_GetJobRow_Running(jobID) >= 0) {
                // A failed job stays in the transcoding table (it can be run again), but it has
                // ended: it counts for the shutdown after the last job.
                trace("update_jobsProgress_mainWindowUI,job failed,jobID:" + jobID);
                shutdownAfterLastJob();
            }
            break;
        case JobProgress::State::Queued:
        case JobProgress::State::Running:
            break;
        }
    }
    applyingSnapshot = outerApplying;
    countdownShownInSnapshot = outerCountdownShown;
    trace("update_jobsProgress_mainWindowUI end.");
}

void Widget::UIOp_JobDone(const std::string& jobID)
{
    const int row = UIOp_GetJobRow_Running(jobID);
    if (row < 0) {
        trace("Error,Widget::UIOp_JobDone,Unknown error,row=-1");
        return;
    }
    ui->tableWidgetRunning->removeRow(row);
    if (JobManager::JobPtr job = JobManager::Instance().FindJob(jobID))
        UIOp_AddJobToCompleted(job->GetJobFile());
    shutdownAfterLastJob();
}

void Widget::shutdownAfterLastJob()
{
    if (!ui->checkBoxShutdown->isChecked())
        return;
    if (JobManager::Instance().GetRunningJobCount() != 0)
        return;
    if (applyingSnapshot) {
        if (countdownShownInSnapshot)
            return;
        countdownShownInSnapshot = true;
    }
    if (MsgBoxUtil::ShutdownCountdown(this)) {
        trace("Machine will be shutdown!!!!!!!");
        OSUtil::ShutdownMachineNow();
    } else {
        trace("Machine shutdown was canceled!!!!!!!");
    }
}

int Widget::UIOp_GetRowCount_Running() const
{
    return ui->tableWidgetRunning->rowCount();
}

int Widget::UIOp_GetRowCount_Completed() const
{
    return ui->tableWidgetDone->rowCount();
}

int Widget::UIOp_GetRowCount_Del() const
{
    return ui->tableWidgetDel->rowCount();
}

StringMap Widget::GetJobCounts() const
{
    JobManager& manager = JobManager::Instance();
    StringMap counts;
    counts["alljobs_count"] = StringUtil::int_to_str(manager.GetAllJobCount());
    counts["runningjobs_count"] = StringUtil::int_to_str(manager.GetRunningJobCount());
    counts["exejobs_count"] = StringUtil::int_to_str(manager.GetExeJobCount());
    counts["queuejobs_count"] = StringUtil::int_to_str(manager.GetQueueJobCount());
    counts["UI_running_count"] = StringUtil::int_to_str(UIOp_GetRowCount_Running());
    counts["UI_done_count"] = StringUtil::int_to_str(UIOp_GetRowCount_Completed());
    counts["UI_del_count"] = StringUtil::int_to_str(UIOp_GetRowCount_Del());
    return counts;
}
