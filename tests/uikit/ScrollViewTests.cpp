#include "ControlsTestSupport.h"

#include <cmath>
#include <numbers>

#include <uikit/Button.h>
#include <uikit/ScrollView.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/TextField.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;

// Logs the delegate calls and the largest and smallest offsets seen.
struct Recorder : ScrollViewDelegate {
    std::vector<std::string> calls;
    double maxY = -1e9, minY = 1e9, maxX = -1e9, minX = 1e9;
    void scrollViewDidScroll(ScrollView& s) override
    {
        maxY = std::max(maxY, s.contentOffset().y);
        minY = std::min(minY, s.contentOffset().y);
        maxX = std::max(maxX, s.contentOffset().x);
        minX = std::min(minX, s.contentOffset().x);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("will-drag"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override
    {
        calls.push_back(decelerate ? "end-drag(decelerate)" : "end-drag");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("will-decelerate"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("end-decelerate"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("end-animation"); }
    void scrollViewDidScrollToTop(ScrollView&) override { calls.push_back("top"); }
};

class ScrollViewTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        scroll = ScrollView::create({ 0, 0, 320, 400 });
        scroll->setContentSize({ 320, 4000 });
        scroll->setDelegate(&recorder);
        add(scroll);
    }
    void TearDown() override
    {
        scroll->assertInvariants();
        scroll->setDelegate(nullptr);
        ControlsTest::TearDown();
    }

    // The finger moves in 1/60 s steps, then rests `restSeconds` before it lifts.
    void drag(cg::Point from, cg::Point to, double seconds, double restSeconds = 0)
    {
        touch(TouchPhase::Began, from);
        int steps = std::max(1, static_cast<int>(std::lround(seconds * 60)));
        for (int i = 1; i <= steps; ++i) {
            time.advance(seconds / steps);
            double t = static_cast<double>(i) / steps;
            touch(TouchPhase::Moved, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
            scroll->assertInvariants();
        }
        if (restSeconds > 0)
            time.advance(restSeconds);
        touch(TouchPhase::Ended, to);
    }

    // A button in the content that logs its touch-down, touch-up-inside and cancel into `events`.
    std::shared_ptr<Button> addLoggingButton(std::vector<std::string>& events)
    {
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame({ 20, 100, 200, 44 });
        scroll->addSubview(button);
        button->addTarget([&events] { events.push_back("down"); }, ControlEvent::TouchDown);
        button->addTarget([&events] { events.push_back("up-inside"); }, ControlEvent::TouchUpInside);
        button->addTarget([&events] { events.push_back("cancel"); }, ControlEvent::TouchCancel);
        return button;
    }

    std::shared_ptr<ScrollView> scroll;
    Recorder recorder;
};

TEST_F(ScrollViewTest, AFlingDeceleratesAtTheNormalRateAndStops)
{
    // 200 points in 0.2 s: the content leaves the finger at 1000 points per second.
    drag({ 160, 350 }, { 160, 150 }, 0.2);
    double released = scroll->contentOffset().y;
    EXPECT_NEAR(released, 190, 1); // the first 10 points only pass the drag threshold
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_TRUE(ScrollView::anyInMotion());
    EXPECT_FALSE(scroll->isDragging());

    // v(t) = v0 * 0.998^ms, so the offset is released + v0 * (1 - 0.998^ms) / -ln(0.998) / 1000.
    double k = 1000 * std::log(ScrollView::kDecelerationRateNormal);
    auto expected = [&](double t) { return released + 1000 * (std::exp(k * t) - 1) / k; };
    time.advance(0.5);
    EXPECT_NEAR(scroll->contentOffset().y, expected(0.5), 12);
    time.advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_NEAR(scroll->contentOffset().y, released + 1000 / -k, 12);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "will-drag", "end-drag(decelerate)", "will-decelerate", "end-decelerate" }));
    EXPECT_FALSE(ScrollView::anyInMotion());
}

