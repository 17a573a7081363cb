/*
 * Keeps two linked wheels and one chosen sub-category in step. Wheel 0 indexes m_categories, and
 * its row decides what m_subCategories holds, which wheel 1 shows. Control comes in two ways: code
 * sets the current category and calls refreshPicker or placeWheels, or a turn of a wheel arrives
 * in pickerViewDidSelectRowInComponent. Either way wheel 0 must stand right before the
 * sub-categories are rebuilt, and these must be rebuilt before wheel 1 is reloaded.
 */
#include "CategoryPicker.h"

#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

#include <algorithm>

std::shared_ptr<CategoryPicker> CategoryPicker::initWithFrame(const cg::Rect& frame) { return std::make_shared<CategoryPicker>(frame); }

CategoryPicker::CategoryPicker(const cg::Rect& frame)
    : ui::View(frame)
{
    // Loaded before the picker gets its data source, so that its first question about rows finds
    // the categories.
    initCategoryData();
    m_pickerView = ui::PickerView::create();
    m_pickerView->setShowsSelectionIndicator(true);
    m_pickerView->setDataSource(this);
    m_pickerView->setDelegate(this);
    m_pickerView->setTag(kPickerTag);
    addSubview(m_pickerView);
}

CategoryPicker::~CategoryPicker()
{
    // The picker is shared through categoryPickerView() and may outlive this view, so its pointers
    // back are cleared.
    m_pickerView->setDataSource(nullptr);
    m_pickerView->setDelegate(nullptr);
}

void CategoryPicker::initCategoryData()
{
    auto data = DataAccess::init();
    m_categories = data->getParentCategories(false).value_or(std::vector<std::shared_ptr<ExpenseCategory>> {});
}

void CategoryPicker::reset()
{
    initCategoryData();
    m_pickerView->reloadComponent(0);
    refreshPicker();
}

int CategoryPicker::indexOf(const std::vector<std::shared_ptr<ExpenseCategory>>& list,
    const std::shared_ptr<ExpenseCategory>& category) const
{
    // Compares pointers, not titles: only the very same object is found. The null parent of a
    // top-level category gives -1.
    auto found = std::find(list.begin(), list.end(), category);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void CategoryPicker::getSubCategories(bool keepCurrent)
{
    if (m_categories.empty()) {
        m_subCategories.clear();
        return;
    }
    int row = m_pickerView ? m_pickerView->selectedRowInComponent(0) : 0;
    std::vector<std::shared_ptr<ExpenseCategory>> sorted;
    if (row >= 0 && row < static_cast<int>(m_categories.size())) {
        sorted = m_categories[static_cast<std::size_t>(row)]->subCategories();
        // Sorts by display order, a missing one counting as 0, and then by title: orders 2, none,
        // 1 come out as none, 1, 2.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            int orderA = a->displayOrder().value_or(0);
            int orderB = b->displayOrder().value_or(0);
            if (orderA != orderB)
                return orderA < orderB;
            return a->title().value_or("") < b->title().value_or("");
        });
    }
    m_subCategories = sorted;
    // An empty list clears the choice even with keepCurrent, which only spares an existing choice
    // from being replaced by the first entry.
    if (m_subCategories.empty())
        m_current = nullptr;
    else if (!keepCurrent)
        m_current = m_subCategories.front();
}

void CategoryPicker::placeWheels()
{
    // A current category that the wheels cannot show (a top-level one, or one deleted meanwhile)
    // leaves the wheels where they are and the category as it is.
    if (m_current) {
        int parentRow = indexOf(m_categories, m_current->parentCategory());
        if (parentRow < 0)
            return;
        // Wheel 0 is placed first because getSubCategories reads the parent from it. The list must
        // then be new before wheel 1 reloads, as its labels come from m_subCategories.
        m_pickerView->selectRow(parentRow, 0, false);
        getSubCategories(true);
        m_pickerView->reloadComponent(1);
        int row = indexOf(m_subCategories, m_current);
        if (row >= 0)
            m_pickerView->selectRow(row, 1, false);
        return;
    }
    if (!m_categories.empty())
        m_pickerView->selectRow(0, 0, false);
    getSubCategories(true);
    m_pickerView->reloadComponent(1);
    if (!m_subCategories.empty())
        m_pickerView->selectRow(0, 1, false);
}

void CategoryPicker::refreshPicker()
{
    // Noted before placeWheels, which can itself clear m_current.
    bool chosen = m_current != nullptr;
    placeWheels();
    if (chosen)
        return;
    getSubCategories(false);
    if (m_delegate && m_delegate->respondsToCategoryChanged())
        m_delegate->categoryChanged();
}

int CategoryPicker::pickerViewNumberOfRowsInComponent(ui::PickerView& pickerView, int component)
{
    if (component == 0)
        return static_cast<int>(m_categories.size());
    if (m_categories.empty())
        return 0;
    // A negative selected row counts as row 0. The number comes from the category itself, not from
    // m_subCategories, so it follows wheel 0 even before getSubCategories has run.
    int row = std::max(0, pickerView.selectedRowInComponent(0));
    if (row >= static_cast<int>(m_categories.size()))
        return 0;
    return static_cast<int>(m_categories[static_cast<std::size_t>(row)]->subCategories().size());
}

void CategoryPicker::pickerViewDidSelectRowInComponent(ui::PickerView& pickerView, int row, int component)
{
    if (component == 0) {
        // A turn of the first wheel gives up the old choice: the first sub-category in the new
        // row's sorted list becomes current, and wheel 1 moves to show it.
        getSubCategories(false);
        pickerView.reloadComponent(1);
        if (!m_subCategories.empty())
            pickerView.selectRow(0, 1, true);
    } else if (!m_subCategories.empty()) {
        if (row >= 0 && row < static_cast<int>(m_subCategories.size())) {
            m_current = m_subCategories[static_cast<std::size_t>(row)];
            // If wheel 0 no longer stands on the parent of the chosen sub-category, it is turned
            // back, so that both wheels agree with m_current.
            int parentRow = indexOf(m_categories, m_current->parentCategory());
            if (parentRow >= 0 && parentRow != pickerView.selectedRowInComponent(0))
                pickerView.selectRow(parentRow, 0, true);
        }
    } else {
        m_current = nullptr;
    }
    // The respondsToCategoryChanged test guards both messages, categoryCleared as well.
    if (m_delegate && m_delegate->respondsToCategoryChanged()) {
        if (m_current)
            m_delegate->categoryChanged();
        else
            m_delegate->categoryCleared();
    }
}

std::shared_ptr<ui::View> CategoryPicker::pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
    std::shared_ptr<ui::View> reusing)
{
    // With no view to reuse, or one that is not a label, the cast gives null and a new label is
    // styled; a reused label keeps its style.
    auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
    if (!label) {
        label = ui::Label::create({ 0, 0, 100, 32 });
        label->setTextAlignment(cg::TextAlignment::Left);
        label->setBackgroundColor(cg::Color::clearColor());
        label->setFont(cg::Font::boldSystemFontOfSize(13));
        label->setTextColor(cg::Color::blackColor());
    }
    if (pickerView.tag() == kPickerTag) {
        const auto& list = component == 0 ? m_categories : m_subCategories;
        if (row >= 0 && row < static_cast<int>(list.size()))
            label->setText(list[static_cast<std::size_t>(row)]->title().value_or(""));
    }
    return label;
}
