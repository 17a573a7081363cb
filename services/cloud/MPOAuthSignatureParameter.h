#pragma once

#include <cloud/MPURLRequestParameter.h>

#include <string>
#include <string_view>

class MPOAuthURLRequest;

// The "oauth_signature" parameter: PLAINTEXT (the signing key itself) or HMAC-SHA1 over the
// signature base string (RFC 5849 section 3.4). Any other method is a programming error and
// raises ns::Exception "Unsupported Signature Method".
class MPOAuthSignatureParameter : public MPURLRequestParameter {
public:
    MPOAuthSignatureParameter(std::string_view parameterText, std::string_view secret, const MPOAuthURLRequest& request,
        std::string_view method);

    // "METHOD&escaped base URI&escaped parameter text". The base URI is normalised as RFC 5849
    // section 3.4.1.2 asks: scheme and host in lower case, the default port dropped, "/" for an
    // empty path, no query or fragment.
    [[nodiscard]] static std::string signatureBaseStringUsingParameterString(std::string_view parameterText,
        const MPOAuthURLRequest& request);
    // Base64 of HMAC-SHA1(secret, text): 28 characters.
    [[nodiscard]] static std::string HMAC_SHA1SignatureForText(std::string_view text, std::string_view secret);
};