TEST_F(ScrollViewTest, AFlingPastTheEndBouncesBackToTheEdgeOrStopsThereWithoutBounces)
{
    for (bool bounces : { true, false }) {
        SCOPED_TRACE(bounces ? "bounces" : "no bounces");
        recorder = {};
        scroll->setBounces(bounces);
        scroll->setContentSize({ 320, 800 });
        scroll->setContentOffset({ 0, 300 });
        drag({ 160, 350 }, { 160, 150 }, 0.1);
        time.advance(4);
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(scroll->contentOffset().y, 400);
        if (bounces)
            EXPECT_GT(recorder.maxY, 410);
        else
            EXPECT_LE(recorder.maxY, 400);
        EXPECT_EQ(recorder.calls.back(), "end-decelerate");
    }
}

TEST_F(ScrollViewTest, PullingPastTheTopRubberBandsAndSpringsBack)
{
    touch(TouchPhase::Began, { 160, 100 });
    for (int i = 1; i <= 10; ++i) {
        time.advance(1.0 / 60);
        touch(TouchPhase::Moved, { 160, 100 + 11.0 * i });
    }
    // 110 points down, 10 of them the threshold: half of the rest shows.
    EXPECT_NEAR(scroll->contentOffset().y, -50, 1);
    time.advance(0.3);
    touch(TouchPhase::Ended, { 160, 210 });
    EXPECT_TRUE(scroll->isDecelerating());
    time.advance(0.3);
    EXPECT_LT(scroll->contentOffset().y, 0);
    EXPECT_GT(scroll->contentOffset().y, -10);
    time.advance(1.5);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "will-drag", "end-drag(decelerate)", "will-decelerate", "end-decelerate" }));
}

TEST_F(ScrollViewTest, PagingSnapsToWholePagesOneAtATime)
{
    scroll->setFrame({ 0, 0, 320, 200 });
    scroll->setContentSize({ 960, 200 });
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        double startX;
        double dx;
        double seconds;
        double rest;
        double expected;
    };
    const Case cases[] = {
        { "short slow drag falls back", 0, -100, 0.5, 0.2, 0 },
        { "more than half goes on", 0, -200, 0.5, 0.2, 320 },
        { "a quick flick turns the page", 0, -60, 0.1, 0, 320 },
        { "a long fast throw turns one page only", 0, -300, 0.1, 0, 320 },
        { "back from the middle page", 320, 80, 0.1, 0, 0 },
        { "not past the last page", 640, -150, 0.1, 0, 640 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({ c.startX, 0 });
        drag({ 250, 100 }, { 250 + c.dx, 100 }, c.seconds, c.rest);
        time.advance(3);
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(scroll->contentOffset().x, c.expected);
    }
}

TEST_F(ScrollViewTest, AFingerThatCatchesAPageMidwaySettlesItOnTheNearestPage)
{
    scroll->setFrame({ 0, 0, 320, 200 });
    scroll->setContentSize({ 960, 200 });
    scroll->setPagingEnabled(true);
    drag({ 250, 100 }, { 150, 100 }, 0.1);
    time.advance(0.05);
    ASSERT_TRUE(scroll->isDecelerating());
    recorder.calls.clear();
    touch(TouchPhase::Began, { 100, 100 });
    EXPECT_FALSE(scroll->isDecelerating());
    double caught = scroll->contentOffset().x;
    EXPECT_GT(caught, 100);
    EXPECT_LT(caught, 320);
    touch(TouchPhase::Ended, { 100, 100 });
    time.advance(2);
    EXPECT_EQ(scroll->contentOffset().x, caught < 160 ? 0 : 320);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "end-decelerate", "will-decelerate", "end-decelerate" }));
}

TEST_F(ScrollViewTest, ATapReachesAButtonInTheContentAndADragCancelsIt)
{
    std::vector<std::string> events;
    auto button = addLoggingButton(events);

    // A quick tap: handed over when the finger lifts, before the delay is up.
    EventInjector::tap({ 100, 120 });
    EXPECT_EQ(events, (std::vector<std::string> { "down", "up-inside" }));
    events.clear();

    // A held finger: the button has it after the delay; moving 30 points scrolls and cancels it.
    touch(TouchPhase::Began, { 100, 120 });
    EXPECT_FALSE(button->isHighlighted());
    time.advance(0.2);
    EXPECT_TRUE(button->isHighlighted());
    for (int i = 1; i <= 6; ++i) {
        time.advance(1.0 / 60);
        touch(TouchPhase::Moved, { 100, 120 - 5.0 * i });
    }
    EXPECT_TRUE(scroll->isDragging());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_GT(scroll->contentOffset().y, 0);
    touch(TouchPhase::Ended, { 100, 90 });
    EXPECT_EQ(events, (std::vector<std::string> { "down", "cancel" }));
    time.advance(3);

    // Without canCancelContentTouches the button keeps the finger and nothing scrolls.
    events.clear();
    scroll->setContentOffset({ 0, 0 });
    scroll->setCanCancelContentTouches(false);
    touch(TouchPhase::Began, { 100, 120 });
    time.advance(0.2);
    touch(TouchPhase::Moved, { 100, 60 });
    touch(TouchPhase::Ended, { 100, 60 });
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(events, (std::vector<std::string> { "down", "up-inside" }));
}

