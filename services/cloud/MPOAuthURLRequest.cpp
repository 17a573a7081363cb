/*
 * Turns a URL, a method and a parameter list into a signed platform request. Signing sorts the
 * list, joins it into one text, signs that text and appends the signature, so the parameters are
 * sent exactly as they were signed. Parameters and method have to be set before signing, as later
 * changes do not reach a request already returned.
 */
#include <cloud/MPOAuthURLRequest.h>

#include <cloud/MPOAuthSignatureParameter.h>
#include <cloud/MPURLParameterAdditions.h>

#include <foundation/Exception.h>
#include <foundation/URL.h>

#include <algorithm>

MPOAuthURLRequest::MPOAuthURLRequest(std::string url, std::vector<MPURLRequestParameter> parameters)
    : m_url(std::move(url))
    , m_parameters(std::move(parameters))
{
    m_parameters.reserve(10);
}

MPOAuthURLRequest::MPOAuthURLRequest(const ns::URLRequest& request)
    : m_url(MPURLParameterAdditions::urlByRemovingQuery(request.url().absoluteString()))
    , m_method(request.HTTPMethod())
{
    // The URL was stored without its query, so the pairs have to move into the list to be signed
    // and sent.
    if (const auto& query = request.url().query())
        m_parameters = MPURLRequestParameter::parametersFromString(*query);
}

void MPOAuthURLRequest::addParameters(const std::vector<MPURLRequestParameter>& parameters)
{
    // Nothing is replaced: a name that is already in the list then occurs twice.
    m_parameters.insert(m_parameters.end(), parameters.begin(), parameters.end());
}

ns::URLRequest MPOAuthURLRequest::urlRequestSignedWithSecret(std::string_view secret, std::string_view signatureMethod)
{
    // The sort has to come before the join, since the signature covers the joined text. The
    // signature itself is appended last, outside the sorted order.
    std::stable_sort(m_parameters.begin(), m_parameters.end());
    std::string text = MPURLRequestParameter::parameterStringForParameters(m_parameters);
    MPOAuthSignatureParameter signature(text, secret, *this, signatureMethod);
    text += "&" + signature.URLEncodedParameterString();

    auto parse = [](const std::string& url) {
        auto parsed = ns::URL::URLWithString(url);
        if (!parsed)
            throw ns::Exception(ns::Exception::kInvalidArgumentException, "Not a URL: " + url);
        return *parsed;
    };
    ns::URLRequest request;
    request.setHTTPMethod(m_method);
    if (m_method == "GET") {
        request.setURL(parse(m_url + "?" + text));
    } else if (m_method == "POST") {
        request.setURL(parse(m_url));
        request.setHTTPBody(std::string_view(text));
        request.setValue(std::to_string(text.size()), "Content-Length");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
    } else {
        throw ns::Exception("UnhandledHTTPMethodException", "The requested HTTP method, " + m_method + ", is not supported");
    }
    // Reached only when nothing was thrown, so a failed signing leaves the previously kept request
    // in place.
    m_urlRequest = request;
    return request;
}
