// Which entries of a job's context menu are enabled, by table and job state.
#include "tests/common/TestMain.h"

#include "ui/JobMenuRules.h"

class TestJobMenuRules : public QObject
{
    Q_OBJECT

private slots:
    void enabled_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("recordDeleted");
        // One letter per entry in menu order: input, output, again, stop, delete, delete completely,
        // empty bin, property. "1" enabled, "0" disabled.
        QTest::addColumn<QString>("expected");

        QTest::newRow("transcoding, running") << 1 << true << false << "11011001";
        QTest::newRow("transcoding, stopped") << 1 << false << false << "11101001";
        QTest::newRow("completed") << 2 << false << false << "11001001";
        QTest::newRow("completed, run again and busy") << 2 << true << false << "11011001";
        QTest::newRow("recycle bin") << 3 << false << true << "11000111";
        QTest::newRow("recycle bin, busy") << 3 << true << true << "11010111";
    }

    void enabled()
    {
        QFETCH(int, table);
        QFETCH(bool, busy);
        QFETCH(bool, recordDeleted);
        QFETCH(QString, expected);
        const auto on = JobMenuRules::Enabled(static_cast<JobTable>(table), busy, recordDeleted);
        QString actual;
        for (bool b : on)
            actual += b ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(actual, expected);
    }
};

VIDMORA_TEST_MAIN(TestJobMenuRules)
#include "tst_jobmenurules.moc"
