/*
 * Builds the transcode settings dialog in code on top of its designer form. initGUI fills and lays
 * out the widgets, reading an existing job's output and quality in property mode, and connects the
 * slots last. estimate() derives the output resolution and size from the generator's parameters
 * and the input's media info, once at start and again on each quality change. A format change
 * proposes a new unique output path, and Start makes the output folder and keeps the chosen item.
 * After the dialog closes, callers read IsCancelled, GetQuality and GetOutputFile.
 */
#include "ui/SettingWindow1File.h"
#include "ui_SettingWindow1File.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/Trace.h"
#include "Util/UserSettings.h"
#include "engine/FFmpegCmdGenerator.h"
#include "engine/FFprobeUtil.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobV3.h"
#include "engine/MediaInfo.h"
#include "ui/AddVideoRules.h"
#include "ui/MyLabel.h"
#include "ui/OutputFolderMaker.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// A missing key gives an empty string, so a map without "Width" and "Height" shows a resolution of
// just "x".
std::string valueOf(const StringMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QFont dialogFont(int pointSize, bool underline)
{
    // Every caption uses this face; only the help label asks for the underlined variant.
    QFont font(QStringLiteral("SimSun"), pointSize, 75);
    font.setUnderline(underline);
    return font;
}

QLabel* captionLabel(QWidget* parent, const QString& text, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    return label;
}

// The quality key of a list item: its first two bytes ("95%(recommended)" -> "95").
std::string qualityKeyOf(const std::string& itemText)
{
    // An item shorter than two bytes is returned whole, and an empty one gives "".
    return itemText.substr(0, std::min<std::size_t>(2, itemText.size()));
}

} // namespace

SettingWindow1File::SettingWindow1File(QWidget* parent, const std::string& inputFile_,
                                       const std::string& outputFile_, bool propertyMode_,
                                       const std::string& jobId_)
    : QDialog(parent)
    , propertyMode(propertyMode_)
    , jobId(jobId_)
    , inputFile(inputFile_)
    , outputFile(outputFile_)
    , inputText(qs(inputFile_))
    , outputText(qs(outputFile_))
    , ui(new Ui::SettingWindow1File)
{
    // setupUi must run before initGUI, which adds its widgets to the dialog built here.
    ui->setupUi(this);
    outputDir = OSUtil::DirName(outputFile);
    initGUI();
    // Set after initGUI, so these are the values GetQuality and IsCancelled report until Start
    // changes them. "95" matches the item preselected in initGUI, and in property mode both stay
    // as set here, since Start only closes.
    quality = "95";
    cancelled = true;
}

SettingWindow1File::~SettingWindow1File()
{
    // Only the form object is deleted by hand; every widget made with this dialog as its parent
    // goes with the dialog.
    delete ui;
}

std::string SettingWindow1File::GetQuality() const
{
    // quality holds the whole item text after Start, for example "95%(recommended)", and is cut to
    // its key only here.
    return qualityKeyOf(quality);
}

std::string SettingWindow1File::GetOutputFile() const
{
    return outputFile;
}

bool SettingWindow1File::IsCancelled() const
{
    return cancelled;
}

std::string SettingWindow1File::MakeDefaultOutputFile(const std::string& input)
{
    return OSUtil::PathJoin(GetOutputDir(), OSUtil::AddOutputSuffix(OSUtil::FileName(input)));
}

