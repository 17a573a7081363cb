/*
 * Signs OAuth requests with a credential store and sends them, either through a delegate-driven
 * connection or by blocking. Both ways go through sign(), so they produce the same kind of
 * request.
 */
#include <cloud/MPOAuthConnection.h>

#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPOAuthURLRequest.h>

#include <foundation/URLConnection.h>

namespace {

// Changes the caller's request. The parameters go in before signing because an OAuth signature
// covers them, and the key comes from the same store so that it fits the token sent.
ns::URLRequest sign(MPOAuthURLRequest& request, MPOAuthCredentialConcreteStore& credentials)
{
    request.addParameters(credentials.oauthParameters());
    return request.urlRequestSignedWithSecret(credentials.signingKey(), credentials.signatureMethod());
}

} // namespace

std::shared_ptr<MPOAuthConnection> MPOAuthConnection::connectionWithRequest(MPOAuthURLRequest& request,
    std::weak_ptr<ns::URLConnectionDelegate> delegate, std::shared_ptr<MPOAuthCredentialConcreteStore> credentials)
{
    auto connection = std::make_shared<MPOAuthConnection>();
    connection->m_credentials = std::move(credentials);
    // The store has been moved into the member by now, hence the read from there; it must not be
    // null.
    connection->m_connection = ns::URLConnection::create(sign(request, *connection->m_credentials), std::move(delegate));
    return connection;
}

ns::Result<std::vector<std::uint8_t>> MPOAuthConnection::sendSynchronousRequest(MPOAuthURLRequest& request,
    const std::shared_ptr<MPOAuthCredentialConcreteStore>& credentials, MPOAuthURLResponse* response)
{
    auto result = ns::URLConnection::sendSynchronousRequest(sign(request, *credentials));
    if (!result.ok())
        return result.error();
    // The response is optional, and on an error it is left untouched.
    if (response)
        response->setUrlResponse(result->first);
    return std::move(result->second);
}

void MPOAuthConnection::cancel()
{
    if (m_connection)
        m_connection->cancel();
}
