// ctest-timeout: 180
// Files handed from a later start to the running instance over the user's local socket, both sides in
// this process (the later start's side on a thread of its own, as in another process): the paths
// arrive whole and in order, only a confirmed hand-over counts, an instance that answers too late
// (it hung) drops what it read, a socket left by a dead instance is replaced, a stray connection
// harms nothing, and the main window comes to the front and sends the files down the road of a new
// video.
#include <QApplication>

#include "tests/common/TestMain.h"

#include "tests/common/Clips.h"
#include "tests/ui/RoadAnswerer.h"

#include "Util/AppGlobals.h"
#include "Util/UserSettings.h"
#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "ui/FileHandOver.h"
#include "ui/Widget.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The later start's side, on a thread of its own.
std::future<bool> sendLater(const QString& name, const QStringList& paths, int timeoutMs = 4000)
{
    return std::async(std::launch::async, [name, paths, timeoutMs]() { return FileHandOver::Send(name, paths, timeoutMs); });
}

bool ready(const std::future<bool>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A Unix socket at `path` that takes connections into its queue and never answers, or (closed) only
// a file that no one listens behind.
int rawListener(const QString& path, bool keepOpen)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0) {
        ::close(fd);
        return -1;
    }
    if (!keepOpen) {
        ::close(fd);
        return 0;
    }
    return fd;
}

// Counts the activations of a window.
class Activations : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

int countOf(const QString& part)
{
    return TestSupport::infoLogText().count(part);
}

} // namespace

class TestFileHandOver : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    int round = 0;

    // A socket name of its own for each test: a data folder of its own.
    QString freshName()
    {
        const QString folder = work.filePath(QStringLiteral("user-%1").arg(++round));
        QDir().mkpath(folder);
        return FileHandOver::ServerName(folder);
    }

