#pragma once

#include <cloud/MPOAuthURLResponse.h>

#include <foundation/Error.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ns {
class URLConnection;
class URLConnectionDelegate;
} // namespace ns
class MPOAuthCredentialConcreteStore;
class MPOAuthURLRequest;

// A URL connection for an OAuth request: adds the store's protocol parameters, signs with its
// key and method, and starts the signed request. Keeps the store for the connection's life.
class MPOAuthConnection {
public:
    [[nodiscard]] static std::shared_ptr<MPOAuthConnection> connectionWithRequest(MPOAuthURLRequest& request,
        std::weak_ptr<ns::URLConnectionDelegate> delegate, std::shared_ptr<MPOAuthCredentialConcreteStore> credentials);

    // Signs the same way and blocks until the reply is complete. Worker threads only.
    [[nodiscard]] static ns::Result<std::vector<std::uint8_t>> sendSynchronousRequest(MPOAuthURLRequest& request,
        const std::shared_ptr<MPOAuthCredentialConcreteStore>& credentials, MPOAuthURLResponse* response);

    void cancel();
    [[nodiscard]] const std::shared_ptr<MPOAuthCredentialConcreteStore>& credentials() const { return m_credentials; }

private:
    std::shared_ptr<ns::URLConnection> m_connection;
    std::shared_ptr<MPOAuthCredentialConcreteStore> m_credentials;
};
