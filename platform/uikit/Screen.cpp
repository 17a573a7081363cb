/*
 * Screen geometry in points, fixed at 320 x 480, with the scale kept by the graphics layer and the
 * status bar's state by the application. Nothing is cached, so both are read anew on request.
 */
#include <uikit/Screen.h>

#include <cmath>

#include <graphics/ImageContext.h>
#include <uikit/Application.h>

namespace ui {

Screen& Screen::mainScreen()
{
    static Screen screen;
    return screen;
}

double Screen::scale() const { return cg::ImageContext::screenScale(); }

void Screen::setScale(double scale)
{
    // Written as a negated comparison so that NaN is rejected too.
    if (!(scale > 0) || !std::isfinite(scale) || scale == this->scale())
        return;
    cg::ImageContext::setScreenScale(scale);
    Application::sharedApplication().setNeedsFrame();
}

cg::Rect Screen::applicationFrame() const
{
    const Application& application = Application::sharedApplication();
    if (application.isStatusBarHidden())
        return bounds();
    // In portrait this gives 0, 20, 320 x 460; in landscape left 20, 0, 300 x 480.
    switch (application.statusBarOrientation()) {
    case InterfaceOrientation::Portrait:
        return { 0, kStatusBarHeight, kWidth, kHeight - kStatusBarHeight };
    case InterfaceOrientation::PortraitUpsideDown:
        return { 0, 0, kWidth, kHeight - kStatusBarHeight };
    case InterfaceOrientation::LandscapeLeft:
        return { kStatusBarHeight, 0, kWidth - kStatusBarHeight, kHeight };
    case InterfaceOrientation::LandscapeRight:
        return { 0, 0, kWidth - kStatusBarHeight, kHeight };
    }
    return bounds();
}

} // namespace ui
