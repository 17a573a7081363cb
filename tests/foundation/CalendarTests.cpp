/*
 * Checks the calendar's arithmetic by comparing its results with instants written in UTC, while
 * the calendar itself works in Swedish local time. Most tests walk a table of cases. Each row
 * holds an input and the expected instant, so a local midnight shows up as 23:00 UTC the day
 * before in winter (CET) and 22:00 UTC in summer (CEST). The fixture hands every test its own
 * calendar, so a changed time zone or first weekday doesn't reach the next test. Results that can
 * be missing are compared with std::nullopt, or asserted before they are dereferenced.
 */
#include <foundation/Calendar.h>
#include <foundation/Exception.h>

#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <ostream>

namespace ns {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in namespace
// ns beside the types they print. With them a failed comparison shows a start and a length instead
// of raw bytes.
[[maybe_unused]] static void PrintTo(const Calendar::Interval& interval, std::ostream* out)
{
    *out << interval.start.description() << " + " << interval.durationSeconds << " s";
}
[[maybe_unused]] static void PrintTo(const Calendar::Range& range, std::ostream* out)
{
    *out << "{" << range.location << ", " << range.length << "}";
}
} // namespace ns

using foundation_test::utc;
using ns::Calendar;
using ns::CalendarUnit;
using ns::Date;
using ns::DateComponents;

namespace {

// Values go in unchecked, so a caller can pass month 13 or day 0 to test overflow. Without an hour
// the field is set to std::nullopt, which leaves it undefined rather than zero.
DateComponents ymd(int year, int month, int day, std::optional<int> hour = std::nullopt)
{
    DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    c.setHour(hour);
    return c;
}

// Sets a single unit and leaves the others undefined, so that adding the result changes the date
// by that unit alone. Negative values step backwards.
DateComponents amount(CalendarUnit unit, int value)
{
    DateComponents c;
    c.setValue(value, unit);
    return c;
}

constexpr double kHour = 3600;

// Every test runs in Stockholm (the test main pins TZ), where the clocks go forward on
// 2026-03-29 at 02:00 (01:00 UTC) and back on 2026-10-25 at 03:00 (01:00 UTC).
class CalendarTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so tests may change the zone or the
    // first weekday without putting it back.
    Calendar calendar;
};

} // namespace

TEST_F(CalendarTest, AddingADayKeepsTheWallClockAcrossBothChanges)
{
    struct Case {
        const char* name;
        Date from;
        Date expected;
        double elapsedHours;
    };
    // The UTC hour shifts by one between the columns because the offset changes overnight. 12:00
    // CET is 11:00 UTC and 12:00 CEST is 10:00 UTC, so the spring step covers 23 hours, not 24.
    const Case cases[] = {
        // Saturday 12:00 CET -> Sunday 12:00 CEST.
        { "spring", utc(2026, 3, 28, 11), utc(2026, 3, 29, 10), 23 },
        // Saturday 12:00 CEST -> Sunday 12:00 CET.
        { "autumn", utc(2026, 10, 24, 10), utc(2026, 10, 25, 11), 25 },
        // Midnight to midnight, as every stored transaction date is.
        { "spring midnight", utc(2026, 3, 28, 23), utc(2026, 3, 29, 22), 23 },
        { "autumn midnight", utc(2026, 10, 24, 22), utc(2026, 10, 25, 23), 25 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto next = calendar.dateByAddingUnit(CalendarUnit::Day, 1, c.from);
        // ASSERT ends the test here if there is no date, because the lines below dereference it.
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, c.expected) << next->description();
        // Both sides are whole seconds, which a double holds exactly at this size, so plain
        // equality works without a tolerance.
        EXPECT_EQ(next->timeIntervalSinceDate(c.from), c.elapsedHours * kHour);
        // Going back a day must land on the starting instant, which shows that the 23 or 25 hours
        // are worked out again in the other direction.
        EXPECT_EQ(calendar.dateByAddingUnit(CalendarUnit::Day, -1, c.expected), c.from);
        EXPECT_EQ(calendar.component(CalendarUnit::Hour, c.from), calendar.component(CalendarUnit::Hour, *next));
    }
    // The days of the changes last 23 and 25 hours.
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Day, utc(2026, 3, 29, 10)), (Calendar::Interval { utc(2026, 3, 28, 23), 23 * kHour }));
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Day, utc(2026, 10, 25, 10)), (Calendar::Interval { utc(2026, 10, 24, 22), 25 * kHour }));
    // Hours are elapsed time: 01:30 CET + 1 hour is 03:30 CEST.
    EXPECT_EQ(calendar.dateByAddingUnit(CalendarUnit::Hour, 1, utc(2026, 3, 29, 0, 30)), utc(2026, 3, 29, 1, 30));
    // A week that holds the spring change is an hour short.
    auto week = calendar.rangeOfUnit(CalendarUnit::WeekOfYear, utc(2026, 3, 29, 10));
    ASSERT_TRUE(week);
    // An instant late in the week, Sunday at noon, must still map back to the Monday before it.
    EXPECT_EQ(week->start, utc(2026, 3, 22, 23)); // Monday 23 March 00:00 CET: weeks begin on Monday in Sweden
    // From Monday 00:00 CET to the next Monday 00:00 CEST is 167 hours, or 601200 seconds.
    EXPECT_EQ(week->durationSeconds, 7 * 24 * kHour - kHour);
}

