// Text, number and time functions.
// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "Util/StringUtil.h"
#include "Util/TimeUtil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <thread>
#include <atomic>

// Registers std::string with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(std::string)

namespace {
// Converts bytes to a QString, taking them as UTF-8, so QCOMPARE prints readable values when a
// check fails.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

// Slots are grouped by the StringUtil and TimeUtil areas they check. Each _data slot supplies rows
// to the slot of the same name.
class TestStringUtil : public QObject
{
    Q_OBJECT
private slots:
    // ---- search and replace --------------------------------------------------------------------
    void replaceAllRestartsFromTheBeginning_data()
    {
        // replace_all restarts from the beginning after each replacement. "a--b---c" passes
        // through "a-b---c" and "a-b--c" before ending as "a-b-c".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("runs of hyphens collapse") << "a--b---c" << "--" << "-" << "a-b-c";
        // "\r\r\n" first becomes "\r\n", which is replaced again, leaving a single "\n".
        QTest::newRow("CR CR LF gives one LF") << "x\r\r\ny" << "\r\n" << "\n" << "x\ny";
        QTest::newRow("no occurrence") << "abc" << "z" << "y" << "abc";
        QTest::newRow("empty text") << "" << "a" << "b" << "";
        QTest::newRow("pattern at the end") << "ab\r\n" << "\r\n" << "\n" << "ab\n";
        QTest::newRow("removal") << "a b c" << " " << "" << "abc";
        // An empty pattern leaves the text unchanged.
        QTest::newRow("empty pattern ends unchanged") << "abc" << "" << "x" << "abc";
        // Replacing "a" with "ba" would produce a new "a" every time, and the row requires the
        // text to come back unchanged.
        QTest::newRow("replacement holding the pattern ends unchanged") << "aa" << "a" << "ba" << "aa";
    }
    void replaceAllRestartsFromTheBeginning()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QCOMPARE(q(StringUtil::replace_all(text.toStdString(), pattern.toStdString(), replacement.toStdString())),
                 expected);
        // The in-place variant must give the same result on a copy of the text.
        std::string inplace = text.toStdString();
        StringUtil::replace_all_inplace(inplace, pattern.toStdString(), replacement.toStdString());
        QCOMPARE(q(inplace), expected);
    }

    // Only the first occurrence changes. A text without the pattern is returned as it is, and an
    // empty replacement removes the first match.
    void replaceFirstReplacesOnlyTheFirst()
    {
        QCOMPARE(StringUtil::replace_first("a.b.c", ".", "-"), std::string("a-b.c"));
        QCOMPARE(StringUtil::replace_first("abc", "x", "-"), std::string("abc"));
        std::string s = "xxyy";
        StringUtil::replace_first_inplace(s, "y", "");
        QCOMPARE(s, std::string("xxy"));
    }

    // Each backslash is doubled exactly once: "a\b\\c" becomes "a\\b\\\\c".
    void escapeBackslashesDoublesEachOnce()
    {
        QCOMPARE(StringUtil::escape_backslashes("a\\b\\\\c"), std::string("a\\\\b\\\\\\\\c"));
        QCOMPARE(StringUtil::escape_backslashes(""), std::string());
    }

    // An empty needle is contained in and a prefix of any text. A needle longer than the text is
    // never a prefix.
    void containsAndStartsWith()
    {
        QVERIFY(StringUtil::contains("abc", ""));
        QVERIFY(StringUtil::contains("abc", "bc"));
        QVERIFY(!StringUtil::contains("abc", "cb"));
        QVERIFY(StringUtil::starts_with("abc", ""));
        QVERIFY(StringUtil::starts_with("abc", "ab"));
        QVERIFY(!StringUtil::starts_with("ab", "abc"));
        QVERIFY(!StringUtil::starts_with("abc", "b"));
    }