void SettingWindow1File::initGUI()
{
    setWindowTitle(tr("Transcode settings"));
    setMaximumSize(800, 600);
    // A title bar with only a close button. The dialog type keeps a dialog with a parent a window of
    // its own, and lets a window manager keep one without a parent above the window it blocks.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    // Only "cn" and "en" get captions and fixed list sizes; any other language leaves both
    // captions empty and the lists at their natural size.
    const std::string language = GetLanguage();
    const bool cn = language == "cn";
    const bool en = language == "en";

    std::string jobOutput;
    std::string jobQuality;
    // In property mode the job's record replaces the output path passed to the constructor. When
    // the job or its record is not found, the output path and the shown quality are both empty.
    if (propertyMode) {
        if (JobManager::JobPtr job = JobManager::Instance().FindJob(jobId)) {
            if (std::shared_ptr<JobFile> record = job->GetJobFile()) {
                jobOutput = record->GetOutputFile();
                jobQuality = record->GetQuality();
            }
        }
        outputFile = jobOutput;
        outputText = qs(jobOutput);
        outputDir = OSUtil::DirName(outputFile);
    }

    const QFont f1 = dialogFont(18, false);
    const QFont f2 = dialogFont(12, false);
    const QFont f3 = dialogFont(12, true);

    // The input's media info is read here for its resolution and size; estimate() reads it again
    // on each call.
    const MediaInfoMap media = MediaInfo::GetMediaInfo(inputFile);
    const QString inputResolution = qs(valueOf(media, "Width") + "x" + valueOf(media, "Height"));
    const QString inputSize = qs(FileSizeFriendly(StringUtil::str_to_int64(valueOf(media, "FileSize"))));

    auto* lineEditInput = new QLineEdit(this);
    // Replaces the bare path from the initializer with the captioned text the line edit shows.
    inputText = tr("Input File") + QStringLiteral(": ") + qs(inputFile);
    lineEditInput->setText(inputText);
    lineEditInput->setReadOnly(true);

    lineEditOutput = new QLineEdit(this);
    outputText = tr("Output File") + QStringLiteral(": ") + qs(outputFile);
    lineEditOutput->setText(outputText);
    lineEditOutput->setReadOnly(true);

    QString qualityCaption;
    if (cn || en) {
        qualityCaption = (cn ? QStringLiteral("  ") : QString()) + tr("Output video quality")
                         + QStringLiteral(":\n(") + tr("Input file as 100%") + QStringLiteral("):");
    }
    QLabel* qualityLabel = captionLabel(this, qualityCaption, f1);

    combox1 = new QComboBox(this);
    combox1->setFont(f1);
    std::vector<std::string> keys = FFmpegCmdGenerator::GetQualitys(inputFile);
    std::sort(keys.begin(), keys.end(), std::greater<std::string>());
    for (const std::string& key : keys)
        combox1->addItem(qs(key + "%"));
    if (!propertyMode) {
        // Every resolution class offers at least "99" down to "90", so the fifth item is 95%.
        if (combox1->count() > 4) {
            // The new text still begins with "95", so qualityKeyOf keeps reading the right key
            // from it.
            combox1->setItemText(4, tr("95%(recommended)"));
            combox1->setCurrentIndex(4);
        }
    }
    // The lists are as wide as the language asks, or as their widest item needs where the face is
    // wider than the one the sizes were made for.
    const int comboWidth = qMax(cn ? 160 : 240, combox1->sizeHint().width());
    if (cn || en)
        combox1->setFixedSize(comboWidth, 50);
    if (propertyMode) {
        // Made editable so the edit text can show the job's stored quality, which need not be one
        // of the items. Disabled so it cannot be changed.
        combox1->setEditable(true);
        combox1->setEditText(qs(jobQuality));
        combox1->setEnabled(false);
    }

    auto* helpLabel = new MyLabel(this);
    helpLabel->setText(tr("Help") + QStringLiteral("?"));
    helpLabel->setFont(f3);
    helpLabel->setFixedSize(50, 30);
    helpLabel->setStyleSheet(QStringLiteral("QLabel{color:rgb(255,151,50); font:bold;}"));
    helpLabel->setCursor(Qt::PointingHandCursor);

    QString formatCaption;
    if (cn || en)
        formatCaption = (cn ? QStringLiteral("  ") : QString()) + tr("Output file format") + QStringLiteral(":");
    QLabel* formatLabel = captionLabel(this, formatCaption, f1);

    combox2 = new QComboBox(this);
    combox2->setFont(f1);
    for (const char* format : {".mp4", ".mkv", ".flv", ".avi", ".ts"})
        combox2->addItem(QString::fromLatin1(format));
    if (cn || en)
        combox2->setFixedSize(comboWidth, 50);
    if (!propertyMode) {
        combox2->setCurrentIndex(0);
    } else {
        // When the output's extension matches no item, the list keeps showing its first item,
        // ".mp4", which became current when it was added.
        const int index = combox2->findText(qs(OSUtil::Extension(outputFile)));
        if (index >= 0)
            combox2->setCurrentIndex(index);
        combox2->setEnabled(false);
    }

    QString outResolution;
    QString outSize;
    // The first estimate uses the job's quality in property mode, or "95" otherwise, and is the
    // only one that is traced.
    estimate(propertyMode ? jobQuality : std::string("95"), outResolution, outSize, true);

    QLabel* inResCaption = captionLabel(this, tr("Input Resolution") + QStringLiteral(":"), f2);
    QLabel* inResValue = captionLabel(this, inputResolution, f2);
    QLabel* outResCaption = captionLabel(this, tr("Output Resolution") + QStringLiteral(":"), f2);
    lbOutRes = captionLabel(this, outResolution, f2);

    QLabel* inSizeCaption = captionLabel(this, tr("Input Filesize") + QStringLiteral(":"), f2);
    QLabel* inSizeValue = captionLabel(this, inputSize, f2);
    QLabel* outSizeCaption = captionLabel(this, tr("Output Filesize(Estimated)") + QStringLiteral(":"), f2);
    lbOutSize = captionLabel(this, outSize, f2);

    btnStart = new QPushButton(tr("Start Transcoding"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    if (propertyMode) {
        // Its slot skips folder making in property mode, so the dialog only closes and cancelled
        // stays true.
        btnStart->setText(tr("Close window"));
        btnCancel->setEnabled(false);
        btnCancel->hide();
    }

    // There are four columns: the two path rows span all of them, quality and format take caption,
    // list and help, two rows pair input and output values, and the buttons sit under columns 2
    // and 3.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(lineEditInput, 0, 0, 1, 4);
    grid->addWidget(lineEditOutput, 1, 0, 1, 4);
    grid->addWidget(qualityLabel, 2, 0, 1, 2);
    grid->addWidget(combox1, 2, 2);
    grid->addWidget(helpLabel, 2, 3);
    grid->addWidget(formatLabel, 3, 0, 1, 2);
    grid->addWidget(combox2, 3, 2);
    grid->addWidget(inResCaption, 4, 0);
    grid->addWidget(inResValue, 4, 1);
    grid->addWidget(outResCaption, 4, 2);
    grid->addWidget(lbOutRes, 4, 3);
    grid->addWidget(inSizeCaption, 5, 0);
    grid->addWidget(inSizeValue, 5, 1);
    grid->addWidget(outSizeCaption, 5, 2);
    grid->addWidget(lbOutSize, 5, 3);
    grid->addWidget(btnStart, 6, 2);
    grid->addWidget(btnCancel, 6, 3);
    setLayout(grid);

    // Connected only now, so that filling and selecting the lists above ran no slot.
    connect(combox1, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnCombox1IndexChanged(combox1->itemText(index)); });
    // The slots receive the item's text rather than its index.
    connect(combox2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnCombox2IndexChanged(combox2->itemText(index)); });
    connect(btnStart, &QPushButton::clicked, this, &SettingWindow1File::custom_on_btnStartTranscoding_clicked);
    connect(btnCancel, &QPushButton::clicked, this, &SettingWindow1File::custom_on_btnCancel_clicked);
    connect(helpLabel, &MyLabel::clicked, this, &SettingWindow1File::slot_on_helpLabel_clicked);
}

