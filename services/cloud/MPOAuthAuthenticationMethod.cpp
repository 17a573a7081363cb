/*
 * Chooses the settings for a URL from the OAuth configuration, builds the concrete method with
 * them, and renews the access token on a timer. The timer and direct callers share
 * refreshAccessToken(), which reads the session handle afresh at every call, so a handle stored
 * later is picked up without restarting the timer.
 */
#include <cloud/MPOAuthAuthenticationMethod.h>

#include <cloud/MPOAuthAPI.h>
#include <cloud/MPOAuthAuthenticationMethodOAuth.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPURLParameterAdditions.h>

#include <foundation/Bundle.h>
#include <foundation/Exception.h>
#include <foundation/PropertyList.h>
#include <foundation/Timer.h>

MPOAuthAuthenticationMethod::MPOAuthAuthenticationMethod(MPOAuthAPI& api)
    : m_oauthAPI(api)
{ }

MPOAuthAuthenticationMethod::~MPOAuthAuthenticationMethod()
{
    // The timer's callback holds a bare `this`, so it has to be stopped before the members go.
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
}

ns::Value::Dictionary MPOAuthAuthenticationMethod::defaultConfiguration()
{
    auto path = ns::Bundle::mainBundle().pathForResource("oauthAutoConfig", "plist");
    if (!path)
        return {};
    auto value = ns::PropertyList::read(*path);
    if (!value.ok() || !value->isDictionary())
        return {};
    return value->asDictionary();
}

std::unique_ptr<MPOAuthAuthenticationMethod> MPOAuthAuthenticationMethod::initWithAPI(MPOAuthAPI& api, const std::string& url,
    std::optional<ns::Value::Dictionary> configuration)
{
    // A configuration that is passed in replaces the bundle's entirely, even when it is empty; the
    // two are not merged.
    ns::Value::Dictionary all = configuration ? *configuration : defaultConfiguration();
    ns::Value::Dictionary settings;
    for (const auto& [domain, entry] : all) {
        if (!entry.isDictionary() || !MPURLParameterAdditions::domainMatches(url, domain))
            continue;
        // With a usable list, the settings are looked up under its first name. If that name has no
        // dictionary, settings stays empty and the constructor below raises for want of its URLs.
        const auto& preferred = entry[kPreferredMethodsKey];
        if (preferred.isArray() && !preferred.asArray().empty() && preferred.asArray().front().isString()) {
            // Plain OAuth is the only method this client has; its settings are under its name.
            const auto& methodSettings = entry[preferred.asArray().front().asString()];
            if (methodSettings.isDictionary())
                settings = methodSettings.asDictionary();
        } else {
            // Without a usable list, the domain's entry itself is taken as the settings, so the
            // three URLs may stand directly in it.
            settings = entry.asDictionary();
        }
        break;
    }
    return std::make_unique<MPOAuthAuthenticationMethodOAuth>(api, settings);
}

void MPOAuthAuthenticationMethod::authenticate()
{
    throw ns::Exception("Not Implemented", "All subclasses of MPOAuthAuthenticationMethod are required to implement -authenticate");
}

void MPOAuthAuthenticationMethod::setTokenRefreshInterval(double seconds)
{
    // The first interval stays: after 3600, a call with 1800 changes nothing.
    if (m_refreshTimer || seconds <= 0)
        return;
    // The timer is owned here and invalidated by the destructor, so `this` outlives it.
    m_refreshTimer = ns::Timer::scheduled(seconds, true, [this](ns::Timer&) { refreshAccessToken(); });
}

void MPOAuthAuthenticationMethod::refreshAccessToken()
{
    std::vector<MPURLRequestParameter> parameters;
    if (auto handle = m_oauthAPI.credentials()->sessionHandle())
        parameters.emplace_back("oauth_session_handle", *handle);
    m_oauthAPI.performMethod(std::nullopt, m_oauthGetAccessTokenURL, parameters, nullptr);
}
