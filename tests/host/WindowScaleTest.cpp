#include <host/WindowScale.h>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace {

using host::WindowScale;

TEST(WindowScaleTest, AtStartTheLargestWholeScaleThatFitsTheDisplay)
{
    struct Case {
        const char* name;
        cg::Size usable;
        cg::Size decorations;
        double scale;
    };
    const Case cases[] = {
        { "a 1366 x 768 laptop with a panel and a title bar", { 1366, 740 }, { 0, 32 }, 1 },
        { "a 1366 x 768 screen with nothing around the window", { 1366, 768 }, { 0, 0 }, 1 },
        { "a 1920 x 1080 screen with a panel and a title bar", { 1920, 1053 }, { 0, 32 }, 2 },
        { "a 1920 x 1080 screen with nothing around the window", { 1920, 1080 }, { 0, 0 }, 2 },
        { "a 2560 x 1440 screen", { 2560, 1440 }, { 0, 32 }, 2 },
        { "a 3840 x 2160 screen", { 3840, 2160 }, { 0, 32 }, 4 },
        { "a 3840 x 2160 screen with a thick frame", { 3840, 2160 }, { 0, 800 }, 2 },
        { "a narrow tall screen: the turned window must fit its width", { 1000, 2400 }, { 0, 32 }, 2 },
        { "a screen too low for scale 1 gets the fraction that fits", { 800, 400 }, { 0, 40 }, 0.75 },
        { "a tiny screen gets the smallest scale", { 100, 100 }, { 0, 0 }, 0.5 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(WindowScale::fitting(test.usable, test.decorations), test.scale);
    }
}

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
        double height = 480 * scale;
        EXPECT_DOUBLE_EQ(width, std::round(width));
        EXPECT_DOUBLE_EQ(height, std::round(height));
    }
}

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
    EXPECT_EQ(WindowScale::quantized(1.333), 1.33125);
    EXPECT_EQ(WindowScale::quantized(3), 3);
}

} // namespace
