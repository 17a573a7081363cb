#pragma once

#include <memory>

#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Application.h>
#include <uikit/Device.h>

namespace host {

// How the phone's screen is shown on the desktop when the phone is turned. The application
// always draws into the portrait screen (320 x 480 points); when its interface is in landscape
// (the status bar orientation it set after the device turned) the hosts show that picture
// turned a quarter so the interface stands upright: 480 x 320 points, and points of the shown
// picture map back to screen points for touches. Pure functions.
class Presentation {
public:
    enum class Turn { Left, Right };

    // The device's orientation after turning the phone a quarter to the left (counterclockwise)
    // or right; landscape turned further comes back to portrait.
    [[nodiscard]] static ui::DeviceOrientation turned(ui::DeviceOrientation current, Turn turn);

    // Clockwise degrees by which the screen's picture is turned for showing.
    [[nodiscard]] static double angleDegrees(ui::InterfaceOrientation orientation);
    [[nodiscard]] static bool isLandscape(ui::InterfaceOrientation orientation);
    // The size of the shown picture in points.
    [[nodiscard]] static cg::Size presentedSize(ui::InterfaceOrientation orientation);
    // A point of the shown picture to the screen point under it.
    [[nodiscard]] static cg::Point screenPoint(cg::Point presented, ui::InterfaceOrientation orientation);
    // The screen's picture turned for showing (the same image when portrait).
    [[nodiscard]] static std::shared_ptr<cg::Image> present(const std::shared_ptr<cg::Image>& frame, ui::InterfaceOrientation orientation);
};

} // namespace host
