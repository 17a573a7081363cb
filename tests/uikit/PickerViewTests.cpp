#include <uikit/PickerView.h>

#include <functional>
#include <string>
#include <vector>

#include <uikit/Application.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>

#include "TablesTestSupport.h"

namespace {

using ui::PickerView;

class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    std::vector<int> rows { 30, 5 };
    std::vector<std::string> log;
    bool customViews { false };
    int viewsMade { 0 };
    int reused { 0 };

    int numberOfComponentsInPickerView(PickerView&) override { return static_cast<int>(rows.size()); }
    int pickerViewNumberOfRowsInComponent(PickerView&, int component) override { return rows[static_cast<std::size_t>(component)]; }
    std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int row, int component) override
    {
        return (component == 0 ? "Rad " : "Val ") + std::to_string(row);
    }
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(PickerView& picker, int row, int component,
        std::shared_ptr<ui::View> reusing) override
    {
        if (!customViews)
            return nullptr;
        auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
        if (label) {
            ++reused;
        } else {
            ++viewsMade;
            cg::Size size = picker.rowSizeForComponent(component);
            label = ui::Label::create({ 10, 0, size.width - 20, size.height });
        }
        label->setText("#" + std::to_string(row));
        return label;
    }
    std::optional<double> pickerViewWidthForComponent(PickerView&, int component) override { return component == 0 ? 180.0 : 100.0; }
    void pickerViewDidSelectRowInComponent(PickerView&, int row, int component) override
    {
        log.push_back(std::to_string(row) + " in " + std::to_string(component));
    }
};

class PickerViewTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        picker = PickerView::create({ 0, 100, 0, 0 });
        picker->setShowsSelectionIndicator(true);
    }
    void TearDown() override
    {
        picker->setDataSource(nullptr);
        picker->setDelegate(nullptr);
        tables_test::TablesTest::TearDown();
    }
    void show()
    {
        picker->setDataSource(&wheels);
        picker->setDelegate(&wheels);
        window->addSubview(picker);
        picker->layoutIfNeeded();
    }
    // The centre of a component's row `offset` rows below the bar, in window points.
    cg::Point rowPoint(int component, int offset) const
    {
        cg::Rect wheel = picker->frameOfComponent(component);
        return { wheel.origin.x + wheel.size.width / 2, 100 + PickerView::kHeight / 2 + offset * PickerView::kDefaultRowHeight };
    }
    bool restsOnRow(int component) const { return picker->selectedRowInComponent(component) >= 0; }
    // The picker's wheels, left to right.
    std::vector<std::shared_ptr<ui::ScrollView>> wheelViews() const
    {
        std::vector<std::shared_ptr<ui::ScrollView>> views;
        for (const auto& subview : picker->subviews())
            if (auto wheel = std::dynamic_pointer_cast<ui::ScrollView>(subview))
                views.push_back(wheel);
        return views;
    }

    Wheels wheels;
    std::shared_ptr<PickerView> picker;
};

