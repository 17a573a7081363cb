/*
 * Builds one table row from stacked subviews and keeps them in step with the row's state. Most
 * setters only record a value and ask for layout; layoutSubviews then works out which optional
 * parts show, adds or removes them and gives the content view the space that is left. The selected
 * look has a path of its own: setSelected, setHighlighted and the keys' mark all end in
 * updateHighlightLook, which swaps the backgrounds and recolours labels and glyph. Changes of
 * editing state go through transitionEditingState, which needs the state from before the change.
 * Touches are handed on to the table, which can ask the cell where its controls lie.
 */
#include <uikit/TableViewCell.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/TableView.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// Also shortens the etched line under a group's last row, so that it runs only along the straight
// part of the bottom edge.
constexpr double kGroupCornerRadius = 8;
constexpr double kAccessoryMargin = 10;
constexpr double kDeleteButtonHeight = 30;
// Shared by the fade of a deselected row and the editing transitions.
constexpr double kTransitionSeconds = 0.3;

using GroupPosition = TableViewCell::GroupPosition;

// The outline of a cell's part of a rounded group: corners on the open ends only.
void addGroupPath(cg::Context& context, const cg::Rect& rect, GroupPosition position)
{
    bool roundTop = position == GroupPosition::Single || position == GroupPosition::Top;
    bool roundBottom = position == GroupPosition::Single || position == GroupPosition::Bottom;
    double r = kGroupCornerRadius;
    double x0 = rect.origin.x, y0 = rect.origin.y;
    double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    context.beginPath();
    if (roundTop) {
        context.moveToPoint(x0, y0 + r);
        // The outline counts on addArcToPoint to join the current point to the start of the arc
        // with a straight line. That is how the top edge and, below, the right and bottom edges
        // come about without lines of their own.
        context.addArcToPoint(x0, y0, x0 + r, y0, r);
        context.addArcToPoint(x1, y0, x1, y0 + r, r);
    } else {
        context.moveToPoint(x0, y0);
        context.addLineToPoint(x1, y0);
    }
    if (roundBottom) {
        context.addArcToPoint(x1, y1, x1 - r, y1, r);
        context.addArcToPoint(x0, y1, x0, y1 - r, r);
    } else {
        context.addLineToPoint(x1, y1);
        context.addLineToPoint(x0, y1);
    }
    // Closing the path draws the left edge, from the bottom left back up to the starting point.
    context.closePath();
}

[[nodiscard]] cg::Rect groupRect(cg::Size size)
{
    // One point less than the content's inset, which leaves room for the border: its stroke is
    // centred half a point further in and one point wide, so it ends exactly where layoutSubviews
    // starts the content.
    double inset = TableViewCell::kGroupedInset - 1;
    return { inset, 0, size.width - 2 * inset, size.height };
}

// The drawn background: the fill, the plain table's separator line, or the grouped look.
class CellBackgroundView final : public View {
public:
    // With interaction off, touches land on the cell, whose touch methods pass them to the table.
    CellBackgroundView() { setUserInteractionEnabled(false); }
    // Redraws on each call without comparing, unlike the update of the selection background.
    void update(GroupPosition position, TableViewCellSeparatorStyle separatorStyle, const cg::Color& separatorColor, const cg::Color& fill,
        bool drawsFill)
    {
        m_position = position;
        m_separatorStyle = separatorStyle;
        m_separatorColor = separatorColor;
        m_fill = fill;
        m_drawsFill = drawsFill;
        setNeedsDisplay();
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        bool separators = m_separatorStyle != TableViewCellSeparatorStyle::None;
        if (m_position == GroupPosition::None) {
            if (m_drawsFill) {
                context.setFillColor(m_fill);
                context.fillRect({ 0, 0, size.width, size.height });
            }
            if (separators) {
                context.setFillColor(m_separatorColor);
                // In a plain row 44 points high the line covers y 43 to 44, the strip that
                // layoutSubviews keeps free below the content view.
                context.fillRect({ 0, size.height - 1, size.width, 1 });
            }
            return;
        }
        cg::Rect rect = groupRect(size);
        // The group's border sits half a point inside so that it stays sharp.
        cg::Rect outline { rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1 };
        // Rows with a neighbour below end their outline on the row boundary: at height 44 it ends
        // at 44 instead of 43.5. Half of the bottom stroke then falls outside the bounds, and the
        // next row's full top line does the dividing.
        if (m_position == GroupPosition::Middle || m_position == GroupPosition::Top)
            outline.size.height += 0.5;
        if (m_drawsFill) {
            context.setFillColor(m_fill);
            addGroupPath(context, outline, m_position);
            context.fillPath();
        }
        if (!separators)
            return;
        context.setStrokeColor(m_separatorColor);
        context.setLineWidth(1);
        // Filling uses up the current path, so the stroke has to build it again.
        addGroupPath(context, outline, m_position);
        context.strokePath();
        if (m_separatorStyle == TableViewCellSeparatorStyle::SingleLineEtched
            && (m_position == GroupPosition::Bottom || m_position == GroupPosition::Single)) {
            context.setFillColor(cg::Color::colorWithWhite(1, 0.8));
            // Painted after the border because it covers the lower half of it: at height 44 the
            // bottom stroke spans 43 to 44 and this highlight 43.5 to 44. Only a row that ends its
            // group gets one.
            context.fillRect({ rect.origin.x + kGroupCornerRadius, size.height - 0.5, rect.size.width - 2 * kGroupCornerRadius, 0.5 });
        }
    }
    [[nodiscard]] std::string className() const override { return "CellBackground"; }

private:
    GroupPosition m_position { GroupPosition::None };
    TableViewCellSeparatorStyle m_separatorStyle { TableViewCellSeparatorStyle::SingleLine };
    cg::Color m_separatorColor;
    cg::Color m_fill;
    bool m_drawsFill { true };
};

