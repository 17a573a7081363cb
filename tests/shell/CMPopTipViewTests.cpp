/*
 * Exercises a bubble that points at a view or a bar button: where it is placed, how wide its text
 * runs, and how it goes away. Each test builds a target, presents a tip at it in a container, then
 * reads the geometry the tip reports. Sizes depend on font metrics, so most expected positions are
 * worked out from the reported bubble size instead of being written as constants. Animated steps
 * need the event injector to settle before their end state can be read.
 */
#include "ShellTestSupport.h"

#include <cmath>

#include <foundation/Log.h>
#include <shell/CMPopTipView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/EventInjector.h>
#include <uikit/Toolbar.h>

namespace {

// Counts calls instead of setting a flag, so a tip that reported one dismissal twice would be
// caught. GoogleTest builds a new fixture for each test, so the count starts at zero each time.
class CountingDelegate : public CMPopTipViewDelegate {
public:
    void popTipViewWasDismissedByUser(CMPopTipView&) override { ++dismissed; }
    int dismissed { 0 };
};

// A container over the screen below a 20-point strip, and targets placed in the window.
class CMPopTipViewTest : public shell_test::ShellTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next lines attach the container to the
        // window inherited from it.
        ShellTest::SetUp();
        container = ui::View::create({ 0, 0, 320, 480 });
        window->addSubview(container);
    }

    // The frame is in the coordinates of the given parent. Passing the window instead of the
    // container allows a target that lies outside the view the tip is presented in.
    std::shared_ptr<ui::View> addTarget(const cg::Rect& frame, ui::View& parent)
    {
        auto target = ui::View::create(frame);
        parent.addSubview(target);
        return target;
    }

    std::shared_ptr<ui::View> container;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(CMPopTipViewTest, PlacesItselfBelowOrAboveItsTarget)
{
    struct Case {
        const char* name;
        cg::Rect target;
        CMPopTipView::PointDirection direction;
        double pointerY; // where the tip touches, in the container
    };
    // The container is 480 high. A target spanning 100 to 130 gets the tip under its bottom edge,
    // at 130, and one spanning 400 to 430 gets it over its top edge, at 400.
    const Case cases[] = {
        { "upper half: hangs below", { 140, 100, 40, 30 }, CMPopTipView::PointDirection::Up, 130 },
        { "lower half: stands above", { 140, 400, 40, 30 }, CMPopTipView::PointDirection::Down, 400 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto target = addTarget(test.target, *container);
        auto tip = CMPopTipView::initWithMessage("Tips");
        tip->presentPointingAtView(target, container, false);
        EXPECT_EQ(tip->superview(), container.get());
        EXPECT_EQ(tip->getPointDirection(), test.direction);
        EXPECT_EQ(tip->targetObject(), target);
        auto size = tip->bubbleSize();
        // The frame is taller than the bubble by 12 points for the pointer and 10 more. A bubble
        // 40 high gives a frame 62 high.
        double fullHeight = size.height + 12 + 10;
        // 160 is the middle of both targets (140 + 40 / 2), so the bubble is centred on it. The
        // half width is rounded, which keeps the left edge on a whole point.
        double left = 160 - std::round(size.width / 2);
        auto frame = tip->frame();
        // The frame reaches 2 points beyond the bubble on both sides, hence the x of 2 in the
        // bubble frames below and the extra width of 4.
        EXPECT_EQ(frame.x(), left - 2);
        EXPECT_EQ(frame.width(), size.width + 4);
        EXPECT_EQ(frame.height(), fullHeight);
        if (test.direction == CMPopTipView::PointDirection::Up) {
            // There is a 2-point gap between target and tip. Pointing up, the frame starts at 132
            // and the pointer is at its very top. Pointing down, the frame ends at 400 but the
            // pointer stops 2 points short of that, at 398.
            EXPECT_EQ(frame.y(), 2 + test.pointerY);
            EXPECT_EQ(tip->targetPoint(), (cg::Point { 160 - left, 0 }));
            EXPECT_EQ(tip->bubbleFrame(), (cg::Rect { 2, 12, size.width, size.height }));
        } else {
            EXPECT_EQ(frame.y(), test.pointerY - fullHeight);
            EXPECT_EQ(tip->targetPoint(), (cg::Point { 160 - left, fullHeight - 2 }));
            EXPECT_EQ(tip->bubbleFrame(), (cg::Rect { 2, fullHeight - 2 - 12 - size.height, size.width, size.height }));
        }
        // The 10-point inset on each side is the padding that makes the bubble 20 points wider and
        // higher than its content.
        EXPECT_EQ(tip->contentFrame(), tip->bubbleFrame().insetBy(10, 10));
        tip->dismissAnimated(false);
        EXPECT_EQ(tip->superview(), nullptr);
        // Without animation the tip has left its superview and let go of its target by the time
        // the call returns, so nothing has to settle first.
        EXPECT_FALSE(tip->targetObject());
    }
}

// The inner view covers 100 to 400 in the window, while the targets end at 40 and start at 440.
// The tip then points at the nearest edge of the inner view: its frame starts at 0 + 2 in the
// first case and ends at the full height of 300 in the second.
TEST_F(CMPopTipViewTest, TargetsOutsideTheContainerPinTheBubbleToItsEdge)
{
    auto inner = ui::View::create({ 0, 100, 320, 300 });
    window->addSubview(inner);
    auto above = addTarget({ 0, 10, 50, 30 }, *window);
    auto below = addTarget({ 0, 440, 50, 30 }, *window);

    auto up = CMPopTipView::initWithMessage("Ovanför");
    up->presentPointingAtView(above, inner, false);
    EXPECT_EQ(up->getPointDirection(), CMPopTipView::PointDirection::Up);
    EXPECT_EQ(up->frame().y(), 2);

    auto down = CMPopTipView::initWithMessage("Nedanför");
    down->presentPointingAtView(below, inner, false);
    EXPECT_EQ(down->getPointDirection(), CMPopTipView::PointDirection::Down);
    EXPECT_EQ(down->frame().maxY(), 300);
}

TEST_F(CMPopTipViewTest, NearTheEdgeOnlyThePointerMoves)
{
    // The target's middle is at x = 10, too far left for a centred bubble. The bubble stops at the
    // edge and the pointer is held at 22, which is 10 for the corner plus 12 for the pointer.
    auto target = addTarget({ 0, 100, 20, 30 }, *container);
    auto tip = CMPopTipView::initWithMessage("Ett tips vid kanten");
    tip->presentPointingAtView(target, container, false);
    EXPECT_EQ(tip->frame().x(), 0) << "the bubble keeps 2 points from the edge";
    EXPECT_EQ(tip->targetPoint().x, 10 + 12) << "the pointer stays clear of the rounded corner";

    auto right = addTarget({ 300, 100, 20, 30 }, *container);
    auto other = CMPopTipView::initWithMessage("Ett tips vid kanten");
    other->presentPointingAtView(right, container, false);
    EXPECT_EQ(other->frame().maxX(), 320);
    // The mirror case: the target's middle is at 310, and the pointer is held 22 points in from
    // the bubble's width.
    EXPECT_EQ(other->targetPoint().x, other->bubbleSize().width - 10 - 12);
}

TEST_F(CMPopTipViewTest, LongMessagesWrapAtTwoThirdsOfTheContainer)
{
    auto target = addTarget({ 140, 100, 40, 30 }, *container);
    auto tip = CMPopTipView::initWithMessage(
        "Tryck på en kategori för att se dess underkategorier och hur mycket som gått till var och en av dem");
    tip->presentPointingAtView(target, container, false);
    // Two thirds of 320 is 213 for the text, and the padding adds 20. The lower bound of 200 shows
    // that the lines really fill that width, and a height over 42 shows that the text wrapped.
    EXPECT_LE(tip->bubbleSize().width, 213 + 20);
    EXPECT_GT(tip->bubbleSize().width, 180 + 20);
    EXPECT_GT(tip->bubbleSize().height, 3 * 14);

    // Presenting the same tip again measures it afresh, so the new limit takes effect. 400 is cut
    // to 320 - 10 = 310 for the text, or 330 with the padding.
    tip->setMaxWidth(400);
    tip->presentPointingAtView(target, container, false);
    EXPECT_GT(tip->bubbleSize().width, 213 + 20) << "a limit wider than the container gives its width less 10";
    EXPECT_LE(tip->bubbleSize().width, 310 + 20);
}

TEST_F(CMPopTipViewTest, ACustomViewFillsTheContent)
{
    auto custom = ui::View::create({ 0, 0, 100, 40 });
    auto tip = CMPopTipView::initWithCustomView(custom);
    tip->presentPointingAtView(addTarget({ 140, 100, 40, 30 }, *container), container, false);
    // The 100 by 40 view plus 10 points of padding on each side gives 120 by 60. The view itself
    // is placed during layout, so layout is forced before its frame is read.
    EXPECT_EQ(tip->bubbleSize(), (cg::Size { 120, 60 }));
    tip->layoutIfNeeded();
    EXPECT_EQ(custom->frame(), tip->contentFrame());
    EXPECT_EQ(custom->superview(), tip.get());
}

TEST_F(CMPopTipViewTest, ATapDismissesAndTellsTheDelegate)
{
    auto target = addTarget({ 140, 100, 40, 30 }, *container);
    auto tip = CMPopTipView::initWithMessage("Tryck här");
    tip->setDelegate(delegate);
    tip->presentPointingAtView(target, container, true);
    // The tip is presented with animation, so it must settle before it is fully opaque and can be
    // tapped in its final state.
    ui::EventInjector::settle();
    EXPECT_EQ(tip->alpha(), 1);
    auto frame = tip->frame();

    // The container sits at the window's origin, so the tip's frame serves as window coordinates.
    // With the pointer on top, the bubble's centre is 1 point below the frame's, so this tap lands
    // 5 points under the bubble's centre and well inside it.
    ui::EventInjector::tap({ frame.midX(), frame.midY() + 6 });
    // The delegate hears of the tap at once, before the tip has settled. The count is checked
    // again at the end to show that finishing the dismissal does not report it a second time.
    EXPECT_EQ(delegate->dismissed, 1);
    ui::EventInjector::settle();
    EXPECT_EQ(tip->superview(), nullptr);
    EXPECT_FALSE(tip->highlight());
    EXPECT_FALSE(tip->targetObject());
    EXPECT_EQ(delegate->dismissed, 1);
}

TEST_F(CMPopTipViewTest, TapsPassWhenDismissingIsOff)
{
    auto tip = CMPopTipView::initWithMessage("Stannar");
    tip->setDelegate(delegate);
    tip->setDisableTapToDismiss(true);
    tip->presentPointingAtView(addTarget({ 140, 100, 40, 30 }, *container), container, false);
    auto frame = tip->frame();
    ui::EventInjector::tap({ frame.midX(), frame.midY() + 6 });
    // Settling gives a wrongly started dismissal time to finish, so the checks below would notice
    // it.
    ui::EventInjector::settle();
    EXPECT_EQ(tip->superview(), container.get());
    EXPECT_EQ(delegate->dismissed, 0);
}

TEST_F(CMPopTipViewTest, BarButtonItemsOnAToolbarOrOnNoBar)
{
    auto toolbar = ui::Toolbar::create({ 0, 436, 320, 44 });
    container->addSubview(toolbar);
    auto item = ui::BarButtonItem::create("Hjälp", ui::BarButtonItemStyle::Bordered);
    toolbar->setItems({ item });
    toolbar->layoutIfNeeded();
    auto tip = CMPopTipView::initWithMessage("Verktyg");
    // No container is passed here: the tip finds one from the item's toolbar and ends up in the
    // toolbar's superview. The toolbar starts at 436, low in the container, so the tip stands
    // above it.
    tip->presentPointingAtBarButtonItem(item, false);
    EXPECT_EQ(tip->superview(), container.get());
    EXPECT_EQ(tip->getPointDirection(), CMPopTipView::PointDirection::Down);
    EXPECT_EQ(tip->targetObject(), item);

    // The capture must exist before the tip is presented, as the message is logged during that
    // call. An item on no bar leads to no container, so the tip is not shown and keeps no target.
    ns::Log::Capture log;
    auto loose = ui::BarButtonItem::create("Lös", ui::BarButtonItemStyle::Bordered);
    auto nowhere = CMPopTipView::initWithMessage("Ingenstans");
    nowhere->presentPointingAtBarButtonItem(loose, false);
    EXPECT_EQ(nowhere->superview(), nullptr);
    EXPECT_FALSE(nowhere->targetObject());
    EXPECT_TRUE(log.contains("Cannot determine container view from UIBarButtonItem:"));
}

TEST_F(CMPopTipViewTest, DrawsAGlossyBubble)
{
    // The target's middle is at x = 40, so a bubble much wider than 76 points cannot be centred on
    // it. The reference picture therefore shows the pointer off to the left.
    auto target = addTarget({ 20, 60, 40, 30 }, *container);
    auto tip = CMPopTipView::initWithMessage("Svep åt sidan för att se fler ikoner");
    tip->presentPointingAtView(target, container, false);
    EXPECT_TRUE(shell_test::matchesReference(*uitest::renderView(*tip, cg::Color::whiteColor()), "pop-tip"));
}

} // namespace
