/*
 * Fixed looks are set once in the constructor, while everything that depends on the category is
 * written by `refreshContent()`, which `setCategory()` runs after storing the pointer. Nothing
 * here observes the category, so one edited in place needs another `refreshContent()` call before
 * the row shows it. Icons and card backgrounds come from `CategoryRowStyle`.
 */
#include "CategoryCell.h"

#include "CategoryRowStyle.h"

#include <data/ExpenseCategory.h>
#include <foundation/Bundle.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

std::shared_ptr<CategoryCell> CategoryCell::initWithReuseIdentifier(std::string reuseIdentifier)
{
    return std::make_shared<CategoryCell>(std::move(reuseIdentifier));
}

CategoryCell::CategoryCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier))
{
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    setEditingAccessoryType(ui::TableViewCellAccessoryType::None);
    setShowsReorderControl(true);
    CategoryRowStyle::setBackgrounds(*this);
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(13));
    textLabel()->setTextColor(cg::Color::blackColor());
    detailTextLabel()->setFont(cg::Font::systemFontOfSize(12));
    detailTextLabel()->setTextColor(CategoryRowStyle::detailGrey());
    // The grey tag holds the place until a category arrives. With no highlight tint, the
    // highlighted image is left for `refreshContent()` to set.
    CategoryRowStyle::setIcon(*this, "tag", cg::Color::darkGrayColor(), std::nullopt);
}

void CategoryCell::setCategory(std::shared_ptr<ExpenseCategory> category)
{
    m_category = std::move(category);
    refreshContent();
}

std::string CategoryCell::subCategoriesLine(const ExpenseCategory& category)
{
    auto subs = sortedSubCategories(category);
    if (subs.empty())
        return ns::localized("Inga underkategorier");
    std::string line;
    // Five sub-categories A to E give "A, B, C ...", while exactly three end without the dots. A
    // missing title counts as an empty string and still uses one of the three places.
    for (std::size_t i = 0; i < subs.size() && i < 3; ++i)
        line += (i == 0 ? "" : ", ") + subs[i]->title().value_or("");
    if (subs.size() > 3)
        line += " ...";
    return line;
}

void CategoryCell::refreshContent()
{
    if (!m_category) {
        textLabel()->setText("");
        detailTextLabel()->setText("");
        return;
    }
    if (auto title = m_category->title())
        textLabel()->setText(*title);
    CategoryRowStyle::setIcon(*this, m_category->icon(), CategoryRowStyle::iconGrey(), CategoryRowStyle::iconGreen());
    detailTextLabel()->setText(subCategoriesLine(*m_category));
    setNeedsLayout();
}

void CategoryCell::setSelected(bool selected, bool animated)
{
    imageView()->setAlpha(selected ? 0.5 : 1.0);
    ui::TableViewCell::setSelected(selected, animated);
}
