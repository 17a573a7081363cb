/*
 * Checks the text helpers for folding, searching, comparing, case mapping, splitting, replacing,
 * number formatting and parsing, and access by character. The tests run tables of inputs or single
 * calls and share no state, but the formatting test switches the process-wide numeric locale and
 * has to put it back. Text is UTF-8 in std::string, so byte counts and character counts differ
 * wherever a letter is not ASCII.
 */
#include <foundation/StringUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <limits>
#include <thread>

using ns::CompareOptions;
using ns::ComparisonResult;
using ns::Locale;

namespace {

constexpr auto kCaseAndDiacritics = CompareOptions::CaseInsensitive | CompareOptions::DiacriticInsensitive;

} // namespace

TEST(StringUtils, FoldIgnoresWhatIsAskedAndNothingElse)
{
    struct Case {
        const char* text;
        bool caseInsensitive;
        bool diacriticInsensitive;
        const char* expected;
    };
    // The rows for Åsa Öberg show that the two switches work independently: either one alone
    // leaves the other property of the letters as it was. Folding case can lengthen the text, as ß
    // becomes ss.
    const Case cases[] = {
        { "Hello World", true, false, "hello world" },
        { "Hello World", false, true, "Hello World" },
        { "Åsa Öberg", true, true, "asa oberg" },
        { "Åsa Öberg", true, false, "åsa öberg" },
        { "Åsa Öberg", false, true, "Asa Oberg" },
        { "Café", true, true, "cafe" },
        { "Cafe\xCC\x81", true, false, "caf\xC3\xA9" }, // decomposed é comes out composed
        { "Straße", true, false, "strasse" },
        { "ÉCOLE", true, true, "ecole" },
        { "\xC4\xB0stanbul", true, true, "istanbul" }, // İ folds to i + dot above, then loses the dot
        { "Ærø", true, true, "ærø" }, // letters of their own, not letters with marks
        { "", true, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ns::fold(c.text, c.caseInsensitive, c.diacriticInsensitive), c.expected);
    }
}

TEST(StringUtils, SearchesIgnoringCaseAndDiacritics)
{
    // Needs both options: one lets G match g, the other lets A match å once case is out of the
    // way. The next line drops the second option and must fail on å alone.
    EXPECT_TRUE(ns::contains("Smörgåsbord", "GASB", kCaseAndDiacritics));
    EXPECT_FALSE(ns::contains("Smörgåsbord", "GASB", CompareOptions::CaseInsensitive));
    EXPECT_TRUE(ns::contains("Smörgåsbord", "GÅSB", CompareOptions::CaseInsensitive));
    EXPECT_FALSE(ns::contains("café", "cafe", CompareOptions::CaseInsensitive));
    EXPECT_TRUE(ns::contains("café", "cafe", CompareOptions::DiacriticInsensitive));
    // Even without options, a letter followed by a combining accent equals the single composed
    // letter.
    EXPECT_TRUE(ns::contains("Cafe\xCC\x81 Noir", "Café"));
    // An empty search text is never found, unlike with std::string::find, which reports it at
    // position 0. The prefix check below follows the same rule.
    EXPECT_FALSE(ns::contains("anything", ""));
    EXPECT_FALSE(ns::contains("", "a"));

    EXPECT_TRUE(ns::hasPrefix("Älgjakt", "alg", kCaseAndDiacritics));
    EXPECT_FALSE(ns::hasPrefix("Älgjakt", "alg", CompareOptions::CaseInsensitive));
    EXPECT_FALSE(ns::hasPrefix("Älgjakt", ""));
    EXPECT_TRUE(ns::hasSuffix("Export.XML", ".xml", CompareOptions::CaseInsensitive));
    EXPECT_FALSE(ns::hasSuffix("Export.XML", ".xml"));
}

TEST(StringUtils, OrdinalAndLocalizedComparison)
{
    EXPECT_EQ(ns::caseInsensitiveCompare("abc", "ABD"), ComparisonResult::Ascending);
    EXPECT_EQ(ns::caseInsensitiveCompare("STRASSE", "straße"), ComparisonResult::Same);
    // Plain comparison goes by character code, where a is 0x61 and A is 0x41, so the lowercase
    // text comes last.
    EXPECT_EQ(ns::compare("abc", "ABC"), ComparisonResult::Descending);
    EXPECT_EQ(ns::compare("é", "e\xCC\x81"), ComparisonResult::Same);
    // Literal switches off the equivalence checked above: é is now compared with a bare e, which
    // has the lower code.
    EXPECT_EQ(ns::compare("é", "e\xCC\x81", CompareOptions::Literal), ComparisonResult::Descending);
    // Numeric reads a run of digits as one number, so 9 comes before 10. Without it, the next line
    // compares 9 with the 1 of 10 and the order turns round.
    EXPECT_EQ(ns::compare("file9", "file10", CompareOptions::Numeric), ComparisonResult::Ascending);
    EXPECT_EQ(ns::compare("file9", "file10"), ComparisonResult::Descending);

    // Swedish collation puts Å, Ä, Ö after Z and in that order (byte order has Ä before Å).
    std::vector<std::string> words { "Ödla", "Ärta", "Zebra", "Åsna", "apa", "Banan" };
    // True for Ascending alone, so equal words give false both ways. std::sort requires such a
    // strict order.
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return ns::localizedCompare(a, b, Locale("sv_SE")) == ComparisonResult::Ascending;
    });
    EXPECT_EQ(words, (std::vector<std::string> { "apa", "Banan", "Zebra", "Åsna", "Ärta", "Ödla" }));
    // English treats Å as a form of A, so the locale decides on which side of B the word lands.
    EXPECT_EQ(ns::localizedCompare("Åsna", "Banan", Locale("en_US")), ComparisonResult::Ascending);
    EXPECT_EQ(ns::localizedCaseInsensitiveCompare("svensk krona", "Svensk Krona"), ComparisonResult::Same);
    EXPECT_NE(ns::localizedCompare("svensk krona", "Svensk Krona"), ComparisonResult::Same);
}

