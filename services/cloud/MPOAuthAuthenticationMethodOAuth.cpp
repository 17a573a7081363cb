/*
 * Runs the three-legged flow as a state machine whose state is the tokens in the API's credential
 * store. Each call of authenticate() takes the one step those tokens call for, so the application
 * calls it once to send the user to the authorisation page and again when the user has agreed. The
 * replies come back as notifications, which write the tokens to the store and thereby move the
 * flow on. The handler that opens the page is shared by all instances and guarded by a mutex.
 */
#include <cloud/MPOAuthAuthenticationMethodOAuth.h>

#include <cloud/DBLog.h>
#include <cloud/MPOAuthAPI.h>
#include <cloud/MPOAuthAPIRequestLoader.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPURLParameterAdditions.h>

#include <foundation/Date.h>
#include <foundation/Exception.h>
#include <foundation/UserDefaults.h>

#include <mutex>

namespace {

std::mutex& openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A function-local static is built on first use, so a handler can be installed even during static
// initialisation. Hold openerMutex() while using the returned reference.
std::function<void(const std::string&)>& opener()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

// Turns a missing or non-string setting into "", which lets the constructor test for both with
// empty().
std::string stringOf(const ns::Value& value) { return value.isString() ? value.asString() : std::string(); }

} // namespace

// Raises before any observer is registered, so a failed construction leaves no callback with a
// dangling `this`.
MPOAuthAuthenticationMethodOAuth::MPOAuthAuthenticationMethodOAuth(MPOAuthAPI& api, const ns::Value::Dictionary& configuration)
    : MPOAuthAuthenticationMethod(api)
{
    m_oauthRequestTokenURL = stringOf(configuration[MPOAuthRequestTokenURLKey]);
    m_oauthAuthorizeTokenURL = stringOf(configuration[MPOAuthUserAuthorizationURLKey]);
    m_oauthGetAccessTokenURL = stringOf(configuration[MPOAuthAccessTokenURLKey]);
    if (m_oauthRequestTokenURL.empty() || m_oauthAuthorizeTokenURL.empty() || m_oauthGetAccessTokenURL.empty())
        throw ns::Exception(ns::Exception::kInternalInconsistencyException, "Incorrect number of oauth authorization methods");
    // Only this API's own loads (their sender is its credential store) move its tokens.
    auto& center = ns::NotificationCenter::defaultCenter();
    // The pointer is taken once, as the identity to filter senders by, so the API needs its
    // credential store before it creates this method.
    const void* store = api.credentials().get();
    m_requestTokenReceived = center.addObserver(MPOAuthAPIRequestLoader::kRequestTokenReceivedNotification, store,
        [this](const ns::Notification& notification) { requestTokenReceived(notification); });
    m_requestTokenRejected = center.addObserver(MPOAuthAPIRequestLoader::kRequestTokenRejectedNotification, store,
        [this](const ns::Notification& notification) { requestTokenRejected(notification); });
    m_accessTokenReceived = center.addObserver(MPOAuthAPIRequestLoader::kAccessTokenReceivedNotification, store,
        [this](const ns::Notification& notification) { accessTokenReceived(notification); });
}

void MPOAuthAuthenticationMethodOAuth::setOpenURLHandler(std::function<void(const std::string& url)> handler)
{
    std::lock_guard lock(openerMutex());
    opener() = std::move(handler);
}

// "oob" (out of band) is OAuth's value for a client without a callback address; it is used when
// the delegate is gone or gives no answer.
std::string MPOAuthAuthenticationMethodOAuth::callbackURL() const
{
    if (auto delegate = m_delegate.lock()) {
        if (auto url = delegate->callbackURLForCompletedUserAuthorization())
            return *url;
    }
    return "oob";
}

