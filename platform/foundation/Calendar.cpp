/*
 * Calendar arithmetic in the Gregorian calendar on top of ICU: splitting a date into fields,
 * building a date from fields, adding and subtracting, and finding the span of a day, week, month
 * or other unit. The dates share one ICU calendar held by Impl, so a method first moves it to its
 * input date, or clears it, then reads, sets or steps fields and takes the answer from where it
 * ends up. Nothing depends on the position a previous call left behind. Because const methods move
 * that calendar too, one Calendar object must not be used by two threads at once without a lock.
 */
#include <foundation/Calendar.h>

#include <foundation/Exception.h>
#include <foundation/ICUSupport.h>

#include <unicode/gregocal.h>

#include <cmath>

namespace ns {

struct Calendar::Impl {
    Locale locale;
    TimeZone zone;
    // Empty means that the locale's own week rule applies. The choice is kept here as well as in
    // the ICU calendar so that rebuild() can put it back after a change of locale.
    std::optional<int> firstWeekday;
    std::optional<int> minimumDays;
    // ICU calendars keep the date being worked on as state, so even reading needs a mutable one.
    mutable std::unique_ptr<icu::Calendar> calendar;

    Impl(Locale l, TimeZone z)
        : locale(std::move(l))
        , zone(std::move(z))
    {
        rebuild();
    }
    // Cloning gives the copy its own ICU calendar with the same settings; a shared one would let
    // work on one copy move the date under the other.
    Impl(const Impl& other)
        : locale(other.locale)
        , zone(other.zone)
        , firstWeekday(other.firstWeekday)
        , minimumDays(other.minimumDays)
        , calendar(other.calendar->clone())
    { }

    // Makes a fresh ICU calendar from the locale and zone, which brings in the locale's week
    // rules, then lays the explicit week settings over them. The order matters: the settings
    // belong to the new calendar object, so they can only be applied once it is in place.
    void rebuild()
    {
        UErrorCode status = U_ZERO_ERROR;
        // ICU's constructor takes ownership of the zone pointer, hence the clone.
        auto gregorian = std::make_unique<icu::GregorianCalendar>(icu_support::toICU(zone).clone(), icu_support::toICU(locale), status);
        if (U_FAILURE(status))
            throw Exception(Exception::kInternalInconsistencyException, "Calendar: ICU cannot make a Gregorian calendar");
        calendar = std::move(gregorian);
        // Lenient means that out-of-range fields carry over instead of failing: 30 February 2024
        // becomes 1 March.
        calendar->setLenient(true);
        if (firstWeekday)
            calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
        if (minimumDays)
            calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*minimumDays));
    }

    // Puts the inner calendar at the date; false when ICU refuses it.
    bool at(Date date) const
    {
        // NaN and infinities have no calendar fields, so they are turned away before ICU has to
        // convert them.
        if (!std::isfinite(date.timeIntervalSinceReferenceDate()))
            return false;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(icu_support::toUDate(date), status);
        return U_SUCCESS(status);
    }

    // A failed read gives 0, which callers cannot tell from a real 0 such as January or midnight.
    int get(UCalendarDateFields field) const
    {
        UErrorCode status = U_ZERO_ERROR;
        int value = calendar->get(field, status);
        return U_SUCCESS(status) ? value : 0;
    }

    // Reading the time is what makes ICU resolve fields set since the last read, so this is also
    // where a bad combination of fields shows up as nullopt.
    std::optional<Date> time() const
    {
        UErrorCode status = U_ZERO_ERROR;
        UDate millis = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return icu_support::fromUDate(millis);
    }

    // Only sets fields; the new instant is worked out at the next read. The date fields are left
    // as they were, so the calendar stays on the same day in its own zone.
    void startOfDay() const
    {
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
    }

    // Days from the week's first day to the calendar's current day (0..6).
    int daysIntoWeek() const { return (get(UCAL_DAY_OF_WEEK) - calendar->getFirstDayOfWeek() + 7) % 7; }
};