// A button taken out of the content while the finger is on it (a chart's row replaced as the
// chart swaps its rows) hears that the touch was cancelled, never that it ended.
TEST_F(ScrollViewTest, AContentViewTakenAwayUnderTheFingerIsCancelledNeverEnded)
{
    struct Case {
        const char* name;
        double heldSeconds;
        bool moveAfterRemoval;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { "removed after the delay, then lifted", 0.2, false, { "down", "cancel" } },
        { "removed after the delay, moved, then lifted", 0.2, true, { "down", "cancel" } },
        { "removed before the delay", 0.05, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        auto button = addLoggingButton(events);
        touch(TouchPhase::Began, { 100, 120 });
        time.advance(c.heldSeconds);
        button->removeFromSuperview();
        time.advance(0.2);
        if (c.moveAfterRemoval)
            touch(TouchPhase::Moved, { 102, 121 });
        touch(TouchPhase::Ended, { 102, 121 });
        scroll->assertInvariants();
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(button->isTracking());
        button->removeAllTargets();
    }
}

TEST_F(ScrollViewTest, AnimatedOffsetEasesAndReportsItsEndOnce)
{
    scroll->setContentOffset({ 0, 600 }, true);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    time.advance(ScrollView::kAnimationSeconds / 2);
    EXPECT_NEAR(scroll->contentOffset().y, 300, 40);
    time.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 600);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "end-animation" }));

    // A touch stops an animation where it is, and the touch reaches no content.
    recorder.calls.clear();
    scroll->setContentOffset({ 0, 0 }, true);
    time.advance(0.1);
    touch(TouchPhase::Began, { 100, 100 });
    double stopped = scroll->contentOffset().y;
    time.advance(0.5);
    touch(TouchPhase::Ended, { 100, 100 });
    EXPECT_EQ(scroll->contentOffset().y, stopped);
    EXPECT_GT(stopped, 0);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesAsLittleAsNeeded)
{
    scroll->setContentInset({ 10, 0, 20, 0 });
    struct Case {
        const char* name;
        cg::Rect rect;
        double expected;
    };
    const Case cases[] = {
        { "already visible", { 0, 100, 320, 44 }, 0 },
        { "below: its bottom at the bottom edge", { 0, 1000, 320, 44 }, 644 },
        { "above: its top at the top edge", { 0, 300, 320, 44 }, 300 },
        { "past the end: clamped to the last offset", { 0, 3990, 320, 44 }, 3620 },
        { "before the start: clamped to the inset", { 0, -40, 320, 10 }, -10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll->contentOffset().y, c.expected);
    }
}

