/*
 * Paints the bar straight into a graphics context from the application's orientation, style and
 * network flag and the current time. draw first turns the coordinates so that the interface's top
 * left is the origin, and the rest of the drawing then needs only the width. Nothing is kept
 * between calls but one gradient, so a new minute shows only when the caller draws again.
 */
#include <uikit/StatusBar.h>

#include <cmath>
#include <ctime>
#include <numbers>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>

namespace ui {

namespace {

// Seconds from the Unix epoch to the reference date (2001-01-01 UTC).
constexpr double kReferenceDateOffset = 978307200;

} // namespace

std::string StatusBar::timeText()
{
    // The offset moves the clock's time to the Unix epoch that the C library expects.
    std::time_t seconds = static_cast<std::time_t>(std::floor(ns::Clock::now() + kReferenceDateOffset));
    std::tm local {};
    // Fills the caller's struct, where plain localtime would use a shared buffer.
    localtime_r(&seconds, &local);
    // Five characters and the terminator take six of the eight bytes.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

double StatusBar::secondsUntilNextMinute()
{
    double seconds = ns::Clock::now() + kReferenceDateOffset;
    // At 12:34:45.5 this gives 14.5. Exactly on a minute it gives 60, not 0, so a caller sleeping
    // this long does not spin.
    return 60 - std::fmod(seconds, 60.0);
}

void StatusBar::draw(cg::Context& context, const Application& application)
{
    const double h = Screen::kStatusBarHeight;
    double width = Screen::kWidth;
    context.saveGState();
    switch (application.statusBarOrientation()) {
    case InterfaceOrientation::Portrait:
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        // A half turn about the centre of the screen: move the centre to the origin, rotate, move
        // back.
        context.translateCTM(Screen::kWidth / 2, Screen::kHeight / 2);
        context.rotateCTM(std::numbers::pi);
        context.translateCTM(-Screen::kWidth / 2, -Screen::kHeight / 2);
        break;
    case InterfaceOrientation::LandscapeLeft:
    case InterfaceOrientation::LandscapeRight: {
        // The interface is turned a quarter: its top runs along the left edge of the screen
        // (home button left) or along the right edge.
        double angle
            = application.statusBarOrientation() == InterfaceOrientation::LandscapeLeft ? -std::numbers::pi / 2 : std::numbers::pi / 2;
        context.translateCTM(Screen::kWidth / 2, Screen::kHeight / 2);
        context.rotateCTM(angle);
        // Moves back by the swapped halves, as the turned interface is kHeight wide. For
        // LandscapeLeft its origin lands at (0, kHeight) and its top edge runs along x = 0.
        context.translateCTM(-Screen::kHeight / 2, -Screen::kWidth / 2);
        width = Screen::kHeight;
        break;
    }
    }

    bool dark = application.statusBarStyle() != StatusBarStyle::Default;
    cg::Rect bar { 0, 0, width, h };
    if (dark) {
        context.setFillColor(cg::Color::colorWithWhite(0, application.statusBarStyle() == StatusBarStyle::BlackTranslucent ? 0.5 : 1));
        context.fillRect(bar);
    } else {
        // Built on the first draw in the default style and reused from then on.
        static const auto gradient = cg::Gradient::create(
            { cg::Color::colorWithWhite(0.80), cg::Color::colorWithWhite(0.66), cg::Color::colorWithWhite(0.56) }, { 0, 0.5, 1 });
        context.saveGState();
        context.clipToRect(bar);
        context.drawLinearGradient(*gradient, { 0, 0 }, { 0, h }, cg::GradientDrawingOptions::None);
        context.restoreGState();
        context.setFillColor(cg::Color::colorWithWhite(0.35));
        context.fillRect({ 0, h - 0.5, width, 0.5 });
    }
    cg::Color ink = dark ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.1);

    // Signal strength: five bars, all full.
    context.setFillColor(ink);
    for (int i = 0; i < 5; ++i) {
        // Heights run 4, 6, 8, 10, 12, with every bar standing on y = 14.
        double barHeight = 4 + i * 2;
        context.fillRect({ 6 + i * 4.0, 14 - barHeight, 3, barHeight });
    }
    if (application.isNetworkActivityIndicatorVisible()) {
        context.saveGState();
        context.setStrokeColor(ink);
        context.setLineWidth(1.5);
        context.setLineCap(cg::LineCap::Round);
        for (int i = 0; i < 8; ++i) {
            // Eight spokes, 45 degrees apart, from radius 3 to 5.5 around (35, 10). The angles do
            // not depend on time, so the indicator stands still.
            double a = i * std::numbers::pi / 4;
            context.beginPath();
            context.moveToPoint(35 + 3 * std::cos(a), 10 + 3 * std::sin(a));
            context.addLineToPoint(35 + 5.5 * std::cos(a), 10 + 5.5 * std::sin(a));
            context.strokePath();
        }
        context.restoreGState();
    }

    // The time in the middle.
    context.setFillColor(ink);
    // A light edge under the dark text; white text on black gets none.
    if (!dark)
        context.setShadowWithColor({ 0, 1 }, 0, cg::Color::colorWithWhite(1, 0.5));
    cg::drawInRect(context, timeText(), { 0, 2, width, 16 }, cg::Font::boldSystemFontOfSize(14), cg::LineBreakMode::Clip,
        cg::TextAlignment::Center);
    // Otherwise the battery would be drawn with the text's shadow.
    context.clearShadow();

    // The battery at the right, full.
    cg::Rect battery { width - 32, 4.5, 24, 11 };
    context.setStrokeColor(ink);
    context.setLineWidth(1);
    context.beginPath();
    context.addRoundedRect(battery, 2);
    context.strokePath();
    // The battery's tip: 3.5 above, 4 high and 3.5 below make up the body's height of 11.
    context.fillRect({ battery.maxX(), battery.y() + 3.5, 2, 4 });
    context.beginPath();
    context.addRoundedRect(battery.insetBy(2, 2), 1);
    context.fillPath();
    context.restoreGState();
}

} // namespace ui
