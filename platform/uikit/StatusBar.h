#pragma once

#include <string>

#include <graphics/Forward.h>
#include <uikit/Forward.h>

namespace ui {

// Draws the phone's status bar over the screen: 20 points along the top of the interface
// (its side follows the status bar orientation), signal bars at the left, the time (HH:mm, local)
// in the middle, the battery at the right; grey with dark text in the default style, black with
// white text in the black styles. Stateless drawing for the Application.
class StatusBar {
public:
    static void draw(cg::Context& context, const Application& application);
    // The text shown as the time now.
    [[nodiscard]] static std::string timeText();
    // Seconds until the time shown turns to the next minute (local minutes start on whole
    // minutes of the clock), so that a host can sleep until then.
    [[nodiscard]] static double secondsUntilNextMinute();
};

} // namespace ui
