#pragma once

#include <foundation/Date.h>

#include <ctime>
#include <ostream>

namespace ns {
// Readable dates in failure messages.
inline void PrintTo(const Date& date, std::ostream* out) { *out << date.description(); }
} // namespace ns

namespace foundation_test {

// The instant of a civil time in UTC (month and day from 1).
inline ns::Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ns::Date::fromUnixTime(static_cast<double>(timegm(&tm)));
}

} // namespace foundation_test
