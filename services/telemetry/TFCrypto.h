#pragma once

#include <cstdint>
#include <string>

// Digests of the telemetry client.
class TFCrypto {
public:
    // The SHA-1 of the text's UTF-8 bytes (up to the first zero byte) as 40 lowercase
    // hexadecimal digits. It names the application on the service.
    [[nodiscard]] static std::string sha1(const std::string& text);
    // A new random UUID in the platform's string form: 36 characters, uppercase hexadecimal
    // digits in groups 8-4-4-4-12.
    [[nodiscard]] static std::string newUUIDString();
    // Sixteen bytes in that same form.
    [[nodiscard]] static std::string uuidString(const std::uint8_t (&bytes)[16]);
};
