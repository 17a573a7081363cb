/*
 * Drives the row cells and the date and day pickers directly, without a form around them, and
 * reads back their icons, labels, limits and delegate calls. Setters are called in sequence on one
 * widget, so a later expectation often rests on the state left by earlier calls. The recorders are
 * locals declared before the widgets that point to them, and so outlive the test's own references
 * to those widgets.
 */
#include "EntryTest.h"

#include <entry/CustomDatePicker.h>
#include <entry/CustomDatePickerDelegate.h>
#include <entry/DayPicker.h>
#include <entry/EntryCell.h>
#include <entry/EntryCellNew.h>
#include <entry/StopPicker.h>
#include <uikit/Button.h>
#include <uikit/DatePicker.h>

namespace {

using entry_test::EntryTest;
using entry_test::local;

class EntryWidgetsTest : public EntryTest { };

TEST_F(EntryWidgetsTest, RowCellIconFollowsSelectionAndValue)
{
    auto cell = EntryCell::initWithStyle(ui::TableViewCellStyle::Default, "AddCell13");
    cell->setCellType(4);
    // The type is set twice on purpose: the second call must reuse the icon view, which the count
    // of subviews with the icon tag shows.
    cell->setCellType(4);
    int icons = 0;
    for (const auto& view : cell->contentView()->subviews())
        icons += view->tag() == EntryCell::kIconTag;
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(cell->iconName(), "cellimage_date.png");
    cell->setSelected(true, false);
    EXPECT_EQ(cell->iconName(), "cellimage_date_on.png");
    EXPECT_EQ(cell->iconColumn()->backgroundColor(), cg::Color::fromRGB255(165, 218, 109));
    cell->setSelected(false, false);
    EXPECT_EQ(cell->iconName(), "cellimage_date.png");
    cell->setHasValue(true);
    EXPECT_EQ(cell->iconName(), "cellimage_date.png"); // shown at the next refresh
    cell->setCellType(9);
    EXPECT_EQ(cell->iconName(), "cellimage_date.png");
    // A missing title reads back as empty text, so callers of cellTitle need not tell the two
    // apart.
    cell->setCellTitle(std::nullopt);
    EXPECT_EQ(cell->cellTitle(), "");
}

TEST_F(EntryWidgetsTest, AlternativeRowShowsItsValueOnlyInInputMode)
{
    class Delegate : public EntryCellDelegate {
    public:
        void didClearEntryCell(EntryCellNew&) override { ++cleared; }
        int cleared { 0 };
    } delegate;
    // Mode 0 has no value label even after a value is set, and it cannot be selected as first
    // responder, yet its clear button still reports to the delegate.
    auto plain = EntryCellNew::initWithMode(0, "a");
    plain->setDelegate(&delegate);
    plain->setCurrentValue("x");
    EXPECT_EQ(plain->cellLabel(), nullptr);
    plain->showFirstResponder();
    EXPECT_FALSE(plain->isSelected());
    plain->clearButtonPressed();
    EXPECT_EQ(delegate.cleared, 1);

    auto input = EntryCellNew::initWithMode(EntryCellNew::kInputMode, "b");
    input->setCurrentValue("100 kr");
    EXPECT_FALSE(input->clearButton()->isHidden());
    // Empty text counts as no value, so the clear button hides again.
    input->setCurrentValue("");
    EXPECT_TRUE(input->clearButton()->isHidden());
    input->showFirstResponder(); // no input view: nothing happens
    EXPECT_FALSE(input->isSelected());
    input->setCellType(8);
    EXPECT_EQ(input->iconName(), "cellimage_star.png");
}

TEST_F(EntryWidgetsTest, DateWheelsKeepTheirWindows)
{
    class Recorder : public CustomDatePickerDelegate {
    public:
        void customDatePicker(CustomDatePicker&, ns::Date date) override { dates.push_back(date); }
        void changedDate(int tag) override { tags.push_back(tag); }
        std::vector<ns::Date> dates;
        std::vector<int> tags;
    } recorder;
    auto wheel = CustomDatePicker::initWithFrame();
    wheel->setDelegate(&recorder);
    // The bounds are fixed dates, so they hold only while the test clock stays in the year they
    // were written for.
    EXPECT_EQ(wheel->datePicker()->minimumDate(), local(2024, 1, 1));
    EXPECT_EQ(wheel->datePicker()->maximumDate(), local(2028, 12, 31));
    // The upper bound follows from the lower one: it is the last day of the fourth year after it,
    // 2013 + 4 = 2017.
    wheel->setDateBoundries(local(2013, 3, 10), true);
    EXPECT_EQ(wheel->datePicker()->minimumDate(), local(2013, 3, 10));
    EXPECT_EQ(wheel->datePicker()->maximumDate(), local(2017, 12, 31));
    // setPickerDate moves the wheel silently while setDate tells the delegate, so exactly one date
    // has been heard after both.
    wheel->setPickerDate(local(2014, 5, 1));
    EXPECT_TRUE(recorder.dates.empty());
    wheel->setDate(local(2015, 6, 1), true);
    ASSERT_EQ(recorder.dates.size(), 1u);

    auto stop = StopPicker::initWithFrame();
    // The tag is what changedDate passes on, so a delegate shared by several pickers can tell
    // which one moved.
    stop->setTag(7);
    stop->setDelegate(&recorder);
    stop->setStartDate(local(2026, 12, 25));
    stop->initStopDates();
    EXPECT_EQ(stop->datePicker()->minimumDate(), local(2026, 12, 25));
    EXPECT_EQ(stop->datePicker()->maximumDate(), local(2028, 12, 31));
    // 1 January 2020 lies before the minimum, so the wheel must not end up earlier than the start
    // date.
    stop->datePicker()->setDate(local(2020, 1, 1));
    EXPECT_FALSE(stop->datePicker()->date() < local(2026, 12, 25));
    // Setting the date in code has not reported anything; the event stands in for a user turning
    // the wheel, which leaves a single 7 in the list.
    stop->datePicker()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_EQ(recorder.tags, std::vector<int>({ 7 }));

    auto days = DayPicker::initWithFrame();
    EXPECT_EQ(days->selectedDay(), 1u);
    EXPECT_EQ(days->days().size(), 31u);
    EXPECT_EQ(days->days()[30], "31:a");
    // Rows count from zero and days from one, so row 14 is day 15, just as index 30 above holds
    // day 31.
    days->pickerViewDidSelectRowInComponent(*days->pickerViewDay(), 14, 0);
    EXPECT_EQ(days->selectedDay(), 15u);
}

TEST_F(EntryWidgetsTest, EachWidgetNamesItselfInTheTree)
{
    const std::pair<std::shared_ptr<ui::View>, const char*> cases[] = {
        { EntryCell::initWithStyle(ui::TableViewCellStyle::Default, "AddCell13"), "EntryCell" },
        { EntryCellNew::initWithMode(0, "cell"), "EntryCellNew" },
        { CustomDatePicker::initWithFrame(), "CustomDatePicker" },
        { StopPicker::initWithFrame(), "StopPicker" },
        { DayPicker::initWithFrame(), "DayPicker" },
    };
    for (const auto& [view, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(view->className(), name);
        // rfind with position 0 can match only at the start of the text. The space after the name
        // keeps "EntryCell" from matching a description that begins with "EntryCellNew".
        EXPECT_EQ(view->describe().rfind(std::string(name) + " ", 0), 0u);
    }
}

} // namespace
