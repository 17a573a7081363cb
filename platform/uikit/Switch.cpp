/*
 * Keeps the logical value m_on apart from the knob's position, a fraction from 0 (off) to 1 (on).
 * Code, keys and the end of a touch settle m_on first, and slideKnobTo then brings the knob after
 * it, at once or by a timer that calls stepSlide. Knob moves go through setKnob, which asks for
 * the redraw, and drawRect places everything from the fraction. A new touch or slide stops the
 * running timer, so the two never pull the knob at once.
 */
#include <uikit/Switch.h>

#include <algorithm>
#include <cmath>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Path.h>
#include <uikit/Animation.h>
#include <uikit/Application.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// Movement in points up to which a touch still counts as a tap.
constexpr double kDragThreshold = 3;
const cg::Color kOnBlue = cg::Color::colorWithRed(0.0, 0.5, 0.96);

} // namespace

std::shared_ptr<Switch> Switch::create(const cg::Rect& frame) { return std::make_shared<Switch>(frame); }

// Takes only the origin from the frame; the size is fixed.
Switch::Switch(const cg::Rect& frame)
    : Control({ frame.origin, { kWidth, kHeight } })
{
    setContentMode(ContentMode::Redraw);
}

// Sends no event. isOn-style state changes at once, even while the knob is still sliding.
void Switch::setOn(bool on, bool animated)
{
    m_on = on;
    slideKnobTo(on ? 1 : 0, animated);
}

bool Switch::toggleFromKeyboard()
{
    if (!isEnabled() || !isUserInteractionEnabled() || Application::sharedApplication().isIgnoringInteractionEvents())
        return false;
    // Keeps the switch alive if a handler drops the last other reference to it.
    auto protector = sharedFromThis();
    m_on = !m_on;
    slideKnobTo(m_on ? 1 : 0, true);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void Switch::setOnTintColor(std::optional<cg::Color> color)
{
    if (m_onTint == color)
        return;
    m_onTint = std::move(color);
    setNeedsDisplay();
}

void Switch::setKnob(double position)
{
    // Lets a drag run past either end without the knob leaving the track.
    position = std::clamp(position, 0.0, 1.0);
    if (m_knob == position)
        return;
    m_knob = position;
    setNeedsDisplay();
}

void Switch::slideKnobTo(double position, bool animated)
{
    m_slideTimer.stop();
    if (!animated || m_knob == position) {
        setKnob(position);
        return;
    }
    // Starts from where the knob is now, so turning back in mid-slide does not make it jump.
    m_slideFrom = m_knob;
    m_slideTo = position;
    m_slideStart = ns::Clock::monotonic();
    // A weak reference, so a running slide does not keep the switch alive and a late tick finds
    // nothing to do.
    std::weak_ptr<View> weak = sharedFromThis();
    m_slideTimer.start([weak] {
        if (auto view = weak.lock())
            static_cast<Switch&>(*view).stepSlide();
    });
}

void Switch::stepSlide()
{
    // Progress comes from elapsed time, not from a count of ticks, so late ticks do not lengthen
    // the slide.
    double t = (ns::Clock::monotonic() - m_slideStart) / kSlideSeconds;
    if (t >= 1) {
        m_slideTimer.stop();
        setKnob(m_slideTo);
        return;
    }
    setKnob(m_slideFrom + (m_slideTo - m_slideFrom) * evaluateCurve(AnimationCurve::EaseInOut, t));
}

bool Switch::beginTracking(const Touch& touch, const Event*)
{
    // Holds a sliding knob where the finger caught it.
    m_slideTimer.stop();
    m_trackStartX = touch.locationInView(this).x;
    m_trackStartKnob = m_knob;
    m_moved = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch, const Event*)
{
    double dx = touch.locationInView(this).x - m_trackStartX;
    // Stays set for the rest of the touch, so dragging out and back is still a drag and not a tap.
    if (std::abs(dx) > kDragThreshold)
        m_moved = true;
    // The knob is kHeight wide, so its travel is kWidth - kHeight; a drag of that length moves the
    // fraction by 1.
    if (m_moved)
        setKnob(m_trackStartKnob + dx / (kWidth - kHeight));
    return true;
}

void Switch::endTracking(const Touch*, const Event* event)
{
    // A drag goes to the nearer side, with exactly half counting as on; a tap flips the value.
    // Dragging from 1 to 0.6 slides back to on and sends nothing.
    bool on = m_moved ? m_knob >= 0.5 : !m_on;
    bool changed = on != m_on;
    m_on = on;
    slideKnobTo(on ? 1 : 0, true);
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged, event);
}

void Switch::cancelTracking(const Event* event)
{
    // Asked before the base class handles the cancellation. The value has not changed during the
    // drag, so the knob returns to it without an event.
    if (isTracking())
        slideKnobTo(m_on ? 1 : 0, true);
    Control::cancelTracking(event);
}

cg::Size Switch::sizeThatFits(cg::Size) const { return { kWidth, kHeight }; }

void Switch::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    cg::Rect track { b.x() + 0.5, b.y() + 0.5, kWidth - 1, kHeight - 1 };
    double radius = track.height() / 2;
    double knobDiameter = kHeight;
    // Left edge of the knob: 0 when off, kWidth - kHeight when on, relative to the bounds.
    double knobX = b.x() + m_knob * (kWidth - knobDiameter);
    auto trackPath = cg::Path::bezierPathWithRoundedRect(track, radius);

    context.saveGState();
    context.addPath(*trackPath);
    context.clip();
    // Off part: light grey, shaded at the top as if pressed in.
    auto offGradient = cg::Gradient::create({ cg::Color::colorWithWhite(0.82), cg::Color::colorWithWhite(0.98) });
    context.drawLinearGradient(*offGradient, { 0, track.minY() }, { 0, track.maxY() }, cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    // On part: left of the knob's centre.
    cg::Color on = m_onTint.value_or(kOnBlue);
    context.setFillColor(isEnabled() ? on : on.colorWithAlphaComponent(0.5));
    // Ends under the knob's centre, where the knob drawn later hides the seam.
    context.fillRect({ b.x(), b.y(), knobX + knobDiameter / 2 - b.x(), kHeight });
    // Drops the clip, which would halve the outline's stroke.
    context.restoreGState();
    context.setStrokeColor(cg::Color::colorWithWhite(0.55));
    trackPath->lineWidth = 1;
    trackPath->stroke(context);

    cg::Rect knob { knobX + 0.5, b.y() + 0.5, knobDiameter - 1, knobDiameter - 1 };
    context.saveGState();
    context.setShadowWithColor({ 0, 1 }, 2, cg::Color::colorWithWhite(0, 0.35));
    context.setFillColor(isHighlighted() ? cg::Color::colorWithWhite(0.9) : cg::Color::colorWithWhite(0.99));
    context.fillEllipseInRect(knob);
    // Drops the shadow so that the ring around the knob casts none.
    context.restoreGState();
    context.setStrokeColor(cg::Color::colorWithWhite(0.6));
    context.setLineWidth(1);
    context.strokeEllipseInRect(knob);
}

} // namespace ui
