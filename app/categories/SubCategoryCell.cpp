/*
 * Sets up a small bold row with a grey and green icon, then fills it from a sub-category. The
 * constructor fixes what does not depend on the content, and setSubcategory can be called again
 * whenever the cell is reused.
 */
#include "SubCategoryCell.h"

#include "CategoryRowStyle.h"

#include <data/ExpenseCategory.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

std::shared_ptr<SubCategoryCell> SubCategoryCell::initWithReuseIdentifier(std::string reuseIdentifier)
{
    return std::make_shared<SubCategoryCell>(std::move(reuseIdentifier));
}

SubCategoryCell::SubCategoryCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier))
{
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The arrow is dropped while editing, when the row offers its reorder control instead.
    setEditingAccessoryType(ui::TableViewCellAccessoryType::None);
    setShowsReorderControl(true);
    CategoryRowStyle::setBackgrounds(*this);
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(12));
    textLabel()->setTextColor(cg::Color::blackColor());
    CategoryRowStyle::setIcon(*this, "tag", CategoryRowStyle::iconGrey(), CategoryRowStyle::iconGreen());
}

void SubCategoryCell::setSubcategory(std::shared_ptr<ExpenseCategory> subcategory)
{
    m_subcategory = std::move(subcategory);
    // Null clears the held object only; the title and icon shown before remain.
    if (!m_subcategory)
        return;
    textLabel()->setText(m_subcategory->title().value_or(""));
    // Accessory and backgrounds are applied again with each sub-category, so a reused cell does
    // not depend on what it looked like before.
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    CategoryRowStyle::setBackgrounds(*this);
    CategoryRowStyle::setIcon(*this, m_subcategory->iconName(), CategoryRowStyle::iconGrey(), CategoryRowStyle::iconGreen());
    setNeedsLayout();
}
