/*
 * Converts UTF-8 text to UTF-8 or Windows-1252 bytes and records what could not be carried over.
 * encodeText() copies ASCII directly, hands other input to the strict decoder nextCodePoint(),
 * then copies the sequence or looks up its single byte. A loss becomes "?" in the bytes and one
 * entry in the result's list, which describeCharacters() can turn into readable text by way of
 * appendUTF8(). The functions share only constants, so no call depends on an earlier one.
 */
#include "StringEncoding.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ns {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 marks the five bytes it leaves undefined.
constexpr std::array<char32_t, 32> kHighBlock = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
};

// The byte for a character, or -1 when Windows-1252 has none.
int windows1252Byte(char32_t c)
{
    // These ranges have the same number in Unicode and Windows-1252. U+0080 to U+009F fall through
    // to the table, match nothing there and give -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (std::size_t i = 0; i < kHighBlock.size(); ++i) {
        // The index is the byte's distance from 0x80: U+201C stands at index 19 and becomes 0x93.
        if (kHighBlock[i] == c && c != 0)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

// Decodes the code point at `i` and moves past it; a malformed or cut sequence gives U+FFFD and
// moves one byte on.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
    // upward would exceed U+10FFFF. ASCII also gets length 0 here, so the caller must deal with it
    // first.
    int length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return kReplacementCharacter;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
    // E2 82 AC, c goes 0x2, 0x82, 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacementCharacter;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
    constexpr char32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++i;
        return kReplacementCharacter;
    }
    i += length;
    return c;
}

void noteUnmappable(EncodedText& result, char32_t c)
{
    if (std::find(result.unmappable.begin(), result.unmappable.end(), c) == result.unmappable.end())
        result.unmappable.push_back(c);
}

} // namespace

EncodedText encodeText(std::string_view text, StringEncoding encoding)
{
    EncodedText result;
    // Enough for the whole output, since no step writes more bytes than it consumes.
    result.bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the same bytes in both encodings.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            result.bytes.push_back(static_cast<std::uint8_t>(text[i]));
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = nextCodePoint(text, i);
        // The decoder returns U+FFFD both for an error and for a real U+FFFD in the text. Only the
        // real one advances three bytes, over EF BF BD, and it goes on as an ordinary character.
        if (c == kReplacementCharacter && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            // A malformed sequence: the text never held a character here.
            noteUnmappable(result, kReplacementCharacter);
            result.bytes.push_back('?');
            continue;
        }
        if (encoding == StringEncoding::UTF8) {
            result.bytes.insert(result.bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                text.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        int byte = windows1252Byte(c);
        if (byte < 0) {
            noteUnmappable(result, c);
            result.bytes.push_back('?');
        } else {
            result.bytes.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return result;
}

std::string describeCharacters(const std::vector<char32_t>& characters)
{
    std::string result;
    for (char32_t c : characters) {
        if (!result.empty())
            result += ", ";
        // The longest case, eight hex digits with "U+", the space and the terminator, takes 12
        // bytes.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(c));
        result += code;
        appendUTF8(result, c);
    }
    return result;
}

void appendUTF8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Four, six and six bits: U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace ns
