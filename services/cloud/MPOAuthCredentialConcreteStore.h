#pragma once

#include <cloud/MPURLRequestParameter.h>

#include <foundation/Value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Credential names: the keys of a store (each value equals its name).
inline constexpr const char* kMPOAuthCredentialConsumerKey = "kMPOAuthCredentialConsumerKey";
inline constexpr const char* kMPOAuthCredentialConsumerSecret = "kMPOAuthCredentialConsumerSecret";
inline constexpr const char* kMPOAuthCredentialUsername = "kMPOAuthCredentialUsername";
inline constexpr const char* kMPOAuthCredentialPassword = "kMPOAuthCredentialPassword";
inline constexpr const char* kMPOAuthCredentialRequestToken = "kMPOAuthCredentialRequestToken";
inline constexpr const char* kMPOAuthCredentialRequestTokenSecret = "kMPOAuthCredentialRequestTokenSecret";
inline constexpr const char* kMPOAuthCredentialAccessToken = "kMPOAuthCredentialAccessToken";
inline constexpr const char* kMPOAuthCredentialAccessTokenSecret = "kMPOAuthCredentialAccessTokenSecret";
inline constexpr const char* kMPOAuthCredentialSessionHandle = "kMPOAuthCredentialSessionHandle";
inline constexpr const char* kMPOAuthSignatureMethod = "kMPOAuthSignatureMethod";

// One user's OAuth 1.0 credentials (consumer key and secret, request or access token with its
// secret, signature method) and the protocol parameters every signed request carries.
//
// The timestamp reads ns::Clock (so a virtual clock fixes it) as 64-bit whole seconds since
// 1970; the nonce is a random UUID unless a test installs its own generator.
//
// Single credentials can be kept in the keychain as internet passwords named by the hosts of
// the base and authentication URLs; a store without those URLs (as the session makes them)
// keeps nothing there and touches no item. Used on one thread (the main thread).
class MPOAuthCredentialConcreteStore {
public:
    explicit MPOAuthCredentialConcreteStore(ns::Value::Dictionary credentials, std::string baseURL = "",
        std::string authenticationURL = "");

    [[nodiscard]] std::optional<std::string> credentialNamed(std::string_view name) const;
    // Stores the value and writes it to the keychain.
    void setCredential(std::string value, std::string_view name);
    // Removes the value and its keychain item.
    void removeCredentialNamed(std::string_view name);

    [[nodiscard]] std::optional<std::string> consumerKey() const { return credentialNamed(kMPOAuthCredentialConsumerKey); }
    [[nodiscard]] std::optional<std::string> consumerSecret() const { return credentialNamed(kMPOAuthCredentialConsumerSecret); }
    [[nodiscard]] std::optional<std::string> username() const { return credentialNamed(kMPOAuthCredentialUsername); }
    [[nodiscard]] std::optional<std::string> password() const { return credentialNamed(kMPOAuthCredentialPassword); }
    [[nodiscard]] std::optional<std::string> requestToken() const { return credentialNamed(kMPOAuthCredentialRequestToken); }
    [[nodiscard]] std::optional<std::string> requestTokenSecret() const { return credentialNamed(kMPOAuthCredentialRequestTokenSecret); }
    [[nodiscard]] std::optional<std::string> accessToken() const { return credentialNamed(kMPOAuthCredentialAccessToken); }
    [[nodiscard]] std::optional<std::string> accessTokenSecret() const { return credentialNamed(kMPOAuthCredentialAccessTokenSecret); }
    [[nodiscard]] std::optional<std::string> sessionHandle() const { return credentialNamed(kMPOAuthCredentialSessionHandle); }
    [[nodiscard]] std::string signatureMethod() const { return credentialNamed(kMPOAuthSignatureMethod).value_or(""); }

    // A value stores it (nothing else is touched); std::nullopt removes it and deletes the
    // credential's keychain item.
    void setRequestToken(std::optional<std::string> value) { setOrRemove(kMPOAuthCredentialRequestToken, std::move(value)); }
    void setRequestTokenSecret(std::optional<std::string> value) { setOrRemove(kMPOAuthCredentialRequestTokenSecret, std::move(value)); }
    void setAccessToken(std::optional<std::string> value) { setOrRemove(kMPOAuthCredentialAccessToken, std::move(value)); }
    void setAccessTokenSecret(std::optional<std::string> value) { setOrRemove(kMPOAuthCredentialAccessTokenSecret, std::move(value)); }
    void setSessionHandle(std::optional<std::string> value) { setOrRemove(kMPOAuthCredentialSessionHandle, std::move(value)); }
    void setSignatureMethod(std::string method);

    // Clears the request token, its secret, the access token, its secret and the session handle.
    void discardOAuthCredentials();

    // The access token secret with an access token, else the request token secret with a
    // request token, else "".
    [[nodiscard]] std::string tokenSecret() const;
    // escaped consumer secret + "&" + escaped token secret.
    [[nodiscard]] std::string signingKey() const;
    // Whole seconds since 1970 as decimal text (64-bit).
    [[nodiscard]] std::string timestamp() const;

    [[nodiscard]] MPURLRequestParameter oauthConsumerKeyParameter() const;
    [[nodiscard]] std::optional<MPURLRequestParameter> oauthTokenParameter() const;
    [[nodiscard]] MPURLRequestParameter oauthSignatureMethodParameter() const;
    [[nodiscard]] MPURLRequestParameter oauthTimestampParameter() const;
    [[nodiscard]] MPURLRequestParameter oauthNonceParameter() const;
    [[nodiscard]] MPURLRequestParameter oauthVersionParameter() const;
    // Consumer key, token (when present), signature method, timestamp, nonce, version.
    [[nodiscard]] std::vector<MPURLRequestParameter> oauthParameters() const;

    [[nodiscard]] const std::string& baseURL() const { return m_baseURL; }
    [[nodiscard]] const std::string& authenticationURL() const { return m_authenticationURL; }
    [[nodiscard]] const ns::Value::Dictionary& store() const { return m_store; }

    // Keychain persistence of single credentials (internet password items).
    void addToKeychainUsingName(std::string_view name, std::string_view value);
    [[nodiscard]] std::optional<std::string> findValueFromKeychainUsingName(std::string_view name,
        ns::Value::Dictionary* attributes = nullptr) const;
    void removeValueFromKeychainUsingName(std::string_view name);

    // Test hook: the nonce generator (empty restores random UUIDs).
    static void setNonceGenerator(std::function<std::string()> generator);
    // A random UUID in its 36-character upper-case text form.
    [[nodiscard]] static std::string makeUUID();

private:
    void setOrRemove(const char* name, std::optional<std::string> value);
    [[nodiscard]] std::optional<ns::Value::Dictionary> keychainQuery(std::string_view name) const;

    ns::Value::Dictionary m_store;
    std::string m_baseURL;
    std::string m_authenticationURL;
};