TEST(StringUtils, CaseMapping)
{
    EXPECT_EQ(ns::uppercase("jan."), "JAN.");
    // The result may be longer than the input, since ß has no single capital here and becomes SS.
    EXPECT_EQ(ns::uppercase("åäö straße"), "ÅÄÖ STRASSE");
    // Turkish pairs i with the dotted capital İ, so text that is not meant for a Turkish reader
    // must not be mapped with that locale.
    EXPECT_EQ(ns::uppercase("istanbul", Locale("tr_TR")), "\xC4\xB0STANBUL");
    EXPECT_EQ(ns::lowercase("ÅÄÖ ABC"), "åäö abc");
    EXPECT_EQ(ns::capitalized("05 januari - 04 februari 2026"), "05 Januari - 04 Februari 2026");
    // The rest of each word is lowered as well. Tab and newline both start a new word and stay in
    // the text.
    EXPECT_EQ(ns::capitalized("ÅRETS ÖVERSIKT\tny rad\nöl"), "Årets Översikt\tNy Rad\nÖl");
    EXPECT_EQ(ns::capitalized(""), "");
}

TEST(StringUtils, TrimSplitJoinReplace)
{
    // No-break spaces count as whitespace too: U+00A0 at the start and the narrow U+202F near the
    // end. A newline does not, and on the next line it stops the trimming.
    EXPECT_EQ(ns::trimWhitespace(" \t\xC2\xA0hej då\xE2\x80\xAF "), "hej då");
    EXPECT_EQ(ns::trimWhitespace("  hej\n"), "hej\n");
    EXPECT_EQ(ns::trimWhitespaceAndNewlines("\r\n hej \n"), "hej");
    EXPECT_EQ(ns::trimWhitespaceAndNewlines(" \n "), "");

    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    };
    // Empty fields are kept, so n separators give n + 1 parts: the three in a;;b; give four. An
    // empty text gives one empty part, and an empty separator leaves the text whole. Since nothing
    // is dropped, join can restore the original below.
    const Case cases[] = {
        { "a;b;c", ";", { "a", "b", "c" } },
        { "a;;b;", ";", { "a", "", "b", "" } },
        { "", ";", { "" } },
        { "abc", "", { "abc" } },
        { "name=value&x=1", "&", { "name=value", "x=1" } },
        { "a::b", "::", { "a", "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ns::split(c.text, c.separator), c.parts);
        EXPECT_EQ(ns::join(c.parts, c.separator), c.text);
    }
    EXPECT_EQ(ns::replace("say \"hi\"", "\"", "\"\""), "say \"\"hi\"\"");
    EXPECT_EQ(ns::replace("abc", "", "x"), "abc");
}

TEST(StringUtils, CaseInsensitiveReplaceMatchesWholeCharactersInAnyCase)
{
    struct Case {
        const char* name;
        const char* text;
        const char* target;
        const char* replacement;
        const char* expected;
    };
    // Letters match by their folded form, but a match has to cover whole characters of the text.
    // The seven letters of strasse therefore replace the six of Straße, while a search for s may
    // not take half of the ss that ß folds to.
    const Case cases[] = {
        { "every spelling of the placeholder", "<a>{rows}</a><b>{Rows}</b>{ROWS}", "{ROWS}", "R", "<a>R</a><b>R</b>R" },
        { "the replacement is not searched again", "{x}{X}", "{x}", "{x}{X}", "{x}{X}{x}{X}" },
        { "non-ASCII letters fold too", "Överföring och ÖVERFÖRING", "överföring", "T", "T och T" },
        { "a folding of another length", "Straße, STRASSE", "strasse", "S", "S, S" },
        { "a match never splits a character", "xß", "s", "-", "xß" },
        { "an empty target changes nothing", "abc", "", "x", "abc" },
        { "no match", "abc", "d", "x", "abc" },
        { "overlapping candidates take the first", "aaa", "AA", "b", "ba" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns::replace(c.text, c.target, c.replacement, CompareOptions::CaseInsensitive), c.expected);
    }
    // Without the option it is the exact replace.
    EXPECT_EQ(ns::replace("{rows}{ROWS}", "{ROWS}", "R", CompareOptions::None), "{rows}R");
}

TEST(StringUtils, NumbersForFilesIgnoreTheProcessLocale)
{
    // Even when the process has switched to a locale with a decimal comma (where one is
    // installed), file texts keep the point.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once because a later setlocale call may overwrite the string that the returned
    // pointer refers to.
    std::string saved = old ? old : "C";
    // For a locale that is not installed, setlocale returns null and changes nothing. German is
    // then tried, and if that is missing too the checks run under the locale already set.
    if (!std::setlocale(LC_NUMERIC, "sv_SE.UTF-8"))
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ns::format("%.2f;%d;%s", 1234.5, 7, "x"), "1234.50;7;x");
    EXPECT_EQ(ns::stringFromDouble(1234.5, 2), "1234.50");
    // The locale belongs to the whole process and would otherwise reach later tests. The checks
    // above use EXPECT, which carries on after a failure, so a mismatch does not skip this line.
    std::setlocale(LC_NUMERIC, saved.c_str());

    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    // Rounding works on the stored binary value. 0.125 is exactly halfway and goes to the even
    // digit, giving 0.12, while 1.005 is stored slightly below its written value and gives 1.00. A
    // small negative number keeps its sign, so -0.004 becomes -0.00.
    const Case cases[] = { { 2.5, 2, "2.50" }, { 0.125, 2, "0.12" }, { 1.005, 2, "1.00" }, { -0.004, 2, "-0.00" }, { 1e6, 0, "1000000" },
        { -12.345, 1, "-12.3" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ns::stringFromDouble(c.value, c.decimals), c.expected);
        EXPECT_EQ(ns::stringFromDouble(c.value, c.decimals), ns::format("%.*f", c.decimals, c.value));
    }
    // A long result must come back whole and not be cut to the size of some fixed buffer.
    EXPECT_EQ(ns::format("%s", std::string(5000, 'a').c_str()).size(), 5000u);
}

