/*
 * Checks how locale and time zone are taken from the environment and what they then answer about
 * separators, currencies, languages, offsets and names. ScopedEnvironment sets variables for the
 * length of a block, with nullptr for one that is not set, so expectations about changed values
 * belong inside that block. The display names expected here come from locale data and can change
 * along with it.
 */
#include <foundation/Locale.h>
#include <foundation/TimeZone.h>

#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>

using foundation_test::ScopedEnvironment;
using foundation_test::utc;
using ns::Date;
using ns::Locale;
using ns::TimeZone;

TEST(Locale, CurrentComesFromTheFirstSetVariableAndFallsBackToSwedish)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // The variables count in the order LC_ALL, LC_MESSAGES, LANG, and an empty one is passed over.
    // Encoding and modifier are cut off, so en_GB.ISO-8859-1@euro gives en_GB. C and POSIX name no
    // language but still end the search: with POSIX in LC_ALL the answer is sv_SE, not the en_US
    // from LANG.
    const Case cases[] = {
        { nullptr, nullptr, "sv_SE.UTF-8", "sv_SE" },
        { "de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE" },
        { "", "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR" },
        { nullptr, nullptr, "en_GB.ISO-8859-1@euro", "en_GB" },
        { nullptr, nullptr, "C", "sv_SE" },
        { nullptr, nullptr, "C.UTF-8", "sv_SE" },
        { "POSIX", nullptr, "en_US.UTF-8", "sv_SE" },
        { nullptr, nullptr, nullptr, "sv_SE" },
        { nullptr, nullptr, "nb", "nb" },
    };
    for (const auto& c : cases) {
        // A null pointer must not be added to a std::string, so an unset variable is shown as a
        // dash. An empty one shows as nothing, which keeps the two apart in the trace.
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") + " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-")
            + " LANG=" + (c.lang ? c.lang : "-"));
        ScopedEnvironment env { { "LC_ALL", c.lcAll }, { "LC_MESSAGES", c.lcMessages }, { "LANG", c.lang } };
        EXPECT_EQ(Locale::current().identifier(), c.expected);
    }
}

TEST(Locale, SwedishSeparatorsAndCurrency)
{
    Locale swedish("sv_SE");
    EXPECT_EQ(swedish.languageCode(), "sv");
    EXPECT_EQ(swedish.countryCode(), "SE");
    EXPECT_EQ(swedish.decimalSeparator(), ",");
    // A no-break space, not an ordinary one, so code that looks for a plain space in formatted
    // amounts will not find it.
    EXPECT_EQ(swedish.groupingSeparator(), "\u00A0");
    EXPECT_EQ(swedish.currencyCode(), "SEK");
    EXPECT_EQ(swedish.currencySymbol(), "kr");

    EXPECT_EQ(Locale("en_US").currencyCode(), "USD");
    EXPECT_EQ(Locale("de_DE").currencyCode(), "EUR");
    // A language without a region has no currency: the preference then stays unset.
    EXPECT_EQ(Locale("sv").currencyCode(), std::nullopt);
    EXPECT_EQ(Locale::enUSPOSIX().decimalSeparator(), ".");
}

TEST(Locale, CurrencyChooserListsCommonCodesWithNames)
{
    auto codes = Locale::commonISOCurrencyCodes();
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    for (const char* code : { "SEK", "EUR", "USD", "NOK", "JPY" })
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    // Currencies replaced long ago are not offered.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "DEM"), codes.end());

    Locale swedish("sv_SE");
    EXPECT_EQ(swedish.displayNameForCurrencyCode("SEK"), "svensk krona");
    EXPECT_EQ(swedish.displayNameForCurrencyCode("EUR"), "euro");
    EXPECT_EQ(Locale("en_US").displayNameForCurrencyCode("SEK"), "Swedish Krona");
    // Three letters in the right form are not enough: an unknown code gives no name, rather than
    // the code itself in place of one.
    EXPECT_EQ(swedish.displayNameForCurrencyCode("XQQ"), std::nullopt);
    EXPECT_EQ(swedish.displayNameForCurrencyCode(""), std::nullopt);
    // The checks above would also pass for a list whose codes mostly lack a name, so this requires
    // more than a hundred to have a Swedish one.
    size_t named = std::count_if(codes.begin(), codes.end(),
        [&](const std::string& code) { return swedish.displayNameForCurrencyCode(code).has_value(); });
    EXPECT_GT(named, 100u);
}

