/*
 * Checks the geometry that Path stores, without drawing anything. One test adds a single arc per
 * case and judges it three ways: where it ends, how far its curves stray from the circle, and what
 * signed sweep arcSweep reports. The other walks one small path through curve, close, transform
 * and removal, so each expectation there depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <graphics/Path.h>

namespace cg {
namespace {

constexpr double kPi = std::numbers::pi;

// Largest distance of the curve points from the circle, sampled along every Bézier.
double worstRadiusError(const Path& path, Point c, double r)
{
    double worst = 0;
    Point current {};
    for (auto& e : path.elements()) {
        if (e.type == PathElement::Type::CurveTo) {
            // Seventeen samples, so t = 0 and t = 1 are included and the joints between
            // neighbouring curves are measured too.
            for (int i = 0; i <= 16; ++i) {
                double t = i / 16.0, u = 1 - t;
                double x
                    = u * u * u * current.x + 3 * u * u * t * e.points[0].x + 3 * u * t * t * e.points[1].x + t * t * t * e.points[2].x;
                double y
                    = u * u * u * current.y + 3 * u * u * t * e.points[0].y + 3 * u * t * t * e.points[1].y + t * t * t * e.points[2].y;
                worst = std::max(worst, std::fabs(std::hypot(x - c.x, y - c.y) - r));
            }
        }
        // Each curve starts where the previous element ended: its third point for a curve, its
        // first for a move or line. A Close carries no new point here.
        if (e.type != PathElement::Type::Close)
            current = e.type == PathElement::Type::CurveTo ? e.points[2] : e.points[0];
    }
    return worst;
}

TEST(Path, ArcsFollowTheCircleAndEndWhereAsked)
{
    struct Case {
        const char* name;
        double start, end;
        bool clockwise;
        Point endPoint;
        double sweepQuarters;
    };
    // The same two angles give a quarter or three quarters depending on direction: from 0 to π/2,
    // clockwise sweeps +π/2 and the other way −3π/2. From 3π/2 to 0 clockwise, the end counts as
    // 2π, again leaving +π/2.
    const Case cases[] = {
        { "quarter with growing angles", 0, kPi / 2, true, { 0, 10 }, 1 },
        { "quarter against them", 0, kPi / 2, false, { 0, 10 }, 3 },
        { "wraps past a full turn", 3 * kPi / 2, 0, true, { 10, 0 }, 1 },
        { "full circle", 0, 2 * kPi, true, { 10, 0 }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Path path;
        path.addArc({ 0, 0 }, 10, c.start, c.end, c.clockwise);
        ASSERT_TRUE(path.currentPoint());
        EXPECT_TRUE(nearlyEqual(*path.currentPoint(), c.endPoint, 1e-9));
        // Cubic curves only approximate a circle, so a small error is allowed: 0.01 on a radius of
        // 10 is one part in a thousand.
        EXPECT_LT(worstRadiusError(path, { 0, 0 }, 10), 0.01);
        EXPECT_NEAR(arcSweep(c.start, c.end, c.clockwise), (c.clockwise ? 1 : -1) * c.sweepQuarters * kPi / 2, 1e-12);
    }
}

TEST(Path, ShapesAndBounds)
{
    auto oval = Path::bezierPathWithOvalInRect({ 10, 20, 40, 20 });
    EXPECT_TRUE(nearlyEqual(oval->bounds(), Rect { 10, 20, 40, 20 }, 1e-9));
    auto rounded = Path::bezierPathWithRoundedRect({ 0, 0, 30, 10 }, 20); // radius limited to 5
    EXPECT_TRUE(nearlyEqual(rounded->bounds(), Rect { 0, 0, 30, 10 }, 1e-9));
    EXPECT_TRUE(Path::create()->bounds().isNull());

    Path path;
    path.moveToPoint({ 0, 0 });
    path.addQuadCurveToPoint({ 10, 0 }, { 5, 10 });
    ASSERT_EQ(path.elements().size(), 2u);
    // The cubic's control points lie two thirds of the way to the quadratic one.
    EXPECT_TRUE(nearlyEqual(path.elements()[1].points[0], Point { 10.0 / 3, 20.0 / 3 }, 1e-9));
    // The curve ended at (10, 0); closing brings the current point back to the subpath's start.
    path.closePath();
    EXPECT_TRUE(nearlyEqual(*path.currentPoint(), Point { 0, 0 }));
    path.applyTransform(AffineTransform::makeTranslation(5, 5));
    EXPECT_TRUE(nearlyEqual(path.elements()[0].points[0], Point { 5, 5 }));
    path.removeAllPoints();
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(path.currentPoint());
}

} // namespace
} // namespace cg
