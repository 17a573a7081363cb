#include <data/RecurrenceCalc.h>

#include <foundation/Exception.h>

#include <algorithm>

namespace {

constexpr unsigned kYear = static_cast<unsigned>(ns::CalendarUnit::Year);
constexpr unsigned kMonth = static_cast<unsigned>(ns::CalendarUnit::Month);
constexpr unsigned kDay = static_cast<unsigned>(ns::CalendarUnit::Day);
constexpr unsigned kWeek = static_cast<unsigned>(ns::CalendarUnit::Week);

// Dates walked over before the window without being emitted. The walk jumps close to the window
// first, so this bound is only a guard against a calendar that stops moving.
constexpr int kMaximumSkippedDates = 100000;

[[noreturn]] void raise(const char* name, const char* reason) { throw ns::Exception(name, reason); }

[[noreturn]] void raiseSanityCheck() { raise(RecurrenceCalc::kSanityCheckException, "Recurrence algorithm has freaked out"); }

} // namespace

RecurrenceCalc::RecurrenceCalc()
    : m_dateFormatter("yyyy-MM-dd HH:mm:ss")
{ }

unsigned RecurrenceCalc::numDaysInMonth(ns::Date date)
{
    auto range = ns::Calendar::gregorian().rangeOfUnit(ns::CalendarUnit::Day, ns::CalendarUnit::Month, date);
    return range ? static_cast<unsigned>(range->length) : 31u;
}

ns::Date RecurrenceCalc::dateWithoutTime(ns::Date date) const
{
    auto c = m_timeCalendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day, date);
    ns::DateComponents day;
    day.setYear(c.year());
    day.setMonth(c.month());
    day.setDay(c.day());
    return m_timeCalendar.dateFromComponents(day).value_or(date);
}

ns::Date RecurrenceCalc::add(ns::CalendarUnit unit, int amount, ns::Date date) const
{
    auto moved = m_calendar.dateByAddingUnit(unit, amount, date);
    if (!moved)
        raiseSanityCheck();
    return *moved;
}

ns::Date RecurrenceCalc::onMonthDay(ns::Date date, unsigned position) const
{
    auto c = m_calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month, date);
    ns::DateComponents day;
    day.setYear(c.year());
    day.setMonth(c.month());
    day.setDay(static_cast<int>(std::clamp(position, 1u, numDaysInMonth(date))));
    auto result = m_calendar.dateFromComponents(day);
    if (!result)
        raiseSanityCheck();
    return *result;
}

std::vector<ns::Date> RecurrenceCalc::getRecurrences(std::optional<ns::Date> startDate, std::optional<ns::Date> endDate,
    std::optional<ns::Date> targetStartDate, std::optional<ns::Date> targetEndDate, unsigned incrementType, unsigned increment,
    unsigned position, bool filter, WindowStart windowStart)
{
    if (incrementType == 0 && increment == 0 && position == 0)
        raise(kConfigurationException, "Recurrence Configuration is corrupt");
    if (increment == 0)
        raise(kIncrementException, "Increment is set to zero");
    if (!startDate)
        raise(kEventStartDateException, "StartDate is nil");
    if (!targetEndDate)
        raise(kTargetEndDateException, "TargetEndDate is nil");

    std::vector<ns::Date> result;
    const ns::Date start = dateWithoutTime(*startDate);
    const ns::Date windowEnd = dateWithoutTime(*targetEndDate);
    if (start > windowEnd)
        return result;
    const ns::Date end = endDate ? dateWithoutTime(*endDate) : windowEnd;
    ns::Date iteration = dateWithoutTime(targetStartDate.value_or(ns::Date::now()));
    const ns::Date windowFrom = iteration;
    if (filter)
        iteration = start;
    if (end < iteration)
        return result;

    const bool knownUnit = incrementType == kYear || incrementType == kMonth || incrementType == kDay || incrementType == kWeek;
    const int step = static_cast<int>(std::min(increment, 100000u));
    auto advance = [&](ns::Date date, int times) {
        switch (incrementType) {
        case kDay:
            return add(ns::CalendarUnit::Day, step * times, date);
        case kWeek:
            return add(ns::CalendarUnit::Day, 7 * step * times, date);
        case kMonth:
            return onMonthDay(add(ns::CalendarUnit::Month, step * times, date), position);
        default:
            return add(ns::CalendarUnit::Year, step * times, date);
        }
    };

    ns::Date current = iteration;
    if (knownUnit && !(iteration < start)) {
        if (incrementType == kMonth) {
            current = onMonthDay(iteration, position);
        } else if (incrementType == kWeek) {
            int weekday = m_calendar.component(ns::CalendarUnit::Weekday, iteration);
            int days = position == 1 ? (weekday == 1 ? 0 : 8 - weekday) : static_cast<int>(position) - weekday;
            current = add(ns::CalendarUnit::Day, days, iteration);
        }
        // A weekday or month day that already passed is taken from the next occurrence; the
        // month is not re-aligned here, so day 30 from 31 January is the end of February.
        if (current < iteration) {
            current = incrementType == kWeek ? add(ns::CalendarUnit::Day, 7 * step, current)
                                             : add(static_cast<ns::CalendarUnit>(incrementType), step, current);
        }
    } else if (knownUnit) {
        current = start;
    }

    if (current > windowEnd || current > end)
        return result;
    // A unit the generator does not know never moves, so its date would repeat for ever.
    if (!knownUnit)
        raiseSanityCheck();

    // Jump to just before the window instead of walking every date since the start. Each walked
    // date is the previous one plus a step, and for days, weeks and months that equals the first
    // date plus k steps (months re-aligned to the position); years are walked (a 29 February
    // start settles on the 28th, which a jump would not reproduce).
    if (filter && current < windowFrom && incrementType != kYear) {
        int jumps = 0;
        if (incrementType == kMonth) {
            auto from = m_calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month, current);
            auto to = m_calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month, windowFrom);
            int months = (to.year().value_or(0) - from.year().value_or(0)) * 12 + to.month().value_or(0) - from.month().value_or(0);
            jumps = months / step - 1;
        } else {
            int days = m_calendar.components(ns::CalendarUnit::Day, current, windowFrom).day().value_or(0);
            jumps = days / (incrementType == kWeek ? 7 * step : step);
        }
        if (jumps > 0)
            current = advance(current, jumps);
    }

    auto emitted = [&](ns::Date date) {
        if (!filter || windowFrom < date)
            return true;
        return date == windowFrom && windowFrom == start && windowStart == WindowStart::FirstGeneration;
    };

    int skipped = 0;
    while (!(current > windowEnd) && !(current > end)) {
        if (emitted(current)) {
            if (static_cast<int>(result.size()) == kMaximumDates)
                raiseSanityCheck();
            result.push_back(current);
        } else if (++skipped > kMaximumSkippedDates) {
            raiseSanityCheck();
        }
        current = advance(current, 1);
    }
    return result;
}
