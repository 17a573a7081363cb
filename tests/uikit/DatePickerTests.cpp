/*
 * Drives a date picker by tapping its wheels and checks the date it then holds, the row titles the
 * wheels show and the changes it reports. The fixture puts one picker in the window and appends
 * its date, as text, to a list at each ValueChanged. A test sets a date from code, turns a wheel
 * by a number of rows, and compares the picker's date with that list. Dates are built and read
 * back in local time, so the expected strings hold local clock times.
 */
#include <uikit/DatePicker.h>

#include <string>
#include <vector>

#include <foundation/Calendar.h>
#include <foundation/DateComponents.h>
#include <support/LocalDates.h>
#include <uikit/EventInjector.h>

#include "TablesTestSupport.h"

namespace {

using ui::DatePicker;

// The hour defaults to noon, so a case that names only a day reads back as "12:00", and a time
// that was clamped or lost shows up in the string.
ns::Date makeDate(int year, int month, int day, int hour = 12, int minute = 0) { return support::local(year, month, day, hour, minute); }

std::string ymd(ns::Date date)
{
    // The units asked for here are the ones dereferenced below, so a field added to the format
    // must be added to this mask too.
    auto c = ns::Calendar::current().components(
        ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day | ns::CalendarUnit::Hour | ns::CalendarUnit::Minute, date);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", *c.year(), *c.month(), *c.day(), *c.hour(), *c.minute());
    return buffer;
}

class DatePickerTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        // Width and height are zero because the picker brings its own size: the first test finds
        // it 320 by 216.
        picker = DatePicker::create({ 0, 100, 0, 0 });
        picker->setDatePickerMode(ui::DatePickerMode::Date);
        // Only what the picker reports lands in the list. A date set from code must leave it as it
        // was, and several tests count on that.
        picker->addTarget([this] { changes.push_back(ymd(picker->date())); }, ui::ControlEvent::ValueChanged);
        window->addSubview(picker);
    }
    // Taps the row `offset` rows from the bar on a wheel (0 day, 1 month, 2 year in Swedish).
    void turn(int component, int offset)
    {
        // The wheel frames are read next, so a layout still pending from a mode or date change has
        // to be done first.
        picker->layoutIfNeeded();
        cg::Rect wheel = picker->pickerView()->frameOfComponent(component);
        // 100 is the picker's top and 108 half its height of 216, so offset 0 hits the bar. Rows
        // are 44 high: offset -1 taps at y 164 and offset 2 at y 296. Beyond two rows either way
        // the tap would miss the picker, which ends at 316.
        ui::EventInjector::tap({ wheel.origin.x + wheel.size.width / 2, 100 + 108 + offset * 44.0 });
        ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    }
    int row(int component) const { return picker->pickerView()->selectedRowInComponent(component); }

    std::shared_ptr<DatePicker> picker;
    std::vector<std::string> changes;
};

TEST_F(DatePickerTest, SwedishWheelsInTheLocalesOrder)
{
    EXPECT_EQ(picker->frame(), (cg::Rect { 0, 100, 320, 216 }));
    picker->setDate(makeDate(2026, 12, 12));
    EXPECT_EQ(picker->pickerView()->numberOfComponents(), 3);
    EXPECT_EQ(picker->titleForRow(row(0), 0), "12");
    EXPECT_EQ(picker->titleForRow(row(1), 1), "december");
    EXPECT_EQ(picker->titleForRow(0, 1), "januari");
    EXPECT_EQ(picker->titleForRow(row(2), 2), "2026");
    EXPECT_TRUE(changes.empty()) << "setting the date from code sends nothing";
}

