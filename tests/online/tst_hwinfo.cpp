// ctest-timeout: 60
// The processor facts of the app-start record, read from /proc/cpuinfo: the parser on captured texts,
// and the members on this machine.
#include "tests/common/TestMain.h"

#include "online/HwInfo.h"

#include <QThread>

class TestHwInfo : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a captured cpuinfo text, the field whose values are wanted, the column it
    // fills, and the expected text. The two-socket rows expect one value per package, joined by a
    // single space. So "16 16" means two packages with 16 cores each, not one package with 32.
    void queriesOfCapturedText_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one package: name") << "cpuinfo_xeon_8_logical.txt" << "model name" << "Name"
                                           << "Intel(R) Xeon(R) Processor";
        QTest::newRow("one package: cores") << "cpuinfo_xeon_8_logical.txt" << "cpu cores" << "NumberOfCores" << "8";
        QTest::newRow("one package: logical") << "cpuinfo_xeon_8_logical.txt" << "siblings"
                                              << "NumberOfLogicalProcessors" << "8";
        QTest::newRow("two sockets: both names") << "cpuinfo_two_sockets.txt" << "model name" << "Name"
                                                 << "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz "
                                                    "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz";
        QTest::newRow("two sockets: both core counts") << "cpuinfo_two_sockets.txt" << "cpu cores" << "NumberOfCores"
                                                       << "16 16";
        QTest::newRow("two sockets: both logical counts") << "cpuinfo_two_sockets.txt" << "siblings"
                                                          << "NumberOfLogicalProcessors" << "32 32";
        QTest::newRow("no package ids: one name") << "cpuinfo_arm_no_package.txt" << "model name" << "Name"
                                                  << "ARMv7 Processor rev 4 (v7l)";
        // A field that no block of the text carries gives an empty string rather than a failure,
        // so a caller must treat "" as unknown.
        QTest::newRow("no core count at all") << "cpuinfo_arm_no_package.txt" << "cpu cores" << "NumberOfCores" << "";
    }

    void queriesOfCapturedText()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        // The parser gets only the captured text, not this machine's /proc/cpuinfo, so these rows
        // give the same result on any host.
        const std::string text = TestSupport::fixtureBytes(fixture).toStdString();
        QCOMPARE(QString::fromStdString(HwInfo::QueryCpuInfo(text, field.toStdString(), column.toStdString())),
                 expected);
    }

    void cleanUp_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        // The output has a header line, values padded with spaces, and "\r\r\n" line ends. Only
        // the value "4" is expected to survive: the header line goes, and the padding and empty
        // lines are dropped.
        QTest::newRow("header and value") << QByteArray("NumberOfCores  \r\r\n4  \r\r\n\r\r\n") << "NumberOfCores" << "4";
        // Every occurrence of the column's word is removed from the value, whatever its case, and
        // the spaces left behind collapse: "Acme NAME cpu name X" becomes "Acme cpu X".
        QTest::newRow("the column's word inside a value, any case")
            << QByteArray("Name\r\nAcme NAME cpu name X\r\n") << "Name" << "Acme cpu X";
        QTest::newRow("runs of white space") << QByteArray("Name\r\n  a \t\t b  \r\n") << "Name" << "a b";
        // The length 14 is given so the QByteArray keeps the embedded NUL and "def". The expected
        // "abc" shows reading stops at the NUL.
        QTest::newRow("read up to a NUL") << QByteArray("Name\r\nabc\0def", 14) << "Name" << "abc";
        QTest::newRow("nothing") << QByteArray() << "Name" << "";
    }

    void cleanUp()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(HwInfo::CleanOutput(output.toStdString(), column.toStdString())), expected);
    }

    // This machine's counts, as the kernel gives them to every program.
    void membersOnThisMachine()
    {
        QVERIFY(!HwInfo::GetCPU().empty());
        // A member may hold one count per package, separated by spaces, so only the first count is
        // parsed. toInt gives 0 on unparsable text, which the check on cores then rejects.
        const int logical = QString::fromStdString(HwInfo::GetCPULogicCore()).split(' ').first().toInt();
        const int cores = QString::fromStdString(HwInfo::GetCPUCore()).split(' ').first().toInt();
        QVERIFY(cores >= 1);
        QVERIFY(logical >= cores);
        // One package's logical count cannot exceed the logical processors QThread reports for the
        // whole machine.
        QVERIFY(logical <= QThread::idealThreadCount());
    }
};

VIDMORA_TEST_MAIN(TestHwInfo)
#include "tst_hwinfo.moc"
