#include <overview/KxBarChartItem.h>

#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Control.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class RecordingDelegate : public KxBarChartItemDelegate {
public:
    void barChartItemDidPressItemCommand(KxBarChartItem&, int command) override { commands.push_back(command); }
    std::vector<int> commands;
};

class KxBarChartItemTest : public uitest::KeyWindowTest { };

std::shared_ptr<KxBarChartItem> row(double amount, double total, double highest, KxBarChartItemDelegate* delegate = nullptr)
{
    return KxBarChartItem::initWithCategory(nullptr, CategoryType::Expense, amount, "x kr", total, highest, std::nullopt, delegate);
}

TEST_F(KxBarChartItemTest, BarLengthAndPercentagePlacement)
{
    struct Case {
        const char* name;
        double amount;
        double total;
        double highest;
        double barWidth;
        double percentX;
        const char* percent;
        double percentWhite;
    };
    const Case cases[] = {
        { "the highest amount is 250 long with its share inside the end", 420, 660, 420, 250, 50 + 250 - 32, "64%", 252 },
        { "a short bar has its share 2 points after its end", 10, 100, 100, 25, 50 + 25 + 2, "10%", 192 },
        { "a quarter of the total reads 25%", 100, 400, 100, 250, 50 + 250 - 32, "25%", 252 },
        { "a third rounds to 33%", 1, 3, 1, 250, 50 + 250 - 32, "33%", 252 },
        { "from 33 points on the share stands inside", 33, 100, 250, 33, 50 + 33 - 32, "33%", 252 },
        { "the overview's second bar", 240, 660, 420, 250 * 240 / 420.0, 50 + 250 * 240 / 420.0 - 32, "36%", 252 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = row(c.amount, c.total, c.highest);
        window->addSubview(item);
        EXPECT_EQ(item->frame(), (cg::Rect { 7, 0, 306, 46 }));
        // The row shows its own share from the start, while it slides in collapsed.
        EXPECT_EQ(item->lblPercent()->text(), c.percent);
        item->setAnimationState(0);
        EXPECT_EQ(item->imgBar()->frame(), (cg::Rect { 50, 21, 0, 18 }));
        EXPECT_EQ(item->lblPercent()->text(), c.percent);
        item->setAnimationState(1);
        ui::EventInjector::settle();
        EXPECT_NEAR(item->imgBar()->frame().width(), c.barWidth, 1e-9);
        EXPECT_EQ(item->imgBar()->frame().x(), 50);
        EXPECT_NEAR(item->lblPercent()->frame().x(), c.percentX, 1e-9);
        EXPECT_EQ(item->lblPercent()->text(), c.percent);
        EXPECT_NEAR(item->lblPercent()->textColor().white().value_or(-1), c.percentWhite / 255.0, 1e-9);
        // A second grow leaves the label where it is.
        item->setAnimationState(1);
        EXPECT_NEAR(item->lblPercent()->frame().x(), c.percentX, 1e-9);
    }
}

// The share reads on what lies under it: grey on the empty track while the row slides in and
// while the bar grows toward it, white inside the bar once the bar has grown under it.
TEST_F(KxBarChartItemTest, TheShareTurnsWhiteOnlyOnceTheBarHasGrownUnderIt)
{
    auto white = [](const std::shared_ptr<KxBarChartItem>& item) {
        return static_cast<int>(std::lround(item->lblPercent()->textColor().white().value_or(-1) * 255));
    };
    auto item = row(420, 660, 420);
    window->addSubview(item);
    EXPECT_EQ(white(item), 192) << "made, collapsed";
    ui::View::animateWithDuration(1, [&] { item->setAnimationState(1); });
    time.advance(0.5);
    ns::RunLoop::main().runPending();
    EXPECT_EQ(white(item), 192) << "the bar halfway to it";
    ui::EventInjector::settle();
    EXPECT_EQ(white(item), 252) << "grown under it";
    EXPECT_TRUE(item->lblPercent()->shadowColor());
    item->setAnimationState(0);
    EXPECT_EQ(white(item), 192) << "collapsed again";
    EXPECT_FALSE(item->lblPercent()->shadowColor());
}

TEST_F(KxBarChartItemTest, LeftZoneOpensTransactionsAndTheRestDrillsAndFlashes)
{
    RecordingDelegate delegate;
    auto item = row(50, 100, 100, &delegate);
    window->addSubview(item);
    item->setAnimationState(1);

    ui::EventInjector::tap({ 7 + 20, 23 });
    ui::EventInjector::settle();
    EXPECT_EQ(delegate.commands, std::vector<int> { 1 });
    EXPECT_EQ(item->barHighlight()->backgroundColor().alpha(), 0) << "the transactions zone does not flash";

    ui::EventInjector::tap({ 7 + 200, 23 });
    EXPECT_EQ(delegate.commands, (std::vector<int> { 1, 0 }));
    // The bar flashes white, fading from 0.7 to 0.2 over 0.5 s, then clears.
    EXPECT_EQ(item->barHighlight()->frame(), item->imgBar()->frame());
    EXPECT_EQ(item->barHighlight()->backgroundColor().white(), 1.0);
    time.advance(0.25);
    double midway = item->barHighlight()->layer().presentation().opacity;
    EXPECT_LT(midway, 0.7);
    EXPECT_GT(midway, 0.2);
    time.advance(0.5);
    ns::RunLoop::main().runPending();
    EXPECT_EQ(item->barHighlight()->backgroundColor().alpha(), 0);
    EXPECT_EQ(item->barHighlight()->alpha(), 1);
}

// A zone's button can outlive its row (a finger on it keeps it alive while the chart replaces
// the row): pressing it then calls nothing.
TEST_F(KxBarChartItemTest, AZoneThatOutlivesItsRowCallsNothing)
{
    RecordingDelegate delegate;
    auto item = row(50, 100, 100, &delegate);
    std::vector<std::shared_ptr<ui::Control>> zones;
    for (const auto& subview : item->subviews())
        if (auto control = std::dynamic_pointer_cast<ui::Control>(subview))
            zones.push_back(control);
    ASSERT_EQ(zones.size(), 2u);
    item.reset();
    for (const auto& zone : zones)
        zone->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate.commands, std::vector<int> {});
}

} // namespace
