#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <graphics/Geometry.h>

namespace host {

// The window's pixels per point: asked for (--scale, ULVENKA_SCALE), remembered from the size the
// user last gave the window, chosen to fit the display at start, or followed when the user
// resizes the window. Scales lie in [kMinimum, kMaximum]; one the window takes is a multiple of
// kStep, so that the portrait screen (320 x 480 points) and the turned one are whole pixels on
// both sides. Pure functions.
class WindowScale {
public:
    static constexpr double kMinimum = 0.5;
    static constexpr double kMaximum = 8;
    static constexpr double kStep = 1.0 / 160;
    // The steps of the scale chosen at start: coarse enough that a start at a fitting scale
    // lands on one of a few familiar sizes (a quarter of the screen's points is whole pixels).
    static constexpr double kStartStep = 0.25;

    // A number in the range ("1.5", "3"); nullopt for anything else.
    [[nodiscard]] static std::optional<double> parse(std::string_view text);
    // "a number from 0.5 to 8", for messages.
    [[nodiscard]] static std::string rangeText();

    // The scale that fits: the largest multiple of kStartStep at which the window, turned either
    // way, fits the display's usable area with the window's decorations (pixels), at most
    // kMaximum; a display too small even for kMinimum gets kMinimum.
    [[nodiscard]] static double fitting(cg::Size usablePixels, cg::Size decorationPixels);

    // The scale at start without one asked for: the one the user last gave the window on a screen
    // of this size where the display holds it; on a screen of a size it was never given on, the
    // last one given on any screen, unless that is under half the one that fits (a small window
    // from a laptop on a large screen); else the one that fits. Never a window larger than the
    // usable area.
    [[nodiscard]] static double atStart(std::optional<double> givenOnThisScreen, std::optional<double> lastGiven, cg::Size usablePixels,
        cg::Size decorationPixels);

    // The scale for a window the user resized to `windowPixels` while it shows `shownPoints`
    // (the portrait or the turned screen): the largest one whose picture fits, in steps.
    [[nodiscard]] static double forWindowSize(cg::Size windowPixels, cg::Size shownPoints);

    // A scale made a multiple of kStep (the nearest) within the range.
    [[nodiscard]] static double quantized(double scale);
};

} // namespace host
