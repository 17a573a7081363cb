/*
 * Picks the cloud service's hosts and the scheme to reach them. The three host functions share
 * hostFor and differ in their keys and fallback; nothing is cached between calls.
 */
#include <cloud/DBConstants.h>

#include <foundation/Bundle.h>

#include <cstdlib>
#include <string_view>

namespace {

std::string hostFor(const char* environment, std::string_view infoKey, const char* fallback)
{
    // An empty variable counts as unset, so the lookup moves on to the bundle.
    if (const char* value = std::getenv(environment); value && *value)
        return value;
    const auto& info = ns::Bundle::mainBundle().objectForInfoDictionaryKey(infoKey);
    if (info.isString() && !info.asString().empty())
        return info.asString();
    return fallback;
}

} // namespace

std::string kDBDropboxAPIHost() { return hostFor("ULVENKA_CLOUD_API_HOST", "DBDropboxAPIHost", "api.dropbox.com"); }

std::string kDBDropboxAPIContentHost()
{
    return hostFor("ULVENKA_CLOUD_CONTENT_HOST", "DBDropboxAPIContentHost", "api-content.dropbox.com");
}

std::string kDBDropboxWebHost() { return hostFor("ULVENKA_CLOUD_WEB_HOST", "DBDropboxWebHost", "www.dropbox.com"); }

std::string DBProtocolForHost(const std::string& host)
{
    const char* insecure = std::getenv("ULVENKA_CLOUD_INSECURE_LOCALHOST");
    if (insecure && std::string_view(insecure) == "1") {
        std::string_view name(host);
        // Cuts at the last colon, so "localhost:8080" is compared as "localhost"; a name without a
        // colon is kept whole.
        name = name.substr(0, name.rfind(':') == std::string_view::npos ? name.size() : name.rfind(':'));
        if (name == "127.0.0.1" || name == "localhost")
            return "http";
    }
    return kDBProtocolHTTPS;
}