    // ---- case ----------------------------------------------------------------------------------
    void caseChangesTouchAsciiLettersOnly()
    {
        // Only ASCII letters change case. The bytes of multi-byte characters, digits and
        // punctuation stay as they are.
        const std::string mixed = "aZ\xC3\xA9\xC3\x89 1-";  // é É stay as they are
        QCOMPARE(StringUtil::to_upper(mixed), std::string("AZ\xC3\xA9\xC3\x89 1-"));
        QCOMPARE(StringUtil::to_lower(mixed), std::string("az\xC3\xA9\xC3\x89 1-"));
        // A lowercase hex digest is uppercased in place, with its digits unchanged.
        std::string hex = "d41d8cd98f00b204e9800998ecf8427e";
        StringUtil::to_upper_inplace(hex);
        QCOMPARE(hex, std::string("D41D8CD98F00B204E9800998ECF8427E"));
    }

    // ---- trimming ------------------------------------------------------------------------------
    void trimRemovesBlanksOnly_data()
    {
        // Each row gives the text, then the results of trimming both ends, the left end only and
        // the right end only. Only the space character counts as a blank, so the tab row stays
        // unchanged.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("both");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("leading") << "  ab" << "ab" << "ab" << "  ab";
        QTest::newRow("trailing") << "ab  " << "ab" << "ab  " << "ab";
        QTest::newRow("inner blank stays") << "  a b  " << "a b" << "a b  " << "  a b";
        QTest::newRow("empty") << "" << "" << "" << "";
        QTest::newRow("blanks only") << "   " << "" << "" << "";
        QTest::newRow("unchanged") << "ab" << "ab" << "ab" << "ab";
        QTest::newRow("tab is not a blank") << "\tab\t" << "\tab\t" << "\tab\t" << "\tab\t";
    }
    // The copying and in-place forms of all three trims are checked against the same columns.
    void trimRemovesBlanksOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, both);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const std::string t = text.toStdString();
        QCOMPARE(q(StringUtil::trim(t)), both);
        QCOMPARE(q(StringUtil::trim_left(t)), left);
        QCOMPARE(q(StringUtil::trim_right(t)), right);
        std::string a = t, b = t, c = t;
        StringUtil::trim_inplace(a);
        StringUtil::trim_left_inplace(b);
        StringUtil::trim_right_inplace(c);
        QCOMPARE(q(a), both);
        QCOMPARE(q(b), left);
        QCOMPARE(q(c), right);
    }

    // trim_space removes the six ASCII white-space bytes: space, \t, \n, \v, \f and \r.
    void trimSpaceRemovesTheSixWhiteSpaceBytes()
    {
        std::string s = "\t 12 \r\n";
        StringUtil::trim_space_inplace(s);
        QCOMPARE(s, std::string("12"));
        std::string all = " \t\n\v\f\rx \t\n\v\f\r";
        // All six bytes are stripped from both ends, leaving only "x".
        StringUtil::trim_space_inplace(all);
        QCOMPARE(all, std::string("x"));
        // Bytes of 0x80 and above are never white space (0x85 and 0xA0 included).
        std::string utf8 = "\xE4\xB8\xAD \xC2\xA0";
        // The no-break space at the end, as C2 A0, stays, so the blank before it stays too.
        StringUtil::trim_space_inplace(utf8);
        QCOMPARE(utf8, std::string("\xE4\xB8\xAD \xC2\xA0"));
        std::string l = " \tx\t ", r = " \tx\t ";
        StringUtil::trim_space_left_inplace(l);
        StringUtil::trim_space_right_inplace(r);
        // The left variant keeps the trailing tab and blank, and the right variant keeps the
        // leading ones.
        QCOMPARE(l, std::string("x\t "));
        QCOMPARE(r, std::string(" \tx"));
        std::string only = " \r\n";
        // A text made only of white space becomes empty.
        StringUtil::trim_space_inplace(only);
        QCOMPARE(only, std::string());
    }

    // Every space is removed, including inner ones, while the tab stays.
    void removeBlanksEverywhere()
    {
        std::string s = " a b\tc ";
        StringUtil::remove_blanks(s);
        QCOMPARE(s, std::string("ab\tc"));
    }

    // A CR not followed by LF becomes LF, and a CR LF pair is left alone.
    void loneCarriageReturnsBecomeLineFeeds()
    {
        std::string s = "a\rb\r\nc\r";
        StringUtil::lone_cr_to_lf_inplace(s);
        QCOMPARE(s, std::string("a\nb\r\nc\n"));
        // In "\r\r\n" the first CR is followed by another CR, so it becomes LF. The second CR is
        // followed by LF and stays.
        std::string crcrlf = "\r\r\n";
        StringUtil::lone_cr_to_lf_inplace(crcrlf);
        QCOMPARE(crcrlf, std::string("\n\r\n"));
    }

    // "aé€😀" is a, C3 A9, E2 82 AC, F0 9F 98 80: boundaries at 0, 1, 3, 6, 10 (the end). From each
    // position, the nearest boundary back, the nearest forward, and the cut at it.
    void charBoundariesLieBetweenWholeCharacters_data()
    {
        // before is the result of char_boundary_at_or_before and after that of
        // char_boundary_at_or_after, for the byte position at.
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");

        QTest::newRow("the start") << 0 << 0 << 0;
        QTest::newRow("after an ASCII letter") << 1 << 1 << 1;
        // Byte 2 is the continuation byte of the two-byte character at 1, so the nearest
        // boundaries are 1 back and 3 forward.
        QTest::newRow("inside a two-byte character") << 2 << 1 << 3;
        QTest::newRow("before a three-byte character") << 3 << 3 << 3;
        QTest::newRow("after its first continuation byte") << 4 << 3 << 6;
        QTest::newRow("after its second continuation byte") << 5 << 3 << 6;
        QTest::newRow("inside a four-byte character, at its last byte") << 9 << 6 << 10;
        QTest::newRow("the end") << 10 << 10 << 10;
        // A position past the end is clamped to the length, 10.
        QTest::newRow("past the end") << 15 << 10 << 10;
    }

    void charBoundariesLieBetweenWholeCharacters()
    {
        QFETCH(int, at);
        QFETCH(int, before);
        QFETCH(int, after);
        const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
        QCOMPARE(StringUtil::char_boundary_at_or_before(text, size_t(at)), size_t(before));
        QCOMPARE(StringUtil::char_boundary_at_or_after(text, size_t(at)), size_t(after));
        // Cutting keeps the bytes up to the boundary at or before the position, so no character is
        // ever split.
        QCOMPARE(StringUtil::cut_at_char_boundary(text, size_t(at)), text.substr(0, size_t(before)));
    }

    // The text's start and end are boundaries, whatever byte stands there.
    void aTextsEndsAreCharBoundaries()
    {
        // Stray continuation bytes form no character. Position 0 is a boundary as the start, 1
        // moves forward to the "x" at 2 and back to 0, and 3 moves forward to the end at 4.
        const std::string stray = "\xa9\xa9x\xa9";
        QCOMPARE(StringUtil::char_boundary_at_or_after(stray, 0), size_t(0));
        QCOMPARE(StringUtil::char_boundary_at_or_after(stray, 1), size_t(2));
        QCOMPARE(StringUtil::char_boundary_at_or_before(stray, 1), size_t(0));
        QCOMPARE(StringUtil::char_boundary_at_or_after(stray, 3), size_t(4));
        // An empty text gives 0 for any position.
        QCOMPARE(StringUtil::char_boundary_at_or_before(std::string(), 3), size_t(0));
    }

    // ---- split and versions --------------------------------------------------------------------
    void splitLeavesOutEmptyPieces_data()
    {
        // Empty pieces are dropped, so leading, doubled and trailing delimiters produce nothing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty pieces") << "a,,b," << QStringList{"a", "b"};
        QTest::newRow("no delimiter") << "abc" << QStringList{"abc"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("delimiters only") << ",,," << QStringList{};
        QTest::newRow("leading") << ",x" << QStringList{"x"};
    }
    void splitLeavesOutEmptyPieces()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QStringList got;
        for (const std::string& p : StringUtil::split(text.toStdString(), ','))
            got << q(p);
        QCOMPARE(got, pieces);
        // The same rule holds for another delimiter: "1..2." yields only "1" and "2".
        QCOMPARE(StringUtil::split("1..2.", '.'), (std::vector<std::string>{"1", "2"}));
    }

    void validVersionsHaveTwoOrThreePieces_data()
    {
        // The rows show that only the count of non-empty pieces matters. "1..2" counts two pieces,
        // and letters are accepted.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1.1") << "1.1" << true;
        QTest::newRow("1.1.2") << "1.1.2" << true;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("1.1.2.3") << "1.1.2.3" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("1..2") << "1..2" << true;
        QTest::newRow("a.b") << "a.b" << true;
    }
    void validVersionsHaveTwoOrThreePieces()
    {
        QFETCH(QString, version);
        QFETCH(bool, valid);
        QCOMPARE(StringUtil::is_valid_version(version.toStdString()), valid);
    }

    void compareVersionLooksAtThreePieces_data()
    {
        // Pieces compare as numbers, so 2 < 10. A missing third piece counts as 0, a fourth is
        // ignored, and letters read as 0.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("numeric, not textual") << "1.1.2" << "1.1.10" << -1;
        QTest::newRow("second piece decides") << "1.2" << "1.1.9" << 1;
        QTest::newRow("missing third is 0") << "1.1" << "1.1.0" << 0;
        QTest::newRow("fourth piece ignored") << "2.0.0.5" << "2.0.0.1" << 0;
        QTest::newRow("equal") << "1.1.2" << "1.1.2" << 0;
        QTest::newRow("letters read as 0") << "a.b" << "0.0" << 0;
        // "2" against "1.9" is decided by the first piece, 2 > 1.
        QTest::newRow("one piece does not read beyond") << "2" << "1.9" << 1;
        // The empty text reads as 0.0.0, which is below 0.1.
        QTest::newRow("empty against a version") << "" << "0.1" << -1;
    }
    void compareVersionLooksAtThreePieces()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(StringUtil::compare_version(a.toStdString(), b.toStdString()), result);
        // Swapping the arguments must negate the result, so each row checks both orders.
        QCOMPARE(StringUtil::compare_version(b.toStdString(), a.toStdString()), -result);
    }

    // Only the first two pieces are kept. Shorter versions are returned whole.
    void shortVersionKeepsTwoPieces()
    {
        QCOMPARE(StringUtil::short_version("1.1.2"), std::string("1.1"));
        QCOMPARE(StringUtil::short_version("1.2.3.4"), std::string("1.2"));
        QCOMPARE(StringUtil::short_version("1.1"), std::string("1.1"));
        QCOMPARE(StringUtil::short_version("2"), std::string("2"));
    }

    // ---- texts to values -----------------------------------------------------------------------
    void strToBoolAcceptsExactlyTrueAndFalse()
    {
        // Only the exact lowercase words are accepted. Any other case, surrounding blanks, digits
        // or the empty text throw the same fixed text.
        QCOMPARE(StringUtil::str_to_bool("true"), true);
        QCOMPARE(StringUtil::str_to_bool("false"), false);
        for (const char* bad : {"True", " true", "true ", "", "1", "FALSE"}) {
            try {
                StringUtil::str_to_bool(bad);
                QFAIL(qPrintable(QStringLiteral("no throw for '%1'").arg(bad)));
            } catch (const std::string& e) {
                QCOMPARE(e, std::string("StringUtil::str_to_bool,invalid str,only support {true,false}!"));
            }
        }
    }

    // Parsing follows atoi: leading white space, an optional sign, then digits up to the first
    // other byte. Values out of range clamp to the int limits instead of wrapping.
    void strToIntFollowsAtoiAndSaturates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("white space and sign") << " \t\n-17" << -17;
        QTest::newRow("plus") << "+5" << 5;
        QTest::newRow("stops at other byte") << "12abc" << 12;
        QTest::newRow("decimal point") << "3.9" << 3;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("sign only") << "-" << 0;
        // A blank between the sign and the digits ends the reading with no digits, so the result
        // is 0.
        QTest::newRow("blank after sign") << "- 3" << 0;
        QTest::newRow("max") << "2147483647" << 2147483647;
        QTest::newRow("min") << "-2147483648" << std::numeric_limits<int>::min();
        QTest::newRow("above max clamps") << "2147483648" << 2147483647;
        QTest::newRow("far above clamps") << "99999999999999999999999" << 2147483647;
        QTest::newRow("below min clamps") << "-2147483649" << std::numeric_limits<int>::min();
        QTest::newRow("leading zeros") << "0007" << 7;
        // "0x10" reads the 0 and stops at x.
        QTest::newRow("hex not read") << "0x10" << 0;
    }
    void strToIntFollowsAtoiAndSaturates()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StringUtil::str_to_int(text.toStdString()), value);
        // str_to_long must give the same value on every row, including the clamped ones, so it too
        // stays within the int range.
        QCOMPARE(StringUtil::str_to_long(text.toStdString()), static_cast<long>(value));
    }

    void strToInt64ReadsSixtyFourBits()
    {
        // Leading blanks are skipped and reading stops at the x. 9223372036854775808, one above
        // the maximum, clamps to the maximum.
        QCOMPARE(StringUtil::str_to_int64("  9000000000x"), int64_t(9000000000LL));
        QCOMPARE(StringUtil::str_to_int64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
        QCOMPARE(StringUtil::str_to_int64("9223372036854775808"), std::numeric_limits<int64_t>::max());
        QCOMPARE(StringUtil::str_to_int64("-99999999999999999999"), std::numeric_limits<int64_t>::min());
        QCOMPARE(StringUtil::str_to_int64(""), int64_t(0));
    }

    // Reading follows atof in the C locale: a comma ends the number, so "1,5" gives 1, and text
    // without a number gives 0.
    void strToDoubleFollowsAtof_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("fraction") << "1.5" << 1.5;
        QTest::newRow("exponent") << "-3e2" << -300.0;
        QTest::newRow("leading white space") << "  2.25xyz" << 2.25;
        QTest::newRow("comma is not a decimal point") << "1,5" << 1.0;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("leading point") << ".5" << 0.5;
    }
    void strToDoubleFollowsAtof()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(StringUtil::str_to_double(text.toStdString()), value);
    }

    // The whole text must be one number, with white space allowed at either end, including a line
    // break. Hex, inf, nan, an incomplete exponent and a comma are rejected.
    void isNumberNeedsTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("blanks around") << " 12.5 " << true;
        QTest::newRow("two blanks around") << "  7  " << true;
        QTest::newRow("exponent") << "-3e2" << true;
        QTest::newRow("integer") << "42" << true;
        QTest::newRow("line break after") << "1\n" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing letters") << "12abc" << false;
        QTest::newRow("incomplete exponent") << "1e" << false;
        QTest::newRow("hex") << "0x10" << false;
        QTest::newRow("two numbers") << "7 7" << false;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("inf") << "inf" << false;
        QTest::newRow("nan") << "nan" << false;
        QTest::newRow("comma") << "1,5" << false;
    }
    void isNumberNeedsTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(StringUtil::is_number(text.toStdString()), number);
    }

    // ---- values to texts -----------------------------------------------------------------------
    void valuesToTextsUseTheCFormats()
    {
        // double_to_str writes six decimals as %f does, keeping the sign of a negative value that
        // rounds to zero.
        QCOMPARE(StringUtil::bool_to_str(true), std::string("true"));
        QCOMPARE(StringUtil::bool_to_str(false), std::string("false"));
        QCOMPARE(StringUtil::int_to_str(-123), std::string("-123"));
        QCOMPARE(StringUtil::int_to_str(std::numeric_limits<int>::min()), std::string("-2147483648"));
        QCOMPARE(StringUtil::long_to_str(1234567L), std::string("1234567"));
        QCOMPARE(StringUtil::int64_to_str(-9000000000LL), std::string("-9000000000"));
        QCOMPARE(StringUtil::double_to_str(2.5), std::string("2.500000"));
        QCOMPARE(StringUtil::double_to_str(-0.0000004), std::string("-0.000000"));
        QCOMPARE(StringUtil::double_to_str(1e20), std::string("100000000000000000000.000000"));
        QCOMPARE(StringUtil::double_to_fixed_str(2.345, 1), std::string("2.3"));
        // 2.5 is exact, and the expected "2" shows that a tie rounds to the even digit.
        QCOMPARE(StringUtil::double_to_fixed_str(2.5, 0), std::string("2"));
        QCOMPARE(StringUtil::double_to_fixed_str(1.0, 3), std::string("1.000"));
    }

    void doubleToStrMatchesPrintfF_data()
    {
        QTest::addColumn<double>("value");
        // The values include ones near the sixth decimal, such as 0.0000005, 0.0000015 and 1e-7,
        // and a large value with a fraction.
        for (double v : {0.0, 1.0, -1.0, 0.1, 2.675, 1234567.891, 0.0000005, 0.0000015, 1e-7, 123456789012.5})
            QTest::newRow(qPrintable(QString::number(v, 'g', 17))) << v;
    }
    void doubleToStrMatchesPrintfF()
    {
        // This test program runs with LC_NUMERIC "C", so snprintf is the reference here.
        QFETCH(double, value);
        // 128 bytes hold the %f text of every value in the table.
        char buf[128];
        std::snprintf(buf, sizeof buf, "%f", value);
        QCOMPARE(StringUtil::double_to_str(value), std::string(buf));
    }

    // double_to_str_2dp cuts toward zero instead of rounding, so 1.239 gives "1.23". A small
    // negative gives "0.00" with no minus sign.
    void twoDecimalTextTruncatesTowardZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.239") << 1.239 << "1.23";
        QTest::newRow("-1.239") << -1.239 << "-1.23";
        // 0.29 times 100 in double is just below 29, so the cut gives 28.
        QTest::newRow("0.29 is 28.999... times 100") << 0.29 << "0.28";
        QTest::newRow("whole") << 3.0 << "3.00";
        QTest::newRow("small negative") << -0.001 << "0.00";
        QTest::newRow("zero") << 0.0 << "0.00";
    }
    void twoDecimalTextTruncatesTowardZero()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(q(StringUtil::double_to_str_2dp(value)), text);
    }

    // Results are gathered while the German locale is active, and the checks run only after it is
    // restored. A failing QCOMPARE returns at once and would otherwise leave the locale set for
    // the later tests.
    void numbersIgnoreTheProcessLocale()
    {
        // A German locale writes 2,500000 and reads "1.5" as 1 with the C library's defaults. Build one
        // in a temporary folder (the machine ships only C and POSIX) and check that nothing here changes.
        QTemporaryDir dir;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         dir.path() + QStringLiteral("/de_DE.UTF-8")});
        // The test is skipped if localedef fails, does not finish within 30 seconds, or exits with
        // an error.
        if (!localedef.waitForFinished(30000) || localedef.exitCode() != 0)
            QSKIP("localedef or the de_DE source is not available");
        // A null QByteArray means LOCPATH was unset, which tells restoring apart from resetting it
        // to an empty value.
        const QByteArray oldLocpath = qgetenv("LOCPATH");
        qputenv("LOCPATH", dir.path().toLocal8Bit());
        // setlocale looks up the locale in LOCPATH and returns null if it cannot load it. LOCPATH
        // is put back before skipping.
        const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
        if (set == nullptr) {
            qputenv("LOCPATH", oldLocpath);
            QSKIP("the generated locale cannot be loaded");
        }
        // The global C++ locale is switched too, so stream-based conversions would also see the
        // German rules.
        const std::locale oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
        char probe[32];
        // The probe confirms the decimal comma is really active. Without it the test would prove
        // nothing, and the probe text is shown if this check fails.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        const bool germanActive = std::string(probe) == "1,5";

        const double read = StringUtil::str_to_double("1.5");
        const bool isNum = StringUtil::is_number("1.5");
        const std::string written = StringUtil::double_to_str(2.5);
        const std::string fixed = StringUtil::double_to_fixed_str(1234567.25, 2);
        const std::string twoDp = StringUtil::double_to_str_2dp(1.239);
        const std::string integer = StringUtil::int_to_str(1234567);
        const std::string big = StringUtil::int64_to_str(1234567890123LL);

        // The C++ global locale is restored first, then the C locale is set back to "C" and
        // LOCPATH is restored.
        std::locale::global(oldGlobal);
        std::setlocale(LC_ALL, "C");
        if (oldLocpath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", oldLocpath);

        QVERIFY2(germanActive, probe);
        QCOMPARE(read, 1.5);
        QVERIFY(isNum);
        QCOMPARE(written, std::string("2.500000"));
        QCOMPARE(fixed, std::string("1234567.25"));
        QCOMPARE(twoDp, std::string("1.23"));
        QCOMPARE(integer, std::string("1234567"));
        QCOMPARE(big, std::string("1234567890123"));
    }

    // ---- maps and lists ------------------------------------------------------------------------
    void mapTexts()
    {
        // map_to_str writes "name:value\n" in key order. The aligned form pads each name to the
        // longest one, then adds " : ". For example, "a" is padded to three characters, giving "a
        // : 1". An empty map gives an empty text.
        StringMap m{{"bcd", "2"}, {"a", "1"}};
        QCOMPARE(StringUtil::map_to_str(m), std::string("a:1\nbcd:2\n"));
        QCOMPARE(StringUtil::map_to_aligned_str(m), std::string("a   : 1\nbcd : 2\n"));
        QCOMPARE(StringUtil::map_to_str(StringMap()), std::string());
        QCOMPARE(StringUtil::map_to_aligned_str(StringMap()), std::string());
    }

    // ---- minimum functions ---------------------------------------------------------------------
    void minimumsPreferTheFirstOnATie()
    {
        // The second argument wins only when it is strictly less than the first, so a tie returns
        // the first.
        QCOMPARE(MinInt(-1, 5), -1);
        QCOMPARE(MinInt(5, -1), -1);
        QCOMPARE(MinInt(3, 3), 3);
        QCOMPARE(MinDouble(2.0, 1.0), 1.0);
        // -0.0 and 0.0 compare equal, so the sign bit shows which argument came back.
        QVERIFY(std::signbit(MinDouble(-0.0, 0.0)));  // a tie gives the first argument
        QVERIFY(!std::signbit(MinDouble(0.0, -0.0)));
        // Every comparison with NaN is false, so a NaN first argument is returned and a NaN second
        // one loses.
        QVERIFY(std::isnan(MinDouble(std::nan(""), 1.0)));
        QCOMPARE(MinDouble(1.0, std::nan("")), 1.0);
    }

    // ---- time ----------------------------------------------------------------------------------
    void timeStampsHaveTheirFormats()
    {
        // NowStamp is eight digits, an underscore and six digits. Year is four digits and Month is
        // 01 to 12.
        const QString stamp = q(TimeUtil::NowStamp());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}$")).match(stamp).hasMatch(), qPrintable(stamp));
        const QString year = q(TimeUtil::Year());
        const QString month = q(TimeUtil::Month());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}$")).match(year).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^(0[1-9]|1[0-2])$")).match(month).hasMatch());
        // The stamp must begin with Year's digits, with one year of slack.
        QVERIFY(stamp.startsWith(year) || stamp.startsWith(QString::number(year.toInt() + 1)));
    }

    // Eight threads each take 2000 stamps, and every stamp must be 15 characters with "_" at index
    // 8. Failures are counted in an atomic and checked once after all threads join, because QTest
    // reports from the test's own thread.
    void timeStampsFromManyThreadsAreWhole()
    {
        std::vector<std::thread> threads;
        std::atomic<int> bad{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&bad] {
                for (int i = 0; i < 2000; ++i) {
                    const std::string s = TimeUtil::NowStamp();
                    if (s.size() != 15 || s[8] != '_')
                        ++bad;
                }
            });
        // Every thread is joined before the counter is read.
        for (auto& th : threads)
            th.join();
        QCOMPARE(bad.load(), 0);
    }
};

VIDMORA_TEST_MAIN(TestStringUtil)
#include "tst_stringutil.moc"
