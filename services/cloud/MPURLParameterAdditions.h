#pragma once

#include <cloud/MPURLRequestParameter.h>

#include <foundation/Value.h>

#include <string>
#include <string_view>
#include <vector>

// Query and host helpers over absolute URL strings, as the OAuth pieces use them.
namespace MPURLParameterAdditions {

// The text before the first "?" (the whole URL when it has none).
[[nodiscard]] std::string urlByRemovingQuery(std::string_view url);
// The URL with "/" added when it has neither a path nor a query ("http://h" -> "http://h/").
[[nodiscard]] std::string absoluteNormalizedString(std::string_view url);
// The URL's existing query pairs followed by the given ones, unsorted.
[[nodiscard]] std::string urlByAddingParameters(std::string_view url, const std::vector<MPURLRequestParameter>& parameters);
// The dictionary's pairs merged with the URL's query (a pair already in the query wins).
[[nodiscard]] std::string urlByAddingParameterDictionary(std::string_view url, const ns::Value::Dictionary& parameters);

// The host of an absolute URL, lower-cased, without port or user information.
[[nodiscard]] std::string host(std::string_view url);

// Whether the URL's host lies in the domain. An IP address matches only itself. A domain that
// starts with "." matches the hosts below it and the host with the dot removed; a plain domain
// matches the hosts below it. Matching is by whole labels ("example.com" never matches
// "badexample.com") and ignores case. A host never matches itself given without a dot.
[[nodiscard]] bool domainMatches(std::string_view url, std::string_view domain);

} // namespace MPURLParameterAdditions
