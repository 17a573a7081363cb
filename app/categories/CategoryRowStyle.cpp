/*
 * Orders sub-categories for display and gives the category cells their icons from `IconHelper` and
 * card images from `CategoriesArtwork`.
 */
#include "CategoryRowStyle.h"

#include "CategoriesArtwork.h"

#include <data/ExpenseCategory.h>
#include <icons/IconHelper.h>
#include <uikit/ImageView.h>
#include <uikit/TableViewCell.h>

#include <algorithm>

std::vector<std::shared_ptr<ExpenseCategory>> sortedSubCategories(const ExpenseCategory& category)
{
    auto subs = category.subCategories();
    std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) {
        // A missing order reads as -1, ahead of orders from 0 up. Orders 1, none, 1 with titles
        // "B", "C", "A" come out as "C", "A", "B". Titles compare byte by byte, not by language
        // rules, so "Z" precedes "a"; full ties keep the order `subCategories()` returned.
        int orderA = a->displayOrder().value_or(-1), orderB = b->displayOrder().value_or(-1);
        if (orderA != orderB)
            return orderA < orderB;
        return a->title().value_or("") < b->title().value_or("");
    });
    return subs;
}

namespace CategoryRowStyle {

void setIcon(ui::TableViewCell& cell, const std::optional<std::string>& iconName, const cg::Color& tint,
    const std::optional<cg::Color>& highlightTint)
{
    auto& icons = IconHelper::sharedInstance();
    cell.imageView()->setImage(icons.getIconForKey(iconName, kIconHeight, tint));
    if (highlightTint)
        cell.imageView()->setHighlightedImage(icons.getIconForKey(iconName, kIconHeight, *highlightTint));
}

void setBackgrounds(ui::TableViewCell& cell)
{
    cell.setBackgroundView(ui::ImageView::initWithImage(CategoriesArtwork::imageNamed("categorycellbackground")));
    cell.setSelectedBackgroundView(ui::ImageView::initWithImage(CategoriesArtwork::imageNamed("selectedcategorycellbackground")));
}

} // namespace CategoryRowStyle
