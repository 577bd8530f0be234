// ctest-timeout: 180
// The per-file settings dialog on real probed clips: quality list, estimates, format switch, the
// read-only property mode and the help box.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"
#include "tests/ui/InterfaceLanguage.h"
#include "tests/ui/WindowDriver.h"
#include "ui/MyLabel.h"
#include "ui/SettingWindow1File.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace {

// Collects the items' texts in index order, so a whole list can be checked in one QCOMPARE; an
// empty combo gives an empty list.
QStringList itemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// Slots run in declaration order and share one probed clip and one output folder; each test builds
// its own dialog. Jobs added to JobManager::Instance() are never removed, so they stay known to
// every later test.
class TestSettingWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString input;   // 640 x 360, 2 s, video above 3 Mbit/s and audio above 48 kbit/s
    // Created empty and kept free of files: the name tests expect clip_output with no number
    // unless they create a file or register a job themselves.
    QString outDir;

    // The suggested output passed to each new-job dialog; the file itself is never created.
    std::string proposal() const { return (outDir + QStringLiteral("/clip_output.mp4")).toStdString(); }

private slots:
    // Makes and probes the clip once, and checks the facts every estimate below depends on: a
    // duration of exactly 2 s and both bitrates above the highest row.
    void initTestCase()
    {
        TestSupport::Clip clip;
        clip.width = 640;
        clip.height = 360;
        clip.rate = QStringLiteral("10");
        clip.duration = 2.0;
        // Noise keeps the encoder from compressing the pattern, so both bitrates lie above the
        // 480p rows and the estimate uses the rows' values.
        clip.extraArgs = QStringList{"-vf", "noise=alls=60:allf=t", "-c:v", "libx264", "-b:v", "3500k",
                                     "-maxrate", "3500k", "-bufsize", "1000k", "-preset", "veryfast"};
        // The folder name holds a space, so the dialog and the prober get a path with a space in
        // it. An empty result means the clip could not be made.
        input = TestSupport::makeClip(clip, work.path() + QStringLiteral("/in put"), QStringLiteral("clip.mp4"));
        QVERIFY(!input.isEmpty());
        outDir = work.path() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(outDir));

        const MediaInfoMap media = MediaInfo::GetMediaInfo(input.toStdString());
        QCOMPARE(media.at("OverallDuration"), std::string("2.000000"));
        // 2600000 is the video value of row "99", the highest one, so every row's value is below
        // the clip's own bitrate.
        QVERIFY(std::stoi(media.at("VideoBitrate")) > 2600000);
        QVERIFY(std::stoi(media.at("AudioBitrate")) > 48000);
    }

    // New-job mode: the fourth argument is false and there is no job id.
    void newJobOffersTheClassKeysWith95Recommended()
    {
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Transcode settings"));
        QCOMPARE(itemsOf(dialog.QualityCombo()),
                 (QStringList{"99%", "98%", "97%", "96%", "95%(recommended)", "94%", "93%", "92%", "91%", "90%"}));
        // Index 4 is "95%(recommended)".
        QCOMPARE(dialog.QualityCombo()->currentIndex(), 4);
        QCOMPARE(itemsOf(dialog.FormatCombo()), (QStringList{".mp4", ".mkv", ".flv", ".avi", ".ts"}));
        QCOMPARE(dialog.FormatCombo()->currentText(), QStringLiteral(".mp4"));
        QVERIFY(dialog.QualityCombo()->isEnabled());
        QVERIFY(dialog.FormatCombo()->isEnabled());
        QCOMPARE(dialog.OutputLineEdit()->text(), QStringLiteral("Output File: ") + QString::fromStdString(proposal()));
        QVERIFY(dialog.OutputLineEdit()->isReadOnly());

        // 480p row "95": 1000000 + 48000 bit/s over 2 s is 262000 bytes.
        QCOMPARE(dialog.OutputResolutionLabel()->text(), QStringLiteral("640x360"));
        // 262000 / 1024 is 255.859..., shown as 255.85, so the figure is cut at two decimals
        // rather than rounded.
        QCOMPARE(dialog.OutputSizeLabel()->text(), QStringLiteral("255.85KB"));

        // Nothing chosen yet: the key is the default and the dialog counts as cancelled.
        QCOMPARE(dialog.GetQuality(), std::string("95"));
        QVERIFY(dialog.IsCancelled());

        // Only a close button in the title bar: no minimise or maximise, and the dialog cannot
        // grow past 800 x 600.
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.maximumSize(), QSize(800, 600));
    }

    // Start commits the recommended key and the proposed path as they stand.
    void startingUnchangedGives95()
    {
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
        QVERIFY(!dialog.IsCancelled());
        QCOMPARE(dialog.GetQuality(), std::string("95"));
        QCOMPARE(dialog.GetOutputFile(), proposal());
    }

    // Item i holds the key 99 - i, so index 0 is "99", 2 is "97" and 9 is "90".
    void qualityChangeUpdatesTheEstimate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("size");
        // 2 s x (row video + 48000) / 8 bytes.
        QTest::newRow("99") << 0 << "99" << "646.48KB";   // 2600000: 662000 bytes
        QTest::newRow("97") << 2 << "97" << "451.17KB";   // 1800000: 462000 bytes
        QTest::newRow("90") << 9 << "90" << "158.20KB";   // 600000: 162000 bytes
    }

    void qualityChangeUpdatesTheEstimate()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, size);
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        // Changing the index recomputes the size label at once, without the dialog being shown.
        dialog.QualityCombo()->setCurrentIndex(index);
        QCOMPARE(dialog.OutputSizeLabel()->text(), size);
        QCOMPARE(dialog.OutputResolutionLabel()->text(), QStringLiteral("640x360"));
        // The output path does not follow the quality.
        QCOMPARE(dialog.GetOutputFile(), proposal());
        // Calling the slot directly has the same effect as clicking Start: the key is read from
        // the chosen item's text.
        dialog.custom_on_btnStartTranscoding_clicked();
        QCOMPARE(QString::fromStdString(dialog.GetQuality()), key);
        QVERIFY(!dialog.IsCancelled());
    }

    // A fragmented MP4 whose headers hold 0xFFFFFFFF ticks is probed as days long: multiplied by a
    // bitrate that gives gigabytes for a file of kilobytes. The size is not known, whatever the quality.
    void impossibleDurationGivesNoSizeEstimate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notKnown");
        QTest::newRow("English") << "en" << "Not known";
        QTest::newRow("Chinese") << "cn" << QStringLiteral("未知");
    }

    void impossibleDurationGivesNoSizeEstimate()
    {
        QFETCH(QString, language);
        QFETCH(QString, notKnown);
        // The fragmented file's headers give the prober a duration of more than a day (86400 s),
        // which the next check confirms before the dialog sees it.
        const QString endless = TestSupport::makeOddClip(TestSupport::OddClip::FragmentedEndlessHeaders,
                                                         work.path() + QStringLiteral("/endless"),
                                                         QStringLiteral("fragmented.mp4"));
        QVERIFY(!endless.isEmpty());
        const MediaInfoMap media = MediaInfo::GetMediaInfo(endless.toStdString());
        QVERIFY2(std::stod(media.at("OverallDuration")) > 86400, media.at("OverallDuration").c_str());

        // The expected text depends on the language passed here.
        const InterfaceLanguage interface(language);
        SettingWindow1File dialog(nullptr, endless.toStdString(), proposal(), false, std::string());
        QCOMPARE(dialog.OutputSizeLabel()->text(), notKnown);
        // The resolution is still shown: only the size is withheld.
        QCOMPARE(dialog.OutputResolutionLabel()->text(), QStringLiteral("480x270"));
        // Index 0 is row "99", the highest bitrate; the size stays not known there too.
        dialog.QualityCombo()->setCurrentIndex(0);
        QCOMPARE(dialog.OutputSizeLabel()->text(), notKnown);
    }

    void cancelAndCloseLeaveTheDialogCancelled()
    {
        {
            SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
            dialog.QualityCombo()->setCurrentIndex(2);
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            QVERIFY(dialog.IsCancelled());
            // The chosen "97" is dropped: the key changes only on Start, so cancelling leaves the
            // default.
            QCOMPARE(dialog.GetQuality(), std::string("95"));
        }
        {
            // The title bar's close button, while the dialog runs.
            SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
            // A zero-delay timer fires only once exec() runs its own event loop, so the close
            // reaches the dialog while it is modal and exec() then returns.
            QTimer::singleShot(0, &dialog, [&dialog]() { dialog.close(); });
            dialog.exec();
            QVERIFY(dialog.IsCancelled());
        }
    }

    void formatSwitchProposesAFreeNameInTheFirstFolder()
    {
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        // Setting the text of a listed item changes the index and so triggers the format switch.
        dialog.FormatCombo()->setCurrentText(QStringLiteral(".mkv"));
        // The name keeps the folder and base of the proposal and takes the new extension.
        QCOMPARE(QString::fromStdString(dialog.GetOutputFile()), outDir + QStringLiteral("/clip_output.mkv"));
        QCOMPARE(dialog.OutputLineEdit()->text(), QStringLiteral("Output File: ") + outDir + "/clip_output.mkv");
        dialog.FormatCombo()->setCurrentText(QStringLiteral(".mp4"));
        QCOMPARE(QString::fromStdString(dialog.GetOutputFile()), outDir + QStringLiteral("/clip_output.mp4"));
        // Switching the format creates no files.
        QVERIFY(QDir(outDir).entryList(QDir::Files).isEmpty());

        // A file of that name exists: the next number.
        QFile existing(outDir + QStringLiteral("/clip_output.avi"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        dialog.FormatCombo()->setCurrentText(QStringLiteral(".avi"));
        QCOMPARE(QString::fromStdString(dialog.GetOutputFile()), outDir + QStringLiteral("/clip_output_2.avi"));
        // Removed so that later tests find the folder empty again.
        QVERIFY(existing.remove());

        // Start keeps the numbered name rather than going back to the proposal.
        dialog.custom_on_btnStartTranscoding_clicked();
        QCOMPARE(QString::fromStdString(dialog.GetOutputFile()), outDir + QStringLiteral("/clip_output_2.avi"));
    }

    // A name promised to a job the program knows is not offered again, although no file exists yet.
    void formatSwitchSkipsOutputsOfKnownJobs()
    {
        auto record = std::make_shared<JobFile>();
        const std::string promised = (outDir + QStringLiteral("/clip_output.flv")).toStdString();
        // The record names its output, but no file is written there.
        record->Create(input.toStdString(), promised, "95", "h264", ".flv");
        JobManager::Instance().AddExistingJob(record);
        QVERIFY(!QFile::exists(QString::fromStdString(promised)));

        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        dialog.FormatCombo()->setCurrentText(QStringLiteral(".flv"));
        // clip_output.flv is held by the registered job, so _2 is the first free name.
        QCOMPARE(QString::fromStdString(dialog.GetOutputFile()), outDir + QStringLiteral("/clip_output_2.flv"));
    }

    void propertyModeShowsTheJobReadOnly()
    {
        auto record = std::make_shared<JobFile>();
        const std::string output = (outDir + QStringLiteral("/clip_output_7.mkv")).toStdString();
        record->Create(input.toStdString(), output, "97", "h264", ".mkv");
        JobManager::Instance().AddExistingJob(record);

        // Property mode: no proposal, the flag set, and the id of a registered job, from which the
        // dialog reads quality, format and output.
        SettingWindow1File dialog(nullptr, input.toStdString(), std::string(), true, record->GetJobID());
        // The combo is made editable so that it can show the stored key "97" as it is, without the
        // percent sign of the list items.
        QVERIFY(dialog.QualityCombo()->isEditable());
        QCOMPARE(dialog.QualityCombo()->currentText(), QStringLiteral("97"));
        QVERIFY(!dialog.QualityCombo()->isEnabled());
        QCOMPARE(dialog.FormatCombo()->currentText(), QStringLiteral(".mkv"));
        QVERIFY(!dialog.FormatCombo()->isEnabled());
        QCOMPARE(dialog.OutputLineEdit()->text(), QStringLiteral("Output File: ") + QString::fromStdString(output));
        QCOMPARE(dialog.StartButton()->text(), QStringLiteral("Close window"));
        QVERIFY(!dialog.CancelButton()->isEnabled());
        QVERIFY(dialog.CancelButton()->isHidden());
        // The same figure as row "97" in the new-job data: 2 s x (1800000 + 48000) / 8 is 462000
        // bytes.
        QCOMPARE(dialog.OutputSizeLabel()->text(), QStringLiteral("451.17KB"));

        // In this mode Start, labelled "Close window", only closes: the dialog stays cancelled and
        // the job's output is unchanged.
        dialog.custom_on_btnStartTranscoding_clicked();
        QVERIFY(dialog.IsCancelled());
        QCOMPARE(dialog.GetOutputFile(), output);
    }

    // A file the prober found nothing in still opens: empty lists, no resolution and a size that is
    // not known (it has no duration).
    void unsupportedInputNeverFails()
    {
        const QString text = work.path() + QStringLiteral("/notes.txt");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video\n");
        file.close();

        SettingWindow1File dialog(nullptr, text.toStdString(), proposal(), false, std::string());
        // Nothing probed means no quality rows at all.
        QCOMPARE(dialog.QualityCombo()->count(), 0);
        // Width and height are both empty, leaving only the separator.
        QCOMPARE(dialog.OutputResolutionLabel()->text(), QStringLiteral("x"));
        QCOMPARE(dialog.OutputSizeLabel()->text(), QStringLiteral("Not known"));
        dialog.custom_on_btnStartTranscoding_clicked();
        // With no rows there is no key to read, so Start gives an empty one.
        QCOMPARE(dialog.GetQuality(), std::string());
    }

    void helpLabelShowsTheHelpOfTheLanguage()
    {
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        // The dialog's first MyLabel is taken as the help label.
        MyLabel* help = dialog.findChild<MyLabel*>();
        QVERIFY(help != nullptr);
        QCOMPARE(help->text(), QStringLiteral("Help?"));

        QString title;
        QString text;
        // The click opens the help box modally and blocks; this zero-delay timer fires inside that
        // box's event loop, records it and accepts it. If no message box is active, nothing is
        // recorded and the checks below fail.
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        QTest::mouseClick(help, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Help"));
        // The expected text is HelpText("cn"), not the English one.
        QCOMPARE(text, SettingWindow1File::HelpText("cn"));
    }

    // Tab reaches "Help?", a frame shows it has the focus, and Enter, Return or Space shows the help.
    void helpLabelWorksFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void helpLabelWorksFromTheKeyboard()
    {
        QFETCH(int, key);
        SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
        dialog.show();
        // Tab moves the focus only in an active window, so the test waits for the activation
        // first.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        MyLabel* help = dialog.findChild<MyLabel*>();
        QVERIFY(help != nullptr);
        QVERIFY(!help->hasFocus());
        // Taken before the focus moves; a different picture afterwards shows the focus frame is
        // drawn.
        const QImage unfocused = help->grab().toImage();
        QVERIFY(WindowDriver::tabTo(&dialog, help));
        QVERIFY(help->hasFocus());
        QVERIFY(help->grab().toImage() != unfocused);

        QString title;
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            box->accept();
        });
        // The key goes straight to the label, and the timer above answers the box it opens.
        QTest::keyClick(help, Qt::Key(key));
        QCOMPARE(title, QStringLiteral("Help"));
        // The key went to the label alone: the dialog is still open, and no transcoding was started
        // (until Start, the dialog counts as cancelled).
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.IsCancelled());
    }

    // The dialog as a Chinese user sees it (set VIDMORA_SCREENSHOT_DIR to keep the picture). The
    // quality item keeps its two digits in front, since the key is read from the text.
    void chineseDialog()
    {
        QTranslator chinese;
        // The path is relative, so it is resolved against the current folder.
        QVERIFY(chinese.load(QStringLiteral("translations/qt_cn.qm")));
        // Installed before the dialog is built, since its texts are read at construction; removed
        // only after the dialog is destroyed, so the tests after this one see English again.
        QCoreApplication::installTranslator(&chinese);
        {
            SettingWindow1File dialog(nullptr, input.toStdString(), proposal(), false, std::string());
            QCOMPARE(dialog.windowTitle(), QStringLiteral("转码设置"));
            QCOMPARE(dialog.QualityCombo()->currentText(), QStringLiteral("95%(推荐)"));
            QCOMPARE(dialog.StartButton()->text(), QStringLiteral("开始转码"));
            QCOMPARE(dialog.OutputLineEdit()->text(), QStringLiteral("输出文件: ") + QString::fromStdString(proposal()));
            QStringList labels;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                labels << label->text();
            QVERIFY2(labels.contains(QStringLiteral("  输出视频质量:\n(以输入文件为100%):")), qPrintable(labels.join('|')));
            QVERIFY2(labels.contains(QStringLiteral("  输出文件格式:")), qPrintable(labels.join('|')));
            QVERIFY2(labels.contains(QStringLiteral("输出文件大小(预估):")), qPrintable(labels.join('|')));

            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QPixmap picture = dialog.grab();
            QVERIFY(!picture.isNull());
            const QString dir = qEnvironmentVariable("VIDMORA_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                QVERIFY(picture.save(dir + QStringLiteral("/settingwindow_cn.png")));

            dialog.custom_on_btnStartTranscoding_clicked();
            // "95%(推荐)" still gives "95", since the key comes from the leading digits.
            QCOMPARE(dialog.GetQuality(), std::string("95"));
        }
        QCoreApplication::removeTranslator(&chinese);
    }

    void helpTextHasSevenItemsPerLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("first");
        QTest::newRow("en") << "en" << "1.What is <Output video quality>?\n  ";
        QTest::newRow("cn") << "cn" << QStringLiteral("1.什么是<输出视频质量>？\n  ");
    }

    void helpTextHasSevenItemsPerLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, first);
        const QString help = SettingWindow1File::HelpText(language.toStdString());
        QVERIFY(help.startsWith(first));
        // Items are separated by one blank line; each must be a numbered question line and a
        // single answer line indented by two spaces, so every item holds exactly one line break.
        const QStringList items = help.split(QStringLiteral("\n\n"));
        QCOMPARE(items.size(), 7);
        for (int i = 0; i < items.size(); ++i) {
            QVERIFY2(items[i].startsWith(QString::number(i + 1) + QLatin1Char('.')), qPrintable(items[i]));
            QCOMPARE(items[i].count(QLatin1Char('\n')), 1);
            QVERIFY(items[i].contains(QStringLiteral("\n  ")));
        }
        // A language without help text gives an empty string rather than falling back to another
        // language.
        QVERIFY(SettingWindow1File::HelpText("de").isEmpty());
    }
};

VIDMORA_GUI_TEST_MAIN(TestSettingWindow)
#include "tst_settingwindow.moc"
