// The legend on a page of the report's pager: a swipe across it turns the page wherever it
// starts, whether the legend scrolls (six items) or not (two); a drag along a legend that
// scrolls moves the legend alone.

#include <piechart/PieChartLegendView.h>

#include <support/uikit/UIKitTestSupport.h>
#include <uikit/ScrollView.h>

#include <cmath>
#include <gtest/gtest.h>

namespace {

std::vector<std::shared_ptr<PieChartItem>> items(int count)
{
    std::vector<std::shared_ptr<PieChartItem>> result;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<PieChartItem>();
        item->title = "Rad " + std::to_string(i);
        item->part = 1.0f / static_cast<float>(count);
        result.push_back(item);
    }
    return result;
}

class PieChartLegendPagingTest : public uitest::KeyWindowTest {
protected:
    // The finger moves in 1/60 s steps over `seconds` and lifts; then everything settles.
    void drag(cg::Point from, cg::Point to, double seconds)
    {
        touch(ui::TouchPhase::Began, from);
        int steps = static_cast<int>(std::lround(seconds * 60));
        for (int i = 1; i <= steps; ++i) {
            time.advance(1.0 / 60);
            double t = static_cast<double>(i) / steps;
            touch(ui::TouchPhase::Moved, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
        }
        touch(ui::TouchPhase::Ended, to);
        time.advance(3);
    }
};

TEST_F(PieChartLegendPagingTest, ASwipeAcrossTheLegendTurnsThePage)
{
    struct Case {
        const char* name;
        int count;
        cg::Point from;
        cg::Point to;
        double pageX;
        double legendY;
    };
    // The legend covers (10, 215) to (240, 270) of the window; its first row is at 215 to 230.
    const Case cases[] = {
        { "two items, on a row", 2, { 40, 220 }, { -110, 220 }, 320, 0 },
        { "two items, below the rows", 2, { 200, 262 }, { 50, 262 }, 320, 0 },
        { "six items, on a row", 6, { 40, 220 }, { -110, 220 }, 320, 0 },
        { "six items, between the columns", 6, { 125, 250 }, { -25, 250 }, 320, 0 },
        { "six items, up along the legend", 6, { 60, 262 }, { 60, 222 }, 0, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pager = ui::ScrollView::create({ 0, 0, 320, 400 });
        pager->setContentSize({ 640, 400 });
        pager->setPagingEnabled(true);
        auto legend = PieChartLegendView::create({ 10, 215, 230, 55 });
        legend->setPieItems(items(c.count));
        ASSERT_EQ(legend->legendScrollView()->isScrollEnabled(), c.count == 6);
        pager->addSubview(legend);
        window->addSubview(pager);
        drag(c.from, c.to, 0.2);
        pager->assertInvariants();
        EXPECT_EQ(pager->contentOffset().x, c.pageX);
        EXPECT_EQ(legend->legendScrollView()->contentOffset().y, c.legendY);
        pager->removeFromSuperview();
    }
}

} // namespace
