/*
 * Checks that encoding text to Windows-1252 or UTF-8 gives the right bytes and reports the
 * characters that could not be held. Tables of chosen cases pin down the replacement rules, while
 * two sweeps compare the results with ICU character by character. The sweeps stop after five
 * mismatches so that a systematic error does not flood the output.
 */
#include <foundation/StringEncoding.h>

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

// Builds the expected input without help from ns::appendUTF8. Three bytes is the longest form it
// writes, so c must stay below U+10000. For example, U+20AC gives E2 82 AC.
std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

TEST(StringEncoding, Windows1252WritesWhatItHoldsAndNamesTheRest)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::vector<char32_t> unmappable;
    };
    // A lost character costs one ? at each place it occurs but is listed once, in order of first
    // appearance: ł occurs twice in the Polish text and 0x142 is named once. The two bad bytes of
    // the malformed text give two question marks and share one U+FFFD.
    const Case cases[] = {
        { "ASCII stays", "\"Konto\";10\n", bytes("\"Konto\";10\n"), {} },
        { "Swedish letters are single bytes", "Från Överföring",
            { 'F', 'r', 0xE5, 'n', ' ', 0xD6, 'v', 'e', 'r', 'f', 0xF6, 'r', 'i', 'n', 'g' }, {} },
        { "the euro sign and typographic quotes", "€ “x” – …", { 0x80, ' ', 0x93, 'x', 0x94, ' ', 0x96, ' ', 0x85 }, {} },
        { "a no-break space", "85,50\u00A0kr", { '8', '5', ',', '5', '0', 0xA0, 'k', 'r' }, {} },
        { "unmappable letters become ? and are named once", "łódź ł 中", { '?', 0xF3, 'd', '?', ' ', '?', ' ', '?' },
            { 0x142, 0x17A, 0x4E2D } },
        { "a C1 control character is not held", "a\u0081b", { 'a', '?', 'b' }, { 0x81 } },
        { "an emoji", "ok 😀", { 'o', 'k', ' ', '?' }, { 0x1F600 } },
        { "malformed UTF-8", std::string("a\xC3(b\xFF", 5), { 'a', '?', '(', 'b', '?' }, { 0xFFFD } },
        { "empty", "", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = ns::encodeText(c.text, ns::StringEncoding::WindowsCP1252);
        EXPECT_EQ(encoded.bytes, c.bytes);
        EXPECT_EQ(encoded.unmappable, c.unmappable);
        EXPECT_EQ(encoded.isLossless(), c.unmappable.empty());
    }
    EXPECT_EQ(ns::describeCharacters({ 0x142, 0x4E2D }), "U+0142 ł, U+4E2D 中");
}

TEST(StringEncoding, Windows1252AgreesWithICUOnEveryCharacterOfTheBasicPlane)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1252", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // No substitution: an unmappable character must be an error, not ICU's own "?" or a best fit.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    int mismatches = 0;
    for (char32_t c = 1; c < 0x10000 && mismatches < 5; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Below U+10000 and outside the surrogates, a character is exactly one UTF-16 unit, so the
        // cast loses nothing.
        UChar unit = static_cast<UChar>(c);
        char out[8];
        // ICU functions return at once when status already holds a failure, so the error from one
        // unmappable character must not carry over to the next.
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter);
        int32_t length = ucnv_fromUChars(converter, out, sizeof out, &unit, 1, &status);
        // ICU keeps the C1 controls as bytes of their own; the code page does not define them.
        bool icuHolds = U_SUCCESS(status) && length == 1 && !(c >= 0x80 && c <= 0x9F);
        auto ours = ns::encodeText(utf8(c), ns::StringEncoding::WindowsCP1252);
        bool weHold = ours.isLossless();
        // Fails when the two sides disagree on whether the character can be held, or when both
        // hold it with different bytes. The size is tested first, so ours.bytes[0] is read only
        // when there is exactly one byte.
        if (icuHolds != weHold || (weHold && (ours.bytes.size() != 1 || ours.bytes[0] != static_cast<std::uint8_t>(out[0])))) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            ++mismatches;
        }
    }
    ucnv_close(converter);
}

TEST(StringEncoding, UTF8KeepsTheTextAndNamesOnlyMalformedBytes)
{
    auto whole = ns::encodeText("Lön 中 😀", ns::StringEncoding::UTF8);
    EXPECT_EQ(whole.bytes, bytes("Lön 中 😀"));
    EXPECT_TRUE(whole.isLossless());
    // A lead byte with nothing after it becomes ? even though the target is UTF-8, and is reported
    // as U+FFFD just as for Windows-1252.
    auto broken = ns::encodeText(std::string("a\xC3", 2), ns::StringEncoding::UTF8);
    EXPECT_EQ(broken.bytes, bytes("a?"));
    EXPECT_EQ(broken.unmappable, std::vector<char32_t> { 0xFFFD });
}

TEST(StringEncoding, AppendUTF8AgreesWithICUOnEveryCharacterAndReplacesWhatIsNone)
{
    int mismatches = 0;
    for (char32_t c = 1; c <= 0x10FFFF && mismatches < 5; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string ours;
        ns::appendUTF8(ours, c);
        std::string icu;
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(&c), 1).toUTF8String(icu);
        if (ours != icu) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            ++mismatches;
        }
    }
    // Surrogates and values above U+10FFFF are not characters. Each must add EF BF BD, the UTF-8
    // form of U+FFFD, after the text already in the string.
    for (char32_t none : { char32_t { 0xD800 }, char32_t { 0xDFFF }, char32_t { 0x110000 }, char32_t { 0xFFFFFFFF } }) {
        std::string out = "a";
        ns::appendUTF8(out, none);
        EXPECT_EQ(out, "a\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(none);
    }
}
