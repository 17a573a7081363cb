#pragma once

// Fixtures of the data-layer tests: a fresh home with fresh user defaults, and dates written as
// Stockholm wall-clock times.

#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>
#include <support/PlatformTest.h>

#include <gtest/gtest.h>

namespace datalayer {

// A wall-clock time in the process's time zone (Stockholm in tests).
inline ns::Date local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(second);
    auto date = ns::Calendar::gregorian().dateFromComponents(c);
    EXPECT_TRUE(date.has_value());
    return date.value_or(ns::Date());
}

// "2013-02-24 23:59:59" in Stockholm time, for readable failures.
inline std::string describe(ns::Date date)
{
    auto c = ns::Calendar::gregorian().components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day
            | ns::CalendarUnit::Hour | ns::CalendarUnit::Minute | ns::CalendarUnit::Second,
        date);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year().value_or(0), c.month().value_or(0),
        c.day().value_or(0), c.hour().value_or(0), c.minute().value_or(0), c.second().value_or(0));
    return text;
}

// Virtual time, a fresh home, and user defaults loaded from that home (and forgotten after).
class DataLayerTest : public support::PlatformTest {
protected:
    DataLayerTest() { ns::UserDefaults::resetStandardUserDefaults(); }
    ~DataLayerTest() override { ns::UserDefaults::resetStandardUserDefaults(); }

    static ns::UserDefaults& defaults() { return ns::UserDefaults::standardUserDefaults(); }
};

} // namespace datalayer
