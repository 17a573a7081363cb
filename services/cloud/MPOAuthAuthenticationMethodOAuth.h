#pragma once

#include <cloud/MPOAuthAuthenticationMethod.h>

#include <foundation/Error.h>
#include <foundation/NotificationCenter.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Optional answers of the application to the three-legged flow; std::nullopt means "does not
// answer" (the default).
class MPOAuthAuthenticationMethodOAuthDelegate {
public:
    virtual ~MPOAuthAuthenticationMethodOAuthDelegate() = default;
    virtual std::optional<std::string> callbackURLForCompletedUserAuthorization() { return std::nullopt; }
    virtual std::optional<bool> automaticallyRequestAuthenticationFromURLWithCallbackURL(const std::string&, const std::string&)
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> oauthVerifierForCompletedUserAuthorization() { return std::nullopt; }
    virtual void authenticationDidFailWithError(const ns::Error&) { }
};

// The OAuth 1.0 three-legged flow: request token, the user's authorisation in the browser,
// access token, and refresh by session handle when the token expires. Its settings hold the
// three URLs ("MPOAuthRequestTokenURL", "MPOAuthUserAuthorizationURL", "MPOAuthAccessTokenURL").
class MPOAuthAuthenticationMethodOAuth : public MPOAuthAuthenticationMethod {
public:
    static constexpr const char* MPOAuthRequestTokenURLKey = "MPOAuthRequestTokenURL";
    static constexpr const char* MPOAuthUserAuthorizationURLKey = "MPOAuthUserAuthorizationURL";
    static constexpr const char* MPOAuthAccessTokenURLKey = "MPOAuthAccessTokenURL";
    // User defaults: the access token's expiry, seconds since 2001.
    static constexpr const char* MPOAuthTokenRefreshDateDefaultsKey = "MPOAuthAutomaticTokenRefreshLastExpiryDate";

    // Raises "NSInternalInconsistencyException" unless the settings hold the three URLs.
    MPOAuthAuthenticationMethodOAuth(MPOAuthAPI& api, const ns::Value::Dictionary& configuration);

    void authenticate() override;

    void setDelegate(std::weak_ptr<MPOAuthAuthenticationMethodOAuthDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] bool oauth10aModeActive() const { return m_oauth10aModeActive; }
    [[nodiscard]] const std::string& oauthRequestTokenURL() const { return m_oauthRequestTokenURL; }
    [[nodiscard]] const std::string& oauthAuthorizeTokenURL() const { return m_oauthAuthorizeTokenURL; }

    // Where the user's authorisation page goes (the desktop's browser in the application).
    // Without a handler the URL is only logged.
    static void setOpenURLHandler(std::function<void(const std::string& url)> handler);

private:
    void authenticationRequestForRequestToken();
    void authenticationRequestForRequestTokenSuccessfulLoad(const ns::Value::Dictionary& replyParameters);
    void authenticationRequestForAccessToken();
    void requestTokenReceived(const ns::Notification& notification);
    void requestTokenRejected(const ns::Notification& notification);
    void accessTokenReceived(const ns::Notification& notification);
    [[nodiscard]] std::string callbackURL() const;

    std::string m_oauthRequestTokenURL;
    std::string m_oauthAuthorizeTokenURL;
    bool m_oauth10aModeActive { false };
    std::weak_ptr<MPOAuthAuthenticationMethodOAuthDelegate> m_delegate;
    ns::NotificationCenter::Token m_requestTokenReceived;
    ns::NotificationCenter::Token m_requestTokenRejected;
    ns::NotificationCenter::Token m_accessTokenReceived;
};
