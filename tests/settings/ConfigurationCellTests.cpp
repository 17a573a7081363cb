/*
 * Checks the settings row that comes as a standard, value or switch row, depending on the type
 * number given at creation. Looks and layout are read straight from the cell, while the switch is
 * tested from two sides: set from code, which must not reach the delegate, and tapped through the
 * window, which must. RecordingDelegate turns each report into a short text, so one comparison
 * covers the cell, the new state and the number of calls.
 */
#include <settings/ConfigurationCell.h>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>
#include <uikit/Switch.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the cell's tag before the state, for example "34 on", which also proves which cell was
// handed over.
class RecordingDelegate : public ConfigurationCellDelegate {
public:
    void configurationCellSwitchState(ConfigurationCell& cell, bool state) override
    {
        calls.push_back(std::to_string(cell.tag()) + (state ? " on" : " off"));
    }
    std::vector<std::string> calls;
};

using ConfigurationCellTest = uitest::KeyWindowTest;

TEST_F(ConfigurationCellTest, EachRowTypeBuildsItsRow)
{
    struct Case {
        const char* name;
        // A plain int, so that a number outside the known types, 7 below, can be passed as well.
        int cellType;
        ui::TableViewCellAccessoryType accessory;
        ui::TableViewCellSelectionStyle selection;
        bool hasSwitch;
    };
    const Case cases[] = {
        { "a standard row leads somewhere", 0, ui::TableViewCellAccessoryType::DisclosureIndicator, ui::TableViewCellSelectionStyle::Blue,
            false },
        { "a value row only shows its value", 1, ui::TableViewCellAccessoryType::None, ui::TableViewCellSelectionStyle::Blue, false },
        { "a switch row is never highlighted", 2, ui::TableViewCellAccessoryType::None, ui::TableViewCellSelectionStyle::None, true },
        { "an unknown type is a value row", 7, ui::TableViewCellAccessoryType::None, ui::TableViewCellSelectionStyle::Blue, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = ConfigurationCell::initWithReuseIdentifier("ConfigurationCell_x", c.cellType);
        // The cell reports the number it was given even when it falls back to another look: type 7
        // stays 7 although it is built as a value row.
        EXPECT_EQ(cell->currentCellType(), c.cellType);
        EXPECT_EQ(cell->style(), ui::TableViewCellStyle::Value1);
        EXPECT_EQ(cell->accessoryType(), c.accessory);
        EXPECT_EQ(cell->selectionStyle(), c.selection);
        // Rows of the other types have no switch at all, so code that asks for it must expect
        // null.
        EXPECT_EQ(cell->cellSwitch() != nullptr, c.hasSwitch);
        EXPECT_TRUE(cell->backgroundView() && cell->selectedBackgroundView());
        EXPECT_EQ(cell->textLabel()->font().pointSize(), 12);
        EXPECT_TRUE(cell->textLabel()->font().isBold());
        EXPECT_EQ(cell->detailTextLabel()->font().pointSize(), 14);
        EXPECT_TRUE(cell->detailTextLabel()->font().isBold());
        // The components run from 0 to 1; the .0 matters, since 77 / 255 in integers would be 0.
        EXPECT_EQ(cell->detailTextLabel()->textColor(), cg::Color::colorWithRed(77.0 / 255, 144.0 / 255, 3.0 / 255));
    }
}

TEST_F(ConfigurationCellTest, TheSwitchEndsAtX310AndStaysThereWhenTheRowWidens)
{
    auto cell = ConfigurationCell::initWithReuseIdentifier("ConfigurationCell_switch", ConfigurationCell::Switch);
    cell->setFrame({ 0, 0, 320, 44 });
    cell->layoutIfNeeded();
    auto frame = cell->cellSwitch()->frame();
    EXPECT_EQ(frame, cg::Rect(310 - ui::Switch::kWidth, 8, ui::Switch::kWidth, ui::Switch::kHeight));
    // The literal pins the width too: 310 - 231 leaves 79 for the switch.
    EXPECT_EQ(frame.origin.x, 231);
    EXPECT_EQ(cell->cellSwitch()->superview(), cell->contentView().get());
    // A flexible left margin lets the space to the left of the switch take up added width; the
    // mask is read here, no wider row is laid out.
    EXPECT_TRUE(cell->cellSwitch()->autoresizingMask() & ui::Autoresizing::FlexibleLeftMargin);
}

TEST_F(ConfigurationCellTest, SettingTheSwitchFromCodeIsSilentAndOnlyForSwitchRows)
{
    // One recorder is shared by all three cells, so the single check at the end covers the rows
    // without a switch too.
    auto delegate = std::make_shared<RecordingDelegate>();
    for (int type : { 0, 1 }) {
        SCOPED_TRACE(type);
        auto cell = ConfigurationCell::initWithReuseIdentifier("x", type);
        cell->setDelegate(delegate);
        cell->setSwitchState(true);
        cell->setSwitchState(true, true);
        // Both forms of the setter are accepted on a row without a switch but leave nothing
        // behind, so the state reads as off.
        EXPECT_FALSE(cell->isSwitchStateOn());
    }
    auto cell = ConfigurationCell::initWithReuseIdentifier("x", ConfigurationCell::Switch);
    cell->setDelegate(delegate);
    cell->setSwitchState(true);
    EXPECT_TRUE(cell->isSwitchStateOn());
    cell->setSwitchState(false, true);
    // Anything still pending has to run first, or a late call to the delegate would go unnoticed.
    ui::EventInjector::settle();
    EXPECT_FALSE(cell->isSwitchStateOn());
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ConfigurationCellTest, AFlipByTheUserReachesTheDelegateWithTheNewState)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto cell = ConfigurationCell::initWithReuseIdentifier("x", ConfigurationCell::Switch);
    cell->setTag(34);
    cell->setFrame({ 0, 100, 320, 44 });
    cell->setDelegate(delegate);
    window->addSubview(cell);
    cell->layoutIfNeeded();
    auto frame = cell->cellSwitch()->frame();
    // The switch's frame is relative to the row's content, but taps are given in window
    // coordinates, hence the added 100 for the row's own y. Horizontally the row starts at 0, so
    // midX, 231 + 79 / 2 = 270.5, can be used as it is.
    cg::Point centre { frame.midX(), 100 + frame.midY() };
    ui::EventInjector::tap(centre);
    ui::EventInjector::settle();
    ui::EventInjector::tap(centre);
    ui::EventInjector::settle();
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "34 on", "34 off" }));

    // Without a delegate the switch still moves.
    cell->setDelegate({});
    ui::EventInjector::tap(centre);
    ui::EventInjector::settle();
    // The two earlier taps left the switch off, so this third one turns it on, and the recorder's
    // list stays as it was.
    EXPECT_TRUE(cell->isSwitchStateOn());
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "34 on", "34 off" }));
}

} // namespace
