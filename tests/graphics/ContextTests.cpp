#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/Path.h>

#include "RenderSupport.h"

namespace cg {
namespace {

using test::expectMatchesReference;
using test::render;
constexpr double kPi = std::numbers::pi;

TEST(Context, FillsStrokesAndClearsRectsInPointsFromTheTopLeft)
{
    auto image = render({ 40, 30 }, [](Context& c) {
        c.setFillColor(Color::whiteColor());
        c.fillRect({ 0, 0, 40, 30 });
        c.setFillColor(Color::redColor());
        c.fillRect({ 2, 2, 16, 10 });
        c.setStrokeColor(Color::blueColor());
        c.setLineWidth(2);
        c.strokeRect({ 22, 3, 14, 8 });
        c.clearRect({ 5, 5, 4, 4 });
        c.setFillColor(Color::greenColor().colorWithAlphaComponent(0.5));
        c.fillEllipseInRect({ 4, 16, 30, 12 });
    });
    ASSERT_EQ(image->pixelWidth(), 80);
    ASSERT_EQ(image->pixelHeight(), 60);
    EXPECT_PIXEL(*image, 3, 3, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*image, 6, 6, { 0, 0, 0, 0 }); // cleared, whatever was below
    EXPECT_PIXEL(*image, 22, 7, { 0, 0, 255, 255 });
    EXPECT_PIXEL(*image, 29, 7, { 255, 255, 255, 255 });
    EXPECT_PIXEL(*image, 19, 22, { 128, 255, 128, 255 }); // half green over white
    expectMatchesReference(*image, "rects");
}

// On the y-down screen the context's flag 0 and the Bézier path's "clockwise" both run with
// growing angles, which turn clockwise: from 12 o'clock they sweep through 3 o'clock.
TEST(Context, ArcsTurnAsOnThePhoneScreenInBothDirections)
{
    auto image = render({ 60, 30 }, [](Context& c) {
        c.setFillColor(Color::blackColor());
        c.moveToPoint(15, 15);
        c.addArc(15, 15, 12, -kPi / 2, kPi / 2, 0); // right half
        c.closePath();
        c.fillPath();

        c.setFillColor(Color::blueColor());
        c.moveToPoint(45, 15);
        c.addArc(45, 15, 12, -kPi / 2, 0, 1); // three quarters, the long way round
        c.closePath();
        c.fillPath();

        auto path = Path::bezierPathWithArcCenter({ 15, 15 }, 6, kPi, 3 * kPi / 2, true);
        path->lineWidth = 2;
        c.setStrokeColor(Color::redColor());
        c.strokePath(*path);
    });
    EXPECT_PIXEL(*image, 22, 15, { 0, 0, 0, 255 });
    EXPECT_PIXEL(*image, 8, 20, { 0, 0, 0, 0 });
    EXPECT_PIXEL(*image, 38, 20, { 0, 0, 255, 255 }); // lower left quarter: covered
    EXPECT_PIXEL(*image, 52, 10, { 0, 0, 0, 0 }); // upper right quarter: left out
    EXPECT_PIXEL(*image, 52, 20, { 0, 0, 255, 255 });
    expectMatchesReference(*image, "arcs");
}

TEST(Context, ArcToPointRoundsCornersWithTangentArcs)
{
    Path path;
    path.moveToPoint({ 0, 0 });
    path.addArcToPoint({ 10, 0 }, { 10, 10 }, 4);
    ASSERT_TRUE(path.currentPoint());
    EXPECT_TRUE(nearlyEqual(*path.currentPoint(), Point { 10, 4 }, 1e-9));
    // A line to the first tangent point, then the arc.
    ASSERT_GE(path.elements().size(), 3u);
    EXPECT_TRUE(nearlyEqual(path.elements()[1].points[0], Point { 6, 0 }, 1e-9));
    // The arc's middle passes at the radius from the centre (6, 4).
    Rect bounds = path.bounds();
    EXPECT_NEAR(bounds.maxX(), 10, 1e-9);

    // Points in a line give a straight line to the first point.
    Path straight;
    straight.moveToPoint({ 0, 0 });
    straight.addArcToPoint({ 5, 0 }, { 10, 0 }, 3);
    EXPECT_TRUE(nearlyEqual(*straight.currentPoint(), Point { 5, 0 }));
}

TEST(Context, LinearGradientsFollowStopsAndExtendOnlyWhereAsked)
{
    auto gradient = Gradient::createWithComponents(
        { 0.892, 0.475, 0.418, 1, 0.767, 0.176, 0.155, 1, 0.688, 0.106, 0.088, 1, 0.767, 0.176, 0.155, 1 }, { 0, 0.4, 0.6, 1 });
    auto twoColours = Gradient::create({ Color::redColor(), Color::blueColor() });
    auto image = render({ 60, 40 }, [&](Context& c) {
        c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 40 }, GradientDrawingOptions::DrawsBeforeAndAfter);
        c.saveGState();
        c.clipToRect({ 30, 0, 30, 40 });
        c.clearRect({ 30, 0, 30, 40 });
        // From y 10 to 30, extended after the end only.
        c.drawLinearGradient(*twoColours, { 0, 10 }, { 0, 30 }, GradientDrawingOptions::DrawsAfterEndLocation);
        c.restoreGState();
    });
    EXPECT_PIXEL(*image, 10, 0.1, { 227, 121, 107, 255 });
    EXPECT_PIXEL(*image, 45, 5, { 0, 0, 0, 0 }); // before the start: untouched
    EXPECT_PIXEL(*image, 45, 10.2, { 254, 0, 1, 255 }); // start colour
    EXPECT_PIXEL(*image, 45, 35, { 0, 0, 255, 255 }); // extended past the end
    expectMatchesReference(*image, "linear-gradient");
}

