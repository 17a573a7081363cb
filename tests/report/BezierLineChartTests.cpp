/*
 * Checks a curve chart in two ways: as numbers and as pixels. The number tests ask the chart for
 * value positions, control points and the segments crossing an x range, and compare them with
 * figures worked by hand. The pixel tests draw a view, a tile or a bare image context and sample
 * single points. Views and tiles come out at scale 2, so their sample coordinates are doubled,
 * while the contexts opened here use scale 1. reportCurve builds the chart wherever the report's
 * own styling and width matter.
 */
#include "ReportViewTest.h"

#include <report/BezierLineChart.h>

#include <foundation/Exception.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace report_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectPoint(cg::Point actual, cg::Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
}

// The report's curve: 256 high, 4 points thick, in a solid colour.
std::shared_ptr<BezierLineChart> reportCurve(std::optional<std::vector<double>> points)
{
    // One 70-point column per value, matching the point spacing set below; no row at all still
    // gets one column. The size has to be read here, before points is moved from further down.
    const double width = 70.0 * static_cast<double>(points ? points->size() : 1);
    auto chart = BezierLineChart::initWithFrame({ 0, 0, width, 256 });
    chart->setFillType(0);
    chart->setSolidColor(cg::Color::fromRGB255(249, 86, 69));
    chart->setLineThickness(4.0);
    chart->setPointSpacing(70);
    chart->setPoints(std::move(points));
    return chart;
}

bool isWhite(const std::array<std::uint8_t, 4>& pixel) { return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255; }

// drawRect of the whole view into a transparent image at scale 1: every pixel clear.
bool drawsNothing(BezierLineChart& chart)
{
    // The context must not be opaque: the check relies on untouched pixels having alpha 0. The
    // image is taken before end() closes the context.
    auto imageContext = cg::ImageContext::begin(chart.bounds().size, false, 1);
    chart.drawRect(imageContext->context(), chart.bounds());
    auto image = imageContext->image();
    imageContext->end();
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            if (image->pixelAt(x, y)[3] != 0)
                return false;
    return true;
}

TEST(BezierLineChart, DefaultsAndNoTouches)
{
    auto chart = BezierLineChart::initWithFrame({ 0, 0, 140, 256 });
    EXPECT_FALSE(chart->isUserInteractionEnabled());
    EXPECT_EQ(chart->pointSpacing(), 70);
    EXPECT_EQ(chart->smoothValue(), 0.3);
    EXPECT_EQ(chart->solidColor(), cg::Color::blackColor());
    EXPECT_EQ(chart->gradientColors(),
        (std::vector { cg::Color::colorWithRed(1.0, 0.8, 0.8, 1), cg::Color::colorWithRed(1.0, 0.0, 0.0, 1) }));
    // A new chart has no row at all, which is distinct from holding an empty one.
    EXPECT_FALSE(chart->points());
}

