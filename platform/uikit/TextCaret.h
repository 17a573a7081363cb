#pragma once

#include <functional>

#include <foundation/Timer.h>
#include <graphics/Geometry.h>

namespace cg {
class Context;
}

namespace ui {

class View;

// The blinking insertion point of the text controls (TextField, TextView): on when editing
// starts, toggled every kBlinkSeconds by a timer it owns (so destroying the control stops it),
// drawn as one bar of one colour; a selection shows instead as a highlight behind the text.
// Main thread.
class TextCaret {
public:
    static constexpr double kBlinkSeconds = 0.5;
    static constexpr double kWidth = 2;

    // Starts blinking in `view`, on at once. A tick that finds the view no longer first responder
    // (a forced endEditing takes it away without asking the control) calls `focusLost` instead.
    // `view` must own this caret.
    void start(View& view, std::function<void()> focusLost);
    void stop();
    [[nodiscard]] bool isOn() const { return m_on; }

    // The bar at `x` (rounded down to a whole point), from `top`, `height` points tall.
    static void draw(cg::Context& context, double x, double top, double height);
    // The highlight behind selected text, over `rect`.
    static void drawSelection(cg::Context& context, const cg::Rect& rect);

private:
    bool m_on { false };
    ns::ScopedTimer m_timer;
};

} // namespace ui
