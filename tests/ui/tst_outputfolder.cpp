// ctest-timeout: 120
// The output folder at the bottom of the main window: shown at start-up, changed through the real
// folder dialog, kept in the settings file and read back by the next window.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/ui/WindowDriver.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "ui/Widget.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

QString lineOf(Widget& window)
{
    return window.findChild<QLineEdit*>(QStringLiteral("lineEditOutputDir"))->text();
}

QString settingsFile()
{
    return QString::fromStdString(GetAppBaseDir()) + QStringLiteral("/UserSettings.config");
}

// Clicks "Change" and answers the folder dialog with `folder` (empty: cancel). Returns the dialog's
// title and starting folder.
QPair<QString, QString> changeFolder(Widget& window, const QString& folder)
{
    QPair<QString, QString> seen;
    WindowDriver::onModal<QFileDialog>([&seen](QFileDialog* dialog) {
        seen.first = dialog->windowTitle();
        seen.second = dialog->directory().absolutePath();
    });
    WindowDriver::answerFileDialog(folder);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnChangeOutput")), Qt::LeftButton);
    return seen;
}

} // namespace

class TestOutputFolder : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

private slots:
    void cleanup() { ModalHelper::closeAllModals(); }

    // The test harness has stored a folder in the test's home (so no test writes elsewhere).
    void startUpShowsTheOutputFolder()
    {
        Widget window;
        const QString folder = QString::fromStdString(GetOutputDir());
        QVERIFY(folder.startsWith(TestSupport::homeDir()));
        QCOMPARE(lineOf(window), QStringLiteral(" Output Dir:    ") + folder);
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("Widget::load_outputDir,outputDir:") + folder));
    }

    void cancellingChangesNothing()
    {
        Widget window;
        window.show();
        const QString before = lineOf(window);
        const QByteArray stored = TestSupport::fileBytes(settingsFile());
        const auto seen = changeFolder(window, QString());
        QCOMPARE(seen.first, QStringLiteral("Select an output dir"));
        QCOMPARE(seen.second, QString::fromStdString(GetOutputDir()));
        QCOMPARE(lineOf(window), before);
        QCOMPARE(TestSupport::fileBytes(settingsFile()), stored);
    }

    void chosenFolderIsShownStoredAndReadBack()
    {
        const QString folder = work.path() + QStringLiteral("/我的 视频");
        QVERIFY(QDir().mkpath(folder));
        {
            Widget window;
            window.show();
            changeFolder(window, folder);
            QCOMPARE(lineOf(window), QStringLiteral(" Output Dir:    ") + folder);
        }
        QVERIFY(TestSupport::infoLogText().contains(QStringLiteral("Widget::on_btnChangeOutput_clicked, new outputDir:") +
                                                    folder));
        // On disk at once: the next start of the program reads it from the file.
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF{"));
        UserSettings fromDisk(settingsFile().toStdString());
        QCOMPARE(QString::fromStdString(fromDisk.GetOutputDir("/nowhere")), folder);

        // A new window shows it, and new jobs go there.
        Widget next;
        QCOMPARE(lineOf(next), QStringLiteral(" Output Dir:    ") + folder);
        QCOMPARE(QString::fromStdString(GetOutputDir()), folder);
    }
};

VIDMORA_GUI_TEST_MAIN(TestOutputFolder)
#include "tst_outputfolder.moc"
