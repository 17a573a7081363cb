/*
 * Checks the rectangle arithmetic, containment, text forms and tolerant comparison of the geometry
 * types. Most rectangle operations start from one rect and run through a table compared with
 * nearlyEqual, whose own tolerance is tested last. The null rect, an empty rect and a normal rect
 * are kept apart throughout, because they behave differently in unions and containment.
 */
#include <gtest/gtest.h>

#include <graphics/Geometry.h>

namespace cg {
namespace {

TEST(Geometry, RectFunctions)
{
    Rect r { 10, 20, 100, 50 };
    EXPECT_EQ(r.minX(), 10);
    EXPECT_EQ(r.midX(), 60);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.minY(), 20);
    EXPECT_EQ(r.midY(), 45);
    EXPECT_EQ(r.maxY(), 70);

    struct Case {
        const char* name;
        Rect actual;
        Rect expected;
    };
    // Worked from r, which spans x 10 to 110 and y 20 to 70. Integral rounds outward: x 0.5 to
    // 10.6 becomes 0 to 11, y 1.2 to 4.5 becomes 1 to 5. Edge insets run top, left, bottom, right,
    // so the width is 100 - 2 - 4 = 94.
    const Case cases[] = {
        { "inset", r.insetBy(10, 5), { 20, 25, 80, 40 } },
        { "negative inset grows", r.insetBy(-2, -3), { 8, 17, 104, 56 } },
        { "offset", r.offsetBy(-10, 5), { 0, 25, 100, 50 } },
        { "union", r.unionWith({ 0, 0, 20, 30 }), { 0, 0, 110, 70 } },
        { "union with null", r.unionWith(Rect::null()), r },
        { "intersection", r.intersection({ 50, 0, 100, 30 }), { 50, 20, 60, 10 } },
        { "touching edges meet in an empty rect", r.intersection({ 110, 20, 5, 5 }), { 110, 20, 0, 5 } },
        { "integral", Rect { 0.5, 1.2, 10.1, 3.3 }.integral(), { 0, 1, 11, 4 } },
        { "standardized", Rect { 10, 10, -5, -6 }.standardized(), { 5, 4, 5, 6 } },
        { "edge insets", insetRect(r, { 1, 2, 3, 4 }), { 12, 21, 94, 46 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(nearlyEqual(c.actual, c.expected)) << stringFromRect(c.actual);
    }

    EXPECT_TRUE(r.insetBy(60, 0).isNull()); // insetting past the middle gives the null rect
    EXPECT_TRUE(r.intersection({ 200, 200, 1, 1 }).isNull());
    // Sharing an edge is no intersection here, although intersection() returns an empty, non-null
    // rect for the same pair.
    EXPECT_FALSE(r.intersects({ 110, 20, 5, 5 }));
    EXPECT_TRUE(r.intersects({ 109, 20, 5, 5 }));
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_TRUE(Rect(0, 0, 0, 10).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 0, 10).isNull());
    EXPECT_FALSE(r.isEmpty());
}

TEST(Geometry, ContainsIncludesTheMinimumAndExcludesTheMaximumEdge)
{
    Rect r { 0, 0, 10, 10 };
    EXPECT_TRUE(r.contains(Point { 0, 0 }));
    EXPECT_TRUE(r.contains(Point { 9.99, 5 }));
    EXPECT_FALSE(r.contains(Point { 10, 5 }));
    EXPECT_FALSE(r.contains(Point { 5, -0.01 }));
    // A rect may reach the maximum edge and still be contained, unlike a point lying on it.
    EXPECT_TRUE(r.contains(Rect { 0, 0, 10, 10 }));
    EXPECT_TRUE(r.contains(Rect { 2, 2, 3, 3 }));
    EXPECT_FALSE(r.contains(Rect { 8, 8, 3, 3 }));
    EXPECT_FALSE(Rect::null().contains(Point { 0, 0 }));
}

TEST(Geometry, TextsAsThePlatformWritesThem)
{
    EXPECT_EQ(stringFromSize({ 46, 46 }), "{46, 46}");
    // Negative zero must print without its sign.
    EXPECT_EQ(stringFromSize({ 22.5, -0.0 }), "{22.5, 0}");
    EXPECT_EQ(stringFromPoint({ 1, 2 }), "{1, 2}");
    EXPECT_EQ(stringFromRect({ 0, 0, 320, 480 }), "{{0, 0}, {320, 480}}");
}

TEST(Geometry, NearlyEqualUsesTheTolerance)
{
    EXPECT_TRUE(nearlyEqual(Point { 1, 1 }, Point { 1.0005, 0.9995 }, 1e-3));
    EXPECT_FALSE(nearlyEqual(Point { 1, 1 }, Point { 1.01, 1 }, 1e-3));
    EXPECT_TRUE(nearlyEqual(Size { 2, 3 }, Size { 2, 3 }));
}

} // namespace
} // namespace cg