// No token starts the flow, a request token alone is exchanged for an access token, and an access
// token is left alone unless its recorded expiry has passed.
void MPOAuthAuthenticationMethodOAuth::authenticate()
{
    auto credentials = m_oauthAPI.credentials();
    bool hasAccessToken = credentials->accessToken().has_value();
    bool hasRequestToken = credentials->requestToken().has_value();
    if (!hasAccessToken && !hasRequestToken) {
        authenticationRequestForRequestToken();
    } else if (!hasAccessToken) {
        authenticationRequestForAccessToken();
    } else {
        // A token whose reply gave no lifetime has no date here, so it is never refreshed from
        // this branch.
        auto expiry = ns::UserDefaults::standardUserDefaults().objectForKey(MPOAuthTokenRefreshDateDefaultsKey);
        if (expiry.isNumber() && ns::Date(expiry.toDouble()) < ns::Date::now())
            refreshAccessToken();
    }
}

void MPOAuthAuthenticationMethodOAuth::authenticationRequestForRequestToken()
{
    if (m_oauthRequestTokenURL.empty())
        return;
    // The reply may come after the API is gone, so the callbacks hold it weakly and do nothing
    // once it has been destroyed. They also ask the API for its current method instead of
    // capturing `this`, and the cast skips a method of another class.
    std::weak_ptr<MPOAuthAPI> api = m_oauthAPI.weak_from_this();
    m_oauthAPI.performMethod(
        std::nullopt, m_oauthRequestTokenURL, { { "oauth_callback", callbackURL() } },
        [api](MPOAuthAPIRequestLoader& loader, const std::vector<std::uint8_t>&) {
            auto strong = api.lock();
            if (!strong)
                return;
            if (auto* method = dynamic_cast<MPOAuthAuthenticationMethodOAuth*>(strong->authenticationMethod()))
                method->authenticationRequestForRequestTokenSuccessfulLoad(loader.oauthResponse().oauthParameters());
        },
        "GET",
        [api](MPOAuthAPIRequestLoader&, const ns::Error& error) {
            auto strong = api.lock();
            if (!strong)
                return;
            if (auto* method = dynamic_cast<MPOAuthAuthenticationMethodOAuth*>(strong->authenticationMethod())) {
                if (auto delegate = method->m_delegate.lock())
                    delegate->authenticationDidFailWithError(error);
            }
        });
}

// Builds the authorisation page's URL and has it opened, unless the delegate declines. An address
// sent in the reply takes precedence over the configured one.
void MPOAuthAuthenticationMethodOAuth::authenticationRequestForRequestTokenSuccessfulLoad(const ns::Value::Dictionary& reply)
{
    std::string authorizeURL
        = reply.contains("xoauth_request_auth_url") ? stringOf(reply["xoauth_request_auth_url"]) : m_oauthAuthorizeTokenURL;
    ns::Value::Dictionary parameters { { "oauth_token", reply["oauth_token"] } };
    // In 1.0a mode the callback already went with the request for the token; otherwise it has to
    // travel in this URL. requestTokenReceived() sets the flag, so it must have run before this
    // for the flag to count.
    if (!m_oauth10aModeActive)
        parameters.set("oauth_callback", ns::Value(callbackURL()));
    std::string url = MPURLParameterAdditions::urlByAddingParameterDictionary(authorizeURL, parameters);
    auto delegate = m_delegate.lock();
    std::optional<bool> automatic
        = delegate ? delegate->automaticallyRequestAuthenticationFromURLWithCallbackURL(url, callbackURL()) : std::nullopt;
    // Only an explicit false stops here. True, no answer and no delegate all go on to open the
    // page.
    if (automatic == false)
        return;
    // The handler is copied under the lock and called outside it, so it may call
    // setOpenURLHandler() itself without deadlocking on the non-recursive mutex.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(openerMutex());
        handler = opener();
    }
    if (handler)
        handler(url);
    else
        DBLogWarning("MPOAuth: no way to open the authorisation page " + url);
}

