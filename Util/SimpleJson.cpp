/*
 * Keeps a RapidJSON document behind a private Impl and gives text-only access to its members.
 * Every parse goes through parseInto, which uses the iterative parser and turns RapidJSON's assert
 * throws into a failed parse. Lookups scan the members in order and compare both length and bytes,
 * so the first member of a name wins. Readers and set first check that the root is an object, and
 * they throw a std::string when it is not. to_map chains parse, keys and get.
 */
#include "Util/SimpleJson.h"

#include "Util/RapidJsonConfig.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"

#include <cstring>

namespace {

// RapidJSON's default grammar, parsed iteratively: the same texts are accepted and rejected as with the
// default flags, but a deeply nested text (a crafted server reply of "[[[[...") cannot overflow the
// stack of the parsing thread, as the default recursive parser would.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

bool parseInto(rapidjson::Document& doc, const std::string& text)
{
    try {
        doc.Parse<kParseFlags>(text.c_str());  // up to the first NUL byte
        return !doc.HasParseError();
    } catch (const std::string&) {
        return false;  // an assert in the library (RapidJsonConfig.h); treat as a failed parse
    }
}

// Compares the lengths first and then the bytes, so names with an embedded NUL compare in full.
// For example, "ab" and "abc" differ on length alone, without reaching memcmp.
bool sameName(const rapidjson::Value& name, const std::string& wanted)
{
    return name.GetStringLength() == wanted.size()
        && std::memcmp(name.GetString(), wanted.data(), wanted.size()) == 0;
}

} // namespace

struct SimpleJson::Impl
{
    rapidjson::Document doc;  // null root
    bool lastParseFailed = false;

    void requireObject(const char* operation) const
    {
        if (!doc.IsObject())
            throw std::string(operation) + ": the root is not a JSON object.";
    }

    // A linear scan from the first member, so with a repeated name the first member is the one
    // found. The const overload below makes the same scan for get.
    rapidjson::Value::MemberIterator find(const std::string& name)
    {
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            if (sameName(it->name, name))
                return it;
        return doc.MemberEnd();
    }

    rapidjson::Value::ConstMemberIterator find(const std::string& name) const
    {
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            if (sameName(it->name, name))
                return it;
        return doc.MemberEnd();
    }

    void set(const std::string& name, const std::string& value, bool copyName)
    {
        requireObject("SimpleJson::set");
        auto& alloc = doc.GetAllocator();
        auto it = find(name);
        if (it != doc.MemberEnd()) {
            // Copies the value into the document's allocator, and the member keeps its place in
            // document order.
            it->value.SetString(value.data(), static_cast<rapidjson::SizeType>(value.size()), alloc);
            return;
        }
        rapidjson::Value v(value.data(), static_cast<rapidjson::SizeType>(value.size()), alloc);
        if (copyName) {
            rapidjson::Value n(name.data(), static_cast<rapidjson::SizeType>(name.size()), alloc);
            doc.AddMember(n, v, alloc);
        } else {
            // StringRef stores only the pointer and length, so the member's name stays bound to
            // the caller's string storage.
            rapidjson::Value n(rapidjson::StringRef(name.data(), name.size()));
            doc.AddMember(n, v, alloc);
        }
    }
};

SimpleJson::SimpleJson() : d(new Impl) {}

SimpleJson::~SimpleJson() = default;

// CopyFrom copies the whole tree into the new document's own allocator, so the two objects share
// no storage. The parse-failure flag is copied along with it.
SimpleJson::SimpleJson(const SimpleJson& other) : d(new Impl)
{
    d->doc.CopyFrom(other.d->doc, d->doc.GetAllocator());
    d->lastParseFailed = other.d->lastParseFailed;
}

SimpleJson& SimpleJson::operator=(const SimpleJson& other)
{
    if (this != &other) {
        // Copy-and-swap: if the copy throws, *this is left unchanged.
        SimpleJson copy(other);
        d.swap(copy.d);
    }
    return *this;
}

void SimpleJson::parse(const std::string& text)
{
    // Parse into a document of its own: RapidJSON nulls the root of a document whose parse fails, and
    // the old root is kept.
    rapidjson::Document parsed;
    if (!parseInto(parsed, text)) {
        d->lastParseFailed = true;
        return;
    }
    // The old root moves into parsed and is freed when parsed goes out of scope.
    d->doc.Swap(parsed);
    d->lastParseFailed = false;
}

void SimpleJson::load(const std::string& path)
{
    parse(TxtUtil::ReadUtf8File(path));
}

std::string SimpleJson::get(const std::string& name) const
{
    d->requireObject("SimpleJson::get");
    auto it = d->find(name);
    if (it == d->doc.MemberEnd())
        throw std::string("SimpleJson::get: the key doesn't exist.");
    if (!it->value.IsString())
        throw std::string("SimpleJson::get: the value of the key is not a string.");
    // The std::string is built from a char pointer, so it stops at the first NUL. keys, by
    // contrast, passes the length.
    return std::string(it->value.GetString());  // up to the first NUL character
}

void SimpleJson::set(const std::string& name, const std::string& value)
{
    d->set(name, value, true);
}

void SimpleJson::set_name_ref(const std::string& name, const std::string& value)
{
    d->set(name, value, false);
}

std::vector<std::string> SimpleJson::keys() const
{
    if (d->lastParseFailed)
        Util::Trace("There have parse error");
    d->requireObject("SimpleJson::keys");
    std::vector<std::string> names;
    names.reserve(d->doc.MemberCount());
    for (auto it = d->doc.MemberBegin(); it != d->doc.MemberEnd(); ++it)
        names.emplace_back(it->name.GetString(), it->name.GetStringLength());
    return names;
}

std::vector<std::string> SimpleJson::values() const
{
    d->requireObject("SimpleJson::values");
    std::vector<std::string> result;
    result.reserve(d->doc.MemberCount());
    for (auto it = d->doc.MemberBegin(); it != d->doc.MemberEnd(); ++it) {
        if (!it->value.IsString())
            throw std::string("SimpleJson::values: a value is not a string.");
        // Built from a char pointer, like get, so the value ends at its first NUL.
        result.emplace_back(it->value.GetString());
    }
    return result;
}

std::string SimpleJson::to_string() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // A fresh SimpleJson has a null root, so this writes "null".
    d->doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SimpleJson::to_pretty_string() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    d->doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool SimpleJson::save(const std::string& path, std::string* reason) const
{
    return TxtUtil::WriteUtf8File(path, to_pretty_string(), reason);
}

bool SimpleJson::is_json(const std::string& text)
{
    rapidjson::Document doc;
    return parseInto(doc, text);
}

namespace {

StringMap toMap(const std::string& text, bool withoutCode)
{
    SimpleJson json;
    json.parse(text);
    StringMap map;
    for (const std::string& name : json.keys()) {
        // The check comes before get, so a non-string "code" value never reaches get's string-type
        // throw.
        if (withoutCode && name == "code")
            continue;
        // keys lists a repeated name each time it appears, but get always finds its first member.
        // For {"a":"1","a":"2"}, both passes write "1".
        map[name] = json.get(name);  // a repeated name gets its first member's value
    }
    return map;
}

} // namespace

StringMap SimpleJson::to_map(const std::string& text)
{
    return toMap(text, false);
}

StringMap SimpleJson::to_map_without_code(const std::string& text)
{
    return toMap(text, true);
}
