#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// Message digests (MD5, SHA-1, SHA-256) and HMAC over OpenSSL's libcrypto. One-shot helpers take
// bytes or text (text is hashed as its UTF-8 bytes, as it stands); a Digest object hashes a stream
// piece by piece (a file read in chunks). Results are raw bytes; hex() turns them into lower-case
// hexadecimal. MD5 and SHA-1 are here for the formats and protocols that name them, not for
// anything that needs collision resistance.
//
// A Digest object is used by one thread at a time; the static helpers are thread-safe.
class Digest {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Algorithm { MD5, SHA1, SHA256 };

    static constexpr std::size_t kMD5Length = 16;
    static constexpr std::size_t kSHA1Length = 20;
    static constexpr std::size_t kSHA256Length = 32;

    explicit Digest(Algorithm algorithm);
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    // Returns the digest and starts over, so the object can hash the next message.
    [[nodiscard]] Bytes finish();

    [[nodiscard]] Algorithm algorithm() const { return m_algorithm; }
    [[nodiscard]] static std::size_t length(Algorithm algorithm);

    [[nodiscard]] static Bytes hash(Algorithm algorithm, std::span<const std::uint8_t> bytes);
    [[nodiscard]] static Bytes md5(std::span<const std::uint8_t> bytes) { return hash(Algorithm::MD5, bytes); }
    [[nodiscard]] static Bytes md5(std::string_view text);
    [[nodiscard]] static Bytes sha1(std::span<const std::uint8_t> bytes) { return hash(Algorithm::SHA1, bytes); }
    [[nodiscard]] static Bytes sha1(std::string_view text);
    [[nodiscard]] static Bytes sha256(std::span<const std::uint8_t> bytes) { return hash(Algorithm::SHA256, bytes); }
    [[nodiscard]] static Bytes sha256(std::string_view text);

    // HMAC (RFC 2104) with the given hash; any key length (long keys are hashed first).
    [[nodiscard]] static Bytes hmac(Algorithm algorithm, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
    [[nodiscard]] static Bytes hmacSHA1(std::string_view key, std::string_view message);
    [[nodiscard]] static Bytes hmacSHA256(std::string_view key, std::string_view message);

    // Lower-case hexadecimal, two digits per byte.
    [[nodiscard]] static std::string hex(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static std::string md5Hex(std::string_view text) { return hex(md5(text)); }
    [[nodiscard]] static std::string sha1Hex(std::string_view text) { return hex(sha1(text)); }
    [[nodiscard]] static std::string sha256Hex(std::string_view text) { return hex(sha256(text)); }

private:
    struct Context;
    Algorithm m_algorithm;
    std::unique_ptr<Context> m_context;
};

} // namespace ns
