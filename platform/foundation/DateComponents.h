#pragma once

#include <foundation/CalendarUnit.h>

#include <array>
#include <optional>
#include <string>

namespace ns {

// Calendar fields of a date, or amounts of each unit for date arithmetic. Every field is
// optional: an unset field is "undefined", which is not the same as 0 (a difference of 0 months
// is set, a field nobody asked for is not). Weekdays count 1 Sunday to 7 Saturday, months 1 to 12.
// A plain value.
class DateComponents {
public:
    DateComponents() = default;

    [[nodiscard]] std::optional<int> value(CalendarUnit unit) const;
    // Sets one field; `unit` must be a single unit.
    void setValue(std::optional<int> value, CalendarUnit unit);
    [[nodiscard]] bool isEmpty() const;

    [[nodiscard]] std::optional<int> era() const { return value(CalendarUnit::Era); }
    [[nodiscard]] std::optional<int> year() const { return value(CalendarUnit::Year); }
    [[nodiscard]] std::optional<int> month() const { return value(CalendarUnit::Month); }
    [[nodiscard]] std::optional<int> day() const { return value(CalendarUnit::Day); }
    [[nodiscard]] std::optional<int> hour() const { return value(CalendarUnit::Hour); }
    [[nodiscard]] std::optional<int> minute() const { return value(CalendarUnit::Minute); }
    [[nodiscard]] std::optional<int> second() const { return value(CalendarUnit::Second); }
    [[nodiscard]] std::optional<int> nanosecond() const { return value(CalendarUnit::Nanosecond); }
    [[nodiscard]] std::optional<int> week() const { return value(CalendarUnit::Week); }
    [[nodiscard]] std::optional<int> weekday() const { return value(CalendarUnit::Weekday); }
    [[nodiscard]] std::optional<int> weekdayOrdinal() const { return value(CalendarUnit::WeekdayOrdinal); }
    [[nodiscard]] std::optional<int> quarter() const { return value(CalendarUnit::Quarter); }
    [[nodiscard]] std::optional<int> weekOfMonth() const { return value(CalendarUnit::WeekOfMonth); }
    [[nodiscard]] std::optional<int> weekOfYear() const { return value(CalendarUnit::WeekOfYear); }
    [[nodiscard]] std::optional<int> yearForWeekOfYear() const { return value(CalendarUnit::YearForWeekOfYear); }

    void setEra(std::optional<int> v) { setValue(v, CalendarUnit::Era); }
    void setYear(std::optional<int> v) { setValue(v, CalendarUnit::Year); }
    void setMonth(std::optional<int> v) { setValue(v, CalendarUnit::Month); }
    void setDay(std::optional<int> v) { setValue(v, CalendarUnit::Day); }
    void setHour(std::optional<int> v) { setValue(v, CalendarUnit::Hour); }
    void setMinute(std::optional<int> v) { setValue(v, CalendarUnit::Minute); }
    void setSecond(std::optional<int> v) { setValue(v, CalendarUnit::Second); }
    void setNanosecond(std::optional<int> v) { setValue(v, CalendarUnit::Nanosecond); }
    void setWeek(std::optional<int> v) { setValue(v, CalendarUnit::Week); }
    void setWeekday(std::optional<int> v) { setValue(v, CalendarUnit::Weekday); }
    void setWeekdayOrdinal(std::optional<int> v) { setValue(v, CalendarUnit::WeekdayOrdinal); }
    void setQuarter(std::optional<int> v) { setValue(v, CalendarUnit::Quarter); }
    void setWeekOfMonth(std::optional<int> v) { setValue(v, CalendarUnit::WeekOfMonth); }
    void setWeekOfYear(std::optional<int> v) { setValue(v, CalendarUnit::WeekOfYear); }
    void setYearForWeekOfYear(std::optional<int> v) { setValue(v, CalendarUnit::YearForWeekOfYear); }

    // "year: 2026 month: 3 day: 29" (set fields only), for test messages.
    [[nodiscard]] std::string description() const;

    bool operator==(const DateComponents&) const = default;

private:
    static constexpr int kFieldCount = 16;
    std::array<std::optional<int>, kFieldCount> m_fields {};
};

} // namespace ns
