/*
 * Checks turning dates into text and back, with inputs and parsed results given as UTC instants.
 * Formatters that set nothing are expected to use Swedish and Stockholm time, and several tests
 * then change the style, locale or zone on a live formatter and look at the next result. Parsing
 * must match the whole text or give std::nullopt. Formatters from wire() are held to fixed English
 * text whatever LANG says.
 */
#include <foundation/DateFormatter.h>

#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>

using foundation_test::utc;
using ns::Date;
using ns::DateFormatter;
using ns::Locale;

TEST(DateFormatter, SwedishPatternsInStockholm)
{
    struct Case {
        const char* pattern;
        Date date;
        const char* expected;
    };
    // The dates are UTC but the text is local, so 23:30 UTC on 28 March prints as the 29th. Text
    // in single quotes is copied as it stands, which is why the row at 23:00 CET still prints
    // T00:00:00.000. The added 0.25 seconds is exact in binary and gives 250 milliseconds without
    // rounding.
    const Case cases[] = {
        { "LLLL yyyy", utc(2026, 12, 5, 11), "december 2026" },
        { "LLLL yyyy", utc(2026, 1, 5, 11), "januari 2026" },
        { "d MMMM", utc(2026, 1, 5, 11), "5 januari" },
        { "dd LLLL yyyy", utc(2026, 3, 4, 11), "04 mars 2026" },
        { "EEEE", utc(2026, 3, 29, 10), "söndag" },
        { "yyyy", utc(2026, 12, 31, 23), "2027" }, // already new year's day in Stockholm
        { "yyyyMMdd_HHmm", utc(2026, 3, 29, 10, 34), "20260329_1234" },
        { "yyyy-MM-dd", utc(2026, 3, 28, 23, 30), "2026-03-29" },
        { "yyyy-MM-dd'T00:00:00.000'", utc(2026, 10, 25, 22), "2026-10-25T00:00:00.000" }, // 23:00 CET
        { "yyyy-MM-dd HH:mm:ss:SSS", Date(utc(2026, 7, 1, 8).timeIntervalSinceReferenceDate() + 0.25), "2026-07-01 10:00:00:250" },
        { "w", utc(2026, 3, 29, 10), "13" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateFormatter formatter(c.pattern);
        EXPECT_EQ(formatter.stringFromDate(c.date), c.expected);
    }
}

TEST(DateFormatter, StandaloneAndFormatSymbols)
{
    DateFormatter formatter;
    auto months = formatter.standaloneMonthSymbols();
    // The size is asserted first because front() and back() on an empty vector are undefined.
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), "januari");
    EXPECT_EQ(months.back(), "december");
    EXPECT_EQ(formatter.monthSymbols().front(), "januari");
    EXPECT_EQ(formatter.shortMonthSymbols().size(), 12u);
    auto weekdays = formatter.weekdaySymbols();
    ASSERT_EQ(weekdays.size(), 7u);
    EXPECT_EQ(weekdays.front(), "söndag"); // Sunday first, as weekday numbers count
    // The index is the weekday number less one, so Monday, number 2, sits at index 1.
    EXPECT_EQ(weekdays[1], "måndag");
    EXPECT_EQ(formatter.shortStandaloneWeekdaySymbols().size(), 7u);

    // Changing the locale must affect the next call on the same formatter, with no symbols kept
    // from the Swedish ones read above.
    formatter.setLocale(Locale("en_US"));
    EXPECT_EQ(formatter.standaloneMonthSymbols().front(), "January");
    EXPECT_EQ(formatter.shortWeekdaySymbols().front(), "Sun");
}

TEST(DateFormatter, StylesFollowTheLocale)
{
    Date date = utc(2026, 3, 29, 10, 34);
    // The steps below share this one formatter, so each expected text depends on the styles and
    // locale set before it.
    DateFormatter formatter(DateFormatter::Style::Short, DateFormatter::Style::None);
    EXPECT_EQ(formatter.stringFromDate(date), "2026-03-29");
    formatter.setDateStyle(DateFormatter::Style::Medium);
    EXPECT_EQ(formatter.stringFromDate(date), "29 mars 2026");
    formatter.setTimeStyle(DateFormatter::Style::Short);
    EXPECT_EQ(formatter.stringFromDate(date), "29 mars 2026 12:34");
    formatter.setLocale(Locale("en_US"));
    // The time style set for the Swedish check is still in force, so it is turned off to leave
    // only the date.
    formatter.setTimeStyle(DateFormatter::Style::None);
    EXPECT_EQ(formatter.stringFromDate(date), "Mar 29, 2026");
    // An explicit pattern stays when the locale changes; a styled one follows the locale.
    formatter.setDateFormat("d MMMM");
    formatter.setLocale(Locale("sv_SE"));
    EXPECT_EQ(formatter.stringFromDate(date), "29 mars");
    EXPECT_EQ(formatter.dateFormat(), "d MMMM");
    // No pattern and no style formats nothing.
    EXPECT_EQ(DateFormatter().stringFromDate(date), "");
}

