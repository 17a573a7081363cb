/*
 * Shows action sheets in the fixture's window and checks button indexes, layout, delegate calls,
 * keyboard answers and the drawn picture. A recording delegate turns its calls into strings in the
 * fixture's log, which takeLog hands over and empties, so a comparison covers what happened since
 * the previous one. A typical test shows a sheet, settles the slide, empties the log, injects a
 * tap or key, then settles again before looking for the end of the dismissal. Sheets keep
 * themselves on screen without the caller's reference, so tests dismiss what they have shown
 * before the next keys are sent.
 */
#include "ControllersTestSupport.h"

#include <uikit/ActionSheet.h>
#include <uikit/Button.h>
#include <uikit/PickerView.h>
#include <uikit/Toolbar.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;
using Log = std::vector<std::string>;

// Index and call name go into one string, so a single vector comparison checks the calls, their
// order and the button they were given.
class RecordingSheetDelegate : public ActionSheetDelegate {
public:
    explicit RecordingSheetDelegate(Log* log)
        : m_log(log)
    { }
    // Expected only when a tap or a key presses one of the sheet's own buttons;
    // dismissWithClickedButtonIndex goes straight to the willDismiss call.
    void actionSheetClickedButtonAtIndex(ActionSheet&, int index) override { m_log->push_back("clicked " + std::to_string(index)); }
    void willPresentActionSheet(ActionSheet&) override { m_log->push_back("willPresent"); }
    void didPresentActionSheet(ActionSheet&) override { m_log->push_back("didPresent"); }
    void actionSheetWillDismissWithButtonIndex(ActionSheet&, int index) override
    {
        m_log->push_back("willDismiss " + std::to_string(index));
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int index) override { m_log->push_back("didDismiss " + std::to_string(index)); }

private:
    // Borrowed, not owned: the log has to outlive the delegate.
    Log* m_log;
};

class ActionSheetTest : public ControllersTest {
protected:
    // The log is inherited, so it exists before this initializer takes its address and is
    // destroyed after this member.
    std::shared_ptr<RecordingSheetDelegate> delegate = std::make_shared<RecordingSheetDelegate>(&log);
};

TEST_F(ActionSheetTest, DestructiveComesFirstAndCancelLast)
{
    // One destructive, one other and one cancel title give the indexes 0, 1 and 2, whatever the
    // order of the arguments.
    auto sheet = ActionSheet::create("Uppdatera återkommande transaktion", delegate, "Avbryt", "Uppdatera alla", { "Uppdatera framtida" });
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Uppdatera framtida");

    // With no titles at all, each kind of button reports -1 rather than an index that could be
    // mistaken for a button.
    auto plain = ActionSheet::create("Välj datum", delegate);
    EXPECT_EQ(plain->numberOfButtons(), 0);
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->destructiveButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), -1);
}

TEST_F(ActionSheetTest, SlidesUpFromTheBottomAndTapsCallTheDelegateInOrder)
{
    auto sheet = ActionSheet::create("Uppdatera återkommande transaktion", delegate, "Avbryt", "Uppdatera alla", { "Uppdatera framtida" });
    sheet->showInView(window.get());
    // The will call comes from within showInView itself; the did call has to wait until the slide
    // has run.
    EXPECT_EQ(takeLog(), (Log { "willPresent" }));
    cg::Rect frame = sheet->frame();
    // The model frame already rests on the bottom edge, at 480, while the presentation layer is
    // still on its way. As y grows downwards, a larger presentation y means lower on the screen.
    EXPECT_EQ(frame.origin.y + frame.size.height, 480);
    EXPECT_GT(sheet->layer().presentation().position.y, sheet->center().y) << "still below its place";
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "didPresent" }));

    // Buttons top to bottom in index order, the cancel button set apart at the bottom.
    double destructiveY = sheet->buttonAtIndex(0)->frame().origin.y;
    double otherY = sheet->buttonAtIndex(1)->frame().origin.y;
    double cancelY = sheet->buttonAtIndex(2)->frame().origin.y;
    EXPECT_LT(destructiveY, otherY);
    // Compares distances between tops: the step from the other button to cancel has to be larger
    // than the step between the first two.
    EXPECT_GT(cancelY - otherY, otherY - destructiveY);

    // The sheet keeps itself while shown.
    auto cancel = sheet->buttonAtIndex(2);
    // Watches the sheet without holding it. After the reset only the sheet's own reference keeps
    // it alive, and the expiry checked below shows that this reference is given up after the
    // dismissal.
    std::weak_ptr<ActionSheet> weakSheet = sheet;
    sheet.reset();
    tapView(*cancel);
    // The click and the start of the dismissal are reported during the tap; didDismiss follows
    // only once the slide down is over.
    EXPECT_EQ(takeLog(), (Log { "clicked 2", "willDismiss 2" }));
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "didDismiss 2" }));
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_EQ(Application::sharedApplication().keyWindow(), window.get());
}

