// JSON documents and string maps. Bad input never aborts.
// ctest-timeout: 60
#include "tests/common/TestMain.h"

#include "Util/RapidJsonConfig.h"
#include "Util/SimpleJson.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <iostream>
#include <unistd.h>

namespace {

// Reads a whole file as raw bytes, so a saved file can be compared byte for byte, including any
// mark at its start.
QByteArray bytesOf(const QString& path) { return TestSupport::fileBytes(path); }


// SimpleJson::load and save and TxtUtil::WriteUtf8File take std::string paths, so Qt paths are
// passed as UTF-8 bytes. The save test relies on this for its non-ASCII file name.
std::string u8(const QString& path)
{
    return path.toUtf8().toStdString();
}

// Runs f and returns the text it throws ("" when it throws nothing).
template <typename F>
std::string thrownText(F f)
{
    // Only std::string exceptions are caught here. Any other exception type propagates out of this
    // helper and fails the running test.
    try {
        f();
    } catch (const std::string& e) {
        // An empty thrown text is replaced by a marker, so an empty result always means nothing
        // was thrown. Callers assert a throw with !empty().
        return e.empty() ? std::string("<empty text>") : e;
    }
    return std::string();
}

// Captures what f writes to standard output (std::cout is flushed by std::endl).
template <typename F>
std::string capturedStdout(F f)
{
    // Pending traces and the C stdio buffer are flushed before the redirection, so output written
    // earlier does not end up in the capture.
    Util::FlushTraces();
    std::fflush(stdout);
    // mkstemp overwrites the trailing XXXXXX in place and opens the file. The name must therefore
    // be a writable array, and it is kept for the unlink at the end.
    char name[] = "/tmp/vidmora-stdout-XXXXXX";
    const int fd = ::mkstemp(name);
    // Descriptor 1 is saved before dup2 points it at the temporary file, so the real standard
    // output can be restored after f runs.
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    f();
    // Traces, std::cout and C stdio are flushed again before descriptor 1 is restored. Otherwise
    // text that f buffered would reach the real output instead of the file.
    Util::FlushTraces();
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // After the writes the file offset sits at the end, so it is rewound before the contents are
    // read back.
    std::string out;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    // Reads chunks until read returns 0 at end of file or -1 on error.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    ::unlink(name);
    return out;
}

} // namespace