// What becomes first responder is scrolled into sight first, as little as needed, by every
// scroll view that holds it, the inner one first; one already wholly shown moves nothing.
TEST_F(ScrollViewTest, AFieldThatBecomesFirstResponderIsScrolledIntoSight)
{
    struct Case {
        const char* name;
        double fieldY;
        double offset;
        double expected;
    };
    const Case cases[] = {
        { "below, out of sight: its bottom at the bottom edge", 1000, 0, 630 },
        { "above, out of sight: its top at the top edge", 1000, 2000, 1000 },
        { "partly shown at the bottom", 380, 0, 10 },
        { "wholly shown: no move", 100, 50, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = TextField::create({ 20, c.fieldY, 280, 30 });
        scroll->addSubview(field);
        scroll->setContentOffset({ 0, c.offset });
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_EQ(scroll->contentOffset().y, c.expected);
        field->resignFirstResponder();
        field->removeFromSuperview();
    }

    auto inner = ScrollView::create({ 0, 1500, 320, 200 });
    inner->setContentSize({ 320, 2000 });
    scroll->addSubview(inner);
    auto field = TextField::create({ 20, 1000, 280, 30 });
    inner->addSubview(field);
    scroll->setContentOffset({ 0, 0 });
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(inner->contentOffset().y, 830);
    EXPECT_EQ(scroll->contentOffset().y, 1300);
    field->resignFirstResponder();
}

TEST_F(ScrollViewTest, IndicatorsShowWhileScrollingAndFadeAfter)
{
    drag({ 160, 300 }, { 160, 200 }, 0.2, 0.2);
    ASSERT_NE(scroll->verticalIndicator(), nullptr);
    EXPECT_EQ(scroll->horizontalIndicator(), nullptr);
    EXPECT_FALSE(scroll->verticalIndicator()->isHidden());
    // The indicator is as long as the visible share of the content and sits by the offset.
    cg::Rect frame = scroll->verticalIndicator()->frame();
    EXPECT_NEAR(frame.height(), (400 - 4) * 400.0 / 4000, 1);
    EXPECT_GT(frame.y(), scroll->contentOffset().y);
    EXPECT_NEAR(frame.maxX(), 318, 0.01);
    time.advance(1);
    EXPECT_TRUE(scroll->verticalIndicator()->isHidden());
}

TEST_F(ScrollViewTest, ScrollsToTopWhenAsked)
{
    scroll->setContentOffset({ 0, 900 });
    EXPECT_TRUE(scroll->scrollToTop());
    time.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "top" }));
    scroll->setScrollsToTop(false);
    scroll->setContentOffset({ 0, 900 });
    EXPECT_FALSE(scroll->scrollToTop());

    // The status bar's tap finds the one scroll view that scrolls to the top; two: none.
    scroll->setScrollsToTop(true);
    EXPECT_TRUE(ScrollView::scrollWindowToTop(*window));
    time.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    auto second = ScrollView::create({ 0, 400, 320, 80 });
    add(second);
    scroll->setContentOffset({ 0, 900 });
    EXPECT_FALSE(ScrollView::scrollWindowToTop(*window));
    second->setHidden(true);
    EXPECT_TRUE(ScrollView::scrollWindowToTop(*window));
}

TEST_F(ScrollViewTest, ATapOnTheStatusBarScrollsToTheTop)
{
    scroll->setContentOffset({ 0, 900 });
    EventInjector::tap({ 160, 10 });
    time.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "top" }));

    // Without a status bar the same spot is the scroll view's own.
    Application::sharedApplication().setStatusBarHidden(true);
    scroll->setContentOffset({ 0, 900 });
    EventInjector::tap({ 160, 10 });
    time.advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 900);
}

