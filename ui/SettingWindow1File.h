#pragma once
// The dialog in which the user settles one file's transcoding before its job is created: input and
// output path, output quality as a percentage of the input, output container, and the input's
// resolution and size beside the output resolution and an estimated output size. The job context menu
// runs the same dialog read-only ("property mode") for an existing job.

#include <QDialog>
#include <QString>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui { class SettingWindow1File; }

class SettingWindow1File : public QDialog
{
    Q_OBJECT
public:
    SettingWindow1File(QWidget* parent, const std::string& inputFile, const std::string& outputFile,
                       bool propertyMode, const std::string& jobId);
    ~SettingWindow1File() override;

    // The quality key: the first two bytes of the chosen item ("95%(recommended)" gives "95").
    std::string GetQuality() const;
    // The output path, changed when the user picked another format. Empty when no free name was left
    // for the chosen format in the output folder.
    std::string GetOutputFile() const;
    // True unless "Start Transcoding" accepted a new job.
    bool IsCancelled() const;

    // The output folder joined with the input's stem, "_output" and its extension (no uniqueness test).
    static std::string MakeDefaultOutputFile(const std::string& inputFile);

    // The widgets a caller (or a test) reads; owned by the dialog.
    QComboBox* QualityCombo() const { return combox1; }
    QComboBox* FormatCombo() const { return combox2; }
    QLineEdit* OutputLineEdit() const { return lineEditOutput; }
    QLabel* OutputResolutionLabel() const { return lbOutRes; }
    QLabel* OutputSizeLabel() const { return lbOutSize; }
    QPushButton* StartButton() const { return btnStart; }
    QPushButton* CancelButton() const { return btnCancel; }

    // The help text for a language code ("en", "cn"); empty for any other.
    static QString HelpText(const std::string& language);

public slots:
    void custom_on_btnStartTranscoding_clicked();
    void custom_on_btnCancel_clicked();
    void OnCombox1IndexChanged(const QString& text);
    void OnCombox2IndexChanged(const QString& text);
    void slot_on_helpLabel_clicked();

private:
    void initGUI();
    // Output resolution and estimated size for a quality key.
    void estimate(const std::string& qualityKey, QString& resolution, QString& size, bool trace) const;

    bool propertyMode;
    std::string jobId;
    QLineEdit* lineEditOutput = nullptr;
    QComboBox* combox1 = nullptr;
    QComboBox* combox2 = nullptr;
    QLabel* lbOutRes = nullptr;
    QLabel* lbOutSize = nullptr;
    std::string quality;
    bool cancelled = true;
    std::string inputFile;
    std::string outputFile;
    QString inputText;
    QString outputText;
    Ui::SettingWindow1File* ui;

    // The folder of the first proposal: a format change proposes its new name there.
    std::string outputDir;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCancel = nullptr;
};