// The blue or grey gradient of a highlighted row.
class SelectionBackgroundView final : public View {
public:
    SelectionBackgroundView() { setUserInteractionEnabled(false); }
    // The keys' mark, a solid dark blue whatever the selection style and the cell's own selected
    // background (the artwork's pale green under white text reads at 1.3:1): white text on it
    // reads at 6:1, and it stands out from a white or grey row at least 3:1.
    static cg::Color keyboardMarkColor() { return cg::Color::colorWithRed(0.0, 0.35, 0.82); }
    void update(TableViewCellSelectionStyle style, GroupPosition position, bool keyboardMark)
    {
        // updateHighlightLook calls this on each pass, so unchanged values must not cause a
        // redraw.
        if (m_style == style && m_position == position && m_keyboardMark == keyboardMark)
            return;
        m_style = style;
        m_position = position;
        m_keyboardMark = keyboardMark;
        setNeedsDisplay();
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        // Any style but Gray ends in the blue gradient, None included. A row of style None gets
        // that far when it is highlighted and marked by the keys but not selected, since the solid
        // mark needs the selection too.
        std::shared_ptr<const cg::Gradient> gradient;
        if (m_keyboardMark)
            gradient = cg::Gradient::create({ keyboardMarkColor(), keyboardMarkColor() });
        else if (m_style == TableViewCellSelectionStyle::Gray)
            gradient = cg::Gradient::create({ cg::Color::colorWithWhite(0.86), cg::Color::colorWithWhite(0.7) });
        else
            gradient = cg::Gradient::create({ cg::Color::colorWithRed(0.02, 0.55, 0.96), cg::Color::colorWithRed(0.004, 0.37, 0.9) });
        // The clip set below can only be undone by restoring the saved state.
        context.saveGState();
        if (m_position == GroupPosition::None) {
            // Leaves the bottom point uncovered, so the separator of a plain row stays visible
            // under the selection.
            context.clipToRect({ 0, 0, size.width, size.height - 1 });
        } else {
            // Takes the whole group rectangle and not the half-point outline of the border, so the
            // gradient covers the border line as well.
            addGroupPath(context, groupRect(size), m_position);
            context.clip();
        }
        context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
        context.restoreGState();
    }
    [[nodiscard]] std::string className() const override { return "SelectionBackground"; }

private:
    TableViewCellSelectionStyle m_style { TableViewCellSelectionStyle::Blue };
    GroupPosition m_position { GroupPosition::None };
    bool m_keyboardMark { false };
};

// The chevron, checkmark or blue detail button of the accessory types.
class AccessoryGlyphView final : public View {
public:
    explicit AccessoryGlyphView(TableViewCellAccessoryType type)
        : m_type(type)
    {
        setUserInteractionEnabled(false);
        // layoutSubviews reads an accessory's size from its frame and only moves it, so the size
        // has to be set here. The type is fixed for the life of the view; another type means
        // another view.
        setFrame({ 0, 0, glyphSize(type).width, glyphSize(type).height });
    }
    [[nodiscard]] static cg::Size glyphSize(TableViewCellAccessoryType type)
    {
        switch (type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            return { 10, 14 };
        case TableViewCellAccessoryType::Checkmark:
            return { 15, 14 };
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return { 29, 29 };
        case TableViewCellAccessoryType::None:
            break;
        }
        return {};
    }
    [[nodiscard]] TableViewCellAccessoryType type() const { return m_type; }
    // Runs on each layout as well as on highlight changes, hence the comparison. The chevron and
    // the checkmark turn white; the detail button is drawn the same either way.
    void setHighlightedLook(bool highlighted)
    {
        if (m_highlighted == highlighted)
            return;
        m_highlighted = highlighted;
        setNeedsDisplay();
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        switch (m_type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            context.setStrokeColor(m_highlighted ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.5));
            context.setLineWidth(3);
            context.setLineCap(cg::LineCap::Square);
            context.beginPath();
            // In the 10 by 14 frame the chevron runs through (2, 2), (7, 7) and (2, 12), which
            // leaves a margin for the thick line and its square ends.
            context.moveToPoint(2, 2);
            context.addLineToPoint(size.width - 3, size.height / 2);
            context.addLineToPoint(2, size.height - 2);
            context.strokePath();
            break;
        case TableViewCellAccessoryType::Checkmark:
            context.setStrokeColor(m_highlighted ? cg::Color::whiteColor() : cg::Color::colorWithRed(0.2, 0.31, 0.52));
            context.setLineWidth(2.5);
            context.beginPath();
            // In the 15 by 14 frame the stroke goes from (1.5, 7.7) down to (5.7, 12.5) and up to
            // (13.5, 1.5).
            context.moveToPoint(1.5, size.height * 0.55);
            context.addLineToPoint(size.width * 0.38, size.height - 1.5);
            context.addLineToPoint(size.width - 1.5, 1.5);
            context.strokePath();
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton: {
            // The white disc is 27 points across in the 29 point frame and the blue one on top 23,
            // which leaves a white ring two points wide.
            cg::Rect circle { 1, 1, size.width - 2, size.height - 2 };
            context.setFillColor(cg::Color::whiteColor());
            context.fillEllipseInRect(circle);
            auto gradient = cg::Gradient::create({ cg::Color::colorWithRed(0.3, 0.56, 0.98), cg::Color::colorWithRed(0.12, 0.36, 0.86) });
            context.saveGState();
            context.beginPath();
            context.addEllipseInRect({ 3, 3, size.width - 6, size.height - 6 });
            context.clip();
            context.drawLinearGradient(*gradient, { 0, 3 }, { 0, size.height - 3 }, cg::GradientDrawingOptions::None);
            context.restoreGState();
            context.setStrokeColor(cg::Color::whiteColor());
            context.setLineWidth(3);
            context.beginPath();
            context.moveToPoint(size.width / 2 - 3, size.height / 2 - 6);
            context.addLineToPoint(size.width / 2 + 3, size.height / 2);
            context.addLineToPoint(size.width / 2 - 3, size.height / 2 + 6);
            context.strokePath();
            break;
        }
        case TableViewCellAccessoryType::None:
            break;
        }
    }
    [[nodiscard]] std::string className() const override { return "Accessory"; }

