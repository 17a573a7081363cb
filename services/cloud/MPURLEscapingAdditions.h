#pragma once

#include <string>
#include <string_view>

// Percent-escaping for OAuth and the service's paths and queries.
namespace MPURLEscapingAdditions {

// RFC 3986 / OAuth 1.0 escaping of UTF-8 text: only letters, digits and - . _ ~ stay; every
// other byte becomes "%XX" with upper-case hex digits.
[[nodiscard]] std::string stringByAddingURIPercentEscapesUsingEncoding(std::string_view text);

// A dotted quad of four decimal numbers, each 0 to 255 (at most three digits).
[[nodiscard]] bool isIPAddress(std::string_view text);

} // namespace MPURLEscapingAdditions