TEST(Context, RadialGradientFillsBetweenItsCircles)
{
    auto gradient = Gradient::create({ Color::whiteColor(), Color::blackColor() });
    auto image = render({ 40, 40 }, [&](Context& c) {
        c.drawRadialGradient(*gradient, { 20, 20 }, 0, { 20, 20 }, 15, GradientDrawingOptions::None);
    });
    EXPECT_PIXEL(*image, 20, 20, { 250, 250, 250, 255 });
    EXPECT_PIXEL(*image, 2, 2, { 0, 0, 0, 0 }); // outside the end circle, not extended
    auto mid = test::pixelAtPoint(*image, 27.5, 20);
    EXPECT_NEAR(mid[0], 128, 12);
    expectMatchesReference(*image, "radial-gradient");
}

// The scrolling bar chart's bar: a rounded rectangle as clip, a four-stop gradient, then the
// outline stroked with a faint shadow; the clip keeps only the inner half of the line.
TEST(Context, RoundedRectClipWithGradientAndShadowedOutline)
{
    auto gradient = Gradient::createWithComponents(
        { 0.475, 0.792, 0.518, 1, 0.176, 0.667, 0.255, 1, 0.106, 0.588, 0.188, 1, 0.176, 0.667, 0.255, 1 }, { 0, 0.4, 0.6, 1 });
    auto image = render({ 80, 30 }, [&](Context& c) {
        Rect r { 5, 4, 70, 22 };
        c.beginPath();
        c.moveToPoint(r.minX() + 4, r.minY());
        c.addArc(r.maxX() - 4, r.minY() + 4, 4, 3 * kPi / 2, 0, 0);
        c.addArc(r.maxX() - 4, r.maxY() - 4, 4, 0, kPi / 2, 0);
        c.addArc(r.minX() + 4, r.maxY() - 4, 4, kPi / 2, kPi, 0);
        c.addArc(r.minX() + 4, r.minY() + 4, 4, kPi, 3 * kPi / 2, 0);
        c.closePath();
        c.clip();
        c.saveGState();
        c.drawLinearGradient(*gradient, { r.midX(), 0 }, { r.midX(), 30 }, GradientDrawingOptions::None);
        c.restoreGState();
        c.setShadowWithColor({ 0, 0 }, 1, Color::colorWithWhite(0, 0.3));
        c.setLineWidth(1.1);
        c.setStrokeColor(Color::colorWithRed(0.1, 0.1, 0.1, 0.5));
        c.addRoundedRect(r, 4);
        c.strokePath();
    });
    EXPECT_PIXEL(*image, 5.2, 4.2, { 0, 0, 0, 0 }); // the corner is cut round
    EXPECT_PIXEL(*image, 2, 15, { 0, 0, 0, 0 }); // outside the clip nothing, not even shadow
    auto inside = test::pixelAtPoint(*image, 40, 15);
    EXPECT_GT(inside[1], inside[0]);
    expectMatchesReference(*image, "rounded-bar");
}