TEST_F(ActionSheetTest, HoldsAToolbarAndAWheelWhenItsBoundsAreGrown)
{
    // The date sheet: a title, no buttons, a toolbar and a wheel-sized view added by the caller,
    // bounds grown after showing so that both fit on screen.
    auto sheet = ActionSheet::create("Välj datum", delegate);
    int closes = 0;
    auto toolbar = Toolbar::create({ 0, 0, 320, 44 });
    toolbar->setBarStyle(BarStyle::Black);
    // The handler captures the sheet variable by reference. A copy of the shared pointer would
    // make a cycle, since the sheet holds the toolbar, the toolbar this item and the item its
    // handler.
    auto close = BarButtonItem::create("Välj", BarButtonItemStyle::Done, [&](BarButtonItem&) {
        ++closes;
        // The sheet has no buttons, so 0 names none; the number is simply passed on to the
        // delegate, which logs "willDismiss 0".
        sheet->dismissWithClickedButtonIndex(0, true);
    });
    // The flexible space takes up the spare width and pushes both items to the right, which is why
    // the last one ends at 314 of 320.
    toolbar->setItems({ BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace),
        BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered), close });
    // Starts where the 44 high toolbar ends and reaches down to 44 + 216 = 260 in the sheet. For
    // both views to be on screen, the sheet's top must therefore lie between 0 and 220.
    auto wheel = View::create({ 0, 44, 320, 216 });
    sheet->addSubview(toolbar);
    sheet->addSubview(wheel);
    sheet->showInView(window.get());
    sheet->setBounds({ 0, 0, 320, 480 });
    EventInjector::settle();

    // Converting to a null view gives positions comparable with the screen's edges, whatever the
    // sheet's own origin is.
    cg::Rect toolbarOnScreen = toolbar->convertRectToView(toolbar->bounds(), nullptr);
    cg::Rect wheelOnScreen = wheel->convertRectToView(wheel->bounds(), nullptr);
    EXPECT_GE(toolbarOnScreen.origin.y, 0);
    EXPECT_LE(wheelOnScreen.origin.y + wheelOnScreen.size.height, 480);
    EXPECT_EQ(wheelOnScreen.origin.y, toolbarOnScreen.origin.y + 44);
    // The toolbar's last item sits at the right end.
    EXPECT_EQ(close->view()->frame().origin.x + close->view()->frame().size.width, 314);

    takeLog();
    tapView(*close->view());
    EventInjector::settle();
    EXPECT_EQ(closes, 1);
    // No "clicked" entry: the press was on a toolbar item, and the sheet was dismissed by code.
    EXPECT_EQ(takeLog(), (Log { "willDismiss 0", "didDismiss 0" }));
    EXPECT_FALSE(sheet->isVisible());
}

// Escape answers the sheet in front: its cancel button, or the cancel item of a toolbar the
// caller put on it (the date sheet's), as a tap would.
TEST_F(ActionSheetTest, EscapePressesTheCancelButtonOrTheToolbarsCancelItem)
{
    // Without other buttons the destructive one is 0 and cancel is 1, hence the 1 in the expected
    // log.
    auto choice = ActionSheet::create("Radera?", delegate, "Avbryt", "Radera", {});
    choice->showInView(window.get());
    EventInjector::settle();
    takeLog();
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "clicked 1", "willDismiss 1", "didDismiss 1" }));
    // A sheet left up would answer the next keys.
    choice->dismissWithClickedButtonIndex(0, false);

    auto dates = ActionSheet::create("Välj datum", delegate);
    int cancels = 0;
    auto cancel = BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered, [&](BarButtonItem&) {
        ++cancels;
        dates->dismissWithClickedButtonIndex(0, true);
    });
    // Ties Escape to this item, which lets a sheet without a cancel button of its own be answered
    // by the key.
    cancel->setKeyEquivalent(Key::Escape);
    auto toolbar = Toolbar::create({ 0, 0, 320, 44 });
    toolbar->setItems({ BarButtonItem::createWithSystemItem(BarButtonSystemItem::FlexibleSpace), cancel });
    dates->addSubview(toolbar);
    dates->showInView(window.get());
    dates->setBounds({ 0, 0, 320, 260 });
    EventInjector::settle();
    // Return must leave the cancel item alone; the count is checked before Escape so that the two
    // keys can't be confused.
    EventInjector::key(Key::Return);
    EXPECT_EQ(cancels, 0);
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dates->isVisible());
    // Needed when the checks above fail: EXPECT lets the test go on, and a sheet still up would
    // take keys meant for others.
    dates->dismissWithClickedButtonIndex(0, false);
}

