// Which newly chosen files are refused before the settings dialog, from the name and the probe's map.
#include "tests/common/TestMain.h"

#include "ui/AddVideoRules.h"

// Checks AddVideoRules::Check against a table of paths and probe maps, each row naming the refusal
// it expects. The rows fix the order of the checks: the qlv and qsv names come first, then the
// video and audio flags, then the width bounds. The two metatype declarations let QFETCH carry the
// refusal and the map as row data.
Q_DECLARE_METATYPE(AddVideoRules::Refusal)
Q_DECLARE_METATYPE(StringMap)

namespace {
// Puts in only the keys whose argument is non-null, so a row can leave HasVideo, HasAudio or Width
// out entirely.
StringMap probe(const char* hasVideo, const char* hasAudio, const char* width)
{
    StringMap map;
    if (hasVideo)
        map["HasVideo"] = hasVideo;
    if (hasAudio)
        map["HasAudio"] = hasAudio;
    if (width)
        map["Width"] = width;
    return map;
}
} // namespace

class TestAddVideoRules : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<StringMap>("media");
        QTest::addColumn<AddVideoRules::Refusal>("refusal");

        using R = AddVideoRules::Refusal;
        // One map with video, audio and a width of 1280 serves the rows that vary only the path.
        const StringMap video = probe("true", "true", "1280");
        QTest::newRow("ordinary video") << "/v/clip.mp4" << video << R::None;
        QTest::newRow("qlv refused even with video") << "/v/clip.qlv" << video << R::Qlv;
        QTest::newRow("qsv refused even with video") << "/v/clip.qsv" << video << R::Qsv;
        // Only an exact lower-case extension on the last path part is refused. An upper-case one,
        // a dot in a folder name, or no dot at all passes.
        QTest::newRow("upper-case QLV is not the private format") << "/v/clip.QLV" << video << R::None;
        QTest::newRow("qlv checked before the streams") << "/v/clip.qlv" << probe("false", "false", "0") << R::Qlv;
        QTest::newRow("dot in a folder, none in the name") << "/v/my.qlv/clip" << video << R::None;
        QTest::newRow("no dot at all") << "/v/clip" << video << R::None;
        QTest::newRow("nothing found (text file)") << "/v/notes.txt" << probe("false", "false", "0") << R::NonVideo;
        QTest::newRow("empty probe") << "/v/x.mp4" << StringMap() << R::NonVideo;
        QTest::newRow("audio only") << "/v/song.m4a" << probe("false", "true", "0") << R::AudioOnly;
        QTest::newRow("flag text other than true counts as false")
            << "/v/x.mp4" << probe("True", "yes", "1280") << R::NonVideo;
        // Both width bounds let their edge value through: 480 and 4500 pass, while 479 and 4501
        // are refused. A missing, non-numeric or negative width counts as under 480.
        QTest::newRow("width 4501") << "/v/x.mp4" << probe("true", "false", "4501") << R::Over4K;
        QTest::newRow("width 4500") << "/v/x.mp4" << probe("true", "false", "4500") << R::None;
        QTest::newRow("width 480") << "/v/x.mp4" << probe("true", "false", "480") << R::None;
        QTest::newRow("width 479") << "/v/x.mp4" << probe("true", "false", "479") << R::WidthUnder480;
        QTest::newRow("width missing reads as 0") << "/v/x.mp4" << probe("true", "true", nullptr) << R::WidthUnder480;
        QTest::newRow("width not a number") << "/v/x.mp4" << probe("true", "true", "N/A") << R::WidthUnder480;
        QTest::newRow("negative width") << "/v/x.mp4" << probe("true", "true", "-5000") << R::WidthUnder480;
        QTest::newRow("wide audio-only file is refused as audio only")
            << "/v/x.mp4" << probe("false", "true", "9000") << R::AudioOnly;
    }

    void refusals()
    {
        QFETCH(QString, input);
        QFETCH(StringMap, media);
        QFETCH(AddVideoRules::Refusal, refusal);
        // Check takes the path as a std::string, so the row's QString is converted here.
        QCOMPARE(AddVideoRules::Check(input.toStdString(), media), refusal);
    }
};

VIDMORA_TEST_MAIN(TestAddVideoRules)
#include "tst_addvideorules.moc"
