#pragma once

#include <string>

#include <graphics/Geometry.h>
#include <uikit/Responder.h>

namespace ui {

// Synthetic input for tests and the end-to-end driver, in screen points, through the same
// entries the host uses (Application::sendTouch, sendText, sendKeyEvent). Time passes through
// the main run loop: with the virtual clock it is advanced, otherwise the loop runs for real.
class EventInjector {
public:
    // Touch down and up at one point (a short press of 0.05 s).
    static void tap(cg::Point point);
    // Down at `from`, moves to `to` in steps of 1/60 s over `seconds`, up at `to`.
    static void drag(cg::Point from, cg::Point to, double seconds);
    static void type(const std::string& text);
    static void key(Key key);
    // Notches of the mouse wheel at a point: positive toward the user (the content moves up).
    static void wheel(cg::Point point, int notches);
    // Lets `seconds` pass on the main loop (virtual or real).
    static void wait(double seconds);
    // Runs the main loop until no animation is running (bounded by `limitSeconds`).
    static void settle(double limitSeconds = 10);
};

} // namespace ui
