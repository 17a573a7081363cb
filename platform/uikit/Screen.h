#pragma once

#include <graphics/Geometry.h>

namespace ui {

// The phone's screen: 320 x 480 points at scale 2 (640 x 960 pixels). The application frame
// is the part not covered by the status bar (20 points along the side the status bar
// orientation puts it on, none when it is hidden). A value object of the main thread.
class Screen {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 480;
    static constexpr double kScale = 2;
    static constexpr double kStatusBarHeight = 20;

    [[nodiscard]] static Screen& mainScreen();

    [[nodiscard]] cg::Rect bounds() const { return { 0, 0, kWidth, kHeight }; }
    [[nodiscard]] double scale() const { return kScale; }
    [[nodiscard]] cg::Rect applicationFrame() const;
};

} // namespace ui
