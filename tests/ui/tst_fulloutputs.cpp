// ctest-timeout: 300
// The real program with both outputs in one pipe that is already full when it starts and that nobody
// ever reads (`vidmora 2>&1 | less`, with less stopped): the window shows and takes the files that a
// later start hands over, SIGTERM ends the program normally, and the log file has the lines of it all.
// Also with a temporary folder so long that the hand-over's socket cannot lie in the runtime folder
// below it, nor in it.
#include "tests/common/Clips.h"
#include "tests/common/ProgramHome.h"
#include "tests/common/TestMain.h"
#include "tests/common/TracedChild.h"

#include "ui/FileHandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>

namespace {

const char* const kHandedOver = "Vidmora handed its files to the running instance.";
const char* const kLoading = "Widget::on_btnAdd1File_clicked, start loading file:";

// Everything the program's INFO log files in that home hold.
QString infoLogs(const TestSupport::ProgramHome& home)
{
    QString text;
    const QDir dir(home.dataFolder() + QStringLiteral("/applogs"));
    for (const QFileInfo& file : dir.entryInfoList(QStringList{"VD.*.INFO.*.log"}, QDir::Files, QDir::Name)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace

class TestFullOutputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(TestSupport::ProgramPath()).isExecutable(),
                 qPrintable(TestSupport::ProgramPath() + " is missing: build the Vidmora target first"));
        clip = TestSupport::makeClip(320, 240, true, clips.path(), QStringLiteral("handed clip.mp4"));
        QVERIFY(!clip.isEmpty());
    }

    void theWindowShowsWithBothOutputsAlreadyFull_data()
    {
        // The length of the temporary folder's path (TMPDIR), for the program and its home; 0: as it is.
        QTest::addColumn<int>("tempLength");
        QTest::newRow("the temporary folder as it is") << 0;
        // The home's runtime folder is too long for the socket's address; the temporary folder is not.
        QTest::newRow("a long temporary folder") << 64;
        QTest::newRow("a temporary folder too long for the socket's address") << 100;
    }
    void theWindowShowsWithBothOutputsAlreadyFull()
    {
        QFETCH(int, tempLength);
        // The program inherits this process's temporary folder, and its home lies in it.
        const QByteArray temp = qgetenv("TMPDIR");
        QTemporaryDir longTemp;
        struct RestoreTemp
        {
            QByteArray value;
            ~RestoreTemp() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
        } restore{temp};
        if (tempLength > 0) {
            QVERIFY(longTemp.isValid());
            const int filler = qMax(1, tempLength - int(longTemp.path().size()) - 1);
            const QString folder = longTemp.filePath(QString(filler, QLatin1Char('x')));
            QVERIFY(QDir().mkpath(folder));
            qputenv("TMPDIR", QFile::encodeName(folder));
        }
        TestSupport::ProgramHome home(QStringLiteral("vidmora-full-outputs-home"));
        std::vector<std::string> env;
        for (const QString& variable : home.environment().toStringList())
            env.push_back(variable.toStdString());
        TestSupport::TracedChild program;
        QVERIFY(program.startProgram(TestSupport::ProgramPath().toStdString(), {}, env,
                                     TestSupport::TracedChild::Output::ReadWithErrors, 65536, true));

        // The instance listens for later starts before it builds its window; it takes their files in
        // its event loop, once the window shows. The socket lies where the program's rule puts it for
        // the program's runtime and temporary folders.
        const QString socket = FileHandOver::ServerName(home.dataFolder(), home.dir.filePath(QStringLiteral("runtime")));
        if (tempLength > 0)
            QVERIFY2(!socket.startsWith(home.dir.path()), qPrintable(socket));
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo::exists(socket); }, 60000), qPrintable(socket));
        QProcess later;
        later.setProcessEnvironment(home.environment());
        later.setProcessChannelMode(QProcess::SeparateChannels);
        later.start(TestSupport::ProgramPath(), {clip});
        QVERIFY(later.waitForFinished(60000));
        const QByteArray laterOut = later.readAllStandardOutput();
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY2(laterOut.contains(kHandedOver), laterOut.constData());

        // The handed file goes the road of a new video in the window; the log file shows it once the
        // program flushes it at its end, which SIGTERM brings about with nothing read.
        program.signal(SIGTERM);
        QVERIFY2(program.waitForEnd(60000), "SIGTERM did not end the program");
        const int status = program.finish(60000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
        const QString log = infoLogs(home);
        QVERIFY2(log.contains(kLoading + clip), qPrintable(log.right(3000)));
        QVERIFY2(log.contains(QStringLiteral("] LogUtil, signal 15 received")), qPrintable(log.right(3000)));
        QVERIFY(!QFile::exists(home.dataFolder() + QStringLiteral("/applogs/dump.log")));
    }

private:
    QTemporaryDir clips;
    QString clip;
};

VIDMORA_GUI_TEST_MAIN(TestFullOutputs)
#include "tst_fulloutputs.moc"
