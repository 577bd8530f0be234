#include "ui/AddVideo.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/MediaInfo.h"
#include "ui/AddVideoRules.h"
#include "ui/DesktopPlatform.h"
#include "ui/JobTables.h"
#include "ui/MsgBoxUtil.h"
#include "ui/OutputFolderMaker.h"
#include "ui/SettingWindow1File.h"
#include "ui/WaitingLoadingFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

using Util::Trace;

namespace {

using RefusalBox = void (*)(QWidget*);

// The information box that tells the user why a file is refused; null for an accepted file.
RefusalBox refusalBox(AddVideoRules::Refusal refusal)
{
    switch (refusal) {
    case AddVideoRules::Refusal::Qlv: return &MsgBoxUtil::InfoQlv;
    case AddVideoRules::Refusal::Qsv: return &MsgBoxUtil::InfoQsv;
    case AddVideoRules::Refusal::NonVideo: return &MsgBoxUtil::InfoNonVideo;
    case AddVideoRules::Refusal::AudioOnly: return &MsgBoxUtil::InfoAudioOnly;
    case AddVideoRules::Refusal::Over4K: return &MsgBoxUtil::InfoOver4K;
    case AddVideoRules::Refusal::WidthUnder480: return &MsgBoxUtil::InfoWidthUnder480;
    case AddVideoRules::Refusal::None: break;
    }
    return nullptr;
}

} // namespace

AddVideo::AddVideo(JobTables& tables, QWidget* window)
    : tables(tables)
    , window(window)
{
}

void AddVideo::on_btnAdd1File_clicked()
{
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked begin.");

    QStringList picked;
    {
        QFileDialog dialog(window, QString(), DesktopPlatform::AddVideoStartFolder(), QString());
        dialog.setWindowTitle(tr("Open file"));
        dialog.setNameFilter(QStringLiteral(
            "All Video Formats(*.avi *.mp4 *.mkv *.wmv *.ts *.rm *.rmvb *.mpg *.mpeg *.3gp *.3g2 *.asf "
            "*.divx *.flv *.m2ts *.mov *.m4v *.mtv *.ogg *.rv *.dat *.swf);;all files (*.*)"));
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        picked = dialog.selectedFiles();
    }
    // The next dialog starts where the user found these files, whatever becomes of them. Files given to
    // the program (a drop, its command line, a later start) were found elsewhere and leave it alone, as
    // they leave the Windows dialog alone.
    DesktopPlatform::TakenThroughAddVideoDialog(picked.last());

    // The other picked files come right after this one, before files given meanwhile.
    for (int i = picked.size() - 1; i >= 1; --i)
        waiting.push_front({QDir::toNativeSeparators(picked.at(i)).toStdString(), false});
    {
        // The road runs until this block ends; files that arrive meanwhile wait for it.
        const QScopedValueRollback<bool> running(roadRunning, true);
        addOne(QDir::toNativeSeparators(picked.first()).toStdString());
    }
    scheduleNext();
}

void AddVideo::AddFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        waiting.push_back({QDir::toNativeSeparators(path).toStdString(), true});
    scheduleNext();
}

bool AddVideo::IsIdle() const
{
    return !roadRunning && waiting.empty();
}

QStringList AddVideo::DroppedFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            LogUtil::LogInfo("AddVideo, dropped address ignored, not a local file:" +
                             url.toDisplayString().toStdString());
            continue;
        }
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) {
            LogUtil::LogInfo("AddVideo, dropped folder ignored:" + path.toStdString());
            continue;
        }
        files << path;
    }
    return files;
}

void AddVideo::scheduleNext()
{
    if (waiting.empty() || roadRunning || nextScheduled)
        return;
    nextScheduled = true;
    // From the event loop: the caller (a drop, a hand-over, the start-up) returns first, and a program
    // that is quitting starts no further road.
    QTimer::singleShot(0, window, [this]() {
        nextScheduled = false;
        runNext();
    });
}

void AddVideo::runNext()
{
    if (roadRunning || waiting.empty())
        return;
    const Waiting next = waiting.front();
    waiting.pop_front();
    {
        const QScopedValueRollback<bool> running(roadRunning, true);
        if (next.given) {
            LogUtil::LogInfo("AddVideo, given file:" + next.path);
            const QFileInfo file(QString::fromStdString(next.path));
            if (!file.isFile() || !file.isReadable())
                refuseUnreadable(next.path);
            else
                addOne(next.path);
        } else {
            addOne(next.path);
        }
    }
    scheduleNext();
}

