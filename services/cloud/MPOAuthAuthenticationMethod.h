#pragma once

#include <foundation/Value.h>

#include <memory>
#include <optional>
#include <string>

namespace ns {
class Timer;
}
class MPOAuthAPI;

// How an MPOAuthAPI obtains and refreshes its tokens. initWithAPI() picks the concrete method
// from the OAuth configuration: the first preferred method of the first configured domain that
// the URL's host lies in, else plain OAuth. The configuration maps domains to
// {"MPOAuthAuthenticationPreferredMethods": [class names], <class name>: {its settings}}; by
// default it is the bundle's "oauthAutoConfig.plist".
//
// Owned by its API, which it points back to without owning. The refresh timer runs on the
// creating thread's run loop and stops when the method is destroyed.
class MPOAuthAuthenticationMethod {
public:
    static constexpr const char* kPreferredMethodsKey = "MPOAuthAuthenticationPreferredMethods";

    [[nodiscard]] static std::unique_ptr<MPOAuthAuthenticationMethod> initWithAPI(MPOAuthAPI& api, const std::string& url,
        std::optional<ns::Value::Dictionary> configuration = std::nullopt);
    // The bundle's "oauthAutoConfig.plist", or an empty dictionary.
    [[nodiscard]] static ns::Value::Dictionary defaultConfiguration();

    virtual ~MPOAuthAuthenticationMethod();

    // Raises "Not Implemented": every concrete method has its own.
    virtual void authenticate();
    // Starts a repeating refresh (when none runs and the interval is above 0).
    void setTokenRefreshInterval(double seconds);
    // Asks the access-token URL again, with the session handle when the store has one.
    void refreshAccessToken();

    [[nodiscard]] const std::string& oauthGetAccessTokenURL() const { return m_oauthGetAccessTokenURL; }
    void setOauthGetAccessTokenURL(std::string url) { m_oauthGetAccessTokenURL = std::move(url); }
    [[nodiscard]] MPOAuthAPI& oauthAPI() const { return m_oauthAPI; }

protected:
    explicit MPOAuthAuthenticationMethod(MPOAuthAPI& api);

    MPOAuthAPI& m_oauthAPI;
    std::string m_oauthGetAccessTokenURL;
    std::shared_ptr<ns::Timer> m_refreshTimer;
};
