#include <coredata/TextFolding.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace cd {

namespace {

// Decodes one code point at `offset` and moves past it; invalid bytes count as one unit each.
UChar32 nextCodePoint(std::string_view text, std::size_t& offset)
{
    auto length = static_cast<int32_t>(text.size());
    auto i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    offset = static_cast<std::size_t>(i);
    return c;
}


std::string foldWithICU(std::string_view text, bool caseInsensitive, bool diacriticInsensitive)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    if (diacriticInsensitive) {
        const auto* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(unicode, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString stripped;
                for (int32_t i = 0; i < decomposed.length();) {
                    UChar32 c = decomposed.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK)
                        stripped.append(c);
                    i += U16_LENGTH(c);
                }
                unicode = stripped;
            }
        }
    }
    if (caseInsensitive)
        unicode.foldCase();
    status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status))
            unicode = composed;
    }
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// The folded forms of the Latin-1 letters U+00C0 to U+00FF (two UTF-8 bytes, 0xC3 0x80-0xBF),
// computed once by the ICU path itself. Text made of ASCII and these letters (Swedish and most
// western European text) folds character by character, which gives the same result: none of
// them combines with a neighbour.
struct Latin1Folding {
    std::string folded[4][64];
    Latin1Folding()
    {
        for (int flags = 1; flags < 4; ++flags) {
            for (int i = 0; i < 64; ++i) {
                char bytes[2] = { static_cast<char>(0xC3), static_cast<char>(0x80 + i) };
                folded[flags][i] = foldWithICU(std::string_view(bytes, 2), flags & 1, flags & 2);
            }
        }
    }
};

} // namespace

std::string foldText(std::string_view text, bool caseInsensitive, bool diacriticInsensitive)
{
    if (!caseInsensitive && !diacriticInsensitive)
        return std::string(text);
    static const Latin1Folding latin1;
    int flags = (caseInsensitive ? 1 : 0) | (diacriticInsensitive ? 2 : 0);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            result += caseInsensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            continue;
        }
        if (c == 0xC3 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0xBF) {
                result += latin1.folded[flags][next - 0x80];
                ++i;
                continue;
            }
        }
        return foldWithICU(text, caseInsensitive, diacriticInsensitive);
    }
    return result;
}

bool likeMatch(std::string_view pattern, std::string_view text)
{
    // Iterative matcher with one backtrack point for the last '*', linear in practice.
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                nextCodePoint(text, t);
                continue;
            }
            std::size_t literalStart = p;
            if (pc == '\\' && p + 1 < pattern.size())
                literalStart = ++p;
            std::size_t pEnd = literalStart;
            nextCodePoint(pattern, pEnd);
            std::size_t tEnd = t;
            nextCodePoint(text, tEnd);
            if (pattern.substr(literalStart, pEnd - literalStart) == text.substr(t, tEnd - t)) {
                p = pEnd;
                t = tEnd;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        nextCodePoint(text, starT);
        t = starT;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace cd