TEST(DateFormatter, TimeZoneAndLocaleAreSettable)
{
    DateFormatter formatter("yyyy-MM-dd HH:mm");
    Date date = utc(2026, 10, 25, 0, 30); // 02:30 CEST, the first of the two 02:30s
    EXPECT_EQ(formatter.stringFromDate(date), "2026-10-25 02:30");
    formatter.setTimeZone(ns::TimeZone::utc());
    EXPECT_EQ(formatter.stringFromDate(date), "2026-10-25 00:30");
    // New York is four hours behind UTC on this date, so 00:30 UTC falls on the evening before.
    formatter.setTimeZone(*ns::TimeZone::named("America/New_York"));
    EXPECT_EQ(formatter.stringFromDate(date), "2026-10-24 20:30");

    DateFormatter copy = formatter;
    // Only the copy changes zone. The original must still print New York time.
    copy.setTimeZone(ns::TimeZone::local());
    EXPECT_EQ(formatter.stringFromDate(date), "2026-10-24 20:30");
}

TEST(DateFormatter, ParsingIsStrictAndLocal)
{
    DateFormatter formatter("yyyy-MM-dd HH:mm");
    // The text is read as Stockholm time with the offset for that day: two hours in late March
    // after the change, one hour in January.
    EXPECT_EQ(formatter.dateFromString("2026-03-29 03:30"), utc(2026, 3, 29, 1, 30));
    EXPECT_EQ(formatter.dateFromString("2026-01-15 12:00"), utc(2026, 1, 15, 11));
    // Parsing doesn't carry overflow the way Calendar::dateFromComponents does: 30 February and
    // month 13 are refused. So are a missing time, trailing text and another field order.
    for (const char* bad : { "", "2026-02-30 10:00", "2026-03-29", "2026-03-29 03:30 extra", "29/03/2026 03:30", "2026-13-01 10:00" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(formatter.dateFromString(bad), std::nullopt);
    }
    DateFormatter month("d MMMM yyyy");
    // The pattern has no time, so the result is local midnight, 23:00 UTC the day before. Month
    // names are matched in the formatter's language, so the English spelling below fails.
    EXPECT_EQ(month.dateFromString("5 januari 2026"), utc(2026, 1, 4, 23));
    EXPECT_EQ(month.dateFromString("5 January 2026"), std::nullopt);
}

TEST(DateFormatter, WireDatesIgnoreTheDeviceLocale)
{
    const char* kText = "Tue, 08 Dec 2026 19:30:00 +0000";
    Date expected = utc(2026, 12, 8, 19, 30);
    for (const char* lang : { "sv_SE.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8" }) {
        SCOPED_TRACE(lang);
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        std::string saved = std::getenv("LANG");
        setenv("LANG", lang, 1);
        // Created after LANG has changed, so a formatter that took its language from the
        // environment would fail here.
        auto formatter = DateFormatter::wire("EEE, dd MMM yyyy HH:mm:ss Z");
        EXPECT_EQ(formatter.dateFromString(kText), expected);
        // The output must be in UTC with +0000, although the local zone is an hour ahead in
        // December.
        EXPECT_EQ(formatter.stringFromDate(expected), kText);
        // The checks above are EXPECT, which carry on after a failure, so LANG is restored either
        // way. An ASSERT could return first and leave it changed for later tests.
        setenv("LANG", saved.c_str(), 1);
    }
    auto formatter = DateFormatter::wire("EEE, dd MMM yyyy HH:mm:ss Z");
    // The offset in the text counts: 20:30 at +0100 is the same instant as 19:30 UTC.
    EXPECT_EQ(formatter.dateFromString("Tue, 08 Dec 2026 20:30:00 +0100"), expected);
    EXPECT_EQ(formatter.dateFromString("Tue, 08 Dec 2026 19:30:00 GMT"), expected);
    for (const char* bad :
        { "Tue, 08 Dec 2026", "Tue, 08 Dec 2026 19:30:00 +0000 trailing", "tisdag 8 december", "Tue, 08 Foo 2026 19:30:00 +0000" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(formatter.dateFromString(bad), std::nullopt);
    }
}

TEST(DateFormatter, PatternFromTemplate)
{
    // The template only says which fields are wanted. The locale decides their order, so the same
    // input puts the day first in Swedish and the month first in American English.
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("dMMM", Locale("sv_SE")), "d MMM");
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("dMMM", Locale("en_US")), "MMM d");
}
