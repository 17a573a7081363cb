/*
 * Pins down calendar arithmetic against dates written out by hand, in local time. The boundary
 * cases run through one table, while shifts, replaced fields and comparisons with the present are
 * checked call by call. The dates are picked where plain arithmetic on seconds or day numbers goes
 * wrong: month ends, leap years and changes of the clocks.
 */
#include "DataLayerTest.h"

#include <data/NSDateCalculations.h>
#include <foundation/Log.h>

namespace {

using datalayer::describe;
using datalayer::local;
using D = NSDateCalculations;

class NSDateCalculationsTest : public datalayer::DataLayerTest { };

TEST_F(NSDateCalculationsTest, BoundariesOfDayWeekMonthQuarterYear)
{
    auto date = local(2013, 5, 15, 13, 14, 15); // a Wednesday
    struct Case {
        const char* name;
        ns::Date actual;
        ns::Date expected;
    };
    // Ends are the last whole second of the span, not the start of the next one. Weeks run from
    // Sunday to Saturday, so Wednesday 15 May lies in 12 to 18 May.
    const std::vector<Case> cases {
        { "beginningOfDay", D::beginningOfDay(date), local(2013, 5, 15) },
        { "endOfDay", D::endOfDay(date), local(2013, 5, 15, 23, 59, 59) },
        { "beginningOfWeek (Sunday)", D::beginningOfWeek(date), local(2013, 5, 12) },
        { "endOfWeek (Saturday)", D::endOfWeek(date), local(2013, 5, 18, 23, 59, 59) },
        { "beginningOfMonth", D::beginningOfMonth(date), local(2013, 5, 1) },
        { "endOfMonth", D::endOfMonth(date), local(2013, 5, 31, 23, 59, 59) },
        { "endOfMonth, leap February", D::endOfMonth(local(2012, 2, 3)), local(2012, 2, 29, 23, 59, 59) },
        { "beginningOfQuarter", D::beginningOfQuarter(date), local(2013, 4, 1) },
        { "endOfQuarter", D::endOfQuarter(date), local(2013, 6, 30, 23, 59, 59) },
        { "endOfQuarter, Q3", D::endOfQuarter(local(2013, 9, 30)), local(2013, 9, 30, 23, 59, 59) },
        { "beginningOfQuarter, Q4", D::beginningOfQuarter(local(2013, 12, 31)), local(2013, 10, 1) },
        { "beginningOfYear", D::beginningOfYear(date), local(2013, 1, 1) },
        { "endOfYear", D::endOfYear(date), local(2013, 12, 31, 23, 59, 59) },
        // The week of the spring change of the clocks (31 March 2013 is a Sunday).
        { "beginningOfWeek over the spring change", D::beginningOfWeek(local(2013, 4, 2, 1)), local(2013, 3, 31) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the described text makes a failure show readable dates.
        EXPECT_EQ(describe(c.actual), describe(c.expected));
    }
}

TEST_F(NSDateCalculationsTest, ArithmeticInCalendarUnits)
{
    // The 31st is chosen because many months lack it: a shift by months then falls back to the
    // last day, so one month on is 28 February.
    auto date = local(2013, 1, 31, 10);
    EXPECT_EQ(D::nextMonth(date), local(2013, 2, 28, 10));
    EXPECT_EQ(D::prevMonth(date), local(2012, 12, 31, 10));
    EXPECT_EQ(D::monthsSince(date, 13), local(2014, 2, 28, 10));
    EXPECT_EQ(D::nextYear(local(2012, 2, 29)), local(2013, 2, 28));
    EXPECT_EQ(D::prevYear(date), local(2012, 1, 31, 10));
    EXPECT_EQ(D::yearsAgo(date, 3), local(2010, 1, 31, 10));
    EXPECT_EQ(D::nextWeek(date), local(2013, 2, 7, 10));
    // The clocks go forward in the night to 31 March 2013, so adding 24 hours would give 13:00
    // instead of 12:00.
    EXPECT_EQ(D::tomorrow(local(2013, 3, 30, 12)), local(2013, 3, 31, 12)) << "a day, not 24 hours";
    EXPECT_EQ(D::yesterday(local(2013, 10, 28, 12)), local(2013, 10, 27, 12));
    // Units are applied from the largest down: a year and a month give 28 February 2014, a week
    // and a day give 8 March, and the time becomes 11:01:01.
    EXPECT_EQ(D::advance(date, 1, 1, 1, 1, 1, 1, 1), local(2014, 3, 8, 11, 1, 1));
    // Going back by the smaller units lands on 28 February; the day lost to the shorter month is
    // not regained.
    EXPECT_EQ(D::ago(local(2014, 3, 8, 11, 1, 1), 0, 0, 1, 1, 1, 1, 1), local(2014, 2, 28, 10));
    EXPECT_EQ(D::daysInMonth(local(2013, 2, 1)), 28);
    EXPECT_EQ(D::daysInMonth(local(2012, 2, 1)), 29);
    // Named fields are replaced and the rest kept, so day 31 stays; an unknown name is ignored.
    EXPECT_EQ(D::change(date, { { "month", 3 }, { "hour", 8 }, { "nonsense", 5 } }), local(2013, 3, 31, 8));
    // Month 13 overflows into January of the next year.
    EXPECT_EQ(D::dateWithYear(2013, 13, 1, 0, 0, 0), local(2014, 1, 1));
}

TEST_F(NSDateCalculationsTest, DeprecatedCreateDateLogsAndAnswers)
{
    // The capture has to exist before the call, or the logged message would be missed.
    ns::Log::Capture capture;
    EXPECT_EQ(D::createDate(2013, 5, 6, 7, 8, 9), local(2013, 5, 6, 7, 8, 9));
    EXPECT_TRUE(capture.contains("createDate:month:day:hour:minute:second has been deprecated"));
}

TEST_F(NSDateCalculationsTest, RelativeToNow)
{
    auto now = ns::Date::now();
    EXPECT_TRUE(D::future(now.addingTimeInterval(1)));
    EXPECT_FALSE(D::past(now.addingTimeInterval(1)));
    EXPECT_TRUE(D::past(now.addingTimeInterval(-1)));
    // Both ends of the day belong to today.
    EXPECT_TRUE(D::today(D::beginningOfDay(now)));
    EXPECT_TRUE(D::today(D::endOfDay(now)));
    EXPECT_FALSE(D::today(D::tomorrow(now)));
}

} // namespace
