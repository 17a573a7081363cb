/*
 * Draws a ring of spokes and turns it by moving the brightest one on at each timer tick.
 * startAnimating and stopAnimating drive m_ticker, whose ticks call advance; that moves m_step and
 * asks for a redraw, and drawRect derives each spoke's opacity from m_step. Whether it is
 * animating is asked of the ticker, with no second flag to keep in step.
 */
#include <uikit/ActivityIndicatorView.h>

#include <cmath>
#include <numbers>

#include <graphics/Context.h>

namespace ui {

namespace {

cg::Size styleSize(ActivityIndicatorViewStyle style)
{
    return style == ActivityIndicatorViewStyle::WhiteLarge ? cg::Size { 37, 37 } : cg::Size { 20, 20 };
}

} // namespace

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorViewStyle style)
{
    return std::make_shared<ActivityIndicatorView>(style);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(cg::Rect { {}, styleSize(style) })
    , m_style(style)
{
    // Touches are not for the spinner. It starts hidden because hidesWhenStopped is true at first
    // and nothing has started it.
    setUserInteractionEnabled(false);
    setHidden(true);
    setContentMode(ContentMode::Redraw);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style)
{
    if (m_style == style)
        return;
    m_style = style;
    cg::Rect frame = this->frame();
    cg::Size size = styleSize(style);
    // Resizes around the centre: a 20-point spinner at x = 100 becomes a 37-point one at 91.5.
    setFrame({ frame.midX() - size.width / 2, frame.midY() - size.height / 2, size.width, size.height });
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    if (m_hidesWhenStopped == hides)
        return;
    m_hidesWhenStopped = hides;
    // While it turns, the new setting waits for stopAnimating to apply it.
    if (!isAnimating())
        setHidden(hides);
}

void ActivityIndicatorView::setColor(std::optional<cg::Color> color)
{
    if (m_color == color)
        return;
    m_color = std::move(color);
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating()
{
    if (isAnimating())
        return;
    setHidden(false);
    // One tick per spoke makes a full turn a second.
    m_ticker.start(*this, 1.0 / kSpokes, [this] { advance(); });
}

void ActivityIndicatorView::stopAnimating()
{
    if (!isAnimating())
        return;
    // m_step is kept, so the next start goes on from the same spoke.
    m_ticker.stop();
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::advance()
{
    m_step = (m_step + 1) % kSpokes;
    setNeedsDisplay();
}

cg::Size ActivityIndicatorView::sizeThatFits(cg::Size) const { return styleSize(m_style); }

void ActivityIndicatorView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    double radius = std::min(b.width(), b.height()) / 2;
    bool large = m_style == ActivityIndicatorViewStyle::WhiteLarge;
    cg::Color base
        = m_color.value_or(m_style == ActivityIndicatorViewStyle::Gray ? cg::Color::colorWithWhite(0.5) : cg::Color::whiteColor());
    double inner = radius * 0.45;
    double outer = radius * 0.95;
    double width = large ? 3.5 : 2;
    context.saveGState();
    context.setLineCap(cg::LineCap::Round);
    context.setLineWidth(width);
    for (int i = 0; i < kSpokes; ++i) {
        // The brightest spoke is the current step; those behind it fade out.
        int age = (m_step - i + kSpokes) % kSpokes;
        // At step 2, spoke 2 has age 0 and alpha 1, spoke 1 about 0.92, and spoke 3, the oldest at
        // age 11, 0.15.
        double alpha = 1.0 - 0.85 * age / (kSpokes - 1);
        double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
        double cx = std::cos(angle);
        double sy = std::sin(angle);
        context.setStrokeColor(base.colorWithAlphaComponent(base.alpha() * alpha));
        // Round caps add half a line width at each end, so the ends are drawn in by that much to
        // keep the ink between inner and outer.
        context.moveToPoint(b.midX() + cx * (inner + width / 2), b.midY() + sy * (inner + width / 2));
        context.addLineToPoint(b.midX() + cx * (outer - width / 2), b.midY() + sy * (outer - width / 2));
        context.strokePath();
    }
    context.restoreGState();
}

} // namespace ui
