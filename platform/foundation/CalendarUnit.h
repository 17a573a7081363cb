#pragma once

#include <cstdint>

namespace ns {

// Calendar units with the platform's values, which the store keeps (a recurrence's period type is
// 16 day, 256 week, 8 month or 4 year). Combine with | to ask a calendar for several components.
enum class CalendarUnit : std::uint32_t {
    None = 0,
    Era = 1u << 1,
    Year = 1u << 2,
    Month = 1u << 3,
    Day = 1u << 4,
    Hour = 1u << 5,
    Minute = 1u << 6,
    Second = 1u << 7,
    // The older week unit: the week of the year.
    Week = 1u << 8,
    Weekday = 1u << 9,
    WeekdayOrdinal = 1u << 10,
    Quarter = 1u << 11,
    WeekOfMonth = 1u << 12,
    WeekOfYear = 1u << 13,
    YearForWeekOfYear = 1u << 14,
    Nanosecond = 1u << 15,
};

constexpr CalendarUnit operator|(CalendarUnit a, CalendarUnit b)
{
    return static_cast<CalendarUnit>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

constexpr CalendarUnit operator&(CalendarUnit a, CalendarUnit b)
{
    return static_cast<CalendarUnit>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

// True when every unit of `unit` is in `units`.
constexpr bool hasUnit(CalendarUnit units, CalendarUnit unit) { return unit != CalendarUnit::None && (units & unit) == unit; }

} // namespace ns