private:
    TableViewCellAccessoryType m_type;
    bool m_highlighted { false };
};

// The red minus or green plus circle of editing mode; the minus turns upright while the delete
// confirmation shows.
class EditControlView final : public View {
public:
    EditControlView() { setUserInteractionEnabled(false); }
    void update(TableViewCellEditingStyle style, bool confirming)
    {
        // layoutSubviews calls this on every pass that shows the control, so it redraws only for a
        // new style or a turned minus.
        if (m_style == style && m_confirming == confirming)
            return;
        m_style = style;
        m_confirming = confirming;
        setNeedsDisplay();
    }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        if (m_style == TableViewCellEditingStyle::None)
            return;
        cg::Size size = bounds().size;
        double diameter = 21;
        // The circle sits two points right of the centre. The white disc behind it is 1.5 points
        // larger on each side and forms the rim.
        cg::Rect circle { (size.width - diameter) / 2 + 2, (size.height - diameter) / 2, diameter, diameter };
        context.setFillColor(cg::Color::whiteColor());
        context.fillEllipseInRect({ circle.origin.x - 1.5, circle.origin.y - 1.5, diameter + 3, diameter + 3 });
        bool insert = m_style == TableViewCellEditingStyle::Insert;
        cg::Color top = insert ? cg::Color::colorWithRed(0.35, 0.8, 0.3) : cg::Color::colorWithRed(0.95, 0.3, 0.25);
        cg::Color bottom = insert ? cg::Color::colorWithRed(0.1, 0.6, 0.1) : cg::Color::colorWithRed(0.78, 0.05, 0.02);
        context.saveGState();
        context.beginPath();
        context.addEllipseInRect(circle);
        context.clip();
        context.drawLinearGradient(*cg::Gradient::create({ top, bottom }), circle.origin, { circle.origin.x, circle.origin.y + diameter },
            cg::GradientDrawingOptions::None);
        context.restoreGState();
        double cx = circle.origin.x + diameter / 2, cy = circle.origin.y + diameter / 2;
        context.setFillColor(cg::Color::whiteColor());
        if (m_confirming)
            context.fillRect({ cx - 2, cy - 6.5, 4, 13 });
        else
            context.fillRect({ cx - 6.5, cy - 2, 13, 4 });
        // An insert control adds the upright bar to the level one drawn above, and the two make
        // the plus.
        if (insert)
            context.fillRect({ cx - 2, cy - 6.5, 4, 13 });
    }
    [[nodiscard]] std::string className() const override { return "EditControl"; }

private:
    TableViewCellEditingStyle m_style { TableViewCellEditingStyle::None };
    bool m_confirming { false };
};

// The three grey lines the finger drags a row by.
class ReorderGripView final : public View {
public:
    ReorderGripView() { setUserInteractionEnabled(false); }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        context.setFillColor(cg::Color::colorWithWhite(0.6));
        // The lines are two points thick and five apart. In a row 44 points high they start at y
        // 16, 21 and 26.
        for (int line = -1; line <= 1; ++line)
            context.fillRect({ (size.width - 16) / 2, size.height / 2 + line * 5 - 1, 16, 2 });
    }
    [[nodiscard]] std::string className() const override { return "ReorderControl"; }
};

// The red confirmation button of a delete.
class DeleteButtonView final : public View {
public:
    explicit DeleteButtonView(std::string title)
        : m_title(std::move(title))
    {
        setUserInteractionEnabled(false);
    }
    // Static, so that layoutSubviews can size the button from the title alone. It must measure
    // with the same font that drawRect uses. A title 40.2 points wide gives 41 + 20 = 61 and so
    // the minimum of 63; one of 50.3 gives 71.
    [[nodiscard]] static double widthForTitle(const std::string& title)
    {
        return std::max(63.0, std::ceil(cg::sizeWithFont(title, font()).width) + 20);
    }
    [[nodiscard]] static cg::Font font() { return cg::Font::boldSystemFontOfSize(14); }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Size size = bounds().size;
        // Half a point inside the bounds, so the one-point border lies wholly within the view.
        cg::Rect rect { 0.5, 0.5, size.width - 1, size.height - 1 };
        context.saveGState();
        context.beginPath();
        context.addRoundedRect(rect, 5);
        context.clip();
        context.drawLinearGradient(
            *cg::Gradient::create({ cg::Color::colorWithRed(0.92, 0.45, 0.45), cg::Color::colorWithRed(0.78, 0.05, 0.05) }), { 0, 0 },
            { 0, size.height }, cg::GradientDrawingOptions::None);
        // The clip has to go before the border is drawn: the stroke is centred on the clip's edge,
        // and its outer half would be cut off.
        context.restoreGState();
        context.setStrokeColor(cg::Color::colorWithRed(0.5, 0.02, 0.02));
        context.setLineWidth(1);
        context.beginPath();
        context.addRoundedRect(rect, 5);
        context.strokePath();
        cg::Size textSize = cg::sizeWithFont(m_title, font());
        context.setFillColor(cg::Color::whiteColor());
        cg::drawAtPoint(context, m_title, { (size.width - textSize.width) / 2, (size.height - textSize.height) / 2 }, font());
    }
    [[nodiscard]] std::string className() const override { return "DeleteConfirmationButton"; }
    // More than a description: layoutSubviews compares this string with the wanted title in quotes
    // to tell whether the button can be kept. A change of format here must be made there too, or
    // the button is rebuilt on every layout.
    [[nodiscard]] std::string describeExtra() const override { return "'" + m_title + "'"; }

private:
    std::string m_title;
};