TEST_F(PickerViewTest, StandardSizeWidthsAndRowSizes)
{
    show();
    EXPECT_EQ(picker->frame(), (cg::Rect { 0, 100, 320, 216 }));
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->rowSizeForComponent(0), (cg::Size { 180, 44 }));
    // Components stand side by side, centred, 5 points apart.
    EXPECT_EQ(picker->frameOfComponent(0).origin.x, 18);
    EXPECT_EQ(picker->frameOfComponent(1).origin.x, 203);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    auto label = std::dynamic_pointer_cast<ui::Label>(picker->viewForRowForComponent(1, 0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Rad 1");
    EXPECT_EQ(picker->viewForRowForComponent(20, 0), nullptr) << "rows out of sight have no view";
}

TEST_F(PickerViewTest, DraggedWheelSettlesOnARowAndReportsOnce)
{
    show();
    cg::Point start = rowPoint(0, 0);
    struct Case {
        const char* name;
        double distance;
        double seconds;
        int atLeast;
    };
    for (auto [name, distance, seconds, atLeast] : { Case { "slow", 100, 1.0, 2 }, Case { "fling", 160, 0.1, 5 } }) {
        SCOPED_TRACE(name);
        wheels.log.clear();
        int before = picker->selectedRowInComponent(0);
        ui::EventInjector::drag(start, { start.x, start.y - distance }, seconds);
        ui::EventInjector::wait(3); // wheels move on the scroll view's timer
        int row = picker->selectedRowInComponent(0);
        EXPECT_GE(row - before, atLeast);
        ASSERT_EQ(wheels.log.size(), 1u);
        EXPECT_EQ(wheels.log[0], std::to_string(row) + " in 0");
        // At rest the row stands exactly under the bar.
        auto view = picker->viewForRowForComponent(row, 0);
        ASSERT_TRUE(view);
        cg::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_NEAR(inWindow.origin.y + inWindow.size.height / 2, start.y, 0.01);
        EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    }
    // A drag past the end springs back to the last row.
    wheels.log.clear();
    ui::EventInjector::drag(start, { start.x, start.y - 400 }, 0.05);
    ui::EventInjector::drag(start, { start.x, start.y - 400 }, 0.05);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_EQ(picker->selectedRowInComponent(0), 29);
    EXPECT_FALSE(wheels.log.empty());
    EXPECT_EQ(wheels.log.back(), "29 in 0");
}

TEST_F(PickerViewTest, TapTurnsTheWheelToTheRowAndCodeSelectionTellsNobody)
{
    show();
    ui::EventInjector::tap(rowPoint(1, 1));
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    EXPECT_EQ(wheels.log, (std::vector<std::string> { "1 in 1" }));

    wheels.log.clear();
    picker->selectRow(4, 1, true);
    EXPECT_EQ(picker->selectedRowInComponent(1), 4);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    picker->selectRow(99, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 29);
    EXPECT_TRUE(wheels.log.empty());
    // A tap on the row already under the bar changes nothing and reports nothing.
    ui::EventInjector::tap(rowPoint(1, 0));
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_TRUE(wheels.log.empty());
}

// However a finger stops a turning wheel, the wheel comes to rest on a whole row under the bar and
// that row is the one the delegate heard last (or, with no report, the one it started on).
TEST_F(PickerViewTest, AFingerThatStopsATurningWheelLeavesItOnTheRowItReports)
{
    show();
    auto& application = ui::Application::sharedApplication();
    cg::Point bar = rowPoint(0, 0);
    struct Case {
        const char* name;
        std::function<void()> gesture;
    };
    const Case cases[] = {
        { "a slow drag of 1.27 rows, then two taps at once",
            [&] {
                ui::EventInjector::drag(bar, { bar.x, bar.y - 56 }, 1.0);
                ui::EventInjector::tap(bar);
                ui::EventInjector::tap(bar);
            } },
        { "a fling caught by a tap",
            [&] {
                ui::EventInjector::drag(bar, { bar.x, bar.y - 160 }, 0.1);
                ui::EventInjector::wait(0.2);
                ui::EventInjector::tap(bar);
            } },
        { "a tap's turn caught by a second tap",
            [&] {
                ui::EventInjector::tap(rowPoint(0, 2));
                ui::EventInjector::tap(bar);
            } },
        { "a mouse wheel's turn caught by a tap",
            [&] {
                ui::EventInjector::wheel(bar, 3);
                ui::EventInjector::tap(bar);
            } },
        { "a fling caught by a finger whose touch is then cancelled",
            [&] {
                ui::EventInjector::drag(bar, { bar.x, bar.y - 160 }, 0.1);
                ui::EventInjector::wait(0.2);
                application.sendTouch(ui::TouchPhase::Began, bar);
                application.sendTouch(ui::TouchPhase::Cancelled, bar);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->selectRow(0, 0, false);
        ui::EventInjector::settle();
        wheels.log.clear();
        c.gesture();
        ui::EventInjector::settle();
        int row = picker->selectedRowInComponent(0);
        std::string reported = wheels.log.empty() ? "0 in 0" : wheels.log.back();
        EXPECT_EQ(reported, std::to_string(row) + " in 0");
        auto view = picker->viewForRowForComponent(row, 0);
        EXPECT_TRUE(view);
        if (!view)
            continue;
        cg::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_NEAR(inWindow.origin.y + inWindow.size.height / 2, bar.y, 0.01) << "the row stands under the bar";
    }
}

// A wheel turned from code while it still turns by itself (as a date's wheels are when another
// of them comes to rest) stops on the row the code chose, in the window or out of it, and the
// user's turn it replaced is not reported.
TEST_F(PickerViewTest, AWheelSelectedFromCodeWhileItTurnsRestsOnThatRow)
{
    show();
    struct Case {
        const char* name;
        bool fling; // else a tap's turn
        bool inWindow;
        bool animated;
    };
    const Case cases[] = {
        { "a tap's turn, in the window, at once", false, true, false },
        { "a tap's turn, out of the window, animated", false, false, true },
        { "a tap's turn, out of the window, at once", false, false, false },
        { "a fling, in the window, animated", true, true, true },
        { "a fling, in the window, at once", true, true, false },
        { "a fling, out of the window, at once", true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!picker->window())
            window->addSubview(picker);
        picker->selectRow(0, 0, false);
        ui::EventInjector::settle();
        wheels.log.clear();
        cg::Point bar = rowPoint(0, 0);
        if (c.fling)
            ui::EventInjector::drag(bar, { bar.x, bar.y - 160 }, 0.1);
        else
            ui::EventInjector::tap(rowPoint(0, 2));
        ASSERT_TRUE(ui::ScrollView::anyInMotion());
        if (!c.inWindow)
            picker->removeFromSuperview();
        picker->selectRow(7, 0, c.animated);
        ui::EventInjector::settle();
        EXPECT_EQ(picker->selectedRowInComponent(0), 7);
        EXPECT_TRUE(wheels.log.empty());
        auto view = picker->viewForRowForComponent(7, 0);
        EXPECT_TRUE(view);
        if (!view)
            continue;
        cg::Rect inPicker = view->convertRectToView(view->bounds(), picker.get());
        EXPECT_NEAR(inPicker.origin.y + inPicker.size.height / 2, PickerView::kHeight / 2, 0.01) << "the row stands under the bar";
    }
    if (!picker->window())
        window->addSubview(picker);
}

// A finger that catches a turning wheel holds it where it is for as long as it rests there (the
// wheel does not turn on to a row under it); lifted, the wheel comes to rest on a whole row that
// it reports.
TEST_F(PickerViewTest, AFingerThatCatchesATurningWheelHoldsItStill)
{
    show();
    auto& application = ui::Application::sharedApplication();
    const auto wheel = wheelViews().at(0);
    cg::Point bar = rowPoint(0, 0);
    struct Case {
        const char* name;
        std::function<void()> turn;
    };
    const Case cases[] = {
        { "a fling",
            [&] {
                ui::EventInjector::drag(bar, { bar.x, bar.y - 160 }, 0.1);
            } },
        { "a slow drag let go between two rows",
            [&] {
                ui::EventInjector::drag(bar, { bar.x, bar.y - 56 }, 1.0);
            } },
        { "a tap's turn", [&] { ui::EventInjector::tap(rowPoint(0, 2)); } },
        { "a mouse wheel's turn", [&] { ui::EventInjector::wheel(bar, 3); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->selectRow(0, 0, false);
        ui::EventInjector::settle();
        wheels.log.clear();
        c.turn();
        ui::EventInjector::wait(0.05);
        ASSERT_TRUE(wheel->isDecelerating() || wheel->isScrollAnimating());
        application.sendTouch(ui::TouchPhase::Began, bar);
        const double caught = wheel->contentOffset().y;
        ui::EventInjector::wait(0.3);
        EXPECT_EQ(wheel->contentOffset().y, caught) << "the wheel moved under the finger";
        EXPECT_FALSE(ui::ScrollView::anyInMotion());
        application.sendTouch(ui::TouchPhase::Ended, bar);
        ui::EventInjector::settle();
        int row = picker->selectedRowInComponent(0);
        EXPECT_NEAR(wheel->contentOffset().y, row * PickerView::kDefaultRowHeight - wheel->contentInset().top, 0.01) << "on a whole row";
        std::string reported = wheels.log.empty() ? "0 in 0" : wheels.log.back();
        EXPECT_EQ(reported, std::to_string(row) + " in 0");
    }
}

TEST_F(PickerViewTest, MouseWheelTurnsAWheelOneRowPerNotchAndReportsWhereItRests)
{
    show();
    struct Case {
        const char* name;
        int component;
        // Notches over the wheel, each turn left to come to rest unless the next follows at once.
        std::vector<int> notches;
        bool atOnce;
        int row;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { "a notch toward the user turns to the next row", 0, { 1 }, false, 1, { "1 in 0" } },
        { "each notch one row, each rest reported", 0, { 1, 1, 1 }, false, 3, { "1 in 0", "2 in 0", "3 in 0" } },
        { "notches while it turns count from the row it turns to", 0, { 2, 1 }, true, 3, { "3 in 0" } },
        { "a notch away from the user turns back", 0, { 3, -1 }, false, 2, { "3 in 0", "2 in 0" } },
        { "a notch and a notch back at once leave it where it was", 0, { 1, -1 }, true, 0, {} },
        { "before the first row nothing turns", 0, { -1 }, false, 0, {} },
        { "the last row stops the wheel", 1, { 9 }, false, 4, { "4 in 1" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        picker->selectRow(0, test.component, false);
        wheels.log.clear();
        cg::Point over = rowPoint(test.component, 0);
        for (int notches : test.notches) {
            ui::EventInjector::wheel(over, notches);
            if (!test.atOnce)
                ui::EventInjector::settle();
        }
        ui::EventInjector::settle();
        EXPECT_EQ(picker->selectedRowInComponent(test.component), test.row);
        EXPECT_EQ(wheels.log, test.log);
        // At rest the row stands exactly under the bar.
        auto view = picker->viewForRowForComponent(test.row, test.component);
        ASSERT_TRUE(view);
        cg::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_NEAR(inWindow.origin.y + inWindow.size.height / 2, over.y, 0.01);
    }
}

// A responder whose input view holds the picker, as a form's row with its wheels.
class PickerRow : public ui::View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    std::shared_ptr<ui::View> inputView() const override { return input; }
    bool keyPressed(ui::Key key) override
    {
        passedOn.push_back(key);
        return true;
    }
    std::shared_ptr<ui::View> input = ui::View::create({ 0, 0, 320, PickerView::kHeight });
    std::vector<ui::Key> passedOn;
};

// Wheels brought up by Tab (a form walking its rows) frame their focused wheel at once, so that
// the keyboard's place shows before the first turn; wheels brought up by a click show no frame.
TEST_F(PickerViewTest, WheelsReachedByTabShowTheKeyboardsPlaceAtOnce)
{
    picker->setDataSource(&wheels);
    picker->setDelegate(&wheels);
    auto row = std::make_shared<PickerRow>(cg::Rect { 0, 44, 320, 44 });
    picker->setFrame({ 0, 0, 320, PickerView::kHeight });
    row->input->addSubview(picker);
    window->addSubview(row);
    // The row before it, which hands the focus on by Tab as a form's row does.
    class TabbingRow : public ui::View {
    public:
        using View::View;
        bool canBecomeFirstResponder() const override { return true; }
        bool keyPressed(ui::Key key) override { return key == ui::Key::Tab && next->becomeFirstResponder(); }
        ui::View* next { nullptr };
    };
    auto before = std::make_shared<TabbingRow>(cg::Rect { 0, 0, 320, 44 });
    before->next = row.get();
    window->addSubview(before);

    ASSERT_TRUE(row->becomeFirstResponder());
    ui::EventInjector::settle();
    EXPECT_FALSE(picker->showsKeyboardFocus()) << "brought up by code or a click: no frame";
    ASSERT_TRUE(before->becomeFirstResponder());
    ui::EventInjector::key(ui::Key::Tab);
    ASSERT_TRUE(row->isFirstResponder());
    EXPECT_TRUE(picker->showsKeyboardFocus());
    EXPECT_EQ(picker->focusedComponent(), 0);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0) << "framed, not turned";
    EXPECT_TRUE(wheels.log.empty());
}

// While the picker is the input view in front, Up and Down turn the focused wheel a row, Page Up
// and Page Down the rows in sight but one, at once and reported as a user's turn; Left and Right
// move the focus between wheels; a key's turn while the mouse wheel turns it counts from the
// row that turn aims at. Return puts the picker away; other keys go on to the first responder.
TEST_F(PickerViewTest, KeysTurnTheFocusedWheelOfTheInputViewAsAUserDoes)
{
    using ui::Key;
    picker->setDataSource(&wheels);
    picker->setDelegate(&wheels);
    auto row = std::make_shared<PickerRow>(cg::Rect { 0, 0, 320, 44 });
    picker->setFrame({ 0, 0, 320, PickerView::kHeight });
    row->input->addSubview(picker);
    window->addSubview(row);
    ASSERT_TRUE(row->becomeFirstResponder());
    ui::EventInjector::settle();
    EXPECT_FALSE(picker->showsKeyboardFocus());
    // The screen point under the bar on a wheel of the picker, up in the input panel.
    auto underTheBar = [&](int component) {
        cg::Rect wheel = picker->frameOfComponent(component);
        cg::Point inWindow = picker->convertPointToView({ wheel.midX(), PickerView::kHeight / 2 }, nullptr);
        return picker->window()->convertPointFromWindowToScreen(inWindow);
    };

    struct Case {
        const char* name;
        std::vector<int> mouseNotches;
        std::vector<Key> keys;
        std::vector<int> rows;
        std::vector<std::string> log;
        int focused;
    };
    const Case cases[] = {
        { "Down turns the first wheel a row", {}, { Key::Down }, { 1, 0 }, { "1 in 0" }, 0 },
        { "Down, Down, Up: each turn reported", {}, { Key::Down, Key::Down, Key::Up }, { 1, 0 }, { "1 in 0", "2 in 0", "1 in 0" }, 0 },
        { "Up at the first row turns nothing", {}, { Key::Up }, { 0, 0 }, {}, 0 },
        { "Page Down turns the rows in sight but one", {}, { Key::PageDown }, { 3, 0 }, { "3 in 0" }, 0 },
        { "Page Up comes back", {}, { Key::PageDown, Key::PageDown, Key::PageUp }, { 3, 0 }, { "3 in 0", "6 in 0", "3 in 0" }, 0 },
        { "Right moves the focus to the next wheel", {}, { Key::Right, Key::Down }, { 0, 1 }, { "1 in 1" }, 1 },
        { "Right at the last wheel keeps it", {}, { Key::Right, Key::Right, Key::Down }, { 0, 1 }, { "1 in 1" }, 1 },
        { "the last row stops the wheel", {}, { Key::Right, Key::PageDown, Key::PageDown }, { 0, 4 }, { "3 in 1", "4 in 1" }, 1 },
        { "Left brings the focus back", {}, { Key::Right, Key::Left, Key::Down }, { 1, 0 }, { "1 in 0" }, 0 },
        { "a key during a mouse turn counts from its row", { 2 }, { Key::Down }, { 3, 0 }, { "3 in 0" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->selectRow(0, 0, false);
        picker->selectRow(0, 1, false);
        ui::EventInjector::key(Key::Left); // the focus back on the first wheel
        wheels.log.clear();
        for (int notches : c.mouseNotches)
            ui::EventInjector::wheel(underTheBar(0), notches);
        for (Key key : c.keys)
            ui::EventInjector::key(key);
        // Reported at once, before anything else can look.
        EXPECT_EQ(wheels.log, c.log);
        EXPECT_EQ(picker->selectedRowInComponent(0), c.rows[0]);
        EXPECT_EQ(picker->selectedRowInComponent(1), c.rows[1]);
        EXPECT_EQ(picker->focusedComponent(), c.focused);
        ui::EventInjector::settle();
        EXPECT_EQ(wheels.log, c.log) << "nothing more when the wheels come to rest";
        EXPECT_EQ(picker->selectedRowInComponent(0), c.rows[0]);
    }
    EXPECT_TRUE(row->passedOn.empty());
    EXPECT_TRUE(picker->showsKeyboardFocus());
    // A finger on a wheel takes the focus there, and the keyboard's mark goes.
    ui::EventInjector::tap(underTheBar(1));
    ui::EventInjector::settle();
    EXPECT_EQ(picker->focusedComponent(), 1);
    EXPECT_FALSE(picker->showsKeyboardFocus());

    ui::EventInjector::key(Key::Save);
    EXPECT_EQ(row->passedOn, (std::vector<Key> { Key::Save })) << "not the picker's: the first responder's";
    ui::EventInjector::key(Key::Return);
    EXPECT_FALSE(row->isFirstResponder()) << "Return puts the wheels away";
    EXPECT_EQ(row->passedOn, (std::vector<Key> { Key::Save }));
}

TEST_F(PickerViewTest, ReloadKeepsTheSelectionWithinTheRowsAndEmptyWheelsSelectNothing)
{
    show();
    picker->selectRow(4, 1, false);
    wheels.rows[1] = 3;
    picker->reloadComponent(1);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    wheels.rows[1] = 0;
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(1), -1);
    EXPECT_EQ(picker->selectedRowInComponent(7), -1);
    wheels.rows = { 12, 3, 1 };
    picker->reloadAllComponents();
    EXPECT_EQ(picker->numberOfComponents(), 3);
}

// Two wheels where the right one lists the children of the left one's row, as a form's
// category wheels do: when the left wheel comes to rest, the right one is reloaded and turned to
// its first row; when the right one comes to rest, its row is chosen. `chosen` is what the form
// would save.
class ParentAndChildWheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    std::pair<int, int> chosen { 0, 0 };
    int reloadsUnderAFinger { 0 };
    std::shared_ptr<ui::ScrollView> rightWheel;

    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(PickerView& picker, int component) override
    {
        return component == 0 ? 12 : 4 + std::max(0, picker.selectedRowInComponent(0)) % 5;
    }
    void pickerViewDidSelectRowInComponent(PickerView& picker, int row, int component) override
    {
        if (component == 0) {
            chosen = { row, 0 };
            if (rightWheel && rightWheel->isTracking())
                ++reloadsUnderAFinger;
            picker.reloadComponent(1);
            picker.selectRow(0, 1, true);
        } else {
            chosen = { picker.selectedRowInComponent(0), row };
        }
    }
};

// The right wheel is reloaded as the left one settles while a finger holds the right one. The
// finger keeps turning it, and at rest the wheels show what was chosen.
TEST_F(PickerViewTest, AWheelReloadedUnderTheFingerKeepsTheDragAndRestsOnWhatWasChosen)
{
    struct Case {
        const char* name;
        // Whether the finger rests on the right wheel until the left one has settled.
        bool restFirst;
        // Points a frame the finger moves, and frames it moves after the reload.
        double step;
        int framesAfterReload;
    };
    const Case cases[] = {
        { "dragged slowly while the left wheel settles", false, -1.5, 60 },
        { "dragged back past its first row", false, 2, 60 },
        { "held still while the left wheel settles, then dragged", true, -1.5, 60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParentAndChildWheels family;
        picker = PickerView::create({ 0, 100, 0, 0 });
        picker->setDataSource(&family);
        picker->setDelegate(&family);
        window->addSubview(picker);
        picker->layoutIfNeeded();
        const auto wheelViews = this->wheelViews();
        ASSERT_EQ(wheelViews.size(), 2u);
        family.rightWheel = wheelViews[1];
        auto checkWheels = [&] {
            for (const auto& wheel : wheelViews)
                wheel->assertInvariants();
        };

        // A flick sets the left wheel spinning; the finger then goes to the right wheel and,
        // frame by frame, rests or moves until the left wheel has come to rest, then moves on.
        ui::EventInjector::drag(rowPoint(0, 0), { rowPoint(0, 0).x, rowPoint(0, 0).y - 150 }, 0.1);
        ASSERT_TRUE(wheelViews[0]->isDecelerating());
        auto& application = ui::Application::sharedApplication();
        cg::Point from = rowPoint(1, 0);
        cg::Point at = from;
        application.sendTouch(ui::TouchPhase::Began, from);
        for (int frame = 0, after = 0; after < c.framesAfterReload; ++frame) {
            ASSERT_LT(frame, 60 * 20) << "the left wheel never came to rest";
            ui::EventInjector::wait(1.0 / 60);
            bool reloaded = family.reloadsUnderAFinger > 0;
            if (reloaded)
                ++after;
            if (reloaded || !c.restFirst) {
                at.y += c.step;
                application.sendTouch(ui::TouchPhase::Moved, at);
            }
            checkWheels();
        }
        application.sendTouch(ui::TouchPhase::Ended, at);
        ui::EventInjector::settle();
        checkWheels();
        EXPECT_EQ(family.chosen, (std::pair { picker->selectedRowInComponent(0), picker->selectedRowInComponent(1) }));
        // What the right wheel shows under the bar is its selected row.
        int row = picker->selectedRowInComponent(1);
        auto view = picker->viewForRowForComponent(row, 1);
        ASSERT_TRUE(view);
        cg::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_NEAR(inWindow.origin.y + inWindow.size.height / 2, from.y, 0.01);
        picker->removeFromSuperview();
        picker->setDataSource(nullptr);
        picker->setDelegate(nullptr);
    }
}

TEST_F(PickerViewTest, DelegateViewsAreReusedWhileSpinning)
{
    wheels.customViews = true;
    wheels.rows = { 1000, 5 };
    show();
    int madeAtStart = wheels.viewsMade;
    cg::Point start = rowPoint(0, 0);
    for (int i = 0; i < 5; ++i)
        ui::EventInjector::drag(start, { start.x, start.y - 150 }, 0.1);
    ui::EventInjector::wait(3); // wheels move on the scroll view's timer
    EXPECT_GT(picker->selectedRowInComponent(0), 20);
    EXPECT_GT(wheels.reused, 20);
    EXPECT_LE(wheels.viewsMade, madeAtStart + 8);
    int row = picker->selectedRowInComponent(0);
    auto label = std::dynamic_pointer_cast<ui::Label>(picker->viewForRowForComponent(row, 0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "#" + std::to_string(row));
}

TEST_F(PickerViewTest, DrawsTheWheels)
{
    show();
    picker->selectRow(3, 0, false);
    picker->selectRow(2, 1, false);
    tables_test::expectMatchesReference(*tables_test::renderView(*picker), "picker");
}

} // namespace
