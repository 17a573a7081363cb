/*
 * Checks which components a Color reports for grey, RGB and pattern colours, and how it reads,
 * clamps and compares them. Greys give white and alpha, RGB colours give red, green, blue and
 * alpha, and patterns give none but keep their image.
 */
#include <gtest/gtest.h>

#include <graphics/Color.h>
#include <graphics/Image.h>

namespace cg {
namespace {

TEST(Color, ComponentsFollowTheColourSpace)
{
    struct Case {
        const char* name;
        Color color;
        std::vector<double> components;
    };
    // Out-of-range input is clamped to 0..1, so 1.5 becomes 1 and -1 becomes 0; the 255 form
    // divides, so 51 becomes 0.2.
    const Case cases[] = {
        { "black", Color::blackColor(), { 0, 1 } },
        { "dark grey", Color::darkGrayColor(), { 1.0 / 3, 1 } },
        { "light grey", Color::lightGrayColor(), { 2.0 / 3, 1 } },
        { "clear", Color::clearColor(), { 0, 0 } },
        { "red", Color::redColor(), { 1, 0, 0, 1 } },
        { "orange", Color::orangeColor(), { 1, 0.5, 0, 1 } },
        { "255ths", Color::fromRGB255(255, 51, 0, 0.5), { 1, 0.2, 0, 0.5 } },
        { "clamped", Color::colorWithRed(1.5, -1, 0.5, 2), { 1, 0, 0.5, 1 } },
        { "faded grey", Color::colorWithWhite(0.2).colorWithAlphaComponent(0.25), { 0.2, 0.25 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto components = c.color.components();
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(components.size(), c.components.size());
        for (std::size_t i = 0; i < components.size(); ++i)
            EXPECT_NEAR(components[i], c.components[i], 1e-12);
    }
    EXPECT_EQ(Color::grayColor().white(), 0.5);
    EXPECT_FALSE(Color::redColor().white());
    EXPECT_EQ(Color::colorWithWhite(0.5).red(), 0.5); // grey reads as equal RGB
}

TEST(Color, PatternColoursCarryTheirImage)
{
    auto tile = Image::imageWithRGBA(1, 1, { 1, 2, 3, 255 });
    Color pattern = Color::colorWithPatternImage(tile);
    EXPECT_TRUE(pattern.isPattern());
    EXPECT_TRUE(pattern.components().empty());
    EXPECT_EQ(pattern.patternImage(), tile);
    EXPECT_EQ(pattern.colorWithAlphaComponent(0.5).patternImage(), tile);
    // The second image has the same pixels but is a separate object, and that makes the colours
    // unequal.
    EXPECT_FALSE(pattern == Color::colorWithPatternImage(Image::imageWithRGBA(1, 1, { 1, 2, 3, 255 })));
}

} // namespace
} // namespace cg
