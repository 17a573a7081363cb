#pragma once

#include <string>
#include <string_view>

namespace cd {

// The case- and diacritic-insensitive form of a text that the [c], [d] and [cd] options of
// predicates compare: ns::fold (full case folding; for [d] the combining marks removed), with a
// table for Latin-1 letters in front of it. The same function serves the in-memory evaluation and
// the SQL functions, so that both give the same answers. Thread-safe.
[[nodiscard]] std::string foldText(std::string_view text, bool caseInsensitive, bool diacriticInsensitive);

// Wildcard match of the LIKE operator: '*' matches any run of characters, '?' exactly one
// character (a code point), '\' makes the next character literal. Both arguments already folded.
[[nodiscard]] bool likeMatch(std::string_view pattern, std::string_view text);

} // namespace cd