// Measures a label for the layouts that place text by its size. Empty text counts as zero in both
// directions, so it takes no room and shifts nothing. Sizes are rounded up so that no fraction of
// the text is lost, but the width stays within the limit: with a limit of 100, a fit of 80.3 gives
// 81 and one of 100.4 gives 100. A negative limit counts as zero.
[[nodiscard]] cg::Size labelSize(const Label& label, double maxWidth)
{
    if (label.text().empty())
        return { 0, 0 };
    cg::Size fits = label.sizeThatFits({ maxWidth, 1000 });
    return { std::min(std::ceil(fits.width), std::max(0.0, maxWidth)), std::ceil(fits.height) };
}

} // namespace

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier)
{
    // A cell must be owned by a shared_ptr, because setSelected and transitionEditingState take
    // weak references to it through sharedFromThis.
    auto cell = std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
    return cell;
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({ 0, 0, 320, TableView::kDefaultRowHeight })
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
{
    // Calls the base version: the cell's own setter would record clear as the fill colour and go
    // on to setTableAppearance, which uses m_defaultBackground before it exists.
    View::setBackgroundColor(cg::Color::clearColor());
    m_defaultBackground = std::make_shared<CellBackgroundView>();
    // The order of adding sets the stacking. The default background is the lowest view and the
    // content view lies above it; a custom background is later inserted above the first, a
    // selected one just below the second.
    addSubview(m_defaultBackground);
    m_contentView = View::create({ 0, 0, 320, TableView::kDefaultRowHeight - 1 });
    addSubview(m_contentView);

    m_imageView = ImageView::create();
    m_contentView->addSubview(m_imageView);
    m_textLabel = Label::create();
    m_textLabel->setBackgroundColor(cg::Color::clearColor());
    m_textLabel->setHighlightedTextColor(cg::Color::whiteColor());
    m_contentView->addSubview(m_textLabel);
    // The default style has no detail label, so m_detailTextLabel stays null for it. Code that is
    // not tied to one of the other styles must check before using it.
    if (style != TableViewCellStyle::Default) {
        m_detailTextLabel = Label::create();
        m_detailTextLabel->setBackgroundColor(cg::Color::clearColor());
        m_detailTextLabel->setHighlightedTextColor(cg::Color::whiteColor());
        m_contentView->addSubview(m_detailTextLabel);
    }
    switch (style) {
    case TableViewCellStyle::Default:
        m_textLabel->setFont(cg::Font::boldSystemFontOfSize(20));
        break;
    case TableViewCellStyle::Value1:
        m_textLabel->setFont(cg::Font::boldSystemFontOfSize(17));
        m_detailTextLabel->setFont(cg::Font::systemFontOfSize(17));
        m_detailTextLabel->setTextColor(cg::Color::colorWithRed(0.22, 0.33, 0.53));
        m_detailTextLabel->setTextAlignment(cg::TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        m_textLabel->setFont(cg::Font::boldSystemFontOfSize(12));
        m_textLabel->setTextColor(cg::Color::colorWithRed(0.32, 0.4, 0.57));
        // Right-aligned within the fixed column that layoutLabels gives it, so that short captions
        // end next to the detail text.
        m_textLabel->setTextAlignment(cg::TextAlignment::Right);
        m_detailTextLabel->setFont(cg::Font::boldSystemFontOfSize(15));
        break;
    case TableViewCellStyle::Subtitle:
        m_textLabel->setFont(cg::Font::boldSystemFontOfSize(18));
        m_detailTextLabel->setFont(cg::Font::systemFontOfSize(14));
        m_detailTextLabel->setTextColor(cg::Color::grayColor());
        break;
    }
}

TableViewCell::~TableViewCell() = default;

// Records the colour as the row's fill and leaves it to setTableAppearance to decide which view
// paints it.
void TableViewCell::setBackgroundColor(const cg::Color& color)
{
    m_fillColor = color;
    setTableAppearance(m_groupPosition, m_separatorStyle, m_separatorColor);
}

// The one place where position, separator and fill reach the views that draw them. Setters that
// change only one of these call it again with the stored values for the rest.
void TableViewCell::setTableAppearance(GroupPosition position, TableViewCellSeparatorStyle separatorStyle, const cg::Color& separatorColor)
{
    m_groupPosition = position;
    m_separatorStyle = separatorStyle;
    m_separatorColor = separatorColor;
    // A plain cell fills its own layer, so that what a subclass draws in drawRect shows; a
    // grouped one keeps its layer clear outside the rounded part the background view fills.
    bool plain = position == GroupPosition::None;
    // Three cases: a plain row without a custom background is filled by its own layer, a grouped
    // one by the background view, and with a custom background neither fills. The base setter is
    // called because the override would come straight back here.
    View::setBackgroundColor(plain && !m_backgroundView ? m_fillColor : cg::Color::clearColor());
    static_cast<CellBackgroundView&>(*m_defaultBackground)
        .update(position, separatorStyle, separatorColor, m_fillColor, !plain && !m_backgroundView);
    // The selection background is made on first need, so it may not exist yet. If it does, it has
    // to learn the new position, which decides the shape it is clipped to.
    if (m_defaultSelectedBackground)
        static_cast<SelectionBackgroundView&>(*m_defaultSelectedBackground)
            .update(m_selectionStyle, position, m_selected && m_markedByKeyboard);
    setNeedsLayout();
}

// Passing null removes the custom view and gives the row its fill back. The new view gets its
// frame in the layout that setTableAppearance asks for. The default background stays underneath
// and goes on drawing separators and borders.
void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView)
        insertSubviewAboveSubview(m_backgroundView, m_defaultBackground.get());
    setTableAppearance(m_groupPosition, m_separatorStyle, m_separatorColor);
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selectedBackgroundView == view)
        return;
    // Taken out here because updateHighlightLook knows only the current views and would leave the
    // replaced one in the cell.
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    // The view is only stored; updateHighlightLook puts it into the cell once the row shows its
    // selected look.
    m_selectedBackgroundView = std::move(view);
    updateHighlightLook();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    if (m_accessoryType == type)
        return;
    m_accessoryType = type;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (m_accessoryView == view)
        return;
    // A replaced view stays in the cell until the next layout, which still knows it as
    // m_shownAccessory and removes it then.
    m_accessoryView = std::move(view);
    setNeedsLayout();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type)
{
    if (m_editingAccessoryType == type)
        return;
    m_editingAccessoryType = type;
    setNeedsLayout();
}

