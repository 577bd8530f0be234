// ctest-timeout: 120
// The waiting dialog over the probe of a newly chosen file: it closes itself once the probe is in the
// cache, and nothing (Escape, a close request, its own destruction) cuts the probe short. It is drawn
// translucent only where something can blend it: on a plain X server it is opaque.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "engine/MediaInfo.h"
#include "tests/common/Clips.h"
#include "ui/WaitingLoadingFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <sys/types.h>

#include <thread>

namespace {

const char* const kChildVariable = "VIDMORA_WAITING_DIALOG_CHILD";

// Feeds a clip into a named pipe; the prober reading the pipe waits until this happens.
void feed(const QString& fifo, const QByteArray& bytes)
{
    QFile pipe(fifo);
    if (pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        pipe.write(bytes);
        pipe.close();
    }
}

} // namespace

class TestWaitingLoadingFile : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QByteArray tsClip;

    QString makeFifo(const QString& name)
    {
        const QString path = work.path() + QLatin1Char('/') + name;
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        const QString clip = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("feed.ts"));
        QVERIFY(!clip.isEmpty());
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        tsClip = file.readAll();
    }

    void closesItselfWhenTheProbeIsCached()
    {
        const QString clip = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("a clip.mp4"));
        QVERIFY(!clip.isEmpty());
        WaitingLoadingFile dialog(nullptr, clip.toStdString());
        QCOMPARE(dialog.size(), QSize(481, 357));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        auto* gif = dialog.findChild<QLabel*>(QStringLiteral("label_gif"));
        QVERIFY(gif != nullptr);
        QVERIFY(gif->movie() != nullptr);
        QVERIFY(gif->movie()->isValid());
        QCOMPARE(gif->movie()->state(), QMovie::Running);

        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &dialog, [&dialog]() { dialog.done(99); });
        guard.start(30000);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialog.IsTaskDone());

        // Answered from the cache from now on, even with the file gone.
        QVERIFY(QFile::remove(clip));
        const MediaInfoMap media = MediaInfo::GetMediaInfo(clip.toStdString());
        QCOMPARE(media.at("HasVideo"), std::string("true"));
        QCOMPARE(media.at("Width"), std::string("640"));
    }

    void escapeAndCloseAreIgnoredWhileTheProbeRuns()
    {
        const QString fifo = makeFifo(QStringLiteral("slow.ts"));
        QVERIFY(!fifo.isEmpty());
        WaitingLoadingFile dialog(nullptr, fifo.toStdString());

        bool visibleAfterEscape = false;
        bool visibleAfterClose = false;
        std::thread feeder;
        QTimer::singleShot(300, &dialog, [&]() {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            visibleAfterEscape = dialog.isVisible() && !dialog.IsTaskDone();
            dialog.close();
            visibleAfterClose = dialog.isVisible() && !dialog.IsTaskDone();
            feeder = std::thread(feed, fifo, tsClip);
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &dialog, [&dialog]() { dialog.done(99); });
        guard.start(30000);

        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        if (feeder.joinable())
            feeder.join();
        QVERIFY(visibleAfterEscape);
        QVERIFY(visibleAfterClose);
        QVERIFY(dialog.IsTaskDone());
        QCOMPARE(MediaInfo::GetMediaInfo(fifo.toStdString()).at("HasVideo"), std::string("true"));
    }

    // Destroyed before its probe has finished: the destruction waits, and the late signal reaches
    // nobody.
    void destructionWaitsForTheProbe()
    {
        const QString fifo = makeFifo(QStringLiteral("late.ts"));
        QVERIFY(!fifo.isEmpty());
        auto* dialog = new WaitingLoadingFile(nullptr, fifo.toStdString());
        std::thread feeder([&]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            feed(fifo, tsClip);
        });
        QElapsedTimer clock;
        clock.start();
        delete dialog;
        QVERIFY(clock.elapsed() >= 300);
        feeder.join();
        QCoreApplication::processEvents();
        QCOMPARE(MediaInfo::GetMediaInfo(fifo.toStdString()).at("HasVideo"), std::string("true"));
    }

    // A probe that fails still closes the dialog.
    void closesWhenNothingIsFound()
    {
        const QString missing = work.path() + QStringLiteral("/missing.mp4");
        WaitingLoadingFile dialog(nullptr, missing.toStdString());
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &dialog, [&dialog]() { dialog.done(99); });
        guard.start(30000);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(MediaInfo::GetMediaInfo(missing.toStdString()).at("HasVideo"), std::string("false"));
    }

    void backgroundFollowsTheCompositor_data()
    {
        QTest::addColumn<bool>("onX11");
        QTest::addColumn<bool>("compositing");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("X server with a compositing manager") << true << true << true;
        QTest::newRow("plain X server") << true << false << false;
        // Wayland always composites; the offscreen platform shows nothing through the dialog.
        QTest::newRow("not X11") << false << false << true;
    }
    void backgroundFollowsTheCompositor()
    {
        QFETCH(bool, onX11);
        QFETCH(bool, compositing);
        QFETCH(bool, translucent);
        QCOMPARE(Util::WaitingDialog::BackgroundFor(onX11, compositing) == Util::WaitingDialog::Background::Translucent,
                 translucent);
    }

    // The real dialog on an X server without a compositing manager (Xvfb), in a child process.
    void opaqueOnAPlainXServer()
    {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty())
            QSKIP("xvfb-run is not installed (package xvfb)");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(QDir::currentPath());
        child.start(xvfbRun, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                              QStringLiteral("childDrawsOpaque")});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(90000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestWaitingLoadingFile::childDrawsOpaque()"), out.constData());
    }

    // ---- Run only inside the child process started above ----

    void childDrawsOpaque()
    {
        if (qgetenv(kChildVariable) != "1")
            QSKIP("runs only in the child process of opaqueOnAPlainXServer");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(Util::WaitingDialog::CurrentBackground(), Util::WaitingDialog::Background::Opaque);
        WaitingLoadingFile dialog(nullptr, (work.path() + QStringLiteral("/none.mp4")).toStdString());
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(dialog.size(), QSize(481, 357));
        // The whole area shows, so the animation sits in its middle.
        auto* gif = dialog.findChild<QLabel*>(QStringLiteral("label_gif"));
        QVERIFY(gif != nullptr);
        QVERIFY((gif->geometry().center() - dialog.rect().center()).manhattanLength() <= 1);
        // A corner is the window colour, fully opaque.
        const QImage picture = dialog.grab().toImage();
        QCOMPARE(picture.pixelColor(2, 2), dialog.palette().color(QPalette::Window));
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &dialog, [&dialog]() { dialog.done(99); });
        guard.start(30000);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }
};

VIDMORA_GUI_TEST_MAIN(TestWaitingLoadingFile)
#include "tst_waitingloadingfile.moc"
