// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "engine/QualityMappingTable.h"

#include <future>

using TestSupport::toQStringList;

namespace {

// The tables as the product defines them, line by line: the keys run downward from `firstKey` to
// `lastKey`, one video bitrate per key, audio bitrate and width common to the line.
struct TableLine
{
    // The class text handed to GetParamsOf and used as the start of each row name, such as "4k".
    const char* resolutionClass;
    // The highest key of the line; videoBitrates[0] belongs to it, and each later bitrate belongs
    // to the next key down.
    int firstKey;
    int lastKey;
    // Must hold exactly firstKey - lastKey + 1 values. For example, "4k" 99 to 90 has ten: key 99
    // gets 20000000 and key 90 gets 6000000.
    std::vector<int> videoBitrates;
    int audioBitrate;
    int width;
};

// The lines are built once, on the first call, and every data function that asks for them shares
// that one vector.
const std::vector<TableLine>& tableLines()
{
    // The lines of one class together cover its keys with no gap. The 4k lines cover 99 to 70,
    // which is 30 keys. The 1080p lines cover 99 to 80, which is 20, and 480p covers 99 to 90,
    // which is 10.
    static const std::vector<TableLine> lines = {
        {"4k", 99, 90, {20000000, 18000000, 16000000, 14000000, 10000000, 9000000, 8000000, 7500000, 7000000, 6000000}, 192000, 3840},
        {"4k", 89, 81, {5800000, 5600000, 5300000, 5100000, 4900000, 4700000, 4500000, 4400000, 4300000}, 192000, 2560},
        {"4k", 80, 80, {4200000}, 128000, 2560},
        {"4k", 79, 70, {4000000, 3800000, 3500000, 2800000, 2500000, 2400000, 2300000, 2200000, 2100000, 2000000}, 128000, 1920},
        {"2k", 99, 90, {15000000, 11800000, 9200000, 7400000, 6200000, 5500000, 4900000, 4400000, 4300000, 4200000}, 192000, 2560},
        {"2k", 89, 81, {4000000, 3800000, 3500000, 2800000, 2500000, 2400000, 2300000, 2200000, 2100000}, 128000, 1920},
        {"2k", 80, 80, {2000000}, 128000, 1280},
        {"2k", 79, 70, {1950000, 1900000, 1800000, 1700000, 1600000, 1550000, 1500000, 1400000, 1300000, 1200000}, 96000, 1280},
        {"1080p", 99, 90, {7300000, 5100000, 3500000, 2800000, 2500000, 2400000, 2300000, 2200000, 2100000, 2000000}, 128000, 1920},
        {"1080p", 89, 86, {1950000, 1900000, 1800000, 1700000}, 96000, 1280},
        {"1080p", 85, 80, {1600000, 1550000, 1500000, 1400000, 1300000, 1200000}, 64000, 1280},
        {"720p", 99, 90, {3700000, 3000000, 2500000, 2000000, 1500000, 1400000, 1300000, 1200000, 1100000, 1000000}, 64000, 1280},
        {"720p", 89, 80, {950000, 900000, 850000, 830000, 820000, 800000, 750000, 700000, 650000, 600000}, 48000, 854},
        {"480p", 99, 90, {2600000, 2300000, 1800000, 1200000, 1000000, 900000, 800000, 700000, 650000, 600000}, 48000, 854},
    };
    return lines;
}

// Gives the keys in ascending order from first to last, inclusive, as decimal text. keysFrom(90,
// 99) gives "90" to "99", ten entries.
QStringList keysFrom(int first, int last)
{
    QStringList keys;
    for (int key = first; key <= last; ++key)
        keys << QString::number(key);
    return keys;
}

// Adds a framerate of "24" and the preset "medium" to the three given values, because every
// expected row carries those two fixed members.
StringMap row(const char* videoBitrate, const char* audioBitrate, const char* width)
{
    return {{"VideoBitrate", videoBitrate}, {"AudioBitrate", audioBitrate}, {"Width", width},
            {"VideoFramerate", "24"}, {"Preset", "medium"}};
}

} // namespace

// Registers StringMap with Qt's meta-type system so that it can serve as a QTest data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(StringMap)

class TestQualityTable : public QObject
{
    Q_OBJECT

private slots:
    // First, so that the tables do not exist yet.
    void firstUseFromManyThreadsBuildsOneTable()
    {
        // Eight threads ask for the instance at the same moment, and each one returns the address
        // it received.
        std::vector<std::future<QualityMappingTable*>> futures;
        for (int i = 0; i < 8; ++i)
            futures.push_back(std::async(std::launch::async, [] { return &QualityMappingTable::Instance(); }));
        // Every thread must report the address the first one got, so all of them share a single
        // table object.
        QualityMappingTable* first = futures.front().get();
        for (size_t i = 1; i < futures.size(); ++i)
            QCOMPARE(futures[i].get(), first);
        // The 30 keys are 4k 70 to 99, so the shared table is complete whichever thread built it.
        QCOMPARE(first->GetQualityKeys4k().size(), size_t(30));
    }

