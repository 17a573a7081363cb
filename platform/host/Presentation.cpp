/*
 * Maps between the portrait screen and the picture shown when the interface is turned. present()
 * rotates a finished frame into the shown picture, and screenPoint() takes a point of that picture
 * back to the screen, so the two must stay exact inverses for input to land where the picture
 * shows it. The class keeps no state: each result follows from the orientation passed in, apart
 * from the screen's scale, which present() reads.
 */
#include <host/Presentation.h>

#include <numbers>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Screen.h>

namespace host {

using ui::DeviceOrientation;
using ui::InterfaceOrientation;

DeviceOrientation Presentation::turned(DeviceOrientation current, Turn turn)
{
    // Turning to the left (counterclockwise) puts the home button on the right: the device's
    // landscape left.
    switch (current) {
    // A further turn the same way changes nothing, and the opposite turn leads back to portrait,
    // so upside down is never reached.
    case DeviceOrientation::LandscapeLeft:
        return turn == Turn::Left ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
    case DeviceOrientation::LandscapeRight:
        return turn == Turn::Right ? DeviceOrientation::LandscapeRight : DeviceOrientation::Portrait;
    // Portrait and every other device position go straight to the landscape of the turn.
    default:
        return turn == Turn::Left ? DeviceOrientation::LandscapeLeft : DeviceOrientation::LandscapeRight;
    }
}

double Presentation::angleDegrees(InterfaceOrientation orientation)
{
    switch (orientation) {
    case InterfaceOrientation::Portrait:
        return 0;
    // Home button right: the interface's top lies along the screen's right edge.
    case InterfaceOrientation::LandscapeRight:
        // The sign agrees with the rotation present() applies for the same orientation.
        return -90;
    case InterfaceOrientation::LandscapeLeft:
        return 90;
    case InterfaceOrientation::PortraitUpsideDown:
        return 180;
    }
    return 0;
}

bool Presentation::isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

cg::Size Presentation::presentedSize(InterfaceOrientation orientation)
{
    if (isLandscape(orientation))
        return { ui::Screen::kHeight, ui::Screen::kWidth };
    return { ui::Screen::kWidth, ui::Screen::kHeight };
}

cg::Point Presentation::screenPoint(cg::Point p, InterfaceOrientation orientation)
{
    constexpr double w = ui::Screen::kWidth;
    constexpr double h = ui::Screen::kHeight;
    switch (orientation) {
    case InterfaceOrientation::Portrait:
        return p;
    case InterfaceOrientation::LandscapeRight:
        // The shown point (100, 50) is (320 - 50, 100) = (270, 100) on the screen; in the other
        // landscape it is (50, 480 - 100) = (50, 380).
        return { w - p.y, p.x };
    case InterfaceOrientation::LandscapeLeft:
        return { p.y, h - p.x };
    case InterfaceOrientation::PortraitUpsideDown:
        return { w - p.x, h - p.y };
    }
    return p;
}

std::shared_ptr<cg::Image> Presentation::present(const std::shared_ptr<cg::Image>& frame, InterfaceOrientation orientation)
{
    // An upright frame is handed back itself, not a copy, and a null frame stays null.
    if (!frame || orientation == InterfaceOrientation::Portrait)
        return frame;
    constexpr double w = ui::Screen::kWidth;
    constexpr double h = ui::Screen::kHeight;
    auto imageContext = cg::ImageContext::begin(presentedSize(orientation), true, ui::Screen::mainScreen().scale());
    cg::Context& context = imageContext->context();
    switch (orientation) {
    case InterfaceOrientation::LandscapeRight:
        // Rotating about the origin moves the frame outside the picture, and the translation
        // brings it back. Here (x, y) lands on (y, w - x), so (270, 100) becomes (100, 50),
        // undoing screenPoint().
        context.translateCTM(0, w);
        context.rotateCTM(-std::numbers::pi / 2);
        break;
    case InterfaceOrientation::LandscapeLeft:
        context.translateCTM(h, 0);
        context.rotateCTM(std::numbers::pi / 2);
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        context.translateCTM(w, h);
        context.rotateCTM(std::numbers::pi);
        break;
    case InterfaceOrientation::Portrait:
        break;
    }
    // The rectangle is in portrait measures in every case, because the transform set above does
    // the turning.
    context.drawImage(*frame, { 0, 0, w, h });
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

} // namespace host
