#pragma once

// Dates of the benchmark programs: wall-clock times in the process's time zone (the programs pin
// Europe/Stockholm before they ask).

#include <foundation/Calendar.h>
#include <foundation/Date.h>

namespace bench {

inline ns::Date day(int year, int month, int dayOfMonth, int hour = 0, int minute = 0, int second = 0)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(dayOfMonth);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(second);
    return *ns::Calendar::gregorian().dateFromComponents(c);
}

} // namespace bench
