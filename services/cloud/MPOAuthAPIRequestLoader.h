#pragma once

#include <cloud/MPOAuthURLRequest.h>
#include <cloud/MPOAuthURLResponse.h>

#include <foundation/URLConnectionDelegate.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MPOAuthConnection;
class MPOAuthCredentialConcreteStore;

// Loads one signed OAuth request, synchronously or on the calling thread's run loop, and reads
// a token reply in its body into the credential store, posting the OAuth notifications named
// below. The notifications carry the reply's parameters as user info, the credential store as their
// sender, and are posted on the loading thread. An asynchronous loader keeps itself alive until its load ends.
class MPOAuthAPIRequestLoader : public ns::URLConnectionDelegate, public std::enable_shared_from_this<MPOAuthAPIRequestLoader> {
public:
    // A token reply while no token was held.
    static constexpr const char* kRequestTokenReceivedNotification = "MPOAuthNotificationRequestTokenReceived";
    // A token reply while only a request token was held.
    static constexpr const char* kAccessTokenReceivedNotification = "MPOAuthNotificationAccessTokenReceived";
    // A token reply while only an access token was held.
    static constexpr const char* kAccessTokenRefreshedNotification = "MPOAuthNotificationAccessTokenRefreshed";
    // Problem replies.
    static constexpr const char* kRequestTokenRejectedNotification = "MPOAuthNotificationRequestTokenRejected";
    static constexpr const char* kAccessTokenRejectedNotification = "MPOAuthNotificationAccessTokenRejected";
    static constexpr const char* kErrorHasOccurredNotification = "MPOAuthNotificationErrorHasOccurred";

    using Action = std::function<void(MPOAuthAPIRequestLoader& loader, const std::vector<std::uint8_t>& data)>;
    using FailureAction = std::function<void(MPOAuthAPIRequestLoader& loader, const ns::Error& error)>;

    [[nodiscard]] static std::shared_ptr<MPOAuthAPIRequestLoader> initWithRequest(MPOAuthURLRequest request);
    [[nodiscard]] static std::shared_ptr<MPOAuthAPIRequestLoader> initWithURL(std::string url);

    void setCredentials(std::shared_ptr<MPOAuthCredentialConcreteStore> credentials) { m_credentials = std::move(credentials); }
    [[nodiscard]] const std::shared_ptr<MPOAuthCredentialConcreteStore>& credentials() const { return m_credentials; }
    void setAction(Action action) { m_action = std::move(action); }
    void setFailureAction(FailureAction failure) { m_failure = std::move(failure); }

    // Raises "NSInternalInconsistencyException" without credentials or a consumer key. The
    // synchronous form blocks (worker threads only) and calls no action.
    void loadSynchronously(bool synchronously);

    [[nodiscard]] const MPOAuthURLRequest& oauthRequest() const { return m_oauthRequest; }
    [[nodiscard]] const MPOAuthURLResponse& oauthResponse() const { return m_oauthResponse; }
    [[nodiscard]] const std::vector<std::uint8_t>& data() const { return m_data; }
    // The body decoded by the reply's charset (UTF-8 when none or unknown; ISO-8859-1 is
    // converted).
    [[nodiscard]] std::string responseString() const;

    void connectionDidReceiveResponse(ns::URLConnection&, const ns::HTTPURLResponse& response) override;
    void connectionDidReceiveData(ns::URLConnection&, const std::vector<std::uint8_t>& data) override;
    void connectionDidFinishLoading(ns::URLConnection&) override;
    void connectionDidFailWithError(ns::URLConnection&, const ns::Error& error) override;

private:
    explicit MPOAuthAPIRequestLoader(MPOAuthURLRequest request);
    void interpretResponse();

    std::shared_ptr<MPOAuthCredentialConcreteStore> m_credentials;
    MPOAuthURLRequest m_oauthRequest;
    MPOAuthURLResponse m_oauthResponse;
    std::vector<std::uint8_t> m_data;
    Action m_action;
    FailureAction m_failure;
    std::shared_ptr<MPOAuthConnection> m_connection;
    std::shared_ptr<MPOAuthAPIRequestLoader> m_selfWhileLoading;
};
