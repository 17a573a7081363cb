#pragma once

#include <foundation/Date.h>
#include <uikit/View.h>

#include <memory>
#include <optional>

class CustomDatePickerDelegate;
namespace ui {
class DatePicker;
}

// A date wheel for the day a recurring transaction stops: from the schedule's start to
// 31 December two years after the start's year. Reports changes with its own tag through
// changedDate. Main thread; the delegate is not owned.
class StopPicker : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<StopPicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit StopPicker(const cg::Rect& frame);

    void initStopDates();
    void clearSelection();
    void setMinimumDate(ns::Date date);
    void dateValueChanged();

    [[nodiscard]] const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }
    void setStartDate(std::optional<ns::Date> date) { m_startDate = date; }
    [[nodiscard]] const std::optional<ns::Date>& startDate() const { return m_startDate; }
    void setStopDate(std::optional<ns::Date> date) { m_stopDate = date; }
    [[nodiscard]] const std::optional<ns::Date>& stopDate() const { return m_stopDate; }
    void setEndDate(std::optional<ns::Date> date) { m_endDate = date; }
    [[nodiscard]] const std::optional<ns::Date>& endDate() const { return m_endDate; }
    void setDelegate(CustomDatePickerDelegate* delegate) { m_delegate = delegate; }

    [[nodiscard]] std::string className() const override { return "StopPicker"; }

private:
    std::shared_ptr<ui::DatePicker> m_datePicker;
    std::optional<ns::Date> m_startDate;
    std::optional<ns::Date> m_stopDate;
    std::optional<ns::Date> m_endDate;
    CustomDatePickerDelegate* m_delegate { nullptr };
};
