/*
 * Checks how a segmented control picks segments from touches and keys, when it reports a change,
 * and how it divides its width. A shared helper builds a three-segment control whose value-changed
 * target appends the chosen index to a list, and the tests compare that list with the presses they
 * made. Touches are aimed at segment rectangles converted to window coordinates, so they follow
 * the control's own layout. Waits between taps keep separate taps from running together as a
 * double tap.
 */
#include "ControllersTestSupport.h"

#include <uikit/SegmentedControl.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;

// The overview's period selector: a tap on the chosen segment also reports a change.
class RetappingSegmentedControl : public SegmentedControl {
public:
    // The index is read on both sides of the base call. If it moved, the base has already reported
    // the change; if it is the same, the report is sent here, so a single touch is not reported
    // twice. With segment 1 chosen, another tap reads 1 and 1 and sends.
    void touchesBegan(const TouchSet& touches, const Event& event) override
    {
        int before = selectedSegmentIndex();
        SegmentedControl::touchesBegan(touches, event);
        if (selectedSegmentIndex() == before)
            sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
};

class SegmentedControlTest : public ControllersTest {
protected:
    // Takes a ready-made control so that a subclass can be tested with the same setup; null means
    // a plain one. At 240 wide its three segments are 80 each.
    std::shared_ptr<SegmentedControl> makePeriods(std::shared_ptr<SegmentedControl> control = nullptr)
    {
        if (!control)
            control = SegmentedControl::create();
        control->insertSegmentWithTitle("Vecka", 0);
        control->insertSegmentWithTitle("Månad", 1);
        control->insertSegmentWithTitle("År", 2);
        control->setSegmentedControlStyle(SegmentedControlStyle::Bar);
        control->setFrame({ 40, 100, 240, 30 });
        control->addTarget([this](Control& sender) { changes.push_back(static_cast<SegmentedControl&>(sender).selectedSegmentIndex()); },
            ControlEvent::ValueChanged);
        window->addSubview(control);
        return control;
    }
    // Segment 2 of the periods control spans 160 to 240 inside it, so its centre is (200, 15), or
    // (240, 115) in the window.
    cg::Point centreOf(const SegmentedControl& control, int index)
    {
        cg::Rect rect = control.convertRectToView(control.rectForSegmentAtIndex(index), nullptr);
        return { rect.midX(), rect.midY() };
    }
    std::vector<int> changes;
};

TEST_F(SegmentedControlTest, TheSegmentIsChosenAsTheFingerComesDown)
{
    auto control = makePeriods();
    control->setSelectedSegmentIndex(1);
    EXPECT_TRUE(changes.empty()) << "code selects silently";
    // Only the start of the touch is sent, and the checks come before its end, which proves that
    // the choice does not wait for the finger to lift.
    Application::sharedApplication().sendTouch(TouchPhase::Began, centreOf(*control, 2));
    EXPECT_EQ(control->selectedSegmentIndex(), 2);
    EXPECT_EQ(changes, (std::vector<int> { 2 }));
    Application::sharedApplication().sendTouch(TouchPhase::Ended, centreOf(*control, 2));

    // The chosen segment again: no change.
    EventInjector::wait(1);
    EventInjector::tap(centreOf(*control, 2));
    EXPECT_EQ(changes, (std::vector<int> { 2 }));
}

TEST_F(SegmentedControlTest, ASubclassSeesTheNewSelectionAfterTheBaseHandledTheTouch)
{
    auto control = makePeriods(std::make_shared<RetappingSegmentedControl>());
    // Silent, since it is set from code; the list therefore starts empty.
    control->setSelectedSegmentIndex(0);
    EventInjector::tap(centreOf(*control, 1));
    EventInjector::wait(1);
    EventInjector::tap(centreOf(*control, 1));
    // The first 1 comes from the base control as the choice moves from 0 to 1, the second from the
    // subclass for the repeated tap.
    EXPECT_EQ(changes, (std::vector<int> { 1, 1 }));
}

TEST_F(SegmentedControlTest, MomentarySegmentsReportEveryTapAndDisabledOnesNone)
{
    auto control = makePeriods();
    control->setMomentary(true);
    control->setEnabledForSegmentAtIndex(false, 1);
    EventInjector::tap(centreOf(*control, 0));
    EventInjector::wait(1);
    EventInjector::tap(centreOf(*control, 0));
    EventInjector::wait(1);
    EventInjector::tap(centreOf(*control, 1));
    EXPECT_EQ(changes, (std::vector<int> { 0, 0 }));
    // The tap on disabled segment 1 leaves the index at the last one reported.
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
}

// Every segment may have a key of its own, which chooses it as a finger does (value-changed with
// it chosen), once per press on a momentary control; not while the segment or the control is
// disabled, nor while the control is off screen. Another control's key stays its own.
TEST_F(SegmentedControlTest, EachSegmentsKeyChoosesItAsAFingerDoes)
{
    // One row of key presses with the indexes they should report; the flags default to false, so a
    // row names only those up to the last it needs.
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::vector<int> changes;
        bool momentary = false;
        bool secondDisabled = false;
        bool controlDisabled = false;
        bool hidden = false;
    };
    // Edit belongs to segment 0 and Accounts to segment 1, so Accounts, Edit, Accounts reports 1,
    // 0, 1.
    const Case cases[] = {
        { "each segment by its key", { Key::Accounts, Key::Edit, Key::Accounts }, { 1, 0, 1 } },
        { "the chosen one again: no change", { Key::Edit, Key::Edit }, { 0 } },
        { "momentary: every press", { Key::Edit, Key::Edit }, { 0, 0 }, true },
        { "a disabled segment takes none", { Key::Accounts, Key::Edit }, { 0 }, false, true },
        { "a disabled control takes none", { Key::Edit }, {}, false, false, true },
        { "one off screen takes none", { Key::Edit }, {}, false, false, false, true },
        { "a key no segment has", { Key::Toggle }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        // A new control for each case starts with no choice that equals segment 0: the first Edit
        // press is expected to report 0 as a change.
        auto control = SegmentedControl::create();
        control->insertSegmentWithTitle("Ändra", 0);
        control->insertSegmentWithTitle("Konton", 1);
        control->setFrame({ 40, 100, 240, 30 });
        control->setKeyEquivalentForSegmentAtIndex(Key::Edit, 0);
        control->setKeyEquivalentForSegmentAtIndex(Key::Accounts, 1);
        control->setMomentary(c.momentary);
        control->setEnabledForSegmentAtIndex(!c.secondDisabled, 1);
        control->setEnabled(!c.controlDisabled);
        control->setHidden(c.hidden);
        control->addTarget([this](Control& sender) { changes.push_back(static_cast<SegmentedControl&>(sender).selectedSegmentIndex()); },
            ControlEvent::ValueChanged);
        window->addSubview(control);
        for (Key key : c.keys)
            EventInjector::key(key);
        EXPECT_EQ(changes, c.changes);
        // Takes the control out of the window, so that it does not answer the keys of the next
        // case.
        control->removeFromSuperview();
    }
}

TEST_F(SegmentedControlTest, ADoubleTapAlsoSendsTouchDownRepeat)
{
    auto control = makePeriods();
    int repeats = 0;
    control->addTarget([&] { ++repeats; }, ControlEvent::TouchDownRepeat);
    EventInjector::tap(centreOf(*control, 0));
    // A gap of 0.1 s makes the second tap a repeat; the first tap alone sends none, hence a count
    // of one.
    EventInjector::wait(0.1);
    EventInjector::tap(centreOf(*control, 0));
    EXPECT_EQ(repeats, 1);
}

TEST_F(SegmentedControlTest, FixedWidthsLeaveTheRestToTheOthers)
{
    auto control = makePeriods();
    // Fixing the middle at 100 leaves 240 - 100 = 140, or 70 for each of the others; the last
    // segment then starts at 70 + 100 = 170.
    control->setWidth(100, 1);
    EXPECT_EQ(control->rectForSegmentAtIndex(0), (cg::Rect { 0, 0, 70, 30 }));
    EXPECT_EQ(control->rectForSegmentAtIndex(1), (cg::Rect { 70, 0, 100, 30 }));
    EXPECT_EQ(control->rectForSegmentAtIndex(2), (cg::Rect { 170, 0, 70, 30 }));
    // A width of 0 lifts the fixed width, and the segment gets an equal share again: 240 / 3 = 80.
    control->setWidth(0, 1);
    EXPECT_EQ(control->rectForSegmentAtIndex(1).size.width, 80);
    control->removeSegmentAtIndex(0);
    // The remaining titles move down one index and keep their order.
    EXPECT_EQ(control->describeExtra(), "Månad | År");
}

TEST_F(SegmentedControlTest, DrawnControls)
{
    auto control = makePeriods();
    control->setTintColor(cg::Color::colorWithRed(0.3, 0.6, 0.3));
    control->setSelectedSegmentIndex(1);
    controllers_test::expectMatchesReference(*controllers_test::renderView(*control), "segmented-bar-tinted");

    auto plain = SegmentedControl::create({ std::string("Utgifter"), std::string("Inkomster") });
    plain->setSelectedSegmentIndex(0);
    // No frame was given, so this is the height the control chooses for itself, unlike the 30 set
    // for the bar style.
    EXPECT_EQ(plain->frame().size.height, 44);
    controllers_test::expectMatchesReference(*controllers_test::renderView(*plain), "segmented-plain");
}

} // namespace
