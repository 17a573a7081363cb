#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// Byte encodings a text can be written in for files meant for other programs (the platform's
// NSStringEncoding values).
enum class StringEncoding { UTF8 = 4, WindowsCP1252 = 12 };

// A UTF-8 text written in an encoding. A character the encoding cannot hold (and a malformed
// UTF-8 sequence, which stands for U+FFFD) is written as "?" and named in `unmappable`, each
// character once, in the order of its first appearance; an empty list means the bytes hold the
// text without loss.
struct EncodedText {
    std::vector<std::uint8_t> bytes;
    std::vector<char32_t> unmappable;

    [[nodiscard]] bool isLossless() const { return unmappable.empty(); }
};

// Thread-safe, no shared state. Windows-1252 holds ASCII, U+00A0 to U+00FF and the 27 characters
// of its 0x80-0x9F block (the euro sign, typographic quotes and dashes, ...); the C1 control
// characters U+0080 to U+009F are not among them.
[[nodiscard]] EncodedText encodeText(std::string_view text, StringEncoding encoding);

// "U+0142 ł, U+4E2D 中": the characters as a reader of a log line or an alert can find them.
[[nodiscard]] std::string describeCharacters(const std::vector<char32_t>& characters);

// Appends the character's UTF-8 bytes; a value that is no character (a surrogate, beyond
// U+10FFFF) is written as U+FFFD.
void appendUTF8(std::string& out, char32_t c);

} // namespace ns