namespace {

// These three units name different ways of numbering weeks, but as a containing span each is the
// same seven days.
bool isWeekUnit(CalendarUnit unit)
{
    return unit == CalendarUnit::Week || unit == CalendarUnit::WeekOfYear || unit == CalendarUnit::WeekOfMonth;
}

// Units that map straight onto one ICU field.
std::optional<UCalendarDateFields> icuField(CalendarUnit unit)
{
    switch (unit) {
    case CalendarUnit::Era:
        return UCAL_ERA;
    case CalendarUnit::Year:
        return UCAL_YEAR;
    case CalendarUnit::Month:
        return UCAL_MONTH;
    case CalendarUnit::Day:
        return UCAL_DATE;
    case CalendarUnit::Hour:
        return UCAL_HOUR_OF_DAY;
    case CalendarUnit::Minute:
        return UCAL_MINUTE;
    case CalendarUnit::Second:
        return UCAL_SECOND;
    case CalendarUnit::Week:
    case CalendarUnit::WeekOfYear:
        return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::Weekday:
        return UCAL_DAY_OF_WEEK;
    case CalendarUnit::WeekdayOrdinal:
        return UCAL_DAY_OF_WEEK_IN_MONTH;
    case CalendarUnit::WeekOfMonth:
        return UCAL_WEEK_OF_MONTH;
    case CalendarUnit::YearForWeekOfYear:
        return UCAL_YEAR_WOY;
    // Quarter and Nanosecond end up here because ICU has no field for them; components() computes
    // them itself.
    default:
        return std::nullopt;
    }
}

// The units components() walks through. Apart from Quarter and Nanosecond, each entry must have a
// case in icuField(), since the loop dereferences its result unchecked.
constexpr CalendarUnit kAllUnits[] = { CalendarUnit::Era, CalendarUnit::Year, CalendarUnit::Month, CalendarUnit::Day, CalendarUnit::Hour,
    CalendarUnit::Minute, CalendarUnit::Second, CalendarUnit::Week, CalendarUnit::Weekday, CalendarUnit::WeekdayOrdinal,
    CalendarUnit::Quarter, CalendarUnit::WeekOfMonth, CalendarUnit::WeekOfYear, CalendarUnit::YearForWeekOfYear, CalendarUnit::Nanosecond };

// ICU's lenient calendar silently wraps fields far beyond its range (year 2,000,000,000 comes
// out as some year near 932,000), so such fields are refused before ICU sees them. The limits
// keep every result within about a million years.
bool withinLimits(const DateComponents& components)
{
    struct Limit {
        CalendarUnit unit;
        long long magnitude;
    };
    // Each magnitude is roughly a million years in its own unit, such as 12,000,000 months or
    // 52,000,000 weeks. Hours and smaller need no entry: even the largest 32-bit count of hours is
    // only about 245,000 years.
    constexpr Limit kLimits[] = {
        { CalendarUnit::Year, 1'000'000 },
        { CalendarUnit::YearForWeekOfYear, 1'000'000 },
        { CalendarUnit::Quarter, 4'000'000 },
        { CalendarUnit::Month, 12'000'000 },
        { CalendarUnit::Week, 52'000'000 },
        { CalendarUnit::WeekOfYear, 52'000'000 },
        { CalendarUnit::WeekOfMonth, 52'000'000 },
        { CalendarUnit::WeekdayOrdinal, 52'000'000 },
        { CalendarUnit::Day, 365'000'000 },
        { CalendarUnit::Weekday, 365'000'000 },
    };
    for (const auto& limit : kLimits) {
        // A field that is not set passes, and a value exactly at the limit is still accepted.
        auto value = components.value(limit.unit);
        if (value && (*value > limit.magnitude || *value < -limit.magnitude))
            return false;
    }
    return true;
}

} // namespace

Calendar::Calendar()
    : m_impl(std::make_unique<Impl>(Locale::current(), TimeZone::local()))
{ }
Calendar::Calendar(const Calendar& other)
    : m_impl(std::make_unique<Impl>(*other.m_impl))
{ }
Calendar& Calendar::operator=(const Calendar& other)
{
    // The copy is complete before the old Impl is released, so an exception while copying leaves
    // this calendar unchanged.
    if (this != &other)
        m_impl = std::make_unique<Impl>(*other.m_impl);
    return *this;
}
// A moved-from calendar has no Impl: it may be destroyed or assigned to, but any other call on it
// would dereference null. The moves and the destructor are defined here because destroying the
// Impl needs its full type.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

