#pragma once

#include <foundation/Value.h>

#include <optional>
#include <string>

// One-shot writers with default settings; a failure writes a console line with the error trace.
[[nodiscard]] std::optional<std::string> JSONFragment(const ns::Value& value);
[[nodiscard]] std::optional<std::string> JSONRepresentation(const ns::Value& value);
