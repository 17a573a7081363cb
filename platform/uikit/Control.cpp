/*
 * Turns a finger's path, or a key press, into calls of registered actions. The touch methods
 * follow one touch object, held in m_trackedTouch from touchesBegan until finishTracking clears
 * it, and ask the virtual tracking hooks on the way whether to go on. What happened becomes a mask
 * of events, which sendActionsForControlEvents matches against the entries in m_actions. The
 * enabled, selected and highlighted flags feed state(), and a change to one of them ends in
 * stateDidChange.
 */
#include <uikit/Control.h>

#include <algorithm>

#include <uikit/Application.h>
#include <uikit/Touch.h>

namespace ui {

std::shared_ptr<Control> Control::create(const cg::Rect& frame) { return std::make_shared<Control>(frame); }

Control::Control(const cg::Rect& frame)
    : View(frame)
{ }

Control::ActionId Control::addTarget(Action action, ControlEvents events)
{
    // The id is used up even when nothing is stored for an empty action or mask, so the caller
    // still gets a number no other action has; removeTarget with it finds nothing.
    ActionId id = m_nextId++;
    if (action && events != 0)
        m_actions.push_back({ id, events, std::move(action) });
    return id;
}

Control::ActionId Control::addTarget(std::function<void(Control& sender)> action, ControlEvents events)
{
    // The lambda below would count as a non-empty Action even around an empty function, and
    // calling it would throw std::bad_function_call, so emptiness is checked before wrapping.
    if (!action)
        return addTarget(Action {}, events);
    return addTarget(Action([action = std::move(action)](Control& sender, const Event*) { action(sender); }), events);
}

Control::ActionId Control::addTarget(std::function<void()> action, ControlEvents events)
{
    if (!action)
        return addTarget(Action {}, events);
    return addTarget(Action([action = std::move(action)](Control&, const Event*) { action(); }), events);
}

void Control::removeTarget(ActionId id, ControlEvents events)
{
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        if (it->id == id) {
            // An entry for TouchDown and TouchUpInside (0x41) that loses TouchDown (0x01) keeps
            // 0x40 and stays in the list.
            it->events &= ~events;
            if (it->events == 0) {
                // erase returns the element after the removed one, so the loop continues without
                // the increment, which would skip an entry.
                it = m_actions.erase(it);
                continue;
            }
        }
        ++it;
    }
}

ControlEvents Control::allControlEvents() const
{
    ControlEvents all = 0;
    for (const auto& entry : m_actions)
        all |= entry.events;
    return all;
}

std::size_t Control::actionCount(ControlEvents events) const
{
    std::size_t count = 0;
    for (const auto& entry : m_actions) {
        if (entry.events & events)
            ++count;
    }
    return count;
}

void Control::sendActionsForControlEvents(ControlEvents events) { sendActionsForControlEvents(events, nullptr); }

void Control::sendActionsForControlEvents(ControlEvents events, const Event* event)
{
    if (m_actions.empty())
        return;
    // An action may remove itself, others, or drop the last reference to the control.
    auto protector = sharedFromThis();
    // The copy settles who is called: an action removed by an earlier one in the same send still
    // runs, and one added meanwhile waits for the next send.
    auto actions = m_actions;
    // Events go out from the lowest bit to the highest, each to its actions before the next event
    // starts. An entry registered for both TouchDown and TouchDownRepeat runs twice for the mask
    // 0x3. The loop ends when the shift pushes the bit out of the 32-bit value and leaves 0.
    for (ControlEvents bit = 1; bit != 0; bit <<= 1) {
        if (!(events & bit))
            continue;
        for (const auto& entry : actions) {
            if (entry.events & bit)
                entry.action(*this, event);
        }
    }
}

void Control::addKeyEquivalent(std::string character) { m_keyCharacters.push_back(std::move(character)); }

void Control::addKeyEquivalent(Key key) { m_keys.push_back(key); }

bool Control::hasKeyEquivalent(std::string_view character) const
{
    return std::find(m_keyCharacters.begin(), m_keyCharacters.end(), character) != m_keyCharacters.end();
}

bool Control::hasKeyEquivalent(Key key) const { return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end(); }

// The key makes no difference here; an override may use it to choose what to press.
bool Control::pressFromKeyboard(Key) { return pressFromKeyboard(); }

bool Control::pressFromKeyboard()
{
    if (!m_enabled || !isUserInteractionEnabled() || Application::sharedApplication().isIgnoringInteractionEvents())
        return false;
    // The TouchDown actions may drop the last reference, and the control is still needed for the
    // second send.
    auto protector = sharedFromThis();
    sendActionsForControlEvents(ControlEvent::TouchDown);
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
    return true;
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    // The flag changes before tracking is cancelled, so actions run for TouchCancel already find
    // the control disabled.
    m_enabled = enabled;
    if (!enabled && m_tracking)
        cancelTracking(nullptr);
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
}

