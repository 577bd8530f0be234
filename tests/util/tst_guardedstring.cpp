// Guarded string.
// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "Util/GuardedString.h"

#include <atomic>
#include <thread>

class TestGuardedString : public QObject
{
    Q_OBJECT
private slots:
    // Covers the three ways to build one (empty, from a C string, from a std::string) and that set
    // replaces the whole text, an empty text included.
    void getGivesWhatWasSet()
    {
        GuardedString empty;
        QCOMPARE(empty.get(), std::string());
        GuardedString s("abc");
        QCOMPARE(s.get(), std::string("abc"));
        s.set("");
        QCOMPARE(s.get(), std::string());
        s.set("x y");
        QCOMPARE(s.get(), std::string("x y"));
        GuardedString fromString(std::string("def"));
        QCOMPARE(fromString.get(), std::string("def"));
    }

    // Two writers keep swapping texts of different lengths while one reader copies 200000 times;
    // each copy must equal one whole text, never a mix or a cut.
    void readersSeeOnlyWholeTexts()
    {
        // Long texts, so that a torn copy would show as a mix of the two.
        const std::string a(4096, 'a');
        const std::string b(8192, 'b');
        GuardedString s(a);
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<long> reads{0};
        std::thread writerA([&] {
            while (!stop)
                s.set(a);
        });
        std::thread writerB([&] {
            while (!stop)
                s.set(b);
        });
        std::thread reader([&] {
            for (int i = 0; i < 200000; ++i) {
                const std::string v = s.get();
                if (v != a && v != b)
                    ++bad;
                ++reads;
            }
            // Set only after the last read; both writer loops test it, so the joins below can
            // return.
            stop = true;
        });
        reader.join();
        writerA.join();
        writerB.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(reads.load(), 200000L);
    }
};

VIDMORA_TEST_MAIN(TestGuardedString)
#include "tst_guardedstring.moc"
