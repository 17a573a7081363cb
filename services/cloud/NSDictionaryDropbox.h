#pragma once

#include <foundation/Value.h>

#include <string>
#include <string_view>

// Query strings to and from dictionaries of strings.
namespace NSDictionaryDropbox {

// "a=1&b=x%20y": values percent-decoded as UTF-8 under their keys as written. A piece without
// "=" or with an undecodable value is skipped.
[[nodiscard]] ns::Value::Dictionary dictionaryWithQueryString(std::string_view query);
// "key=value" pairs in the dictionary's order joined by "&", keys and values escaped (RFC 3986
// unreserved characters only).
[[nodiscard]] std::string urlRepresentation(const ns::Value::Dictionary& dictionary);

} // namespace NSDictionaryDropbox