TEST(Context, ShadowIsBlurredOffsetAndDrawnUnderTheShape)
{
    auto image = render({ 60, 50 }, [](Context& c) {
        c.setFillColor(Color::whiteColor());
        c.fillRect({ 0, 0, 60, 50 });
        c.saveGState();
        c.setShadowWithColor({ 0, 3 }, 5, Color::blackColor());
        c.setFillColor(Color::colorWithWhite(0, 0.9).colorWithAlphaComponent(1));
        c.setFillColor(Color::redColor());
        c.fillRect({ 15, 10, 30, 20 });
        c.restoreGState();
        // After the restore nothing casts a shadow.
        c.setFillColor(Color::blueColor());
        c.fillRect({ 5, 40, 10, 5 });
    });
    EXPECT_PIXEL(*image, 30, 20, { 255, 0, 0, 255 });
    // Below the shape (offset down) the shadow is darker than above it.
    auto below = test::pixelAtPoint(*image, 30, 32);
    auto above = test::pixelAtPoint(*image, 30, 8.5);
    EXPECT_LT(below[0], 160);
    EXPECT_GT(above[0], below[0] + 40);
    // Far from the shape: untouched white.
    EXPECT_PIXEL(*image, 55, 5, { 255, 255, 255, 255 });
    // The blue rectangle has no shadow under it.
    EXPECT_PIXEL(*image, 10, 46, { 255, 255, 255, 255 });
    expectMatchesReference(*image, "shadow");
}

// Tinting as the icon library does it: draw the icon, then fill everything with source-atop.
// The colour takes the icon's shape and keeps its alpha; transparent pixels stay transparent.
TEST(Context, SourceAtopTintKeepsTheAlphaOfWhatIsBelow)
{
    auto icon = render({ 20, 20 }, [](Context& c) {
        c.setFillColor(Color::blackColor().colorWithAlphaComponent(0.5));
        c.fillEllipseInRect({ 2, 2, 16, 16 });
        c.setFillColor(Color::blackColor());
        c.fillRect({ 8, 8, 4, 4 });
    });
    auto tinted = render({ 20, 20 }, [&](Context& c) {
        c.drawImage(*icon, { 0, 0, 20, 20 });
        c.setFillColor(Color::fromRGB255(200, 40, 20));
        c.setBlendMode(BlendMode::SourceAtop);
        c.fillRect({ 0, 0, 20, 20 });
    });
    EXPECT_PIXEL(*tinted, 1, 1, { 0, 0, 0, 0 });
    EXPECT_PIXEL(*tinted, 10, 10, { 200, 40, 20, 255 });
    EXPECT_PIXEL(*tinted, 5, 10, { 200, 40, 20, 128 });
    expectMatchesReference(*tinted, "source-atop-tint");

    // The gradient tint: a pattern colour of a vertical gradient image, same blend mode.
    auto gradientImage = render(
        { 20, 20 },
        [](Context& c) {
            auto g = Gradient::create({ Color::yellowColor(), Color::blueColor() });
            c.drawLinearGradient(*g, { 0, 0 }, { 0, 20 }, GradientDrawingOptions::None);
        },
        1);
    auto gradientTinted = render({ 20, 20 }, [&](Context& c) {
        c.drawImage(*icon, { 0, 0, 20, 20 });
        c.setFillColor(Color::colorWithPatternImage(gradientImage));
        c.setBlendMode(BlendMode::SourceAtop);
        c.fillRect({ 0, 0, 20, 20 });
    });
    auto top = test::pixelAtPoint(*gradientTinted, 10, 8.5);
    auto bottom = test::pixelAtPoint(*gradientTinted, 10, 11.5);
    EXPECT_GT(top[0], bottom[0]);
    EXPECT_LT(top[2], bottom[2]);
    EXPECT_EQ(top[3], 255);
    expectMatchesReference(*gradientTinted, "gradient-tint");
}

