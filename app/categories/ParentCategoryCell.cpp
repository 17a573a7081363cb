/*
 * Sets up a bold, black-titled row with a disclosure arrow in both normal and editing mode, then
 * fills it from a category. The constructor gives it a "tag" icon, which stays until setCategory
 * is handed a category.
 */
#include "ParentCategoryCell.h"

#include "CategoryRowStyle.h"

#include <data/ExpenseCategory.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

std::shared_ptr<ParentCategoryCell> ParentCategoryCell::initWithReuseIdentifier(std::string reuseIdentifier)
{
    return std::make_shared<ParentCategoryCell>(std::move(reuseIdentifier));
}

ParentCategoryCell::ParentCategoryCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier))
{
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    setShowsReorderControl(false);
    CategoryRowStyle::setBackgrounds(*this);
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(17));
    textLabel()->setTextColor(cg::Color::blackColor());
    CategoryRowStyle::setIcon(*this, "tag", cg::Color::blackColor(), CategoryRowStyle::iconGreen());
}

void ParentCategoryCell::setCategory(std::shared_ptr<ExpenseCategory> category)
{
    m_category = std::move(category);
    // Null drops the held category but leaves the last title and icon on the row.
    if (!m_category)
        return;
    // A category without a title gives an empty label, which also clears the text of a reused
    // cell.
    textLabel()->setText(m_category->title().value_or(""));
    CategoryRowStyle::setIcon(*this, m_category->icon(), cg::Color::blackColor(), CategoryRowStyle::iconGreen());
    setNeedsLayout();
}
