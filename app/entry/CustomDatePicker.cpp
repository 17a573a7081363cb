/*
 * Wraps a date wheel and passes its date to a delegate. A user's turn and setDate both end in
 * dateChanged, which copies the wheel's date into m_pickerDate before the delegate hears it.
 * Calling setPickerDate alone moves the wheel without a message.
 */
#include "CustomDatePicker.h"

#include "CustomDatePickerDelegate.h"

#include <foundation/Calendar.h>
#include <uikit/DatePicker.h>

namespace {

ns::Date dayOf(int year, int month, int day)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    return ns::Calendar::gregorian().dateFromComponents(c).value_or(ns::Date());
}

} // namespace

std::shared_ptr<CustomDatePicker> CustomDatePicker::initWithFrame(const cg::Rect& frame)
{
    return std::make_shared<CustomDatePicker>(frame);
}

CustomDatePicker::CustomDatePicker(const cg::Rect& frame)
    : ui::View(frame)
{
    m_datePicker = ui::DatePicker::create({ 0, 0, frame.size.width, frame.size.height });
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    // The wheel is our subview: capturing this cannot outlive us.
    m_datePicker->addTarget([this] { dateChanged(); }, ui::ControlEvent::ValueChanged);
    addSubview(m_datePicker);
    setDateBoundries(ns::Date::now(), false);
}

void CustomDatePicker::setDateBoundries(ns::Date date, bool isMinimum)
{
    // For a date in 2024, false allows 1 January 2022 to 31 December 2026, and true allows the
    // date itself to 31 December 2028.
    int year = ns::Calendar::gregorian().components(ns::CalendarUnit::Year, date).year().value_or(2001);
    if (isMinimum) {
        m_datePicker->setMinimumDate(date);
        m_datePicker->setMaximumDate(dayOf(year + 4, 12, 31));
    } else {
        m_datePicker->setMinimumDate(dayOf(year - 2, 1, 1));
        m_datePicker->setMaximumDate(dayOf(year + 2, 12, 31));
    }
}

void CustomDatePicker::setPickerDate(ns::Date date)
{
    m_pickerDate = date;
    m_datePicker->setDate(date, false);
}

void CustomDatePicker::setDate(ns::Date date, bool isMinimum)
{
    // The bounds go first, so that the wheel is not given the new date while still limited to the
    // old range.
    setDateBoundries(date, isMinimum);
    setPickerDate(date);
    dateChanged();
}

void CustomDatePicker::dateChanged()
{
    // Reads the date back from the wheel, so m_pickerDate holds what the wheel has, even if that
    // differs from the date it was given.
    if (m_datePicker)
        setPickerDate(m_datePicker->date());
    if (m_delegate && m_pickerDate)
        m_delegate->customDatePicker(*this, *m_pickerDate);
}