const Locale& Calendar::locale() const { return m_impl->locale; }

void Calendar::setLocale(Locale locale)
{
    if (locale == m_impl->locale)
        return;
    // The week rules come from the locale when the ICU calendar is made, so a new locale needs a
    // rebuild; explicit week settings survive it.
    m_impl->locale = std::move(locale);
    m_impl->rebuild();
}

const TimeZone& Calendar::timeZone() const { return m_impl->zone; }

void Calendar::setTimeZone(TimeZone zone)
{
    m_impl->zone = std::move(zone);
    // The zone can be swapped in place, since it has no bearing on the week rules. ICU copies the
    // zone it is given here, unlike in the constructor used by rebuild().
    m_impl->calendar->setTimeZone(icu_support::toICU(m_impl->zone));
}

// Asks ICU rather than the stored override, so the locale's default is reported when nothing was
// set. Days count from 1 for Sunday to 7 for Saturday.
int Calendar::firstWeekday() const { return m_impl->calendar->getFirstDayOfWeek(); }

void Calendar::setFirstWeekday(int weekday)
{
    if (weekday < 1 || weekday > 7)
        throw Exception(Exception::kInvalidArgumentException, "Calendar: first weekday must be 1 to 7");
    // Stored for later rebuilds and applied to the present calendar; doing only one would either
    // lose the setting at the next setLocale() or delay it until then.
    m_impl->firstWeekday = weekday;
    m_impl->calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
}

int Calendar::minimumDaysInFirstWeek() const { return m_impl->calendar->getMinimalDaysInFirstWeek(); }

void Calendar::setMinimumDaysInFirstWeek(int days)
{
    // With 1, the week holding 1 January is week 1; with 4 and Monday as first weekday, the
    // numbering is that of ISO 8601.
    if (days < 1 || days > 7)
        throw Exception(Exception::kInvalidArgumentException, "Calendar: minimum days in first week must be 1 to 7");
    m_impl->minimumDays = days;
    m_impl->calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(days));
}

DateComponents Calendar::components(CalendarUnit units, Date date) const
{
    DateComponents result;
    // A date ICU cannot take gives components with no field set, not an error.
    if (!m_impl->at(date))
        return result;
    for (CalendarUnit unit : kAllUnits) {
        if (!hasUnit(units, unit))
            continue;
        if (unit == CalendarUnit::Quarter) {
            // ICU months start at 0, so August is 7, and 7 / 3 + 1 gives quarter 3.
            result.setQuarter(m_impl->get(UCAL_MONTH) / 3 + 1);
        } else if (unit == CalendarUnit::Nanosecond) {
            double seconds = date.timeIntervalSinceReferenceDate();
            // Taking the floor keeps the fraction positive before the reference date: -0.25 s
            // gives 0.75, so 750,000,000. The remainder turns a fraction that rounds up to a full
            // 1,000,000,000 into 0, keeping the field in range.
            result.setNanosecond(static_cast<int>(std::llround((seconds - std::floor(seconds)) * 1e9) % 1000000000));
        } else {
            int value = m_impl->get(*icuField(unit));
            result.setValue(unit == CalendarUnit::Month ? value + 1 : value, unit);
        }
    }
    return result;
}

// A unit that could not be worked out reads as 0; use components() where that must be told apart
// from a real 0.
int Calendar::component(CalendarUnit unit, Date date) const { return components(unit, date).value(unit).value_or(0); }

