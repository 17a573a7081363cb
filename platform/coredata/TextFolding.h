#pragma once

#include <string>
#include <string_view>

namespace cd {

// The case- and diacritic-insensitive form of a text that the [c], [d] and [cd] options of
// predicates compare: case folding (ICU full folding) and, for [d], canonical decomposition with
// the non-spacing marks removed. The same function serves the in-memory evaluation and the SQL
// function "cd_fold", so that both give the same answers. Pure ASCII takes a fast path.
// Thread-safe.
[[nodiscard]] std::string foldText(std::string_view text, bool caseInsensitive, bool diacriticInsensitive);

// Wildcard match of the LIKE operator: '*' matches any run of characters, '?' exactly one
// character (a code point), '\' makes the next character literal. Both arguments already folded.
[[nodiscard]] bool likeMatch(std::string_view pattern, std::string_view text);

} // namespace cd
