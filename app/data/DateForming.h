#pragma once

#include <foundation/Calendar.h>
#include <foundation/Date.h>
#include <foundation/Exception.h>

// Dates made from calendar fields, for the date functions of CommonTools and NSDateCalculations.
namespace date_forming {

[[nodiscard]] inline ns::DateComponents components(int year, int month, int day, int hour, int minute, int second)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(second);
    return c;
}

// Fields that a Gregorian calendar cannot form are outside any date the system handles; a
// broken invariant, not an expected failure.
[[nodiscard]] inline ns::Date form(const ns::Calendar& calendar, const ns::DateComponents& c)
{
    auto date = calendar.dateFromComponents(c);
    if (!date)
        throw ns::Exception(ns::Exception::kRangeException, "Date out of range: " + c.description());
    return *date;
}

} // namespace date_forming