std::optional<Date> Calendar::dateFromComponents(const DateComponents& components) const
{
    if (!withinLimits(components))
        return std::nullopt;
    auto& calendar = *m_impl->calendar;
    // Clearing drops all fields from earlier calls, so that only the ones set below take part in
    // the resolution.
    calendar.clear();
    auto set = [&](CalendarUnit unit, UCalendarDateFields field, int offset = 0) {
        // A missing component leaves its ICU field unset, so it does not compete with those that
        // were given.
        if (auto value = components.value(unit))
            calendar.set(field, *value + offset);
    };
    // ICU resolves competing fields by which was set last: week fields go before year, month and
    // day when a day is given (so the day decides), after them otherwise (so "year, week 12,
    // weekday 2" finds that Monday).
    auto setWeekFields = [&] {
        set(CalendarUnit::YearForWeekOfYear, UCAL_YEAR_WOY);
        set(CalendarUnit::Week, UCAL_WEEK_OF_YEAR);
        set(CalendarUnit::WeekOfYear, UCAL_WEEK_OF_YEAR);
        set(CalendarUnit::WeekOfMonth, UCAL_WEEK_OF_MONTH);
        set(CalendarUnit::WeekdayOrdinal, UCAL_DAY_OF_WEEK_IN_MONTH);
        set(CalendarUnit::Weekday, UCAL_DAY_OF_WEEK);
    };
    bool dayGiven = components.day().has_value();
    set(CalendarUnit::Era, UCAL_ERA);
    if (dayGiven)
        setWeekFields();
    // A cleared ICU calendar would otherwise fall back to 1970. With a week-based year given, the
    // plain year stays unset so that it cannot override it.
    if (!components.year() && !components.yearForWeekOfYear())
        calendar.set(UCAL_YEAR, 1);
    set(CalendarUnit::Year, UCAL_YEAR);
    set(CalendarUnit::Month, UCAL_MONTH, -1);
    set(CalendarUnit::Day, UCAL_DATE);
    if (!dayGiven)
        setWeekFields();
    // The time of day defaults to midnight. Values past the range carry over, so hour 25 is 01:00
    // on the next day.
    calendar.set(UCAL_HOUR_OF_DAY, components.hour().value_or(0));
    calendar.set(UCAL_MINUTE, components.minute().value_or(0));
    calendar.set(UCAL_SECOND, components.second().value_or(0));
    calendar.set(UCAL_MILLISECOND, 0);
    auto date = m_impl->time();
    // Added after the fields are resolved, because ICU's finest field is the millisecond.
    if (date && components.nanosecond())
        date = date->addingTimeInterval(*components.nanosecond() / 1e9);
    return date;
}

std::optional<Date> Calendar::dateByAddingComponents(const DateComponents& components, Date date, Options options) const
{
    if (!withinLimits(components))
        return std::nullopt;
    if (!m_impl->at(date))
        return std::nullopt;
    auto& calendar = *m_impl->calendar;
    // Rolling changes a field without carrying into larger ones: 31 December plus one day becomes
    // 1 December of the same year, where adding gives 1 January of the next.
    bool wrap = options == Options::WrapComponents;
    // One status serves all the steps. An error code stays set through later ICU calls, so the
    // single check after the last step catches a failure in any of them.
    UErrorCode status = U_ZERO_ERROR;
    auto add = [&](UCalendarDateFields field, std::optional<int> amount, int factor = 1) {
        if (!amount || *amount == 0)
            return;
        if (wrap)
            calendar.roll(field, *amount * factor, status);
        else
            calendar.add(field, *amount * factor, status);
    };
    // Largest unit first, as people count: 31 January + 1 month + 1 day = 1 March (via 28 February).
    add(UCAL_ERA, components.era());
    add(UCAL_YEAR, components.year());
    add(UCAL_YEAR_WOY, components.yearForWeekOfYear());
    // A quarter is three months. The limit of 4,000,000 quarters keeps the product at 12,000,000
    // months, far from overflowing an int.
    add(UCAL_MONTH, components.quarter(), 3);
    add(UCAL_MONTH, components.month());
    add(UCAL_WEEK_OF_YEAR, components.week());
    add(UCAL_WEEK_OF_YEAR, components.weekOfYear());
    add(UCAL_WEEK_OF_MONTH, components.weekOfMonth());
    add(UCAL_DAY_OF_WEEK_IN_MONTH, components.weekdayOrdinal());
    add(UCAL_DATE, components.day());
    add(UCAL_DAY_OF_WEEK, components.weekday());
    // When adding, days and larger units keep the wall-clock time, while hours and smaller add
    // elapsed time. Across a spring clock change, one day can therefore be 23 hours, and adding 24
    // hours lands an hour later on the clock.
    add(UCAL_HOUR_OF_DAY, components.hour());
    add(UCAL_MINUTE, components.minute());
    add(UCAL_SECOND, components.second());
    if (U_FAILURE(status))
        return std::nullopt;
    auto result = m_impl->time();
    if (result && components.nanosecond())
        result = result->addingTimeInterval(*components.nanosecond() / 1e9);
    return result;
}

