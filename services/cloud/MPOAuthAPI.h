#pragma once

#include <cloud/MPOAuthAPIRequestLoader.h>
#include <cloud/MPURLRequestParameter.h>

#include <foundation/Error.h>
#include <foundation/URLRequest.h>
#include <foundation/Value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MPOAuthAuthenticationMethod;
class MPOAuthCredentialConcreteStore;

// A general OAuth 1.0 client: a credential store for the service, an authentication method that
// runs the token flow, and signed loads of the service's methods, asynchronous (on the calling
// thread's run loop) or synchronous (worker threads). The cloud client itself signs in through
// the service's web page; this is the library's general machinery.
class MPOAuthAPI : public std::enable_shared_from_this<MPOAuthAPI> {
public:
    enum SignatureScheme { PLAINTEXT = 0, HMAC_SHA1 = 1, RSA_SHA1 = 2 };
    enum AuthenticationState { NotAuthenticated = 0, Authenticated = 2 };

    // `configuration`: the OAuth settings by domain (see MPOAuthAuthenticationMethod); by
    // default the bundle's. With autoStart the flow begins at once.
    [[nodiscard]] static std::shared_ptr<MPOAuthAPI> initWithCredentials(ns::Value::Dictionary credentials, std::string authenticationURL,
        std::string baseURL, bool autoStart = true, std::optional<ns::Value::Dictionary> configuration = std::nullopt);
    ~MPOAuthAPI();

    [[nodiscard]] const std::shared_ptr<MPOAuthCredentialConcreteStore>& credentials() const { return m_credentials; }
    [[nodiscard]] const std::string& baseURL() const { return m_baseURL; }
    [[nodiscard]] const std::string& authenticationURL() const { return m_authenticationURL; }
    [[nodiscard]] MPOAuthAuthenticationMethod* authenticationMethod() const { return m_authenticationMethod.get(); }

    [[nodiscard]] SignatureScheme signatureScheme() const { return m_signatureScheme; }
    void setSignatureScheme(SignatureScheme scheme);

    // Raises "NSInternalInconsistencyException" without a consumer key.
    void authenticate();
    [[nodiscard]] bool isAuthenticated() const { return m_authenticationState == Authenticated; }
    [[nodiscard]] AuthenticationState authenticationState() const { return m_authenticationState; }
    void setAuthenticationState(AuthenticationState state) { m_authenticationState = state; }

    // Loads `method` resolved against `url` (the URL itself when there is no method; raises
    // "MPOAuthNilMethodRequestException" when that URL has neither path nor query).
    void performMethod(const std::optional<std::string>& method, const std::string& url,
        const std::vector<MPURLRequestParameter>& parameters, MPOAuthAPIRequestLoader::Action action, const std::string& httpMethod = "GET",
        MPOAuthAPIRequestLoader::FailureAction failure = nullptr);
    void performMethod(const std::string& method, MPOAuthAPIRequestLoader::Action action);
    void performPOSTMethod(const std::optional<std::string>& method, const std::string& url,
        const std::vector<MPURLRequestParameter>& parameters, MPOAuthAPIRequestLoader::Action action);
    void performURLRequest(const ns::URLRequest* request, MPOAuthAPIRequestLoader::Action action);

    // Synchronous loads (worker threads only).
    [[nodiscard]] ns::Result<std::vector<std::uint8_t>> dataForURL(const std::string& url, const std::optional<std::string>& method,
        const std::vector<MPURLRequestParameter>& parameters = {});
    [[nodiscard]] ns::Result<std::vector<std::uint8_t>> dataForMethod(const std::string& method,
        const std::vector<MPURLRequestParameter>& parameters = {});

    [[nodiscard]] std::optional<std::string> credentialNamed(std::string_view name) const;
    void setCredential(std::string value, std::string_view name);
    void removeCredentialNamed(std::string_view name);
    void discardCredentials();

private:
    MPOAuthAPI(std::string authenticationURL, std::string baseURL);
    [[nodiscard]] std::string resolve(const std::optional<std::string>& method, const std::string& url) const;

    std::shared_ptr<MPOAuthCredentialConcreteStore> m_credentials;
    std::string m_baseURL;
    std::string m_authenticationURL;
    std::unique_ptr<MPOAuthAuthenticationMethod> m_authenticationMethod;
    SignatureScheme m_signatureScheme { HMAC_SHA1 };
    AuthenticationState m_authenticationState { NotAuthenticated };
};
