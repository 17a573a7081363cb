/*
 * Works on URLs as plain strings, searching for delimiters instead of parsing. The functions that
 * add parameters cut the URL at its first "?", turn what follows into pairs and write the whole
 * query anew through MPURLRequestParameter, so existing pairs are encoded again. domainMatches
 * takes the lower-cased host from host and compares it with the domain by suffix.
 */
#include <cloud/MPURLParameterAdditions.h>

#include <cloud/MPURLEscapingAdditions.h>

#include <algorithm>
#include <cctype>

namespace MPURLParameterAdditions {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string urlByRemovingQuery(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string absoluteNormalizedString(std::string_view url)
{
    std::size_t scheme = url.find("://");
    std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t rest = url.find_first_of("/?#", authorityStart);
    bool hasPath = rest != std::string_view::npos && url[rest] == '/';
    bool hasQuery = url.find('?') != std::string_view::npos;
    if (!hasPath && !hasQuery)
        return std::string(url) + "/";
    return std::string(url);
}

std::string urlByAddingParameters(std::string_view url, const std::vector<MPURLRequestParameter>& parameters)
{
    std::vector<MPURLRequestParameter> all;
    std::size_t question = url.find('?');
    if (question != std::string_view::npos)
        all = MPURLRequestParameter::parametersFromString(url.substr(question + 1));
    // Names are not compared, so one that is in the URL and in the given list appears twice.
    all.insert(all.end(), parameters.begin(), parameters.end());
    return std::string(url.substr(0, question)) + "?" + MPURLRequestParameter::parameterStringForParameters(all);
}

std::string urlByAddingParameterDictionary(std::string_view url, const ns::Value::Dictionary& parameters)
{
    std::size_t question = url.find('?');
    if (question == std::string_view::npos) {
        if (parameters.empty())
            return std::string(url);
        return std::string(url) + "?" + MPURLRequestParameter::parameterStringForDictionary(parameters);
    }
    // The given pairs go in first and the URL's pairs overwrite them: "u?a=1" with a=2 and b=3
    // gives a=1 and b=3.
    ns::Value::Dictionary merged = parameters;
    for (const auto& [name, value] : MPURLRequestParameter::parameterDictionaryFromString(url.substr(question + 1)))
        merged.set(name, value);
    return std::string(url.substr(0, question)) + "?" + MPURLRequestParameter::parameterStringForDictionary(merged);
}

std::string host(std::string_view url)
{
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return "";
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information may hold a colon, so it has to go before the port is cut off:
    // "u:p@Host:8080" becomes "Host:8080", then "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    // A bracketed IPv6 address has colons of its own, so it is cut after the "]" instead;
    // "[::1]:80" gives "[::1]" with its brackets.
    if (!authority.empty() && authority.front() == '[')
        return lower(authority.substr(0, authority.find(']') + 1));
    return lower(authority.substr(0, authority.find(':')));
}

bool domainMatches(std::string_view url, std::string_view domainText)
{
    std::string hostName = host(url);
    std::string domain = lower(domainText);
    if (MPURLEscapingAdditions::isIPAddress(hostName))
        return hostName == domain;
    if (domain.empty() || hostName.empty())
        return false;
    if (domain.front() == '.') {
        // ".example.com": every host below it, and example.com itself.
        return endsWith(hostName, domain) || hostName == domain.substr(1);
    }
    // A host that is strictly longer keeps the index below from wrapping under zero. For
    // "api.example.com" and "example.com" it is 15 - 11 - 1 = 3, the dot.
    if (domain.size() >= hostName.size())
        return false;
    // A plain domain matches a host that ends with "." + domain: whole labels only.
    return endsWith(hostName, domain) && hostName[hostName.size() - domain.size() - 1] == '.';
}

} // namespace MPURLParameterAdditions
