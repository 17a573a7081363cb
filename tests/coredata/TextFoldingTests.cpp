/*
 * Checks two text functions through tables of cases: foldText(), which folds case and diacritics
 * under two separate flags, and likeMatch(), which matches a text against a wildcard pattern. Each
 * loop puts its case in the failure trace, and the checks are EXPECTs, so one failing row does not
 * hide the rows after it.
 */
#include <coredata/TextFolding.h>

#include <gtest/gtest.h>

namespace {

TEST(TextFolding, FoldsCaseAndDiacriticsAsICUDoes)
{
    struct Case {
        const char* text;
        bool caseInsensitive;
        bool diacriticInsensitive;
        const char* expected;
    };
    // A fold can change the length of a text: "Straße" grows by one letter. "Ærø Ð Þ" changes only
    // in case with both flags set, as these letters are not a base letter plus an accent.
    const Case cases[] = {
        { "ÅÄÖ åäö", true, false, "åäö åäö" }, { "ÅÄÖ åäö", false, true, "AAO aao" }, { "ÅÄÖ åäö", true, true, "aao aao" },
        { "Straße", true, false, "strasse" }, { "Crème Brûlée", true, true, "creme brulee" }, { "Ærø Ð Þ", true, true, "ærø ð þ" },
        { "e\xCC\x81t\xC3\xA9", true, false, "\xC3\xA9t\xC3\xA9" }, // a combining accent is composed first
        { "e\xCC\x81t\xC3\xA9", false, true, "ete" }, { "Café ΣΊΣΥΦΟΣ", true, true, "cafe σισυφοσ" },
        { "MIXED case ascii", true, true, "mixed case ascii" }, { "unchanged ÅÄÖ", false, false, "unchanged ÅÄÖ" }, { "", true, true, "" },
        { "\xC3", true, true, "\xEF\xBF\xBD" }, // a cut-off sequence reads as the replacement character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cd::foldText(c.text, c.caseInsensitive, c.diacriticInsensitive), c.expected);
    }
}

TEST(TextFolding, LikeWildcards)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // "?" takes exactly one character, not one byte: "å" is two bytes in UTF-8 and still matches.
    // The SQL wildcards "%" and "_" stand for themselves. "*ab" on "aab" needs a matcher that
    // tries again after its first "a" leads nowhere.
    const Case cases[] = {
        { "*", "", true },
        { "?", "", false },
        { "?", "å", true },
        { "a*c", "abbbc", true },
        { "a*c", "abbb", false },
        { "*a*a*", "banana", true },
        { "a\\*", "a*", true },
        { "a\\*", "ab", false },
        { "a\\?", "a?", true },
        { "%", "%", true },
        { "_", "x", false },
        { "*ab", "aab", true },
        { "**", "x", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(cd::likeMatch(c.pattern, c.text), c.matches);
    }
}

} // namespace
