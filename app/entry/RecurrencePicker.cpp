/*
 * Runs a four-wheel picker for a repeat rule: the view fills the text lists, serves them to the
 * wheels as their data source and turns the chosen rows into frequency, type and position numbers.
 * The constructor calls setupSubviews, so lists and wheels exist before other methods run. A turn
 * of a wheel arrives in pickerViewDidSelectRowInComponent, which updates the numbers and ends in
 * refreshRecurrenceTitle, where the title is rebuilt and the delegate told. setSelection goes the
 * other way, from numbers to rows. The unit is kept both as a row in m_selectedPeriod and as a
 * code in m_intervalType, and the two have to change together.
 */
#include "RecurrencePicker.h"

#include <foundation/Bundle.h>
#include <foundation/NumberFormatter.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

#include <cstdio>

namespace {

// The ordinal day texts "1:a", "2:a", "3:e" ... "31:a".
std::string ordinal(int day)
{
    // Swedish ordinals take ":a" after 1 and 2, but 11 and 12 take ":e", so a test on the last
    // digit alone would not do.
    bool a = day == 1 || day == 2 || day == 21 || day == 22 || day == 31;
    return std::to_string(day) + (a ? ":a" : ":e");
}

double localizedWidth(const char* key)
{
    // The width is kept as text among the localised strings, so it can differ by language; a text
    // that does not parse as a decimal number gives 0.
    auto text = ns::localized(key);
    ns::NumberFormatter formatter;
    formatter.setNumberStyle(ns::NumberFormatter::Style::Decimal);
    auto number = formatter.numberFromString(text);
    return number ? *number : 0.0;
}

} // namespace

std::shared_ptr<RecurrencePicker> RecurrencePicker::initWithFrame(const cg::Rect& frame)
{
    return std::make_shared<RecurrencePicker>(frame);
}

RecurrencePicker::RecurrencePicker(const cg::Rect& frame)
    : ui::View(frame)
{
    setupSubviews();
}

RecurrencePicker::~RecurrencePicker()
{
    // The wheel was given plain pointers to this object, and repeatPicker() hands out shared
    // ownership of it, so it may live longer than we do. Detaching it here keeps it from calling a
    // destroyed object.
    m_repeatPicker->setDataSource(nullptr);
    m_repeatPicker->setDelegate(nullptr);
}

void RecurrencePicker::setupSubviews()
{
    m_startDate = ns::Date::now();
    setOpaque(false);
    // The row plus one is the frequency: row 0 is 1, row 1 is 2, and the loop adds rows 2 to 11
    // for 3 to 12.
    m_frequency = { ns::localized("Varje"), ns::localized("Varannan") };
    for (int n = 3; n <= 12; ++n)
        m_frequency.push_back(ns::localized("Var " + std::to_string(n) + ":e"));
    m_period.clear();
    // The order day, week, month fixes the unit rows 0, 1 and 2 that other methods test for by
    // number.
    m_period.push_back({ ns::localized("Dag"), {} });
    PeriodEntry week { ns::localized("Vecka"), {} };
    for (const char* day : { "Måndag", "Tisdag", "Onsdag", "Torsdag", "Fredag", "Lördag", "Söndag" })
        week.positions.push_back(ns::localized(day));
    m_period.push_back(week);
    PeriodEntry month { ns::localized("Månad"), {} };
    for (int day = 1; day <= 31; ++day)
        month.positions.push_back(ns::localized(ordinal(day)));
    m_period.push_back(month);
    m_intervalFrequence = 1;
    m_intervalType = kDay;
    m_intervalPosition = 1;
    m_selectedPeriod = 0;
    m_repeatPicker = ui::PickerView::create();
    m_repeatPicker->setShowsSelectionIndicator(true);
    // The lists are filled before the wheel is connected, since it may ask for rows from then on.
    m_repeatPicker->setDelegate(this);
    m_repeatPicker->setDataSource(this);
    m_repeatPicker->setTag(0);
    addSubview(m_repeatPicker);
    refreshRecurrenceTitle();
}

