/*
 * Drives controls through the application's touches and by direct sends, then checks which actions
 * ran and what state is left. A log registers one closure per touch event, so a whole finger path
 * can be compared as one string of names in the order they were sent. The other tests count calls
 * or collect names in locals captured by reference, which therefore have to outlive each send.
 * Together they cover the reach around a control's edge, disabled controls, removal of targets,
 * lifetime during an action and combined states.
 */
#include "ControlsTestSupport.h"

#include <uikit/Control.h>
#include <uikit/Label.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;

// Records which events an action saw, in order.
struct EventLog {
    std::vector<std::string> events;
    // Adds a separate action for each event, since a closure taking no arguments cannot tell which
    // event called it. The closures hold this, so the log must stay in place and alive while the
    // control can still send.
    void attach(Control& control)
    {
        static const std::pair<ControlEvents, const char*> kNames[] = {
            { ControlEvent::TouchDown, "down" },
            { ControlEvent::TouchDragInside, "drag-inside" },
            { ControlEvent::TouchDragOutside, "drag-outside" },
            { ControlEvent::TouchDragEnter, "enter" },
            { ControlEvent::TouchDragExit, "exit" },
            { ControlEvent::TouchUpInside, "up-inside" },
            { ControlEvent::TouchUpOutside, "up-outside" },
            { ControlEvent::TouchCancel, "cancel" },
        };
        for (const auto& [event, name] : kNames) {
            std::string text = name;
            control.addTarget([this, text] { events.push_back(text); }, event);
        }
    }
    [[nodiscard]] std::string joined() const
    {
        // The separator goes before each name except the first, so an empty log gives an empty
        // string and there is no trailing space to match.
        std::string out;
        for (const auto& e : events)
            out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

class ControlTest : public ControlsTest { };

// Paths of one finger over a 100 x 40 control at (100, 100), through the application's touches.
TEST_F(ControlTest, FingerPathsSendTheirEvents)
{
    struct Case {
        const char* name;
        std::vector<std::pair<TouchPhase, cg::Point>> path;
        const char* expected;
    };
    // The control spans x 100 to 200 and y 100 to 140. A finger at x 260 is 60 points out and
    // still drags inside; one at y 300 is 160 below and drags outside. Coming back to y 150 is
    // enough to enter again, though that is 10 points below the edge. On a crossing, the drag
    // event comes before the exit or enter.
    const Case cases[] = {
        { "tap", { { TouchPhase::Began, { 150, 120 } }, { TouchPhase::Ended, { 150, 120 } } }, "down up-inside" },
        { "slide within the slop",
            { { TouchPhase::Began, { 150, 120 } }, { TouchPhase::Moved, { 260, 120 } }, { TouchPhase::Ended, { 260, 120 } } },
            "down drag-inside up-inside" },
        { "leave and let go outside",
            { { TouchPhase::Began, { 150, 120 } }, { TouchPhase::Moved, { 150, 300 } }, { TouchPhase::Ended, { 150, 300 } } },
            "down drag-outside exit up-outside" },
        { "leave and come back",
            { { TouchPhase::Began, { 150, 120 } }, { TouchPhase::Moved, { 150, 300 } }, { TouchPhase::Moved, { 150, 150 } },
                { TouchPhase::Ended, { 150, 150 } } },
            "down drag-outside exit drag-inside enter up-inside" },
        { "cancelled", { { TouchPhase::Began, { 150, 120 } }, { TouchPhase::Cancelled, { 150, 120 } } }, "down cancel" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = Control::create({ 100, 100, 100, 40 });
        add(control);
        EventLog log;
        log.attach(*control);
        // Sampled right after the touch begins, because the highlight is gone again by the time
        // the path has ended.
        bool highlightedWhileDown = false;
        for (const auto& [phase, point] : c.path) {
            touch(phase, point);
            if (phase == TouchPhase::Began)
                highlightedWhileDown = control->isHighlighted();
        }
        EXPECT_EQ(log.joined(), c.expected);
        EXPECT_TRUE(highlightedWhileDown);
        EXPECT_FALSE(control->isHighlighted());
        EXPECT_FALSE(control->isTracking());
        // Every case uses the same frame, so the old control leaves before the next one is added.
        // The log its closures point to is still alive here.
        control->removeFromSuperview();
    }
}

TEST_F(ControlTest, TouchUpInsideCountsWithinSeventyPointsOfTheEdge)
{
    auto control = Control::create({ 100, 100, 100, 40 });
    add(control);
    int inside = 0;
    control->addTarget([&] { ++inside; }, ControlEvent::TouchUpInside);
    // 69 points below the bottom edge still counts; 71 does not.
    touch(TouchPhase::Began, { 150, 120 });
    touch(TouchPhase::Moved, { 150, 209 });
    EXPECT_TRUE(control->isHighlighted());
    touch(TouchPhase::Ended, { 150, 209 });
    EXPECT_EQ(inside, 1);
    touch(TouchPhase::Began, { 150, 120 });
    touch(TouchPhase::Moved, { 150, 211 });
    // The highlight drops as soon as the finger moves out of range, before it lifts. The count
    // then stays at the 1 left by the first touch.
    EXPECT_FALSE(control->isHighlighted());
    touch(TouchPhase::Ended, { 150, 211 });
    EXPECT_EQ(inside, 1);
}

TEST_F(ControlTest, DisabledControlLetsTheTouchThroughAndSendsNothing)
{
    // Fills the area behind and is added first, so the smaller control lies over it at the tapped
    // point.
    auto behind = Control::create({ 0, 0, 320, 480 });
    add(behind);
    auto control = Control::create({ 100, 100, 100, 40 });
    add(control);
    int front = 0;
    int back = 0;
    // Listens for all touch events, so even a lone touch down reaching the disabled control would
    // raise the count.
    control->addTarget([&] { ++front; }, ControlEvent::AllTouchEvents);
    behind->addTarget([&] { ++back; }, ControlEvent::TouchUpInside);
    control->setEnabled(false);
    EXPECT_EQ(control->state(), ControlStateBit::Disabled);
    EventInjector::tap({ 150, 120 });
    EXPECT_EQ(front, 0);
    EXPECT_EQ(back, 1);
}

TEST_F(ControlTest, TargetsAreRemovedByIdAndEventAndMayRemoveThemselves)
{
    auto control = Control::create({ 0, 0, 10, 10 });
    std::vector<std::string> calls;
    auto both = control->addTarget([&] { calls.push_back("both"); }, ControlEvent::ValueChanged | ControlEvent::TouchUpInside);
    // Captured by reference because the id is known only once addTarget returns, after the closure
    // has been built. It must be assigned before the first send.
    Control::ActionId once = 0;
    once = control->addTarget(
        [&](Control& sender) {
            calls.push_back("once");
            sender.removeTarget(once);
        },
        ControlEvent::ValueChanged);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
    // Takes away just one of the two events, so the action stays registered for TouchUpInside. The
    // first send logs "both" and "once", the second "both", and the last, with two events in its
    // mask, logs "both" a single time.
    control->removeTarget(both, ControlEvent::ValueChanged);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged | ControlEvent::TouchUpInside);
    EXPECT_EQ(calls, (std::vector<std::string> { "both", "once", "both", "both" }));
    EXPECT_EQ(control->allControlEvents(), ControlEvent::TouchUpInside);
}

TEST_F(ControlTest, AnActionMayDropTheLastReferenceToItsControl)
{
    auto control = Control::create({ 100, 100, 100, 40 });
    add(control);
    std::weak_ptr<View> weak = control;
    control->addTarget([&](Control& sender) { sender.removeFromSuperview(); }, ControlEvent::TouchUpInside);
    // Leaves the view hierarchy holding the control, so the removal inside the action gives up
    // that reference while the tap is still being delivered. The weak pointer shows that nothing
    // keeps the control once the tap is over.
    control.reset();
    EventInjector::tap({ 150, 120 });
    EXPECT_TRUE(weak.expired());
}

TEST_F(ControlTest, StatesCombine)
{
    auto control = Control::create({ 0, 0, 10, 10 });
    control->setSelected(true);
    control->setHighlighted(true);
    EXPECT_EQ(control->state(), ControlStateBit::Selected | ControlStateBit::Highlighted);
    // Disabling adds its bit and leaves the selected and highlighted bits as they were.
    control->setEnabled(false);
    EXPECT_EQ(control->state(), ControlStateBit::Selected | ControlStateBit::Highlighted | ControlStateBit::Disabled);
}

} // namespace
