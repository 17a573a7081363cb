#include <overview/KxBarChartItem.h>

#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Control.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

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
        { "a short bar has its share 2 points after its end", 10, 100, 100, 25, 50 + 25 + 2, "10%", 100 },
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
    EXPECT_EQ(white(item), 100) << "made, collapsed";
    ui::View::animateWithDuration(1, [&] { item->setAnimationState(1); });
    time.advance(0.5);
    ns::RunLoop::main().runPending();
    EXPECT_EQ(white(item), 100) << "the bar halfway to it";
    ui::EventInjector::settle();
    EXPECT_EQ(white(item), 252) << "grown under it";
    EXPECT_TRUE(item->lblPercent()->shadowColor());
    item->setAnimationState(0);
    EXPECT_EQ(white(item), 100) << "collapsed again";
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

// Every text the row draws reads at least 4.5:1 (WCAG) against what lies behind it, measured on
// the drawn pixels: the title and the amount on the track, the share on the empty track after a
// short bar and inside a long expense or income bar. The text's colour is its glyphs' most
// covered pixel; what lies behind it is the row drawn without its texts, taken at its pixel
// nearest the text in lightness anywhere in the label's frame (the track and the bars are
// gradients).
TEST_F(KxBarChartItemTest, EveryTextContrastsWithWhatIsBehindIt)
{
    auto luminance = [](const std::array<std::uint8_t, 4>& pixel) {
        auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(pixel[0] / 255.0) + 0.7152 * channel(pixel[1] / 255.0) + 0.0722 * channel(pixel[2] / 255.0);
    };
    auto contrast = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
    struct Case {
        const char* name;
        CategoryType type;
        double amount;
    };
    const Case cases[] = {
        { "a short expense bar, its share on the track", CategoryType::Expense, 10 },
        { "the highest expense, its share inside the red bar", CategoryType::Expense, 100 },
        { "the highest income, its share inside the green bar", CategoryType::Income, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = KxBarChartItem::initWithCategory(nullptr, c.type, c.amount, "1 234 kr", 100, 100, std::nullopt, nullptr);
        window->addSubview(item);
        item->setAnimationState(1);
        ui::EventInjector::settle();
        std::vector<std::shared_ptr<ui::Label>> labels;
        for (const auto& view : item->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !label->text().empty())
                labels.push_back(label);
        ASSERT_EQ(labels.size(), 2u) << "the amount and the share (the row has no category, so no title)";
        auto drawn = uitest::renderView(*item);
        for (const auto& label : labels)
            label->setHidden(true);
        auto bare = uitest::renderView(*item);
        for (const auto& label : labels) {
            SCOPED_TRACE(label->text());
            label->setHidden(false);
            const cg::Rect frame = label->frame();
            std::vector<std::pair<int, int>> pixels;
            for (int y = static_cast<int>(frame.minY() * 2); y < static_cast<int>(frame.maxY() * 2); ++y)
                for (int x = static_cast<int>(frame.minX() * 2); x < static_cast<int>(frame.maxX() * 2); ++x)
                    pixels.emplace_back(x, y);
            double text = 0;
            double strongest = -1;
            for (auto [x, y] : pixels) {
                double drawnLuminance = luminance(drawn->pixelAt(x, y));
                if (double change = std::abs(drawnLuminance - luminance(bare->pixelAt(x, y))); change > strongest) {
                    strongest = change;
                    text = drawnLuminance;
                }
            }
            double worst = 21;
            for (auto [x, y] : pixels)
                worst = std::min(worst, contrast(text, luminance(bare->pixelAt(x, y))));
            EXPECT_GE(worst, 4.5);
        }
        item->removeFromSuperview();
    }
}

} // namespace