void TableViewCell::setEditingAccessoryView(std::shared_ptr<View> view)
{
    if (m_editingAccessoryView == view)
        return;
    m_editingAccessoryView = std::move(view);
    setNeedsLayout();
}

// A selected row changes at once: switching to None takes its background away, unless the keys'
// mark keeps it.
void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    if (m_selectionStyle == style)
        return;
    m_selectionStyle = style;
    if (m_defaultSelectedBackground)
        static_cast<SelectionBackgroundView&>(*m_defaultSelectedBackground)
            .update(style, m_groupPosition, m_selected && m_markedByKeyboard);
    updateHighlightLook();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    View* background = nullptr;
    // A fade needs a look that is on screen and really ends, so a row that is still highlighted,
    // or whose style shows nothing, takes the direct way below.
    if (!selected && animated && !m_highlighted && (m_selectionStyle != TableViewCellSelectionStyle::None || m_markedByKeyboard)) {
        // The selected look fades out; the labels turn back at once.
        background = m_selectedBackgroundView && !m_markedByKeyboard ? m_selectedBackgroundView.get() : m_defaultSelectedBackground.get();
    }
    // The chosen background may be null or not in the cell, in which case there is nothing to
    // fade.
    if (background && background->superview() == this) {
        // The strong reference keeps the background alive until the fade is over, even if it is
        // replaced. The cell is held weakly, so a running animation does not prolong its life.
        auto shared = background->sharedFromThis();
        std::weak_ptr<View> weakCell = sharedFromThis();
        setHighlightOnSubviews(*m_contentView, false);
        View::animateWithDuration(
            kTransitionSeconds, [shared] { shared->setAlpha(0); },
            [shared, weakCell](bool) {
                // If the row is selected again during the fade, the view is still a subview and
                // updateHighlightLook leaves its alpha alone. This line is what makes it visible
                // again.
                shared->setAlpha(1);
                // Goes by the state at the end of the fade, not the one at its start: the
                // background is removed if the row is still deselected and kept if it is not.
                if (auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock()))
                    cell->updateHighlightLook();
            });
        return;
    }
    updateHighlightLook();
}

// The animation flag is ignored; the highlight comes and goes at once.
void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    updateHighlightLook();
}

void TableViewCell::setMarkedByKeyboard(bool marked)
{
    if (m_markedByKeyboard == marked)
        return;
    // Taken before the flag changes, for the comparison below. A selected row of style None, for
    // example, goes from hidden to shown when the keys mark it.
    bool shown = showsSelectedLook();
    m_markedByKeyboard = marked;
    // Left alone when the look stays (a fading deselection keeps fading); a selected row takes
    // the mark's own colour or gives it back.
    if (showsSelectedLook() != shown || m_selected)
        updateHighlightLook();
}

// The keys' mark makes up for the style None but shows nothing by itself: the row must also be
// highlighted or selected.
bool TableViewCell::showsSelectedLook() const
{
    return (m_highlighted || m_selected) && (m_selectionStyle != TableViewCellSelectionStyle::None || m_markedByKeyboard);
}

// Creates the default background on first need, and skips it while a custom one does the job. The
// keys' mark needs the default one even then.
void TableViewCell::ensureSelectedBackground()
{
    if (m_defaultSelectedBackground || (m_selectedBackgroundView && !m_markedByKeyboard))
        return;
    auto view = std::make_shared<SelectionBackgroundView>();
    view->update(m_selectionStyle, m_groupPosition, m_selected && m_markedByKeyboard);
    m_defaultSelectedBackground = view;
}

// Brings the selected look in line with the current flags. It works from the state alone and
// changes only what differs, so it can be called at any time and more than once.
void TableViewCell::updateHighlightLook()
{
    bool show = showsSelectedLook();
    if (show)
        ensureSelectedBackground();
    // The keys' mark is always the default background, in its own colour.
    bool keyboardMark = m_selected && m_markedByKeyboard;
    if (m_defaultSelectedBackground)
        static_cast<SelectionBackgroundView&>(*m_defaultSelectedBackground).update(m_selectionStyle, m_groupPosition, keyboardMark);
    View* shown = m_selectedBackgroundView && !keyboardMark ? m_selectedBackgroundView.get() : m_defaultSelectedBackground.get();
    // Goes through both candidates so that a switch between custom and default background also
    // removes the one no longer wanted.
    for (View* candidate : { m_selectedBackgroundView.get(), m_defaultSelectedBackground.get() }) {
        if (!candidate)
            continue;
        bool wanted = show && candidate == shown;
        if (wanted && candidate->superview() != this) {
            auto pointer = candidate->sharedFromThis();
            // Placed directly below the content view, and so above the default and any custom
            // background.
            insertSubviewBelowSubview(pointer, m_contentView.get());
            // layoutSubviews sizes these backgrounds only while they are in the cell, so one that
            // comes in gets its frame here.
            pointer->setFrame({ {}, bounds().size });
            pointer->setAlpha(1);
        } else if (!wanted && candidate->superview() == this) {
            // The member still owns the view, so it can be put back later without being rebuilt.
            candidate->removeFromSuperview();
        }
    }
    setHighlightOnSubviews(*m_contentView, show);
    // Only the built-in glyph follows the highlight; a custom accessory view is left as it is.
    if (auto glyph = std::dynamic_pointer_cast<AccessoryGlyphView>(m_builtInAccessory))
        glyph->setHighlightedLook(show);
}