TEST_F(CalendarTest, ComponentsOfADate)
{
    // Sunday 29 March 2026, 12:34:56 CEST.
    Date date = utc(2026, 3, 29, 10, 34, 56);
    // Units combine as bit flags, and the same set is used again below for the date that is not a
    // number.
    auto all = CalendarUnit::Era | CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour | CalendarUnit::Minute
        | CalendarUnit::Second | CalendarUnit::Weekday | CalendarUnit::WeekdayOrdinal | CalendarUnit::Quarter | CalendarUnit::WeekOfYear
        | CalendarUnit::YearForWeekOfYear;
    auto c = calendar.components(all, date);
    // Comparing the description checks all twelve fields and their printed order at once. Weekday
    // 1 is Sunday, and weekdayOrdinal 5 follows from the day alone: 29 is the fifth multiple of
    // seven days begun, (29 - 1) / 7 + 1.
    EXPECT_EQ(c.description(),
        "era: 1 year: 2026 month: 3 day: 29 hour: 12 minute: 34 second: 56 weekday: 1 "
        "weekdayOrdinal: 5 quarter: 1 weekOfYear: 13 yearForWeekOfYear: 2026");
    // Units not asked for stay undefined, which is not zero.
    auto dayOnly = calendar.components(CalendarUnit::Day, date);
    EXPECT_EQ(dayOnly.day(), 29);
    EXPECT_EQ(dayOnly.hour(), std::nullopt);
    // The week of 1 January 2027 belongs to 2026 (ISO weeks in Sweden).
    auto newYear
        = calendar.components(CalendarUnit::WeekOfYear | CalendarUnit::YearForWeekOfYear | CalendarUnit::Year, utc(2027, 1, 1, 12));
    // An ISO week belongs to the year that holds its Thursday. 1 January 2027 is a Friday, so its
    // Thursday is 31 December 2026 and the week is number 53 of 2026, while the plain year is
    // 2027.
    EXPECT_EQ(newYear.weekOfYear(), 53);
    EXPECT_EQ(newYear.yearForWeekOfYear(), 2026);
    EXPECT_EQ(newYear.year(), 2027);

    // A date that is not a number has no components.
    EXPECT_TRUE(calendar.components(all, Date(std::numeric_limits<double>::quiet_NaN())).isEmpty());

    // This comes last because it changes the calendar for the rest of the test. The same instant
    // that read as hour 12 in Stockholm reads as 10 in UTC.
    calendar.setTimeZone(ns::TimeZone::utc());
    EXPECT_EQ(calendar.component(CalendarUnit::Hour, date), 10);
}

