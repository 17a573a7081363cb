/*
 * Feeds the chart periods made of consecutive days and checks the bar geometry and labels that
 * bars() returns for a given size. Periods with nothing to scale by must give no bars, and there
 * the chart is also drawn into an image to confirm that no pixel is set where a bar would stand.
 */
#include <overview/DayChart.h>

#include <data/Period.h>
#include <foundation/Calendar.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/LocalDates.h>

#include <gtest/gtest.h>

#include <map>

namespace {

ns::Date day(int year, int month, int dayOfMonth) { return support::local(year, month, dayOfMonth); }

// A period of `count` days from 15 March 2026, with the given expense values by day (0 else).
std::shared_ptr<Period> days(int count, const std::map<int, double>& values)
{
    std::vector<std::shared_ptr<Period>> subPeriods;
    ns::Calendar calendar;
    for (int i = 0; i < count; ++i) {
        auto sub = Period::create();
        // Steps by calendar days, not by multiples of 24 hours, so a clock change within the range
        // cannot move a later sub-period to another date.
        sub->setFromDate(calendar.dateByAddingUnit(ns::CalendarUnit::Day, i, day(2026, 3, 15)));
        auto found = values.find(i);
        sub->setTotalExpenses(found == values.end() ? 0 : found->second);
        subPeriods.push_back(sub);
    }
    auto period = Period::create();
    period->setSubPeriods(subPeriods);
    return period;
}

TEST(DayChart, ThirtyDaysOnA320PointView)
{
    auto chart = DayChart::initWithFrame({ 0, 0, 320, 120 });
    chart->setSelectedPeriod(days(30, { { 3, 50 }, { 4, 20 }, { 20, 10 } }));
    auto bars = chart->bars({ 320, 120 });
    ASSERT_EQ(bars.size(), 30u);
    // One point of gap goes with each bar: 290 / 30 is about 9.67 wide, so bars start about 10.67
    // apart and the last one ends at 319.
    const double width = (320 - 30) / 30.0;
    const double floor = 100;
    // From here on this string hides the helper function of the same name.
    std::string days;
    std::string months;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(bars[i].rect.x(), static_cast<double>(i) * (width + 1), 1e-9);
        EXPECT_NEAR(bars[i].rect.width(), width, 1e-9);
        EXPECT_NEAR(bars[i].rect.maxY(), floor, 1e-9);
        if (!bars[i].dayLabel.empty())
            days += std::to_string(i) + ":" + bars[i].dayLabel + " ";
        if (!bars[i].monthLabel.empty())
            months += std::to_string(i) + ":" + bars[i].monthLabel + " ";
    }
    // Day numbers under every seventh bar; the month number under the first bar and where
    // April begins (index 17).
    EXPECT_EQ(days, "0:15 7:22 14:29 21:5 28:12 ");
    EXPECT_EQ(months, "0:3 17:4 ");
    // The largest value fills the area above the floor (dark, over half the height); 20 is
    // 40 points (light); a day without spending still shows a 1-point bar.
    EXPECT_EQ(bars[3].rect.height(), floor);
    EXPECT_TRUE(bars[3].dark);
    // The scale comes from the largest value: 20 / 50 of the 100 points above the floor.
    EXPECT_EQ(bars[4].rect.height(), 40);
    EXPECT_FALSE(bars[4].dark);
    EXPECT_EQ(bars[0].rect.height(), 1);
}

TEST(DayChart, NothingToScaleByDrawsNothing)
{
    struct Case {
        const char* name;
        std::shared_ptr<Period> period;
        CategoryType type;
    };
    auto withoutDays = Period::create();
    // The last case has a real expense of 30, but days() sets no income, so the chosen type leaves
    // nothing to scale by.
    const Case cases[] = {
        { "no period", nullptr, CategoryType::Expense },
        { "no sub-periods", withoutDays, CategoryType::Expense },
        { "every value 0", days(10, {}), CategoryType::Expense },
        { "income asked, only expenses there", days(10, { { 2, 30 } }), CategoryType::Income },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chart = DayChart::initWithFrame({ 0, 0, 320, 120 });
        chart->setSelectedPeriod(c.period);
        chart->setTransactionType(c.type);
        EXPECT_TRUE(chart->bars({ 320, 120 }).empty());
        auto image = cg::ImageContext::begin({ 320, 120 }, false, 1);
        chart->drawRect(image->context(), { 0, 0, 320, 120 });
        // The point lies in the row just above the floor at 100 and inside the first of ten bars,
        // so even a bar of the 1-point minimum height would give it some alpha.
        EXPECT_EQ(image->image()->pixelAt(5, 99)[3], 0);
        image->end();
    }
}

} // namespace