// Walks the whole tree below the given view, so labels and images that sit inside other containers
// in the content view change as well.
void TableViewCell::setHighlightOnSubviews(View& view, bool highlighted)
{
    for (const auto& subview : view.subviews()) {
        if (auto* label = dynamic_cast<Label*>(subview.get()))
            label->setHighlighted(highlighted);
        else if (auto* image = dynamic_cast<ImageView*>(subview.get()))
            image->setHighlighted(highlighted);
        setHighlightOnSubviews(*subview, highlighted);
    }
}

// Callers read this before they change a field, so that transitionEditingState can tell old from
// new. Both flags can be set at once, as when a row in editing mode asks for confirmation.
TableViewCellStateMask TableViewCell::currentState() const
{
    TableViewCellStateMask state = TableViewCellState::Default;
    if (m_editing && m_editingStyle != TableViewCellEditingStyle::None)
        state |= TableViewCellState::ShowingEditControl;
    if (m_showingDeleteConfirmation)
        state |= TableViewCellState::ShowingDeleteConfirmation;
    return state;
}

// Expects the fields to be changed already and the state from before the change as argument. The
// hooks run only if the state differs: willTransitionToState before the layout,
// didTransitionToState after it or at the end of the animation. A cell outside a window is laid
// out without animation.
void TableViewCell::transitionEditingState(bool animated, TableViewCellStateMask oldState)
{
    TableViewCellStateMask state = currentState();
    if (state != oldState)
        willTransitionToState(state);
    if (animated && window()) {
        std::weak_ptr<View> weak = sharedFromThis();
        View::animateWithDuration(
            kTransitionSeconds, [this] { layoutIfNeeded(); },
            [weak, state, oldState](bool) {
                if (state == oldState)
                    return;
                // The cell may be gone when the animation ends. If it is not, it hears of the
                // state this transition was started for, even if another change has come since.
                if (auto cell = std::static_pointer_cast<TableViewCell>(weak.lock()))
                    cell->didTransitionToState(state);
            });
        setNeedsLayout();
        layoutIfNeeded();
    } else {
        setNeedsLayout();
        layoutIfNeeded();
        if (state != oldState)
            didTransitionToState(state);
    }
}

void TableViewCell::setEditing(bool editing, bool animated)
{
    // Ending the editing mode must get through for a row that is not in it but shows a delete
    // confirmation, since this call also closes that. With m_editing false and the confirmation
    // showing, setEditing(false) goes on.
    if (m_editing == editing && !(!editing && m_showingDeleteConfirmation))
        return;
    TableViewCellStateMask oldState = currentState();
    m_editing = editing;
    if (!editing)
        m_showingDeleteConfirmation = false;
    transitionEditingState(animated, oldState);
}

