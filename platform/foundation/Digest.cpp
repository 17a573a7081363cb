/*
 * Computes message digests and HMACs through libcrypto. A Digest object keeps one running context:
 * update() feeds it any number of pieces, and finish() reads the result and re-initialises the
 * context for the next message. The static helpers take a whole message at once and use no object.
 * Text overloads view their characters as bytes and join the same path. Failures reported by
 * libcrypto end in cryptoFailure(), which throws.
 */
#include <foundation/Digest.h>

#include <foundation/Exception.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace ns {

namespace {

// The returned pointers refer to libcrypto's own constant objects, so callers must not free them.
// The last return serves values outside the enum; length() falls back to SHA-256 in the same way,
// so the two agree.
const EVP_MD* messageDigest(Digest::Algorithm algorithm)
{
    switch (algorithm) {
    case Digest::Algorithm::MD5:
        return EVP_md5();
    case Digest::Algorithm::SHA1:
        return EVP_sha1();
    case Digest::Algorithm::SHA256:
        return EVP_sha256();
    }
    return EVP_sha256();
}

// Borrows the characters without copying them, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) { return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() }; }

// libcrypto fails here only when it cannot allocate or the algorithm is missing from the
// build (MD5 in a FIPS-only configuration): a broken environment, not an expected failure.
[[noreturn]] void cryptoFailure(const char* what)
{
    throw Exception(Exception::kInternalInconsistencyException, std::string("libcrypto failed: ") + what);
}

} // namespace

struct Digest::Context {
    EVP_MD_CTX* ctx { nullptr };
    // EVP_MD_CTX_free accepts null, so this also works when the constructor throws because no
    // context could be allocated.
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Algorithm algorithm)
    : m_algorithm(algorithm)
    , m_context(std::make_unique<Context>())
{
    m_context->ctx = EVP_MD_CTX_new();
    if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx, messageDigest(algorithm), nullptr) != 1)
        cryptoFailure("EVP_DigestInit_ex");
}

// The moves and the destructor are defined here because Context is incomplete in the header. A
// moved-from Digest has no context left and may only be destroyed or assigned to.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    if (EVP_DigestUpdate(m_context->ctx, bytes.data(), bytes.size()) != 1)
        cryptoFailure("EVP_DigestUpdate");
}

void Digest::update(std::string_view text) { update(bytesOf(text)); }

Digest::Bytes Digest::finish()
{
    // The buffer has room for the largest digest and is then cut to the length libcrypto reports,
    // for example 20 bytes for SHA-1.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->ctx, out.data(), &length) != 1)
        cryptoFailure("EVP_DigestFinal_ex");
    out.resize(length);
    if (EVP_DigestInit_ex(m_context->ctx, messageDigest(m_algorithm), nullptr) != 1)
        cryptoFailure("EVP_DigestInit_ex");
    return out;
}

std::size_t Digest::length(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::MD5:
        return kMD5Length;
    case Algorithm::SHA1:
        return kSHA1Length;
    case Algorithm::SHA256:
        return kSHA256Length;
    }
    return kSHA256Length;
}

Digest::Bytes Digest::hash(Algorithm algorithm, std::span<const std::uint8_t> bytes)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // EVP_Digest wants a non-null pointer even for an empty message.
    static const std::uint8_t empty = 0;
    if (EVP_Digest(bytes.empty() ? &empty : bytes.data(), bytes.size(), out.data(), &length, messageDigest(algorithm), nullptr) != 1)
        cryptoFailure("EVP_Digest");
    out.resize(length);
    return out;
}

Digest::Bytes Digest::md5(std::string_view text) { return hash(Algorithm::MD5, bytesOf(text)); }
Digest::Bytes Digest::sha1(std::string_view text) { return hash(Algorithm::SHA1, bytesOf(text)); }
Digest::Bytes Digest::sha256(std::string_view text) { return hash(Algorithm::SHA256, bytesOf(text)); }

Digest::Bytes Digest::hmac(Algorithm algorithm, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message)
{
    // An empty span may hold a null pointer, so this byte takes its place; the length passed is
    // still 0, so it is not read.
    static const std::uint8_t empty = 0;
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(messageDigest(algorithm), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
            message.empty() ? &empty : message.data(), message.size(), out.data(), &length))
        cryptoFailure("HMAC");
    out.resize(length);
    return out;
}

Digest::Bytes Digest::hmacSHA1(std::string_view key, std::string_view message)
{
    return hmac(Algorithm::SHA1, bytesOf(key), bytesOf(message));
}

Digest::Bytes Digest::hmacSHA256(std::string_view key, std::string_view message)
{
    return hmac(Algorithm::SHA256, bytesOf(key), bytesOf(message));
}

std::string Digest::hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high half comes first: 0xa7 gives "a", then "7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

} // namespace ns