std::optional<Date> Calendar::dateByAddingUnit(CalendarUnit unit, int value, Date date, Options options) const
{
    // Goes through the same limits and steps as a set of several components, so both ways of
    // adding agree.
    DateComponents components;
    components.setValue(value, unit);
    return dateByAddingComponents(components, date, options);
}

// The difference between two dates, spread over the requested units. Each step counts how many
// whole units fit and moves the calendar forward by that many, so the next unit only sees the
// remainder; hence the order from largest to smallest. From 10 January to 15 March 2023, months
// and days give 2 and 5, while days alone give 64. The numbers are negative when the second date
// is the earlier one.
DateComponents Calendar::components(CalendarUnit units, Date from, Date to) const
{
    DateComponents result;
    if (!m_impl->at(from))
        return result;
    auto& calendar = *m_impl->calendar;
    UDate target = icu_support::toUDate(to);
    auto difference = [&](CalendarUnit unit, UCalendarDateFields field) {
        UErrorCode status = U_ZERO_ERROR;
        int value = calendar.fieldDifference(target, field, status);
        // A unit that fails stays unset while the others are still filled in.
        if (U_SUCCESS(status))
            result.setValue(value, unit);
    };
    if (hasUnit(units, CalendarUnit::Year))
        difference(CalendarUnit::Year, UCAL_YEAR);
    if (hasUnit(units, CalendarUnit::Month))
        difference(CalendarUnit::Month, UCAL_MONTH);
    for (CalendarUnit unit : { CalendarUnit::WeekOfYear, CalendarUnit::Week, CalendarUnit::WeekOfMonth }) {
        if (hasUnit(units, unit)) {
            difference(unit, UCAL_WEEK_OF_YEAR);
            // Only the first requested week unit gets the count. The calendar has already moved
            // past those weeks, so a second one would come out as 0.
            break;
        }
    }
    if (hasUnit(units, CalendarUnit::Day))
        difference(CalendarUnit::Day, UCAL_DATE);
    if (hasUnit(units, CalendarUnit::Hour))
        difference(CalendarUnit::Hour, UCAL_HOUR_OF_DAY);
    if (hasUnit(units, CalendarUnit::Minute))
        difference(CalendarUnit::Minute, UCAL_MINUTE);
    if (hasUnit(units, CalendarUnit::Second))
        difference(CalendarUnit::Second, UCAL_SECOND);
    if (hasUnit(units, CalendarUnit::Nanosecond)) {
        UErrorCode status = U_ZERO_ERROR;
        double reached = calendar.getTime(status);
        // The calendar now stands at the point reached by the units above, and the rest is in
        // milliseconds: with seconds requested, 250 ms left over becomes 250,000,000.
        if (U_SUCCESS(status))
            result.setNanosecond(static_cast<int>(std::llround((target - reached) * 1e6)));
    }
    return result;
}

