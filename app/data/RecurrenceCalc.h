#pragma once

#include <foundation/Calendar.h>
#include <foundation/Date.h>
#include <foundation/DateFormatter.h>

#include <optional>
#include <vector>

// Turns the schedule of one recurring transaction (start, optional end, a calendar unit, a step
// of N units and a position inside the unit) into the local midnights on which a transaction
// falls inside a window of dates. Stateless between calls apart from its calendars; each user
// makes one for a job, on one thread. A bad schedule raises a named ns::Exception (below), which
// its users catch to switch the schedule off.
//
// Codes: unit 16 day, 256 week, 8 month, 4 year (the calendar-unit values); position is the
// weekday (1 Sunday to 7 Saturday) of a weekly schedule or the day of the month (1 to 31, clamped
// to the month's length) of a monthly one.
class RecurrenceCalc {
public:
    static constexpr const char* kConfigurationException = "ConfigurationException";
    static constexpr const char* kIncrementException = "IncrementException";
    static constexpr const char* kEventStartDateException = "EventStartDateException";
    static constexpr const char* kTargetEndDateException = "TargetEndDateException";
    static constexpr const char* kSanityCheckException = "SanityCheckException";

    // At most this many dates come out of one call; a window that would hold more raises
    // kSanityCheckException (the caller generates a long span in several windows).
    static constexpr int kMaximumDates = 1459;

    // How the window start is read when filtering. A schedule's first generation passes its start
    // date with FirstGeneration; every later one passes its lastExecution with AfterLastExecution.
    enum class WindowStart {
        // A schedule's first generation: the window opens at the schedule's start, whose own day
        // is emitted (dates before it are not).
        FirstGeneration,
        // A schedule generated before: the window opens after its last execution, exclusive, so a
        // day that was generated already is never emitted again, not even the start day.
        AfterLastExecution,
    };

    // What `getRecurrences` keeps of the walk. KeepInsideWindow: only the dates inside the window
    // (its start read as `Window::start` says, its end inclusive, never past the schedule's end).
    // FromWindowStart: every aligned date from the window start up to the window end.
    enum class Filter {
        KeepInsideWindow,
        FromWindowStart,
    };

    // One recurring transaction's rule as it is stored: start (required), optional end, the unit
    // code, a step of N units and the position inside the unit.
    struct Schedule {
        std::optional<ns::Date> startDate;
        std::optional<ns::Date> endDate;
        unsigned incrementType { 0 };
        unsigned increment { 0 };
        unsigned position { 0 };
    };

    // The span asked for: a start (today when null) and a required end.
    struct Window {
        std::optional<ns::Date> startDate;
        std::optional<ns::Date> endDate;
        Filter filter { Filter::KeepInsideWindow };
        WindowStart start { WindowStart::FirstGeneration };
    };

    RecurrenceCalc();

    // The schedule's dates inside the window, ascending, as `Filter` says. The walk starts at the
    // first occurrence at or after the window start, so an old schedule costs no more than a new
    // one. Raises ConfigurationException (unit, step and position all 0), IncrementException (step
    // 0), EventStartDateException (no start), TargetEndDateException (no window end) and
    // SanityCheckException (more than kMaximumDates dates, or a unit the generator does not know
    // whose first date lies in the window).
    [[nodiscard]] std::vector<ns::Date> getRecurrences(const Schedule& schedule, const Window& window);

    // The number of days of the date's month.
    [[nodiscard]] static unsigned numDaysInMonth(ns::Date date);
    // 00:00:00 of the date's day.
    [[nodiscard]] ns::Date dateWithoutTime(ns::Date date) const;
    [[nodiscard]] static bool isEarlierThanDate(ns::Date a, ns::Date b) { return a.earlierDate(b) == a; }
    [[nodiscard]] static bool isLaterThanDate(ns::Date a, ns::Date b) { return a.laterDate(b) == a; }

private:
    struct Walk;

    [[nodiscard]] Walk planWalk(const Schedule& schedule, const Window& window) const;
    [[nodiscard]] ns::Date firstOccurrence(const Schedule& schedule, ns::Date from) const;
    [[nodiscard]] ns::Date advance(const Schedule& schedule, ns::Date date, int times) const;
    [[nodiscard]] ns::Date jumpTowardWindow(const Schedule& schedule, ns::Date current, ns::Date windowFrom) const;
    [[nodiscard]] ns::Date add(ns::CalendarUnit unit, int amount, ns::Date date) const;
    // The monthly date of `date`'s month on `position`, clamped to the month's length.
    [[nodiscard]] ns::Date onMonthDay(ns::Date date, unsigned position) const;

    ns::Calendar m_calendar;
    ns::Calendar m_timeCalendar;
    ns::DateFormatter m_dateFormatter;
};