// Puts a stored rule on the wheels without animation. The frequency counts from 1, and the title
// keeps its old text until refreshRecurrenceTitle runs.
void RecurrencePicker::setSelection(int frequency, int type, int position)
{
    m_intervalFrequence = static_cast<unsigned>(frequency);
    m_intervalType = static_cast<unsigned>(type);
    m_intervalPosition = static_cast<unsigned>(position);
    m_repeatPicker->selectRow(frequency - 1, 0, false);
    unsigned unit = type == static_cast<int>(kMonth) ? 2 : type == static_cast<int>(kWeek) ? 1 : 0;
    m_selectedPeriod = unit;
    // The unit row has to be selected before the reloads: the preposition and the row count of the
    // position wheel are read from it, while the position texts come through m_selectedPeriod.
    m_repeatPicker->selectRow(static_cast<int>(unit), 1, false);
    if (unit == 0)
        return;
    m_repeatPicker->reloadComponent(2);
    m_repeatPicker->reloadComponent(3);
    // Week codes start at Sunday but the rows at Monday: 1 gives row 6, 2 gives row 0 and 4
    // (Wednesday) gives row 2. A day of the month is one above its row, so 15 gives row 14.
    int row = unit == 1 ? (position == 1 ? 6 : position - 2) : position - 1;
    m_repeatPicker->selectRow(row, 3, false);
}

void RecurrencePicker::clearSelection()
{
    m_intervalType = kDay;
    m_intervalFrequence = 1;
    m_intervalPosition = 0;
    m_selectedPeriod = 0;
    for (int component = 0; component < 4; ++component)
        m_repeatPicker->selectRow(0, component, false);
    // Reloading after the unit wheel is back on row 0 leaves the position wheel with a single
    // blank row.
    m_repeatPicker->reloadAllComponents();
    refreshRecurrenceTitle();
}

void RecurrencePicker::refreshRecurrenceTitle()
{
    auto word = rowText(m_repeatPicker ? m_repeatPicker->selectedRowInComponent(0) : 0, 0);
    auto unit = m_period[m_selectedPeriod].name;
    if (m_intervalType == kDay) {
        m_recurrenceTitle = word + " " + unit;
    } else {
        const auto& positions = m_period[m_selectedPeriod].positions;
        int row = m_repeatPicker->selectedRowInComponent(3);
        // A row outside the list gives an empty text between the parentheses instead of a read
        // past the end.
        auto position = row >= 0 && row < static_cast<int>(positions.size()) ? positions[static_cast<std::size_t>(row)] : std::string();
        m_recurrenceTitle = word + " " + unit + " (" + position + ")";
    }
    // Comes last so that the delegate finds the new title. During construction the delegate is
    // still null and nobody is told.
    if (m_delegate)
        m_delegate->recurrencePatternChanged();
}

int RecurrencePicker::numberOfComponentsInPickerView(ui::PickerView& pickerView) { return pickerView.tag() == 0 ? 4 : 1; }

int RecurrencePicker::pickerViewNumberOfRowsInComponent(ui::PickerView& pickerView, int component)
{
    switch (component) {
    case 0:
        return static_cast<int>(m_frequency.size());
    case 1:
        return static_cast<int>(m_period.size());
    case 2:
        return 1;
    case 3: {
        int unit = pickerView.selectedRowInComponent(1);
        // Day has no positions, yet the wheel gets one row, which rowText fills with a blank.
        if (unit <= 0 || unit >= static_cast<int>(m_period.size()))
            return 1;
        return static_cast<int>(m_period[static_cast<std::size_t>(unit)].positions.size());
    }
    default:
        return 0;
    }
}

