/*
 * Operates a switch by taps, drags and code and checks its value, the changes it reports and where
 * its knob stands. A value-changed target collects each reported state, and the tests advance a
 * controlled clock to see the knob in mid-slide and at rest.
 */
#include "ControlsTestSupport.h"

#include <uikit/Switch.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

class SwitchTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The zero size is deliberate input: the switch takes its own size of 79 by 27, so it
        // covers x 200 to 279 and y 100 to 127.
        control = Switch::create({ 200, 100, 0, 0 });
        add(control);
        control->addTarget([this](Control& sender) { changes.push_back(static_cast<Switch&>(sender).isOn()); }, ControlEvent::ValueChanged);
    }
    std::shared_ptr<Switch> control;
    std::vector<bool> changes;
};

TEST_F(SwitchTest, HasTheFixedSize) { EXPECT_EQ(control->frame().size, (cg::Size { 79, 27 })); }

TEST_F(SwitchTest, ATapTogglesWithASlideAndOneValueChange)
{
    EventInjector::tap({ 220, 113 });
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(changes, std::vector<bool> { true });
    // The knob slides over 0.2 s.
    EXPECT_LT(control->knobPosition(), 1);
    // The small margin puts the clock safely past the end of the slide.
    time.advance(Switch::kSlideSeconds + 0.05);
    EXPECT_EQ(control->knobPosition(), 1);
    EventInjector::tap({ 220, 113 });
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(changes, (std::vector<bool> { true, false }));
}

TEST_F(SwitchTest, ADragSettlesOnTheNearerSide)
{
    struct Case {
        const char* name;
        double toX;
        bool on;
        std::vector<bool> changes;
    };
    // The middle of the switch is at 200 + 79 / 2 = 239.5; a finger from 205 to 260 crosses it,
    // one to 215 does not.
    const Case cases[] = {
        { "past the middle", 260, true, { true } },
        { "not far enough", 215, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        // Resets the switch left on by the case before; setting it from code adds nothing to the
        // cleared list.
        control->setOn(false);
        touch(TouchPhase::Began, { 205, 113 });
        touch(TouchPhase::Moved, { c.toX, 113 });
        touch(TouchPhase::Ended, { c.toX, 113 });
        time.advance(0.5);
        EXPECT_EQ(control->isOn(), c.on);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(SwitchTest, SettingFromCodeSendsNothing)
{
    control->setOn(true, true);
    // Comes while the slide to on is still running and must stop it: the knob is expected at 0
    // with no time passed.
    control->setOn(false);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(control->knobPosition(), 0);
}

TEST_F(SwitchTest, DrawsOffAndOn)
{
    expectMatchesReference(*renderView(*control), "switch-off");
    control->setOn(true);
    expectMatchesReference(*renderView(*control), "switch-on");
}

} // namespace
