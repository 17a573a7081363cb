/*
 * Loads one OAuth request and turns a token reply into changes of the credential store. Both the
 * blocking load and the connection callbacks collect the body in m_data and end in
 * interpretResponse(), which reads it through responseString(). Which tokens the store already
 * holds decides what a reply means: a first request token, its exchange for an access token, or a
 * refresh. Credentials with a consumer key must be set before loading.
 */
#include <cloud/MPOAuthAPIRequestLoader.h>

#include <cloud/MPOAuthConnection.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPURLRequestParameter.h>

#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>
#include <foundation/StringEncoding.h>

MPOAuthAPIRequestLoader::MPOAuthAPIRequestLoader(MPOAuthURLRequest request)
    : m_oauthRequest(std::move(request))
{ }

std::shared_ptr<MPOAuthAPIRequestLoader> MPOAuthAPIRequestLoader::initWithRequest(MPOAuthURLRequest request)
{
    return std::shared_ptr<MPOAuthAPIRequestLoader>(new MPOAuthAPIRequestLoader(std::move(request)));
}

std::shared_ptr<MPOAuthAPIRequestLoader> MPOAuthAPIRequestLoader::initWithURL(std::string url)
{
    return initWithRequest(MPOAuthURLRequest(std::move(url)));
}

void MPOAuthAPIRequestLoader::loadSynchronously(bool synchronously)
{
    if (!m_credentials)
        throw ns::Exception(ns::Exception::kInternalInconsistencyException, "Unable to load without valid credentials");
    if (!m_credentials->consumerKey())
        throw ns::Exception(ns::Exception::kInternalInconsistencyException, "Unable to load, credentials contain no consumer key");
    if (synchronously) {
        // The response is filled in through the pointer, as no delegate callbacks serve this path.
        // On failure the body is not interpreted, and the failure action runs before this returns.
        auto result = MPOAuthConnection::sendSynchronousRequest(m_oauthRequest, m_credentials, &m_oauthResponse);
        if (!result.ok()) {
            if (m_failure)
                m_failure(*this, result.error());
            return;
        }
        m_data = result.release();
        interpretResponse();
        return;
    }
    // Kept alive by itself until the connection's last call, as its owner lets go at once.
    m_selfWhileLoading = shared_from_this();
    // The connection gets only a weak pointer, so it does not own the loader that owns it.
    m_connection = MPOAuthConnection::connectionWithRequest(m_oauthRequest, weak_from_this(), m_credentials);
}

std::string MPOAuthAPIRequestLoader::responseString() const
{
    std::string charset = m_oauthResponse.urlResponse() ? m_oauthResponse.urlResponse()->textEncodingName() : "";
    if (charset == "iso-8859-1" || charset == "latin1") {
        std::string text;
        // Each ISO-8859-1 byte equals its Unicode code point, so it can be appended directly: 0xE9
        // becomes U+00E9, the two bytes C3 A9.
        for (std::uint8_t byte : m_data)
            ns::appendUTF8(text, byte);
        return text;
    }
    return std::string(m_data.begin(), m_data.end());
}

void MPOAuthAPIRequestLoader::connectionDidReceiveResponse(ns::URLConnection&, const ns::HTTPURLResponse& response)
{
    m_oauthResponse.setUrlResponse(response);
}

void MPOAuthAPIRequestLoader::connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data)
{
    // The body may arrive in several pieces, so it is complete only once loading finishes.
    m_data.insert(m_data.end(), data.begin(), data.end());
}

void MPOAuthAPIRequestLoader::connectionDidFinishLoading(ns::URLConnection&)
{
    // Moving the self-reference into a local ends the self-ownership, yet keeps the loader alive
    // until this function returns, even if the action drops the last outside pointer.
    auto protector = std::move(m_selfWhileLoading);
    // Runs before the action, so the action already sees the new tokens in the store.
    interpretResponse();
    if (m_action)
        m_action(*this, m_data);
}

void MPOAuthAPIRequestLoader::connectionDidFailWithError(ns::URLConnection&, const ns::Error& error)
{
    auto protector = std::move(m_selfWhileLoading);
    if (m_failure)
        m_failure(*this, error);
}

void MPOAuthAPIRequestLoader::interpretResponse()
{
    std::string body = responseString();
    if (body.size() <= 5 || body.rfind("oauth", 0) != 0)
        return;
    auto parameters = MPURLRequestParameter::parameterDictionaryFromString(body);
    // Set before the credentials check, so the parsed parameters are available from the response
    // even without a store.
    m_oauthResponse.setOauthParameters(parameters);
    if (!m_credentials)
        return;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Both flags are read before any change below, so they describe the store as it was when the
    // reply came.
    bool hasRequestToken = m_credentials->requestToken().has_value();
    bool hasAccessToken = m_credentials->accessToken().has_value();
    // Without a response the status is 0, and only the body can then mark a problem.
    int status = m_oauthResponse.urlResponse() ? m_oauthResponse.urlResponse()->statusCode() : 0;
    // A body such as "oauth_problem=token_rejected" counts as a problem even with status 200.
    bool problem = status == 401 || (body.size() > 13 && body.rfind("oauth_problem", 0) == 0);
    if (problem) {
        // A 401 whose parameters carry no "oauth_problem" ends here, with no notification and the
        // tokens unchanged.
        if (!parameters.contains("oauth_problem"))
            return;
        if (parameters["oauth_problem"] == ns::Value("token_rejected")) {
            if (hasRequestToken && !hasAccessToken) {
                // A rejected request token is dropped, so the next token reply is taken as a new
                // request token. A rejected access token stays in the store and is only announced.
                m_credentials->setRequestToken(std::nullopt);
                m_credentials->setRequestTokenSecret(std::nullopt);
                center.post(kRequestTokenRejectedNotification, m_credentials.get(), ns::Value(parameters));
            } else if (hasAccessToken && !hasRequestToken) {
                center.post(kAccessTokenRejectedNotification, m_credentials.get(), ns::Value(parameters));
            }
        }
        // Posted for every named problem, after the more specific rejection notice if there was
        // one.
        center.post(kErrorHasOccurredNotification, m_credentials.get(), ns::Value(parameters));
        return;
    }
    // The prefix also matches a body starting with "oauth_token_secret", so the key itself is
    // checked too.
    if (body.size() <= 11 || body.rfind("oauth_token", 0) != 0 || !parameters.contains("oauth_token"))
        return;
    std::string token = parameters["oauth_token"].stringValue().value_or("");
    std::string secret = parameters["oauth_token_secret"].stringValue().value_or("");
    // If the store holds both kinds of token, none of these branches applies and the reply changes
    // nothing.
    if (!hasRequestToken && !hasAccessToken) {
        m_credentials->setRequestToken(token);
        m_credentials->setRequestTokenSecret(secret);
        center.post(kRequestTokenReceivedNotification, m_credentials.get(), ns::Value(parameters));
    } else if (hasRequestToken && !hasAccessToken) {
        // The request token is used up by the exchange. Removing it leaves only the access token,
        // so a later token reply counts as a refresh.
        m_credentials->setRequestToken(std::nullopt);
        m_credentials->setRequestTokenSecret(std::nullopt);
        m_credentials->setAccessToken(token);
        m_credentials->setAccessTokenSecret(secret);
        center.post(kAccessTokenReceivedNotification, m_credentials.get(), ns::Value(parameters));
    } else if (hasAccessToken && !hasRequestToken) {
        m_credentials->setAccessToken(token);
        m_credentials->setAccessTokenSecret(secret);
        center.post(kAccessTokenRefreshedNotification, m_credentials.get(), ns::Value(parameters));
    }
}
