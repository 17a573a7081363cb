#pragma once

#include <foundation/Date.h>
#include <foundation/Value.h>

// Calendar shortcuts on dates (the date category "Calculations"), computed in the user's current
// calendar and time zone. Stateless; safe on any thread. Nothing in the application relies on
// them; they are kept for code that wants a readable date expression.
class NSDateCalculations {
public:
    NSDateCalculations() = delete;

    [[nodiscard]] static ns::Date dateWithYear(int year, int month, int day, int hour, int minute, int second);
    // Deprecated spelling: logs a line saying so, then answers dateWithYear.
    [[nodiscard]] static ns::Date createDate(int year, int month, int day, int hour, int minute, int second);

    [[nodiscard]] static ns::Date beginningOfDay(ns::Date date);
    [[nodiscard]] static ns::Date endOfDay(ns::Date date);
    // Weekday 1 (Sunday) and weekday 7 (Saturday) of the date's week.
    [[nodiscard]] static ns::Date beginningOfWeek(ns::Date date);
    [[nodiscard]] static ns::Date endOfWeek(ns::Date date);
    [[nodiscard]] static ns::Date beginningOfMonth(ns::Date date);
    [[nodiscard]] static ns::Date endOfMonth(ns::Date date);
    [[nodiscard]] static ns::Date beginningOfQuarter(ns::Date date);
    [[nodiscard]] static ns::Date endOfQuarter(ns::Date date);
    [[nodiscard]] static ns::Date beginningOfYear(ns::Date date);
    [[nodiscard]] static ns::Date endOfYear(ns::Date date);

    // Adds the amounts as calendar components in one step; ago subtracts them.
    [[nodiscard]] static ns::Date advance(ns::Date date, int years, int months, int weeks, int days, int hours, int minutes, int seconds);
    [[nodiscard]] static ns::Date ago(ns::Date date, int years, int months, int weeks, int days, int hours, int minutes, int seconds);
    // Replaces the named components ("era", "year", "month", "day", "hour", "minute", "second",
    // "week", "weekday", "weekdayOrdinal", "quarter") with the dictionary's integers. Unknown
    // names are ignored.
    [[nodiscard]] static ns::Date change(ns::Date date, const ns::Value::Dictionary& changes);

    [[nodiscard]] static int daysInMonth(ns::Date date);
    [[nodiscard]] static ns::Date monthsSince(ns::Date date, int months);
    [[nodiscard]] static ns::Date yearsSince(ns::Date date, int years);
    [[nodiscard]] static ns::Date yearsAgo(ns::Date date, int years);
    [[nodiscard]] static ns::Date nextMonth(ns::Date date);
    [[nodiscard]] static ns::Date prevMonth(ns::Date date);
    [[nodiscard]] static ns::Date nextWeek(ns::Date date);
    [[nodiscard]] static ns::Date nextYear(ns::Date date);
    [[nodiscard]] static ns::Date prevYear(ns::Date date);
    [[nodiscard]] static ns::Date tomorrow(ns::Date date);
    [[nodiscard]] static ns::Date yesterday(ns::Date date);

    // Compared with the current time (ns::Clock); a date equal to now is both future and past.
    [[nodiscard]] static bool future(ns::Date date);
    [[nodiscard]] static bool past(ns::Date date);
    [[nodiscard]] static bool today(ns::Date date);
};
