#pragma once

#include <foundation/Value.h>

#include <optional>
#include <string_view>

// One-shot parsers with default settings; a failure writes a console line with the error trace.
// Safe from any thread (each call has its own parser).
[[nodiscard]] std::optional<ns::Value> JSONFragmentValue(std::string_view text);
// Only an object or an array.
[[nodiscard]] std::optional<ns::Value> JSONValue(std::string_view text);
