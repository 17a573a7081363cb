#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Color.h>

class ExpenseCategory;
namespace ui {
class TableViewCell;
}

// A category's sub-categories as the screens show them: by display order (a missing one
// first), then title.
[[nodiscard]] std::vector<std::shared_ptr<ExpenseCategory>> sortedSubCategories(const ExpenseCategory& category);

// What the three category rows share: the icon tints, the 23-point icons on the cell's image
// view, and the card backgrounds.
namespace CategoryRowStyle {

constexpr double kIconHeight = 23;

[[nodiscard]] inline cg::Color iconGrey() { return cg::Color::colorWithWhite(192.0 / 255); }
[[nodiscard]] inline cg::Color iconGreen() { return cg::Color::colorWithRed(77.0 / 255, 144.0 / 255, 3.0 / 255); }
[[nodiscard]] inline cg::Color detailGrey() { return cg::Color::colorWithWhite(151.0 / 255); }

// The icon of that name (nil or unknown: "tag") at 23 points in `tint`, and the same in green as
// the highlighted image; without a highlight tint the highlighted image is left as it is.
void setIcon(ui::TableViewCell& cell, const std::optional<std::string>& iconName, const cg::Color& tint,
    const std::optional<cg::Color>& highlightTint);

// New card background and selected background views.
void setBackgrounds(ui::TableViewCell& cell);

} // namespace CategoryRowStyle
