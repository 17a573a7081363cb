/*
 * Checks the dates a recurrence rule yields inside a time window, and the exceptions raised for
 * rules that cannot be worked out. A table row holds a rule (start, end, unit, step, position) and
 * a window (start, end, filter, mode); the test passes both to `getRecurrences`, and `days` turns
 * the result into one line of text to compare with the row's expected text. Dates must come out as
 * local midnights, so `days` checks the time as well as the day. Further tests use the same call
 * for the exception names and the cap on dates per window, and the last one covers the small day
 * helpers.
 */
#include "DataLayerTest.h"

#include <data/RecurrenceCalc.h>
#include <foundation/Exception.h>

#include <string>
#include <vector>

namespace {

using datalayer::local;

// Unit, step and position are all plain unsigned numbers, so the compiler does not notice when two
// of them are swapped in a row; the order is unit, step, position.
constexpr unsigned kDay = 16;
constexpr unsigned kWeek = 256;
constexpr unsigned kMonth = 8;
constexpr unsigned kYear = 4;
constexpr auto kInside = RecurrenceCalc::Filter::KeepInsideWindow;
constexpr auto kFromStart = RecurrenceCalc::Filter::FromWindowStart;

// "2013-01-31 2013-02-28 ...": the days, each checked to be a local midnight.
std::string days(const std::vector<ns::Date>& dates)
{
    std::string text;
    for (auto date : dates) {
        // The description reads like "2013-01-31 00:00:00": the day fills the first ten characters
        // and the time starts at index 11.
        auto described = datalayer::describe(date);
        // A fatal assertion returns without a value and so cannot be used in a function that
        // returns a string; this one records the failure and goes on.
        EXPECT_EQ(described.substr(11), "00:00:00") << described;
        text += (text.empty() ? "" : " ") + described.substr(0, 10);
    }
    return text;
}

class RecurrenceCalcTest : public datalayer::DataLayerTest {
protected:
    RecurrenceCalc calc;
};

// Rows fill the members by position, so reordering them changes what the table means. `mode`
// stands last because its default lets a row leave it out.
struct Case {
    const char* name;
    ns::Date start;
    std::optional<ns::Date> end;
    // Without a value the window begins today: the row that does so has a rule from 2026-12-01 and
    // gets 12-12 as its first date.
    std::optional<ns::Date> windowStart;
    ns::Date windowEnd;
    unsigned unit;
    unsigned step;
    // For `kMonth` the day of the month, cut to the month's length (31 gives 28 in February 2013).
    // For `kWeek` the weekday counted from 1 for Sunday, so 4 is Wednesday. The day and year rows
    // pass 0.
    unsigned position;
    RecurrenceCalc::Filter filter;
    const char* expected;
    // Matters when the window opens on the rule's own start day: with both on 2013-03-03, the
    // first generation gives 03-03 and 03-04, a later one just 03-04.
    RecurrenceCalc::WindowStart mode = RecurrenceCalc::WindowStart::FirstGeneration;
};

TEST_F(RecurrenceCalcTest, DatesOfDayWeekMonthAndYearRules)
{
    // Weekly steps count from the start's own week, Monday first. From Wednesday 2013-01-02, that
    // week's Monday (12-31) is already past, so a step of 2 weeks gives 01-14, not 01-07; its
    // Sunday, 01-06, is still ahead and is taken. Yearly steps go from the previous date, so 29
    // February stays on the 28th once moved, while a monthly 31st returns after February. Across
    // the change to summer time, adding 24 hours to 03-31 would give 01:00 on 04-01, which `days`
    // would report.
    const Case cases[] = {
        { "monthly on the 31st keeps to the month's end", local(2013, 1, 31), {}, local(2013, 1, 31), local(2013, 5, 31), kMonth, 1, 31,
            kInside, "2013-01-31 2013-02-28 2013-03-31 2013-04-30 2013-05-31" },
        { "monthly on the 31st in a leap year", local(2012, 1, 31), {}, local(2012, 1, 31), local(2012, 3, 31), kMonth, 1, 31, kInside,
            "2012-01-31 2012-02-29 2012-03-31" },
        { "monthly on the 30th from 31 January starts at February's end", local(2013, 1, 31), {}, local(2013, 1, 31), local(2013, 4, 30),
            kMonth, 1, 30, kInside, "2013-02-28 2013-03-30 2013-04-30" },
        { "every 3 months on the 5th from the 10th", local(2013, 1, 10), {}, local(2013, 1, 10), local(2013, 12, 31), kMonth, 3, 5,
            kFromStart, "2013-04-05 2013-07-05 2013-10-05" },
        { "every 2 months on the 15th, window mid-way", local(2012, 11, 15), {}, local(2013, 2, 1), local(2013, 6, 30), kMonth, 2, 15,
            kInside, "2013-03-15 2013-05-15" },
        { "weekly on Sunday from a Wednesday, every 3 weeks", local(2013, 1, 2), {}, local(2013, 1, 2), local(2013, 2, 10), kWeek, 3, 1,
            kInside, "2013-01-06 2013-01-27" },
        { "every 2 weeks on Monday from a Wednesday", local(2013, 1, 2), {}, local(2013, 1, 2), local(2013, 2, 1), kWeek, 2, 2, kInside,
            "2013-01-14 2013-01-28" },
        { "weekly on the start's own weekday", local(2013, 1, 2), {}, local(2013, 1, 2), local(2013, 1, 16), kWeek, 1, 4, kInside,
            "2013-01-02 2013-01-09 2013-01-16" },
        { "every third day", local(2013, 3, 1), {}, local(2013, 3, 1), local(2013, 3, 10), kDay, 3, 0, kInside,
            "2013-03-01 2013-03-04 2013-03-07 2013-03-10" },
        { "daily across the change to summer time", local(2013, 3, 30), {}, local(2013, 3, 30), local(2013, 4, 1), kDay, 1, 0, kInside,
            "2013-03-30 2013-03-31 2013-04-01" },
        { "yearly from 29 February settles on the 28th", local(2012, 2, 29), {}, local(2012, 2, 29), local(2016, 3, 1), kYear, 1, 0,
            kInside, "2012-02-29 2013-02-28 2014-02-28 2015-02-28 2016-02-28" },
        { "every 4 years from 29 February", local(2012, 2, 29), {}, local(2012, 2, 29), local(2020, 3, 1), kYear, 4, 0, kInside,
            "2012-02-29 2016-02-29 2020-02-29" },
        { "the end date is the last day", local(2013, 3, 1), local(2013, 3, 3, 15), local(2013, 3, 1), local(2013, 3, 10), kDay, 1, 0,
            kInside, "2013-03-01 2013-03-02 2013-03-03" },
        { "a window after a generation leaves out its start day", local(2013, 3, 1), {}, local(2013, 3, 3), local(2013, 3, 5), kDay, 1, 0,
            kInside, "2013-03-04 2013-03-05" },
        { "the first generation includes the start day", local(2013, 3, 3), {}, local(2013, 3, 3), local(2013, 3, 4), kDay, 1, 0, kInside,
            "2013-03-03 2013-03-04" },
        { "after a generation the start day is not repeated", local(2013, 3, 3), {}, local(2013, 3, 3), local(2013, 3, 4), kDay, 1, 0,
            kInside, "2013-03-04", RecurrenceCalc::WindowStart::AfterLastExecution },
        { "a start after the window end gives nothing", local(2013, 5, 1), {}, local(2013, 3, 1), local(2013, 4, 30), kDay, 1, 0, kInside,
            "" },
        { "an end before the start gives nothing", local(2013, 5, 1), local(2013, 4, 1), local(2013, 5, 1), local(2013, 6, 1), kDay, 1, 0,
            kInside, "" },
        { "without the filter a window before the start begins at the start", local(2013, 3, 5), {}, local(2013, 3, 1), local(2013, 3, 7),
            kDay, 1, 0, kFromStart, "2013-03-05 2013-03-06 2013-03-07" },
        { "without a window start the window begins today", local(2026, 12, 1), {}, std::nullopt, local(2026, 12, 14), kDay, 1, 0,
            kFromStart, "2026-12-12 2026-12-13 2026-12-14" },
        // A schedule running for years: only the window's dates are walked and counted.
        { "a daily rule ten years on", local(2003, 1, 1), {}, local(2013, 1, 1), local(2013, 1, 4), kDay, 1, 0, kInside,
            "2013-01-02 2013-01-03 2013-01-04" },
        { "a weekly rule thirty years on", local(1983, 1, 5), {}, local(2013, 1, 1), local(2013, 1, 20), kWeek, 1, 4, kInside,
            "2013-01-02 2013-01-09 2013-01-16" },
        { "a monthly rule on the 31st twenty years on", local(1993, 1, 31), {}, local(2013, 1, 15), local(2013, 4, 30), kMonth, 1, 31,
            kInside, "2013-01-31 2013-02-28 2013-03-31 2013-04-30" },
        { "every 5 days, window just after a date", local(2013, 1, 1), {}, local(2013, 1, 11), local(2013, 1, 22), kDay, 5, 0, kInside,
            "2013-01-16 2013-01-21" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            days(calc.getRecurrences({ c.start, c.end, c.unit, c.step, c.position }, { c.windowStart, c.windowEnd, c.filter, c.mode })),
            c.expected);
    }
}

// The window start is taken from the rule's start, so the row without a start lacks both. A
// missing window start by itself just means today, which leaves the rule's start as the cause of
// that exception.
TEST_F(RecurrenceCalcTest, BadSchedulesRaiseTheirNamedException)
{
    struct Bad {
        const char* name;
        std::optional<ns::Date> start;
        std::optional<ns::Date> windowEnd;
        unsigned unit, step, position;
        const char* exception;
    };
    const auto start = local(2013, 1, 1);
    // The first row also has a zero step, so it fixes the order of the checks: the configuration
    // exception must come before the increment one.
    const Bad cases[] = {
        { "all zero is a configuration error, not a zero step", start, start, 0, 0, 0, RecurrenceCalc::kConfigurationException },
        { "a zero step", start, start, kDay, 0, 0, RecurrenceCalc::kIncrementException },
        { "no start", std::nullopt, start, kDay, 1, 0, RecurrenceCalc::kEventStartDateException },
        { "no window end", start, std::nullopt, kDay, 1, 0, RecurrenceCalc::kTargetEndDateException },
        { "1460 days in one window", start, local(2016, 12, 30), kDay, 1, 0, RecurrenceCalc::kSanityCheckException },
        { "a unit the generator does not know", start, local(2013, 2, 1), 32, 1, 0, RecurrenceCalc::kSanityCheckException },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)calc.getRecurrences({ c.start, std::nullopt, c.unit, c.step, c.position }, { c.start, c.windowEnd });
            // Reached when the call returns normally; without it, a bad rule that is accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), c.exception);
        }
    }
}

