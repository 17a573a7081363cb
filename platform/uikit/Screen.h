#pragma once

#include <graphics/Geometry.h>

namespace ui {

// The phone's screen: 320 x 480 points, at scale 2 (640 x 960 pixels) unless the host chose
// another scale to fit the display (whole or fractional: everything is drawn at it, not
// stretched). The application frame
// is the part not covered by the status bar (20 points along the side the status bar
// orientation puts it on, none when it is hidden). A value object of the main thread.
class Screen {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 480;
    static constexpr double kDefaultScale = 2;
    static constexpr double kStatusBarHeight = 20;

    [[nodiscard]] static Screen& mainScreen();

    [[nodiscard]] cg::Rect bounds() const { return { 0, 0, kWidth, kHeight }; }
    // Pixels per point (the graphics layer's screen scale).
    [[nodiscard]] double scale() const;
    // The host's choice, at start or when the window's size changed; drawings made at another
    // scale are made anew as they are next shown (see Layer::displayIfNeeded), and a frame is
    // asked for. Ignores a scale that is not positive and finite.
    void setScale(double scale);
    [[nodiscard]] cg::Rect applicationFrame() const;
};

} // namespace ui
