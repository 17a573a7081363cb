/*
 * Computes the oauth_signature value while the parameter is being constructed. For HMAC-SHA1 the
 * constructor builds a base string from the request's method, its normalised URL and the parameter
 * text, signs it and stores the Base64 digest; for PLAINTEXT it stores the secret unchanged. The
 * parameter text has to be sorted and joined beforehand, because nothing here reorders it.
 */
#include <cloud/MPOAuthSignatureParameter.h>

#include <cloud/DBBase64.h>
#include <cloud/MPOAuthURLRequest.h>
#include <cloud/MPURLEscapingAdditions.h>

#include <foundation/Digest.h>
#include <foundation/Exception.h>

#include <algorithm>
#include <cctype>

namespace {

std::string normalizedBaseURI(std::string_view url)
{
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(url.substr(0, url.find_first_of("?#")));
    std::string scheme(url.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = url.substr(schemeEnd + 3);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority(rest.substr(0, authorityEnd));
    // substr throws when its start lies past the end, so a URL that stops after the authority
    // needs its own empty tail.
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    std::string path(tail.substr(0, tail.find_first_of("?#")));
    std::transform(authority.begin(), authority.end(), authority.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((scheme == "http" && authority.ends_with(":80")) || (scheme == "https" && authority.ends_with(":443")))
        authority.erase(authority.rfind(':'));
    if (path.empty())
        path = "/";
    return scheme + "://" + authority + path;
}

} // namespace

MPOAuthSignatureParameter::MPOAuthSignatureParameter(std::string_view parameterText, std::string_view secret,
    const MPOAuthURLRequest& request, std::string_view method)
{
    setName("oauth_signature");
    if (method == "HMAC-SHA1") {
        setValue(HMAC_SHA1SignatureForText(signatureBaseStringUsingParameterString(parameterText, request), secret));
    } else if (method == "PLAINTEXT") {
        setValue(std::string(secret));
    } else {
        throw ns::Exception("Unsupported Signature Method",
            "The signature method \"" + std::string(method) + "\" is not currently support by MPOAuthConnection");
    }
}

std::string MPOAuthSignatureParameter::signatureBaseStringUsingParameterString(std::string_view parameterText,
    const MPOAuthURLRequest& request)
{
    using MPURLEscapingAdditions::stringByAddingURIPercentEscapesUsingEncoding;
    // The parameter text is escaped already and is escaped again as a whole: "a=b%20c" enters the
    // base string as "a%3Db%2520c".
    return request.HTTPMethod() + "&" + stringByAddingURIPercentEscapesUsingEncoding(normalizedBaseURI(request.url())) + "&"
        + stringByAddingURIPercentEscapesUsingEncoding(parameterText);
}

std::string MPOAuthSignatureParameter::HMAC_SHA1SignatureForText(std::string_view text, std::string_view secret)
{
    auto digest = ns::Digest::hmacSHA1(secret, text);
    // A SHA-1 digest of 20 bytes takes 28 Base64 characters, so 32 are enough.
    char buffer[32];
    std::size_t size = sizeof buffer;
    DBBase64EncodeData(digest.data(), digest.size(), buffer, &size);
    return std::string(buffer, size);
}