void MPOAuthAuthenticationMethodOAuth::authenticationRequestForAccessToken()
{
    // The constructor refuses an empty URL, but the public setter can still clear it later.
    if (m_oauthGetAccessTokenURL.empty())
        return;
    std::vector<MPURLRequestParameter> parameters;
    // The verifier is what the user's authorisation yielded; with no delegate or no answer the
    // request goes out without it.
    if (auto delegate = m_delegate.lock()) {
        if (auto verifier = delegate->oauthVerifierForCompletedUserAuthorization())
            parameters.emplace_back("oauth_verifier", *verifier);
    }
    // No callback is needed, as accessTokenReceived() picks up the new token.
    m_oauthAPI.performMethod(std::nullopt, m_oauthGetAccessTokenURL, parameters, nullptr);
}

void MPOAuthAuthenticationMethodOAuth::requestTokenReceived(const ns::Notification& notification)
{
    // The presence of oauth_callback_confirmed marks a 1.0a server; its value is not looked at.
    // The flag is never reset, so it holds for the life of this object.
    const auto& parameters = notification.userInfo;
    if (parameters.isDictionary() && parameters.asDictionary().contains("oauth_callback_confirmed"))
        m_oauth10aModeActive = true;
    auto credentials = m_oauthAPI.credentials();
    credentials->setCredential(stringOf(parameters["oauth_token"]), kMPOAuthCredentialRequestToken);
    credentials->setCredential(stringOf(parameters["oauth_token_secret"]), kMPOAuthCredentialRequestTokenSecret);
}

// With the request token gone and no access token held, the next authenticate() starts over by
// asking for a new one.
void MPOAuthAuthenticationMethodOAuth::requestTokenRejected(const ns::Notification&)
{
    // The store keeps the request token under its own names; those are what go.
    m_oauthAPI.removeCredentialNamed(kMPOAuthCredentialRequestToken);
    m_oauthAPI.removeCredentialNamed(kMPOAuthCredentialRequestTokenSecret);
}

// Handles both the first access token and each refreshed one, since both replies arrive by the
// same notification.
void MPOAuthAuthenticationMethodOAuth::accessTokenReceived(const ns::Notification& notification)
{
    const auto& parameters = notification.userInfo;
    // The request token has been exchanged and has no further use.
    m_oauthAPI.removeCredentialNamed(kMPOAuthCredentialRequestToken);
    m_oauthAPI.removeCredentialNamed(kMPOAuthCredentialRequestTokenSecret);
    m_oauthAPI.setCredential(stringOf(parameters["oauth_token"]), kMPOAuthCredentialAccessToken);
    m_oauthAPI.setCredential(stringOf(parameters["oauth_token_secret"]), kMPOAuthCredentialAccessTokenSecret);
    // A reply without a handle leaves the stored one in place for the next refresh.
    if (parameters["oauth_session_handle"].isString())
        m_oauthAPI.setCredential(parameters["oauth_session_handle"].asString(), kMPOAuthCredentialSessionHandle);
    m_oauthAPI.setAuthenticationState(MPOAuthAPI::Authenticated);
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // The lifetime may arrive as text or as a number. With the clock at 700000000 seconds since
    // 2001 and a lifetime of 3600, the date stored is 700003600, and authenticate() refreshes once
    // that has passed.
    if (parameters["oauth_expires_in"].isString() || parameters["oauth_expires_in"].isNumber()) {
        double seconds = parameters["oauth_expires_in"].toDouble(0);
        defaults.setDouble(MPOAuthTokenRefreshDateDefaultsKey,
            ns::Date::now().addingTimeInterval(seconds).timeIntervalSinceReferenceDate());
        setTokenRefreshInterval(seconds);
    } else {
        // An earlier token's date would otherwise make authenticate() refresh this one for no
        // reason.
        defaults.removeObjectForKey(MPOAuthTokenRefreshDateDefaultsKey);
    }
}