TEST(BezierLineChart, ValuesStandInABandFromFifteenBelowTheTopToElevenAboveTheBottom)
{
    auto chart = reportCurve(std::nullopt);
    struct Case {
        const char* name;
        std::size_t index;
        double value;
        cg::Point position;
    };
    // With a height of 256 the band is 230 points tall, so y = 15 + (1 - value) * 230, and x = 35
    // + 70 * index, the middle of the value's column. For index 4 and value -0.1 that gives x =
    // 315 and y = 15 + 1.1 * 230 = 268.
    const Case cases[] = {
        { "1 is the top of the band", 0, 1, { 35, 15 } },
        { "0 is the bottom of the band", 1, 0, { 105, 245 } },
        { "a half is the middle", 2, 0.5, { 175, 130 } },
        { "above 1 is drawn above the band, not clamped", 3, 1.2, { 245, 15 - 0.2 * 230 } },
        { "below 0 is drawn below the band", 4, -0.1, { 315, 268 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoint(chart->positionOfValue(c.index, c.value, 256), c.position);
    }
}

TEST(BezierLineChart, ControlPoints)
{
    auto chart = BezierLineChart::initWithFrame({ 0, 0, 280, 256 });
    struct Case {
        const char* name;
        double smooth;
        cg::Point previous, next, from, to;
        cg::Point first, second;
    };
    // Worked by hand: C2 is the segment's midpoint; at the row's ends (previous = from or next =
    // to) a control point lies `smooth` of the way from its end toward C2.
    const Case cases[] = {
        { "a lone segment is a straight line", 0.3, { 35, 100 }, { 105, 200 }, { 35, 100 }, { 105, 200 }, { 45.5, 115 }, { 94.5, 185 } },
        { "equal values give a horizontal line", 0.3, { 35, 130 }, { 175, 130 }, { 35, 130 }, { 105, 130 }, { 45.5, 130 }, { 94.5, 130 } },
        { "smoothing 0 puts the controls on the ends", 0, { 0, 0 }, { 9, 27 }, { 3, 4 }, { 9, 12 }, { 3, 4 }, { 9, 12 } },
        // Lengths 5, 10, 15: k1 = 1/3, k2 = 0.4; M1 = (3, 4), M2 = (7.2, 12.6).
        { "a middle segment leans by its neighbours' lengths", 0.3, { 0, 0 }, { 9, 27 }, { 3, 4 }, { 9, 12 }, { 3.9, 5.2 },
            { 8.64, 10.62 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chart->setSmoothValue(c.smooth);
        // In the middle-segment case the midpoints are (1.5, 2), C2 = (6, 8) and (9, 19.5). M1
        // lies k1 of the way from the first to C2, M2 lies k2 of the way from C2 to the last. Each
        // control is its end plus smooth times (C2 - M): 3 + 0.3 * (6 - 3) = 3.9, and 9 + 0.3 * (6
        // - 7.2) = 8.64.
        const auto controls = chart->controlPoints(c.previous, c.next, c.from, c.to);
        expectPoint(controls[0], c.first);
        expectPoint(controls[1], c.second);
        // Stored in single precision, as the curve is built.
        for (const auto& p : controls) {
            // A round trip through float changes nothing only if the value was already rounded to
            // float; 3.9 kept as a double would fail here.
            EXPECT_EQ(static_cast<double>(static_cast<float>(p.x)), p.x);
            EXPECT_EQ(static_cast<double>(static_cast<float>(p.y)), p.y);
        }
    }
}

TEST(BezierLineChart, OnlySegmentsCrossingTheGivenRangeAreDrawn)
{
    auto chart = reportCurve(std::vector { 0.1, 0.9, 0.3, 0.6, 0.2 });
    // Points at x 35, 105, 175, 245, 315; a 4-point line reaches 3 points beyond them.
    struct Case {
        const char* name;
        double minX, maxX;
        std::vector<double> starts;
    };
    // The limits sit close to that reach: 245 - 3 = 242 just brings in the segment starting at
    // 245, the one ending at 175 stops at 178, short of 180, and the first begins at 32, beyond
    // 31.
    const Case cases[] = {
        { "the whole width", 0, 350, { 35, 105, 175, 245 } },
        { "inside one segment", 180, 240, { 175 } },
        { "just reaching the next segment's stroke", 180, 242, { 175, 245 } },
        { "left of the first value", 0, 31, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> starts;
        for (const auto& segment : chart->segments(256, c.minX, c.maxX))
            starts.push_back(segment.start.x);
        EXPECT_EQ(starts, c.starts);
    }
}

TEST_F(ReportViewTest, DrawsTheCurveThroughItsValuesInTheSolidColour)
{
    auto chart = reportCurve(std::vector { 1.0, 0.0, 0.5 });
    auto image = uitest::renderView(*chart);
    for (cg::Point p : { cg::Point { 35, 15 }, cg::Point { 105, 245 }, cg::Point { 175, 130 } }) {
        auto pixel = image->pixelAt(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
        EXPECT_EQ((std::array { pixel[0], pixel[1], pixel[2] }), (std::array<std::uint8_t, 3> { 249, 86, 69 })) << p.x;
    }
    // Nothing before the first value, nothing far from the curve.
    EXPECT_TRUE(isWhite(image->pixelAt(2 * 20, 2 * 15)));
    // Halfway between the first two values the curve is near y = 130, so y = 20 is well clear of
    // the stroke.
    EXPECT_TRUE(isWhite(image->pixelAt(2 * 70, 2 * 20)));
}

TEST_F(ReportViewTest, NothingToDrawAndNothingThatIsNotANumber)
{
    struct Case {
        const char* name;
        std::optional<std::vector<double>> points;
    };
    const Case cases[] = {
        { "no points", std::nullopt },
        { "an empty row", std::vector<double> {} },
        { "one value", std::vector { 0.5 } },
        { "every value 0 / 0 (no highest amount)", std::vector { kNaN, kNaN, kNaN } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chart = reportCurve(c.points);
        // The range is far wider than these charts, so an empty result comes from the values and
        // not from clipping.
        EXPECT_TRUE(chart->segments(256, 0, 1e9).empty());
        EXPECT_TRUE(drawsNothing(*chart));
    }
    // A single value that is not a number leaves out only the segments touching it.
    auto chart = reportCurve(std::vector { 0.5, 0.5, kNaN, 0.5, 0.5, 0.5 });
    std::vector<double> starts;
    for (const auto& segment : chart->segments(256, 0, 1e9))
        starts.push_back(segment.start.x);
    // The value at index 2 removes four segments, not two. Control points also use the neighbour
    // on either side, so the segments starting at 35 and 245 go along with those at 105 and 175
    // that end or start on it.
    EXPECT_EQ(starts, (std::vector<double> { 315 }));
}

TEST_F(ReportViewTest, GradientStrokeRunsFromPalePinkAtTheTopToRedAtTheBottom)
{
    auto top = reportCurve(std::vector { 1.0, 1.0 });
    top->setFillType(1);
    top->setPoints(std::vector { 1.0, 1.0 });
    auto bottom = reportCurve(std::vector { 0.0, 0.0 });
    bottom->setFillType(1);
    bottom->setPoints(std::vector { 0.0, 0.0 });
    // Two equal values give a horizontal line, so x = 70, midway between them, lies on the stroke
    // at the height of the values.
    const auto high = uitest::renderView(*top)->pixelAt(2 * 70, 2 * 15);
    const auto low = uitest::renderView(*bottom)->pixelAt(2 * 70, 2 * 245);
    // Green falls from 0.8 at the top edge to 0 at the bottom edge of the 256-point view.
    EXPECT_EQ(high[0], 255);
    // About 192 at y = 15, and about 9 at y = 245 below. Red is 1 in both default colours and so
    // stays at 255.
    EXPECT_NEAR(high[1], 0.8 * 255 * (1 - 15.0 / 256), 4);
    EXPECT_EQ(low[0], 255);
    EXPECT_NEAR(low[1], 0.8 * 255 * (1 - 245.0 / 256), 4);

    // An image 1025 high is refused with an exception.
    EXPECT_THROW((void)BezierLineChart::gradientImageWithColors(top->gradientColors(), { 10, 1025 }), ns::Exception);
}

TEST_F(ReportViewTest, ATileFarAlongAWideChartDrawsItsOwnSegment)
{
    // A thousand months: the tile holding the last two values is drawn on its own, in the
    // view's coordinates, as the tiled backing asks for it (at scale 2).
    std::vector<double> values(1000, 0.5);
    values.back() = 1.0;
    auto chart = reportCurve(values);
    EXPECT_TRUE(chart->drawsInTiles());
    const double tileLeft = 70.0 * 1000 - 140;
    auto image = chart->renderTile({ tileLeft, 0, 140, 256 });
    // Stops the test here, since the lambda below dereferences the image.
    ASSERT_TRUE(image);
    // Takes view coordinates and turns them into tile pixels: the last value, at x = 69965, is 105
    // points into the tile that starts at 69860, so pixel column 210.
    const auto at = [&](double x, double y) { return image->pixelAt(static_cast<int>(2 * (x - tileLeft)), static_cast<int>(2 * y)); };
    EXPECT_EQ(at(35 + 999 * 70, 15), (std::array<std::uint8_t, 4> { 249, 86, 69, 255 }));
    EXPECT_EQ(at(35 + 998 * 70, 130)[3], 255);
    // The curve passes this x at y = 130, so the top of the band must be clear; the tile's
    // background is transparent, not white.
    EXPECT_EQ(at(35 + 998 * 70, 15)[3], 0);
}

TEST(BezierLineChart, SpeechBubbleStandsAboveTheRectangle)
{
    auto imageContext = cg::ImageContext::begin({ 100, 100 }, false, 1);
    // The rectangle spans x 20 to 80 and y 60 to 80, so the pointer is sampled at its middle, x =
    // 50, just above y = 60.
    BezierLineChart::drawSpeechBubble(imageContext->context(), { 20, 60, 60, 20 });
    auto image = imageContext->image();
    imageContext->end();
    EXPECT_NEAR(image->pixelAt(50, 45)[3], 0.7 * 255, 2); // the box
    EXPECT_GT(image->pixelAt(50, 58)[3], 100); // the pointer, down to the top edge
    EXPECT_EQ(image->pixelAt(30, 58)[3], 0); // beside the pointer
    EXPECT_EQ(image->pixelAt(50, 70)[3], 0); // the rectangle itself stays clear
}

} // namespace
