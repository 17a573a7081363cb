#pragma once

#include <foundation/Locale.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for UTF-8 std::string. Comparison, case and normalisation go through ICU (never
// byte tricks); texts meant for files and wires use the locale-independent helpers
// (stringFromDouble, format). Every function is free of shared state apart from per-thread
// collator caches, so all may be called from any thread.

namespace ns {

// The platform's comparison option values.
enum class CompareOptions : unsigned {
    None = 0,
    CaseInsensitive = 1,
    // Code point by code point, without treating canonically equivalent forms as equal.
    Literal = 2,
    // Digit runs compare by value: "file9" before "file10".
    Numeric = 64,
    DiacriticInsensitive = 128,
};

constexpr CompareOptions operator|(CompareOptions a, CompareOptions b)
{
    return static_cast<CompareOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool hasOption(CompareOptions options, CompareOptions option)
{
    return (static_cast<unsigned>(options) & static_cast<unsigned>(option)) != 0;
}

enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// The text reduced for comparison: full case folding ("Straße" -> "strasse") when
// caseInsensitive, accents and other combining marks removed ("Å" -> "a", "é" -> "e") when
// diacriticInsensitive, and always composed (NFC), so that two texts that differ only in what
// was asked to be ignored fold to the same bytes. ASCII text takes a fast path. The store
// registers this as its SQL folding function.
[[nodiscard]] std::string fold(std::string_view text, bool caseInsensitive, bool diacriticInsensitive);

// Ordinal comparison (code point order) of the folded texts.
[[nodiscard]] ComparisonResult compare(std::string_view a, std::string_view b, CompareOptions options = CompareOptions::None);
[[nodiscard]] ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
// Collation in the locale (Swedish sorts Å, Ä, Ö after Z).
[[nodiscard]] ComparisonResult localizedCompare(std::string_view a, std::string_view b, const Locale& locale = Locale::current());
[[nodiscard]] ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
    const Locale& locale = Locale::current());

// Substring tests on folded texts. An empty part is never found, as the platform has it.
[[nodiscard]] bool contains(std::string_view text, std::string_view part, CompareOptions options = CompareOptions::None);
[[nodiscard]] bool hasPrefix(std::string_view text, std::string_view prefix, CompareOptions options = CompareOptions::None);
[[nodiscard]] bool hasSuffix(std::string_view text, std::string_view suffix, CompareOptions options = CompareOptions::None);

[[nodiscard]] std::string uppercase(std::string_view text, const Locale& locale = Locale::current());
[[nodiscard]] std::string lowercase(std::string_view text, const Locale& locale = Locale::current());
// Each word (a run between blanks, tabs and line ends) with its first letter in title case and
// the rest in lower case: "05 januari - 04 februari" -> "05 Januari - 04 Februari".
[[nodiscard]] std::string capitalized(std::string_view text);

// Without leading and trailing blanks and tabs (Unicode space separators included).
[[nodiscard]] std::string trimWhitespace(std::string_view text);
// The same, line ends included.
[[nodiscard]] std::string trimWhitespaceAndNewlines(std::string_view text);

// The pieces between separators, empty pieces kept: "a;;b" -> "a", "", "b"; "" -> one empty
// piece; an empty separator gives the whole text.
[[nodiscard]] std::vector<std::string> split(std::string_view text, std::string_view separator);
[[nodiscard]] std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Every occurrence of `target` replaced; an empty target changes nothing.
[[nodiscard]] std::string replace(std::string_view text, std::string_view target, std::string_view replacement);
// The same with the comparison options that matter for a search: with CaseInsensitive an
// occurrence is any run of whole characters whose case folding equals the target's ("{rows}",
// "{Rows}" and "{ROWS}" all match "{ROWS}"; "STRASSE" matches "straße"). The search goes on
// after each replacement, so the replacement is never searched itself. Other options are ignored.
[[nodiscard]] std::string replace(std::string_view text, std::string_view target, std::string_view replacement, CompareOptions options);

// printf-style formatting in the "C" locale ("%.2f" always writes a point), whatever the
// process's locale. Strings go in as %s with .c_str().
[[nodiscard]] std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The number with exactly `decimals` fraction digits and a point: stringFromDouble(2.5, 2) is
// "2.50", as "%.2f" writes it in the C locale.
[[nodiscard]] std::string stringFromDouble(double value, int decimals);
// The leading number of the text, 0 when there is none, as the platform's intValue and
// doubleValue read it: blanks skipped, then a sign and digits ("12abc" -> 12, "abc" -> 0).
// The integer reading saturates at the int range.
[[nodiscard]] int intValue(std::string_view text);
[[nodiscard]] double doubleValue(std::string_view text);

// Length and substrings in characters (Unicode code points), not bytes. A malformed byte counts
// as one character. Out-of-range positions are clamped, never an error.
[[nodiscard]] std::size_t characterCount(std::string_view text);
[[nodiscard]] std::string substring(std::string_view text, std::size_t start, std::size_t count = std::string_view::npos);

} // namespace ns
