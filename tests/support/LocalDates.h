#pragma once

#include <foundation/Calendar.h>
#include <foundation/Date.h>
#include <foundation/DateComponents.h>

#include <gtest/gtest.h>

namespace support {

// A wall-clock time in the process's time zone (Stockholm in tests), on the Gregorian calendar.
// A time the calendar cannot build fails the test and gives the reference date.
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
    EXPECT_TRUE(date.has_value()) << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
    return date.value_or(ns::Date());
}

} // namespace support