// Pattern tiles line up with the surface's corner whatever the current transform, take the
// image's own scale, and fade with the colour's alpha.
TEST(Context, PatternColoursTileFromTheBaseOrigin)
{
    auto tile = Image::imageWithRGBA(2, 1, { 255, 0, 0, 255, 0, 0, 255, 255 }, 1); // 2 x 1 points
    auto image = render({ 8, 4 }, [&](Context& c) {
        c.translateCTM(1, 0);
        c.setFillColor(Color::colorWithPatternImage(tile));
        c.fillRect({ -1, 0, 8, 2 });
        c.setFillColor(Color::colorWithPatternImage(tile).colorWithAlphaComponent(0.5));
        c.fillRect({ -1, 2, 8, 2 });
    });
    EXPECT_PIXEL(*image, 0.5, 1, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*image, 1.5, 1, { 0, 0, 255, 255 });
    EXPECT_PIXEL(*image, 2.5, 1, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*image, 3.5, 3, { 0, 0, 255, 128 });
}

TEST(Context, EvenOddRingWithShadowAndBlendModes)
{
    auto image = render({ 50, 50 }, [](Context& c) {
        c.setFillColor(Color::whiteColor());
        c.fillRect({ 0, 0, 50, 50 });
        c.saveGState();
        c.setFillColor(Color::blackColor());
        c.setShadowWithColor({ 0, 0 }, 5, Color::blackColor());
        c.addArc(25, 25, 20, 0, 2 * kPi, 0);
        c.closePath();
        c.addArc(25, 25, 8, 0, 2 * kPi, 0);
        c.closePath();
        c.eoFillPath();
        c.restoreGState();
        c.setBlendMode(BlendMode::Screen);
        c.setFillColor(Color::redColor());
        c.fillRect({ 20, 0, 10, 50 });
        c.setBlendMode(BlendMode::Multiply);
        c.setFillColor(Color::colorWithRed(0.5, 0.5, 1));
        c.fillRect({ 0, 20, 50, 10 });
    });
    EXPECT_PIXEL(*image, 25, 25, { 128, 128, 255, 255 }); // the hole: white, screened red, multiplied
    EXPECT_PIXEL(*image, 25, 10, { 255, 0, 0, 255 }); // black ring screened with red
    EXPECT_PIXEL(*image, 10, 25, { 0, 0, 0, 255 }); // black ring multiplied stays black
    expectMatchesReference(*image, "ring-blend");
}

TEST(Context, CopyClearPlusLighterAndOverlayBlendModes)
{
    struct Case {
        BlendMode mode;
        test::RGBA expected;
    };
    const Case cases[] = {
        { BlendMode::Normal, { 0, 0, 255, 128 } },
        { BlendMode::Copy, { 0, 0, 255, 128 } },
        { BlendMode::Clear, { 0, 0, 0, 0 } },
        { BlendMode::PlusLighter, { 255, 0, 255, 255 } },
        { BlendMode::SourceAtop, { 0, 0, 255, 128 } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.mode));
        auto image = render({ 4, 4 }, [&](Context& c) {
            c.setFillColor(Color::redColor().colorWithAlphaComponent(
                testCase.mode == BlendMode::Normal || testCase.mode == BlendMode::SourceAtop ? 0 : 1));
            c.fillRect({ 0, 0, 4, 4 });
            if (testCase.mode == BlendMode::SourceAtop) {
                c.setFillColor(Color::colorWithRed(0, 0, 1, 0.5));
                c.fillRect({ 0, 0, 4, 4 }); // now half blue; source-atop on it keeps its alpha
                c.setFillColor(Color::blueColor());
            } else {
                c.setFillColor(Color::colorWithRed(0, 0, 1, testCase.mode == BlendMode::PlusLighter ? 1 : 0.5));
            }
            c.setBlendMode(testCase.mode);
            c.fillRect({ 0, 0, 4, 4 });
        });
        EXPECT_PIXEL(*image, 2, 2, testCase.expected);
    }
    // Modes that would clear the destination leave it alone outside what is drawn.
    auto masked = render({ 8, 8 }, [](Context& c) {
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 8, 8 });
        c.setBlendMode(BlendMode::DestinationIn);
        c.setFillColor(Color::blackColor().colorWithAlphaComponent(0.5));
        c.fillRect({ 0, 0, 4, 4 });
    });
    EXPECT_PIXEL(*masked, 2, 2, { 255, 0, 0, 128 });
    EXPECT_PIXEL(*masked, 6, 6, { 255, 0, 0, 255 });
    auto overlay = render({ 4, 4 }, [](Context& c) {
        c.setFillColor(Color::colorWithWhite(0.25));
        c.fillRect({ 0, 0, 4, 4 });
        c.setBlendMode(BlendMode::Overlay);
        c.setFillColor(Color::colorWithWhite(0.5));
        c.fillRect({ 0, 0, 4, 4 });
    });
    EXPECT_PIXEL(*overlay, 2, 2, { 64, 64, 64, 255 }); // overlay of mid grey leaves the base
}

