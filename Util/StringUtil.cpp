#include "Util/StringUtil.h"

#include "Util/Trace.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale>
#include <locale.h>
#include <sstream>

namespace {

bool isBlank(char c)
{
    return c == ' ';
}

// The six white-space bytes of the C locale; bytes of 0x80 and above are never white space.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Pred>
void trimLeftIf(std::string& str, Pred pred)
{
    size_t i = 0;
    while (i < str.size() && pred(str[i]))
        ++i;
    str.erase(0, i);
}

template <typename Pred>
void trimRightIf(std::string& str, Pred pred)
{
    size_t n = str.size();
    while (n > 0 && pred(str[n - 1]))
        --n;
    str.erase(n);
}

// The atoi/atol/atoll rule, without wrap-around: leading white space, optional sign, decimal digits up
// to the first other byte; no digits gives 0; values beyond [lo, hi] are clamped. Pure byte code, so
// no locale is consulted.
int64_t parseIntegerClamped(const std::string& str, int64_t lo, int64_t hi)
{
    size_t i = 0;
    while (i < str.size() && isWhiteSpace(str[i]))
        ++i;
    bool negative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-')) {
        negative = str[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable.
    int64_t value = 0;
    bool overflow = false;
    for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; ++i) {
        const int digit = str[i] - '0';
        if (!overflow) {
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
                overflow = true;
            else
                value = value * 10 - digit;
        }
    }
    if (overflow)
        return negative ? lo : hi;
    if (!negative) {
        if (value < -hi)
            return hi;
        return -value;
    }
    return value < lo ? lo : value;
}

// A "C" locale object for strtod_l, made once (thread-safe static initialisation).
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

template <typename T>
std::string integerToString(T value)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// A byte that continues a UTF-8 character (10xxxxxx).
bool isContinuationByte(const std::string& str, size_t at)
{
    return (static_cast<unsigned char>(str[at]) & 0xC0) == 0x80;
}

} // namespace

// ---- Search and replace ----------------------------------------------------------------------------

std::string StringUtil::replace_first(const std::string& str, const std::string& pattern,
                                      const std::string& replacement)
{
    std::string copy = str;
    replace_first_inplace(copy, pattern, replacement);
    return copy;
}

void StringUtil::replace_first_inplace(std::string& str, const std::string& pattern,
                                       const std::string& replacement)
{
    const size_t pos = str.find(pattern);
    if (pos != std::string::npos)
        str.replace(pos, pattern.size(), replacement);
}

std::string StringUtil::replace_all(const std::string& str, const std::string& pattern,
                                    const std::string& replacement)
{
    std::string copy = str;
    replace_all_inplace(copy, pattern, replacement);
    return copy;
}

void StringUtil::replace_all_inplace(std::string& str, const std::string& pattern,
                                     const std::string& replacement)
{
    // The restart at position 0 would never end for these.
    if (pattern.empty() || replacement.find(pattern) != std::string::npos)
        return;
    // Each replacement makes the text one pattern-occurrence "smaller" in the sense that matters: the
    // replacement holds no pattern, so every round removes at least one match that cannot come back
    // from the replacement alone. Restarting from 0 also catches matches formed with the text before.
    for (size_t pos = str.find(pattern); pos != std::string::npos; pos = str.find(pattern))
        str.replace(pos, pattern.size(), replacement);
}

