/*
 * Declares a view that serves as data source and delegate of its own picker. The wheel asks it for
 * rows and reports turns to it, and the last reported turn is kept as a day number, which
 * selectedDay returns on request.
 */
#pragma once

#include <uikit/PickerView.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

// One wheel of the days of the month, 1 to 31, as Swedish ordinals. Stores nothing and tells
// nobody: its user reads selectedDay. Main thread.
class DayPicker : public ui::View, public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<DayPicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit DayPicker(const cg::Rect& frame);
    ~DayPicker() override;

    // Run by the constructor; it creates the picker, so pickerViewDay() is set from then on and
    // the day starts at 1.
    void setupSubviews();
    // Never returns 0: a stored 0 is read as day 1.
    [[nodiscard]] unsigned selectedDay() const { return m_intSelectedDay == 0 ? 1 : m_intSelectedDay; }
    [[nodiscard]] const std::shared_ptr<ui::PickerView>& pickerViewDay() const { return m_pickerViewDay; }
    [[nodiscard]] const std::vector<std::string>& days() const { return m_days; }

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return static_cast<int>(m_days.size()); }
    std::optional<double> pickerViewWidthForComponent(ui::PickerView&, int) override { return 100; }
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
        std::shared_ptr<ui::View> reusing) override;
    // Rows count from 0 and days from 1, so row 0 is day 1 and row 30 is day 31.
    void pickerViewDidSelectRowInComponent(ui::PickerView&, int row, int) override { m_intSelectedDay = static_cast<unsigned>(row + 1); }
    [[nodiscard]] std::string className() const override { return "DayPicker"; }

private:
    std::shared_ptr<ui::PickerView> m_pickerViewDay;
    std::vector<std::string> m_days;
    unsigned m_intSelectedDay { 1 };
};
