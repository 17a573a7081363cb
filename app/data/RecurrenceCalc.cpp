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

bool isKnownUnit(unsigned unit) { return unit == kYear || unit == kMonth || unit == kDay || unit == kWeek; }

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

// The bounds of one walk, all local midnights.
struct RecurrenceCalc::Walk {
    // The schedule's first day, and the last day a date may fall on (its end, else the window's).
    ns::Date start;
    ns::Date end;
    // The window's first and last day.
    ns::Date windowFrom;
    ns::Date windowEnd;
    // Where the walk begins: the schedule's start when keeping the window's dates (so the dates
    // stay aligned to the start), else the window's first day.
    ns::Date from;
    bool empty { false };
};

RecurrenceCalc::Walk RecurrenceCalc::planWalk(const Schedule& schedule, const Window& window) const
{
    if (schedule.incrementType == 0 && schedule.increment == 0 && schedule.position == 0)
        raise(kConfigurationException, "Recurrence Configuration is corrupt");
    if (schedule.increment == 0)
        raise(kIncrementException, "Increment is set to zero");
    if (!schedule.startDate)
        raise(kEventStartDateException, "StartDate is nil");
    if (!window.endDate)
        raise(kTargetEndDateException, "TargetEndDate is nil");

    Walk walk;
    walk.start = dateWithoutTime(*schedule.startDate);
    walk.windowEnd = dateWithoutTime(*window.endDate);
    walk.end = schedule.endDate ? dateWithoutTime(*schedule.endDate) : walk.windowEnd;
    walk.windowFrom = dateWithoutTime(window.startDate.value_or(ns::Date::now()));
    walk.from = window.filter == Filter::KeepInsideWindow ? walk.start : walk.windowFrom;
    walk.empty = walk.start > walk.windowEnd || walk.end < walk.from;
    return walk;
}

ns::Date RecurrenceCalc::advance(const Schedule& schedule, ns::Date date, int times) const
{
    const int step = static_cast<int>(std::min(schedule.increment, 100000u));
    switch (schedule.incrementType) {
    case kDay:
        return add(ns::CalendarUnit::Day, step * times, date);
    case kWeek:
        return add(ns::CalendarUnit::Day, 7 * step * times, date);
    case kMonth:
        return onMonthDay(add(ns::CalendarUnit::Month, step * times, date), schedule.position);
    default:
        return add(ns::CalendarUnit::Year, step * times, date);
    }
}

// The first date on the schedule's position at or after `from` (a known unit), or the schedule's
// start when `from` lies before it.
ns::Date RecurrenceCalc::firstOccurrence(const Schedule& schedule, ns::Date from) const
{
    const ns::Date start = dateWithoutTime(*schedule.startDate);
    if (from < start)
        return start;
    ns::Date current = from;
    if (schedule.incrementType == kMonth) {
        current = onMonthDay(from, schedule.position);
    } else if (schedule.incrementType == kWeek) {
        int weekday = m_calendar.component(ns::CalendarUnit::Weekday, from);
        int days = schedule.position == 1 ? (weekday == 1 ? 0 : 8 - weekday) : static_cast<int>(schedule.position) - weekday;
        current = add(ns::CalendarUnit::Day, days, from);
    }
    // A weekday or month day that already passed is taken from the next occurrence; the month is
    // not re-aligned here, so day 30 from 31 January is the end of February.
    if (current < from) {
        const int step = static_cast<int>(std::min(schedule.increment, 100000u));
        current = schedule.incrementType == kWeek ? add(ns::CalendarUnit::Day, 7 * step, current)
                                                  : add(static_cast<ns::CalendarUnit>(schedule.incrementType), step, current);
    }
    return current;
}

// Jumps to just before the window instead of walking every date since the start. Each walked date
// is the previous one plus a step, and for days, weeks and months that equals the first date plus k
// steps (months re-aligned to the position); years are walked (a 29 February start settles on the
// 28th, which a jump would not reproduce).
ns::Date RecurrenceCalc::jumpTowardWindow(const Schedule& schedule, ns::Date current, ns::Date windowFrom) const
{
    if (!(current < windowFrom) || schedule.incrementType == kYear)
        return current;
    const int step = static_cast<int>(std::min(schedule.increment, 100000u));
    int jumps = 0;
    if (schedule.incrementType == kMonth) {
        auto from = m_calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month, current);
        auto to = m_calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month, windowFrom);
        int months = (to.year().value_or(0) - from.year().value_or(0)) * 12 + to.month().value_or(0) - from.month().value_or(0);
        jumps = months / step - 1;
    } else {
        int days = m_calendar.components(ns::CalendarUnit::Day, current, windowFrom).day().value_or(0);
        jumps = days / (schedule.incrementType == kWeek ? 7 * step : step);
    }
    return jumps > 0 ? advance(schedule, current, jumps) : current;
}

std::vector<ns::Date> RecurrenceCalc::getRecurrences(const Schedule& schedule, const Window& window)
{
    const Walk walk = planWalk(schedule, window);
    std::vector<ns::Date> result;
    if (walk.empty)
        return result;

    const bool knownUnit = isKnownUnit(schedule.incrementType);
    ns::Date current = knownUnit ? firstOccurrence(schedule, walk.from) : walk.from;
    if (current > walk.windowEnd || current > walk.end)
        return result;
    // A unit the generator does not know never moves, so its date would repeat for ever.
    if (!knownUnit)
        raiseSanityCheck();

    const bool keepInside = window.filter == Filter::KeepInsideWindow;
    if (keepInside)
        current = jumpTowardWindow(schedule, current, walk.windowFrom);
    auto emitted = [&](ns::Date date) {
        if (!keepInside || walk.windowFrom < date)
            return true;
        return date == walk.windowFrom && walk.windowFrom == walk.start && window.start == WindowStart::FirstGeneration;
    };

    int skipped = 0;
    while (!(current > walk.windowEnd) && !(current > walk.end)) {
        if (emitted(current)) {
            if (static_cast<int>(result.size()) == kMaximumDates)
                raiseSanityCheck();
            result.push_back(current);
        } else if (++skipped > kMaximumSkippedDates) {
            raiseSanityCheck();
        }
        current = advance(schedule, current, 1);
    }
    return result;
}
