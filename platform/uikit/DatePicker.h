#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <foundation/Date.h>
#include <foundation/Locale.h>
#include <uikit/Control.h>
#include <uikit/PickerView.h>

namespace ui {

// The platform's values.
enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

// The phone's date wheels, in the manner of the platform's date picker, built on a PickerView:
// in date mode a day, a month (the locale's stand-alone month names) and a year wheel in the
// locale's order ("12 | december | 2026" in Swedish); in time mode hours and minutes (24-hour);
// date and time shows a wheel of days ("lör 12 dec") with hours and minutes. The count-down mode
// is shown as time. 320 x 216 whatever frame size is given.
//
// Turning a wheel to a day the month lacks (30 February) moves the day wheel back to the month's
// last day; a date before the minimum or after the maximum turns the wheels back to the limit.
// Rows out of range are drawn grey. When the date the user turned to differs, ValueChanged is
// sent; setDate and the limits from code send nothing. The calendar is the Gregorian one in the
// process's time zone. Main thread only.
class DatePicker : public Control, private PickerViewDataSource, private PickerViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<DatePicker> create(const cg::Rect& frame = { 0, 0, 320, PickerView::kHeight });
    ~DatePicker() override;

    [[nodiscard]] DatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(DatePickerMode mode);
    [[nodiscard]] ns::Date date() const { return m_date; }
    void setDate(ns::Date date) { setDate(date, false); }
    void setDate(ns::Date date, bool animated);
    [[nodiscard]] const std::optional<ns::Date>& minimumDate() const { return m_minimumDate; }
    void setMinimumDate(std::optional<ns::Date> date);
    [[nodiscard]] const std::optional<ns::Date>& maximumDate() const { return m_maximumDate; }
    void setMaximumDate(std::optional<ns::Date> date);
    [[nodiscard]] const ns::Locale& locale() const { return m_locale; }
    void setLocale(ns::Locale locale);
    [[nodiscard]] int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int interval);

    // The wheels, for tests and for the drawing.
    [[nodiscard]] const std::shared_ptr<PickerView>& pickerView() const { return m_picker; }
    // The text a wheel shows on a row.
    [[nodiscard]] std::string titleForRow(int row, int component) const;

    void setFrame(const cg::Rect& frame);
    [[nodiscard]] std::string className() const override { return "DatePicker"; }

    explicit DatePicker(const cg::Rect& frame);

private:
    enum class Wheel { Day, Month, Year, Hour, Minute, DayOfRange };

    // PickerViewDataSource / PickerViewDelegate.
    int numberOfComponentsInPickerView(PickerView&) override;
    int pickerViewNumberOfRowsInComponent(PickerView&, int component) override;
    std::optional<double> pickerViewWidthForComponent(PickerView&, int component) override;
    std::shared_ptr<View> pickerViewViewForRowForComponentReusingView(PickerView&, int row, int component,
        std::shared_ptr<View> reusing) override;
    void pickerViewDidSelectRowInComponent(PickerView&, int row, int component) override;

    void rebuild();
    void showDate(bool animated);
    [[nodiscard]] ns::Date clamped(ns::Date date) const;
    [[nodiscard]] int rowForDate(Wheel wheel, ns::Date date) const;
    [[nodiscard]] bool rowInRange(Wheel wheel, int row) const;
    [[nodiscard]] ns::Date dateFromWheels() const;

    DatePickerMode m_mode { DatePickerMode::DateAndTime };
    ns::Date m_date;
    std::optional<ns::Date> m_minimumDate;
    std::optional<ns::Date> m_maximumDate;
    ns::Locale m_locale;
    int m_minuteInterval { 1 };
    std::shared_ptr<PickerView> m_picker;
    std::vector<Wheel> m_wheels;
    std::vector<std::string> m_monthNames;
    int m_firstYear { 1900 };
    int m_lastYear { 2100 };
    // The first day of the day wheel in date-and-time mode (start of day) and its length.
    ns::Date m_rangeStart;
    int m_rangeDays { 0 };
};

} // namespace ui
