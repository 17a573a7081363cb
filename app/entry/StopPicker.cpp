/*
 * Wraps a day-only date wheel and limits it to a span counted from a start date. The owner sets
 * the start, and a stop date if there is one, before calling initStopDates, which reads both. A
 * turn of the wheel reaches the delegate as this view's tag alone; the chosen day is not copied to
 * m_stopDate and has to be read from datePicker().
 */
#include "StopPicker.h"

#include "CustomDatePickerDelegate.h"

#include <foundation/Calendar.h>
#include <foundation/DateFormatter.h>
#include <foundation/Log.h>
#include <uikit/DatePicker.h>

std::shared_ptr<StopPicker> StopPicker::initWithFrame(const cg::Rect& frame) { return std::make_shared<StopPicker>(frame); }

StopPicker::StopPicker(const cg::Rect& frame)
    : ui::View(frame)
{
    m_datePicker = ui::DatePicker::create();
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    m_datePicker->setTag(1);
    // The wheel is our subview: capturing this cannot outlive us.
    m_datePicker->addTarget([this] { dateValueChanged(); }, ui::ControlEvent::ValueChanged);
    addSubview(m_datePicker);
}

void StopPicker::initStopDates()
{
    ns::logDebug("initStopDates!");
    if (!m_startDate)
        return;
    // The last day of the year two years after the start's year (the start's week and weekday
    // play no part here).
    auto calendar = ns::Calendar::gregorian();
    // A start on 15 March 2024 gives 31 December 2026 as the last day. If that date cannot be
    // built, the start itself ends the range.
    int year = calendar.components(ns::CalendarUnit::Year, *m_startDate).year().value_or(2001);
    ns::DateComponents last;
    last.setYear(year + 2);
    last.setMonth(12);
    last.setDay(31);
    auto latest = calendar.dateFromComponents(last).value_or(*m_startDate);
    ns::DateFormatter formatter(ns::DateFormatter::Style::Short, ns::DateFormatter::Style::None);
    ns::logDebug("mindate:  %s", formatter.stringFromDate(*m_startDate).c_str());
    ns::logDebug("maxdate:  %s", formatter.stringFromDate(latest).c_str());
    ns::logDebug("stopdate: %s", m_stopDate ? formatter.stringFromDate(*m_stopDate).c_str() : "(null)");
    m_datePicker->setMinimumDate(*m_startDate);
    m_datePicker->setMaximumDate(latest);
    if (m_stopDate)
        m_datePicker->setDate(*m_stopDate, false);
}

void StopPicker::clearSelection()
{
    // With no start date set, the wheel stays where it is.
    if (m_startDate)
        m_datePicker->setDate(*m_startDate, false);
}

void StopPicker::setMinimumDate(ns::Date date) { m_datePicker->setMinimumDate(date); }

void StopPicker::dateValueChanged()
{
    if (m_delegate)
        m_delegate->changedDate(tag());
}