    void everyRowOfEveryTable_data()
    {
        QTest::addColumn<QString>("resolutionClass");
        QTest::addColumn<QString>("key");
        QTest::addColumn<StringMap>("expected");
        for (const TableLine& line : tableLines()) {
            // Checks the lines themselves: a wrong number of bitrates would pair keys with the
            // wrong bitrates.
            QCOMPARE(int(line.videoBitrates.size()), line.firstKey - line.lastKey + 1);
            // The key counts down while i counts up through the bitrates. On the "2k" 89 to 81
            // line, key 89 pairs with 4000000 at i=0, and key 81 pairs with 2100000 at i=8.
            for (int key = line.firstKey, i = 0; key >= line.lastKey; --key, ++i) {
                // These named strings keep the c_str pointers alive until row() has copied the
                // values into the map.
                const std::string video = std::to_string(line.videoBitrates[size_t(i)]);
                const std::string audio = std::to_string(line.audioBitrate);
                const std::string width = std::to_string(line.width);
                // Row names such as "4k 99" let a failing row show its class and key.
                QTest::addRow("%s %d", line.resolutionClass, key)
                    << QString::fromLatin1(line.resolutionClass) << QString::number(key)
                    << row(video.c_str(), audio.c_str(), width.c_str());
            }
        }
    }

    void everyRowOfEveryTable()
    {
        QFETCH(QString, resolutionClass);
        QFETCH(QString, key);
        QFETCH(StringMap, expected);
        // The lookup goes through the class text, so every listed key also tests GetParamsOf.
        const StringMap actual =
            QualityMappingTable::Instance().GetParamsOf(resolutionClass.toStdString(), key.toStdString());
        QCOMPARE(actual, expected);
    }

    void statedExamples_data()
    {
        QTest::addColumn<StringMap>("actual");
        QTest::addColumn<StringMap>("expected");
        // The per-class getters are checked directly at the keys where the audio bitrate or width
        // changes between lines, such as 2k 90 and 89, and 1080p 86 and 85.
        const QualityMappingTable& t = QualityMappingTable::Instance();
        QTest::newRow("1080p 95") << t.GetParams1080p("95") << row("2500000", "128000", "1920");
        QTest::newRow("4k 80") << t.GetParams4k("80") << row("4200000", "128000", "2560");
        QTest::newRow("480p 99") << t.GetParams480p("99") << row("2600000", "48000", "854");
        QTest::newRow("2k 90") << t.GetParams2k("90") << row("4200000", "192000", "2560");
        QTest::newRow("2k 89") << t.GetParams2k("89") << row("4000000", "128000", "1920");
        QTest::newRow("1080p 86") << t.GetParams1080p("86") << row("1700000", "96000", "1280");
        QTest::newRow("1080p 85") << t.GetParams1080p("85") << row("1600000", "64000", "1280");
        QTest::newRow("720p 89") << t.GetParams720p("89") << row("950000", "48000", "854");
    }

    void statedExamples()
    {
        QFETCH(StringMap, actual);
        QFETCH(StringMap, expected);
        QCOMPARE(actual, expected);
    }

    void keyListsPerClass_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expected");
        const QualityMappingTable& t = QualityMappingTable::Instance();
        // The lists are compared in ascending key order, so each getter must return its keys in
        // that order.
        QTest::newRow("4k") << toQStringList(t.GetQualityKeys4k()) << keysFrom(70, 99);
        QTest::newRow("2k") << toQStringList(t.GetQualityKeys2k()) << keysFrom(70, 99);
        QTest::newRow("1080p") << toQStringList(t.GetQualityKeys1080p()) << keysFrom(80, 99);
        QTest::newRow("720p") << toQStringList(t.GetQualityKeys720p()) << keysFrom(80, 99);
        QTest::newRow("480p") << toQStringList(t.GetQualityKeys480p()) << keysFrom(90, 99);
        QTest::newRow("480p by class text") << toQStringList(t.GetQualityKeysOf("480p")) << keysFrom(90, 99);
        // A class text with no table, such as "b4k" or "s480p", gives an empty key list.
        QTest::newRow("beyond 4k") << toQStringList(t.GetQualityKeysOf("b4k")) << QStringList();
        QTest::newRow("below 480p") << toQStringList(t.GetQualityKeysOf("s480p")) << QStringList();
    }

    void keyListsPerClass()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expected);
        QCOMPARE(keys, expected);
    }

    void missingKeysGiveEmptyRowsAndStayMissing()
    {
        const QualityMappingTable& t = QualityMappingTable::Instance();
        // Key 85 exists in other classes but not in 480p, so this lookup gives an empty row.
        QVERIFY(t.GetParams480p("85").empty());
        // The failed lookup must not add the key: 480p still has its ten keys.
        QCOMPARE(t.GetQualityKeys480p().size(), size_t(10));
        QVERIFY(t.GetParams1080p("79").empty());
        QVERIFY(t.GetParams4k("100").empty());
        // Keys match only as exact text, so the empty key, a key above the range and " 95" with a
        // leading space all miss.
        QVERIFY(t.GetParams4k("").empty());
        QVERIFY(t.GetParams4k(" 95").empty());
        QVERIFY(t.GetParamsOf("b4k", "95").empty());
        // After the miss on "79", 1080p still lists its 20 keys.
        QCOMPARE(t.GetQualityKeys1080p().size(), size_t(20));
    }

    void rowsAreCopies()
    {
        // Editing the returned map leaves the table unchanged: the next lookup still gives a width
        // of "1280".
        StringMap copy = QualityMappingTable::Instance().GetParams720p("90");
        copy["Width"] = "1";
        QCOMPARE(QualityMappingTable::Instance().GetParams720p("90").at("Width"), std::string("1280"));
    }
};

VIDMORA_TEST_MAIN(TestQualityTable)
#include "tst_qualitytable.moc"
