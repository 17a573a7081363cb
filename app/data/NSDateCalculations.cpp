/*
 * Computes calendar boundaries, shifted dates and simple comparisons from a given date. Boundary
 * methods split the date into fields with the thread's locale calendar, replace the day or time,
 * and build a new date through form. Shifting methods lead to advance, which adds all amounts in
 * one calendar operation and throws when no date results. The calendar is fetched from
 * FormatterCache on each call, so a changed locale or time zone takes effect at the next call.
 */
#include <data/NSDateCalculations.h>

#include <data/DateForming.h>
#include <data/FormatterCache.h>
#include <foundation/Calendar.h>
#include <foundation/Exception.h>
#include <foundation/Log.h>

#include <array>
#include <utility>

namespace {

// The fields change() starts from; whatever its dictionary does not name keeps the date's own
// value.
constexpr auto kDateFields = ns::CalendarUnit::Era | ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day
    | ns::CalendarUnit::Hour | ns::CalendarUnit::Minute | ns::CalendarUnit::Second;

using date_forming::form;

// Keeps the date's year and month and sets the given time. A day of 0 or less means the date's own
// day, which is why the day and week methods pass 0 and the month methods pass a real one.
ns::DateComponents dayAt(const ns::Calendar& calendar, ns::Date date, int day, int hour, int minute, int second)
{
    auto c = calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day, date);
    ns::DateComponents result;
    result.setYear(c.year());
    result.setMonth(c.month());
    result.setDay(day > 0 ? day : *c.day());
    result.setHour(hour);
    result.setMinute(minute);
    result.setSecond(second);
    return result;
}

ns::Date dayOfWeek(ns::Date date, int weekday, int hour, int minute, int second)
{
    // Stepping back or forward by whole days from the date's weekday keeps the wall-clock time,
    // also across a change of the clocks within the week.
    const auto& calendar = FormatterCache::current().localeCalendar();
    int current = calendar.component(ns::CalendarUnit::Weekday, date);
    // For a Wednesday (4), weekday 1 gives -3 days, the Sunday before, and weekday 7 gives +3, the
    // Saturday after. The locale's first weekday plays no part, so a Sunday always opens its week.
    auto shifted = calendar.dateByAddingUnit(ns::CalendarUnit::Day, weekday - current, date);
    // If the shift yields no date, the original day is used with the requested time.
    return form(calendar, dayAt(calendar, shifted.value_or(date), 0, hour, minute, second));
}

ns::Date quarterDay(ns::Date date, bool end)
{
    const auto& calendar = FormatterCache::current().localeCalendar();
    int month = calendar.component(ns::CalendarUnit::Month, date);
    // Quarters start in months 1, 4, 7 and 10; August (8) gives 7.
    int firstMonth = month <= 3 ? 1 : month <= 6 ? 4 : month <= 9 ? 7 : 10;
    ns::DateComponents c;
    c.setYear(calendar.component(ns::CalendarUnit::Year, date));
    if (end) {
        // Last days of March, June, September and December. February never ends a quarter, so leap
        // years do not matter. For August, firstMonth 7 gives month 9 and index (7 - 1) / 3 = 2,
        // hence 30 September.
        static constexpr std::array<int, 4> kLastDay { 31, 30, 30, 31 };
        c.setMonth(firstMonth + 2);
        c.setDay(kLastDay[static_cast<std::size_t>((firstMonth - 1) / 3)]);
        c.setHour(23);
        c.setMinute(59);
        c.setSecond(59);
    } else {
        c.setMonth(firstMonth);
        c.setDay(1);
        c.setHour(0);
        c.setMinute(0);
        c.setSecond(0);
    }
    return form(calendar, c);
}

} // namespace

ns::Date NSDateCalculations::dateWithYear(int year, int month, int day, int hour, int minute, int second)
{
    return form(FormatterCache::current().localeCalendar(), date_forming::components(year, month, day, hour, minute, second));
}

ns::Date NSDateCalculations::createDate(int year, int month, int day, int hour, int minute, int second)
{
    ns::log("createDate:month:day:hour:minute:second has been deprecated. Use dateWithYear:month:day:hour:minute:second");
    return dateWithYear(year, month, day, hour, minute, second);
}

ns::Date NSDateCalculations::beginningOfDay(ns::Date date)
{
    const auto& calendar = FormatterCache::current().localeCalendar();
    return form(calendar, dayAt(calendar, date, 0, 0, 0, 0));
}

ns::Date NSDateCalculations::endOfDay(ns::Date date)
{
    // The end is the last whole second, 23:59:59, not the next midnight; the week, month, quarter
    // and year ends follow the same convention.
    const auto& calendar = FormatterCache::current().localeCalendar();
    return form(calendar, dayAt(calendar, date, 0, 23, 59, 59));
}

ns::Date NSDateCalculations::beginningOfWeek(ns::Date date) { return dayOfWeek(date, 1, 0, 0, 0); }

ns::Date NSDateCalculations::endOfWeek(ns::Date date) { return dayOfWeek(date, 7, 23, 59, 59); }

ns::Date NSDateCalculations::beginningOfMonth(ns::Date date)
{
    const auto& calendar = FormatterCache::current().localeCalendar();
    return form(calendar, dayAt(calendar, date, 1, 0, 0, 0));
}

ns::Date NSDateCalculations::endOfMonth(ns::Date date)
{
    const auto& calendar = FormatterCache::current().localeCalendar();
    // The month's length serves as its last day: 29 in a leap February, otherwise 28.
    return form(calendar, dayAt(calendar, date, daysInMonth(date), 23, 59, 59));
}

