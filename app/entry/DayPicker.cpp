/*
 * Builds a wheel of 31 localized day labels and draws its rows. The label list is filled before
 * the picker is connected, and the row views take their text from it, index 0 being day 1.
 */
#include "DayPicker.h"

#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

std::shared_ptr<DayPicker> DayPicker::initWithFrame(const cg::Rect& frame) { return std::make_shared<DayPicker>(frame); }

DayPicker::DayPicker(const cg::Rect& frame)
    : ui::View(frame)
{
    setupSubviews();
}

DayPicker::~DayPicker()
{
    // The picker can be held elsewhere through pickerViewDay(), so it must not keep pointers to a
    // destroyed object.
    m_pickerViewDay->setDataSource(nullptr);
    m_pickerViewDay->setDelegate(nullptr);
}

void DayPicker::setupSubviews()
{
    m_days.clear();
    for (int day = 1; day <= 31; ++day) {
        // Days 1, 2, 21, 22 and 31 take the ending ":a", the others ":e": day 21 looks up "21:a",
        // day 11 "11:e".
        bool a = day == 1 || day == 2 || day == 21 || day == 22 || day == 31;
        m_days.push_back(ns::localized(std::to_string(day) + (a ? ":a" : ":e")));
    }
    m_intSelectedDay = 1;
    m_pickerViewDay = ui::PickerView::create();
    m_pickerViewDay->setShowsSelectionIndicator(true);
    m_pickerViewDay->setDelegate(this);
    m_pickerViewDay->setDataSource(this);
    m_pickerViewDay->setTag(1);
    addSubview(m_pickerViewDay);
}

std::shared_ptr<ui::View> DayPicker::pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
    std::shared_ptr<ui::View> reusing)
{
    auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
    if (!label)
        label = ui::Label::create();
    if (row >= 0 && row < static_cast<int>(m_days.size()))
        label->setText(m_days[static_cast<std::size_t>(row)]);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::boldSystemFontOfSize(15));
    auto size = pickerView.rowSizeForComponent(component);
    // Leaves 10 points free on each side: a row 100 wide gets a label 80 wide.
    label->setFrame({ 10, 0, size.width - 20, size.height });
    return label;
}