TEST_F(ScrollViewTest, TheMouseWheelScrollsWithinTheContent)
{
    Application& application = Application::sharedApplication();
    application.sendScrollWheel({ 160, 200 }, 0, 120);
    EXPECT_EQ(scroll->contentOffset().y, 120);
    application.sendScrollWheel({ 160, 200 }, 0, -500);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    scroll->setContentOffset({ 0, 3590 });
    application.sendScrollWheel({ 160, 200 }, 0, 100);
    EXPECT_EQ(scroll->contentOffset().y, 3600);
    ASSERT_NE(scroll->verticalIndicator(), nullptr);
    EXPECT_FALSE(scroll->verticalIndicator()->isHidden());
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ScrollViewTest, ContentNoTallerThanTheViewDoesNotScrollUnlessItAlwaysBounces)
{
    scroll->setContentSize({ 320, 300 });
    drag({ 160, 300 }, { 160, 200 }, 0.2);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_TRUE(recorder.calls.empty());
    scroll->setAlwaysBounceVertical(true);
    drag({ 160, 300 }, { 160, 200 }, 0.2);
    EXPECT_GT(recorder.maxY, 0);
    time.advance(3);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

// A list whose header is scrolled out of sight (offset 44) over rows that do not fill it rests
// outside its range. Touches that do not drag leave it there; a drag or a caught bounce settles.
TEST_F(ScrollViewTest, OnlyADragOrADecelerationMovesContentThatRestsOutsideItsRange)
{
    struct Case {
        const char* name;
        std::vector<cg::Point> path;
        double seconds;
        double restY;
    };
    const Case cases[] = {
        { "a tap", { { 160, 100 } }, 0.05, 44 },
        { "a held finger", { { 160, 100 } }, 1.0, 44 },
        { "a swipe across the axis that does not scroll", { { 60, 100 }, { 260, 104 } }, 0.2, 44 },
        { "a small wobble under the drag threshold", { { 160, 100 }, { 165, 106 } }, 0.3, 44 },
        { "a drag", { { 160, 100 }, { 160, 60 } }, 0.3, 0 },
    };
    scroll->setContentSize({ 320, 200 });
    scroll->setAlwaysBounceVertical(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({ 0, 44 });
        if (c.path.size() == 1) {
            touch(TouchPhase::Began, c.path[0]);
            time.advance(c.seconds);
            touch(TouchPhase::Ended, c.path[0]);
        } else {
            drag(c.path[0], c.path[1], c.seconds);
        }
        time.advance(3);
        EXPECT_EQ(scroll->contentOffset().y, c.restY);
    }

    // A finger that catches the spring back, then lifts: the content settles in its range.
    scroll->setContentOffset({ 0, 44 });
    drag({ 160, 100 }, { 160, 60 }, 0.3);
    time.advance(0.05);
    ASSERT_TRUE(scroll->isDecelerating());
    touch(TouchPhase::Began, { 160, 100 });
    touch(TouchPhase::Ended, { 160, 100 });
    time.advance(3);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

// Code that moves the content under a finger (a picker wheel reloaded as another one settles)
// leaves the finger in charge: the drag goes on from the new place, and an animation asked for
// meanwhile never runs beside the drag.
TEST_F(ScrollViewTest, AnOffsetSetFromCodeUnderAFingerLeavesTheDragInCharge)
{
    struct Case {
        const char* name;
        bool animated;
        bool afterDragBegan;
    };
    const Case cases[] = {
        { "set at once while dragging", false, true },
        { "animated while dragging", true, true },
        { "animated under a resting finger that then drags", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({ 0, 0 });
        time.advance(3);
        touch(TouchPhase::Began, { 160, 300 });
        int step = 0;
        auto move = [&](int steps) {
            for (int i = 0; i < steps; ++i, ++step) {
                time.advance(1.0 / 60);
                touch(TouchPhase::Moved, { 160, 300 - 5.0 * (step + 1) });
                scroll->assertInvariants();
            }
        };
        if (c.afterDragBegan)
            move(6);
        scroll->setContentOffset({ 0, 1000 }, c.animated);
        scroll->assertInvariants();
        if (c.afterDragBegan)
            EXPECT_EQ(scroll->contentOffset().y, 1000) << "set at once";
        else
            move(3);
        ASSERT_TRUE(scroll->isDragging());
        double before = scroll->contentOffset().y;
        move(4);
        EXPECT_FALSE(scroll->isScrollAnimating());
        EXPECT_NEAR(scroll->contentOffset().y - before, 20, 1e-9) << "the drag went on from where the content was";
        time.advance(0.5);
        touch(TouchPhase::Ended, { 160, 300 - 5.0 * step });
        time.advance(3);
        scroll->assertInvariants();
    }
}

// Without a finger, code that sets the offset takes the content from a motion under way: the
// content stays where the code put it, in or out of a window, rather than going on to the old
// target at the next frame.
TEST_F(ScrollViewTest, AnOffsetSetFromCodeStopsAMotionUnderWay)
{
    struct Case {
        const char* name;
        bool inWindow;
        bool fling; // else an animated offset change
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "an animation in the window", true, false, {} },
        { "an animation out of the window", false, false, {} },
        { "a fling in the window", true, true, { "will-drag", "end-drag(decelerate)", "will-decelerate", "end-decelerate" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({ 0, 0 });
        if (!scroll->window())
            add(scroll);
        recorder = {};
        if (c.fling)
            drag({ 160, 350 }, { 160, 150 }, 0.2);
        else
            scroll->setContentOffset({ 0, 2000 }, true);
        time.advance(0.1);
        ASSERT_TRUE(ScrollView::anyInMotion());
        if (!c.inWindow)
            scroll->removeFromSuperview();
        scroll->setContentOffset({ 0, 120 });
        scroll->assertInvariants();
        EXPECT_FALSE(ScrollView::anyInMotion());
        time.advance(3);
        EXPECT_EQ(scroll->contentOffset().y, 120);
        EXPECT_EQ(recorder.calls, c.calls);
    }
    add(scroll);
}

// A pager with a smaller scroll view on its page (a chart's legend): a drag goes to the inner
// one only when it can follow it; across it, or with its scrolling off, the pager pages.
TEST_F(ScrollViewTest, AnInnerScrollViewLeavesTheDragsItCannotFollowToTheOuterOne)
{
    scroll->setFrame({ 0, 0, 320, 400 });
    scroll->setContentSize({ 960, 400 });
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        cg::Size innerContent;
        bool innerEnabled;
        cg::Point from;
        cg::Point to;
        double outerX;
        cg::Point innerOffset;
    };
    // The inner view covers (20, 100) to (300, 200); (40, 110) is on a row of its content,
    // (200, 180) on none.
    const Case cases[] = {
        { "across a vertical one, on a row", { 280, 300 }, true, { 40, 110 }, { -160, 110 }, 320, { 0, 0 } },
        { "across a vertical one, between rows", { 280, 300 }, true, { 200, 180 }, { 0, 180 }, 320, { 0, 0 } },
        { "along a vertical one", { 280, 300 }, true, { 200, 180 }, { 200, 120 }, 0, { 0, 50 } },
        { "along one with scrolling off", { 280, 300 }, false, { 200, 180 }, { 200, 120 }, 0, { 0, 0 } },
        { "across one with scrolling off", { 280, 300 }, false, { 200, 180 }, { 0, 180 }, 320, { 0, 0 } },
        { "across one whose content fits", { 280, 40 }, true, { 200, 180 }, { 0, 180 }, 320, { 0, 0 } },
        { "along a horizontal one", { 600, 100 }, true, { 200, 180 }, { 100, 180 }, 0, { 90, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({ 0, 0 });
        auto inner = ScrollView::create({ 20, 100, 280, 100 });
        inner->setContentSize(c.innerContent);
        inner->setScrollEnabled(c.innerEnabled);
        inner->setBounces(false);
        inner->addSubview(View::create({ 0, 0, 100, 15 }));
        scroll->addSubview(inner);
        drag(c.from, c.to, 0.3, 0.2);
        time.advance(3);
        inner->assertInvariants();
        EXPECT_EQ(scroll->contentOffset().x, c.outerX);
        EXPECT_EQ(inner->contentOffset(), c.innerOffset);
        inner->removeFromSuperview();
    }
}

// The inner scroll view still hands a tap to its content.
TEST_F(ScrollViewTest, ATapReachesAButtonInAnInnerScrollView)
{
    auto inner = ScrollView::create({ 20, 100, 280, 100 });
    inner->setContentSize({ 280, 300 });
    scroll->addSubview(inner);
    auto button = Button::buttonWithType(ButtonType::RoundedRect);
    button->setFrame({ 10, 10, 100, 30 });
    inner->addSubview(button);
    int taps = 0;
    button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
    EventInjector::tap({ 50, 120 });
    touch(TouchPhase::Began, { 50, 120 });
    time.advance(0.3);
    EXPECT_TRUE(button->isHighlighted());
    touch(TouchPhase::Ended, { 50, 120 });
    EXPECT_EQ(taps, 2);
}

// A pager in a view turned a quarter (the landscape report) follows the finger along its own
// axes: a swipe up the portrait window is a swipe to the left on the turned screen.
TEST_F(ScrollViewTest, ATurnedScrollViewFollowsTheFingerAlongItsOwnAxes)
{
    scroll->removeFromSuperview();
    auto turned = View::create({ 0, 0, 480, 320 });
    turned->setCenter({ 160, 240 });
    turned->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2));
    add(turned);
    scroll->setFrame({ 0, 0, 480, 320 });
    scroll->setContentSize({ 960, 320 });
    scroll->setPagingEnabled(true);
    turned->addSubview(scroll);
    drag({ 160, 380 }, { 160, 180 }, 0.2);
    time.advance(3);
    EXPECT_EQ(scroll->contentOffset(), (cg::Point { 480, 0 }));
    drag({ 160, 180 }, { 160, 380 }, 0.2);
    time.advance(3);
    EXPECT_EQ(scroll->contentOffset(), (cg::Point { 0, 0 }));
}

} // namespace
