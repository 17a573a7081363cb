#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <uikit/View.h>

namespace ui {

// The platform's control events, same bit values, combined with `|`.
using ControlEvents = std::uint32_t;
namespace ControlEvent {
constexpr ControlEvents TouchDown = 1u << 0;
constexpr ControlEvents TouchDownRepeat = 1u << 1;
constexpr ControlEvents TouchDragInside = 1u << 2;
constexpr ControlEvents TouchDragOutside = 1u << 3;
constexpr ControlEvents TouchDragEnter = 1u << 4;
constexpr ControlEvents TouchDragExit = 1u << 5;
constexpr ControlEvents TouchUpInside = 1u << 6;
constexpr ControlEvents TouchUpOutside = 1u << 7;
constexpr ControlEvents TouchCancel = 1u << 8;
constexpr ControlEvents ValueChanged = 1u << 12;
constexpr ControlEvents EditingDidBegin = 1u << 16;
constexpr ControlEvents EditingChanged = 1u << 17;
constexpr ControlEvents EditingDidEnd = 1u << 18;
constexpr ControlEvents EditingDidEndOnExit = 1u << 19;
constexpr ControlEvents AllTouchEvents = 0x00000FFFu;
constexpr ControlEvents AllEditingEvents = 0x000F0000u;
constexpr ControlEvents AllEvents = 0xFFFFFFFFu;
} // namespace ControlEvent

// The platform's control states, same bit values; Normal is the empty set.
using ControlState = unsigned;
namespace ControlStateBit {
constexpr ControlState Normal = 0;
constexpr ControlState Highlighted = 1u << 0;
constexpr ControlState Disabled = 1u << 1;
constexpr ControlState Selected = 1u << 2;
} // namespace ControlStateBit

enum class ControlContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ControlContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// A view that turns touches into actions, in the manner of the platform's control: it tracks one
// finger from touch-down to touch-up and sends the control events that the finger's path makes
// (down, drag inside/outside, enter/exit, up inside/outside, cancel) to the actions registered
// for them. "Inside" is the bounds grown by kTouchSlop on every side, as the platform forgives a
// finger that slides off a small target. While a finger is down and inside, the control is
// highlighted. Disabled controls take no touches.
//
// Actions are std::function values registered per event mask; they never own the object they
// act on (capture a weak_ptr or a raw pointer whose owner removes the action or outlives the
// control). addTarget returns an id for removeTarget. Actions run in the order they were added,
// from a copy of the list, so an action may add or remove actions or drop the control.
//
// Subclasses track with beginTracking / continueTracking / endTracking / cancelTracking, and
// follow state changes with stateDidChange (which redraws by default). Main thread only.
class Control : public View {
public:
    using ActionId = std::uint64_t;
    using Action = std::function<void(Control& sender, const Event* event)>;
    static constexpr double kTouchSlop = 70;

    [[nodiscard]] static std::shared_ptr<Control> create(const cg::Rect& frame = {});

    ActionId addTarget(Action action, ControlEvents events);
    ActionId addTarget(std::function<void(Control& sender)> action, ControlEvents events);
    ActionId addTarget(std::function<void()> action, ControlEvents events);
    // Takes `events` away from the action with that id (the action goes when it has none left).
    void removeTarget(ActionId id, ControlEvents events = ControlEvent::AllEvents);
    void removeAllTargets() { m_actions.clear(); }
    // The events that have at least one action.
    [[nodiscard]] ControlEvents allControlEvents() const;
    [[nodiscard]] std::size_t actionCount(ControlEvents events) const;
    // Runs the actions of every event in the mask (event null).
    void sendActionsForControlEvents(ControlEvents events);
    void sendActionsForControlEvents(ControlEvents events, const Event* event);

    // Keys of the real keyboard that press this control: a character typed ("7", ",") or a key
    // that types none (Backspace), while it shows in the input view of the first responder (the
    // keys of a custom keypad); and a key (Escape, Return) that its window gets while it shows
    // there (an alert's buttons). See Application::sendText, sendKeyEvent, Window::keyPressed.
    void addKeyEquivalent(std::string character);
    void addKeyEquivalent(Key key);
    [[nodiscard]] bool hasKeyEquivalent(std::string_view character) const;
    [[nodiscard]] bool hasKeyEquivalent(Key key) const;
    // A key that presses the control only when no control on screen has it as its own
    // equivalent (a back button's Escape gives way to the Escape of a search's or a sheet's
    // cancel button); none by default.
    [[nodiscard]] std::optional<Key> fallbackKeyEquivalent() const { return m_fallbackKey; }
    void setFallbackKeyEquivalent(std::optional<Key> key) { m_fallbackKey = key; }
    // What a tap does, without a finger: touch-down, then touch-up inside. Nothing when the
    // control is disabled or takes no touches, nor while the application ignores touches (the
    // screens move: a second Ctrl+N must not present a second form, as a second tap does not).
    // Returns whether it acted.
    bool pressFromKeyboard();
    // The press of the control by that key, one of its equivalents (Window::keyPressed): by
    // default as pressFromKeyboard(); a control with a key per part (a segmented control's
    // segments) presses the part that has it.
    virtual bool pressFromKeyboard(Key key);

    // State.
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    [[nodiscard]] ControlState state() const;
    [[nodiscard]] bool isTracking() const { return m_tracking; }
    [[nodiscard]] bool isTouchInside() const { return m_touchInside; }

    [[nodiscard]] ControlContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontalAlignment; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment);
    [[nodiscard]] ControlContentVerticalAlignment contentVerticalAlignment() const { return m_verticalAlignment; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment alignment);

    // Tracking hooks. beginTracking returns whether to keep tracking the finger;
    // continueTracking likewise (returning false ends tracking without a touch-up event).
    virtual bool beginTracking(const Touch& touch, const Event* event);
    virtual bool continueTracking(const Touch& touch, const Event* event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    [[nodiscard]] View* hitTest(cg::Point point, const Event* event) override;

    [[nodiscard]] std::string className() const override { return "Control"; }

    explicit Control(const cg::Rect& frame = {});

protected:
    // Called after enabled, selected or highlighted changed.
    virtual void stateDidChange();
    // Whether a point (bounds coordinates) counts as inside for tracking.
    [[nodiscard]] bool isInsideWithSlop(cg::Point point) const;

private:
    struct Entry {
        ActionId id;
        ControlEvents events;
        Action action;
    };
    void finishTracking();

    std::vector<Entry> m_actions;
    std::vector<std::string> m_keyCharacters;
    std::vector<Key> m_keys;
    std::optional<Key> m_fallbackKey;
    ActionId m_nextId { 1 };
    bool m_enabled { true };
    bool m_selected { false };
    bool m_highlighted { false };
    bool m_tracking { false };
    bool m_touchInside { false };
    std::shared_ptr<Touch> m_trackedTouch;
    ControlContentHorizontalAlignment m_horizontalAlignment { ControlContentHorizontalAlignment::Center };
    ControlContentVerticalAlignment m_verticalAlignment { ControlContentVerticalAlignment::Center };
};

} // namespace ui