// Asks for layout only and calls no transition hooks. As the style decides whether currentState
// includes the edit control, it has to be set before setEditing if the hooks are to report that
// control.
void TableViewCell::setEditingStyleAndReorder(TableViewCellEditingStyle style, bool canMove)
{
    if (m_editingStyle == style && m_canMove == canMove)
        return;
    m_editingStyle = style;
    m_canMove = canMove;
    setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(bool show, std::string title, bool animated)
{
    // Nothing happens while the state stays the same, so a title is taken only on the way from
    // hidden to shown.
    if (m_showingDeleteConfirmation == show)
        return;
    TableViewCellStateMask oldState = currentState();
    m_showingDeleteConfirmation = show;
    if (show)
        m_deleteTitle = std::move(title);
    transitionEditingState(animated, oldState);
}

void TableViewCell::setShowsReorderControl(bool shows)
{
    if (m_showsReorderControl == shows)
        return;
    m_showsReorderControl = shows;
    setNeedsLayout();
}

// When false, the edit control still appears but the content does not move right to make room for
// it.
void TableViewCell::setShouldIndentWhileEditing(bool indent)
{
    if (m_shouldIndentWhileEditing == indent)
        return;
    m_shouldIndentWhileEditing = indent;
    setNeedsLayout();
}

void TableViewCell::setIndentationLevel(int level)
{
    if (m_indentationLevel == level)
        return;
    m_indentationLevel = level;
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width)
{
    if (m_indentationWidth == width)
        return;
    m_indentationWidth = width;
    setNeedsLayout();
}

// Both hooks are empty here and meant for overriding; transitionEditingState calls them with the
// new state.
void TableViewCell::willTransitionToState(TableViewCellStateMask) { }

void TableViewCell::didTransitionToState(TableViewCellStateMask) { }

// Clears the flags directly, without the setters, so that one updateHighlightLook deals with them
// all and no transition hooks run. Texts, image, accessories, indentation and the editing flag
// stay as they were, so whoever reuses the cell has to set those that differ.
void TableViewCell::prepareForReuse()
{
    m_highlighted = false;
    m_selected = false;
    m_markedByKeyboard = false;
    m_showingDeleteConfirmation = false;
    updateHighlightLook();
    setAlpha(1);
    setNeedsLayout();
}

// The editing pair replaces the normal one completely: while editing, a row without an editing
// accessory shows none, whatever its normal accessory is.
TableViewCellAccessoryType TableViewCell::shownAccessoryType() const { return m_editing ? m_editingAccessoryType : m_accessoryType; }

std::shared_ptr<View> TableViewCell::shownAccessoryView() const { return m_editing ? m_editingAccessoryView : m_accessoryView; }

// The control is kept after it leaves the cell, so its superview tells whether it shows. This and
// the next two methods give an empty rectangle for a hidden control, and otherwise the frame from
// the last layout.
cg::Rect TableViewCell::editControlRect() const
{
    if (!m_editControl || m_editControl->superview() != this)
        return {};
    return m_editControl->frame();
}

cg::Rect TableViewCell::reorderControlRect() const
{
    if (!m_reorderControl || m_reorderControl->superview() != this)
        return {};
    return m_reorderControl->frame();
}

cg::Rect TableViewCell::deleteConfirmationRect() const
{
    if (!m_deleteButton || m_deleteButton->superview() != this)
        return {};
    return m_deleteButton->frame();
}

cg::Rect TableViewCell::accessoryRect() const
{
    if (!m_shownAccessory || m_shownAccessory->superview() != this)
        return {};
    // The detail button forgives a finger a little around it.
    cg::Rect frame = m_shownAccessory->frame();
    // Spans the full height of the row and eight points more on each side. A 29 point button at x
    // 281 gives 273 to 318. A custom accessory gets the same margin.
    return { frame.origin.x - 8, 0, frame.size.width + 16, bounds().size.height };
}

// Lays the row out from the outside in. left and right start at the row's usable edges, and each
// part that shows takes its space and moves its edge inwards, so the order of the blocks decides
// the order on screen. The content view gets what remains between them.
void TableViewCell::layoutSubviews()
{
    cg::Size size = bounds().size;
    bool grouped = m_groupPosition != GroupPosition::None;
    double left = grouped ? kGroupedInset : 0;
    double right = size.width - (grouped ? kGroupedInset : 0);

    m_defaultBackground->setFrame({ {}, size });
    if (m_backgroundView)
        m_backgroundView->setFrame({ {}, size });
    // Selected backgrounds are resized only while they show; updateHighlightLook gives them a
    // frame when it inserts them.
    if (m_selectedBackgroundView && m_selectedBackgroundView->superview() == this)
        m_selectedBackgroundView->setFrame({ {}, size });
    if (m_defaultSelectedBackground && m_defaultSelectedBackground->superview() == this)
        m_defaultSelectedBackground->setFrame({ {}, size });

    // The edit control on the left (slides in from outside the cell).
    bool showsEditControl = m_editing && m_editingStyle != TableViewCellEditingStyle::None;
    if (showsEditControl) {
        if (!m_editControl)
            m_editControl = std::make_shared<EditControlView>();
        // Needed on every pass, since showing the confirmation turns the minus without a change of
        // style.
        static_cast<EditControlView&>(*m_editControl).update(m_editingStyle, m_showingDeleteConfirmation);
        if (m_editControl->superview() != this) {
            addSubview(m_editControl);
            m_editControl->setFrame({ left - kEditControlWidth, 0, kEditControlWidth, size.height });
        }
        m_editControl->setFrame({ left, 0, kEditControlWidth, size.height });
        if (m_shouldIndentWhileEditing)
            left += kEditControlWidth;
    } else if (m_editControl && m_editControl->superview() == this) {
        m_editControl->removeFromSuperview();
    }

    // The reorder grip on the right.
    // The grip shows for every row the data source can move, as on the platform, whether or not
    // showsReorderControl was set.
    bool showsGrip = m_editing && m_canMove && !m_showingDeleteConfirmation;
    if (showsGrip) {
        if (!m_reorderControl)
            m_reorderControl = std::make_shared<ReorderGripView>();
        if (m_reorderControl->superview() != this)
            addSubview(m_reorderControl);
        m_reorderControl->setFrame({ right - kReorderControlWidth, 0, kReorderControlWidth, size.height });
        right -= kReorderControlWidth;
    } else if (m_reorderControl && m_reorderControl->superview() == this) {
        m_reorderControl->removeFromSuperview();
    }

    // The delete confirmation replaces the accessory.
    if (m_showingDeleteConfirmation) {
        auto button = std::dynamic_pointer_cast<DeleteButtonView>(m_deleteButton);
        // A button's title is fixed when it is made, so another title needs a new button. The cast
        // also covers the first time, when there is none.
        if (!button || button->describeExtra() != "'" + m_deleteTitle + "'") {
            if (m_deleteButton)
                m_deleteButton->removeFromSuperview();
            m_deleteButton = std::make_shared<DeleteButtonView>(m_deleteTitle);
        }
        if (m_deleteButton->superview() != this)
            addSubview(m_deleteButton);
        double width = DeleteButtonView::widthForTitle(m_deleteTitle);
        // With the right edge at 320 and a button 71 wide, x is 239, which becomes the new right
        // edge. In a row 44 points high the button starts at y 7.
        m_deleteButton->setFrame(
            { right - kAccessoryMargin - width, std::round((size.height - kDeleteButtonHeight) / 2), width, kDeleteButtonHeight });
        right -= kAccessoryMargin + width;
    } else if (m_deleteButton && m_deleteButton->superview() == this) {
        m_deleteButton->removeFromSuperview();
    }

    // The accessory.
    std::shared_ptr<View> accessory = shownAccessoryView();
    TableViewCellAccessoryType type = shownAccessoryType();
    if (!accessory && type != TableViewCellAccessoryType::None) {
        auto glyph = std::dynamic_pointer_cast<AccessoryGlyphView>(m_builtInAccessory);
        if (!glyph || glyph->type() != type) {
            glyph = std::make_shared<AccessoryGlyphView>(type);
            m_builtInAccessory = glyph;
        }
        // updateHighlightLook can only reach a glyph that exists, so one made during a layout has
        // to be given the current look here.
        glyph->setHighlightedLook(showsSelectedLook());
        accessory = glyph;
    }
    // The superview test matters for custom views, which may have been moved to another parent in
    // the meantime.
    if (m_shownAccessory && m_shownAccessory != accessory && m_shownAccessory->superview() == this)
        m_shownAccessory->removeFromSuperview();
    m_shownAccessory = m_showingDeleteConfirmation ? nullptr : accessory;
    // The test above removes only an accessory that has changed. One that is the same as before
    // has to be taken out here when the confirmation takes its place.
    if (m_showingDeleteConfirmation && accessory && accessory->superview() == this)
        accessory->removeFromSuperview();
    if (m_shownAccessory) {
        if (m_shownAccessory->superview() != this)
            addSubview(m_shownAccessory);
        // The accessory keeps its own size and is only positioned, so a custom view must come with
        // its frame size set.
        cg::Size accessorySize = m_shownAccessory->frame().size;
        // The built-in chevron stands further in than the rest. In a plain row 320 points wide,
        // its x is 320 - 15 - 10 = 295, and the content ends there. The view is checked too,
        // because the type may say chevron while a custom view shows.
        double margin = type == TableViewCellAccessoryType::DisclosureIndicator && !shownAccessoryView() ? 15 : kAccessoryMargin;
        double x = right - margin - accessorySize.width;
        m_shownAccessory->setFrame({ x, std::round((size.height - accessorySize.height) / 2), accessorySize.width, accessorySize.height });
        right = x;
    }

    // Indentation moves only the content: level 2 with a width of 10 shifts it by 20 points, while
    // the controls stay in place.
    left += m_indentationLevel * m_indentationWidth;
    bool separator = !grouped && m_separatorStyle != TableViewCellSeparatorStyle::None;
    double contentHeight = size.height - (separator ? 1 : 0);
    // Deep indentation or wide accessories can push left past right, so the width is kept from
    // going negative.
    m_contentView->setFrame({ left, 0, std::max(0.0, right - left), std::max(0.0, contentHeight) });
    layoutLabels(m_contentView->bounds().size);
}

// Places image and labels in the content view's own coordinates. The image sets the x where the
// text starts, and the style decides how the labels share the rest.
void TableViewCell::layoutLabels(cg::Size content)
{
    const auto& image = m_imageView->image();
    double x = 10;
    if (image) {
        cg::Size imageSize = image->size();
        // Images 40 points wide or more sit flush with the left edge; smaller ones get a margin. A
        // width of 40 puts the text at x 50, one of 29 at 10 + 29 + 10 = 49.
        double imageX = imageSize.width >= 40 ? 0 : 10;
        m_imageView->setFrame({ imageX, std::round((content.height - imageSize.height) / 2), imageSize.width, imageSize.height });
        x = imageX + imageSize.width + 10;
    } else {
        // Without an image the view shrinks to nothing and the text starts at the plain margin of
        // 10.
        m_imageView->setFrame({});
    }
    double available = std::max(0.0, content.width - x - 10);
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_textLabel->setFrame({ x, 0, available, content.height });
        break;
    case TableViewCellStyle::Value1: {
        // The detail is measured first and gets the room it asks for, so a long title is the one
        // to be shortened. With 280 points available and a detail 80 wide, the title gets at most
        // 194. The gap of 6 falls away when there is no detail.
        cg::Size detail = labelSize(*m_detailTextLabel, available);
        cg::Size text = labelSize(*m_textLabel, std::max(0.0, available - detail.width - (detail.width > 0 ? 6 : 0)));
        m_textLabel->setFrame({ x, std::round((content.height - text.height) / 2), text.width, text.height });
        m_detailTextLabel->setFrame(
            { content.width - 10 - detail.width, std::round((content.height - detail.height) / 2), detail.width, detail.height });
        break;
    }
    case TableViewCellStyle::Value2: {
        double column = 67;
        cg::Size text = labelSize(*m_textLabel, column);
        // The label takes the whole column, not just its text's width, so that right alignment has
        // an effect. Without an image the column runs from 10 to 77 and the detail starts at 83.
        m_textLabel->setFrame({ x, std::round((content.height - text.height) / 2), column, text.height });
        double detailX = x + column + 6;
        cg::Size detail = labelSize(*m_detailTextLabel, std::max(0.0, content.width - detailX - 10));
        m_detailTextLabel->setFrame({ detailX, std::round((content.height - detail.height) / 2), detail.width, detail.height });
        break;
    }
    case TableViewCellStyle::Subtitle: {
        cg::Size text = labelSize(*m_textLabel, available);
        cg::Size detail = labelSize(*m_detailTextLabel, available);
        // Centres the two lines as one block. With a content height of 43 and lines of 22 and 18,
        // the title starts at 2 and the detail at 24. An empty detail has no height, so the title
        // is then centred alone.
        double top = std::round((content.height - text.height - detail.height) / 2);
        m_textLabel->setFrame({ x, top, text.width, text.height });
        m_detailTextLabel->setFrame({ x, top + text.height, detail.width, detail.height });
        break;
    }
    }
}

