#pragma once

#include <foundation/CalendarUnit.h>
#include <foundation/Date.h>
#include <foundation/DateComponents.h>
#include <foundation/Locale.h>
#include <foundation/TimeZone.h>

#include <memory>
#include <optional>
#include <string>

namespace ns {

// The Gregorian calendar: turns dates into calendar fields and back, and does calendar
// arithmetic in a time zone (the process's by default), over ICU. Adding days keeps the
// wall-clock time across daylight-saving changes; adding hours adds elapsed time. Month
// arithmetic clamps the day (31 January + 1 month = 28 or 29 February) and fields out of range
// carry over (month 13 is January of the next year, day 0 the last day of the month before).
// Weekdays are always 1 Sunday to 7 Saturday; firstWeekday only changes where weeks begin.
//
// A value: copies are independent. One instance must not be used by two threads at once
// (each call works on its inner ICU calendar); make one per thread, as the system does.
class Calendar {
public:
    enum class Options : unsigned {
        None = 0,
        // Adding wraps inside the next larger unit instead of carrying (day 31 + 1 = day 1 of
        // the same month).
        WrapComponents = 1,
    };
    // A range of unit values: location is the first value, length the count.
    struct Range {
        int location { 0 };
        int length { 0 };
        bool operator==(const Range&) const = default;
    };
    struct Interval {
        Date start;
        double durationSeconds { 0 };
        bool operator==(const Interval&) const = default;
    };

    // Gregorian, in the current locale (for where weeks begin) and the process's time zone.
    Calendar();
    [[nodiscard]] static Calendar current() { return Calendar(); }
    [[nodiscard]] static Calendar gregorian() { return Calendar(); }
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    [[nodiscard]] std::string identifier() const { return "gregorian"; }
    [[nodiscard]] const Locale& locale() const;
    void setLocale(Locale locale);
    [[nodiscard]] const TimeZone& timeZone() const;
    void setTimeZone(TimeZone zone);
    // 1 Sunday to 7 Saturday; the locale's by default (Monday in Sweden).
    [[nodiscard]] int firstWeekday() const;
    void setFirstWeekday(int weekday);
    [[nodiscard]] int minimumDaysInFirstWeek() const;
    void setMinimumDaysInFirstWeek(int days);

    // The date's fields for the units asked; the others stay undefined.
    [[nodiscard]] DateComponents components(CalendarUnit units, Date date) const;
    // One field of the date (a single unit).
    [[nodiscard]] int component(CalendarUnit unit, Date date) const;
    // The date of the fields; undefined fields take their start (month 1, day 1, 00:00:00, and
    // year 1 when no year is given). Overflow carries. When a day and week fields are both set,
    // year, month and day decide. Nullopt only for fields beyond the calendar's range.
    [[nodiscard]] std::optional<Date> dateFromComponents(const DateComponents& components) const;
    [[nodiscard]] std::optional<Date> dateByAddingComponents(const DateComponents& components, Date date,
        Options options = Options::None) const;
    [[nodiscard]] std::optional<Date> dateByAddingUnit(CalendarUnit unit, int value, Date date, Options options = Options::None) const;
    // The difference from one date to the other in the units asked, largest unit first: from
    // 25 January 00:00 to 24 February 23:59:59 is 0 months and 30 days. Negative when `to` is
    // earlier. Era, weekday, quarter and the like are not differences and stay undefined.
    [[nodiscard]] DateComponents components(CalendarUnit units, Date from, Date to) const;

    // The values `smaller` takes within the `larger` unit that holds the date: day in month is
    // {1, 28..31}. Nullopt for pairs that make no sense or are not supported.
    [[nodiscard]] std::optional<Range> rangeOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const;
    // The position of the date's `smaller` unit within its `larger` one, from 1 (day in week
    // counts from firstWeekday).
    [[nodiscard]] std::optional<int> ordinalityOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const;
    // The start and length of the unit (day, week, month, quarter, year, hour, minute, second)
    // that holds the date. A day lasts 23 or 25 hours when the clocks change.
    [[nodiscard]] std::optional<Interval> rangeOfUnit(CalendarUnit unit, Date date) const;
    [[nodiscard]] Date startOfDayForDate(Date date) const;
    [[nodiscard]] bool isDateInSameDayAsDate(Date a, Date b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

constexpr Calendar::Options operator|(Calendar::Options a, Calendar::Options b)
{
    return static_cast<Calendar::Options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

} // namespace ns
