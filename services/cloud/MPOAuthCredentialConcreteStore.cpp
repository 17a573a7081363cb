/*
 * Holds one user's credentials in a dictionary, derives the protocol parameters and the signing
 * key from them, and mirrors single values to the keychain. The token parameter and the token
 * secret are chosen by the same precedence, access before request, so a request is signed with the
 * secret belonging to the token it names. Keychain calls all build their item identity through
 * keychainQuery(), and they do nothing when it yields none. The nonce generator is shared by all
 * stores under a mutex.
 */
#include <cloud/MPOAuthCredentialConcreteStore.h>

#include <cloud/MPURLEscapingAdditions.h>
#include <cloud/MPURLParameterAdditions.h>

#include <foundation/Clock.h>
#include <foundation/Date.h>
#include <foundation/Exception.h>

#include <security/Keychain.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

namespace {

std::mutex& nonceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold nonceMutex() while they use the reference.
std::function<std::string()>& nonceGenerator()
{
    static std::function<std::string()> generator;
    return generator;
}

} // namespace

// m_baseURL is declared before m_authenticationURL and so is already set when the fallback copies
// it; swapping the two declarations would break this.
MPOAuthCredentialConcreteStore::MPOAuthCredentialConcreteStore(ns::Value::Dictionary credentials, std::string baseURL,
    std::string authenticationURL)
    : m_store(std::move(credentials))
    , m_baseURL(std::move(baseURL))
    , m_authenticationURL(authenticationURL.empty() ? m_baseURL : std::move(authenticationURL))
{ }

// A value that is not a string counts as absent.
std::optional<std::string> MPOAuthCredentialConcreteStore::credentialNamed(std::string_view name) const
{
    if (const auto* value = m_store.find(name); value && value->isString())
        return value->asString();
    return std::nullopt;
}

// The keychain comes first: if it raises, the dictionary still has its old value. Note that the
// keychain call takes the name before the value, the reverse of this method.
void MPOAuthCredentialConcreteStore::setCredential(std::string value, std::string_view name)
{
    addToKeychainUsingName(name, value);
    m_store.set(std::string(name), ns::Value(std::move(value)));
}

// The dictionary comes first, so the value is out of use even if the keychain then raises.
void MPOAuthCredentialConcreteStore::removeCredentialNamed(std::string_view name)
{
    m_store.remove(name);
    removeValueFromKeychainUsingName(name);
}

void MPOAuthCredentialConcreteStore::setOrRemove(const char* name, std::optional<std::string> value)
{
    if (value)
        m_store.set(name, ns::Value(std::move(*value)));
    else
        removeCredentialNamed(name);
}

void MPOAuthCredentialConcreteStore::setSignatureMethod(std::string method)
{
    m_store.set(kMPOAuthSignatureMethod, ns::Value(std::move(method)));
}

void MPOAuthCredentialConcreteStore::discardOAuthCredentials()
{
    setRequestToken(std::nullopt);
    setRequestTokenSecret(std::nullopt);
    setAccessToken(std::nullopt);
    setAccessTokenSecret(std::nullopt);
    setSessionHandle(std::nullopt);
}

// The choice depends on the token, not on the secret: an access token without a secret gives "",
// even if a request token secret is stored.
std::string MPOAuthCredentialConcreteStore::tokenSecret() const
{
    if (accessToken())
        return accessTokenSecret().value_or("");
    if (requestToken())
        return requestTokenSecret().value_or("");
    return "";
}

// Secrets "cs" and "ts" give "cs&ts". Before there is a token the key is "cs&", as the ampersand
// stays even when a side is empty.
std::string MPOAuthCredentialConcreteStore::signingKey() const
{
    using MPURLEscapingAdditions::stringByAddingURIPercentEscapesUsingEncoding;
    return stringByAddingURIPercentEscapesUsingEncoding(consumerSecret().value_or("")) + "&"
        + stringByAddingURIPercentEscapesUsingEncoding(tokenSecret());
}

std::string MPOAuthCredentialConcreteStore::timestamp() const
{
    // Rounds down, so 1700000000.9 becomes "1700000000".
    auto seconds = static_cast<std::int64_t>(std::floor(ns::Date::now().timeIntervalSince1970()));
    return std::to_string(seconds);
}

MPURLRequestParameter MPOAuthCredentialConcreteStore::oauthConsumerKeyParameter() const
{
    return { "oauth_consumer_key", consumerKey().value_or("") };
}

// Must keep the same precedence as tokenSecret(), or the signature would not match the token.
std::optional<MPURLRequestParameter> MPOAuthCredentialConcreteStore::oauthTokenParameter() const
{
    if (auto token = accessToken())
        return MPURLRequestParameter("oauth_token", *token);
    if (auto token = requestToken())
        return MPURLRequestParameter("oauth_token", *token);
    return std::nullopt;
}

MPURLRequestParameter MPOAuthCredentialConcreteStore::oauthSignatureMethodParameter() const
{
    return { "oauth_signature_method", signatureMethod() };
}

MPURLRequestParameter MPOAuthCredentialConcreteStore::oauthTimestampParameter() const { return { "oauth_timestamp", timestamp() }; }

MPURLRequestParameter MPOAuthCredentialConcreteStore::oauthNonceParameter() const
{
    // Copied under the lock and run outside it, so a generator may itself call
    // setNonceGenerator().
    std::function<std::string()> generator;
    {
        std::lock_guard lock(nonceMutex());
        generator = nonceGenerator();
    }
    return { "oauth_nonce", generator ? generator() : makeUUID() };
}