// Each private slot is one QtTest test function, and a slot with the _data suffix fills the rows
// for the slot of the same name. m_dir is a temporary folder shared by the file tests and removed
// with the object.
class TestSimpleJson : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Each row pairs a byte text with whether it holds exactly one JSON value. Trailing commas,
    // comments, NaN, bad escapes, raw control characters and leading zeros must all be rejected.
    void isJsonAcceptsAnyOneValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("json");
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("empty array") << QByteArray("[]") << true;
        QTest::newRow("number") << QByteArray("1") << true;
        QTest::newRow("white space around") << QByteArray(" {} ") << true;
        QTest::newRow("string alone") << QByteArray("\"s\"") << true;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("null") << QByteArray("null") << true;
        QTest::newRow("flat object") << QByteArray("{\"a\":\"1\",\"b\":\"2\"}") << true;
        QTest::newRow("empty text") << QByteArray("") << false;
        QTest::newRow("blanks only") << QByteArray("  \n") << false;
        QTest::newRow("open brace") << QByteArray("{") << false;
        QTest::newRow("trailing letter") << QByteArray("{} x") << false;
        QTest::newRow("two values") << QByteArray("1 2") << false;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":\"1\",}") << false;
        QTest::newRow("array trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("comment") << QByteArray("{} // c") << false;
        QTest::newRow("NaN") << QByteArray("NaN") << false;
        QTest::newRow("Infinity") << QByteArray("[Infinity]") << false;
        QTest::newRow("single quotes") << QByteArray("{'a':'b'}") << false;
        QTest::newRow("unquoted name") << QByteArray("{a:\"b\"}") << false;
        QTest::newRow("bad escape") << QByteArray("\"\\x\"") << false;
        QTest::newRow("raw control character") << QByteArray("\"a\tb\"") << false;
        QTest::newRow("lone surrogate escape") << QByteArray("\"\\ud800\"") << false;
        QTest::newRow("missing colon") << QByteArray("{\"a\" \"b\"}") << false;
        QTest::newRow("unclosed array in object") << QByteArray("{\"a\":[}") << false;
        QTest::newRow("nested ok") << QByteArray("{\"a\":[1,{\"b\":null}],\"c\":-1.5e3}") << true;
        QTest::newRow("leading zero") << QByteArray("01") << false;
        QTest::newRow("minus alone") << QByteArray("-") << false;
        // The explicit length keeps the bytes after the NUL in the array. The row expects is_json
        // to stop at the NUL, just as the NUL-terminated RapidJSON parse below does.
        QTest::newRow("text after NUL is not seen") << QByteArray("{}\0x", 4) << true;
        // Invalid UTF-8 inside a string is accepted because no encoding validation is expected.
        QTest::newRow("invalid UTF-8 passes") << QByteArray("\"\xFF\xFE\"") << true;
    }
    void isJsonAcceptsAnyOneValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, json);
        // toStdString keeps every byte, including any embedded NUL.
        QCOMPARE(SimpleJson::is_json(text.toStdString()), json);
        // The iterative parse (see SimpleJson.cpp) decides as RapidJSON's default parse does.
        rapidjson::Document recursive;
        // constData is NUL-terminated, so RapidJSON reads up to the first NUL.
        recursive.Parse(text.constData());
        QCOMPARE(!recursive.HasParseError(), json);
    }

    // A fixed seed makes every failing text reproducible. Each text goes to RapidJSON's default
    // parse, SimpleJson::parse and is_json, and the parsed value is compared only when the text is
    // accepted.
    void iterativeParsingAcceptsWhatTheDefaultParserAccepts()
    {
        // Random texts over the JSON alphabet: both parsers give the same verdict and the same value.
        const char alphabet[] = "{}[]:,\"\\ \tab01-.eE+tufnl\\u";
        // Seed 12345 gives the same 200000 texts on every run.
        std::mt19937 rng(12345);
        int accepted = 0;
        for (int i = 0; i < 200000; ++i) {
            std::string text;
            // rng() % 12 yields 0 to 11, so lengths run from 1 to 12.
            const int len = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < len; ++k)
                text += alphabet[rng() % (sizeof alphabet - 1)];
            rapidjson::Document recursive;
            recursive.Parse(text.c_str());
            SimpleJson j;
            // parse is called on every text, so rejected texts exercise its failure path. Its
            // result is compared only when the text is accepted.
            j.parse(text);
            const bool ok = SimpleJson::is_json(text);
            // The failing text itself is printed as the message.
            QVERIFY2(ok == !recursive.HasParseError(), text.c_str());
            if (ok) {
                ++accepted;
                rapidjson::StringBuffer sb;
                rapidjson::Writer<rapidjson::StringBuffer> w(sb);
                recursive.Accept(w);
                // The compact writer output of both parsers must match byte for byte.
                QCOMPARE(j.to_string(), std::string(sb.GetString(), sb.GetSize()));
            }
        }
        // This guards against an alphabet or length that makes nearly every text invalid, which
        // would leave the value comparison untested.
        QVERIFY(accepted > 100);
    }

    // A default-constructed rapidjson::Value is null, so asking for its string or its member count
    // breaks RapidJSON's assertions. The test requires a std::string to be thrown instead of the
    // process ending.
    void libraryAssertsThrowInsteadOfAborting()
    {
        rapidjson::Value null;
        QVERIFY(!thrownText([&] { (void)null.GetString(); }).empty());
        QVERIFY(!thrownText([&] { (void)null.MemberCount(); }).empty());
    }

    void deeplyNestedTextsDoNotOverflowTheStack()
    {
        // A crafted reply: RapidJSON's default (recursive) parser ends the process with SIGSEGV on this text.
        const std::string deep(2000000, '[');
        // Two million unclosed brackets must be rejected by is_json with the process still
        // running.
        QVERIFY(!SimpleJson::is_json(deep));
        const std::string closed = std::string(200000, '[') + std::string(200000, ']');
        // 200000 nested arrays that are closed form valid JSON and must be accepted.
        QVERIFY(SimpleJson::is_json(closed));
        // The same deep text passes is_json yet makes to_map throw, because its root is an array.
        QVERIFY(!thrownText([&] { SimpleJson::to_map(closed); }).empty());
    }

    // Setting a new name appends it, while setting an existing name replaces the value where it
    // stands. That is why "b" stays first after being set to "3".
    void setKeepsPlacesAndAppends()
    {
        SimpleJson j;
        j.parse("{}");
        j.set("b", "2");
        j.set("a", "1");
        j.set("b", "3");
        QCOMPARE(j.keys(), (std::vector<std::string>{"b", "a"}));
        QCOMPARE(j.values(), (std::vector<std::string>{"3", "1"}));
        QCOMPARE(j.to_string(), std::string("{\"b\":\"3\",\"a\":\"1\"}"));
        QCOMPARE(j.get("b"), std::string("3"));
        const std::string name = "ref";
        // set_name_ref appends "ref" at the end and, like set, replaces "a" in place.
        j.set_name_ref(name, "4");
        j.set_name_ref("a", "5");
        QCOMPARE(j.to_string(), std::string("{\"b\":\"3\",\"a\":\"5\",\"ref\":\"4\"}"));
    }

    // Objects of a few and of many members: members built by set, then every third replaced and a few
    // appended, come out as a plain list of members says.
    void setKeepsOrderAndReplacesAtAnySize_data()
    {
        // The sizes run from a single member to 1000, with 15, 16 and 17 close together.
        QTest::addColumn<int>("members");
        for (int n : {1, 15, 16, 17, 40, 1000})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void setKeepsOrderAndReplacesAtAnySize()
    {
        QFETCH(int, members);
        std::vector<std::pair<std::string, std::string>> expected;
        SimpleJson j;
        j.parse("{}");
        // Names in no sorted order, as JobIDs come.
        for (int i = 0; i < members; ++i) {
            // 10007 is prime and 7919 is not a multiple of it, so every i below 10007 gives a
            // distinct name. For example, i=2 gives 15838 % 10007 = 5831, so "k5831".
            const std::string name = "k" + std::to_string((i * 7919) % 10007);
            j.set(name, std::to_string(i));
            expected.emplace_back(name, std::to_string(i));
        }
        // Indices 0, 3, 6 and so on are replaced in both the object and the expected list.
        for (size_t i = 0; i < expected.size(); i += 3) {
            j.set(expected[i].first, "new " + expected[i].second);
            expected[i].second = "new " + expected[i].second;
        }
        // Each new name is set twice. The second set replaces the first, so each name adds one
        // member whose value is "b".
        for (int i = 0; i < 3; ++i) {
            const std::string name = "added" + std::to_string(i);
            j.set(name, "a");
            j.set(name, "b");
            expected.emplace_back(name, "b");
        }
        // The expected compact text is built by hand. A comma goes before every member except the
        // first, which is detected by text.size() > 1, meaning past the opening brace. No name or
        // value here needs escaping.
        std::string text = "{";
        for (const auto& member : expected)
            text += (text.size() > 1 ? ",\"" : "\"") + member.first + "\":\"" + member.second + "\"";
        text += "}";
        QCOMPARE(j.to_string(), text);
        QCOMPARE(j.keys().size(), expected.size());
        for (const auto& member : expected)
            QCOMPARE(j.get(member.first), member.second);
        // No generated name contains a hyphen, so this get always hits the missing-key path.
        QCOMPARE(thrownText([&] { j.get("k-missing"); }), std::string("SimpleJson::get: the key doesn't exist."));
    }

    // In a large parsed object with a repeated name, set changes the first member; after a new parse,
    // set works on the new root alone, and a copy changes on its own.
    void setInALargeObjectFollowsItsRoot()
    {
        // The text has 32 members: "x", m0 to m29, then a second "x".
        std::string text = "{\"x\":\"first\"";
        for (int i = 0; i < 30; ++i)
            text += ",\"m" + std::to_string(i) + "\":\"" + std::to_string(i) + "\"";
        text += ",\"x\":\"second\"}";
        SimpleJson j;
        j.parse(text);
        j.set("m29", "changed");
        // Only the first "x" is replaced, because set works on the first member with that name.
        j.set("x", "again");
        QCOMPARE(j.get("x"), std::string("again"));
        // The last key is still the second "x", so the replacement appended nothing.
        QCOMPARE(j.keys().back(), std::string("x"));
        // Position 1 means the replaced first "x" sits right after the opening brace.
        QVERIFY(j.to_string().find("\"x\":\"again\",\"m0\"") == 1);
        QVERIFY(j.to_string().find("\"m29\":\"changed\",\"x\":\"second\"}") != std::string::npos);

        // A new parse replaces the whole root, so the members of the large text are gone.
        j.parse("{\"m29\":\"only\"}");
        // "x" is not in the new root, so it is appended after m29.
        j.set("x", "new");
        j.set("m29", "replaced");
        QCOMPARE(j.to_string(), std::string("{\"m29\":\"replaced\",\"x\":\"new\"}"));
        // A copy of a large object changes on its own.
        SimpleJson large;
        large.parse(text);
        large.set("m5", "five");
        // The copy constructor gives a separate object, so changes to copy leave large as it was.
        SimpleJson copy(large);
        copy.set("m5", "copy");
        copy.set("extra", "1");
        QCOMPARE(large.get("m5"), std::string("five"));
        QCOMPARE(copy.get("m5"), std::string("copy"));
        QCOMPARE(copy.keys().back(), std::string("extra"));
        // large has 32 keys and copy has 33 because of the appended "extra".
        QCOMPARE(large.keys().size() + 1, copy.keys().size());
    }

    // Empty objects and arrays stay on one line. Each nesting level indents four more spaces,
    // names are followed by ": ", and there is no final line break.
    void prettyTextHasFourBlankIndentation()
    {
        SimpleJson j;
        j.parse("{}");
        QCOMPARE(j.to_pretty_string(), std::string("{}"));
        QCOMPARE(j.to_string(), std::string("{}"));
        j.set("a", "1");
        QCOMPARE(j.to_pretty_string(), std::string("{\n    \"a\": \"1\"\n}"));
        j.set("b", "2");
        QCOMPARE(j.to_pretty_string(), std::string("{\n    \"a\": \"1\",\n    \"b\": \"2\"\n}"));
        SimpleJson nested;
        nested.parse("{\"o\":{\"x\":[1,2],\"e\":{}},\"z\":[]}");
        QCOMPARE(nested.to_pretty_string(),
                 std::string("{\n    \"o\": {\n        \"x\": [\n            1,\n            2\n        ],\n"
                             "        \"e\": {}\n    },\n    \"z\": []\n}"));
    }

    void stringsAreEscapedAsTheWritersDo()
    {
        SimpleJson j;
        j.parse("{}");
        j.set("v", "q\"b\\t\t\xE4\xB8\xAD/\b\f\n\r\x01\x1F");
        const std::string expected = "\"q\\\"b\\\\t\\t\xE4\xB8\xAD/\\b\\f\\n\\r\\u0001\\u001F\"";
        QCOMPARE(j.to_string(), "{\"v\":" + expected + "}");
        // The pretty writer escapes exactly as the compact one does.
        QCOMPARE(j.to_pretty_string(), "{\n    \"v\": " + expected + "\n}");
        // ... and read back unchanged.
        SimpleJson back;
        // Parsing the escaped text must give back the original bytes.
        back.parse(j.to_string());
        QCOMPARE(back.get("v"), std::string("q\"b\\t\t\xE4\xB8\xAD/\b\f\n\r\x01\x1F"));
    }

    // Bytes that are not valid UTF-8 come back unchanged from both get and to_string.
    void invalidUtf8PassesThroughUnchanged()
    {
        SimpleJson j;
        j.parse("{\"k\":\"\xFF\xC3\"}");
        QCOMPARE(j.get("k"), std::string("\xFF\xC3"));
        QCOMPARE(j.to_string(), std::string("{\"k\":\"\xFF\xC3\"}"));
    }

    // Both members named "x" are kept. get and to_map take the first one, and set replaces only
    // the first, leaving "2" in place.
    void repeatedNamesFindTheFirst()
    {
        const std::string text = "{\"x\":\"1\",\"x\":\"2\"}";
        SimpleJson j;
        j.parse(text);
        QCOMPARE(j.get("x"), std::string("1"));
        QCOMPARE(j.keys(), (std::vector<std::string>{"x", "x"}));
        QCOMPARE(SimpleJson::to_map(text), (StringMap{{"x", "1"}}));
        j.set("x", "3");
        QCOMPARE(j.to_string(), std::string("{\"x\":\"3\",\"x\":\"2\"}"));
    }

    void getEndsAtTheFirstNulCharacter()
    {
        SimpleJson j;
        j.parse("{\"a\":\"x\\u0000y\"}");
        QCOMPARE(j.get("a"), std::string("x"));
        QCOMPARE(j.to_string(), std::string("{\"a\":\"x\\u0000y\"}"));
    }

    // to_map_without_code leaves out a numeric "code" member, which would make to_map throw
    // because the value is not a string. StringMap comparison ignores the member order of the
    // text.
    void mapWithoutCodeSkipsANumericCode()
    {
        const std::string reply = "{\"code\":0,\"msg\":\"ok\"}";
        QCOMPARE(SimpleJson::to_map_without_code(reply), (StringMap{{"msg", "ok"}}));
        QVERIFY(!thrownText([&] { SimpleJson::to_map(reply); }).empty());
        QCOMPARE(SimpleJson::to_map("{\"b\":\"2\",\"a\":\"1\"}"), (StringMap{{"a", "1"}, {"b", "2"}}));
        QCOMPARE(SimpleJson::to_map("{}"), StringMap());
    }

    // Each row has a non-string member value, a root that is not an object, or text that is not
    // JSON at all.
    void mapsFailForNestedValuesAndNonObjects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nested object") << QByteArray("{\"a\":\"1\",\"o\":{\"b\":\"2\"}}");
        QTest::newRow("array value") << QByteArray("{\"a\":[]}");
        QTest::newRow("number value") << QByteArray("{\"a\":1}");
        QTest::newRow("null value") << QByteArray("{\"a\":null}");
        QTest::newRow("flag value") << QByteArray("{\"a\":true}");
        QTest::newRow("array text") << QByteArray("[\"a\",\"b\"]");
        QTest::newRow("number text") << QByteArray("42");
        QTest::newRow("string text") << QByteArray("\"s\"");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("empty") << QByteArray("");
    }
    void mapsFailForNestedValuesAndNonObjects()
    {
        QFETCH(QByteArray, text);
        const std::string t = text.toStdString();
        // Every row must make both map functions throw.
        QVERIFY(!thrownText([&] { SimpleJson::to_map(t); }).empty());
        QVERIFY(!thrownText([&] { SimpleJson::to_map_without_code(t); }).empty());
    }

    // Arrays, numbers, strings and null parse successfully, but every reader and set then throws a
    // text naming the function.
    void readsOnNonObjectRootsThrowNamedTexts()
    {
        for (const char* text : {"[1,2]", "3", "\"s\"", "null"}) {
            SimpleJson j;
            j.parse(text);
            QCOMPARE(thrownText([&] { j.get("a"); }), std::string("SimpleJson::get: the root is not a JSON object."));
            QCOMPARE(thrownText([&] { j.keys(); }), std::string("SimpleJson::keys: the root is not a JSON object."));
            QCOMPARE(thrownText([&] { j.values(); }), std::string("SimpleJson::values: the root is not a JSON object."));
            QCOMPARE(thrownText([&] { j.set("a", "1"); }), std::string("SimpleJson::set: the root is not a JSON object."));
        }
        // A SimpleJson that has never parsed anything has a null root, which to_string writes as
        // "null".
        SimpleJson fresh;  // a null root
        QCOMPARE(thrownText([&] { fresh.get("a"); }), std::string("SimpleJson::get: the root is not a JSON object."));
        QCOMPARE(fresh.to_string(), std::string("null"));
    }

    // A missing name and a non-string value give different texts. values fails on the first
    // non-string member. An empty name is treated as just another missing key.
    void missingAndNonStringMembersThrow()
    {
        SimpleJson j;
        j.parse("{\"n\":1,\"s\":\"x\",\"o\":{}}");
        QCOMPARE(thrownText([&] { j.get("missing"); }), std::string("SimpleJson::get: the key doesn't exist."));
        QCOMPARE(thrownText([&] { j.get("n"); }), std::string("SimpleJson::get: the value of the key is not a string."));
        QCOMPARE(thrownText([&] { j.get("o"); }), std::string("SimpleJson::get: the value of the key is not a string."));
        QCOMPARE(thrownText([&] { j.values(); }), std::string("SimpleJson::values: a value is not a string."));
        QCOMPARE(j.get("s"), std::string("x"));
        QCOMPARE(thrownText([&] { j.get(""); }), std::string("SimpleJson::get: the key doesn't exist."));
        // set replaces a non-string value with a string one.
        j.set("n", "2");
        // After set, "n" holds a string, so get succeeds.
        QCOMPARE(j.get("n"), std::string("2"));
    }

    // A failed parse leaves the previous root in place and sets a failure state. While that state
    // is set, keys prints a notice to standard output and still returns the old names.
    void aFailedParseKeepsTheOldObject()
    {
        SimpleJson j;
        j.parse("{\"a\":\"1\"}");
        j.parse("{broken");
        QCOMPARE(j.get("a"), std::string("1"));
        std::vector<std::string> keys;
        // The notice goes to the process's standard output, so it is captured at the descriptor
        // level.
        const std::string out = capturedStdout([&] { keys = j.keys(); });
        QCOMPARE(out, std::string("There have parse error\n"));
        QCOMPARE(keys, std::vector<std::string>{"a"});
        // A later successful parse clears the failure.
        j.parse("{\"b\":\"2\"}");
        QCOMPARE(capturedStdout([&] { keys = j.keys(); }), std::string());
        QCOMPARE(keys, std::vector<std::string>{"b"});
    }

    // Loading a file that does not exist sets the failure state and leaves a null root. keys then
    // prints the notice and throws.
    void loadOfAMissingFileLeavesANullRoot()
    {
        SimpleJson j;
        j.load(u8(m_dir.path() + QStringLiteral("/missing.config")));
        std::string thrown;
        const std::string out = capturedStdout([&] { thrown = thrownText([&] { j.keys(); }); });
        QCOMPARE(out, std::string("There have parse error\n"));
        QCOMPARE(thrown, std::string("SimpleJson::keys: the root is not a JSON object."));
        QCOMPARE(j.to_string(), std::string("null"));
    }

    // The file name contains non-ASCII characters, a blank and quotes. save writes the UTF-8
    // byte-order mark followed by the pretty text, with no final line break.
    void saveWritesTheMarkAndThePrettyText()
    {
        const QString path = m_dir.path() + QString::fromUtf8("/任务 \"1\".jobfile");
        SimpleJson j;
        j.parse("{}");
        j.set("JobId", "20240131_235959");
        j.set("Name", "\xE4\xB8\xAD \"a\"");
        QVERIFY(j.save(u8(path)));
        const QByteArray expected = "\xEF\xBB\xBF{\n    \"JobId\": \"20240131_235959\",\n    \"Name\": \"\xE4\xB8\xAD \\\"a\\\"\"\n}";
        QCOMPARE(bytesOf(path), expected);
        SimpleJson back;
        // load skips the mark, because the keys and values come back unchanged.
        back.load(u8(path));
        QCOMPARE(back.keys(), (std::vector<std::string>{"JobId", "Name"}));
        QCOMPARE(back.get("Name"), std::string("\xE4\xB8\xAD \"a\""));
        QCOMPARE(back.to_pretty_string(), j.to_pretty_string());
    }

    // Both saves must fail: one path lies under an existing regular file and the other under a
    // missing folder. save returns false, leaves the old file as it was, and creates no folder.
    void aFailedSaveLeavesTheOldFile()
    {
        const QString path = m_dir.path() + QStringLiteral("/kept.config");
        // WriteUtf8File also writes the byte-order mark, as the later comparison shows.
        QVERIFY(TxtUtil::WriteUtf8File(u8(path), "{\"old\":\"1\"}"));
        SimpleJson j;
        j.parse("{\"new\":\"2\"}");
        QVERIFY(!j.save(u8(path + QStringLiteral("/inside"))));
        QVERIFY(!j.save(u8(m_dir.path() + QStringLiteral("/no-such-folder/x.config"))));
        QCOMPARE(bytesOf(path), QByteArray("\xEF\xBB\xBF{\"old\":\"1\"}"));
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/no-such-folder")));
    }

    // Copy construction, copy assignment and move construction each give an object whose later
    // changes stay separate from the source.
    void copiesAreIndependent()
    {
        SimpleJson a;
        a.parse("{\"k\":\"1\"}");
        SimpleJson b(a);
        b.set("k", "2");
        QCOMPARE(a.get("k"), std::string("1"));
        QCOMPARE(b.get("k"), std::string("2"));
        a = b;
        b.set("k", "3");
        QCOMPARE(a.get("k"), std::string("2"));
        SimpleJson moved(std::move(b));
        QCOMPARE(moved.get("k"), std::string("3"));
    }

    // Numbers and booleans survive a parse and are written back in the same compact form.
    void numbersInParsedTextsAreWrittenBack()
    {
        SimpleJson j;
        j.parse("{\"code\":0,\"msg\":\"ok\",\"f\":1.5,\"t\":true}");
        QCOMPARE(j.to_string(), std::string("{\"code\":0,\"msg\":\"ok\",\"f\":1.5,\"t\":true}"));
    }
};

VIDMORA_TEST_MAIN(TestSimpleJson)
#include "tst_simplejson.moc"