// Return presses the sheet's first choice, as an alert's default button; a sheet with a
// destructive button is never confirmed by Return: it presses the cancel button, or nothing.
TEST_F(ActionSheetTest, ReturnPressesTheFirstChoiceUnlessTheSheetIsDestructive)
{
    // An empty pressed means that Return must cause no delegate call and leave the sheet up.
    // Otherwise it is an index in the sheet's own numbering.
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::optional<std::string> destructive;
        std::vector<std::string> others;
        std::optional<int> pressed;
    };
    // In the third case "Radera utkast" is 0, "Spara utkast" 1 and "Avbryt" 2, so Return has to
    // report 2. Without a destructive button the others start at 0, so the first case reports 0.
    const Case cases[] = {
        { "choices and cancel: the first choice", "Avbryt", std::nullopt, { "Spara utkast", "Skicka" }, 0 },
        { "a lone cancel button: it", "Avbryt", std::nullopt, {}, 0 },
        { "destructive, other and cancel: cancel", "Avbryt", "Radera utkast", { "Spara utkast" }, 2 },
        { "destructive and cancel: cancel", "Avbryt", "Radera", {}, 1 },
        { "destructive without cancel: nothing", std::nullopt, "Radera", { "Behåll" }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = ActionSheet::create("Utkast", delegate, c.cancel, c.destructive, c.others);
        sheet->showInView(window.get());
        EventInjector::settle();
        takeLog();
        EventInjector::key(Key::Return);
        EventInjector::settle();
        if (c.pressed) {
            std::string index = std::to_string(*c.pressed);
            EXPECT_EQ(takeLog(), (Log { "clicked " + index, "willDismiss " + index, "didDismiss " + index }));
        } else {
            EXPECT_EQ(takeLog(), Log {});
            EXPECT_TRUE(sheet->isVisible());
        }
        // A sheet left up would answer the next case's key.
        sheet->dismissWithClickedButtonIndex(0, false);
        // Drops what the clean-up dismissal may have logged, as the delegate and its log are
        // shared by all the cases.
        takeLog();
    }
}

// Wheels the caller put on a sheet (the first day of the month's) turn by the keys that turn a
// form's wheels, with nothing else taking the focus; Tab and Shift+Tab frame the next and the
// previous wheel as Right and Left do.
TEST_F(ActionSheetTest, TheKeysTurnTheWheelsOnASheet)
{
    // Two wheels of 31 rows. Rows count from 0 and titles from 1, so the row numbers compared
    // below are one less than the day shown.
    class Days : public PickerViewDataSource, public PickerViewDelegate {
    public:
        int numberOfComponentsInPickerView(PickerView&) override { return 2; }
        int pickerViewNumberOfRowsInComponent(PickerView&, int) override { return 31; }
        std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int row, int) override { return std::to_string(row + 1); }
    };
    Days days;
    auto sheet = ActionSheet::create("Välj dag", delegate);
    auto picker = PickerView::create({ 0, 44, 320, 216 });
    picker->setDataSource(&days);
    picker->setDelegate(&days);
    sheet->addSubview(picker);
    sheet->showInView(window.get());
    sheet->setBounds({ 0, 0, 320, 480 });
    EventInjector::settle();

    // The rows of both wheels and the framed wheel after each key.
    auto state = [&] {
        return std::to_string(picker->selectedRowInComponent(0)) + " " + std::to_string(picker->selectedRowInComponent(1)) + " @"
            + std::to_string(picker->focusedComponent());
    };
    // The steps build on each other, so their order matters. Two Downs and an Up leave the first
    // wheel on row 1, Right moves the frame, and Down then turns only the second wheel.
    const std::pair<Key, const char*> steps[] = {
        { Key::Down, "1 0 @0" },
        { Key::Down, "2 0 @0" },
        { Key::Up, "1 0 @0" },
        { Key::Right, "1 0 @1" },
        { Key::Down, "1 1 @1" },
        { Key::BackTab, "1 1 @0" },
        { Key::Up, "0 1 @0" },
        { Key::Tab, "0 1 @1" },
        { Key::Down, "0 2 @1" },
    };
    for (const auto& [key, expected] : steps) {
        EventInjector::key(key);
        EventInjector::settle();
        EXPECT_EQ(state(), expected);
    }
    EventInjector::key(Key::PageDown);
    EventInjector::settle();
    // The second wheel stood on row 2 after the steps; a single row would give 3, so anything
    // above that is a larger jump.
    EXPECT_GT(picker->selectedRowInComponent(1), 3) << "a page turns more than a row";
    EXPECT_TRUE(picker->showsKeyboardFocus());
    sheet->dismissWithClickedButtonIndex(0, false);
    // The picker was given plain addresses of a local object, so they are cleared before that
    // object goes, in case something still holds the picker.
    picker->setDataSource(nullptr);
    picker->setDelegate(nullptr);
}

TEST_F(ActionSheetTest, DrawnSheet)
{
    auto sheet = ActionSheet::create("Uppdatera återkommande transaktion", {}, "Avbryt", "Uppdatera alla", { "Uppdatera framtida" });
    sheet->showInView(window.get());
    EventInjector::settle();
    // Settled first, since a frame taken during the slide would show the sheet at some height in
    // between.
    controllers_test::expectMatchesReference(*Application::sharedApplication().renderFrame(), "action-sheet");
    sheet->dismissWithClickedButtonIndex(2, false);
}

} // namespace