TEST(StringUtils, LeadingNumbers)
{
    EXPECT_EQ(ns::intValue("2"), 2);
    // Leading spaces are skipped, a sign is accepted and reading stops at the first character that
    // is not a digit. Text without a number gives 0, so a caller cannot tell it from a written
    // zero.
    EXPECT_EQ(ns::intValue("  -17 apples"), -17);
    EXPECT_EQ(ns::intValue("+5"), 5);
    EXPECT_EQ(ns::intValue("abc"), 0);
    EXPECT_EQ(ns::intValue(""), 0);
    // Values out of range stop at the nearest limit of int instead of wrapping round.
    EXPECT_EQ(ns::intValue("99999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ(ns::intValue("-99999999999999"), std::numeric_limits<int>::min());
    EXPECT_EQ(ns::doubleValue("12.75"), 12.75);
    EXPECT_EQ(ns::doubleValue(" -0.5kr"), -0.5);
    EXPECT_EQ(ns::doubleValue(".5"), 0.5);
    EXPECT_EQ(ns::doubleValue("1e3"), 1000);
    EXPECT_EQ(ns::doubleValue("12,75"), 12); // a comma ends the number, as the platform reads it
    // strtod would accept this word as a number, but here it counts as text and gives 0.
    EXPECT_EQ(ns::doubleValue("nan"), 0);
    EXPECT_EQ(ns::doubleValue("x"), 0);
}

TEST(StringUtils, CharactersNotBytes)
{
    const std::string text = "Åsa€\xF0\x9F\x98\x80!"; // Å, s, a, €, 😀, !
    // The bytes add up as 2 for Å, 1 each for s and a, 3 for €, 4 for the emoji and 1 for the
    // exclamation mark.
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(ns::characterCount(text), 6u);
    // Start and length both count characters: skip Å, then take s, a and €.
    EXPECT_EQ(ns::substring(text, 1, 3), "sa€");
    EXPECT_EQ(ns::substring(text, 4), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(ns::substring(text, 0, 1), "Å");
    // Position 10 lies inside the twelve bytes but past the six characters, so the result is
    // empty. A length that runs past the end, as on the next line, is cut to what is left.
    EXPECT_EQ(ns::substring(text, 10), "");
    EXPECT_EQ(ns::substring(text, 5, 100), "!");
    // A stray byte counts as one character and is never split from its neighbours.
    EXPECT_EQ(ns::characterCount("a\xFF"
                                 "b"),
        3u);
    EXPECT_EQ(ns::substring("a\xFF"
                            "b",
                  1, 1),
        "\xFF");
}

TEST(StringUtils, FoldingAndCollationFromSeveralThreads)
{
    // The store folds on its worker threads while the main thread compares and sorts.
    std::vector<std::thread> threads;
    // One counter for each thread, written by that thread alone, so no lock is needed. The test
    // reads them after the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 500; ++i) {
                if (ns::fold("Smörgåsbord Ärlig", true, true) != "smorgasbord arlig")
                    ++mismatches[t];
                if (ns::localizedCompare("Åsna", "Ödla", Locale("sv_SE")) != ComparisonResult::Ascending)
                    ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