// Both ends count here: 2013 to 2015 give 1095 days and 2016-12-29 is day 364 of a leap year,
// together 1459; one day more raises. The later window, from 2016-12-29 to 2017-01-02, yields 4
// dates because its opening day is left out.
TEST_F(RecurrenceCalcTest, OneWindowHoldsAtMost1459Dates)
{
    const auto start = local(2013, 1, 1);
    EXPECT_EQ(calc.getRecurrences({ start, std::nullopt, kDay, 1, 0 }, { start, local(2016, 12, 29) }).size(), 1459u);
    EXPECT_THROW((void)calc.getRecurrences({ start, std::nullopt, kDay, 1, 0 }, { start, local(2016, 12, 30) }), ns::Exception);
    // The cap counts what the window yields, not what lies before it.
    EXPECT_EQ(calc.getRecurrences({ start, std::nullopt, kDay, 1, 0 }, { local(2016, 12, 29), local(2017, 1, 2) }).size(), 4u);
    // An unknown unit whose first date lies outside the window gives nothing.
    EXPECT_TRUE(calc.getRecurrences({ local(2014, 1, 1), std::nullopt, 32, 1, 0 }, { start, local(2013, 2, 1) }).empty());
}

TEST_F(RecurrenceCalcTest, DayHelpers)
{
    EXPECT_EQ(RecurrenceCalc::numDaysInMonth(local(2012, 2, 10)), 29u);
    EXPECT_EQ(RecurrenceCalc::numDaysInMonth(local(2013, 2, 10)), 28u);
    EXPECT_EQ(RecurrenceCalc::numDaysInMonth(local(2013, 12, 31, 23, 59, 59)), 31u);
    // The clock skips an hour on this day, so taking 17 hours 45 minutes off the instant would
    // land at 23:00 the day before.
    EXPECT_EQ(calc.dateWithoutTime(local(2013, 3, 31, 17, 45)), local(2013, 3, 31));
    // The same two dates go to both comparisons, which pins the argument order: the first date is
    // the one being judged.
    EXPECT_TRUE(RecurrenceCalc::isEarlierThanDate(local(2013, 1, 1), local(2013, 1, 2)));
    EXPECT_FALSE(RecurrenceCalc::isLaterThanDate(local(2013, 1, 1), local(2013, 1, 2)));
}

} // namespace
