/*
 * Pins down the order in which AffineTransform steps combine, how points, sizes and rectangles are
 * mapped, and when an inverse exists. Results are compared with tolerances, since rotations round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <graphics/AffineTransform.h>

namespace cg {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(AffineTransform, StepsApplyInTheOrderOfThePlatform)
{
    // Translate, then rotate: the rotation acts first on a point, then the translation.
    AffineTransform t = AffineTransform::makeTranslation(10, 0).rotated(kPi / 2);
    // The rotation takes (1, 0) to (0, 1), then the translation gives (10, 1); the other order
    // would give (0, 11).
    EXPECT_TRUE(nearlyEqual(t.apply(Point { 1, 0 }), Point { 10, 1 }, 1e-12));
    // concat(a, b) applies a first.
    AffineTransform s = AffineTransform::makeScale(2, 3).concat(AffineTransform::makeTranslation(5, 5));
    EXPECT_TRUE(nearlyEqual(s.apply(Point { 1, 1 }), Point { 7, 8 }));
    // Sizes ignore translation; rectangles give their bounding box.
    EXPECT_TRUE(nearlyEqual(s.apply(Size { 1, 1 }), Size { 2, 3 }));
    // The turned square has corners at x 0, √2, 0 and -√2, so its box is 2√2 wide.
    Rect rotated = AffineTransform::makeRotation(kPi / 4).apply(Rect { 0, 0, 2, 2 });
    EXPECT_NEAR(rotated.width(), 2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(rotated.minX(), -std::sqrt(2.0), 1e-12);
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(AffineTransform, InverseUndoesTheTransform)
{
    const AffineTransform cases[] = {
        AffineTransform::identity(),
        AffineTransform::makeTranslation(-3, 7),
        AffineTransform::makeScale(2, -0.5).rotated(0.3).translated(4, 1),
        { 1, 2, 3, 4, 5, 6 },
    };
    for (const auto& t : cases) {
        auto inverse = t.inverted();
        ASSERT_TRUE(inverse);
        EXPECT_TRUE(nearlyEqual(t.concat(*inverse), AffineTransform::identity(), 1e-12));
        Point p { 12.5, -3 };
        EXPECT_TRUE(nearlyEqual(inverse->apply(t.apply(p)), p, 1e-9));
    }
    // Both matrices have a zero determinant, the second since 1·4 - 2·2 = 0, so no inverse is
    // returned.
    EXPECT_FALSE(AffineTransform::makeScale(0, 1).inverted());
    EXPECT_FALSE((AffineTransform { 1, 2, 2, 4, 0, 0 }).inverted());
}

} // namespace
} // namespace cg