// All four touch methods hand the first touch to the table together with the cell, and the table
// decides what it means. A cell without a table drops the touch.
void TableViewCell::touchesBegan(const TouchSet& touches, const Event&)
{
    if (m_table && !touches.empty())
        m_table->cellTouchBegan(*this, *touches.front());
}

void TableViewCell::touchesMoved(const TouchSet& touches, const Event&)
{
    if (m_table && !touches.empty())
        m_table->cellTouchMoved(*this, *touches.front());
}

void TableViewCell::touchesEnded(const TouchSet& touches, const Event&)
{
    if (m_table && !touches.empty())
        m_table->cellTouchEnded(*this, *touches.front());
}

void TableViewCell::touchesCancelled(const TouchSet& touches, const Event&)
{
    if (m_table && !touches.empty())
        m_table->cellTouchCancelled(*this, *touches.front());
}

// Describes the cell from its fields, not from what the last layout put on screen: the accessory
// is listed even while a delete confirmation hides it.
std::string TableViewCell::describeExtra() const
{
    std::string out = "'" + m_textLabel->text() + "'";
    if (m_detailTextLabel && !m_detailTextLabel->text().empty())
        out += " detail='" + m_detailTextLabel->text() + "'";
    if (m_selected)
        out += " selected";
    // The mark is reported only along with the selection, the same condition under which
    // updateHighlightLook shows the mark's own colour.
    if (m_selected && m_markedByKeyboard)
        out += " marked";
    if (m_highlighted)
        out += " highlighted";
    if (m_editing)
        out += " editing";
    if (auto custom = shownAccessoryView()) {
        out += " accessory=" + custom->className();
    } else {
        switch (shownAccessoryType()) {
        case TableViewCellAccessoryType::None:
            break;
        case TableViewCellAccessoryType::DisclosureIndicator:
            out += " accessory=disclosure";
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            out += " accessory=detail-disclosure";
            break;
        case TableViewCellAccessoryType::Checkmark:
            out += " accessory=checkmark";
            break;
        }
    }
    return out;
}

} // namespace ui