TEST(Locale, PreferredLanguagesFollowLanguageThenLocale)
{
    {
        ScopedEnvironment env { { "LANGUAGE", "de_DE:en" }, { "LANG", "sv_SE.UTF-8" } };
        // LANGUAGE is a colon-separated list in order of preference and comes first, then the
        // language from LANG. Regions are dropped, so de_DE becomes de.
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string> { "de", "en", "sv" }));
    }
    {
        // As gettext does, LANGUAGE counts for nothing under the C locale.
        ScopedEnvironment env { { "LANGUAGE", "de" }, { "LANG", "C" } };
        // With LANGUAGE ignored and C naming no language, the Swedish fallback is all that is
        // left.
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string> { "sv" }));
    }
    {
        ScopedEnvironment env { { "LANGUAGE", nullptr }, { "LANG", "en_US.UTF-8" } };
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string> { "en" }));
    }
}

TEST(TimeZone, LocalIsTheProcessZoneAndFollowsTZ)
{
    // Needs the test process itself to run in this zone. The same check at the end shows that
    // local() follows TZ back again and does not hold on to a zone from an earlier call.
    EXPECT_EQ(TimeZone::local().name(), "Europe/Stockholm");
    {
        // TZ may carry a leading colon before the zone name, and it must not become part of the
        // name.
        ScopedEnvironment env { { "TZ", ":America/New_York" } };
        EXPECT_EQ(TimeZone::local().name(), "America/New_York");
        EXPECT_EQ(TimeZone::local().secondsFromGMT(utc(2026, 1, 15)), -5 * 3600);
    }
    {
        ScopedEnvironment env { { "TZ", "UTC" } };
        EXPECT_EQ(TimeZone::local().secondsFromGMT(utc(2026, 7, 1)), 0);
    }
    EXPECT_EQ(TimeZone::local().name(), "Europe/Stockholm");
}

TEST(TimeZone, StockholmOffsetsAroundBothChanges)
{
    // named() returns an empty optional for a zone it does not know, so the dereference relies on
    // the system having data for Stockholm.
    auto zone = *TimeZone::named("Europe/Stockholm");
    struct Case {
        Date date;
        int offset;
        bool dst;
    };
    // Both changes happen at 01:00 UTC, and each pair takes the last second before and the first
    // moment after. In March the offset goes from 3600 to 7200 seconds, in October back again.
    const Case cases[] = {
        { utc(2026, 3, 29, 0, 59, 59), 3600, false },
        { utc(2026, 3, 29, 1, 0, 0), 7200, true },
        { utc(2026, 10, 25, 0, 59, 59), 7200, true },
        { utc(2026, 10, 25, 1, 0, 0), 3600, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.description());
        EXPECT_EQ(zone.secondsFromGMT(c.date), c.offset);
        EXPECT_EQ(zone.isDaylightSavingTime(c.date), c.dst);
    }
    EXPECT_EQ(zone.nextDaylightSavingTimeTransition(utc(2026, 1, 1)), utc(2026, 3, 29, 1));
    // The search is strictly after the given date: asked at the very moment of the March change,
    // it answers with October. A caller can therefore feed each result back in and move forward.
    EXPECT_EQ(zone.nextDaylightSavingTimeTransition(utc(2026, 3, 29, 1)), utc(2026, 10, 25, 1));
}

TEST(TimeZone, NamesAndFixedOffsets)
{
    EXPECT_EQ(TimeZone::named("Nowhere/Special"), std::nullopt);
    // An empty name counts as unknown and does not stand for the local zone or UTC.
    EXPECT_EQ(TimeZone::named(""), std::nullopt);
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(utc(2026, 7, 1)), 0);
    EXPECT_EQ(TimeZone::gmt().name(), "GMT");
    // Offsets need not be whole hours: this one is five and a half, or 19800 seconds.
    EXPECT_EQ(TimeZone::forSecondsFromGMT(5 * 3600 + 1800).secondsFromGMT(utc(2026, 7, 1)), 5 * 3600 + 1800);
    EXPECT_EQ(TimeZone::forSecondsFromGMT(-3 * 3600).secondsFromGMT(utc(2026, 7, 1)), -3 * 3600);

    auto stockholm = *TimeZone::named("Europe/Stockholm");
    EXPECT_EQ(stockholm.localizedName(TimeZone::NameStyle::ShortStandard, Locale("sv_SE")), "CET");
    EXPECT_EQ(stockholm.localizedName(TimeZone::NameStyle::Standard, Locale("sv_SE")), "centraleuropeisk normaltid");
    EXPECT_EQ(stockholm.localizedName(TimeZone::NameStyle::Standard, Locale("en_US")), "Central European Standard Time");
    EXPECT_FALSE(stockholm.abbreviation(utc(2026, 1, 1)).empty());
    // The abbreviation depends on the date. Only a difference between winter and summer is
    // required, and the exact text is left open.
    EXPECT_NE(stockholm.abbreviation(utc(2026, 1, 1)), stockholm.abbreviation(utc(2026, 7, 1)));
}