void SettingWindow1File::estimate(const std::string& qualityKey, QString& resolution, QString& size,
                                  bool trace) const
{
    // The parameters depend on the output path as well as on the input and the key.
    const FFmpegParams params = FFmpegCmdGenerator::GetFFmpegParams(inputFile, outputFile, qualityKey);
    resolution = qs(valueOf(params, "Width") + "x" + valueOf(params, "Height"));

    const int videoBitrate = StringUtil::str_to_int(valueOf(params, "VideoBitrate"));
    const int audioBitrate = StringUtil::str_to_int(valueOf(params, "AudioBitrate"));
    // The sum is a 32-bit count; the table's bitrates stay far below its limit.
    const int32_t bitrate = static_cast<int32_t>(static_cast<int64_t>(videoBitrate) + audioBitrate);
    const MediaInfoMap media = MediaInfo::GetMediaInfo(inputFile);
    const double duration = StringUtil::str_to_double(valueOf(media, "OverallDuration"));
    // A duration the headers cannot mean (0xFFFFFFFF ticks read as days) would promise gigabytes for
    // a file of kilobytes: the size is not known then.
    const bool known = FFprobeUtil::KnownDurationMs(media) > 0;
    // Multiplying by 0.125 takes an eighth of duration times bitrate. A duration of 60 with a
    // bitrate of 2,000,000 estimates 15,000,000 bytes.
    const int64_t bytes = known ? static_cast<int64_t>(duration * bitrate * 0.125) : 0;
    // When the duration is not known, the label reads "Not known" and the trace logs "not known"
    // rather than 0.
    size = known ? qs(FileSizeFriendly(bytes)) : tr("Not known");

    if (trace) {
        Util::Trace("SettingWindow1File estimate,quality:" + qualityKey + ",video_bitrate:" +
                    std::to_string(videoBitrate) + ",audio_bitrate:" + std::to_string(audioBitrate) +
                    ",duration:" + StringUtil::double_to_str(duration) +
                    ",size:" + (known ? std::to_string(bytes) : std::string("not known")));
    }
}

