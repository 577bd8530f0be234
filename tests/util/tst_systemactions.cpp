#include "TestMain.h"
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

    void homeIsATemporaryFolder()
    {
        QCOMPARE(QDir::homePath(), TestSupport::homeDir());
        QVERIFY(TestSupport::homeDir().contains(QStringLiteral("vidmora-test-home-")));
    }
};

VIDMORA_TEST_MAIN(TestSystemActions)
#include "tst_systemactions.moc"
