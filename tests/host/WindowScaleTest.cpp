/*
 * Checks the arithmetic that turns a display or window size into the scale of a 320 x 480 picture
 * that can also stand turned. Tables pin the scale at start, the remembered scale and the scale
 * after a resize, and a sweep over display sizes tests the start scale against its definition. A
 * start scale computed from the display moves in quarter steps, a dragged size in steps of 1/160,
 * and both stay between 0.5 and 8.
 */
#include <host/WindowScale.h>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace {

using host::WindowScale;

// The window must fit either way up, so the smaller side of the area left after the decorations
// has to hold the picture's 480 pixel side. In the first case that is 740 - 32 = 708, and 708 /
// 480 = 1.475 goes down to the quarter step 1.25.
TEST(WindowScaleTest, AtStartTheLargestQuarterStepThatFitsTheDisplay)
{
    struct Case {
        const char* name;
        cg::Size usable;
        cg::Size decorations;
        double scale;
    };
    const Case cases[] = {
        { "a 1366 x 768 laptop with a panel and a title bar", { 1366, 740 }, { 0, 32 }, 1.25 },
        { "a 1366 x 768 screen with nothing but a title bar", { 1366, 768 }, { 0, 32 }, 1.5 },
        { "a 1920 x 1080 screen with a panel and a title bar", { 1920, 1053 }, { 0, 32 }, 2 },
        { "a 1920 x 1080 screen with nothing around the window", { 1920, 1080 }, { 0, 0 }, 2.25 },
        { "a 2560 x 1440 screen: 2.93 is rounded down", { 2560, 1440 }, { 0, 32 }, 2.75 },
        { "a 3840 x 2160 screen", { 3840, 2160 }, { 0, 32 }, 4.25 },
        { "a 3840 x 2160 screen with a thick frame: the frame is taken off", { 3840, 2160 }, { 0, 800 }, 2.75 },
        { "side frames are taken off the width", { 1000, 2400 }, { 60, 32 }, 1.75 },
        { "an exact fit is kept", { 1366, 752 }, { 0, 32 }, 1.5 },
        { "an exact fit at a whole scale is kept", { 2560, 1440 }, { 0, 0 }, 3 },
        { "a narrow tall screen: the turned window must fit its width", { 1000, 2400 }, { 0, 32 }, 2 },
        { "a 7680 x 4320 screen: the scale stops at 8", { 7680, 4320 }, { 0, 0 }, 8 },
        { "a screen too low for scale 1 gets the fraction that fits", { 800, 400 }, { 0, 40 }, 0.75 },
        { "a tiny screen gets the smallest scale", { 100, 100 }, { 0, 0 }, 0.5 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(WindowScale::fitting(test.usable, test.decorations), test.scale);
    }
}

// Every display from a netbook's to beyond 8K, with and without a frame: the window at the start
// scale, turned either way, stands whole in the usable area, and a quarter more would not.
TEST(WindowScaleTest, TheStartWindowFitsEveryDisplayAndNoLargerOneWould)
{
    constexpr double longSide = 480;
    for (double width = 300; width <= 9000; width += 53) {
        for (double height = 300; height <= 9000; height += 59) {
            for (cg::Size frame : { cg::Size(0, 0), cg::Size(0, 32), cg::Size(8, 60) }) {
                double scale = WindowScale::fitting({ width, height }, frame);
                double room = std::min(width - frame.width, height - frame.height);
                bool onStep = std::fmod(scale, WindowScale::kStartStep) == 0;
                bool inRange = scale >= WindowScale::kMinimum && scale <= WindowScale::kMaximum;
                // A scale held at the lower limit is excused from fitting, just as the next line
                // excuses one at the upper limit from being the largest: 8 stays 8 however much
                // room is left.
                bool fits = scale == WindowScale::kMinimum || longSide * scale <= room;
                bool largest = scale == WindowScale::kMaximum || longSide * (scale + WindowScale::kStartStep) > room;
                if (!onStep || !inRange || !fits || !largest) {
                    ADD_FAILURE() << width << " x " << height << " less " << frame.width << " x " << frame.height << ": scale " << scale
                                  << (onStep ? "" : ", off the steps") << (inRange ? "" : ", out of range") << (fits ? "" : ", too large")
                                  << (largest ? "" : ", a larger one fits");
                    // The sweep covers over 70,000 combinations, so it stops at the first bad one
                    // instead of flooding the log.
                    return;
                }
            }
        }
    }
}

// This screen's own scale is taken whenever the long side fits: 2.1875 needs 1050 pixels, but 1080
// - 32 leaves 1048, so the fit of 2 is used. A scale given elsewhere must also be at least half
// the fit: against 4.25, 2.125 is kept and 1.25 is not.
TEST(WindowScaleTest, TheRememberedScaleAtStartWhereTheDisplayHoldsIt)
{
    struct Case {
        const char* name;
        std::optional<double> onThisScreen;
        std::optional<double> last;
        cg::Size usable;
        double scale;
    };
    const Case cases[] = {
        { "nothing remembered: the one that fits", std::nullopt, std::nullopt, { 1920, 1080 }, 2 },
        { "a size the user dragged to, between the quarter steps", 2.1875, 2.1875, { 2560, 1440 }, 2.1875 },
        { "smaller than the one that fits", 1.5, 1.5, { 3840, 2160 }, 1.5 },
        { "too large for this display: the one that fits", 4, 4, { 1366, 768 }, 1.5 },
        { "remembered off the steps: made whole pixels", 2.1001, 2.1001, { 2560, 1440 }, 2.1 },
        { "a size the user dragged to that this display does not hold", 2.1875, 2.1875, { 1920, 1080 }, 2 },
        { "this screen's own wins over the last one given elsewhere", 1.25, 4, { 3840, 2160 }, 1.25 },
        { "given on a laptop, started on a 4K screen: under half the fit", std::nullopt, 1.25, { 3840, 2160 }, 4.25 },
        { "given elsewhere, half the fit exactly", std::nullopt, 2.125, { 3840, 2160 }, 2.125 },
        { "given elsewhere, larger than this screen holds", std::nullopt, 4.25, { 1366, 768 }, 1.5 },
        { "given elsewhere, a little smaller than the fit", std::nullopt, 1.75, { 1920, 1080 }, 1.75 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_DOUBLE_EQ(WindowScale::atStart(test.onThisScreen, test.last, test.usable, { 0, 32 }), test.scale);
    }
}

// The smaller of the two side ratios decides, rounded down to a multiple of 1/160. For 483 x 725
// that is 483 / 320 = 1.509375, or 241.5 steps, so 241 / 160 = 1.50625 is taken.
TEST(WindowScaleTest, AResizedWindowTakesTheLargestStepThatFitsItsPicture)
{
    struct Case {
        const char* name;
        cg::Size window;
        cg::Size shown;
        double scale;
    };
    const Case cases[] = {
        { "the picture's own shape", { 480, 720 }, { 320, 480 }, 1.5 },
        { "wider than the picture: the height decides", { 900, 720 }, { 320, 480 }, 1.5 },
        { "higher than the picture: the width decides", { 960, 2000 }, { 320, 480 }, 3 },
        { "between two steps: the one below", { 483, 725 }, { 320, 480 }, 1.50625 },
        { "turned", { 1440, 960 }, { 480, 320 }, 3 },
        { "below the smallest scale", { 50, 50 }, { 320, 480 }, 0.5 },
        { "above the largest scale", { 9000, 9000 }, { 320, 480 }, 8 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        double scale = WindowScale::forWindowSize(test.window, test.shown);
        EXPECT_DOUBLE_EQ(scale, test.scale);
        // Whole pixels on both sides of the portrait and the turned screen.
        double width = 320 * scale;
        // 160 is the greatest common divisor of 320 and 480, so 1/160 is the finest step that
        // keeps both sides whole: 1.50625 gives 482 x 723.
        double height = 480 * scale;
        EXPECT_DOUBLE_EQ(width, std::round(width));
        EXPECT_DOUBLE_EQ(height, std::round(height));
    }
}

// Both limits are accepted, and the whole text has to be the number. Since nan is neither below
// nor above a limit, a check that only looks for values outside the range would let it through.
TEST(WindowScaleTest, ReadsAScaleInItsRange)
{
    struct Case {
        const char* text;
        std::optional<double> scale;
    };
    const Case cases[] = {
        { "2", 2.0 },
        { "1.5", 1.5 },
        { "0.5", 0.5 },
        { "8", 8.0 },
        { "0.4", std::nullopt },
        { "8.5", std::nullopt },
        { "", std::nullopt },
        { "2x", std::nullopt },
        { " 2", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(WindowScale::parse(test.text), test.scale);
    }
    // 1.333 * 160 = 213.28, and 213 / 160 = 1.33125. A whole scale is already on a step and comes
    // back unchanged.
    EXPECT_EQ(WindowScale::quantized(1.333), 1.33125);
    EXPECT_EQ(WindowScale::quantized(3), 3);
}

} // namespace