TEST_F(CalendarTest, DateFromComponentsCarriesOverflow)
{
    struct Case {
        DateComponents components;
        Date expected;
    };
    // Fields outside their range count on from the nearest valid one. Month 0 of 2026 is December
    // 2025, and day 0 of March is the last day of February, so day -1 is the day before that: 27
    // February, 00:00 CET, or 23:00 UTC on the 26th.
    const Case cases[] = {
        { ymd(2026, 13, 1), utc(2026, 12, 31, 23) }, // 1 January 2027 00:00 CET
        { ymd(2026, 0, 15), utc(2025, 12, 14, 23) }, { ymd(2026, 3, 0), utc(2026, 2, 27, 23) }, // the last day of February
        { ymd(2024, 3, 0), utc(2024, 2, 28, 23) }, // 29 February in a leap year
        { ymd(2026, 1, 32), utc(2026, 1, 31, 23) }, // 1 February
        { ymd(2026, 3, -1), utc(2026, 2, 26, 23) }, { ymd(2026, 12, 31, 23), utc(2026, 12, 31, 22) },
        { ymd(2026, 6, 15, 25), utc(2026, 6, 15, 23) }, // hour 25 is 01:00 the next day, CEST
    };
    for (const auto& c : cases) {
        // The description is printed on failure and names the row, since these cases have no name
        // field.
        SCOPED_TRACE(c.components.description());
        auto date = calendar.dateFromComponents(c.components);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, c.expected) << date->description();
    }
    // A wall-clock time that the spring change skips moves on by the hour skipped.
    auto skipped = ymd(2026, 3, 29, 2);
    // 02:30 doesn't exist on this day. The expected 01:30 UTC is 03:30 CEST, the same distance
    // past the change as 02:30 was past 02:00.
    skipped.setMinute(30);
    EXPECT_EQ(calendar.dateFromComponents(skipped), utc(2026, 3, 29, 1, 30));
    // Far beyond any calendar.
    EXPECT_EQ(calendar.dateFromComponents(ymd(2000000000, 1, 1)), std::nullopt);
    // The day field has to be refused as well as the year. Carrying must give std::nullopt when it
    // leaves the supported range, not a date that has wrapped round.
    EXPECT_EQ(calendar.dateFromComponents(ymd(2026, 1, 2000000000)), std::nullopt);
    // Addition has the same limit as building from components, and it too reports failure through
    // an empty optional.
    EXPECT_EQ(calendar.dateByAddingUnit(CalendarUnit::Year, 2000000000, utc(2026, 1, 1)), std::nullopt);
    // Seconds past the day: 23:59:59 of the last day of the month.
    auto end = ymd(2026, 2, 28, 23);
    end.setMinute(59);
    end.setSecond(59);
    EXPECT_EQ(calendar.dateFromComponents(end), utc(2026, 2, 28, 22, 59, 59));
}

TEST_F(CalendarTest, WeekFieldsDecideOnlyWithoutADay)
{
    // No year, month or day is set here, so the week fields alone must fix the date: Monday of
    // week 13 is 23 March, 00:00 CET.
    DateComponents week;
    week.setYearForWeekOfYear(2026);
    week.setWeekOfYear(13);
    week.setWeekday(2); // Monday
    EXPECT_EQ(calendar.dateFromComponents(week), utc(2026, 3, 22, 23));

    // Year, month and day win over week and weekday left over from another date.
    auto mixed = calendar.components(
        CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Week | CalendarUnit::Weekday, utc(2026, 3, 29, 10));
    // Only year, month and day are replaced, so the week taken from 29 March is still set. It must
    // not pull the result away from 31 December 2028, whose midnight is 23:00 UTC on the 30th.
    mixed.setYear(2028);
    mixed.setMonth(12);
    mixed.setDay(31);
    EXPECT_EQ(calendar.dateFromComponents(mixed), utc(2028, 12, 30, 23));
}

TEST_F(CalendarTest, AddingMonthsClampsTheDay)
{
    struct Case {
        const char* name;
        Date from;
        DateComponents add;
        Date expected;
    };
    // One month takes 31 January to 28 February, and the extra day then gives 1 March. The table
    // holds that midnight as 28 February 23:00 UTC.
    DateComponents monthAndDay;
    monthAndDay.setMonth(1);
    monthAndDay.setDay(1);
    // When the target month is too short, the day drops to its last one instead of running over
    // into the next month. Rows that cross a clock change also keep local midnight: two weeks from
    // 23 March 00:00 CET end at 6 April 00:00 CEST, so the UTC hour goes from 23 to 22.
    const Case cases[] = {
        { "31 Jan + 1 month, common year", utc(2026, 1, 30, 23), amount(CalendarUnit::Month, 1), utc(2026, 2, 27, 23) },
        { "31 Jan + 1 month, leap year", utc(2024, 1, 30, 23), amount(CalendarUnit::Month, 1), utc(2024, 2, 28, 23) },
        { "31 Mar - 1 month", utc(2026, 3, 30, 22), amount(CalendarUnit::Month, -1), utc(2026, 2, 27, 23) },
        { "31 Oct + 1 month", utc(2026, 10, 30, 23), amount(CalendarUnit::Month, 1), utc(2026, 11, 29, 23) },
        { "29 Feb + 1 year", utc(2024, 2, 28, 23), amount(CalendarUnit::Year, 1), utc(2025, 2, 27, 23) },
        { "29 Feb + 4 years", utc(2024, 2, 28, 23), amount(CalendarUnit::Year, 4), utc(2028, 2, 28, 23) },
        { "31 Jan + 1 month 1 day", utc(2026, 1, 30, 23), monthAndDay, utc(2026, 2, 28, 23) },
        { "15 Dec + 1 month", utc(2026, 12, 14, 23), amount(CalendarUnit::Month, 1), utc(2027, 1, 14, 23) },
        { "2 weeks", utc(2026, 3, 22, 23), amount(CalendarUnit::Week, 2), utc(2026, 4, 5, 22) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto date = calendar.dateByAddingComponents(c.add, c.from);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, c.expected) << date->description();
    }
    // Wrapping stays inside the month: 31 January + 1 day is 1 January.
    EXPECT_EQ(calendar.dateByAddingUnit(CalendarUnit::Day, 1, utc(2026, 1, 30, 23), Calendar::Options::WrapComponents),
        utc(2025, 12, 31, 23));
    // Going from 28 to 25 February never leaves the month, so wrapping gives what plain addition
    // would.
    EXPECT_EQ(calendar.dateByAddingUnit(CalendarUnit::Day, -3, utc(2026, 2, 27, 23), Calendar::Options::WrapComponents),
        utc(2026, 2, 24, 23));
}

