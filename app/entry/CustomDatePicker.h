#pragma once

#include <foundation/Date.h>
#include <uikit/View.h>

#include <memory>
#include <optional>

class CustomDatePickerDelegate;
namespace ui {
class DatePicker;
}

// A date-only wheel limited around a reference date, reporting the chosen date to its delegate.
// The input view of the form's date and end-date rows. Main thread; the delegate is not owned.
class CustomDatePicker : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<CustomDatePicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit CustomDatePicker(const cg::Rect& frame);

    // NO: 1 January of the date's year - 2 to 31 December of its year + 2. YES: the date itself
    // to 31 December of its year + 4. Moves no wheel, tells nobody.
    void setDateBoundries(ns::Date date, bool isMinimum);
    void setPickerDate(ns::Date date);
    [[nodiscard]] const std::optional<ns::Date>& pickerDate() const { return m_pickerDate; }
    // Bounds, date, and then the delegate hears it as if chosen.
    void setDate(ns::Date date, bool isMinimum);
    void dateChanged();

    void setDelegate(CustomDatePickerDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] CustomDatePickerDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }

    [[nodiscard]] std::string className() const override { return "CustomDatePicker"; }

private:
    std::shared_ptr<ui::DatePicker> m_datePicker;
    std::optional<ns::Date> m_pickerDate;
    CustomDatePickerDelegate* m_delegate { nullptr };
};