// Combines the flags into one mask: a control both disabled and selected gives 2 | 4 = 6.
ControlState Control::state() const
{
    ControlState state = ControlStateBit::Normal;
    if (m_highlighted)
        state |= ControlStateBit::Highlighted;
    if (!m_enabled)
        state |= ControlStateBit::Disabled;
    if (m_selected)
        state |= ControlStateBit::Selected;
    return state;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment)
{
    if (m_horizontalAlignment == alignment)
        return;
    m_horizontalAlignment = alignment;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment alignment)
{
    if (m_verticalAlignment == alignment)
        return;
    m_verticalAlignment = alignment;
    setNeedsLayout();
}

void Control::stateDidChange() { setNeedsDisplay(); }

// Negative insets grow the rectangle: with bounds of 100 by 40 at the origin, x from -70 to 170
// and y from -70 to 110 count as inside.
bool Control::isInsideWithSlop(cg::Point point) const { return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(point); }

bool Control::beginTracking(const Touch&, const Event*) { return true; }

bool Control::continueTracking(const Touch&, const Event*) { return true; }

void Control::endTracking(const Touch*, const Event*) { }

// Tracking is cleared before TouchCancel goes out, so its actions see isTracking() false, and a
// second call returns at the check without another event.
void Control::cancelTracking(const Event* event)
{
    if (!m_tracking)
        return;
    finishTracking();
    sendActionsForControlEvents(ControlEvent::TouchCancel, event);
}

// Sends no event itself; callers add the one that fits. The highlight goes last, so a
// stateDidChange override it triggers sees the tracking fields already reset.
void Control::finishTracking()
{
    m_tracking = false;
    m_touchInside = false;
    m_trackedTouch.reset();
    setHighlighted(false);
}

View* Control::hitTest(cg::Point point, const Event* event)
{
    // A disabled control lets the touch through to what lies behind it, as on the platform
    // (a tap on a disabled button in a row selects the row).
    if (!m_enabled)
        return nullptr;
    return View::hitTest(point, event);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event)
{
    // A finger whose end never arrived (its window went away) does not block the next one.
    if (m_tracking && m_trackedTouch && (m_trackedTouch->phase() == TouchPhase::Ended || m_trackedTouch->phase() == TouchPhase::Cancelled))
        finishTracking();
    // While one finger is tracked, further fingers are ignored, and of several that land together
    // the first in the set is taken.
    if (touches.empty() || !m_enabled || m_tracking)
        return;
    auto protector = sharedFromThis();
    const auto& touch = touches.front();
    // Touch and inside flag are set before beginTracking so that an override can read them;
    // isTracking() is still false at that point.
    m_trackedTouch = touch;
    m_touchInside = true;
    m_tracking = beginTracking(*touch, &event);
    // A refusal still sends TouchDown below, but without highlight, and later moves and the end of
    // this touch are ignored.
    if (!m_tracking) {
        m_trackedTouch.reset();
        m_touchInside = false;
    }
    setHighlighted(m_tracking);
    ControlEvents events = ControlEvent::TouchDown;
    if (touch->tapCount() > 1)
        events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (!m_tracking || !m_trackedTouch)
        return;
    for (const auto& touch : touches) {
        if (touch != m_trackedTouch)
            continue;
        auto protector = sharedFromThis();
        // The old value tells a crossing from a plain drag: a finger leaving the area sends
        // TouchDragOutside and TouchDragExit together, one staying outside only the former.
        bool wasInside = m_touchInside;
        m_touchInside = isInsideWithSlop(touch->locationInView(this));
        setHighlighted(m_touchInside);
        if (!continueTracking(*touch, &event)) {
            finishTracking();
            return;
        }
        ControlEvents events = m_touchInside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
        if (wasInside != m_touchInside)
            events |= m_touchInside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
        sendActionsForControlEvents(events, &event);
        return;
    }
}

void Control::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (!m_tracking || !m_trackedTouch)
        return;
    for (const auto& touch : touches) {
        if (touch != m_trackedTouch)
            continue;
        auto protector = sharedFromThis();
        // The result is kept in a local because finishTracking resets m_touchInside before the
        // event is chosen. The actions thus run on a control that is no longer highlighted or
        // tracking, while endTracking can still read isTouchInside().
        bool inside = isInsideWithSlop(touch->locationInView(this));
        m_touchInside = inside;
        endTracking(touch.get(), &event);
        finishTracking();
        sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
        return;
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (!m_tracking || !m_trackedTouch)
        return;
    for (const auto& touch : touches) {
        if (touch == m_trackedTouch) {
            cancelTracking(&event);
            return;
        }
    }
}

} // namespace ui
