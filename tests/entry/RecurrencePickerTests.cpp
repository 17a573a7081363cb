/*
 * Checks a recurrence picker with four wheels, both when a stored rule is shown on it and when a
 * user turns a wheel. Each test starts from a fresh picker placed in the window by SetUp, with a
 * counter as its delegate. The tests compare the wheel texts, the title and the interval codes,
 * and the counter tells how often the picker reported a change.
 */
#include "EntryTest.h"

#include <entry/RecurrencePicker.h>

namespace {

using entry_test::EntryTest;

class Counter : public RecurrencePickerDelegate {
public:
    void recurrencePatternChanged() override { ++changes; }
    int changes { 0 };
};

class RecurrencePickerTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        picker = RecurrencePicker::initWithFrame();
        picker->setDelegate(&counter);
        window->addSubview(picker);
        window->layoutIfNeeded();
    }
    void TearDown() override
    {
        // The picker was given the address of counter, a member of this fixture, so the link is
        // cut before the window and the fixture go away.
        picker->setDelegate(nullptr);
        EntryTest::TearDown();
    }

    // Imitates a user's move in two steps: the wheel is set without animation, then the picker's
    // handler is called by hand, so one turn makes one report.
    void turn(int row, int component)
    {
        picker->repeatPicker()->selectRow(row, component, false);
        picker->pickerViewDidSelectRowInComponent(*picker->repeatPicker(), row, component);
    }

    [[nodiscard]] std::string shown() const
    {
        std::string text;
        // Joins the selected rows with bars. Wheels without a meaning for the current type show a
        // single space, hence "Varje|Dag| | ".
        for (int component = 0; component < 4; ++component)
            text += (component ? "|" : "") + picker->rowText(picker->repeatPicker()->selectedRowInComponent(component), component);
        return text;
    }

    Counter counter;
    std::shared_ptr<RecurrencePicker> picker;
};

TEST_F(RecurrencePickerTest, NewPickerIsEveryDay)
{
    EXPECT_EQ(shown(), "Varje|Dag| | ");
    EXPECT_EQ(picker->recurrenceTitle(), "Varje Dag");
    EXPECT_EQ(picker->pickerViewNumberOfRowsInComponent(*picker->repeatPicker(), 3), 1);
    // Column widths come from the localisation table.
    EXPECT_EQ(picker->pickerViewWidthForComponent(*picker->repeatPicker(), 1), 76);
}

TEST_F(RecurrencePickerTest, StoredRulesShowOnTheWheelsWithoutTellingTheDelegate)
{
    // Weekday positions count from Sunday as 1, so 2 is Måndag and 7 is Lördag.
    struct Case {
        int frequency, type, position;
        const char* shown;
    } cases[] = {
        { 1, 256, 2, "Varje|Vecka|på|Måndag" },
        { 1, 256, 1, "Varje|Vecka|på|Söndag" },
        { 1, 256, 7, "Varje|Vecka|på|Lördag" },
        { 3, 8, 31, "Var 3:e|Månad|den|31:a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        picker->setSelection(c.frequency, c.type, c.position);
        EXPECT_EQ(shown(), c.shown);
    }
    EXPECT_EQ(counter.changes, 0);
}

TEST_F(RecurrencePickerTest, TurningTheWheelsSetsTheCodesAndTellsOncePerMove)
{
    turn(1, 1);
    EXPECT_EQ(picker->intervalType(), 256u);
    EXPECT_EQ(picker->intervalPosition(), 2u);
    EXPECT_EQ(picker->pickerViewNumberOfRowsInComponent(*picker->repeatPicker(), 3), 7);
    // The weekday wheel starts on Monday while the codes start on Sunday: row 0 gives 2, row 4
    // gives 6 and the last row, 6, wraps to 1.
    turn(6, 3);
    EXPECT_EQ(picker->intervalPosition(), 1u); // Sunday
    turn(4, 3);
    EXPECT_EQ(picker->intervalPosition(), 6u); // Friday
    turn(1, 0);
    EXPECT_EQ(picker->recurrenceTitle(), "Varannan Vecka (Fredag)");
    turn(2, 1);
    EXPECT_EQ(picker->intervalType(), 8u);
    EXPECT_EQ(picker->intervalPosition(), 1u);
    EXPECT_EQ(picker->pickerViewNumberOfRowsInComponent(*picker->repeatPicker(), 3), 31);
    turn(30, 3);
    EXPECT_EQ(picker->intervalPosition(), 31u);
    EXPECT_EQ(picker->recurrenceTitle(), "Varannan Månad (31:a)");
    turn(0, 1);
    EXPECT_EQ(picker->intervalPosition(), 1u);
    // Seven calls of turn, seven reports; clearSelection below adds the eighth.
    EXPECT_EQ(counter.changes, 7);
    picker->clearSelection();
    EXPECT_EQ(picker->intervalPosition(), 0u);
    EXPECT_EQ(picker->intervalType(), 16u);
    EXPECT_EQ(counter.changes, 8);
}

} // namespace
