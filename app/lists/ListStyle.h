#pragma once

#include <uikit/View.h>

#include <functional>
#include <memory>
#include <string>

struct ColorComponents;
namespace cg {
class Color;
class Context;
class Font;
class Image;
struct Rect;
} // namespace cg
namespace ui {
class BarButtonItem;
class Label;
} // namespace ui

// What the two lists share: the white card behind the transaction row and the recurring row (the
// row's rectangle inset 5 points left and right, a 2-point light grey rule along its top), the
// green-grey of category texts, row labels made with a fixed frame, font and colour once when
// the row is made (white while the row shows the selection), and the section header (title on
// the card's top) and footer (the sum, right-aligned, ending at x 295); and the add button of the
// list screens (the categories' too).
class ListStyle {
public:
    ListStyle() = delete;

    static void drawCard(cg::Context& context, const cg::Rect& bounds);
    [[nodiscard]] static cg::Color categoryColor();
    [[nodiscard]] static cg::Color color(const ColorComponents& components);
    // A single-line label on a clear background, white while highlighted.
    [[nodiscard]] static std::shared_ptr<ui::Label> label(const cg::Rect& frame, const cg::Font& font, const cg::Color& textColor,
        ui::AutoresizingMask mask);
    [[nodiscard]] static std::shared_ptr<ui::View> sectionHeader(const std::shared_ptr<const cg::Image>& image, const std::string& title);
    // The sum label is the footer's only label, tagged `tag`.
    [[nodiscard]] static std::shared_ptr<ui::View> sectionFooter(const std::shared_ptr<const cg::Image>& image, const std::string& text,
        int tag, double height);
    // The plus on the blue done-style background, stretched between 5-point caps; Ctrl+N presses
    // it.
    [[nodiscard]] static std::shared_ptr<ui::BarButtonItem> addButton(std::function<void()> pressed);
};