ns::Date NSDateCalculations::beginningOfQuarter(ns::Date date) { return quarterDay(date, false); }

ns::Date NSDateCalculations::endOfQuarter(ns::Date date) { return quarterDay(date, true); }

ns::Date NSDateCalculations::beginningOfYear(ns::Date date)
{
    return dateWithYear(FormatterCache::current().localeCalendar().component(ns::CalendarUnit::Year, date), 1, 1, 0, 0, 0);
}

ns::Date NSDateCalculations::endOfYear(ns::Date date)
{
    return dateWithYear(FormatterCache::current().localeCalendar().component(ns::CalendarUnit::Year, date), 12, 31, 23, 59, 59);
}

// Amounts may be negative. Weeks go in as WeekOfYear, separately from days, so both can be given
// together.
ns::Date NSDateCalculations::advance(ns::Date date, int years, int months, int weeks, int days, int hours, int minutes, int seconds)
{
    ns::DateComponents c;
    c.setYear(years);
    c.setMonth(months);
    c.setWeekOfYear(weeks);
    c.setDay(days);
    c.setHour(hours);
    c.setMinute(minutes);
    c.setSecond(seconds);
    auto result = FormatterCache::current().localeCalendar().dateByAddingComponents(c, date);
    // Unlike dayOfWeek, which falls back to the original date, a failed addition is reported with
    // the requested amounts in the message.
    if (!result)
        throw ns::Exception(ns::Exception::kRangeException, "Date out of range: " + c.description());
    return *result;
}

ns::Date NSDateCalculations::ago(ns::Date date, int years, int months, int weeks, int days, int hours, int minutes, int seconds)
{
    // Every sign is flipped, so a negative amount moves forward in time.
    return advance(date, -years, -months, -weeks, -days, -hours, -minutes, -seconds);
}

ns::Date NSDateCalculations::change(ns::Date date, const ns::Value::Dictionary& changes)
{
    static constexpr std::array<std::pair<const char*, ns::CalendarUnit>, 11> kNames { {
        { "era", ns::CalendarUnit::Era },
        { "year", ns::CalendarUnit::Year },
        { "month", ns::CalendarUnit::Month },
        { "day", ns::CalendarUnit::Day },
        { "hour", ns::CalendarUnit::Hour },
        { "minute", ns::CalendarUnit::Minute },
        { "second", ns::CalendarUnit::Second },
        { "week", ns::CalendarUnit::WeekOfYear },
        { "weekday", ns::CalendarUnit::Weekday },
        { "weekdayOrdinal", ns::CalendarUnit::WeekdayOrdinal },
        { "quarter", ns::CalendarUnit::Quarter },
    } };
    const auto& calendar = FormatterCache::current().localeCalendar();
    auto c = calendar.components(kDateFields, date);
    for (const auto& [key, value] : changes) {
        // Names match exactly, including case. Values are converted to integers and set without a
        // range check here, before form builds the date from all fields together.
        for (const auto& [name, unit] : kNames) {
            if (key == name)
                c.setValue(static_cast<int>(value.toInteger()), unit);
        }
    }
    return form(calendar, c);
}

int NSDateCalculations::daysInMonth(ns::Date date)
{
    auto range = FormatterCache::current().localeCalendar().rangeOfUnit(ns::CalendarUnit::Day, ns::CalendarUnit::Month, date);
    // 31 is the fallback when the calendar reports no range.
    return range ? range->length : 31;
}

// Month steps are not always reversible: a day the target month lacks becomes its last day, so 31
// January plus one month is the end of February, and one month back from there is 28 or 29
// January.
ns::Date NSDateCalculations::monthsSince(ns::Date date, int months) { return advance(date, 0, months, 0, 0, 0, 0, 0); }

ns::Date NSDateCalculations::yearsSince(ns::Date date, int years) { return advance(date, years, 0, 0, 0, 0, 0, 0); }

ns::Date NSDateCalculations::yearsAgo(ns::Date date, int years) { return ago(date, years, 0, 0, 0, 0, 0, 0); }

ns::Date NSDateCalculations::nextMonth(ns::Date date) { return monthsSince(date, 1); }

ns::Date NSDateCalculations::prevMonth(ns::Date date) { return monthsSince(date, -1); }

// One calendar week, so the wall-clock time is kept across a clock change, unlike adding 7 times
// 24 hours.
ns::Date NSDateCalculations::nextWeek(ns::Date date) { return advance(date, 0, 0, 1, 0, 0, 0, 0); }

ns::Date NSDateCalculations::nextYear(ns::Date date) { return yearsSince(date, 1); }

ns::Date NSDateCalculations::prevYear(ns::Date date) { return yearsAgo(date, 1); }

ns::Date NSDateCalculations::tomorrow(ns::Date date) { return advance(date, 0, 0, 0, 1, 0, 0, 0); }

ns::Date NSDateCalculations::yesterday(ns::Date date) { return advance(date, 0, 0, 0, -1, 0, 0, 0); }

bool NSDateCalculations::future(ns::Date date) { return date >= ns::Date::now(); }

bool NSDateCalculations::past(ns::Date date) { return date <= ns::Date::now(); }

bool NSDateCalculations::today(ns::Date date)
{
    // Read once so that both bounds belong to the same day even if midnight passes between the two
    // calls. Both bounds are inclusive.
    auto now = ns::Date::now();
    return date >= beginningOfDay(now) && date <= endOfDay(now);
}
