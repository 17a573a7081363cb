#pragma once

#include <cloud/MPURLRequestParameter.h>

#include <foundation/URLRequest.h>

#include <optional>
#include <string>
#include <vector>

// Builds one signed request: the parameters are sorted in the OAuth order, signed, and put into
// the query of a GET or the form body of a POST. Made per request; signing sorts the list in
// place and keeps the last signed request.
class MPOAuthURLRequest {
public:
    // `url` is absolute, without a query.
    explicit MPOAuthURLRequest(std::string url, std::vector<MPURLRequestParameter> parameters = {});
    // From a platform request: its URL without the query, the query's pairs, its method.
    explicit MPOAuthURLRequest(const ns::URLRequest& request);

    [[nodiscard]] const std::string& url() const { return m_url; }
    [[nodiscard]] const std::string& HTTPMethod() const { return m_method; }
    void setHTTPMethod(std::string method) { m_method = std::move(method); }
    [[nodiscard]] const std::vector<MPURLRequestParameter>& parameters() const { return m_parameters; }
    void setParameters(std::vector<MPURLRequestParameter> parameters) { m_parameters = std::move(parameters); }
    void addParameters(const std::vector<MPURLRequestParameter>& parameters);

    // Signs with the key and method ("PLAINTEXT" or "HMAC-SHA1") and returns the platform
    // request. GET and POST only: another method raises "UnhandledHTTPMethodException"; a URL
    // that does not parse raises "NSInvalidArgumentException".
    ns::URLRequest urlRequestSignedWithSecret(std::string_view secret, std::string_view signatureMethod);
    [[nodiscard]] const std::optional<ns::URLRequest>& urlRequest() const { return m_urlRequest; }

private:
    std::string m_url;
    std::string m_method { "GET" };
    std::vector<MPURLRequestParameter> m_parameters;
    std::optional<ns::URLRequest> m_urlRequest;
};
