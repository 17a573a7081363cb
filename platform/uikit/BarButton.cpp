/*
 * Shows one bar button item as a control: sizes it from the item's content, picks its shape and
 * draws it. Size and enabled state are copied from the item by update(), while title, image, tint
 * and background are read from it at each drawing. Sizing and drawing both choose the content in
 * the order glyph, title, image, and must keep the same order for the content to fit.
 */
#include <uikit/BarButton.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>

namespace ui {

namespace {

constexpr double kHeight = 30;
constexpr double kTextPadding = 10;
constexpr double kBackTip = 10;
constexpr double kMinimumWidth = 32;

cg::Font titleFont() { return cg::Font::boldSystemFontOfSize(12); }

// A title wins over the system item's glyph, and a space has none. Code that dereferences
// systemItem() relies on this test having passed.
bool hasGlyph(const BarButtonItem& item) { return item.systemItem() && item.title().empty() && !item.isSpace(); }

// The platform's glyph of a system item, white, centred in `rect`.
void drawGlyph(cg::Context& context, BarButtonSystemItem item, const cg::Rect& rect)
{
    double cx = rect.midX();
    double cy = rect.midY();
    // The saved state keeps the shadow and the white colours from leaking into what is drawn
    // afterwards.
    context.saveGState();
    context.setShadowWithColor({ 0, -1 }, 0, cg::Color::colorWithWhite(0, 0.5));
    context.setFillColor(cg::Color::whiteColor());
    context.setStrokeColor(cg::Color::whiteColor());
    switch (item) {
    case BarButtonSystemItem::Add:
        context.fillRect({ cx - 7, cy - 1.5, 14, 3 });
        context.fillRect({ cx - 1.5, cy - 7, 3, 14 });
        break;
    case BarButtonSystemItem::Trash:
        context.fillRect({ cx - 7, cy - 7, 14, 2 });
        context.fillRect({ cx - 2.5, cy - 9, 5, 2 });
        context.beginPath();
        context.moveToPoint(cx - 6, cy - 4);
        context.addLineToPoint(cx + 6, cy - 4);
        context.addLineToPoint(cx + 5, cy + 9);
        context.addLineToPoint(cx - 5, cy + 9);
        context.closePath();
        context.fillPath();
        break;
    case BarButtonSystemItem::Action:
        context.setLineWidth(2);
        context.strokeRect({ cx - 8, cy - 3, 16, 11 });
        context.beginPath();
        context.moveToPoint(cx - 4, cy + 3);
        context.addQuadCurveToPoint(cx - 3, cy - 6, cx + 5, cy - 6);
        context.strokePath();
        context.beginPath();
        context.moveToPoint(cx + 9, cy - 6);
        context.addLineToPoint(cx + 4, cy - 10);
        context.addLineToPoint(cx + 4, cy - 2);
        context.closePath();
        context.fillPath();
        break;
    case BarButtonSystemItem::Refresh:
        context.setLineWidth(2.5);
        context.beginPath();
        // Sweeps from -90 to 216 degrees, which leaves a gap of 54; the arrowhead below is centred
        // on the height of the arc's start, cy - 7.
        context.addArc(cx, cy, 7, -std::numbers::pi / 2, std::numbers::pi * 1.2, 0);
        context.strokePath();
        context.beginPath();
        context.moveToPoint(cx + 5, cy - 7);
        context.addLineToPoint(cx - 1, cy - 11);
        context.addLineToPoint(cx - 1, cy - 3);
        context.closePath();
        context.fillPath();
        break;
    case BarButtonSystemItem::Stop:
        context.setLineWidth(3);
        // The points are taken in pairs, so these four make two crossing lines.
        context.strokeLineSegments({ { cx - 6, cy - 6 }, { cx + 6, cy + 6 }, { cx + 6, cy - 6 }, { cx - 6, cy + 6 } });
        break;
    default:
        // Any other system item gets a dot, so its button is not blank.
        context.fillEllipseInRect({ cx - 4, cy - 4, 8, 8 });
        break;
    }
    context.restoreGState();
}

} // namespace

std::shared_ptr<BarButton> BarButton::create(std::shared_ptr<BarButtonItem> item, bool back)
{
    auto button = std::make_shared<BarButton>(std::move(item), back);
    // The constructor sets neither size nor enabled state, so a button made without this factory
    // needs its own update().
    button->update();
    return button;
}

BarButton::BarButton(std::shared_ptr<BarButtonItem> item, bool back)
    : m_item(std::move(item))
    , m_back(back)
{
    setBackgroundColor(cg::Color::clearColor());
    addTarget(
        [this] {
            // A tap on a back button does not perform the item's action here.
            if (!m_back)
                m_item->performAction();
        },
        ControlEvent::TouchUpInside);
}

void BarButton::setBarTint(const cg::Color& tint)
{
    if (tint == m_barTint)
        return;
    m_barTint = tint;
    setNeedsDisplay();
}

void BarButton::setOnToolbar(bool onToolbar)
{
    if (onToolbar == m_onToolbar)
        return;
    m_onToolbar = onToolbar;
    setNeedsDisplay();
}

// Back comes before everything else, then a glyph on a toolbar, which is plain even when its
// item's style is Bordered or Done.
BarButtonShape BarButton::shape() const
{
    if (m_back)
        return BarButtonShape::Back;
    if (m_onToolbar && hasGlyph(*m_item))
        return BarButtonShape::Plain;
    switch (m_item->style()) {
    case BarButtonItemStyle::Plain:
        return BarButtonShape::Plain;
    case BarButtonItemStyle::Done:
        return BarButtonShape::Done;
    case BarButtonItemStyle::Bordered:
        break;
    }
    return BarButtonShape::Bordered;
}

// Must run again after the item's content, width or enabled flag changes, or the new content is
// drawn in the old frame. The origin is kept.
void BarButton::update()
{
    setEnabled(m_item->isEnabled());
    cg::Rect frame = this->frame();
    frame.size = sizeThatFits({});
    setFrame(frame);
    setNeedsDisplay();
}

cg::Size BarButton::sizeThatFits(cg::Size) const
{
    double width = 0;
    if (hasGlyph(*m_item))
        width = 24;
    else if (!m_item->title().empty())
        width
            = cg::sizeWithFont(m_item->title(), m_item->effectiveTextAttributes(ControlStateBit::Normal).font.value_or(titleFont())).width;
    else if (m_item->image())
        width = m_item->image()->size().width;
    // A glyph gives 24 + 20 = 44 points; a back title 30 wide gives 30 + 20 + 6 = 56; an item with
    // no content gives 20, raised to 32.
    width += 2 * kTextPadding;
    if (m_back)
        width += kBackTip - 4;
    width = std::max(width, kMinimumWidth);
    // Applied after the minimum, so an explicit width of 20 stays 20. Back buttons ignore it.
    if (m_item->width() > 0 && !m_back)
        width = m_item->width();
    return { std::ceil(width), kHeight };
}

void BarButton::stateDidChange()
{
    Control::stateDidChange();
    setNeedsDisplay();
}

void BarButton::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    ControlState state = this->state();
    // Fades the content alone; the background or shape of a disabled button keeps its full
    // strength.
    double contentAlpha = isEnabled() ? 1 : 0.45;
    // An item's own background picture replaces the drawn shape, and then the tint has no effect.
    if (auto background = m_item->effectiveBackground(isHighlighted() ? ControlStateBit::Highlighted : ControlStateBit::Normal, m_back)) {
        context.drawImage(*background, bounds, cg::BlendMode::Normal, isHighlighted() ? 0.7 : 1);
        if (isHighlighted()) {
            context.saveGState();
            // The picture is its own mask for the darkening, and the restore lifts this clip
            // before the content is drawn.
            context.clipToMask(bounds, *background);
            context.setFillColor(cg::Color::colorWithWhite(0, 0.3));
            context.fillRect(bounds);
            context.restoreGState();
        }
    } else {
        BarDrawing::drawButton(context, bounds, shape(), m_item->effectiveTint(m_barTint), isHighlighted());
    }
    cg::Rect content = bounds;
    // Shifts the content past the tip by the same 6 points that sizeThatFits added, so the title
    // is centred in the rest of the button.
    if (m_back)
        content = { bounds.origin.x + kBackTip - 4, bounds.origin.y, bounds.size.width - kBackTip + 4, bounds.size.height };
    if (hasGlyph(*m_item)) {
        context.saveGState();
        context.setAlpha(contentAlpha);
        drawGlyph(context, *m_item->systemItem(), content);
        context.restoreGState();
    } else if (!m_item->title().empty()) {
        // The inset is 6 on each side, not the full padding of 10, which leaves a measured title 8
        // points of slack in all.
        BarDrawing::drawCenteredText(context, m_item->title(), content.insetBy(kTextPadding - 4, 0), m_item->effectiveTextAttributes(state),
            titleFont(), contentAlpha);
    } else if (const auto& image = m_item->image()) {
        cg::Size size = image->size();
        // Drawn at its natural size, never scaled: a picture 40 high in the 30-point button starts
        // at -5 and reaches past both edges.
        cg::Rect target { content.midX() - size.width / 2, content.midY() - size.height / 2, size.width, size.height };
        context.drawImage(*image, target, cg::BlendMode::Normal, contentAlpha);
    }
}

std::string BarButton::describeExtra() const
{
    // The quotes appear even without a title, so a disabled glyph button reads "" disabled.
    std::string text = "\"" + m_item->title() + "\"";
    if (!isEnabled())
        text += " disabled";
    return text;
}

} // namespace ui