// Which values the smaller unit can take within the larger one around the date, as a first value
// and a count. A pair not handled below gives nullopt.
std::optional<Calendar::Range> Calendar::rangeOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const
{
    if (!m_impl->at(date))
        return std::nullopt;
    auto& calendar = *m_impl->calendar;
    auto actual = [&](UCalendarDateFields field) -> std::optional<Range> {
        UErrorCode status = U_ZERO_ERROR;
        int minimum = calendar.getActualMinimum(field, status);
        int maximum = calendar.getActualMaximum(field, status);
        if (U_FAILURE(status))
            return std::nullopt;
        // The count includes both ends: February 2024 runs from 1 to 29, so the result is 1 and
        // 29.
        return Range { minimum, maximum - minimum + 1 };
    };
    bool inWeek = isWeekUnit(larger);
    switch (smaller) {
    case CalendarUnit::Day:
        if (larger == CalendarUnit::Month)
            return actual(UCAL_DATE);
        if (larger == CalendarUnit::Year)
            return actual(UCAL_DAY_OF_YEAR);
        break;
    case CalendarUnit::Weekday:
        if (inWeek)
            return Range { 1, 7 };
        break;
    case CalendarUnit::Month:
        if (larger == CalendarUnit::Year)
            return Range { 1, 12 };
        // Months are numbered within the year, not the quarter: August is 7 in ICU, 7 / 3 * 3 + 1
        // is 7, so the range is July to September.
        if (larger == CalendarUnit::Quarter)
            return Range { m_impl->get(UCAL_MONTH) / 3 * 3 + 1, 3 };
        break;
    case CalendarUnit::WeekOfMonth:
        if (larger == CalendarUnit::Month)
            return actual(UCAL_WEEK_OF_MONTH);
        break;
    case CalendarUnit::Week:
    case CalendarUnit::WeekOfYear:
        if (larger == CalendarUnit::Year)
            return actual(UCAL_WEEK_OF_YEAR);
        if (larger == CalendarUnit::Month)
            return actual(UCAL_WEEK_OF_MONTH);
        break;
    case CalendarUnit::Hour:
        // These are the hour numbers a clock can show, so the answer stays 24 even on a day
        // shortened or lengthened by a clock change.
        if (larger == CalendarUnit::Day || larger == CalendarUnit::Weekday)
            return Range { 0, 24 };
        break;
    case CalendarUnit::Minute:
        if (larger == CalendarUnit::Hour)
            return Range { 0, 60 };
        break;
    case CalendarUnit::Second:
        if (larger == CalendarUnit::Minute)
            return Range { 0, 60 };
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The position of the smaller unit within the larger one, counted from 1; nullopt for a pair not
// handled below.
std::optional<int> Calendar::ordinalityOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const
{
    if (!m_impl->at(date))
        return std::nullopt;
    auto get = [&](UCalendarDateFields field) { return m_impl->get(field); };
    bool inWeek = isWeekUnit(larger);
    switch (smaller) {
    case CalendarUnit::Day:
    case CalendarUnit::Weekday:
        // With Monday (2) as first weekday, Wednesday (4) is two days in and gives 3, and Sunday
        // (1) gives (1 - 2 + 7) % 7 + 1 = 7.
        if (inWeek)
            return m_impl->daysIntoWeek() + 1;
        // Which occurrence of its weekday the date is: the 15th is always a third one. This has to
        // come before the plain month test, which would answer with the day of the month.
        if (smaller == CalendarUnit::Weekday && larger == CalendarUnit::Month)
            return get(UCAL_DAY_OF_WEEK_IN_MONTH);
        if (larger == CalendarUnit::Month)
            return get(UCAL_DATE);
        if (larger == CalendarUnit::Year)
            return get(UCAL_DAY_OF_YEAR);
        break;
    case CalendarUnit::Month:
        if (larger == CalendarUnit::Year)
            return get(UCAL_MONTH) + 1;
        // August is 7 in ICU, and 7 % 3 + 1 makes it the second month of its quarter.
        if (larger == CalendarUnit::Quarter)
            return get(UCAL_MONTH) % 3 + 1;
        break;
    case CalendarUnit::Quarter:
        if (larger == CalendarUnit::Year)
            return get(UCAL_MONTH) / 3 + 1;
        break;
    case CalendarUnit::Week:
    case CalendarUnit::WeekOfYear:
    case CalendarUnit::WeekOfMonth:
        if (larger == CalendarUnit::Month)
            return get(UCAL_WEEK_OF_MONTH);
        if (larger == CalendarUnit::Year)
            return get(UCAL_WEEK_OF_YEAR);
        break;
    case CalendarUnit::Year:
        if (larger == CalendarUnit::Era)
            return get(UCAL_YEAR);
        break;
    case CalendarUnit::Hour:
        // Hours, minutes and seconds start at 0 on the clock but ordinals at 1, so 00:30 lies in
        // hour 1.
        if (larger == CalendarUnit::Day)
            return get(UCAL_HOUR_OF_DAY) + 1;
        break;
    case CalendarUnit::Minute:
        if (larger == CalendarUnit::Hour)
            return get(UCAL_MINUTE) + 1;
        break;
    case CalendarUnit::Second:
        if (larger == CalendarUnit::Minute)
            return get(UCAL_SECOND) + 1;
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The start and length in seconds of the unit that holds the date. Day and larger units move the
// calendar to the unit's first midnight, read it, step to the next unit and read again; hours and
// smaller are computed directly from the date.
std::optional<Calendar::Interval> Calendar::rangeOfUnit(CalendarUnit unit, Date date) const
{
    if (!m_impl->at(date))
        return std::nullopt;
    auto& calendar = *m_impl->calendar;
    UErrorCode status = U_ZERO_ERROR;
    // One day is the default step, which the Day and Weekday cases use as it stands.
    UCalendarDateFields step = UCAL_DATE;
    int stepAmount = 1;
    switch (unit) {
    case CalendarUnit::Year:
        m_impl->startOfDay();
        // ICU lets the most recently set field decide, so the day of the year wins over the month
        // and day still held from the date.
        calendar.set(UCAL_DAY_OF_YEAR, 1);
        step = UCAL_YEAR;
        break;
    case CalendarUnit::Quarter:
        m_impl->startOfDay();
        calendar.set(UCAL_MONTH, m_impl->get(UCAL_MONTH) / 3 * 3);
        // Month and day are both set before anything is read back. On 31 May, a read in between
        // would see 31 April and carry it over into 1 May.
        calendar.set(UCAL_DATE, 1);
        step = UCAL_MONTH;
        stepAmount = 3;
        break;
    case CalendarUnit::Month:
        m_impl->startOfDay();
        calendar.set(UCAL_DATE, 1);
        step = UCAL_MONTH;
        break;
    case CalendarUnit::Week:
    case CalendarUnit::WeekOfYear:
    case CalendarUnit::WeekOfMonth: {
        int back = m_impl->daysIntoWeek();
        m_impl->startOfDay();
        // Stepping back in days, unlike setting a field, crosses month and year boundaries
        // correctly: a week holding 1 January may start in December.
        calendar.add(UCAL_DATE, -back, status);
        step = UCAL_DATE;
        stepAmount = 7;
        break;
    }
    case CalendarUnit::Day:
    case CalendarUnit::Weekday:
        m_impl->startOfDay();
        break;
    case CalendarUnit::Hour:
    case CalendarUnit::Minute:
    case CalendarUnit::Second: {
        // Counted back from the date itself rather than by setting fields, so that an hour that
        // occurs twice when the clocks go back keeps its own occurrence.
        double into
            = m_impl->get(UCAL_SECOND) + (date.timeIntervalSinceReferenceDate() - std::floor(date.timeIntervalSinceReferenceDate()));
        double length = 1;
        if (unit == CalendarUnit::Minute)
            length = 60;
        // For 10:42:07.5 the hour starts 42 * 60 + 7.5 = 2527.5 seconds earlier; the minute starts
        // only 7.5 seconds earlier.
        if (unit == CalendarUnit::Hour) {
            into += m_impl->get(UCAL_MINUTE) * 60.0;
            length = 3600;
        }
        return Interval { date.addingTimeInterval(-into), length };
    }
    default:
        return std::nullopt;
    }
    // Must be read before the step below moves the same calendar on to the next unit.
    auto start = m_impl->time();
    calendar.add(step, stepAmount, status);
    // The next unit starts at its own midnight, which need not be at the wall-clock time this
    // one started at (a day that began at 01:00 because the clocks skipped midnight).
    m_impl->startOfDay();
    auto end = m_impl->time();
    if (!start || !end || U_FAILURE(status))
        return std::nullopt;
    // Measured between two real instants, so a day on which the clocks go forward an hour is
    // 82,800 seconds long, not 86,400.
    return Interval { *start, end->timeIntervalSinceDate(*start) };
}

Date Calendar::startOfDayForDate(Date date) const
{
    auto interval = rangeOfUnit(CalendarUnit::Day, date);
    // When no day can be found, the date comes back unchanged.
    return interval ? interval->start : date;
}

bool Calendar::isDateInSameDayAsDate(Date a, Date b) const
{
    // The era is included because year numbers repeat: there is a year 1 both BC and AD. The days
    // are those of this calendar's time zone, so two instants minutes apart can fall on different
    // ones.
    auto fields = CalendarUnit::Era | CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day;
    return components(fields, a) == components(fields, b);
}

} // namespace ns