void SettingWindow1File::custom_on_btnStartTranscoding_clicked()
{
    // In property mode nothing is checked or stored before closing.
    if (!propertyMode) {
        // A folder that cannot be made keeps the dialog open: the user may put it right and start
        // again, or cancel.
        if (!outputFile.empty() && !OutputFolderMaker::MakeFor(this, outputFile))
            return;
        // Set only once the folder exists. An empty output path still gets here, and the caller
        // must refuse it.
        cancelled = false;
        // Keeps the whole item text; GetQuality() cuts it down to the key.
        quality = combox1->currentText().toStdString();
    }
    // close() ends exec() as rejected on both buttons, so callers must read IsCancelled() rather
    // than the result of exec().
    close();
}

void SettingWindow1File::custom_on_btnCancel_clicked()
{
    Util::Trace("custom_on_btnCancel_clicked");
    cancelled = true;
    close();
}

void SettingWindow1File::OnCombox1IndexChanged(const QString& text)
{
    Util::Trace("OnCombox1IndexChanged,text:" + text.toStdString());
    // For example, "95%(recommended)" gives the key "95".
    const std::string key = qualityKeyOf(text.toStdString());
    Util::Trace("OnCombox1IndexChanged,quality key:" + key);
    QString resolution;
    QString size;
    // Traced above already, so estimate() does not trace again.
    estimate(key, resolution, size, false);
    lbOutRes->setText(resolution);
    lbOutSize->setText(size);
}

void SettingWindow1File::OnCombox2IndexChanged(const QString& text)
{
    Util::Trace("OnCombox2IndexChanged,text:" + text.toStdString());
    // Names promised to known jobs are skipped like existing files; when none is left the path is empty
    // and the caller refuses the file.
    outputFile = OSUtil::UniqueOutputPath(outputDir, OSUtil::FileName(inputFile), text.toStdString(),
                                          AddVideoRules::TakenByKnownJobs());
    outputText = tr("Output File") + QStringLiteral(": ") + qs(outputFile);
    lineEditOutput->setText(outputText);
}

void SettingWindow1File::slot_on_helpLabel_clicked()
{
    // For a language with no help text the box shows empty.
    QMessageBox::information(this, tr("Help"), HelpText(GetLanguage()), QMessageBox::Ok);
}

QString SettingWindow1File::HelpText(const std::string& language)
{
    if (language == "en") {
        return QStringLiteral(
            "1.What is <Output video quality>?\n"
            "  The clarity and resolution of the output video, counting the input file as 100%.\n\n"
            "2.What is the original file?\n"
            "  The original file is the input file you chose.\n\n"
            "3.Why is there no 100% in the options?\n"
            "  Transcoding is lossy compression, so the output cannot reach 100% of the input.\n\n"
            "4.Why the recommended value is 95%?\n"
            "  At 95% and above the loss is hard to see while the output file stays small; on a large "
            "screen a higher value may suit you better.\n\n"
            "5.How can I make the output file smaller?\n"
            "  Choose a lower value: the lower the value, the smaller the output file.\n\n"
            "6.Why is there no value below 70% in the options?\n"
            "  Below 70% the picture shows mosaic, so only some values are offered, and an input of lower "
            "resolution offers fewer of them.\n\n"
            "7.Will the transcoding reduce the video resolution of the input file?\n"
            "  Values above 90% keep the resolution of the input; lower values reduce it automatically.");
    }
    if (language == "cn") {
        return QStringLiteral(
            "1.什么是<输出视频质量>？\n"
            "  输出视频的清晰度和分辨率，以输入文件为100%计算。\n\n"
            "2.什么是原始文件？\n"
            "  原始文件就是您选择的输入文件。\n\n"
            "3.为什么选项里没有100%？\n"
            "  转码是有损压缩，输出无法达到输入的100%。\n\n"
            "4.为什么推荐值是95%？\n"
            "  95%及以上时肉眼很难看出画质损失，同时输出文件较小；在大屏幕上观看可以选择更高的值。\n\n"
            "5.怎样让输出文件更小？\n"
            "  选择更低的值：值越低，输出文件越小。\n\n"
            "6.为什么选项里没有低于70%的值？\n"
            "  低于70%时画面会出现马赛克，所以只提供部分数值，分辨率较低的输入可选的数值更少。\n\n"
            "7.转码会降低输入文件的视频分辨率吗？\n"
            "  90%以上的值保持输入的分辨率，更低的值会自动降低分辨率。");
    }
    // Any other language code gets an empty text.
    return QString();
}
