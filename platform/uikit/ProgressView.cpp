/*
 * Draws a horizontal progress bar and slides its filled part to new values. The requested progress
 * and the displayed one are kept apart: setting progress stores the target at once, while a timer
 * moves the displayed value towards it along an ease-in-out curve. Drawing reads the displayed
 * value alone, and each change to it asks for a redraw.
 */
#include <uikit/ProgressView.h>

#include <algorithm>
#include <cmath>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Path.h>

namespace ui {

std::shared_ptr<ProgressView> ProgressView::create(ProgressViewStyle style)
{
    return std::make_shared<ProgressView>(cg::Rect { 0, 0, 150, kDefaultHeight }, style);
}

std::shared_ptr<ProgressView> ProgressView::create(const cg::Rect& frame)
{
    return std::make_shared<ProgressView>(frame, ProgressViewStyle::Default);
}

ProgressView::ProgressView(const cg::Rect& frame, ProgressViewStyle style)
    : View(frame)
    , m_style(style)
{
    setContentMode(ContentMode::Redraw);
}

void ProgressView::setProgressViewStyle(ProgressViewStyle style)
{
    if (m_style == style)
        return;
    m_style = style;
    setNeedsDisplay();
}

void ProgressView::setProgress(double progress) { setProgress(progress, false); }

void ProgressView::setProgress(double progress, bool animated)
{
    // NaN is caught first because clamp would let it through, and as it never equals itself the
    // check below could not stop repeated calls.
    progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    // An equal target still goes on while a slide runs, so an unanimated call can cut the slide
    // short and jump to the end.
    if (m_progress == progress && !m_slideTimer.isRunning())
        return;
    m_progress = progress;
    m_slideTimer.stop();
    if (!animated) {
        setDisplayed(progress);
        return;
    }
    // Starting from what is on screen avoids a jump: a slide from 0.2 to 0.8 interrupted at 0.5 by
    // a target of 0.3 runs back from 0.5.
    m_slideFrom = m_displayed;
    m_slideStart = ns::Clock::monotonic();
    // The view owns the timer, so a strong reference in its callback would keep the view alive
    // while the timer holds it.
    std::weak_ptr<View> weak = sharedFromThis();
    m_slideTimer.start([weak] {
        auto view = weak.lock();
        if (!view)
            return;
        auto& bar = static_cast<ProgressView&>(*view);
        double t = std::min(1.0, (ns::Clock::monotonic() - bar.m_slideStart) / kSlideSeconds);
        bar.setDisplayed(bar.m_slideFrom + (bar.m_progress - bar.m_slideFrom) * evaluateCurve(AnimationCurve::EaseInOut, t));
        if (t >= 1)
            bar.m_slideTimer.stop();
    });
}

void ProgressView::setDisplayed(double value)
{
    if (m_displayed == value)
        return;
    m_displayed = value;
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(std::optional<cg::Color> color)
{
    if (m_progressTint == color)
        return;
    m_progressTint = std::move(color);
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(std::optional<cg::Color> color)
{
    if (m_trackTint == color)
        return;
    m_trackTint = std::move(color);
    setNeedsDisplay();
}

cg::Size ProgressView::sizeThatFits(cg::Size size) const { return { size.width > 0 ? size.width : 150, kDefaultHeight }; }

void ProgressView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    bool bar = m_style == ProgressViewStyle::Bar;
    double radius = bar ? 2 : b.height() / 2;
    // Half a point of inset keeps the one-point outline, centred on this path, inside the bounds.
    cg::Rect track = b.insetBy(0.5, 0.5);
    auto trackPath = cg::Path::bezierPathWithRoundedRect(track, radius);
    context.saveGState();
    context.addPath(*trackPath);
    context.clip();
    if (m_trackTint) {
        context.setFillColor(*m_trackTint);
        context.fillRect(b);
    } else {
        auto gradient = bar ? cg::Gradient::create({ cg::Color::colorWithWhite(0.55), cg::Color::colorWithWhite(0.7) })
                            : cg::Gradient::create({ cg::Color::colorWithWhite(0.78), cg::Color::colorWithWhite(0.98) });
        context.drawLinearGradient(*gradient, { b.midX(), b.minY() }, { b.midX(), b.maxY() },
            cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    }
    if (m_displayed > 0) {
        // At least as wide as it is high, so the rounded ends keep their shape: in a 150 by 9
        // frame the track is 149 by 8, and progress 0.01 fills 8 points, not 1.49.
        double width = std::max(track.height(), track.width() * m_displayed);
        cg::Rect fill { track.x(), track.y(), std::min(width, track.width()), track.height() };
        auto fillPath = cg::Path::bezierPathWithRoundedRect(fill, radius);
        context.addPath(*fillPath);
        context.clip();
        if (m_progressTint) {
            context.setFillColor(*m_progressTint);
            context.fillRect(fill);
        } else {
            auto gradient = cg::Gradient::create({ cg::Color::colorWithRed(0.45, 0.66, 0.97), cg::Color::colorWithRed(0.13, 0.42, 0.88) });
            context.drawLinearGradient(*gradient, { b.midX(), b.minY() }, { b.midX(), b.maxY() },
                cg::GradientDrawingOptions::DrawsBeforeAndAfter);
        }
    }
    // Drops both clips before the outline, which would otherwise lose its outer half.
    context.restoreGState();
    context.setStrokeColor(cg::Color::colorWithWhite(0.45, 0.8));
    trackPath->lineWidth = 1;
    trackPath->stroke(context);
}

} // namespace ui