void AddVideo::addOne(const std::string& input)
{
    Trace("inputFile:" + input);
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, start loading file:" + input);

    {
        WaitingLoadingFile waiting(nullptr, input);
        waiting.exec();
    }

    // Read from the cache only: a prober that gave no answer left nothing there, and probing again here
    // would run it on the window's thread.
    MediaInfoMap media;
    if (!MediaInfo::FindCached(input, &media)) {
        LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, the input could not be probed, not added:" + input);
        MsgBoxUtil::InfoVideoNotReadable(window);
        return;
    }
    if (const RefusalBox box = refusalBox(AddVideoRules::Check(input, media))) {
        box(window);
        return;
    }

    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, open setting window.");
    // Names promised to the jobs the program knows are skipped like existing files, so two jobs never
    // write the same file.
    const OSUtil::TakenPathTest taken = AddVideoRules::TakenByKnownJobs();
    OSUtil::NoOutputPath noName = OSUtil::NoOutputPath::None;
    const std::string outputDir = GetOutputDir();
    const std::string proposed = OSUtil::UniqueMp4Path(outputDir, OSUtil::FileName(input), taken, &noName);
    if (proposed.empty()) {
        refuseForWantOfAName(noName, outputDir);
        return;
    }

    SettingWindow1File settings(nullptr, input, proposed, false, std::string());
    DesktopPlatform::KeepAboveWindow(&settings, window);
    settings.exec();
    const std::string quality = settings.GetQuality();
    std::string output = settings.GetOutputFile();
    const bool cancelled = settings.IsCancelled();
    if (cancelled)
        return;
    // The dialog's Start made a missing output folder; this makes it again when it went meanwhile.
    if (!output.empty() && !OutputFolderMaker::MakeFor(window, output))
        return;
    if (!output.empty() && (OSUtil::Exists(output) || taken(output))) {
        // Someone wrote a file of that name while the dialog was open: the encoder would replace it.
        output = OSUtil::UniqueOutputPath(OSUtil::DirName(output), OSUtil::FileName(input),
                                          OSUtil::Extension(output), taken, &noName);
    }
    if (output.empty()) {
        refuseForWantOfAName(noName, outputDir);
        return;
    }

    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, generate job file,quality:" + quality +
                     ",isCancel:" + StringUtil::bool_to_str(cancelled));
    auto record = std::make_shared<JobFile>();
    record->Create(input, output, quality, "h264", OSUtil::Extension(output));
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked jobFile generated:" + record->GetJobFilePath());

    tables.AddJobToRunning(record);
    JobManager::Instance().AddJob(record);
    LogUtil::LogInfo("Widget::on_btnAdd1File_clicked end.");
}

void AddVideo::refuseUnreadable(const std::string& path)
{
    LogUtil::LogInfo("AddVideo, refused, not a readable file:" + path);
    const QString text =
        tr("%1 is not a readable file").arg(QString::fromStdString(path)) + QStringLiteral("!");
    MsgBoxUtil::ShowInformation(window, tr("Information").toStdString(), text.toStdString());
}

void AddVideo::refuseForWantOfAName(OSUtil::NoOutputPath why, const std::string& outputDir)
{
    if (why == OSUtil::NoOutputPath::PathTooLong) {
        LogUtil::LogInfo("Widget::on_btnAdd1File_clicked, refused, no output file name fits below the system's "
                         "limit for a path in the output folder:" + outputDir);
        MsgBoxUtil::ShowInformation(window, tr("Information").toStdString(),
                                    PathTooLongText(outputDir).toStdString());
        return;
    }
    Trace("Error,Widget::on_btnAdd1File_clicked,no free output file name left");
    MsgBoxUtil::ShowInformation(
        window, tr("Information").toStdString(),
        (tr("No free output file name is left for this video in the output folder") + QStringLiteral("!"))
            .toStdString());
}

QString AddVideo::PathTooLongText(const std::string& outputDir)
{
    // The reason first: the path may run to thousands of characters.
    return tr("The path of the output folder is too long: no output file name fits in it. "
              "Choose an output folder with a shorter path. The folder: %1")
        .arg(QString::fromStdString(outputDir));
}