private slots:
    void cleanup()
    {
        ModalHelper::closeAllModals();
        TestSupport::removeStoredJobs();
    }

    void theSocketBelongsToTheUser()
    {
        const QString a = FileHandOver::ServerName(work.filePath(QStringLiteral("a")));
        // In the user's private runtime folder, named after the data folder like the instance keys.
        QCOMPARE(QFileInfo(a).absolutePath(), QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath());
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("VidmoraFiles_")));
        QVERIFY(FileHandOver::ServerName(work.filePath(QStringLiteral("b"))) != a);
        QCOMPARE(FileHandOver::ServerName(work.filePath(QStringLiteral("a/"))), a);
    }

    void handedPathsArriveWholeAndInOrder()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const QStringList paths{QStringLiteral("/videos/a \"quoted\" name.mp4"), QStringLiteral("/videos/line\nbreak.mkv"),
                                QStringLiteral("/视频/假期.mov"), QStringLiteral("/videos/a.mp4")};
        std::future<bool> sent = sendLater(name, paths);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), paths);
        QCOMPARE(instance.TakeFiles(), QStringList());

        // A second later start is heard as well.
        std::future<bool> again = sendLater(name, {QStringLiteral("/videos/b.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(again), 20000);
        QVERIFY(again.get());
        QTRY_COMPARE(arrived.count(), 2);
        QCOMPARE(instance.TakeFiles(), QStringList{"/videos/b.mp4"});
    }

    void noInstanceTakesTheFiles_data()
    {
        QTest::addColumn<QString>("listener");
        QTest::newRow("nothing at the name") << "none";
        QTest::newRow("a socket file no one listens behind") << "stale";
        QTest::newRow("a listener that never answers") << "silent";
    }
    void noInstanceTakesTheFiles()
    {
        QFETCH(QString, listener);
        const QString name = freshName();
        int fd = -1;
        if (listener == QLatin1String("stale"))
            QCOMPARE(rawListener(name, false), 0);
        else if (listener == QLatin1String("silent"))
            QVERIFY((fd = rawListener(name, true)) > 0);
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")}, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(!sent.get());
        if (fd > 0)
            ::close(fd);
    }

    // An instance that hangs while a later start waits for it: the later start gives up, and when
    // the instance goes on, it reads the paths but does not add them, since no confirmation came.
    void aLateInstanceDropsWhatItRead()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const int dropped = countOf(QStringLiteral("left before it confirmed its 1 file(s); they are not added."));
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/late.mp4")}, 1500);
        // This thread is the instance's, and it does not run its events until the later start gave up.
        QVERIFY(!sent.get());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("left before it confirmed its 1 file(s); they are not added.")),
                                  dropped + 1, 15000);
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(instance.TakeFiles(), QStringList());
    }

    void aSocketLeftByADeadInstanceIsReplaced()
    {
        const QString name = freshName();
        QCOMPARE(rawListener(name, false), 0);
        QVERIFY(QFileInfo::exists(name));
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
    }

    void aStrayConnectionHarmsNothing()
    {
        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        QSignalSpy arrived(&instance, &FileHandOver::filesArrived);
        const int strays = countOf(QStringLiteral("FileHandOver, a connection that is no hand-over, dropped."));
        QLocalSocket stray;
        stray.connectToServer(name);
        QVERIFY(stray.waitForConnected(5000));
        stray.write(QByteArray(64, 'x'));
        QTRY_COMPARE(countOf(QStringLiteral("FileHandOver, a connection that is no hand-over, dropped.")), strays + 1);
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);

        std::future<bool> sent = sendLater(name, {QStringLiteral("/videos/a.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(instance.TakeFiles(), QStringList{"/videos/a.mp4"});
    }

    // The running window: it comes to the front and the handed file goes the whole road to a job;
    // files handed over before the window took the socket are not lost.
    void theWindowComesToTheFrontAndAddsTheFiles()
    {
        const QString outDir = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        UserSettings::instance().SetOutputDir(outDir.toStdString());
        const QString early = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("early.mp4"));
        const QString handed = TestSupport::makeClip(640, 360, true, work.path(), QStringLiteral("handed.mp4"));
        QVERIFY(!early.isEmpty() && !handed.isEmpty());

        const QString name = freshName();
        FileHandOver instance;
        QVERIFY(instance.Listen(name));
        std::future<bool> before = sendLater(name, {early});
        QTRY_VERIFY_WITH_TIMEOUT(ready(before), 20000);
        QVERIFY(before.get());

        auto window = std::make_unique<Widget>();
        window->show();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        RoadAnswerer answers;
        answers.start = QStringList{QStringLiteral("handed_output.mp4")};
        window->AcceptHandOver(&instance);
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 1 && window->IsAddingIdle(), 60000);
        QCOMPARE(answers.seen, QStringList{"settings:early_output.mp4"});

        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        Activations activations;
        window->installEventFilter(&activations);
        // The window comes to the front before the road's dialogs show.
        bool frontFirst = false;
        answers.beforeSettings = [&](SettingWindow1File*) { frontFirst = activations.count > 0; };
        std::future<bool> sent = sendLater(name, {handed});
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 20000);
        QVERIFY(sent.get());
        QTRY_VERIFY_WITH_TIMEOUT(answers.seen.size() == 2 && window->IsAddingIdle(), 60000);
        QVERIFY(frontFirst);
        QCOMPARE(answers.seen.last(), QStringLiteral("settings:handed_output.mp4"));
        QCOMPARE(window->UIOp_GetRowCount_Running(), 1);
        const QString id = QString::fromStdString(window->UIOp_GetJobID(JobTable::Transcoding, 0));
        JobFile record;
        record.Load(QDir(QString::fromStdString(GetAppJobFileDir())).filePath(id + ".jobfile").toStdString());
        QCOMPARE(QString::fromStdString(record.GetInputFile()), handed);
        JobManager::Instance().StopJob(id.toStdString());
    }
};

VIDMORA_GUI_TEST_MAIN(TestFileHandOver)
#include "tst_filehandover.moc"
