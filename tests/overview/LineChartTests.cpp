/*
 * Checks the chart by the axis and points it computes and by the pixels it draws into an
 * off-screen image. One helper builds periods from plain numbers, another draws the chart at 320
 * by 300; the tests set data, point distance and variable before reading.
 */
#include <overview/LineChart.h>

#include <data/Period.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include <gtest/gtest.h>

namespace {

// Income goes to the periods by position, so it may be shorter than the expenses but not longer,
// or at() throws. The balance is minus the expenses and takes no notice of income.
std::vector<std::shared_ptr<Period>> periods(std::initializer_list<double> expenses, std::initializer_list<double> income = {})
{
    std::vector<std::shared_ptr<Period>> result;
    for (double value : expenses) {
        auto period = Period::create();
        period->setTotalExpenses(value);
        period->setBalance(-value);
        result.push_back(period);
    }
    std::size_t i = 0;
    for (double value : income)
        result.at(i++)->setTotalIncome(value);
    return result;
}

std::shared_ptr<cg::Image> draw(LineChart& chart)
{
    // At scale 1 a point is a pixel, so the tests can look up pixels by chart coordinates.
    auto image = cg::ImageContext::begin({ 320, 300 }, false, 1);
    chart.drawRect(image->context(), { 0, 0, 320, 300 });
    auto result = image->image();
    image->end();
    return result;
}

TEST(LineChart, ScalesToTheRoundedAxisAndSpacesThePoints)
{
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Period>> data;
        int variable;
        double top;
        std::vector<double> values;
    };
    const Case cases[] = {
        { "250 has three digits: the axis ends at 252", periods({ 100, 250, 50 }), 0, 252, { 100, 250, 50 } },
        { "1234 gives 1236", periods({ 1234 }), 0, 1236, { 1234 } },
        { "income counts for the axis, also when expenses are plotted", periods({ 10, 20 }, { 90, 5 }), 0, 90, { 10, 20 } },
        { "income plotted", periods({ 10, 20 }, { 90, 5 }), 1, 90, { 90, 5 } },
        { "the balance does not count for the axis", periods({ 40, 80 }), 2, 80, { -40, -80 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chart = LineChart::initWithFrame({ 0, 0, 320, 300 });
        chart->setData(c.data);
        chart->setPointDistance(70);
        chart->setLineChartVariable(c.variable);
        EXPECT_EQ(chart->axisTop(), c.top);
        auto points = chart->points();
        ASSERT_EQ(points.size(), c.values.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, 25 + 70.0 * static_cast<double>(i));
            // Zero lies at y 275 and the axis top at 5: 100 of 252 gives 275 - 107.143 = 167.857.
            // A negative balance falls below the zero line, -40 of 80 at 410.
            EXPECT_NEAR(points[i].y, 275 - 270 / c.top * c.values[i], 1e-9);
        }
    }
}

TEST(LineChart, AnUnknownVariablePutsPointsAtTheTop)
{
    auto chart = LineChart::initWithFrame({ 0, 0, 320, 300 });
    chart->setData(periods({ 100, 250 }));
    chart->setPointDistance(70);
    chart->setLineChartVariable(7);
    // The x places are kept, but y is 0, above the 5 where the axis top would stand.
    EXPECT_EQ(chart->points(), (std::vector<cg::Point> { { 25, 0 }, { 95, 0 } }));
}

TEST(LineChart, EveryValueZeroDrawsNoPoints)
{
    auto chart = LineChart::initWithFrame({ 0, 0, 320, 300 });
    chart->setData(periods({ 0, 0, 0 }));
    chart->setPointDistance(70);
    // With an axis top of 0 the scale would be 270 / 0, so the chart has to give no points at all.
    EXPECT_EQ(chart->axisTop(), 0);
    EXPECT_TRUE(chart->points().empty());
    auto image = draw(*chart);
    EXPECT_EQ(image->pixelAt(25, 275)[3], 0) << "nothing drawn";
    EXPECT_FALSE(chart->needsRefresh());
}

TEST(LineChart, MarkersHaveAWhiteCentreAndTheAreaIsFilled)
{
    auto chart = LineChart::initWithFrame({ 0, 0, 320, 300 });
    chart->setData(periods({ 100, 250, 50 }));
    chart->setPointDistance(70);
    auto line = draw(*chart);
    // The middle point is the highest: 275 - 267.857 = 7.14, cut to pixel row 7. Full green as
    // well as red tells a white centre from a red one.
    auto centre = line->pixelAt(95, static_cast<int>(275 - 270 / 252.0 * 250));
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 255);

    chart->setLineChartType(1);
    auto area = draw(*chart);
    // Under the line, inside the filled area: red at half alpha.
    auto inside = area->pixelAt(95, 270);
    EXPECT_GT(inside[3], 100);
    EXPECT_LT(inside[3], 160);
}

} // namespace
