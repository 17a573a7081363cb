/*
 * Produces the client's text digests and random identifiers; newUUIDString draws two 64-bit
 * numbers, stamps the fixed bits and leaves the formatting to uuidString.
 */
#include <telemetry/TFCrypto.h>

#include <foundation/Digest.h>

#include <cstring>
#include <random>

std::string TFCrypto::sha1(const std::string& text)
{
    return ns::Digest::sha1Hex(std::string_view(text.c_str(), std::strlen(text.c_str())));
}

std::string TFCrypto::newUUIDString()
{
    // Each thread has its own generator, seeded at its first call, so no lock is needed.
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t r = generator();
        std::memcpy(bytes + i, &r, 8);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuidString(bytes);
}

std::string TFCrypto::uuidString(const std::uint8_t (&bytes)[16])
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}
