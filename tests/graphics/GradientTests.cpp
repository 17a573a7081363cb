/*
 * Checks that gradient stops get their locations by even spacing or from the caller, and that
 * their colours are held as RGB with alpha.
 */
#include <gtest/gtest.h>

#include <graphics/Gradient.h>

namespace cg {
namespace {

TEST(Gradient, StopsSpreadEvenlyWhenNoLocationsAreGiven)
{
    auto gradient = Gradient::create({ Color::whiteColor(), Color::redColor(), Color::colorWithWhite(0, 0.5) });
    ASSERT_EQ(gradient->stops().size(), 3u);
    EXPECT_EQ(gradient->stops()[1].location, 0.5);
    EXPECT_EQ(gradient->stops()[0].green, 1); // grey as RGB
    EXPECT_EQ(gradient->stops()[2].alpha, 0.5);
    // Four components, the last being alpha, make one stop.
    auto given = Gradient::createWithComponents({ 0, 0, 0, 1, 1, 1, 1, 1 }, { 0.25, 0.75 });
    EXPECT_EQ(given->stops()[1].location, 0.75);
}

} // namespace
} // namespace cg