TEST_F(DatePickerTest, TurningWheelsAcrossMonthsAndYears)
{
    struct Case {
        const char* name;
        ns::Date start;
        int component;
        int offset;
        const char* expected;
    };
    // A turned month or year keeps the day where it can: 31 January plus one month row has no 31
    // February, so it becomes the 28th in 2026, and 30 January becomes the 29th in the leap year
    // 2028. The time of day stays, as 09:30 does in the year case.
    const Case cases[] = {
        { "31 January to February keeps the month's last day", makeDate(2026, 1, 31), 1, 1, "2026-02-28 12:00" },
        { "leap year", makeDate(2028, 1, 30), 1, 1, "2028-02-29 12:00" },
        { "December to November", makeDate(2026, 12, 31), 1, -1, "2026-11-30 12:00" },
        { "next year", makeDate(2026, 12, 15, 9, 30), 2, 1, "2027-12-15 09:30" },
        { "day back", makeDate(2026, 3, 1), 0, 2, "2026-03-03 12:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one picker. With the list emptied and setDate silent, the comparison
        // below demands exactly one report for the turn.
        changes.clear();
        picker->setDate(c.start);
        turn(c.component, c.offset);
        EXPECT_EQ(ymd(picker->date()), c.expected);
        EXPECT_EQ(changes, (std::vector<std::string> { c.expected }));
        // The wheels show the date that came out.
        EXPECT_EQ(picker->titleForRow(row(0), 0), std::string(c.expected).substr(8, 2).erase(0, c.expected[8] == '0' ? 1 : 0));
    }
}

// Two wheels set turning by taps, then the picker taken out of the window at once (another input
// view takes its place): when one comes to rest the picker turns the others to its date from code,
// and the one still turning must stop there, so the wheels show the date the picker holds.
TEST_F(DatePickerTest, WheelsTakenFromTheWindowWhileTurningShowTheDateThePickerHolds)
{
    picker->setDate(makeDate(2014, 6, 15));
    picker->layoutIfNeeded();
    // Does what turn does but without the wait, so that the second wheel is tapped while the first
    // is still moving.
    auto tapRow = [&](int component, int offset) {
        cg::Rect wheel = picker->pickerView()->frameOfComponent(component);
        ui::EventInjector::tap({ wheel.origin.x + wheel.size.width / 2, 100 + 108 + offset * 44.0 });
    };
    tapRow(1, -1); // the month above the bar
    tapRow(2, 2); // the year two below it
    picker->removeFromSuperview();
    // The fixture still owns the picker, so it outlives its removal. Both wheels must be at rest
    // before the rows are read.
    ui::EventInjector::settle();
    std::string shown = picker->titleForRow(row(2), 2) + " " + picker->titleForRow(row(1), 1) + " " + picker->titleForRow(row(0), 0);
    ns::Date held = picker->date();
    auto calendar = ns::Calendar::current();
    // Month rows count from 0 and calendar months from 1, hence the minus one: June is row 5.
    std::string expected = std::to_string(calendar.component(ns::CalendarUnit::Year, held)) + " "
        + picker->titleForRow(calendar.component(ns::CalendarUnit::Month, held) - 1, 1) + " "
        + std::to_string(calendar.component(ns::CalendarUnit::Day, held));
    EXPECT_EQ(shown, expected);
    // If no wheel reported a change, the picker must still hold the date set at the start.
    EXPECT_EQ(changes.empty() ? std::string("2014-06-15 12:00") : changes.back(), ymd(held)) << "what was reported is what is held";
    window->addSubview(picker);
}

TEST_F(DatePickerTest, LimitsClampAndTurnTheWheelsBack)
{
    // The minimum is midnight while the picker's time is noon. From 11 March one row up gives 10
    // March 12:00, which is within the limits; the next gives 9 March 12:00, which is not, and
    // becomes 10 March 00:00.
    ns::Date minimum = makeDate(2026, 3, 10, 0, 0);
    ns::Date maximum = makeDate(2026, 12, 31, 23, 59);
    picker->setMinimumDate(minimum);
    picker->setMaximumDate(maximum);
    picker->setDate(makeDate(2026, 3, 11));
    turn(0, -1);
    EXPECT_EQ(ymd(picker->date()), "2026-03-10 12:00");
    turn(0, -1);
    EXPECT_EQ(ymd(picker->date()), "2026-03-10 00:00") << "before the minimum: the minimum";
    // Rows count from 0, so row 9 is the 10th: the wheel has gone back from the 9th it was turned
    // to.
    EXPECT_EQ(row(0), 9);
    // The clamped turn is reported as well, since it moved the time from noon to midnight.
    EXPECT_EQ(changes.size(), 2u);
    // Only the years within the limits are offered.
    EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(2), 1);
    // A date from code outside the limits is clamped.
    picker->setDate(makeDate(2030, 1, 1));
    EXPECT_EQ(ymd(picker->date()), "2026-12-31 23:59");
}

TEST_F(DatePickerTest, TimeModeAndRendering)
{
    picker->setDate(makeDate(2026, 5, 17));
    // The picture is taken in Date mode, before the switch to the two wheels of Time mode.
    tables_test::expectMatchesReference(*tables_test::renderView(*picker), "date_picker");
    picker->setDatePickerMode(ui::DatePickerMode::Time);
    picker->setDate(makeDate(2026, 5, 17, 8, 45));
    EXPECT_EQ(picker->pickerView()->numberOfComponents(), 2);
    EXPECT_EQ(picker->titleForRow(row(0), 0), "08");
    EXPECT_EQ(picker->titleForRow(row(1), 1), "45");
    // Two rows on the hour wheel take 08 to 10; the day and the minutes must stay.
    turn(0, 2);
    EXPECT_EQ(ymd(picker->date()), "2026-05-17 10:45");
}

} // namespace

namespace {

TEST_F(DatePickerTest, DateAndTimeTurnsDaysAcrossAMonthEnd)
{
    picker->setDatePickerMode(ui::DatePickerMode::DateAndTime);
    picker->setDate(makeDate(2026, 1, 31, 18, 5));
    EXPECT_EQ(picker->pickerView()->numberOfComponents(), 3);
    std::string today = picker->titleForRow(row(0), 0);
    EXPECT_NE(today.find("31 jan"), std::string::npos) << today;
    // One row past 31 January is 1 February, with the time kept. Wheel 2 holds the minutes in this
    // mode, so the turn after it takes 18:05 to 18:04.
    turn(0, 1);
    EXPECT_EQ(ymd(picker->date()), "2026-02-01 18:05");
    turn(2, -1);
    EXPECT_EQ(ymd(picker->date()), "2026-02-01 18:04");
    EXPECT_EQ(changes.size(), 2u);
}

} // namespace
