/*
 * Runs an OAuth client around one shared credential store. Creation builds the store, then the
 * authentication method, then sets the signature scheme and may start the token flow. Loads follow
 * one path: a URL from resolve() or a ready request goes into a fresh MPOAuthAPIRequestLoader,
 * which gets the store and runs asynchronously or, for dataForURL(), blocking. Because the loaders
 * share the store, a token brought by one reply is there for later requests.
 */
#include <cloud/MPOAuthAPI.h>

#include <cloud/MPOAuthAuthenticationMethod.h>
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPOAuthURLRequest.h>
#include <cloud/MPURLParameterAdditions.h>

#include <foundation/Exception.h>
#include <foundation/URL.h>

MPOAuthAPI::MPOAuthAPI(std::string authenticationURL, std::string baseURL)
    : m_baseURL(std::move(baseURL))
    , m_authenticationURL(std::move(authenticationURL))
{ }

std::shared_ptr<MPOAuthAPI> MPOAuthAPI::initWithCredentials(ns::Value::Dictionary credentials, std::string authenticationURL,
    std::string baseURL, bool autoStart, std::optional<ns::Value::Dictionary> configuration)
{
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<MPOAuthAPI> api(new MPOAuthAPI(std::move(authenticationURL), std::move(baseURL)));
    api->m_credentials = std::make_shared<MPOAuthCredentialConcreteStore>(std::move(credentials), api->m_baseURL, api->m_authenticationURL);
    // The method is built from the api itself, so the store and both URLs are set first.
    api->m_authenticationMethod = MPOAuthAuthenticationMethod::initWithAPI(*api, api->m_authenticationURL, std::move(configuration));
    // Needs the store made above, since the scheme's name is written into it.
    api->setSignatureScheme(HMAC_SHA1);
    // Throws without a consumer key, so with autoStart the caller then gets the exception and no
    // api.
    if (autoStart)
        api->authenticate();
    return api;
}

// Defined here, where MPOAuthAuthenticationMethod is a complete type, as deleting through the
// unique_ptr requires.
MPOAuthAPI::~MPOAuthAPI() = default;

void MPOAuthAPI::setSignatureScheme(SignatureScheme scheme)
{
    m_signatureScheme = scheme;
    // Indexed by the enum's value, so the order must match SignatureScheme: HMAC_SHA1 is 1 and
    // picks "HMAC-SHA1".
    static constexpr const char* kNames[] = { "PLAINTEXT", "HMAC-SHA1", "RSA-SHA1" };
    m_credentials->setSignatureMethod(kNames[scheme]);
}

void MPOAuthAPI::authenticate()
{
    if (!m_credentials->consumerKey())
        throw ns::Exception(ns::Exception::kInternalInconsistencyException, "A Consumer Key is required for use of OAuth.");
    m_authenticationMethod->authenticate();
}

std::string MPOAuthAPI::resolve(const std::optional<std::string>& method, const std::string& url) const
{
    if (method) {
        auto base = ns::URL::URLWithString(url);
        auto resolved = base ? ns::URL::URLWithString(*method, *base) : std::nullopt;
        if (!resolved)
            throw ns::Exception("MPOAuthNilMethodRequestException", "Cannot resolve " + *method + " against " + url);
        return resolved->absoluteString();
    }
    auto parsed = ns::URL::URLWithString(url);
    if (!parsed || (parsed->path().empty() && !parsed->query()))
        throw ns::Exception("MPOAuthNilMethodRequestException", "Nil was passed as the method to be performed on " + url);
    return url;
}

void MPOAuthAPI::performMethod(const std::optional<std::string>& method, const std::string& url,
    const std::vector<MPURLRequestParameter>& parameters, MPOAuthAPIRequestLoader::Action action, const std::string& httpMethod,
    MPOAuthAPIRequestLoader::FailureAction failure)
{
    MPOAuthURLRequest request(resolve(method, url), parameters);
    request.setHTTPMethod(httpMethod);
    auto loader = MPOAuthAPIRequestLoader::initWithRequest(std::move(request));
    loader->setCredentials(m_credentials);
    loader->setAction(std::move(action));
    loader->setFailureAction(std::move(failure));
    // The local pointer goes away on return, and the loader holds itself until its load ends.
    loader->loadSynchronously(false);
}

void MPOAuthAPI::performMethod(const std::string& method, MPOAuthAPIRequestLoader::Action action)
{
    performMethod(method, m_baseURL, {}, std::move(action));
}

void MPOAuthAPI::performPOSTMethod(const std::optional<std::string>& method, const std::string& url,
    const std::vector<MPURLRequestParameter>& parameters, MPOAuthAPIRequestLoader::Action action)
{
    performMethod(method, url, parameters, std::move(action), "POST");
}

// The action runs only when the load finishes; no failure action is set in this form.
void MPOAuthAPI::performURLRequest(const ns::URLRequest* request, MPOAuthAPIRequestLoader::Action action)
{
    if (!request)
        throw ns::Exception("MPOAuthNilMethodRequestException", "Nil was passed as the method to be performed on (null)");
    auto loader = MPOAuthAPIRequestLoader::initWithRequest(MPOAuthURLRequest(*request));
    loader->setCredentials(m_credentials);
    loader->setAction(std::move(action));
    loader->loadSynchronously(false);
}

ns::Result<std::vector<std::uint8_t>> MPOAuthAPI::dataForURL(const std::string& url, const std::optional<std::string>& method,
    const std::vector<MPURLRequestParameter>& parameters)
{
    // A URL that does not resolve, or a missing consumer key, still throws; only load errors come
    // back in the Result.
    auto loader = MPOAuthAPIRequestLoader::initWithRequest(MPOAuthURLRequest(resolve(method, url), parameters));
    loader->setCredentials(m_credentials);
    std::optional<ns::Error> failure;
    // Capturing the local by reference works only because the synchronous load makes this call
    // before loadSynchronously() returns.
    loader->setFailureAction([&](MPOAuthAPIRequestLoader&, const ns::Error& error) { failure = error; });
    loader->loadSynchronously(true);
    if (failure)
        return *failure;
    return loader->data();
}

ns::Result<std::vector<std::uint8_t>> MPOAuthAPI::dataForMethod(const std::string& method,
    const std::vector<MPURLRequestParameter>& parameters)
{
    return dataForURL(m_baseURL, method, parameters);
}

std::optional<std::string> MPOAuthAPI::credentialNamed(std::string_view name) const { return m_credentials->credentialNamed(name); }

void MPOAuthAPI::setCredential(std::string value, std::string_view name) { m_credentials->setCredential(std::move(value), name); }

void MPOAuthAPI::removeCredentialNamed(std::string_view name) { m_credentials->removeCredentialNamed(name); }

void MPOAuthAPI::discardCredentials()
{
    m_credentials->discardOAuthCredentials();
    // isAuthenticated() looks at this state and not at the store, so the two are reset together.
    m_authenticationState = NotAuthenticated;
}
