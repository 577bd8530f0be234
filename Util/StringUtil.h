#pragma once
// Text, number and time functions on byte strings.
//
// Texts are byte strings (UTF-8 where they hold characters). A blank is the byte 0x20, white space is one
// of 0x20 0x09 0x0A 0x0B 0x0C 0x0D, case changes touch ASCII letters only. Numbers are written and read
// with the C conventions whatever the process locale ("." as decimal point, no grouping): the readers
// and writers here never consult LC_NUMERIC. All functions are stateless and thread-safe.
//
// Broken preconditions are reported by throwing a std::string, e.g. str_to_bool.

#include "Util/StringMap.h"

#include <cstdint>
#include <string>
#include <vector>

class StringUtil
{
public:
    // --- Search and replace -------------------------------------------------------------------------
    // Copy with the first occurrence of pattern replaced (unchanged copy when there is none).
    static std::string replace_first(const std::string& str, const std::string& pattern,
                                     const std::string& replacement);
    static void replace_first_inplace(std::string& str, const std::string& pattern,
                                      const std::string& replacement);
    // Every occurrence replaced; after each replacement the search restarts at position 0, so
    // replace_all("a--b---c", "--", "-") is "a-b-c". An empty pattern, or a replacement that contains
    // the pattern, leaves the text unchanged (it would never end otherwise).
    static std::string replace_all(const std::string& str, const std::string& pattern,
                                   const std::string& replacement);
    static void replace_all_inplace(std::string& str, const std::string& pattern,
                                    const std::string& replacement);
    // Every backslash doubled, one pass left to right.
    static std::string escape_backslashes(const std::string& str);
    // True when part occurs in str (an empty part always occurs).
    static bool contains(const std::string& str, const std::string& part);
    // True when str begins with prefix (an empty prefix always matches).
    static bool starts_with(const std::string& str, const std::string& prefix);

    // --- Case (ASCII letters only) ------------------------------------------------------------------
    static std::string to_lower(const std::string& str);
    static std::string to_upper(const std::string& str);
    static void to_upper_inplace(std::string& str);

    // --- Trimming: blanks (0x20) only ---------------------------------------------------------------
    static std::string trim(const std::string& str);
    static std::string trim_left(const std::string& str);
    static std::string trim_right(const std::string& str);
    static void trim_inplace(std::string& str);
    static void trim_left_inplace(std::string& str);
    static void trim_right_inplace(std::string& str);
    // --- Trimming: white space (0x20 0x09 0x0A 0x0B 0x0C 0x0D) ---------------------------------------
    static void trim_space_inplace(std::string& str);
    static void trim_space_left_inplace(std::string& str);
    static void trim_space_right_inplace(std::string& str);
    // Every blank removed, wherever it stands.
    static void remove_blanks(std::string& str);
    // Every CR not directly followed by LF becomes LF; CR LF pairs stay.
    static void lone_cr_to_lf_inplace(std::string& str);
    // UTF-8 character boundaries: a position is one when it is the text's start or end, or the byte
    // there is not a continuation byte (10xxxxxx). The boundary at or before `at` (the end when `at` is
    // past it), and the one at or after `at` (likewise the end).
    static size_t char_boundary_at_or_before(const std::string& str, size_t at);
    static size_t char_boundary_at_or_after(const std::string& str, size_t at);
    // The longest beginning of `str` of at most `bytes` bytes that ends on a UTF-8 character boundary.
    static std::string cut_at_char_boundary(const std::string& str, size_t bytes);

    // --- Splitting and versions ---------------------------------------------------------------------
    // Pieces between delimiters, in order, empty pieces left out ("a,,b," -> a, b; "" -> none).
    static std::vector<std::string> split(const std::string& str, char delimiter);
    // True when splitting at "." gives two or three pieces.
    static bool is_valid_version(const std::string& version);
    // 1 when a is newer, -1 when b is newer, 0 when the first three pieces are equal. A version with
    // fewer than two pieces compares its missing pieces as 0.
    static int compare_version(const std::string& a, const std::string& b);
    // First two pieces joined by "." when there are more than two; otherwise the text unchanged.
    static std::string short_version(const std::string& version);

    // --- Texts to values (C conventions) ------------------------------------------------------------
    // true for exactly "true", false for exactly "false"; anything else throws
    // std::string("StringUtil::str_to_bool,invalid str,only support {true,false}!").
    static bool str_to_bool(const std::string& str);
    // atoi rule: leading white space, optional sign, decimal digits; no digits gives 0. Out-of-range
    // values are clamped to the 32-bit range (Windows atoi saturates; glibc's would wrap).
    static int str_to_int(const std::string& str);
    // The same rule, clamped to the 32-bit range (a 32-bit long, as on Windows).
    static long str_to_long(const std::string& str);
    // The same rule, 64-bit (clamped to the 64-bit range).
    static int64_t str_to_int64(const std::string& str);
    // atof rule in the C locale; no number gives 0.0.
    static double str_to_double(const std::string& str);
    // True when the whole text is one floating-point number, white space around it allowed.
    static bool is_number(const std::string& str);

    // --- Values to texts (C conventions) ------------------------------------------------------------
    static std::string bool_to_str(bool value);          // "true" / "false"
    static std::string int_to_str(int value);            // "%d"
    static std::string long_to_str(long value);          // "%ld"
    static std::string int64_to_str(int64_t value);      // "%lld"
    static std::string double_to_str(double value);      // "%f" (fixed, six decimals)
    // Fixed notation with exactly `decimals` decimals (2.345, 1 -> "2.3").
    static std::string double_to_fixed_str(double value, int decimals);
    // value*100 truncated toward zero, divided by 100, two decimals (1.239 -> "1.23", 0.29 -> "0.28").
    static std::string double_to_str_2dp(double value);

    // --- Lists and maps to text ---------------------------------------------------------------------
    // key ":" value LF for each entry in key order.
    static std::string map_to_str(const StringMap& map);
    // key, blanks up to one column past the longest key, ":", blank, value, LF.
    static std::string map_to_aligned_str(const StringMap& map);
    // Each text to standard output followed by a line break.
    static void print_lines(const std::vector<std::string>& lines);
};

// Minimum functions: b when a > b, else a (a tie or a NaN yields a).
inline int MinInt(int a, int b)
{
    return a > b ? b : a;
}

inline double MinDouble(double a, double b)
{
    return a > b ? b : a;
}
