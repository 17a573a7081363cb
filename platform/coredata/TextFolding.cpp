#include <coredata/TextFolding.h>

#include <foundation/StringUtils.h>

namespace cd {

namespace {

// Moves past one UTF-8 character (a malformed byte counts as one character).
void skipCharacter(std::string_view text, std::size_t& offset)
{
    auto lead = static_cast<unsigned char>(text[offset]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    std::size_t end = offset + 1;
    while (end < offset + length && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    offset = end;
}

// The folded forms of the Latin-1 letters U+00C0 to U+00FF (two UTF-8 bytes, 0xC3 0x80-0xBF),
// computed once by the foundation's folding itself. Text made of ASCII and these letters
// (Swedish and most western European text) folds character by character with the same result,
// as none of them combines with a neighbour; the search over many rows stays fast.
struct Latin1Folding {
    std::string folded[4][64];
    Latin1Folding()
    {
        for (int flags = 1; flags < 4; ++flags) {
            for (int i = 0; i < 64; ++i) {
                char bytes[2] = { static_cast<char>(0xC3), static_cast<char>(0x80 + i) };
                folded[flags][i] = ns::fold(std::string_view(bytes, 2), flags & 1, flags & 2);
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
        return ns::fold(text, caseInsensitive, diacriticInsensitive);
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
                skipCharacter(text, t);
                continue;
            }
            std::size_t literalStart = p;
            if (pc == '\\' && p + 1 < pattern.size())
                literalStart = ++p;
            std::size_t pEnd = literalStart;
            skipCharacter(pattern, pEnd);
            std::size_t tEnd = t;
            skipCharacter(text, tEnd);
            if (pattern.substr(literalStart, pEnd - literalStart) == text.substr(t, tEnd - t)) {
                p = pEnd;
                t = tEnd;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        skipCharacter(text, starT);
        t = starT;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace cd
