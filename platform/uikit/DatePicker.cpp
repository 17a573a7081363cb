/*
 * Shows a date as a row of picker wheels and turns wheel positions back into a date. m_date holds
 * the current value, and m_wheels says which part of it each picker component stands for. rebuild
 * chooses the wheels and their ranges from mode, locale and limits, reloads the picker view, and
 * lets showDate turn the wheels to m_date. When the user picks a row, dateFromWheels reads the
 * wheels, the result is clamped and stored, the wheels are turned to match it, and ValueChanged is
 * sent if the date differs.
 */
#include <uikit/DatePicker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <foundation/Calendar.h>
#include <foundation/DateComponents.h>
#include <foundation/DateFormatter.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

namespace ui {

namespace {

// Seconds have no wheel, but are included so that a date put together from the wheels keeps those
// of m_date.
constexpr ns::CalendarUnit kAllUnits = ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day | ns::CalendarUnit::Hour
    | ns::CalendarUnit::Minute | ns::CalendarUnit::Second;
constexpr double kSecondsPerDay = 86400;

// Only the origin of the requested frame counts; the size is fixed, both at construction and in
// setFrame.
[[nodiscard]] cg::Rect standardFrame(const cg::Rect& frame) { return { frame.origin.x, frame.origin.y, 320, PickerView::kHeight }; }

[[nodiscard]] std::string twoDigits(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Asks the calendar how many days the month of the given year has, so leap years are covered:
// February 2023 gives 28, February 2024 gives 29. If the calendar has no answer, 31 leaves every
// row of the day wheel allowed.
[[nodiscard]] int daysInMonth(int year, int month)
{
    ns::DateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(1);
    auto calendar = ns::Calendar::current();
    auto first = calendar.dateFromComponents(components);
    if (!first)
        return 31;
    auto range = calendar.rangeOfUnit(ns::CalendarUnit::Day, ns::CalendarUnit::Month, *first);
    return range ? range->length : 31;
}

} // namespace

std::shared_ptr<DatePicker> DatePicker::create(const cg::Rect& frame)
{
    auto picker = std::make_shared<DatePicker>(frame);
    // The constructor adds the picker view but neither chooses wheels nor sets itself as data
    // source, so a picker has nothing to show until rebuild runs.
    picker->rebuild();
    return picker;
}

DatePicker::DatePicker(const cg::Rect& frame)
    : Control(standardFrame(frame))
    , m_date(ns::Date::now())
{
    m_picker = PickerView::create({ 0, 0, 320, PickerView::kHeight });
    m_picker->setShowsSelectionIndicator(true);
    addSubview(m_picker);
}

DatePicker::~DatePicker()
{
    // rebuild gives the picker view plain pointers to this object; they are taken back in case the
    // picker view is kept alive by someone else.
    m_picker->setDataSource(nullptr);
    m_picker->setDelegate(nullptr);
}

void DatePicker::setFrame(const cg::Rect& frame) { View::setFrame(standardFrame(frame)); }

void DatePicker::setDatePickerMode(DatePickerMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    rebuild();
}

void DatePicker::setLocale(ns::Locale locale)
{
    m_locale = std::move(locale);
    rebuild();
}

void DatePicker::setMinuteInterval(int interval)
{
    // The interval must divide the hour evenly: 15 gives the four rows 00, 15, 30 and 45, while 7
    // is ignored and the old interval stays.
    if (interval < 1 || interval > 30 || 60 % interval != 0 || interval == m_minuteInterval)
        return;
    m_minuteInterval = interval;
    rebuild();
}

void DatePicker::setMinimumDate(std::optional<ns::Date> date)
{
    m_minimumDate = date;
    // The date is clamped first because rebuild reads it for the ranges and the selected rows. No
    // ValueChanged is sent for a date moved by a new limit.
    m_date = clamped(m_date);
    rebuild();
}

void DatePicker::setMaximumDate(std::optional<ns::Date> date)
{
    m_maximumDate = date;
    m_date = clamped(m_date);
    rebuild();
}

void DatePicker::setDate(ns::Date date, bool animated)
{
    m_date = clamped(date);
    showDate(animated);
}

ns::Date DatePicker::clamped(ns::Date date) const
{
    if (m_minimumDate && date < *m_minimumDate)
        date = *m_minimumDate;
    // If the limits cross, the minimum wins: with minimum 20 and maximum 10, a date of 15 is first
    // raised to 20, then exceeds 10 and becomes max(10, 20) = 20.
    if (m_maximumDate && date > *m_maximumDate)
        date = std::max(*m_maximumDate, m_minimumDate.value_or(*m_maximumDate));
    return date;
}

void DatePicker::rebuild()
{
    m_wheels.clear();
    auto calendar = ns::Calendar::current();
    int dateYear = calendar.component(ns::CalendarUnit::Year, m_date);
    // Without a limit the years run from 1900 to 2100, stretched to take in the current date: a
    // date in 1850 makes 1850 the first year.
    m_firstYear = m_minimumDate ? calendar.component(ns::CalendarUnit::Year, *m_minimumDate) : std::min(1900, dateYear);
    m_lastYear = m_maximumDate ? calendar.component(ns::CalendarUnit::Year, *m_maximumDate) : std::max(2100, dateYear);
    // Crossed limits would give a negative row count; this leaves at least one year.
    m_lastYear = std::max(m_lastYear, m_firstYear);

    ns::DateFormatter formatter;
    formatter.setLocale(m_locale);
    m_monthNames = formatter.standaloneMonthSymbols();
    // titleForRow indexes this list with 0 to 11, so it must hold twelve entries even if the
    // formatter returns fewer.
    m_monthNames.resize(12);

    if (m_mode == DatePickerMode::Date) {
        // The locale's order of day, month and year.
        std::string pattern = ns::DateFormatter::dateFormatFromTemplate("dMMMMy", m_locale);
        // Each wheel is paired with the place of its letter in the pattern, then sorted by it: "d
        // MMMM y" gives 0, 2 and 7, so day, month, year; "MMMM d, y" gives month 0, day 5, year 8.
        std::vector<std::pair<std::size_t, Wheel>> order;
        for (auto [letter, wheel] : { std::pair { 'd', Wheel::Day }, std::pair { 'M', Wheel::Month }, std::pair { 'y', Wheel::Year } }) {
            std::size_t at = pattern.find(letter);
            // Date patterns may write the month as L, its standalone form.
            if (letter == 'M' && at == std::string::npos)
                at = pattern.find('L');
            // A letter that is not found gets a place from 100 up, behind those found in a short
            // pattern.
            order.emplace_back(at == std::string::npos ? order.size() + 100 : at, wheel);
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [position, wheel] : order)
            m_wheels.push_back(wheel);
    } else if (m_mode == DatePickerMode::DateAndTime) {
        ns::Date center = m_date;
        ns::Date first = m_minimumDate.value_or(ns::Date(center.timeIntervalSinceReferenceDate() - 365 * kSecondsPerDay));
        ns::Date last = m_maximumDate.value_or(ns::Date(center.timeIntervalSinceReferenceDate() + 365 * kSecondsPerDay));
        m_rangeStart = calendar.startOfDayForDate(first);
        // A span across the spring clock change is an hour short: three days last 71 hours, which
        // would floor to 2. The added 3600 seconds bring it back to 3. The final 1 counts both the
        // first and the last day, and max keeps one row when the limits cross.
        m_rangeDays = std::max(1,
            static_cast<int>(std::floor((calendar.startOfDayForDate(last).timeIntervalSinceDate(m_rangeStart) + 3600) / kSecondsPerDay))
                + 1);
        m_wheels = { Wheel::DayOfRange, Wheel::Hour, Wheel::Minute };
    } else {
        m_wheels = { Wheel::Hour, Wheel::Minute };
    }
    m_picker->setDataSource(this);
    m_picker->setDelegate(this);
    // The reload must follow the setup above, since the callbacks read the wheels, ranges and
    // month names; showDate comes after it because it selects rows in the new components.
    m_picker->reloadAllComponents();
    showDate(false);
}

int DatePicker::numberOfComponentsInPickerView(PickerView&) { return static_cast<int>(m_wheels.size()); }

int DatePicker::pickerViewNumberOfRowsInComponent(PickerView&, int component)
{
    switch (m_wheels[static_cast<std::size_t>(component)]) {
    case Wheel::Day:
        // The wheel has 31 rows in every month; rowInRange greys those the month lacks, and
        // dateFromWheels corrects a choice of one.
        return 31;
    case Wheel::Month:
        return 12;
    case Wheel::Year:
        return m_lastYear - m_firstYear + 1;
    case Wheel::Hour:
        return 24;
    case Wheel::Minute:
        return 60 / m_minuteInterval;
    case Wheel::DayOfRange:
        return m_rangeDays;
    }
    return 0;
}

std::optional<double> DatePicker::pickerViewWidthForComponent(PickerView&, int component)
{
    // The widths add up to 280 for a date, 282 for day with time and 200 for time alone, within
    // the picker's 320.
    switch (m_wheels[static_cast<std::size_t>(component)]) {
    case Wheel::Day:
        return 56;
    case Wheel::Month:
        return 134;
    case Wheel::Year:
        return 90;
    case Wheel::Hour:
    case Wheel::Minute:
        return m_mode == DatePickerMode::DateAndTime ? 66.0 : 100.0;
    case Wheel::DayOfRange:
        return 150;
    }
    return std::nullopt;
}

std::string DatePicker::titleForRow(int row, int component) const
{
    if (component < 0 || static_cast<std::size_t>(component) >= m_wheels.size())
        return {};
    switch (m_wheels[static_cast<std::size_t>(component)]) {
    case Wheel::Day:
        return std::to_string(row + 1);
    case Wheel::Month:
        return m_monthNames[static_cast<std::size_t>(std::clamp(row, 0, 11))];
    case Wheel::Year:
        return std::to_string(m_firstYear + row);
    case Wheel::Hour:
        return twoDigits(row);
    case Wheel::Minute:
        return twoDigits(row * m_minuteInterval);
    case Wheel::DayOfRange: {
        ns::DateFormatter formatter(ns::DateFormatter::dateFormatFromTemplate("EEEdMMM", m_locale));
        formatter.setLocale(m_locale);
        // Rows are 86400 seconds apart, so after a clock change midnight may come out as 23:00 of
        // the day before. Noon shifts only to 11:00 or 13:00 and stays on the right day.
        ns::Date day(m_rangeStart.timeIntervalSinceReferenceDate() + row * kSecondsPerDay + 12 * 3600);
        return formatter.stringFromDate(day);
    }
    }
    return {};
}

// Judges a day or month row with the other parts taken from m_date, so the answer changes with the
// current month and year. Rows of the other wheels count as in range.
bool DatePicker::rowInRange(Wheel wheel, int row) const
{
    auto calendar = ns::Calendar::current();
    auto now = calendar.components(kAllUnits, m_date);
    int year = now.year().value_or(2001);
    int month = now.month().value_or(1);
    auto monthStart = [&](int y, int m) {
        ns::DateComponents c;
        c.setYear(y);
        c.setMonth(m);
        c.setDay(1);
        return calendar.dateFromComponents(c).value_or(m_date);
    };
    switch (wheel) {
    case Wheel::Day: {
        if (row + 1 > daysInMonth(year, month))
            return false;
        ns::DateComponents c;
        c.setYear(year);
        c.setMonth(month);
        c.setDay(row + 1);
        auto start = calendar.dateFromComponents(c);
        if (!start)
            return true;
        if (m_maximumDate && *start > *m_maximumDate)
            return false;
        // A day counts if any part of it is allowed: with a minimum of 10 May 15:00, the 10th ends
        // after it and stays black, while the 9th ends at 10 May 00:00 and is grey.
        return !(m_minimumDate && ns::Date(start->timeIntervalSinceReferenceDate() + kSecondsPerDay) <= *m_minimumDate);
    }
    case Wheel::Month: {
        ns::Date start = monthStart(year, row + 1);
        // December ends where January of the next year starts.
        ns::Date end = row == 11 ? monthStart(year + 1, 1) : monthStart(year, row + 2);
        if (m_maximumDate && start > *m_maximumDate)
            return false;
        return !(m_minimumDate && end <= *m_minimumDate);
    }
    default:
        return true;
    }
}

std::shared_ptr<View> DatePicker::pickerViewViewForRowForComponentReusingView(PickerView& picker, int row, int component,
    std::shared_ptr<View> reusing)
{
    // The cast gives null both for no view and for a view of another type, and a new label is made
    // in either case.
    auto label = std::dynamic_pointer_cast<Label>(reusing);
    cg::Size size = picker.rowSizeForComponent(component);
    if (!label) {
        label = Label::create();
        label->setBackgroundColor(cg::Color::clearColor());
        label->setFont(cg::Font::boldSystemFontOfSize(20));
    }
    Wheel wheel = m_wheels[static_cast<std::size_t>(component)];
    label->setFrame({ 0, 0, size.width - 24, size.height });
    label->setText(titleForRow(row, component));
    label->setTextAlignment(wheel == Wheel::Month ? cg::TextAlignment::Left
            : wheel == Wheel::Year                ? cg::TextAlignment::Center
                                                  : cg::TextAlignment::Right);
    label->setTextColor(rowInRange(wheel, row) ? cg::Color::blackColor() : cg::Color::colorWithWhite(0.6));
    return label;
}

// The inverse of dateFromWheels for one wheel: rows count from 0, so the 1st of a month and
// January are both row 0.
int DatePicker::rowForDate(Wheel wheel, ns::Date date) const
{
    auto calendar = ns::Calendar::current();
    auto c = calendar.components(kAllUnits, date);
    switch (wheel) {
    case Wheel::Day:
        return c.day().value_or(1) - 1;
    case Wheel::Month:
        return c.month().value_or(1) - 1;
    case Wheel::Year:
        return c.year().value_or(m_firstYear) - m_firstYear;
    case Wheel::Hour:
        return c.hour().value_or(0);
    case Wheel::Minute:
        // Rounds down to a row: minute 37 with an interval of 15 gives row 2, shown as 30.
        return c.minute().value_or(0) / m_minuteInterval;
    case Wheel::DayOfRange:
        return static_cast<int>(std::floor((calendar.startOfDayForDate(date).timeIntervalSinceDate(m_rangeStart) + 3600) / kSecondsPerDay));
    }
    return 0;
}

void DatePicker::showDate(bool animated)
{
    for (std::size_t c = 0; c < m_wheels.size(); ++c)
        m_picker->selectRow(rowForDate(m_wheels[c], m_date), static_cast<int>(c), animated);
}

ns::Date DatePicker::dateFromWheels() const
{
    auto calendar = ns::Calendar::current();
    // Starting from m_date keeps what no wheel shows: the time of day in date mode, the calendar
    // day in time mode.
    auto c = calendar.components(kAllUnits, m_date);
    // The day is limited only after the loop, because the locale may put the day wheel before
    // month and year. Turning the month from 31 January 2023 to February thus gives 28 February.
    for (std::size_t i = 0; i < m_wheels.size(); ++i) {
        int row = m_picker->selectedRowInComponent(static_cast<int>(i));
        switch (m_wheels[i]) {
        case Wheel::Day:
            c.setDay(row + 1);
            break;
        case Wheel::Month:
            c.setMonth(row + 1);
            break;
        case Wheel::Year:
            c.setYear(m_firstYear + row);
            break;
        case Wheel::Hour:
            c.setHour(row);
            break;
        case Wheel::Minute:
            c.setMinute(row * m_minuteInterval);
            break;
        case Wheel::DayOfRange: {
            auto day = calendar.components(kAllUnits,
                ns::Date(m_rangeStart.timeIntervalSinceReferenceDate() + row * kSecondsPerDay + 12 * 3600));
            c.setYear(day.year());
            c.setMonth(day.month());
            c.setDay(day.day());
            break;
        }
        }
    }
    // A day the month lacks becomes its last day.
    if (c.day() && c.month() && c.year())
        c.setDay(std::min(*c.day(), daysInMonth(*c.year(), *c.month())));
    return calendar.dateFromComponents(c).value_or(m_date);
}

void DatePicker::pickerViewDidSelectRowInComponent(PickerView&, int, int)
{
    // The actions sent at the end may drop the last reference to the picker.
    auto protector = sharedFromThis();
    ns::Date chosen = clamped(dateFromWheels());
    // Compared after clamping and before m_date is overwritten, so a turn to a grey row that falls
    // back to the same date sends no event.
    bool changed = chosen != m_date;
    m_date = chosen;
    // The wheels turn back to what the date can be (the month's last day, the limits), and the
    // grey rows follow the new month.
    for (std::size_t c = 0; c < m_wheels.size(); ++c) {
        // Only these two wheels can have grey rows, so the others need no reload.
        if (m_wheels[c] == Wheel::Day || m_wheels[c] == Wheel::Month)
            m_picker->reloadComponent(static_cast<int>(c));
    }
    showDate(true);
    // Sent last, so actions read the new date from a picker whose wheels have already been told
    // where to turn.
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

} // namespace ui
