/*
 * Encodes bytes as Base64 text broken into lines. The length function fixes the exact output size,
 * line breaks included; the encoder checks the caller's buffer against it once and then writes
 * without further checks, so the two must change together.
 */
#include <cloud/DBBase64.h>

#include <cstdint>

namespace {

constexpr char kBase64EncodeTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupsPerLine = 18;

} // namespace

std::size_t DBBase64EncodedLength(std::size_t length)
{
    std::size_t groups = length / 3 + (length % 3 ? 1 : 0);
    // A full line takes 18 * 4 + 2 = 74 characters, and a last line that is exactly full has its
    // CR LF too: 54 bytes give 74, 55 bytes give 74 + 4 = 78.
    return groups / kGroupsPerLine * 74 + groups % kGroupsPerLine * 4;
}

bool DBBase64EncodeData(const void* input, std::size_t length, char* output, std::size_t* outputSize)
{
    std::size_t required = DBBase64EncodedLength(length);
    if (!outputSize || *outputSize < required)
        return false;
    *outputSize = required;
    auto* in = static_cast<const std::uint8_t*>(input);
    std::size_t out = 0;
    std::size_t groupsOnLine = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        std::size_t remaining = length - i;
        // Missing bytes count as zero bits: the single byte 0x4D gives the indexes 19 and 16, then
        // two pads, "TQ==".
        std::uint32_t bits = std::uint32_t(in[i]) << 16;
        if (remaining > 1)
            bits |= std::uint32_t(in[i + 1]) << 8;
        if (remaining > 2)
            bits |= in[i + 2];
        output[out++] = kBase64EncodeTable[(bits >> 18) & 0x3F];
        output[out++] = kBase64EncodeTable[(bits >> 12) & 0x3F];
        output[out++] = remaining > 1 ? kBase64EncodeTable[(bits >> 6) & 0x3F] : '=';
        output[out++] = remaining > 2 ? kBase64EncodeTable[bits & 0x3F] : '=';
        if (++groupsOnLine == kGroupsPerLine) {
            output[out++] = '\r';
            output[out++] = '\n';
            groupsOnLine = 0;
        }
    }
    return true;
}

std::string DBBase64Encode(const void* input, std::size_t length)
{
    std::string text(DBBase64EncodedLength(length), '\0');
    std::size_t size = text.size();
    DBBase64EncodeData(input, length, text.data(), &size);
    text.resize(size);
    return text;
}
