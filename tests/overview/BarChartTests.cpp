/*
 * Tests the chart in two stages: the row plan worked out from the added amounts, read as plain
 * numbers, and the views built from it. Rows exist as views only after layoutRows(), so the
 * drawing and touch tests call it first. Touches are control events sent to a row's touch button,
 * and a recording delegate turns the callbacks into strings compared in order.
 */
#include "OverviewTest.h"

#include <overview/BarChart.h>
#include <overview/BarChartButton.h>
#include <uikit/ScrollView.h>

namespace {

using overview_test::OverviewTest;

class Recorder : public BarChartDelegate {
public:
    void barPressed(const std::shared_ptr<ExpenseCategory>& category) override
    {
        // A null category is written as "nothing", which keeps it apart from a category without a
        // title, written as "?".
        events.push_back("pressed " + (category ? category->title().value_or("?") : std::string("nothing")));
    }
    void barDragged(const std::shared_ptr<ExpenseCategory>& category) override
    {
        events.push_back("dragged " + (category ? category->title().value_or("?") : std::string("nothing")));
    }
    std::vector<std::string> events;
};

class BarChartTest : public OverviewTest {
protected:
    std::shared_ptr<ui::Button> touchArea(int tag)
    {
        // Bars share this view with the touch areas, so the second cast passes over them and a bar
        // with the same tag is not returned. Null when no button matches.
        for (const auto& view : chart->barContent()->subviews())
            if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
                button && !std::dynamic_pointer_cast<BarChartButton>(view) && button->tag() == tag)
                return button;
        return nullptr;
    }

    std::shared_ptr<BarChart> chart = BarChart::initWithFrame({ 0, 0, 320, 300 });
};

TEST_F(BarChartTest, RowsRunFromTheLargestWithBarsAndShares)
{
    chart->addBar(category("Bostad"), 50);
    chart->addBar(category("Hushåll"), 200);
    chart->addBar(category("Nöjen"), 100);
    chart->addBar(category("Fordon"), 0);
    chart->addBar(nullptr, 30);
    EXPECT_EQ(chart->bars().size(), 4u) << "a missing category is not added";
    auto rows = chart->layoutPlan();
    std::string out;
    for (const auto& row : rows)
        out += chart->bars()[row.index].category->title().value_or("") + " y" + std::to_string(static_cast<int>(row.y)) + " w"
            + std::to_string(static_cast<int>(row.barWidth)) + " " + row.percent + (row.percentInside ? " inside" : "") + " x"
            + std::to_string(static_cast<int>(row.percentX)) + "; ";
    // Shares are of 350 (200 + 100 + 50), without the null category's 30: 200 / 350 gives 57%. The
    // outside share stands 5 points past its bar: 110 + 100 + 5 = 215. Fordon counts in bars(),
    // but its 0 gets no row.
    EXPECT_EQ(out, "Hushåll y0 w200 57% inside x276; Nöjen y38 w100 29% x215; Bostad y76 w50 14% x165; ");
}

TEST_F(BarChartTest, ATinyAmountStillGetsAnEightPointBar)
{
    chart->addBar(category("Hushåll"), 10000);
    chart->addBar(category("Nöjen"), 1);
    auto rows = chart->layoutPlan();
    ASSERT_EQ(rows.size(), 2u);
    // In proportion the bar would be 200 * 1 / 10000 = 0.02 points wide, so the lower limit
    // decides.
    EXPECT_EQ(rows[1].barWidth, 8);
    EXPECT_EQ(rows[1].percentX, 110 + 8 + 5);
}

TEST_F(BarChartTest, DrawingBuildsTheRowsAndGrowsTheBars)
{
    window->addSubview(chart);
    chart->addBar(category("Hushåll"), 200);
    chart->addBar(category("Nöjen"), 100);
    chart->layoutRows();
    // Two rows of six views each.
    EXPECT_EQ(chart->barContent()->subviews().size(), 12u);
    EXPECT_EQ(chart->barContent()->contentSize(), (cg::Size { 320, 76 }));
    ui::EventInjector::settle();
    auto grown = std::dynamic_pointer_cast<BarChartButton>(chart->barContent()->subviews()[1]);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(grown->red());
    EXPECT_EQ(grown->frame(), (cg::Rect { 110, 2, 200, 23 }));
    EXPECT_EQ(grown->alpha(), 1);
    // A second drawing throws the rows away and builds them again.
    chart->layoutRows();
    EXPECT_EQ(chart->barContent()->subviews().size(), 12u);
}

TEST_F(BarChartTest, TapsAndDragsReachTheDelegate)
{
    auto recorder = std::make_shared<Recorder>();
    chart->addBar(category("Hushåll"), 200);
    chart->addBar(category("Livsmedel"), 100);
    chart->layoutRows();

    // Without a delegate nothing is sent (and nothing breaks).
    touchArea(0)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);

    chart->setDelegate(recorder);
    touchArea(0)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    touchArea(1)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    touchArea(1)->sendActionsForControlEvents(ui::ControlEvent::TouchDragInside);
    touchArea(1)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    touchArea(0)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // Five actions give four reports: the release that follows the drag adds none.
    EXPECT_EQ(recorder->events,
        (std::vector<std::string> { "pressed Hushåll", "pressed nothing", "dragged Livsmedel", "pressed Hushåll" }));
}

TEST(SumSort, OrdersByAmountAscending)
{
    EXPECT_EQ(sumSort({ nullptr, 1 }, { nullptr, 2 }), -1);
    EXPECT_EQ(sumSort({ nullptr, 2 }, { nullptr, 1 }), 1);
    EXPECT_EQ(sumSort({ nullptr, 2 }, { nullptr, 2 }), 0);
}

} // namespace
