#pragma once

#include <foundation/HTTPURLResponse.h>
#include <foundation/Value.h>

#include <optional>

// The platform reply of an OAuth load with the OAuth parameters read from its body.
class MPOAuthURLResponse {
public:
    [[nodiscard]] const std::optional<ns::HTTPURLResponse>& urlResponse() const { return m_urlResponse; }
    void setUrlResponse(ns::HTTPURLResponse response) { m_urlResponse = std::move(response); }
    [[nodiscard]] const ns::Value::Dictionary& oauthParameters() const { return m_oauthParameters; }
    void setOauthParameters(ns::Value::Dictionary parameters) { m_oauthParameters = std::move(parameters); }

private:
    std::optional<ns::HTTPURLResponse> m_urlResponse;
    ns::Value::Dictionary m_oauthParameters;
};