std::string StringUtil::escape_backslashes(const std::string& str)
{
    std::string out;
    out.reserve(str.size());
    for (char c : str) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

bool StringUtil::contains(const std::string& str, const std::string& part)
{
    return str.find(part) != std::string::npos;
}

bool StringUtil::starts_with(const std::string& str, const std::string& prefix)
{
    return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

// ---- Case ------------------------------------------------------------------------------------------

std::string StringUtil::to_lower(const std::string& str)
{
    std::string out = str;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string StringUtil::to_upper(const std::string& str)
{
    std::string out = str;
    to_upper_inplace(out);
    return out;
}

void StringUtil::to_upper_inplace(std::string& str)
{
    for (char& c : str)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// ---- Trimming --------------------------------------------------------------------------------------

std::string StringUtil::trim(const std::string& str)
{
    std::string out = str;
    trim_inplace(out);
    return out;
}

std::string StringUtil::trim_left(const std::string& str)
{
    std::string out = str;
    trim_left_inplace(out);
    return out;
}

std::string StringUtil::trim_right(const std::string& str)
{
    std::string out = str;
    trim_right_inplace(out);
    return out;
}

void StringUtil::trim_inplace(std::string& str)
{
    trimLeftIf(str, isBlank);
    trimRightIf(str, isBlank);
}

void StringUtil::trim_left_inplace(std::string& str)
{
    trimLeftIf(str, isBlank);
}

void StringUtil::trim_right_inplace(std::string& str)
{
    trimRightIf(str, isBlank);
}

void StringUtil::trim_space_inplace(std::string& str)
{
    trimLeftIf(str, isWhiteSpace);
    trimRightIf(str, isWhiteSpace);
}

void StringUtil::trim_space_left_inplace(std::string& str)
{
    trimLeftIf(str, isWhiteSpace);
}

void StringUtil::trim_space_right_inplace(std::string& str)
{
    trimRightIf(str, isWhiteSpace);
}

void StringUtil::remove_blanks(std::string& str)
{
    std::string out;
    out.reserve(str.size());
    for (char c : str)
        if (c != ' ')
            out += c;
    str.swap(out);
}

void StringUtil::lone_cr_to_lf_inplace(std::string& str)
{
    for (size_t i = 0; i < str.size(); ++i)
        if (str[i] == '\r' && (i + 1 >= str.size() || str[i + 1] != '\n'))
            str[i] = '\n';
}

size_t StringUtil::char_boundary_at_or_before(const std::string& str, size_t at)
{
    if (at >= str.size())
        return str.size();
    while (at > 0 && isContinuationByte(str, at))
        --at;
    return at;
}

size_t StringUtil::char_boundary_at_or_after(const std::string& str, size_t at)
{
    if (at >= str.size())
        return str.size();
    while (at > 0 && at < str.size() && isContinuationByte(str, at))
        ++at;
    return at;
}

std::string StringUtil::cut_at_char_boundary(const std::string& str, size_t bytes)
{
    return str.substr(0, char_boundary_at_or_before(str, bytes));
}

// ---- Splitting and versions ------------------------------------------------------------------------

std::vector<std::string> StringUtil::split(const std::string& str, char delimiter)
{
    std::vector<std::string> pieces;
    std::string current;
    for (char c : str) {
        if (c == delimiter) {
            if (!current.empty())
                pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        pieces.push_back(current);
    return pieces;
}

bool StringUtil::is_valid_version(const std::string& version)
{
    const size_t n = split(version, '.').size();
    return n == 2 || n == 3;
}

int StringUtil::compare_version(const std::string& a, const std::string& b)
{
    const std::vector<std::string> pa = split(a + ".0", '.');
    const std::vector<std::string> pb = split(b + ".0", '.');
    for (size_t i = 0; i < 3; ++i) {
        // A version with fewer than two pieces has no third piece: the missing pieces read as 0
        // (left to the implementer; nothing is read beyond the pieces there are).
        const int va = i < pa.size() ? str_to_int(pa[i]) : 0;
        const int vb = i < pb.size() ? str_to_int(pb[i]) : 0;
        if (va > vb)
            return 1;
        if (vb > va)
            return -1;
    }
    return 0;
}

std::string StringUtil::short_version(const std::string& version)
{
    const std::vector<std::string> pieces = split(version, '.');
    if (pieces.size() > 2)
        return pieces[0] + "." + pieces[1];
    return version;
}

// ---- Texts to values -------------------------------------------------------------------------------

bool StringUtil::str_to_bool(const std::string& str)
{
    if (str == "true")
        return true;
    if (str == "false")
        return false;
    throw std::string("StringUtil::str_to_bool,invalid str,only support {true,false}!");
}

int StringUtil::str_to_int(const std::string& str)
{
    return static_cast<int>(parseIntegerClamped(str, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

long StringUtil::str_to_long(const std::string& str)
{
    return static_cast<long>(parseIntegerClamped(str, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

int64_t StringUtil::str_to_int64(const std::string& str)
{
    return parseIntegerClamped(str, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max());
}

double StringUtil::str_to_double(const std::string& str)
{
    // atof in the C locale, whatever LC_NUMERIC the process has.
    return strtod_l(str.c_str(), nullptr, cLocale());
}

bool StringUtil::is_number(const std::string& str)
{
    std::istringstream in(str);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    if (in.fail())
        return false;
    char c;
    in >> c;
    return in.fail();
}

// ---- Values to texts -------------------------------------------------------------------------------

std::string StringUtil::bool_to_str(bool value)
{
    return value ? "true" : "false";
}

std::string StringUtil::int_to_str(int value)
{
    return integerToString(value);
}

std::string StringUtil::long_to_str(long value)
{
    return integerToString(value);
}

std::string StringUtil::int64_to_str(int64_t value)
{
    return integerToString(value);
}

std::string StringUtil::double_to_str(double value)
{
    return double_to_fixed_str(value, 6);
}

std::string StringUtil::double_to_fixed_str(double value, int decimals)
{
    // A stream in the classic locale: "." and no grouping whatever the global locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

std::string StringUtil::double_to_str_2dp(double value)
{
    const double scaled = value * 100.0;  // rounded to a double: 0.29 gives 28.999999999999996
    // Adding 0.0 turns the -0.0 of a small negative value into 0.0, so it is written "0.00", as the
    // integral truncation of the original does.
    return double_to_fixed_str(std::trunc(scaled) / 100.0 + 0.0, 2);
}

// ---- Lists and maps to text ------------------------------------------------------------------------

std::string StringUtil::map_to_str(const StringMap& map)
{
    std::string out;
    for (const auto& entry : map)
        out += entry.first + ":" + entry.second + "\n";
    return out;
}

std::string StringUtil::map_to_aligned_str(const StringMap& map)
{
    size_t longest = 0;
    for (const auto& entry : map)
        longest = std::max(longest, entry.first.size());
    std::string out;
    for (const auto& entry : map) {
        out += entry.first;
        out.append(longest + 1 - entry.first.size(), ' ');
        out += ": " + entry.second + "\n";
    }
    return out;
}

void StringUtil::print_lines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        Util::Trace(line);
}
