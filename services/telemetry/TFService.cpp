/*
 * Works out the service's base URL from the environment or the bundle and splits such a URL into
 * the parts needed for a connection. The environment is read anew on each call and takes
 * precedence over the bundle. Both the URLs built here and the parsed paths end in a slash, so
 * callers can append a relative path directly.
 */
#include <telemetry/TFService.h>

#include <foundation/Bundle.h>

#include <cstdlib>

namespace {

std::string configuredHost()
{
    const ns::Value& host = ns::Bundle::mainBundle().objectForInfoDictionaryKey(TFService::kInfoKey);
    return host.isString() ? host.asString() : std::string();
}

} // namespace

std::optional<std::string> TFService::baseURL(const std::string& tokenDigest)
{
    // An empty variable counts as unset. When it is set, the token digest plays no part in the
    // address.
    if (const char* env = std::getenv(kEnvironmentKey); env && env[0]) {
        std::string url = env;
        if (url.back() != '/')
            url += '/';
        return url;
    }
    std::string host = configuredHost();
    if (host.empty())
        return std::nullopt;
    // Without a digest the host stands alone, so that its name does not begin with a dot.
    return "https://" + (tokenDigest.empty() ? host : tokenDigest + "." + host) + "/";
}

bool TFService::isConfigured()
{
    const char* env = std::getenv(kEnvironmentKey);
    return (env && env[0]) || !configuredHost().empty();
}

std::optional<TFService::Endpoint> TFService::parse(const std::string& url)
{
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    Endpoint e;
    e.scheme = url.substr(0, schemeEnd);
    std::string rest = url.substr(schemeEnd + 3);
    auto slash = rest.find('/');
    // Without a slash find gives npos, and substr then takes all of the rest as the authority.
    std::string authority = rest.substr(0, slash);
    e.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (e.path.back() != '/')
        e.path += '/';
    auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        e.host = authority.substr(0, colon);
        e.port = authority.substr(colon + 1);
    } else {
        e.host = authority;
        // The scheme decides the port when none is given: 443 for https, otherwise 80. Schemes
        // other than http and https are turned away just below.
        e.port = e.scheme == "https" ? "443" : "80";
    }
    if (e.host.empty() || (e.scheme != "http" && e.scheme != "https"))
        return std::nullopt;
    return e;
}
