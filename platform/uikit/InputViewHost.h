#pragma once

#include <functional>
#include <memory>

#include <graphics/Geometry.h>
#include <uikit/Forward.h>

namespace ui {

// Shows what the first responder types with: its input view (with its accessory view above)
// or, for a text input without one, the system keyboard, in a panel at the bottom of the
// screen in a window just above the first responder's own. Owned by the Application.
//
// States: hidden -> (a responder with input becomes first) showing: the panel slides up in
// 0.25 s (ease-in-out) with the will-show notification before and did-show after; shown ->
// another responder with input: the panel's content is swapped in place (will-show and
// did-show with the old and new frames, no slide); shown -> no input: the panel slides down,
// will-hide before, did-hide after, then its content is removed.
//
// The touch keyboard: the system keyboard stands in for a keyboard the device does not have. A
// desktop has one, so a host may turn it off (setTouchKeyboardEnabled): a text input without an
// input view then counts as "no input" (its caret shows and the real keyboard types into it),
// and no keyboard notification is posted for it. Input views (a keypad, wheels) show either way.
class InputViewHost {
public:
    static constexpr double kKeyboardHeight = 216;

    InputViewHost();
    ~InputViewHost();
    InputViewHost(const InputViewHost&) = delete;
    InputViewHost& operator=(const InputViewHost&) = delete;

    // Called when a window's first responder changed (or reloaded its input views).
    void firstResponderChanged(Responder* responder);

    // On by default (the phone); reset() turns it on again. Takes effect at the next change of
    // first responder.
    void setTouchKeyboardEnabled(bool enabled) { m_touchKeyboard = enabled; }
    [[nodiscard]] bool isTouchKeyboardEnabled() const { return m_touchKeyboard; }

    [[nodiscard]] bool isVisible() const { return m_content != nullptr; }
    // The frame of the panel when fully up (screen points); the zero rectangle when hidden.
    [[nodiscard]] cg::Rect panelFrame() const;
    [[nodiscard]] View* currentInputView() const { return m_inputView.get(); }
    [[nodiscard]] View* currentAccessoryView() const { return m_accessoryView.get(); }
    [[nodiscard]] SystemKeyboard& systemKeyboard();
    // The first control in the shown input view (its subviews depth first, hidden and
    // transparent ones left out) that `matches`; null when none does or no input view shows.
    [[nodiscard]] Control* inputViewControl(const std::function<bool(const Control&)>& matches) const;
    // The first picker in the shown input view, found the same way; null when none shows.
    [[nodiscard]] PickerView* inputViewPicker() const;
    [[nodiscard]] Window* panelWindow() const { return m_window.get(); }

    void reset();
    // Shown means: content in the panel window, the input view in the content (with the
    // accessory, if any, above it), the window visible. Hidden means: no content, no views.
    void assertInvariants() const;

private:
    [[nodiscard]] View* inputViewSubview(const std::function<bool(View&)>& matches) const;
    void show(std::shared_ptr<View> input, std::shared_ptr<View> accessory);
    void hide();

    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_content;
    std::shared_ptr<View> m_inputView;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<SystemKeyboard> m_keyboard;
    std::uint64_t m_generation { 0 };
    double m_panelLevel { 0 };
    bool m_touchKeyboard { true };
};

} // namespace ui
