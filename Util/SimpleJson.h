#pragma once
// JSON documents with text-only access, over RapidJSON 1.1.0.
//
// The JSON texts of the program are flat objects whose members are strings. A new SimpleJson has a
// null root; build an object with parse("{}"). Members keep document order; lookups find the first
// member of a name. Reads and set need an object root and string members; otherwise they throw a
// std::string naming the operation, e.g. "SimpleJson::get: the key doesn't exist.".
// parse/load never report and never abort: RapidJSON's asserts are turned into throws (see
// SimpleJson.cpp) and input is parsed with error state.
//
// RapidJSON stays out of this header (its RAPIDJSON_ASSERT must be defined before its first
// inclusion, in one place).

#include "Util/StringMap.h"

#include <memory>
#include <string>
#include <vector>

class SimpleJson
{
public:
    SimpleJson();
    ~SimpleJson();
    SimpleJson(const SimpleJson& other);             // deep copy (also used for moves)
    SimpleJson& operator=(const SimpleJson& other);  // deep copy

    // Parses the text (up to its first NUL byte) as one JSON value. On success the root becomes that
    // value; on failure the root stays as it was and the failure is remembered.
    void parse(const std::string& text);
    // parse(TxtUtil::ReadUtf8File(path)).
    void load(const std::string& path);
    // The string value of the first member of that name, up to its first NUL character. Throws
    // "SimpleJson::get: the key doesn't exist." for a missing name, and a text naming the failure for a
    // root that is not an object or a value that is not a string.
    std::string get(const std::string& name) const;
    // Replaces the value of the first member of that name (it keeps its place) or appends the member.
    // Throws when the root is not an object.
    void set(const std::string& name, const std::string& value);
    // As set, but an appended member's name refers to the caller's text (which must outlive the
    // document).
    void set_name_ref(const std::string& name, const std::string& value);
    // Member names in document order. After a failed last parse first writes "There have parse error"
    // to standard output. Throws when the root is not an object.
    std::vector<std::string> keys() const;
    // Member values in document order; throws when the root is not an object or a value is not a string.
    std::vector<std::string> values() const;
    // Compact JSON text.
    std::string to_string() const;
    // Pretty JSON text, four blanks per level, LF line breaks, no line break after the last brace.
    std::string to_pretty_string() const;
    // TxtUtil::WriteUtf8File(path, to_pretty_string(), reason): atomic; false when the file cannot be
    // written, with the reason in `reason` when one is given (callers may ignore the result).
    bool save(const std::string& path, std::string* reason = nullptr) const;

    // True when the text parses without error into any JSON value.
    static bool is_json(const std::string& text);
    // Every member of the JSON object in the text (a repeated name keeps its first value). Throws when
    // the text is not an object of string members.
    static StringMap to_map(const std::string& text);
    // As to_map, leaving out the member "code" (whose value need not be a string).
    static StringMap to_map_without_code(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
