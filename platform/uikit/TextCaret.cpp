/*
 * Runs the caret's blink on a repeating timer and paints the bar and the highlight. start() turns
 * the caret on and installs a new timer, each tick flips it and asks the view to redraw, and
 * stop() drops the timer and leaves it off.
 */
#include <uikit/TextCaret.h>

#include <cmath>
#include <memory>
#include <utility>

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <uikit/View.h>

namespace ui {

void TextCaret::start(View& view, std::function<void()> focusLost)
{
    m_on = true;
    std::weak_ptr<View> weak = view.sharedFromThis();
    // `this` lives in the view, so it is alive whenever the view is.
    m_timer = ns::Timer::scheduled(kBlinkSeconds, true, [this, weak, focusLost = std::move(focusLost)](ns::Timer&) {
        auto owner = weak.lock();
        if (!owner)
            return;
        if (!owner->isFirstResponder()) {
            focusLost();
            // Leaves before the toggle: focusLost may have called stop(), and flipping m_on after
            // that would show the caret again.
            return;
        }
        m_on = !m_on;
        owner->setNeedsDisplay();
    });
}

void TextCaret::stop()
{
    m_timer.reset();
    m_on = false;
}

void TextCaret::draw(cg::Context& context, double x, double top, double height)
{
    static const cg::Color kColor = cg::Color::colorWithRed(0.26, 0.42, 0.95);
    context.setFillColor(kColor);
    context.fillRect({ std::floor(x), top, kWidth, height });
}

void TextCaret::drawSelection(cg::Context& context, const cg::Rect& rect)
{
    static const cg::Color kColor = cg::Color::colorWithRed(0.72, 0.82, 0.95);
    context.setFillColor(kColor);
    context.fillRect(rect);
}

} // namespace ui