TEST_F(CalendarTest, DaysInMonth)
{
    struct Case {
        int year;
        int month;
        int days;
    };
    // The century years test the full leap rule: 2000 is divisible by 400 and has a 29 February,
    // while 2100 is divisible by 100 but not by 400 and has none.
    const Case cases[]
        = { { 2026, 2, 28 }, { 2024, 2, 29 }, { 2000, 2, 29 }, { 2100, 2, 28 }, { 2026, 1, 31 }, { 2026, 4, 30 }, { 2026, 12, 31 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        // Day 10 exists in every month, so nothing carries over and the date stays in the month
        // under test.
        auto date = *calendar.dateFromComponents(ymd(c.year, c.month, 10));
        // With two units the result is a range of numbers, the first value and the count, so
        // February 2026 gives {1, 28}. The form with one unit gives a stretch of time instead.
        EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Day, CalendarUnit::Month, date), (Calendar::Range { 1, c.days }));
    }
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Day, CalendarUnit::Year, utc(2024, 6, 1)), (Calendar::Range { 1, 366 }));
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Month, CalendarUnit::Year, utc(2024, 6, 1)), (Calendar::Range { 1, 12 }));
    // A day can't contain years, so asking for a larger unit inside a smaller one yields no range.
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Year, CalendarUnit::Day, utc(2024, 6, 1)), std::nullopt);
}

TEST_F(CalendarTest, DifferencesCountLargestUnitFirst)
{
    struct Case {
        const char* name;
        Date from;
        Date to;
        CalendarUnit units;
        std::string expected;
    };
    auto monthDay = CalendarUnit::Month | CalendarUnit::Day;
    // The largest unit takes as many whole steps as fit, and the next one counts the rest. From 29
    // February 2024, two years clamp to 28 February 2026, and one day more reaches 1 March, giving
    // "year: 2 day: 1". A unit that was asked for is printed even when it is zero. The spring rows
    // show the same two instants as one day, or as 23 hours when only hours are counted.
    const Case cases[] = {
        { "1 Jan to 5 Mar", utc(2013, 12, 31, 23), utc(2014, 3, 4, 23), monthDay, "month: 2 day: 4" },
        { "25 Jan to 24 Feb 23:59:59", utc(2013, 1, 24, 23), utc(2013, 2, 24, 22, 59, 59), monthDay, "month: 0 day: 30" },
        { "backwards", utc(2013, 2, 24, 22, 59, 59), utc(2013, 1, 24, 23), monthDay, "month: 0 day: -30" },
        { "over the spring change", utc(2026, 3, 28, 11), utc(2026, 3, 29, 10), CalendarUnit::Day | CalendarUnit::Hour, "day: 1 hour: 0" },
        { "hours over the spring change", utc(2026, 3, 28, 11), utc(2026, 3, 29, 10), CalendarUnit::Hour, "hour: 23" },
        { "years and days", utc(2024, 2, 28, 23), utc(2026, 3, 1, 12), CalendarUnit::Year | CalendarUnit::Day, "year: 2 day: 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calendar.components(c.units, c.from, c.to).description(), c.expected);
    }
}

TEST_F(CalendarTest, FirstWeekdayMovesWeekStartsButNotWeekdayNumbers)
{
    EXPECT_EQ(calendar.firstWeekday(), 2); // Monday, as Swedish weeks begin
    Date sunday = utc(2026, 3, 29, 10);
    // The ordinality is the place within the week, so Sunday is seventh when weeks begin on
    // Monday, even though its weekday number is 1.
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Weekday, CalendarUnit::WeekOfYear, sunday), 7);

    // From here weeks begin on Sunday. The weekday number stays 1, but the place in the week drops
    // from 7 to 1 and the week now starts on the 29th itself.
    calendar.setFirstWeekday(1);
    EXPECT_EQ(calendar.firstWeekday(), 1);
    EXPECT_EQ(calendar.component(CalendarUnit::Weekday, sunday), 1);
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Weekday, CalendarUnit::WeekOfYear, sunday), 1);
    auto week = calendar.rangeOfUnit(CalendarUnit::WeekOfYear, sunday);
    ASSERT_TRUE(week);
    EXPECT_EQ(week->start, utc(2026, 3, 28, 23)); // the Sunday itself at 00:00 CET
    // A copy keeps the setting and is independent.
    Calendar copy = calendar;
    copy.setFirstWeekday(2);
    EXPECT_EQ(calendar.firstWeekday(), 1);
    // Weekday numbers start at 1, so 0 is rejected with an exception.
    EXPECT_THROW(calendar.setFirstWeekday(0), ns::Exception);
}

