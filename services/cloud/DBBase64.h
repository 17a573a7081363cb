#pragma once

#include <cstddef>
#include <string>

// Base64 (RFC 4648 alphabet, with "=" padding) as written in MIME-style lines: after every 72
// characters (18 groups) the two bytes CR LF follow. The caller provides the buffer; *outputSize
// gives its capacity and receives the number of characters written. Returns false, touching
// nothing, when the buffer is too small. No NUL is written.
bool DBBase64EncodeData(const void* input, std::size_t length, char* output, std::size_t* outputSize);

// The size DBBase64EncodeData needs for `length` input bytes.
[[nodiscard]] std::size_t DBBase64EncodedLength(std::size_t length);

// Convenience for callers that want a string.
[[nodiscard]] std::string DBBase64Encode(const void* input, std::size_t length);
