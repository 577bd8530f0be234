#include "TestMain.h"
#include "RealSystemActions.h"
#include "SystemActions.h"

#include <cstdlib>

class TestSystemActions : public QObject
{
    Q_OBJECT
private slots:
    void testsRunWithTheRecorderInstalled()
    {
        auto actions = Util::SystemActions::current();
        QVERIFY(dynamic_cast<Util::RecordingSystemActions*>(actions.get()) != nullptr);
        TestSupport::recorder().clear();
        QVERIFY(actions->ShutdownMachine());
        QVERIFY(actions->OpenFolder("/tmp/a b"));
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(TestSupport::recorder().calls().at(1).target, std::string("/tmp/a b"));
    }

    void realShutdownRefusesUnderTheGuardVariable()
    {
        QVERIFY(std::getenv("VIDMORA_NO_SHUTDOWN") != nullptr);
        Util::RealSystemActions real;
        QVERIFY(!real.ShutdownMachine());
    }

    // A program that has installed nothing (a tool, a test harness that forgot) reaches outside with
    // none of the three actions.
    void withNothingInstalledEveryActionRefuses()
    {
        TestSupport::recorder().clear();
        const auto recorder = Util::SystemActions::current();
        Util::SystemActions::install(nullptr);
        const auto actions = Util::SystemActions::current();
        const bool shutdown = actions->ShutdownMachine();
        const bool opened = actions->OpenFolder("/tmp");
        const bool started = actions->StartDetached("/bin/true", {});
        Util::SystemActions::install(recorder);
        QVERIFY(!shutdown);
        QVERIFY(!opened);
        QVERIFY(!started);
        QVERIFY(dynamic_cast<Util::RealSystemActions*>(actions.get()) == nullptr);
        QCOMPARE(TestSupport::recorder().calls().size(), std::size_t(0));
    }

    void homeIsATemporaryFolder()
    {
        QCOMPARE(QDir::homePath(), TestSupport::homeDir());
        QVERIFY(TestSupport::homeDir().contains(QStringLiteral("vidmora-test-home-")));
    }
};

VIDMORA_TEST_MAIN(TestSystemActions)
#include "tst_systemactions.moc"
