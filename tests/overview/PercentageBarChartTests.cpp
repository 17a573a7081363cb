#include <overview/PercentageBarChart.h>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using Faces = std::vector<PercentageBarChart::Face>;

std::string rgb(const cg::Color& color)
{
    std::ostringstream out;
    out << std::lround(color.red() * 255) << "," << std::lround(color.green() * 255) << "," << std::lround(color.blue() * 255);
    return out.str();
}

// The faces' colours in fill order, "r,g,b r,g,b ...".
std::string colours(const Faces& faces)
{
    std::string out;
    for (const auto& face : faces)
        out += (out.empty() ? "" : " ") + rgb(face.color);
    return out;
}

double lowestY(const Faces& faces)
{
    double y = 1e9;
    for (const auto& face : faces)
        for (auto point : face.points)
            y = std::min(y, point.y);
    return y;
}

double highestY(const Faces& faces)
{
    double y = -1e9;
    for (const auto& face : faces)
        for (auto point : face.points)
            y = std::max(y, point.y);
    return y;
}

const cg::Rect kReportBar { 17.5, 2, 35, 196 };

} // namespace

TEST(PercentageBarChart, StartsWithTheReportsSpacingAndTakesNoTouches)
{
    auto chart = PercentageBarChart::initWithFrame({ 0, 0, 420, 200 });
    EXPECT_EQ(chart->barSpacing(), 70);
    EXPECT_EQ(chart->barThickness(), 35.0);
    EXPECT_EQ(chart->barComponents(), 0);
    EXPECT_FALSE(chart->isUserInteractionEnabled());
}

TEST(PercentageBarChart, PlacesEachDrawnBarInItsOwnSlot)
{
    struct Case {
        const char* name;
        std::vector<PercentageBarChart::Entry> bars;
        std::vector<int> slots;
    };
    const Case cases[] = {
        { "every entry with a total gets its slot's bar", { { 100, 50 }, { 20, 30 }, { 0, 10 } }, { 0, 1, 2 } },
        { "an empty entry in the middle leaves its slot empty", { { 100, 50 }, {}, { 20, 30 } }, { 0, 2 } },
        { "a total of 0 or less leaves its slot empty", { { 0, 0 }, { 10, 5 }, { -20, 5 } }, { 1 } },
        { "all totals 0 draw nothing", { { 0, 0 }, {} }, {} },
        { "no entries draw nothing", {}, {} },
        { "a short entry reads its missing value as 0", { { 40 } }, { 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chart = PercentageBarChart::initWithFrame({ 0, 0, 420, 200 });
        chart->setBars(c.bars);
        std::vector<int> slots;
        for (const auto& bar : chart->barRects(200)) {
            slots.push_back(bar.slot);
            // Centred in its 70-point slot, 35 wide, inside the view's height less 2 above and below.
            EXPECT_EQ(bar.rect, (cg::Rect { 70.0 * bar.slot + 17.5, 2, 35, 196 }));
        }
        EXPECT_EQ(slots, c.slots);
    }
}

TEST(PercentageBarChart, BoxColoursFollowWhichBlocksItHas)
{
    struct Case {
        const char* name;
        double income;
        double expenses;
        const char* colours;
    };
    const Case cases[] = {
        { "expenses only: a red box with its dark red bottom", 0, 50, "255,102,102 245,0,0 255,0,0 223,0,0 233,0,0" },
        { "income only: a green box with its own top face", 50, 0, "147,172,0 137,162,0 158,182,0 127,152,0 148,172,0" },
        { "both: red on top, an orange seam, green below", 60, 40,
            "255,102,102 245,0,0 255,0,0 203,79,0 203,70,0 137,162,0 158,182,0 127,152,0 148,172,0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto faces = PercentageBarChart::threeDBarFaces(c.income, c.expenses, 100, 0, kReportBar);
        EXPECT_EQ(colours(faces), c.colours);
    }
}

TEST(PercentageBarChart, BoxStandsOnTheViewsBottomLineWithItsDepthOffset)
{
    // The largest total reaches the top of the bar rect's height (y 0, the rect's y unused) and
    // the front bottom corner stands on y = the rect's height.
    auto faces = PercentageBarChart::threeDBarFaces(60, 40, 100, 0, kReportBar);
    EXPECT_DOUBLE_EQ(lowestY(faces), 0);
    EXPECT_NEAR(highestY(faces), 196, 1e-4);
    // The top face: back corner at the middle, the sides 0.16 x 35 = 5.6 lower.
    const auto& top = faces.front().points;
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0], (cg::Point { 35, 0 }));
    EXPECT_NEAR(top[1].x, 52.5, 1e-9);
    EXPECT_NEAR(top[1].y, 5.6, 1e-9);
    EXPECT_NEAR(top[2].y, 11.2, 1e-9);
    EXPECT_NEAR(top[3].x, 17.5, 1e-9);

    // Half the largest total: half as high, on the same floor.
    auto half = PercentageBarChart::threeDBarFaces(30, 20, 100, 0, kReportBar);
    EXPECT_NEAR(lowestY(half), 98, 1e-4);
    EXPECT_NEAR(highestY(half), 196, 1e-4);
}

TEST(PercentageBarChart, ATinyBlockIsRaisedTo23PointsAndLiftsTheBox)
{
    // Expenses 1 beside income 1000: the red block alone would be 0.2 points; it gets 23, so
    // the box rises 23 points above where its total alone puts it (above the view's top).
    auto faces = PercentageBarChart::threeDBarFaces(1000, 1, 1001, 0, kReportBar);
    double income = static_cast<float>(1000.0 / 1001 * 196);
    EXPECT_NEAR(lowestY(faces), 196 - (income + 23), 1e-4);
    EXPECT_LT(lowestY(faces), 0);
    // The seam (orange) comes down to 23 points below the top's back corner.
    EXPECT_NEAR(faces[3].points[2].y, lowestY(faces) + 23, 1e-4);
}

TEST(PercentageBarChart, APartialRedrawKeepsTheWholeViewsScale)
{
    auto chart = PercentageBarChart::initWithFrame({ 0, 0, 140, 100 });
    chart->setBars({ { 60, 40 }, { 10, 20 } });
    auto draw = [&](const cg::Rect& dirty) {
        auto image = cg::ImageContext::begin({ 140, 100 }, false, 1);
        image->context().clipToRect(dirty);
        chart->drawRect(image->context(), dirty);
        auto result = image->image();
        image->end();
        return result;
    };
    // The lower half redrawn alone must match the lower half of a whole drawing.
    auto whole = draw({ 0, 0, 140, 100 });
    auto lowerHalf = draw({ 0, 50, 140, 50 });
    auto wholeClipped = [&] {
        auto image = cg::ImageContext::begin({ 140, 100 }, false, 1);
        image->context().clipToRect({ 0, 50, 140, 50 });
        whole->drawInRect(image->context(), { 0, 0, 140, 100 });
        auto result = image->image();
        image->end();
        return result;
    }();
    auto difference = cg::Image::compare(*lowerHalf, *wholeClipped);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LE(difference.maxChannelDifference, 2);
}