// What is drawn in a transparency layer is put down as one drawing, with the settings in force
// at its begin; the layer's own saves and restores stay inside it.
TEST(Context, TransparencyLayerIsPutDownAsOneDrawing)
{
    struct Probe {
        Point at;
        test::RGBA expected;
    };
    struct Case {
        const char* name;
        std::function<void(Context&)> draw;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        { "an alpha at begin fades the layer once, overlaps and all",
            [](Context& c) {
                c.setAlpha(0.5);
                c.beginTransparencyLayer();
                c.setFillColor(Color::redColor());
                c.fillRect({ 0, 0, 20, 10 });
                c.setFillColor(Color::blueColor());
                c.fillRect({ 10, 0, 20, 10 });
                c.endTransparencyLayer();
            },
            { { { 5, 5 }, { 255, 128, 128, 255 } }, { { 15, 5 }, { 128, 128, 255, 255 } } } },
        { "a shadow at begin falls under the layer as a whole, not on its own drawing",
            [](Context& c) {
                c.setShadowWithColor({ 0, 4 }, 0, Color::blackColor());
                c.beginTransparencyLayer();
                c.setFillColor(Color::redColor());
                c.fillRect({ 5, 14, 20, 10 });
                c.fillRect({ 5, 4, 20, 10 });
                c.endTransparencyLayer();
            },
            { { { 15, 16 }, { 255, 0, 0, 255 } }, { { 15, 26 }, { 0, 0, 0, 255 } } } },
        { "end restores the state at begin, whatever the layer left saved or restored",
            [](Context& c) {
                c.setFillColor(Color::blueColor());
                c.beginTransparencyLayer();
                c.restoreGState();
                c.setFillColor(Color::redColor());
                c.saveGState();
                c.translateCTM(20, 0);
                c.fillRect({ 0, 0, 10, 10 });
                c.endTransparencyLayer();
                c.fillRect({ 0, 20, 10, 10 });
            },
            { { { 25, 5 }, { 255, 0, 0, 255 } }, { { 5, 25 }, { 0, 0, 255, 255 } }, { { 25, 25 }, { 255, 255, 255, 255 } } } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto image = render({ 40, 30 }, [&](Context& c) {
            c.setFillColor(Color::whiteColor());
            c.fillRect({ 0, 0, 40, 30 });
            testCase.draw(c);
        });
        for (const auto& probe : testCase.probes)
            EXPECT_PIXEL(*image, probe.at.x, probe.at.y, probe.expected);
    }
}

// A box seen from above its front edge, as the trend report draws its bars: a top face, then an
// upper and a lower block of two side faces each, every face sharing its edges with the next.
// Where the positions and sizes put those edges inside pixels, the faces added up in a layer
// leave no pixel on a shared edge where the white below shows through.
TEST(Context, FacesAddedUpInATransparencyLayerMeetWithoutASeam)
{
    struct Case {
        const char* name;
        double left;
        double width;
        double top;
        double height;
        double scale;
    };
    const Case cases[] = {
        { "on whole points", 10, 36, 8, 120, 2 },
        { "a third of a point past them", 10.33, 35, 7.7, 121.3, 2 },
        { "half a point past them", 10.5, 35.5, 8.5, 100.5, 2 },
        { "at a scale of 1.5", 10.33, 35, 7.7, 121.3, 1.5 },
        { "on whole points at a scale of 1.5", 10, 36, 8, 120, 1.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double x0 = c.left, xm = c.left + c.width / 2, x1 = c.left + c.width;
        const double d = 0.16 * c.width, t = c.top, split = c.top + c.height * 0.45, bottom = c.top + c.height;
        struct Face {
            std::vector<Point> points;
            int red;
        };
        const std::vector<Face> faces {
            { { { xm, t }, { x1, t + d }, { xm, t + 2 * d }, { x0, t + d } }, 255 },
            { { { x0, t + d }, { xm, t + 2 * d }, { xm, split }, { x0, split - d } }, 220 },
            { { { xm, t + 2 * d }, { x1, t + d }, { x1, split - d }, { xm, split } }, 190 },
            { { { x0, split - d }, { xm, split }, { xm, bottom }, { x0, bottom - d } }, 160 },
            { { { xm, split }, { x1, split - d }, { x1, bottom - d }, { xm, bottom } }, 130 },
        };
        auto image = render(
            { 60, 140 },
            [&](Context& context) {
                context.setFillColor(Color::whiteColor());
                context.fillRect({ 0, 0, 60, 140 });
                context.beginTransparencyLayer();
                context.setBlendMode(BlendMode::PlusLighter);
                for (const auto& face : faces) {
                    context.beginPath();
                    context.addLines(face.points);
                    context.closePath();
                    context.setFillColor(Color::fromRGB255(face.red, 0, 0));
                    context.fillPath();
                }
                context.endTransparencyLayer();
            },
            c.scale);
        const std::pair<Point, Point> sharedEdges[] = {
            { { x0, t + d }, { xm, t + 2 * d } },
            { { xm, t + 2 * d }, { x1, t + d } },
            { { xm, t + 2 * d }, { xm, split } },
            { { x0, split - d }, { xm, split } },
            { { xm, split }, { x1, split - d } },
            { { xm, split }, { xm, bottom } },
        };
        // Every device pixel the edges run through, away from their ends; the faces hold no green
        // or blue, so any in a pixel is white showing through. Near a corner where four faces
        // meet, cairo's smoothing measures two faces' shares of a pixel a little apart (it
        // samples such rows fifteen times), which may let up to a sixteenth of the white through
        // there; painted one over the other, faces let up to a quarter through all along an edge.
        int light = 0;
        std::string where;
        for (const auto& [from, to] : sharedEdges) {
            const int steps = static_cast<int>(std::hypot(to.x - from.x, to.y - from.y) * c.scale * 4);
            for (int step = steps / 10; step <= steps - steps / 10; ++step) {
                const double f = static_cast<double>(step) / steps;
                const int x = static_cast<int>(std::floor((from.x + f * (to.x - from.x)) * c.scale));
                const int y = static_cast<int>(std::floor((from.y + f * (to.y - from.y)) * c.scale));
                auto p = image->pixelAt(x, y);
                if (p[1] > 16 || p[2] > 16) {
                    ++light;
                    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        }
        EXPECT_EQ(light, 0) << "light pixels at" << where;
    }
}

TEST(Context, TransformsSaveRestoreAndAlpha)
{
    auto image = render({ 40, 40 }, [](Context& c) {
        c.saveGState();
        c.translateCTM(20, 20);
        c.rotateCTM(kPi / 2);
        c.scaleCTM(2, 1);
        AffineTransform ctm = c.getCTM();
        EXPECT_TRUE(nearlyEqual(ctm.apply(Point { 5, 0 }), Point { 20, 30 }, 1e-9));
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 5, 5 }); // lands at x 15..20, y 20..30
        c.restoreGState();
        EXPECT_TRUE(c.getCTM().isIdentity());
        c.setAlpha(0.5);
        c.setFillColor(Color::blueColor());
        c.fillRect({ 0, 0, 10, 10 });
    });
    EXPECT_PIXEL(*image, 17, 25, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*image, 22, 25, { 0, 0, 0, 0 });
    EXPECT_PIXEL(*image, 5, 5, { 0, 0, 255, 128 });
}

TEST(Context, ClipToMaskUsesTheImageAlpha)
{
    auto mask = render(
        { 10, 10 },
        [](Context& c) {
            c.setFillColor(Color::blackColor());
            c.fillRect({ 0, 0, 5, 10 });
        },
        1);
    auto image = render({ 20, 20 }, [&](Context& c) {
        c.saveGState();
        c.clipToMask({ 0, 0, 20, 20 }, *mask);
        c.setFillColor(Color::greenColor());
        c.fillRect({ 0, 0, 20, 20 });
        c.restoreGState();
        c.setFillColor(Color::blueColor());
        c.fillRect({ 15, 15, 5, 5 });
    });
    EXPECT_PIXEL(*image, 5, 10, { 0, 255, 0, 255 });
    EXPECT_PIXEL(*image, 15, 5, { 0, 0, 0, 0 });
    EXPECT_PIXEL(*image, 17, 17, { 0, 0, 255, 255 }); // the mask ends with the restore
}

TEST(Context, DashesCapsAndAntialiasing)
{
    auto image = render({ 40, 10 }, [](Context& c) {
        c.setShouldAntialias(false);
        c.setStrokeColor(Color::blackColor());
        c.setLineWidth(2);
        c.setLineCap(LineCap::Butt);
        c.setLineDash(0, { 4, 4 });
        c.strokeLineSegments({ { 0, 5 }, { 40, 5 } });
    });
    EXPECT_PIXEL(*image, 2, 5, { 0, 0, 0, 255 });
    EXPECT_PIXEL(*image, 6, 5, { 0, 0, 0, 0 });
    EXPECT_PIXEL(*image, 10, 5, { 0, 0, 0, 255 });
    // Without antialiasing there are only fully covered or empty pixels.
    for (auto px : { test::pixelAtPoint(*image, 2, 4), test::pixelAtPoint(*image, 2, 6.2) })
        EXPECT_TRUE(px[3] == 0 || px[3] == 255);
}

TEST(Context, CurrentContextStackFollowsImageContexts)
{
    EXPECT_EQ(Context::current(), nullptr);
    auto outer = ImageContext::begin({ 4, 4 });
    EXPECT_EQ(Context::current(), outer->contextPointer());
    {
        auto inner = ImageContext::begin({ 2, 2 }, true, 1);
        EXPECT_EQ(Context::current(), inner->contextPointer());
        EXPECT_PIXEL(*inner->image(), 1, 1, { 0, 0, 0, 255 }); // opaque contexts start black
    }
    EXPECT_EQ(Context::current(), outer->contextPointer());
    outer->end();
    EXPECT_EQ(Context::current(), nullptr);
}

TEST(Context, HasDrawnOnlyOnceSomethingMayHaveReachedThePixels)
{
    struct Case {
        const char* name;
        std::function<void(Context&)> steps;
        bool drawn;
    };
    const Case cases[] = {
        { "a fresh context", [](Context&) {}, false },
        { "settings, paths, clips and transforms alone",
            [](Context& c) {
                c.saveGState();
                c.setFillColor(Color::redColor());
                c.setAlpha(0.5);
                c.setShadow({ 2, 2 }, 3);
                c.translateCTM(5, 5);
                c.clipToRect({ 0, 0, 10, 10 });
                c.addRect({ 1, 1, 4, 4 });
                c.beginPath();
                c.restoreGState();
            },
            false },
        { "a fill",
            [](Context& c) {
                c.fillRect({ 1, 1, 2, 2 });
            },
            true },
        { "a stroke",
            [](Context& c) {
                c.strokeLineSegments({ { 0, 0 }, { 8, 8 } });
            },
            true },
        { "a gradient",
            [](Context& c) {
                auto gradient = Gradient::create({ Color::redColor(), Color::blueColor() });
                c.drawLinearGradient(*gradient, { 0, 0 }, { 8, 0 }, GradientDrawingOptions::DrawsBeforeAndAfter);
            },
            true },
        { "an image",
            [](Context& c) {
                c.drawImage(*render({ 2, 2 }, [](Context&) {}), { 0, 0, 2, 2 });
            },
            true },
        { "a clear",
            [](Context& c) {
                c.clearRect({ 0, 0, 2, 2 });
            },
            true },
        { "the size read",
            [](Context& c) {
                (void)c.size();
                (void)c.pixelWidth();
                (void)c.pixelHeight();
            },
            false },
        { "the cairo context handed out", [](Context& c) { (void)c.cairo(); }, true },
        { "the surface handed out", [](Context& c) { (void)c.surface(); }, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto imageContext = ImageContext::begin({ 8, 8 });
        testCase.steps(imageContext->context());
        EXPECT_EQ(imageContext->context().hasDrawn(), testCase.drawn);
    }
}

TEST(Context, TakenImageIsTheDrawingAndStaysAsItWasTaken)
{
    // A screen-sized bitmap and a small one.
    for (Size size : { Size { 320, 480 }, Size { 8, 8 } }) {
        SCOPED_TRACE(size.width);
        auto alone = ImageContext::begin(size);
        EXPECT_PIXEL(*alone->image(), 4, 4, { 0, 0, 0, 0 });
        alone->context().setFillColor(Color::redColor());
        alone->context().fillRect({ 2, 2, 4, 4 });
        auto copied = alone->image();
        auto taken = alone->takeImage();
        EXPECT_EQ(Context::current(), nullptr);
        ASSERT_EQ(taken->pixelWidth(), copied->pixelWidth());
        EXPECT_PIXEL(*taken, 4, 4, { 255, 0, 0, 255 });
        EXPECT_PIXEL(*taken, 1, 1, { 0, 0, 0, 0 });

        // Whoever still holds the context could draw into a handed-over bitmap: that gets a copy.
        auto shared = ImageContext::begin(size);
        std::shared_ptr<Context> kept = shared->contextPointer();
        kept->setFillColor(Color::blueColor());
        kept->fillRect({ 0, 0, 2, 2 });
        auto image = shared->takeImage();
        kept->fillRect({ 4, 4, 2, 2 });
        EXPECT_PIXEL(*image, 1, 1, { 0, 0, 255, 255 });
        EXPECT_PIXEL(*image, 5, 5, { 0, 0, 0, 0 });
    }
}

// A picture squeezed below one device pixel (a label whose width grows from 0, its first frame a
// thousandth of a point wide) draws nothing, and the context keeps drawing what comes after it.
// The size is judged on the device, through the whole transform: a turned picture keeps its
// pixels and a transform that squeezes it loses them.
TEST(Context, APictureSqueezedBelowADevicePixelLeavesTheContextDrawing)
{
    struct Case {
        const char* name;
        double widthPoints;
        double turn;
        double squeeze;
    };
    const Case cases[] = {
        { "whole label", 55, 0, 1 },
        { "under a pixel at a scale of 1.5, over one at 2", 0.6, 0, 1 },
        { "a hundredth of a point", 0.01, 0, 1 },
        { "fifteen ten-thousandths of a point", 0.0015, 0, 1 },
        { "a thousandth of a point", 0.001, 0, 1 },
        { "a ten-thousandth of a point", 0.0001, 0, 1 },
        { "whole label turned a quarter", 55, kPi / 2, 1 },
        { "a thousandth of a point turned a quarter", 0.001, kPi / 2, 1 },
        { "whole label squeezed by the transform", 55, 0, 0.00002 },
    };
    // The label's backing: 110 x 48 red pixels, 55 x 24 points.
    auto label = render({ 55, 24 }, [](Context& c) {
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 55, 24 });
    });
    for (double scale : { 2.0, 1.5 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            std::optional<std::string> failure;
            bool expectDrawn = false;
            auto image = render(
                { 80, 80 },
                [&](Context& context) {
                    context.saveGState();
                    context.translateCTM(20, 20);
                    context.rotateCTM(c.turn);
                    context.scaleCTM(c.squeeze, 1);
                    // The width on the device, through the context's own transform and scale.
                    Size across = context.getCTM().apply(Size { c.widthPoints, 0 });
                    expectDrawn = std::hypot(across.width, across.height) * context.scale() >= 1;
                    context.drawImage(*label, { 0, 0, c.widthPoints, 24 });
                    context.restoreGState();
                    context.setFillColor(Color::greenColor());
                    context.fillRect({ 60, 60, 10, 10 });
                    failure = context.failure();
                },
                scale);
            EXPECT_EQ(failure, std::nullopt);
            auto green = image->pixelAt(static_cast<int>(65 * scale), static_cast<int>(65 * scale));
            EXPECT_EQ(green[1], 255) << "what is drawn after the picture shows";
            bool anyRed = false;
            for (int y = 0; y < image->pixelHeight(); ++y) {
                for (int x = 0; x < image->pixelWidth(); ++x) {
                    auto p = image->pixelAt(x, y);
                    anyRed = anyRed || (p[0] > 0 && p[1] == 0);
                }
            }
            EXPECT_EQ(anyRed, expectDrawn);
        }
    }
}

} // namespace
} // namespace cg