std::optional<double> RecurrencePicker::pickerViewWidthForComponent(ui::PickerView& pickerView, int component)
{
    if (pickerView.tag() != 0)
        return 40;
    static const char* keys[] = { "width_frequency", "width_period", "width_preposition", "width_position" };
    return localizedWidth(component >= 0 && component < 4 ? keys[component] : "width_default");
}

std::string RecurrencePicker::rowText(int row, int component) const
{
    switch (component) {
    case 0:
        return row >= 0 && row < static_cast<int>(m_frequency.size()) ? m_frequency[static_cast<std::size_t>(row)] : std::string();
    case 1:
        return row >= 0 && row < static_cast<int>(m_period.size()) ? m_period[static_cast<std::size_t>(row)].name : std::string();
    case 2: {
        int unit = m_repeatPicker ? m_repeatPicker->selectedRowInComponent(1) : 0;
        return unit == 2 ? ns::localized("den") : unit == 1 ? ns::localized("på") : " ";
    }
    case 3: {
        if (m_selectedPeriod == 0)
            return " ";
        const auto& positions = m_period[m_selectedPeriod].positions;
        if (row >= 0 && row < static_cast<int>(positions.size()))
            return positions[static_cast<std::size_t>(row)];
        return std::to_string(row);
    }
    default:
        return {};
    }
}

std::shared_ptr<ui::View> RecurrencePicker::pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
    std::shared_ptr<ui::View> reusing)
{
    // A null view, or one that is not a label, fails the cast and a new label is made.
    auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
    if (!label)
        label = ui::Label::create();
    label->setText(rowText(row, component));
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::boldSystemFontOfSize(15));
    // A localised text of exactly one byte works as a switch that lets the labels shrink their
    // text to fit.
    if (ns::localized("width_autoadjust").size() == 1)
        label->setAdjustsFontSizeToFitWidth(true);
    auto size = pickerView.rowSizeForComponent(component);
    // Leaves 10 points free on either side: a row 100 wide gets a label 80 wide.
    label->setFrame({ 10, 0, size.width - 20, size.height });
    return label;
}

void RecurrencePicker::pickerViewDidSelectRowInComponent(ui::PickerView& pickerView, int row, int component)
{
    switch (component) {
    case 0:
        m_intervalFrequence = static_cast<unsigned>(row + 1);
        break;
    case 1:
        // Set before the reloads below, which fetch the position texts through it.
        m_selectedPeriod = static_cast<unsigned>(row);
        if (row == 0) {
            m_intervalType = kDay;
            m_intervalPosition = 1;
        } else if (row == 1) {
            m_intervalType = kWeek;
            // 2 is Monday, matching row 0, to which the position wheel is moved below; a month
            // starts at 1 for the same reason.
            m_intervalPosition = 2;
        } else {
            m_intervalType = kMonth;
            m_intervalPosition = 1;
        }
        pickerView.reloadComponent(2);
        pickerView.reloadComponent(3);
        pickerView.selectRow(0, 3, true);
        break;
    case 3:
        if (m_intervalType == kWeek) {
            if (pickerView.selectedRowInComponent(1) == 1) {
                // The inverse of the mapping in setSelection: row 6 is Sunday, code 1, and row 2
                // is Wednesday, code 4.
                m_intervalPosition = row == 6 ? 1u : static_cast<unsigned>(row + 2);
            } else {
                // The unit wheel shows another unit than the stored type, so it is turned back to
                // that type and the position stays as it was.
                pickerView.selectRow(1, 1, true);
                pickerView.reloadComponent(1);
            }
        } else if (m_intervalType == kMonth) {
            if (pickerView.selectedRowInComponent(1) == 2) {
                m_intervalPosition = static_cast<unsigned>(row + 1);
            } else {
                pickerView.selectRow(2, 1, true);
                pickerView.reloadComponent(1);
            }
        }
        break;
    default:
        break;
    }
    // Runs after a choice on the preposition wheel too, although its single row stores nothing.
    refreshRecurrenceTitle();
}