TEST_F(CalendarTest, OrdinalitiesAndUnitStarts)
{
    Date date = utc(2026, 10, 15, 10, 20, 30); // Thursday 15 October 2026, 12:20:30 CEST
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Day, CalendarUnit::Month, date), 15);
    // The nine months before October have 273 days in 2026, and 273 + 15 is 288.
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Day, CalendarUnit::Year, date), 288);
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Month, CalendarUnit::Year, date), 10);
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Quarter, CalendarUnit::Year, date), 4);
    // The third Thursday of the month: (15 - 1) / 7 + 1 is 3.
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Weekday, CalendarUnit::Month, date), 3);
    // Ordinalities count from 1 while hours count from 0, so hour 12 is the thirteenth of the day.
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Hour, CalendarUnit::Day, date), 13);
    EXPECT_EQ(calendar.ordinalityOfUnit(CalendarUnit::Month, CalendarUnit::Day, date), std::nullopt);

    struct Case {
        CalendarUnit unit;
        Date start;
        double durationSeconds;
    };
    // A unit that holds only the autumn change is an hour longer than its days: October has 745
    // hours, and the quarter has 92 days and an hour. The year holds both changes, which cancel
    // out, so it is exactly 365 days.
    const Case cases[] = {
        { CalendarUnit::Day, utc(2026, 10, 14, 22), 24 * kHour },
        { CalendarUnit::Month, utc(2026, 9, 30, 22), 31 * 24 * kHour + kHour }, // October holds the autumn change
        { CalendarUnit::Year, utc(2025, 12, 31, 23), 365 * 24 * kHour },
        { CalendarUnit::Quarter, utc(2026, 9, 30, 22), 92 * 24 * kHour + kHour },
        { CalendarUnit::Hour, utc(2026, 10, 15, 10), kHour },
        { CalendarUnit::Minute, utc(2026, 10, 15, 10, 20), 60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.unit));
        EXPECT_EQ(calendar.rangeOfUnit(c.unit, date), (Calendar::Interval { c.start, c.durationSeconds }));
    }
    // The hour that happens twice when the clocks go back keeps its own occurrence.
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Hour, utc(2026, 10, 25, 1, 30))->start, utc(2026, 10, 25, 1));
    // 00:30 UTC and 01:30 UTC both read 02:30 on a Stockholm clock, first in CEST and then in CET.
    // Each must map to the start of its own hour, so the wall-clock fields alone are not enough to
    // find it.
    EXPECT_EQ(calendar.rangeOfUnit(CalendarUnit::Hour, utc(2026, 10, 25, 0, 30))->start, utc(2026, 10, 25, 0));

    // Where the clocks went forward at midnight, that day began at 01:00.
    Calendar brazil;
    brazil.setTimeZone(*ns::TimeZone::named("America/Sao_Paulo"));
    // The day starts at 03:00 UTC, which is 01:00 at the new offset of two hours behind UTC, and
    // lasts 23 hours because midnight to 01:00 was skipped.
    EXPECT_EQ(brazil.rangeOfUnit(CalendarUnit::Day, utc(2018, 11, 4, 15)), (Calendar::Interval { utc(2018, 11, 4, 3), 23 * kHour }));

    EXPECT_EQ(calendar.startOfDayForDate(date), utc(2026, 10, 14, 22));
    // The first instant of a day belongs to it, and the line below shows that one second earlier
    // is already the day before.
    EXPECT_TRUE(calendar.isDateInSameDayAsDate(date, utc(2026, 10, 14, 22)));
    EXPECT_FALSE(calendar.isDateInSameDayAsDate(date, utc(2026, 10, 14, 21, 59, 59)));
}