MPURLRequestParameter MPOAuthCredentialConcreteStore::oauthVersionParameter() const
{
    // A string stored under "versionParameter" overrides the default of 1.0.
    if (const auto* version = m_store.find("versionParameter"); version && version->isString())
        return { "oauth_version", version->asString() };
    return { "oauth_version", "1.0" };
}

// The timestamp and nonce are made anew at each call, so one result has to serve for both the
// signature and the sending; calling twice gives two different sets.
std::vector<MPURLRequestParameter> MPOAuthCredentialConcreteStore::oauthParameters() const
{
    std::vector<MPURLRequestParameter> parameters;
    parameters.push_back(oauthConsumerKeyParameter());
    if (auto token = oauthTokenParameter())
        parameters.push_back(*token);
    parameters.push_back(oauthSignatureMethodParameter());
    parameters.push_back(oauthTimestampParameter());
    parameters.push_back(oauthNonceParameter());
    parameters.push_back(oauthVersionParameter());
    return parameters;
}

void MPOAuthCredentialConcreteStore::setNonceGenerator(std::function<std::string()> generator)
{
    std::lock_guard lock(nonceMutex());
    nonceGenerator() = std::move(generator);
}

std::string MPOAuthCredentialConcreteStore::makeUUID()
{
    // One engine per thread, seeded at its first use, so no lock is needed.
    static thread_local std::mt19937_64 engine { std::random_device {}() };
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    // Version 4, variant 1 (RFC 4122).
    high = (high & ~0xF000ull) | 0x4000ull;
    // The top two bits become 10: a fourth group of 1234 turns into 9234, and that group always
    // begins with 8, 9, A or B.
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
    // The text takes 36 characters and a terminating null, which fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
        static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::optional<ns::Value::Dictionary> MPOAuthCredentialConcreteStore::keychainQuery(std::string_view name) const
{
    std::string server = MPURLParameterAdditions::host(m_baseURL);
    std::string domain = MPURLParameterAdditions::host(m_authenticationURL);
    // Without hosts the item would have no identity of its own and could clash with another
    // store's; such a store keeps its credentials in memory only.
    if (server.empty() || domain.empty())
        return std::nullopt;
    // These four attributes identify an item, so add, find and delete must agree on them; the
    // credential's name serves as the account.
    ns::Value::Dictionary query;
    query.set(sec::kClass, ns::Value(sec::kClassInternetPassword));
    query.set(sec::kAttrSecurityDomain, ns::Value(domain));
    query.set(sec::kAttrServer, ns::Value(server));
    query.set(sec::kAttrAccount, ns::Value(std::string(name)));
    return query;
}

void MPOAuthCredentialConcreteStore::addToKeychainUsingName(std::string_view name, std::string_view value)
{
    auto query = keychainQuery(name);
    if (!query)
        return;
    ns::Value::Dictionary attributes = *query;
    attributes.set(sec::kAttrAuthenticationType, ns::Value(sec::kAttrAuthenticationTypeDefault));
    attributes.set(sec::kAttrType, ns::Value("oaut"));
    attributes.set(sec::kValueData, ns::Value(ns::Value::Bytes(value.begin(), value.end())));
    sec::OSStatus status;
    // Updates an existing item and adds a new one otherwise. An item that matches but holds no
    // data counts as not found, so adding it can report a duplicate, which raises.
    if (findValueFromKeychainUsingName(name)) {
        // The class belongs to the query that selects the item and is not an attribute an update
        // can change.
        attributes.remove(sec::kClass);
        status = sec::itemUpdate(*query, attributes);
    } else {
        status = sec::itemAdd(attributes);
        // The message prints the query, not the attributes, which keeps the credential's value out
        // of it.
        if (status == sec::kDuplicateItem)
            throw ns::Exception("Keychain duplicate item exception", "Item already exists for " + ns::Value(*query).description());
    }
    if (status == sec::kNotAvailable)
        throw ns::Exception("Keychain Not Available", "Keychain Access Not Currently Available");
}

std::optional<std::string> MPOAuthCredentialConcreteStore::findValueFromKeychainUsingName(std::string_view name,
    ns::Value::Dictionary* attributes) const
{
    auto query = keychainQuery(name);
    if (!query)
        return std::nullopt;
    query->set(sec::kReturnData, ns::Value(true));
    query->set(sec::kReturnAttributes, ns::Value(true));
    query->set(sec::kReturnPersistentRef, ns::Value(true));
    ns::Value result;
    if (sec::itemCopyMatching(*query, &result) != sec::kSuccess || !result.isDictionary())
        return std::nullopt;
    // Filled before the data is checked, so the caller can get attributes even when the result is
    // std::nullopt.
    if (attributes)
        *attributes = result.asDictionary();
    const auto& data = result[sec::kValueData];
    if (!data.isData())
        return std::nullopt;
    return std::string(data.asData().begin(), data.asData().end());
}

void MPOAuthCredentialConcreteStore::removeValueFromKeychainUsingName(std::string_view name)
{
    auto query = keychainQuery(name);
    if (!query)
        return;
    // Only these three failures raise. Any other status, such as no matching item, ends quietly,
    // so removing a credential that was never saved is not an error.
    switch (sec::itemDelete(*query)) {
    case sec::kParam:
        throw ns::Exception("Keychain parameter error",
            "One or more parameters passed to the function were not valid from " + ns::Value(*query).description());
    case sec::kAllocate:
        throw ns::Exception("Keychain memory error", "Failed to allocate memory");
    case sec::kNotAvailable:
        throw ns::Exception("Keychain Not Available", "Keychain Access Not Currently Available");
    default:
        break;
    }
}
