// ctest-timeout: 120
// ctest-labels: slow
#include "tests/common/TestMain.h"

#include "Util/CmdUtil.h"
#include "Util/QtCmdRunner.h"

class TestCmdRunnerSilence : public QObject
{
    Q_OBJECT
private slots:
    void aLineAfterMoreThanThirtySilentSecondsIsStillRead()
    {
        // An encoder probing a slow source can write nothing for a long time; the reader has no
        // overall time-out.
        Util::QtCmdRunner runner(CommandLine::FromList("/bin/sh", {"-c", "sleep 31; echo late"}));
        QVERIFY(runner.Start());
        QCOMPARE(runner.ReadStdout(), std::string("late\n"));
        QCOMPARE(runner.ReadStdout(), std::string());
        QVERIFY(runner.IsCompleted());
        QCOMPARE(runner.GetExitCode(), 0);
    }
};

VIDMORA_TEST_MAIN(TestCmdRunnerSilence)
#include "tst_cmdrunner_silence.moc"
