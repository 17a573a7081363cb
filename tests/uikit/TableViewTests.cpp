/*
 * Drives table views with touches, keys, wheel turns and direct calls, and checks the cells shown,
 * the geometry, the delegate calls and the drawing. A data source that can double as delegate
 * holds the rows; a test changes those rows first, then tells the table, and compares cells and
 * frames once animations have settled and layout has run. The order of delegate calls is compared
 * through a log of strings. Tables are given bare pointers to their sources, so they are detached
 * before a source goes away. Cell widths and section views are tested with sources of their own.
 */
#include <uikit/TableView.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>
#include <uikit/Switch.h>
#include <uikit/TextField.h>

#include "TablesTestSupport.h"

namespace {

using ui::IndexPath;
using ui::TableView;
using ui::TableViewCell;
using ui::TableViewCellEditingStyle;

// Writes a path as section, dot, row, so { 2, 7 } becomes "2.7". The log entries and many failure
// messages use this form, and the tests spell out their expected entries by hand in it, so a
// change here has to be made in those strings as well.
std::string text(const IndexPath& path) { return std::to_string(path.section) + "." + std::to_string(path.row); }

// A table of named rows per section that logs every call that matters for order.
class Model : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The rows as the table is to see them. Nothing tells the table when this changes: a test has
    // to follow up with a reload or an update call, and until then the table's idea of its rows
    // and this one differ.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> log;
    std::vector<std::string> headerTitles;
    // Answers respondsToCommitEditingStyle. With false a swipe shows no delete button, and no
    // willBeginEditing is logged either.
    bool commits { true };
    // Answers respondsToMoveRowAtIndexPath. The reorder tests set it before they make the table
    // and turn editing on, so that the cells have a grip whose rectangle can be read.
    bool moves { false };
    int cellsMade { 0 };
    // With no value the table falls back on its own row height, 44 points in these tests. Touch
    // heights such as 22, 66 and 110 are the middles of rows 0, 1 and 2 at that height, in a plain
    // table without headers.
    std::optional<double> rowHeight;
    std::function<void(TableView&, const IndexPath&)> onCommit;
    // Takes the dragged row and the row the table proposes, and gives the row to land on. While it
    // is unset the proposal stands.
    std::function<IndexPath(const IndexPath&, const IndexPath&)> redirect;
    // Dresses each cell after its text is set (a switch, a selection style).
    std::function<void(TableViewCell&, const IndexPath&)> dress;
    std::function<void(TableView&, const IndexPath&)> onSelect;
    std::function<ui::TableViewCellEditingStyle(const IndexPath&)> styleFor;
    // What the data source does to the table after taking a move.
    std::function<void(TableView&)> afterMove;
    // What isEditing answered inside the last commit. A swipe's editing is over once the tap on
    // its button has been dealt with, so the value has to be caught in the callback; afterwards
    // the table already answers false.
    bool editingDuringCommit { false };

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int tableViewNumberOfRowsInSection(TableView&, int section) override
    {
        return static_cast<int>(sections[static_cast<std::size_t>(section)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        // A reused cell still carries the text of the row it showed before, and anything dress
        // added to it. That is why the text is set whether the cell is new or not, and why a dress
        // function has to set what it varies on each call, also back to the plain value. cellsMade
        // counts new cells alone, which is how a test sees that the table reuses them.
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = TableViewCell::create(ui::TableViewCellStyle::Default, "Row");
            ++cellsMade;
        }
        cell->textLabel()->setText(sections[path.section][path.row]);
        if (dress)
            dress(*cell, path);
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(TableView&, int section) override
    {
        // A section beyond the end of headerTitles gets an empty title instead of a read past the
        // vector, so a test that wants no headers leaves the vector empty.
        return static_cast<std::size_t>(section) < headerTitles.size() ? headerTitles[static_cast<std::size_t>(section)] : std::string {};
    }
    bool respondsToCommitEditingStyle() const override { return commits; }
    bool respondsToMoveRowAtIndexPath() const override { return moves; }
    void tableViewCommitEditingStyleForRowAtIndexPath(TableView& table, TableViewCellEditingStyle style, const IndexPath& path) override
    {
        // The entry is written before onCommit runs, so whatever the callback sets off comes after
        // it in the log. A style other than Delete is logged as an insert.
        log.push_back(std::string(style == TableViewCellEditingStyle::Delete ? "commitDelete " : "commitInsert ") + text(path));
        editingDuringCommit = table.isEditing();
        if (onCommit)
            onCommit(table, path);
    }
    void tableViewMoveRowAtIndexPathToIndexPath(TableView& table, const IndexPath& from, const IndexPath& to) override
    {
        log.push_back("move " + text(from) + " " + text(to));
        // The name is copied out before the erase, and the target row counts in the list as it is
        // after the erase. With A, B, C, D, Add and a move from 0 to 2, the erase leaves B, C, D,
        // Add and the insert gives B, C, A, D, Add. Inserting before erasing would land A at 1,
        // one place short.
        auto value = sections[from.section][from.row];
        sections[from.section].erase(sections[from.section].begin() + static_cast<long>(from.row));
        sections[to.section].insert(sections[to.section].begin() + static_cast<long>(to.row), value);
        // Runs last, when sections already has its new order, so that a reload made from here
        // reads the rows as they are going to stay.
        if (afterMove)
            afterMove(table);
    }

    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override { return rowHeight; }
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        log.push_back("willSelect " + text(path));
        // Handing back the same path lets the selection go ahead on the row that was asked for.
        // Moving the mark with the arrow keys does not come through here; a tap or Return does.
        return path;
    }
    void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        log.push_back("didSelect " + text(path));
        if (onSelect)
            onSelect(table, path);
    }
    std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        log.push_back("willDeselect " + text(path));
        return path;
    }
    void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& path) override { log.push_back("didDeselect " + text(path)); }
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) override
    {
        return deleteTitle;
    }
    std::optional<ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        if (styleFor)
            return styleFor(path);
        // No value leaves the style to the table. The swipe tests rely on this and get a delete
        // button.
        return std::nullopt;
    }
    void tableViewWillBeginEditingRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        log.push_back("willBeginEditing " + text(path));
    }
    void tableViewDidEndEditingRowAtIndexPath(TableView&, const IndexPath& path) override { log.push_back("didEndEditing " + text(path)); }
    IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(TableView&, const IndexPath& from,
        const IndexPath& proposed) override
    {
        return redirect ? redirect(from, proposed) : proposed;
    }
    void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& path) override
    {
        log.push_back("accessory " + text(path));
    }

    // Without a value the table uses the system's title, which is Radera in the Swedish these
    // tests run in.
    std::optional<std::string> deleteTitle;
};

// Owns the model and the table under test. The model is declared before the table and so is
// destroyed after it, but the window holds the table as well, which is why TearDown detaches it
// and does not rely on the order of the members.
class TableViewTest : public tables_test::TablesTest {
protected:
    // Fills the model before the table gets its source, so that the first question about rows has
    // its answer, and lays out at once, so that cells exist on return. It does not take down a
    // table made earlier. A test that makes one for each case has to remove the last one itself,
    // or the old table stays in the window under the new one, both reading the same model.
    void make(std::vector<std::vector<std::string>> sections, ui::TableViewStyle style = ui::TableViewStyle::Plain)
    {
        model.sections = std::move(sections);
        table = TableView::create({ 0, 0, 320, 480 }, style);
        table->setDataSource(&model);
        table->setDelegate(&model);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    // Takes the table of the last case off the window, its model no longer its source, so that a
    // table of cases starts each on a table of its own.
    void dropTable()
    {
        // There is no table before the first make, nor in a test that builds its own, and TearDown
        // comes here all the same. The pointer is kept after the drop, so the old table lives on,
        // without a source, until make puts another in its place.
        if (!table)
            return;
        table->removeFromSuperview();
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    void TearDown() override
    {
        dropTable();
        tables_test::TablesTest::TearDown();
    }
    // Every visible cell shows the model's text of its row, and nothing else exists.
    void expectCellsMatchModel()
    {
        for (const auto& path : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(path);
            // A failed ASSERT leaves this helper alone and not the test that called it, so the
            // test's later checks still run. It stands before the first use of the cell because a
            // visible row without one would give a null pointer.
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), model.sections[path.section][path.row]) << text(path);
            // Compares with the place the table works out for the row, so a cell left where an
            // animation or an earlier order of rows had put it fails here even when its text is
            // right.
            EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(path)) << text(path);
            EXPECT_EQ(cell->superview(), table.get());
        }
    }
    // ...and no other cell stands in the table, each in the table's editing mode.
    void expectTableShowsModel()
    {
        table->layoutIfNeeded();
        expectCellsMatchModel();
        std::size_t cells = 0;
        // Goes through the subviews and not the table's list of visible cells: a cell the table
        // has lost track of, such as one left over from a drag, would still be a subview but would
        // be missing from that list.
        for (const auto& subview : table->subviews()) {
            if (auto cell = std::dynamic_pointer_cast<TableViewCell>(subview)) {
                ++cells;
                EXPECT_TRUE(table->indexPathForCell(*cell)) << "a cell of no row: " << cell->textLabel()->text();
                EXPECT_EQ(cell->isEditing(), table->isEditing()) << cell->textLabel()->text();
            }
        }
        // Together with the lookup above, equal counts rule out two cells for one row. With 3
        // visible rows and 4 cells that each name a row, two of them would have to share one.
        EXPECT_EQ(cells, table->indexPathsForVisibleRows().size());
    }
    // The switch in the cell's content view, made there when it has none (`made` tells).
    static std::shared_ptr<ui::Switch> switchIn(TableViewCell& cell, bool* made = nullptr)
    {
        // A reused cell comes back with the switch it was given, so one is looked for before one
        // is made; otherwise a cell that had served five rows would hold five switches. `made` is
        // written only when a switch is added, so the caller has to start it at false.
        for (const auto& view : cell.contentView()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<ui::Switch>(view))
                return found;
        }
        auto toggle = ui::Switch::create();
        cell.contentView()->addSubview(toggle);
        if (made)
            *made = true;
        return toggle;
    }
    // rows(3) gives Row 0, Row 1 and Row 2. Each name holds its own row number, so a cell that
    // shows another row's text gives itself away in the failure message.
    static std::vector<std::string> rows(int count, const std::string& prefix = "Row ")
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(prefix + std::to_string(i));
        return names;
    }

    Model model;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, TenThousandRowsKeepOnlyTheVisibleCellsAndEachShowsItsRow)
{
    make({ rows(10000) });
    EXPECT_EQ(table->contentSize().height, 10000 * 44.0);
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 11u); // 480 / 44 rounded up
    // The offsets take in the top, a row cut in half, places far apart, the very end (10000 * 44 -
    // 480 = 439520) and a long jump back. The first visible row is the offset divided by 44 with
    // the fraction dropped: 200000 / 44 is 4545.45, so row 4545.
    for (double y : { 0.0, 22.0, 4400.0, 200000.0, 439520.0, 1000.0 }) {
        SCOPED_TRACE(y);
        table->setContentOffset({ 0, y });
        table->layoutIfNeeded();
        expectCellsMatchModel();
        auto visible = table->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        EXPECT_EQ(visible.front().row, static_cast<std::size_t>(y / 44));
        // At most 12 rows can touch 480 points: at offset 22 the table shows 22 to 502, which is
        // rows 0 to 11. The limit of 13 leaves one cell to spare.
        EXPECT_LE(table->cellCountForTesting(), 13u);
    }
    // Rows off screen have no cell.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 5000 }), nullptr);
    EXPECT_LE(model.cellsMade, 13);

    // A fling by the finger scrolls through many rows, still reusing.
    table->setContentOffset({ 0, 0 });
    // The finger travels 300 points in a tenth of a second, and settle lets the table run on until
    // it rests. cellsMade has been counting since the table was made, so the limit of 13 below
    // holds for the jumps and the fling together.
    ui::EventInjector::drag({ 160, 400 }, { 160, 100 }, 0.1);
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    EXPECT_GT(table->contentOffset().y, 250);
    expectCellsMatchModel();
    EXPECT_LE(model.cellsMade, 13);
}

TEST_F(TableViewTest, ReloadKeepsAHeaderScrolledAwayButNeverShowsEmptySpace)
{
    make({ rows(2) });
    table->setTableHeaderView(ui::View::create({ 0, 0, 320, 50 }));
    // Two rows and the header make 50 + 88 = 138 points, far less than the table's 480, so there
    // is nothing to scroll and limiting the offset to the content would give 0. The reload has to
    // leave the 44 as it is all the same.
    table->setContentOffset({ 0, 44 });
    table->reloadData();
    EXPECT_EQ(table->contentOffset().y, 44) << "the search bar stays out of sight";
    model.sections = { rows(1000) };
    table->reloadData();
    table->setContentOffset({ 0, 40000 });
    // Here the old offset cannot stand. The header and three rows end at 50 + 132 = 182, and at
    // 40000 nothing but empty space would show, so the reload goes back to 0 and the three rows
    // are in sight.
    model.sections = { rows(3) };
    table->reloadData();
    EXPECT_EQ(table->contentOffset().y, 0);
    expectCellsMatchModel();
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 3u);
}

TEST_F(TableViewTest, VariableHeightsSectionsAndGeometry)
{
    model.headerTitles = { "Första", "Andra" };
    model.rowHeight = 30;
    // Titles and height are set before this, since make lays the table out at once. Section 0
    // takes 22 + 3 * 30 = 112 points, so section 1 starts at 112, its rows at 134 and 164, and it
    // ends at 194, which makes it 82 high. A point at 150 is therefore in row 1.0, while one at
    // 120 is in the second header and belongs to no row.
    make({ rows(3, "A"), rows(2, "B") });
    // Plain headers with titles are 22 points; rows 30.
    EXPECT_EQ(table->rectForHeaderInSection(0), (cg::Rect { 0, 0, 320, 22 }));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 2 }), (cg::Rect { 0, 82, 320, 30 }));
    EXPECT_EQ(table->rectForSection(1), (cg::Rect { 0, 112, 320, 82 }));
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 150 }), (IndexPath { 1, 0 }));
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 120 }), std::nullopt); // a header
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 400 }), std::nullopt); // below the rows
    EXPECT_EQ(table->describeLayout(),
        "S0 header 'Första' {0, 22}\n"
        "0.0 'A0' {22, 30}\n0.1 'A1' {52, 30}\n0.2 'A2' {82, 30}\n"
        "S1 header 'Andra' {112, 22}\n"
        "1.0 'B0' {134, 30}\n1.1 'B1' {164, 30}\n");
    auto cell = table->cellForRowAtIndexPath({ 1, 1 });
    ASSERT_TRUE(cell);
    EXPECT_EQ(table->indexPathForCell(*cell), (IndexPath { 1, 1 }));
}

TEST_F(TableViewTest, ScrollToRowPositionsTheRowAndPlainHeadersStick)
{
    model.headerTitles = { "S0", "S1" };
    make({ rows(50), rows(50) });
    using TableViewScrollPosition = ui::TableViewScrollPosition;
    // Row 1.10 starts at 22 + 50 * 44 + 22 + 440 = 2684.
    for (auto [position, offset] :
        { std::pair { TableViewScrollPosition::Top, 2684.0 }, std::pair { TableViewScrollPosition::Middle, 2684.0 + 22 - 240 },
            std::pair { TableViewScrollPosition::Bottom, 2684.0 + 44 - 480 } }) {
        SCOPED_TRACE(static_cast<int>(position));
        // Middle puts the row's centre, 2706, half the table's height down, which gives 2466.
        // Bottom puts its lower edge, 2728, at the table's lower edge, which gives 2248. Top makes
        // the row start at the offset itself, with no allowance for the pinned header that lies
        // over it there.
        table->scrollToRowAtIndexPath({ 1, 10 }, position, false);
        EXPECT_EQ(table->contentOffset().y, offset);
    }
    // Scrolling to the last row never goes beyond the content.
    table->scrollToRowAtIndexPath({ 1, 49 }, TableViewScrollPosition::Top, false);
    // Each section takes 22 + 50 * 44 = 2222 points, so the content is 4444 high and the greatest
    // offset is 3964. Row 1.49 starts at 4400, which is what Top alone would have asked for.
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 480);
    table->scrollToRowAtIndexPath({ 1, 10 }, TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    // The header's own place is at 2222, 462 points above the visible area. It still has a view,
    // and its frame has moved down to the offset.
    auto header = table->headerViewForSection(1);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().origin.y, 2684.0); // pinned at the top of the visible area
}

TEST_F(TableViewTest, TapSelectsWithTheDelegateCallsInOrderAndHighlightsWhileDown)
{
    make({ rows(20) });
    // 66 is the middle of row 1, which spans 44 to 88. The highlight comes after a short delay, in
    // which the touch could still turn into a scroll, hence the wait before it is looked for.
    touch(ui::TouchPhase::Began, { 100, 66 });
    ui::EventInjector::wait(0.2);
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_TRUE(cell->textLabel()->isHighlighted());
    EXPECT_TRUE(model.log.empty());
    touch(ui::TouchPhase::Ended, { 100, 66 });
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(model.log, (std::vector<std::string> { "willSelect 0.1", "didSelect 0.1" }));

    model.log.clear();
    ui::EventInjector::tap({ 100, 110 });
    // The new row is asked about before the old one is let go, and didSelect comes last, when the
    // old row has been both deselected and reported. The tap at 110 falls in row 2, between 88 and
    // 132.
    EXPECT_EQ(model.log, (std::vector<std::string> { "willSelect 0.2", "willDeselect 0.1", "didDeselect 0.1", "didSelect 0.2" }));
    EXPECT_FALSE(cell->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 2 }));

    // Animated deselection from code tells nobody and fades the selection out.
    model.log.clear();
    table->deselectRowAtIndexPath({ 0, 2 }, true);
    ui::EventInjector::settle();
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());
    EXPECT_TRUE(model.log.empty());
}

// The keyboard walks the rows of the list in front, through the key window as the host sends
// keys: the arrows, pages, Home and End move the selection across sections (an empty one passed
// over) and bring it whole into sight, telling the delegate nothing; Return then selects it as a
// tap does. A list that takes no selection, or Return with none, lets the key go on.
TEST_F(TableViewTest, KeysMoveTheSelectionIntoSightAndReturnSelectsItAsATap)
{
    using ui::Key;
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::optional<IndexPath> selected;
        std::vector<std::string> log;
        bool selectable = true;
    };
    // Counted in one run, section 0 holds rows 0 to 2 and section 2 holds rows 3 to 32. A page is
    // 10 rows, the number that fit whole in 480 points: from row 0 it goes to 10, which is 2.7,
    // and from the last row, 32, it goes back to 22, which is 2.19. Four presses of Down give 0.0,
    // 0.1, 0.2 and then 2.0, past the empty section.
    const Case cases[] = {
        { "down from none: the first row in sight", { Key::Down }, IndexPath { 0, 0 }, {} },
        { "down across an empty section", { Key::Down, Key::Down, Key::Down, Key::Down }, IndexPath { 2, 0 }, {} },
        { "up at the first row stays", { Key::Home, Key::Up }, IndexPath { 0, 0 }, {} },
        { "end: the last row, scrolled to", { Key::End }, IndexPath { 2, 29 }, {} },
        { "end, home: back at the top", { Key::End, Key::Home }, IndexPath { 0, 0 }, {} },
        { "a page keeps a row of the last screenful", { Key::Down, Key::PageDown }, IndexPath { 2, 7 }, {} },
        { "page up from the end", { Key::End, Key::PageUp }, IndexPath { 2, 19 }, {} },
        { "down at the last row stays", { Key::End, Key::Down }, IndexPath { 2, 29 }, {} },
        { "return selects as a tap", { Key::Down, Key::Down, Key::Return }, IndexPath { 0, 1 }, { "willSelect 0.1", "didSelect 0.1" } },
        { "return with none selected does nothing", { Key::Return }, std::nullopt, {} },
        { "a list without selection takes no key", { Key::Down, Key::Return }, std::nullopt, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model and one window. The last case's table has to leave the window
        // before the next is made, so that a single list is there to take the keys.
        if (table)
            table->removeFromSuperview();
        model.log.clear();
        make({ rows(3), {}, rows(30) });
        table->setAllowsSelection(c.selectable);
        for (Key key : c.keys)
            ui::Application::sharedApplication().sendKeyEvent(key);
        EXPECT_EQ(table->indexPathForSelectedRow(), c.selected);
        EXPECT_EQ(model.log, c.log);
        if (c.selected) {
            // Checked before the layout below, as the key itself must have moved the offset. The
            // last row runs from 1408 to 1452, so after End the offset has to be 1452 - 480 = 972.
            cg::Rect row = table->rectForRowAtIndexPath(*c.selected);
            EXPECT_GE(row.minY(), table->contentOffset().y);
            EXPECT_LE(row.maxY(), table->contentOffset().y + table->bounds().size.height);
            table->layoutIfNeeded();
            auto cell = table->cellForRowAtIndexPath(*c.selected);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->isSelected());
        }
        // The member keeps this table alive until the next make, which begins by refilling the
        // model. Without its source the old table cannot ask for rows in the meantime.
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

// Return on a row that holds a switch (a setting) turns the switch, as a click on it does, and
// selects nothing: a click beside a switch does nothing either.
TEST_F(TableViewTest, ReturnOnARowWithASwitchTurnsTheSwitch)
{
    make({ rows(3) });
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell);
    auto toggle = ui::Switch::create();
    int changes = 0;
    toggle->addTarget([&changes] { ++changes; }, ui::ControlEvent::ValueChanged);
    cell->contentView()->addSubview(toggle);
    auto& app = ui::Application::sharedApplication();
    app.sendKeyEvent(ui::Key::Down);
    app.sendKeyEvent(ui::Key::Down);
    // The second Down has marked row 1, the one with the switch. Each Return turns it once, so two
    // of them bring it back to off with two changes counted.
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_TRUE(toggle->isOn());
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 2);
    // What follows << is worked out only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(model.log.empty()) << model.log.front();
    toggle->setEnabled(false);
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_FALSE(toggle->isOn()) << "a disabled switch stays";
    toggle->removeFromSuperview();
}

// The first key from no selection marks a row the user sees whole and does nothing else: Down
// the first row wholly in sight, Up the last (not the one cut by the bottom edge, nor one under a
// plain table's pinned section header); nothing scrolls and the delegate hears nothing.
TEST_F(TableViewTest, TheFirstKeyMarksARowWhollyInSightAndMovesNothing)
{
    using ui::Key;
    struct Case {
        const char* name;
        // The list scrolled so that row 2.1 starts this far below the top; 0: not scrolled.
        double rowBelowTop;
        bool headers;
        Key key;
        IndexPath marked;
    };
    // At offset 0 the tenth row, 2.6, ends at 440 and the next is cut at 480, so Up marks 2.6.
    // With 2.1 starting 26 points below the top, 2.0 is cut above, and the last whole row is 2.10,
    // which ends at 26 + 10 * 44 = 466. With headers and a distance of 10, the 22 points of the
    // pinned header cover the upper part of 2.1, which leaves 2.2, 54 points below the top.
    const Case cases[] = {
        { "down at the top", 0, false, Key::Down, { 0, 0 } },
        { "up at the top: not the row the bottom edge cuts", 0, false, Key::Up, { 2, 6 } },
        { "down scrolled into a row: the next, whole", 26, false, Key::Down, { 2, 1 } },
        { "page down as down", 26, false, Key::PageDown, { 2, 1 } },
        { "page up as up: the last whole row", 26, false, Key::PageUp, { 2, 10 } },
        { "down under a pinned header: the first row below it", 10, true, Key::Down, { 2, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropTable();
        model.log.clear();
        model.headerTitles = c.headers ? std::vector<std::string> { "A", "B", "C" } : std::vector<std::string> {};
        make({ rows(3), {}, rows(30) });
        // Worked out from the row's own rectangle, so the distance holds with headers above it as
        // well as without. Without them row 2.1 starts at 4 * 44 = 176, and 26 below the top means
        // an offset of 150.
        double offset = c.rowBelowTop > 0 ? table->rectForRowAtIndexPath({ 2, 1 }).minY() - c.rowBelowTop : 0;
        table->setContentOffset({ 0, offset });
        table->layoutIfNeeded();
        ui::Application::sharedApplication().sendKeyEvent(c.key);
        EXPECT_EQ(table->indexPathForSelectedRow(), c.marked);
        EXPECT_EQ(table->contentOffset().y, offset) << "nothing scrolls";
        EXPECT_TRUE(model.log.empty());
    }
    model.headerTitles.clear();
}

// A row the keyboard selects is drawn selected even where the cell's selection style is none
// (a switch row, a card the cell draws itself), and its mark goes with the selection. A tap on
// such a row still shows nothing, as on the platform.
TEST_F(TableViewTest, TheKeyboardsRowIsDrawnSelectedWhateverTheSelectionStyle)
{
    model.dress = [](TableViewCell& cell, const IndexPath&) { cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None); };
    make({ rows(20) });
    // The row's middle at its left edge, drawn: the selection's blue, or the cell's white.
    auto drawnSelected = [this](std::size_t row) {
        auto image = tables_test::renderView(*table);
        double y = table->rectForRowAtIndexPath({ 0, row }).midY() - table->contentOffset().y;
        auto pixel = image->pixelAt(6, static_cast<int>(y * 2));
        return pixel[2] > 200 && pixel[0] < 100;
    };
    auto& app = ui::Application::sharedApplication();
    app.sendKeyEvent(ui::Key::Down);
    app.sendKeyEvent(ui::Key::Down);
    EXPECT_TRUE(drawnSelected(1));
    EXPECT_FALSE(drawnSelected(0));
    EXPECT_NE(table->cellForRowAtIndexPath({ 0, 1 })->describeExtra().find("selected marked"), std::string::npos);
    // 20 rows take 880 points, so the last is shown at an offset of 400, with its middle 458
    // points down. It had no cell before the key, so its mark cannot come from a cell that was
    // already in sight.
    app.sendKeyEvent(ui::Key::End);
    EXPECT_TRUE(drawnSelected(19)) << "a row scrolled into sight shows its mark at once";
    table->deselectRowAtIndexPath({ 0, 19 }, false);
    EXPECT_FALSE(drawnSelected(19));

    // Scrolled back to the top first, so that the tap at 110 falls on row 2. The row does become
    // the selected one; what must be missing is the drawing and the word "marked".
    table->setContentOffset({ 0, 0 });
    table->layoutIfNeeded();
    ui::EventInjector::tap({ 100, 110 });
    ASSERT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 2 }));
    EXPECT_FALSE(drawnSelected(2)) << "a tapped row of selection style none shows nothing";
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 })->describeExtra().find("marked"), std::string::npos);
}

// The keys' mark reads whatever the cell's selection look (a pale artwork under white text read at
// 1.3:1): the text on it at least 4.5:1 and the mark against the rows beside it at least 3:1, by
// WCAG's contrast of the pixels drawn.
TEST_F(TableViewTest, TheKeysMarkAndItsTextContrastWithWhatIsAroundThem)
{
    // Turns a colour's parts, each from 0 to 1, into a luminance that is 0 for black and 1 for
    // white. The contrast below puts the lighter of its two arguments on top whatever their order,
    // so black and white give 1.05 / 0.05 = 21 and two equal colours give 1.
    auto luminance = [](double r, double g, double b) {
        auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    auto contrast = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
    // PaleArtwork keeps the Blue style and adds a pale background view of its own for the selected
    // state. The other three differ in the style alone.
    enum class Look { Blue, Gray, None, PaleArtwork };
    for (Look look : { Look::Blue, Look::Gray, Look::None, Look::PaleArtwork }) {
        SCOPED_TRACE(static_cast<int>(look));
        if (table)
            table->removeFromSuperview();
        model.dress = [look](TableViewCell& cell, const IndexPath&) {
            if (look == Look::PaleArtwork) {
                auto pale = ui::View::create();
                pale->setBackgroundColor(cg::Color::colorWithRed(0.82, 0.93, 0.72));
                cell.setSelectedBackgroundView(pale);
            }
            cell.setSelectionStyle(look == Look::Gray ? ui::TableViewCellSelectionStyle::Gray
                    : look == Look::None              ? ui::TableViewCellSelectionStyle::None
                                                      : ui::TableViewCellSelectionStyle::Blue);
        };
        make({ rows(10) });
        auto& app = ui::Application::sharedApplication();
        // Two presses mark row 1 and not row 0, so that there is a plain row on either side to
        // compare the mark with.
        app.sendKeyEvent(ui::Key::Down);
        app.sendKeyEvent(ui::Key::Down);
        ASSERT_TRUE(table->hasRowMarkedByKeyboard());
        auto image = tables_test::renderView(*table);
        auto pixelLuminance = [&](std::size_t row) {
            double y = table->rectForRowAtIndexPath({ 0, row }).midY() - table->contentOffset().y;
            auto pixel = image->pixelAt(6, static_cast<int>(y * 2));
            return luminance(pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0);
        };
        double mark = pixelLuminance(1);
        EXPECT_GE(contrast(mark, pixelLuminance(0)), 3.0) << "the mark against the row above";
        EXPECT_GE(contrast(mark, pixelLuminance(2)), 3.0) << "the mark against the row below";
        auto label = table->cellForRowAtIndexPath({ 0, 1 })->textLabel();
        // The label uses its highlighted colour only while it is highlighted and has such a
        // colour; otherwise the plain one counts. The colour is taken from the label and not from
        // the picture, where the edges of letters blend into what is behind them.
        cg::Color text = label->isHighlighted() && label->highlightedTextColor() ? *label->highlightedTextColor() : label->textColor();
        EXPECT_GE(contrast(mark, luminance(text.red(), text.green(), text.blue())), 4.5) << "the text on the mark";
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    model.dress = nullptr;
}

// Return acts on the row a key has just scrolled into sight though no frame has laid the list out
// yet (End and Return in one batch of input): its switch turns, and a delegate that reads the
// row's cell finds it.
TEST_F(TableViewTest, ReturnActsOnARowJustScrolledIntoSightBeforeAnyLayout)
{
    // Each cell gets a switch, and it is shown in row 39 alone. The flag is set on every call,
    // also to hidden, because the cell may have served another row before. On row 0 the hidden
    // switch does not take Return, so the row is selected instead.
    model.dress = [](TableViewCell& cell, const IndexPath& path) { switchIn(cell)->setHidden(path.row != 39); };
    make({ rows(40) });
    auto& app = ui::Application::sharedApplication();
    // 40 rows take 1760 points and the table shows 480 of them, so row 39 has no cell until End
    // has scrolled by 1280. The test makes no layout call between the two keys on purpose.
    app.sendKeyEvent(ui::Key::End);
    app.sendKeyEvent(ui::Key::Return);
    auto cell = table->cellForRowAtIndexPath({ 0, 39 });
    ASSERT_TRUE(cell);
    // switchIn adds the switch after the cell's other content views, so it is the last of them.
    auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell->contentView()->subviews().back());
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn()) << "the last row's switch turned";
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 39 }));

    bool cellFound = false;
    model.onSelect = [&cellFound](TableView& t, const IndexPath& path) { cellFound = t.cellForRowAtIndexPath(path) != nullptr; };
    app.sendKeyEvent(ui::Key::Home);
    app.sendKeyEvent(ui::Key::Return);
    // The log has not been cleared since the table was made, so this also shows that Return on row
    // 39 turned the switch without a willSelect or didSelect for that row.
    EXPECT_EQ(model.log, (std::vector<std::string> { "willSelect 0.0", "didSelect 0.0" }));
    EXPECT_TRUE(cellFound) << "the delegate finds the row's cell";
    // The function refers to a local of this test, while the model lives on into TearDown, so it
    // is taken out before the local ends.
    model.onSelect = nullptr;
}

// Return acts on the row the keys marked though the mouse wheel has since scrolled it far out of
// sight (its cell gone for another row): the row's switch turns, as a click on it does, and the
// row is not opened instead.
TEST_F(TableViewTest, ReturnTurnsTheSwitchOfAMarkedRowTheWheelScrolledAway)
{
    // The switches' states by row, kept outside the cells because a reused cell cannot remember
    // them for its row. Reading with on[...] adds a false entry for each row dressed, which is why
    // the check at the end counts the true values and not the entries.
    std::map<std::size_t, bool> on;
    model.dress = [this, &on](TableViewCell& cell, const IndexPath& path) {
        bool made = false;
        auto toggle = switchIn(cell, &made);
        if (made) {
            // Added once, when the switch is made: a cell comes through here for each row it
            // serves and would otherwise gather one more target per visit. The row is looked up at
            // the moment the switch turns, since the one the cell was made for may no longer be
            // its row. The switch is captured as a plain pointer, because a shared pointer held by
            // its own target would keep it alive for good.
            toggle->addTarget(
                [this, &on, &cell, turned = toggle.get()] {
                    if (auto row = table->indexPathForCell(cell))
                        on[row->row] = turned->isOn();
                },
                ui::ControlEvent::ValueChanged);
        }
        toggle->setOn(on[path.row], false);
    };
    make({ rows(60) });
    auto& app = ui::Application::sharedApplication();
    app.sendKeyEvent(ui::Key::Down);
    app.sendKeyEvent(ui::Key::Down);
    ASSERT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 1 }));
    // Far enough to take row 1 off the top, which the ASSERT below makes sure of. Return then has
    // no cell on screen to look in and must first get row 1 one again before there is a switch to
    // turn.
    ui::EventInjector::wheel({ 160, 240 }, 30);
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    ASSERT_FALSE(table->cellForRowAtIndexPath({ 0, 1 })) << "the marked row is out of sight";
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_TRUE(on[1]) << "the marked row's switch turned";
    EXPECT_EQ(std::count_if(on.begin(), on.end(), [](const auto& entry) { return entry.second; }), 1);
    EXPECT_TRUE(model.log.empty()) << model.log.front();
}

// From a text field (a search field over its results) the arrows walk the list in front while the
// field keeps the focus; Return then opens the row they marked, not the field's return key. With
// no row marked by the keys in the list in front (none yet, or only one behind it), Return stays
// the field's.
TEST_F(TableViewTest, ReturnFromAFieldOpensTheRowTheKeysMarkedInTheListInFront)
{
    make({ rows(10) });
    table->selectRowAtIndexPath(IndexPath { 0, 5 }, false, ui::TableViewScrollPosition::None);
    auto field = ui::TextField::create({ 0, 0, 320, 30 });
    int returns = 0;
    field->addTarget([&returns] { ++returns; }, ui::ControlEvent::EditingDidEndOnExit);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    auto& app = ui::Application::sharedApplication();
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_EQ(returns, 1) << "a row selected by a tap or by code is not the keys' mark";
    EXPECT_TRUE(model.log.empty());
    // Return has ended the field's editing, so the field needs the focus again before the next
    // part. The same is done after each Return that the field takes.
    ASSERT_TRUE(field->becomeFirstResponder());

    // Marked by the keys, then selected by code elsewhere (a screen putting back its selection):
    // the row the code chose is no mark of the keys.
    table->selectRowAtIndexPath(std::nullopt, false, ui::TableViewScrollPosition::None);
    app.sendKeyEvent(ui::Key::Down);
    ASSERT_TRUE(table->hasRowMarkedByKeyboard());
    table->selectRowAtIndexPath(IndexPath { 0, 7 }, false, ui::TableViewScrollPosition::None);
    EXPECT_FALSE(table->hasRowMarkedByKeyboard());
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_EQ(returns, 2) << "Return from the field is the field's";
    EXPECT_TRUE(model.log.empty()) << model.log.front();
    ASSERT_TRUE(field->becomeFirstResponder());

    // A list in front without a mark keeps Return for the field, though the one behind has one.
    Model frontModel;
    frontModel.sections = { rows(3) };
    auto front = TableView::create({ 0, 40, 320, 400 });
    front->setDataSource(&frontModel);
    front->setDelegate(&frontModel);
    // Placed over the table and under the field. From 40 to 440 it covers the table's middle,
    // which makes it the list in front, while the field stays on top of both.
    window->insertSubviewBelowSubview(front, field.get());
    front->layoutIfNeeded();
    table->selectRowAtIndexPath(std::nullopt, false, ui::TableViewScrollPosition::None);
    // With the front list hidden for one key press, the mark lands in the list behind. Once the
    // front list is shown again it has no mark while the other has one, which is the situation the
    // next Return needs.
    front->setHidden(true);
    app.sendKeyEvent(ui::Key::Down);
    front->setHidden(false);
    ASSERT_TRUE(table->hasRowMarkedByKeyboard());
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_EQ(returns, 3);
    EXPECT_TRUE(model.log.empty());
    ASSERT_TRUE(field->becomeFirstResponder());

    // The first press marks row 0 of the front list and the second row 1. The Return that follows
    // leaves `returns` at 3 and is logged by the front model instead.
    app.sendKeyEvent(ui::Key::Down);
    app.sendKeyEvent(ui::Key::Down);
    EXPECT_TRUE(field->isFirstResponder()) << "the arrows leave the focus in the field";
    app.sendKeyEvent(ui::Key::Return);
    EXPECT_EQ(returns, 3);
    EXPECT_EQ(frontModel.log, (std::vector<std::string> { "willSelect 0.1", "didSelect 0.1" }));
    // frontModel is a local and is gone before TearDown, which looks after `table` alone, so the
    // list in front is taken out and detached here.
    front->removeFromSuperview();
    front->setDataSource(nullptr);
    front->setDelegate(nullptr);
    field->removeFromSuperview();
}

// The list keys reach only the list in front: a list, or any other view that takes clicks (a
// search's dimming), lying over the middle of a list keeps every list key from it, even when the
// list in front cannot use the key (no rows, no selection, nothing marked for Return): the rows
// behind are out of sight, and a Delete there would delete one unseen. A view over a part of the
// list only (a bar at its top) leaves it the keys; a text field with the focus keeps its
// editing keys (Delete, Backspace) from every list.
TEST_F(TableViewTest, AListKeyReachesOnlyTheListInFront)
{
    using ui::Key;
    // What is put over the table. The first five reach from 44 down to 480 and so cover its
    // middle, at 240, which must keep the list keys from it. The bar covers the top 44 points and
    // leaves it the keys. The field lies in the same place but holds back the editing keys by
    // having the focus.
    enum class Front { EmptyList, EmptySection, ListWithoutSelection, ListWithNothingMarked, Dimming, BarAtTheTop, FieldAtTheTop };
    struct Case {
        const char* name;
        Front front;
        std::vector<Key> keys;
        // The row selected in the table behind once the keys are sent. Four presses of Down have
        // marked 0.3 before the front view comes, so 0.3 here means that no key moved the mark;
        // beside the bar a fifth press goes on to 0.4.
        std::optional<IndexPath> behind;
        std::vector<std::string> log;
        // Puts the table behind into editing mode, where two presses of Delete would commit the
        // marked row. The model has no onCommit here, so after a commit row 0.3 is still there and
        // still selected.
        bool behindEditing = false;
    };
    const Case cases[] = {
        { "an empty list in front", Front::EmptyList, { Key::Down }, IndexPath { 0, 3 }, {} },
        { "an empty section in front", Front::EmptySection, { Key::End }, IndexPath { 0, 3 }, {} },
        { "a list in front that takes no selection", Front::ListWithoutSelection, { Key::Down, Key::Down }, IndexPath { 0, 3 }, {} },
        { "return with nothing marked in front", Front::ListWithNothingMarked, { Key::Return }, IndexPath { 0, 3 }, {} },
        { "delete twice behind a list in front", Front::ListWithNothingMarked, { Key::Delete, Key::Delete }, IndexPath { 0, 3 }, {}, true },
        { "a dimming view in front", Front::Dimming, { Key::Down, Key::Return }, IndexPath { 0, 3 }, {} },
        { "delete twice behind a dimming view", Front::Dimming, { Key::Delete, Key::Delete }, IndexPath { 0, 3 }, {}, true },
        { "a bar over the top only", Front::BarAtTheTop, { Key::Down, Key::Return }, IndexPath { 0, 4 },
            { "willSelect 0.4", "didSelect 0.4" } },
        { "delete twice beside a bar", Front::BarAtTheTop, { Key::Delete, Key::Delete }, IndexPath { 0, 3 }, { "commitDelete 0.3" }, true },
        { "delete twice in a field over the top: the field's", Front::FieldAtTheTop, { Key::Delete, Key::Delete }, IndexPath { 0, 3 }, {},
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropTable();
        model.log.clear();
        make({ rows(10) });
        table->setAllowsSelectionDuringEditing(true);
        table->setEditing(c.behindEditing, false);
        // Marked by the keys before the view in front came.
        for (int step = 0; step < 4; ++step)
            ui::Application::sharedApplication().sendKeyEvent(Key::Down);
        // Without a mark behind, the cases that expect nothing to happen would pass for the wrong
        // reason.
        ASSERT_TRUE(table->hasRowMarkedByKeyboard());
        Model frontModel;
        std::shared_ptr<ui::View> front;
        if (c.front == Front::FieldAtTheTop) {
            auto field = ui::TextField::create({ 0, 0, 320, 44 });
            field->setText("x");
            front = field;
        } else if (c.front == Front::Dimming || c.front == Front::BarAtTheTop) {
            front = ui::View::create(c.front == Front::Dimming ? cg::Rect { 0, 44, 320, 436 } : cg::Rect { 0, 0, 320, 44 });
            front->setBackgroundColor(cg::Color::colorWithWhite(0, 0.8));
        } else {
            // No section at all, one section without rows, or five rows. In the first two there is
            // no row a key could mark, and yet the key must not go on to the table behind.
            frontModel.sections = c.front == Front::EmptyList ? std::vector<std::vector<std::string>> {}
                : c.front == Front::EmptySection              ? std::vector<std::vector<std::string>> { {} }
                                                              : std::vector<std::vector<std::string>> { rows(5) };
            auto list = TableView::create({ 0, 44, 320, 436 });
            list->setDataSource(&frontModel);
            list->setDelegate(&frontModel);
            list->setAllowsSelection(c.front != Front::ListWithoutSelection);
            front = list;
        }
        window->addSubview(front);
        front->layoutIfNeeded();
        if (c.front == Front::FieldAtTheTop) {
            ASSERT_TRUE(front->becomeFirstResponder());
        }
        for (Key key : c.keys)
            ui::Application::sharedApplication().sendKeyEvent(key);
        ui::EventInjector::settle();
        EXPECT_EQ(table->indexPathForSelectedRow(), c.behind);
        EXPECT_EQ(model.log, c.log);
        EXPECT_TRUE(frontModel.log.empty());
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(front)) {
            EXPECT_EQ(field->text(), "x");
            EXPECT_TRUE(field->isFirstResponder());
        }
        front->removeFromSuperview();
        // The pointer is to a plain view, so the cast tells whether this case had a list.
        // frontModel ends with this pass of the loop, and the list has to let go of it before
        // that.
        if (auto list = std::dynamic_pointer_cast<TableView>(front)) {
            EXPECT_FALSE(list->indexPathForSelectedRow());
            list->setDataSource(nullptr);
            list->setDelegate(nullptr);
        }
    }
}

TEST_F(TableViewTest, AScrollDragCancelsTheHighlightAndSelectsNothing)
{
    make({ rows(100) });
    touch(ui::TouchPhase::Began, { 100, 200 });
    ui::EventInjector::wait(0.2);
    auto cell = table->cellForRowAtIndexPath({ 0, 4 });
    ASSERT_TRUE(cell && cell->isHighlighted());
    for (int step = 1; step <= 10; ++step) {
        // The touch has rested on row 4, from 176 to 220, until it was highlighted; now it climbs
        // 80 points in ten steps of 8. The wait after each step lets time pass, so that the moves
        // arrive as a drag and not all at one moment.
        touch(ui::TouchPhase::Moved, { 100, 200.0 - step * 8 });
        ui::EventInjector::wait(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, { 100, 120 });
    ui::EventInjector::settle();
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(model.log.empty());
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, SelectionCanBeRefusedOrSwitchedOff)
{
    make({ rows(5) });
    table->setAllowsSelection(false);
    ui::EventInjector::tap({ 100, 20 });
    EXPECT_TRUE(model.log.empty());
    table->setAllowsSelection(true);
    table->setEditing(true, false);
    // In editing mode the taps go to x 150, clear of the control at the row's left end, which
    // would take the tap for itself.
    ui::EventInjector::tap({ 150, 20 });
    EXPECT_TRUE(model.log.empty()) << "no selection while editing unless allowed";
    table->setAllowsSelectionDuringEditing(true);
    table->setScrollEnabled(false);
    ui::EventInjector::tap({ 150, 20 });
    EXPECT_EQ(model.log, (std::vector<std::string> { "willSelect 0.0", "didSelect 0.0" }));
    EXPECT_FALSE(table->isScrollEnabled()) << "a tap leaves the application's scrolling setting alone";
}

TEST_F(TableViewTest, SwipeShowsTheDeleteButtonAndItsTapCommitsWhileTheTableCountsAsEditing)
{
    make({ rows(5) });
    // Shows the order a data source has to keep: the row leaves the model first, and the table
    // hears of it after that. When the batch ends the table compares its counts with the source,
    // and 5 rows less 1 must be the 4 it then finds.
    model.onCommit = [this](TableView& t, const IndexPath& path) {
        model.sections[path.section].erase(model.sections[path.section].begin() + static_cast<long>(path.row));
        t.beginUpdates();
        t.deleteRowsAtIndexPaths({ path }, ui::TableViewRowAnimation::Fade);
        t.endUpdates();
    };
    // 110 lies in row 2. The finger goes 200 points across and 2 down, so the drag counts as a
    // swipe and does not scroll.
    ui::EventInjector::drag({ 60, 110 }, { 260, 112 }, 0.3);
    auto cell = table->cellForRowAtIndexPath({ 0, 2 });
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(cell->deleteConfirmationTitle(), "Radera"); // the system title in Swedish
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(model.log, (std::vector<std::string> { "willBeginEditing 0.2" }));
    ui::EventInjector::settle();

    // Read after the animations have settled and converted to window coordinates, since the tap
    // below is given in those.
    cg::Rect button = cell->convertRectToView(cell->deleteConfirmationRect(), nullptr);
    ui::EventInjector::tap({ button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2 });
    EXPECT_EQ(model.log, (std::vector<std::string> { "willBeginEditing 0.2", "commitDelete 0.2", "didEndEditing 0.2" }));
    EXPECT_TRUE(model.editingDuringCommit);
    EXPECT_FALSE(table->isEditing());
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    expectCellsMatchModel();
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 })->textLabel()->text(), "Row 3");
}

TEST_F(TableViewTest, SwipeUsesTheDelegatesTitleAndATapElsewhereOnlyHidesIt)
{
    model.deleteTitle = "Ta bort";
    make({ rows(5) });
    // A quick swipe, over before the content delay, counts as well and selects nothing.
    ui::EventInjector::drag({ 250, 20 }, { 40, 24 }, 0.1);
    auto cell = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(cell->deleteConfirmationTitle(), "Ta bort");
    ui::EventInjector::settle();
    // 150 lies in row 3. The tap is used up by hiding the button: the log gains a didEndEditing
    // for row 0 and no willSelect for row 3.
    ui::EventInjector::tap({ 100, 150 });
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_EQ(model.log, (std::vector<std::string> { "willBeginEditing 0.0", "didEndEditing 0.0" }));
    // Without commitEditingStyle nothing can be swiped.
    model.commits = false;
    model.log.clear();
    ui::EventInjector::drag({ 250, 20 }, { 40, 24 }, 0.3);
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(model.log.empty());
}

TEST_F(TableViewTest, EditingModeDeleteAndInsertCircles)
{
    make({ rows(4) });
    // Rows 0 to 2 can be deleted and row 3 inserts. A tap on the delete circle just shows the
    // button, which needs a tap of its own, while the insert circle commits at once. No onCommit
    // is set, so the four rows stay, and the insert circle is still on row 3 after the commit for
    // row 1. Unlike a swipe, this logs no willBeginEditing or didEndEditing.
    model.styleFor
        = [](const IndexPath& path) { return path.row == 3 ? TableViewCellEditingStyle::Insert : TableViewCellEditingStyle::Delete; };
    table->setEditing(true, true);
    ui::EventInjector::settle();
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell->isEditing());
    EXPECT_EQ(cell->contentView()->frame().origin.x, TableViewCell::kEditControlWidth);
    cg::Rect circle = cell->convertRectToView(cell->editControlRect(), nullptr);
    ui::EventInjector::tap({ circle.origin.x + 16, circle.origin.y + 22 });
    ui::EventInjector::settle();
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    cg::Rect button = cell->convertRectToView(cell->deleteConfirmationRect(), nullptr);
    ui::EventInjector::tap({ button.origin.x + 10, button.origin.y + 10 });
    auto insertCell = table->cellForRowAtIndexPath({ 0, 3 });
    cg::Rect plus = insertCell->convertRectToView(insertCell->editControlRect(), nullptr);
    ui::EventInjector::tap({ plus.origin.x + 16, plus.origin.y + 22 });
    EXPECT_EQ(model.log, (std::vector<std::string> { "commitDelete 0.1", "commitInsert 0.3" }));
    EXPECT_TRUE(table->isEditing());
    table->setEditing(false, false);
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->contentView()->frame().origin.x, 0);
}

// In editing mode the keys stand in for the red minus and the delete button: one press shows
// the marked row's button, a second press on that row deletes, and no key deletes outside
// editing or on a row that cannot be deleted.
TEST_F(TableViewTest, DeleteInEditingModeShowsTheButtonThenPressesIt)
{
    using ui::Key;
    struct Case {
        const char* name;
        bool editing;
        std::vector<Key> keys;
        std::vector<std::string> log;
        // The row whose delete button is showing at the end, if there is one. It is empty after a
        // commit as well, though the row is still there, because the model removes nothing.
        std::optional<IndexPath> confirming;
        // With false, rows cannot be chosen while editing. The arrows still have to mark them, so
        // that Delete has a row to act on, while Return must do nothing with such a mark.
        bool selectableWhileEditing = true;
    };
    const Case cases[] = {
        { "one press shows the button", true, { Key::Down, Key::Down, Key::Delete }, {}, IndexPath { 0, 1 } },
        { "rows not chosen while editing are still marked to delete", true, { Key::Down, Key::Down, Key::Delete, Key::Delete },
            { "commitDelete 0.1" }, std::nullopt, false },
        { "but return opens none of them", true, { Key::Down, Key::Return }, {}, std::nullopt, false },
        { "a second press deletes", true, { Key::Down, Key::Down, Key::Delete, Key::Backspace }, { "commitDelete 0.1" }, std::nullopt },
        { "moving on, a press shows the new row's button only", true, { Key::Down, Key::Delete, Key::Down, Key::Delete }, {},
            IndexPath { 0, 1 } },
        { "an insert row takes no delete", true, { Key::End, Key::Delete, Key::Delete }, {}, std::nullopt },
        { "outside editing nothing", false, { Key::Down, Key::Delete, Key::Delete }, {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (table)
            table->removeFromSuperview();
        model.log.clear();
        make({ rows(4) });
        model.styleFor
            = [](const IndexPath& path) { return path.row == 3 ? TableViewCellEditingStyle::Insert : TableViewCellEditingStyle::Delete; };
        table->setAllowsSelectionDuringEditing(c.selectableWhileEditing);
        table->setEditing(c.editing, false);
        for (Key key : c.keys)
            ui::Application::sharedApplication().sendKeyEvent(key);
        EXPECT_EQ(model.log, c.log);
        std::optional<IndexPath> confirming;
        // Goes through all four rows and does not stop at the first button, so that two showing at
        // once are reported.
        for (std::size_t row = 0; row < 4; ++row) {
            if (auto cell = table->cellForRowAtIndexPath({ 0, row }); cell && cell->showingDeleteConfirmation()) {
                EXPECT_FALSE(confirming) << "a second row shows its delete button";
                confirming = IndexPath { 0, row };
            }
        }
        EXPECT_EQ(confirming, c.confirming);
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

// A delete button shown in editing mode (by Delete, or a click on the row's minus) is armed for
// the next input only: a key, typed text, a wheel turn or a click anywhere but on the list's rows
// takes it away, so that a Delete pressed later shows it again rather than deleting. The press
// that follows at once, or a click on the button, still deletes.
TEST_F(TableViewTest, ADeleteButtonShownLastsUntilTheNextInputOnly)
{
    using ui::Key;
    // One input for each step. ClickBesideTheRows lands inside the table but under its last row,
    // and EndEditing turns editing off and on again, so that the steps after it find an editing
    // table.
    enum class Step { Down, Up, Delete, TypeLetter, Wheel, ClickOutside, ClickBesideTheRows, ClickButton, ClickMinus, EndEditing };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
        std::optional<IndexPath> confirming;
    };
    const Case cases[] = {
        { "the next press deletes", { Step::Down, Step::Delete, Step::Delete }, { "commitDelete 0.0" }, std::nullopt },
        { "a click on the button deletes", { Step::Down, Step::Delete, Step::ClickButton }, { "commitDelete 0.0" }, std::nullopt },
        { "a key away and back: shown again, not deleted", { Step::Down, Step::Delete, Step::Down, Step::Up, Step::Delete }, {},
            IndexPath { 0, 0 } },
        { "typed text takes it away", { Step::Down, Step::Delete, Step::TypeLetter }, {}, std::nullopt },
        { "typed text, then a press only shows it", { Step::Down, Step::Delete, Step::TypeLetter, Step::Delete }, {}, IndexPath { 0, 0 } },
        { "a wheel turn takes it away", { Step::Down, Step::Delete, Step::Wheel, Step::Delete }, {}, IndexPath { 0, 0 } },
        { "a click outside the list takes it away", { Step::Down, Step::Delete, Step::ClickOutside }, {}, std::nullopt },
        { "a click outside, then a press only shows it", { Step::Down, Step::Delete, Step::ClickOutside, Step::Delete }, {},
            IndexPath { 0, 0 } },
        { "a click beside the rows takes it away", { Step::Down, Step::Delete, Step::ClickBesideTheRows, Step::Delete }, {},
            IndexPath { 0, 0 } },
        { "the end of editing mode takes it away", { Step::Down, Step::Delete, Step::EndEditing, Step::Down, Step::Delete }, {},
            IndexPath { 0, 0 } },
        { "shown by a click on the minus, a key takes it away", { Step::ClickMinus, Step::Down }, {}, std::nullopt },
        { "the minus's button, a click on it deletes", { Step::ClickMinus, Step::ClickButton }, { "commitDelete 0.1" }, std::nullopt },
    };
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropTable();
        model.log.clear();
        make({ rows(4) });
        // The four rows end at 176 and the table now ends at 300, with the outside button from 400
        // to 480. A click at 250 is thus in the table but on no row, and one at 440 is outside it.
        table->setFrame({ 0, 0, 320, 300 });
        table->setEditing(true, false);
        table->layoutIfNeeded();
        auto outside = ui::Button::buttonWithType(ui::ButtonType::Custom);
        outside->setFrame({ 0, 400, 320, 80 });
        window->addSubview(outside);
        // Takes a rectangle in the cell's coordinates and gives its middle in the window's, where
        // the taps are made.
        auto centre = [](const TableViewCell& cell, const cg::Rect& rect) {
            cg::Rect inWindow = cell.convertRectToView(rect, nullptr);
            return cg::Point { inWindow.midX(), inWindow.midY() };
        };
        for (Step step : c.steps) {
            switch (step) {
            case Step::Down:
                app.sendKeyEvent(Key::Down);
                break;
            case Step::Up:
                app.sendKeyEvent(Key::Up);
                break;
            case Step::Delete:
                app.sendKeyEvent(Key::Delete);
                break;
            case Step::TypeLetter:
                app.sendText("x");
                break;
            case Step::Wheel:
                ui::EventInjector::wheel({ 160, 100 }, 1);
                break;
            case Step::ClickOutside:
                ui::EventInjector::tap({ 160, 440 });
                break;
            case Step::ClickBesideTheRows:
                ui::EventInjector::tap({ 160, 250 });
                break;
            case Step::ClickButton:
            case Step::ClickMinus: {
                // Lets the button come to rest before its rectangle is read. The minus is clicked
                // on row 1. The button is looked for on the selected row, or on row 1 when nothing
                // is selected, which covers the button that a click on the minus has brought up.
                ui::EventInjector::settle();
                IndexPath row
                    = step == Step::ClickMinus ? IndexPath { 0, 1 } : table->indexPathForSelectedRow().value_or(IndexPath { 0, 1 });
                auto cell = table->cellForRowAtIndexPath(row);
                ASSERT_TRUE(cell);
                ui::EventInjector::tap(centre(*cell, step == Step::ClickMinus ? cell->editControlRect() : cell->deleteConfirmationRect()));
                break;
            }
            case Step::EndEditing:
                // The case that uses this expects the next Down to mark 0.0 again. From a row 0
                // still selected, Down would go to 0.1, so leaving editing mode has to clear the
                // selection as well as the button.
                table->setEditing(false, false);
                table->setEditing(true, false);
                break;
            }
        }
        ui::EventInjector::settle();
        EXPECT_EQ(model.log, c.log);
        std::optional<IndexPath> confirming;
        for (std::size_t row = 0; row < 4; ++row) {
            if (auto cell = table->cellForRowAtIndexPath({ 0, row }); cell && cell->showingDeleteConfirmation())
                confirming = IndexPath { 0, row };
        }
        EXPECT_EQ(confirming, c.confirming);
        outside->removeFromSuperview();
    }
}

TEST_F(TableViewTest, DragByTheGripMovesTheRowWithTheDelegatesRedirection)
{
    model.moves = true;
    make({ { "A", "B", "C", "D", "Add" } });
    // The last row stays last: a move onto it goes to the row above.
    model.redirect = [](const IndexPath& from, const IndexPath& proposed) {
        return proposed.row >= 4 ? IndexPath { from.section, 3 } : proposed;
    };
    table->setEditing(true, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({ 0, 0 });
    cg::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    // With no grip the drag would begin at a meaningless x, so the test stops here when the cell
    // has none.
    ASSERT_GT(grip.size.width, 0);
    double x = grip.origin.x + grip.size.width / 2;
    // From the middle of row 0 to 110, the middle of row 2, straight down the grip's own x. The
    // redirection leaves this move alone, as the proposed row is below 4.
    ui::EventInjector::drag({ x, 22 }, { x, 22 + 44 * 2 }, 0.5);
    ui::EventInjector::settle();
    EXPECT_EQ(model.log, (std::vector<std::string> { "move 0.0 0.2" }));
    EXPECT_EQ(model.sections[0], (std::vector<std::string> { "B", "C", "A", "D", "Add" }));
    EXPECT_EQ(table->contentOffset().y, 0) << "dragging a grip does not scroll";
    table->layoutIfNeeded();
    expectCellsMatchModel();

    model.log.clear();
    cell = table->cellForRowAtIndexPath({ 0, 1 });
    grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    // The finger ends at 242, past the fifth row's end at 220, so the proposed row is 4 or more
    // and becomes 3. C leaves B, C, A, D, Add and goes back in at 3, which gives B, A, D, C, Add.
    ui::EventInjector::drag({ x, 66 }, { x, 66 + 44 * 4 }, 0.5);
    ui::EventInjector::settle();
    EXPECT_EQ(model.log, (std::vector<std::string> { "move 0.1 0.3" }));
    EXPECT_EQ(model.sections[0], (std::vector<std::string> { "B", "A", "D", "C", "Add" }));
    table->layoutIfNeeded();
    expectCellsMatchModel();
}

// A drag by the grip that ends cancelled (the system took the touch) puts the row back where it
// was: the data source hears of no move and the table shows its rows as they were.
TEST_F(TableViewTest, ACancelledGripDragMovesNothingAndTellsTheDataSourceNothing)
{
    model.moves = true;
    make({ { "A", "B", "C", "D" } });
    table->setEditing(true, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({ 0, 0 });
    cg::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    double x = grip.origin.x + grip.size.width / 2;
    auto& application = ui::Application::sharedApplication();
    application.sendTouch(ui::TouchPhase::Began, { x, 22 });
    // Ten steps of 8.8 points make 88, two whole rows, so a drag that ended normally would have
    // moved A to row 2. The touches are sent one by one because drag() would finish with a lift
    // and not with a cancel.
    for (int step = 1; step <= 10; ++step) {
        ui::EventInjector::wait(1.0 / 60);
        application.sendTouch(ui::TouchPhase::Moved, { x, 22 + 8.8 * step });
    }
    application.sendTouch(ui::TouchPhase::Cancelled, { x, 22 + 88 });
    ui::EventInjector::settle();
    EXPECT_TRUE(model.log.empty());
    EXPECT_EQ(model.sections[0], (std::vector<std::string> { "A", "B", "C", "D" }));
    expectTableShowsModel();
}

// The selection stays on the row it was on, wherever a drag by the grip moves that row.
TEST_F(TableViewTest, TheSelectedRowFollowsAReorder)
{
    struct Case {
        const char* name;
        std::size_t selected;
        std::size_t from;
        std::size_t to;
        std::size_t expected;
    };
    // A, B, C, D with A moved to 2 becomes B, C, A, D: a selected A goes along to 2, a selected B
    // slips up to 0 and a selected D stays at 3. With D moved to 0 the order is D, A, B, C, and a
    // selected B is pushed down to 2.
    const Case cases[] = {
        { "the dragged row itself", 0, 0, 2, 2 },
        { "a row the dragged one passes going down moves up", 1, 0, 2, 0 },
        { "a row the dragged one passes going up moves down", 1, 3, 0, 2 },
        { "a row beyond the move stays", 3, 0, 2, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.moves = true;
        model.log.clear();
        make({ { "A", "B", "C", "D" } });
        table->setAllowsSelectionDuringEditing(true);
        table->setEditing(true, false);
        table->selectRowAtIndexPath(IndexPath { 0, c.selected }, false, ui::TableViewScrollPosition::None);
        std::string selectedName = model.sections[0][c.selected];
        table->layoutIfNeeded();
        auto cell = table->cellForRowAtIndexPath({ 0, c.from });
        cg::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
        double x = grip.origin.x + grip.size.width / 2;
        ui::EventInjector::drag({ x, 44.0 * static_cast<double>(c.from) + 22 }, { x, 44.0 * static_cast<double>(c.to) + 22 }, 0.5);
        ui::EventInjector::settle();
        // Asserted before the selection is looked at: after some other move, or none, the expected
        // rows below would mean nothing.
        ASSERT_EQ(model.log, (std::vector<std::string> { "move " + text({ 0, c.from }) + " " + text({ 0, c.to }) }));
        ASSERT_TRUE(table->indexPathForSelectedRow());
        EXPECT_EQ(*table->indexPathForSelectedRow(), (IndexPath { 0, c.expected }));
        EXPECT_EQ(model.sections[0][c.expected], selectedName);
        table->layoutIfNeeded();
        // Looks at each visible cell and not just at the table's own answer, so a cell that kept
        // its selected look after its row had moved on is found as well.
        for (const auto& path : table->indexPathsForVisibleRows())
            EXPECT_EQ(table->cellForRowAtIndexPath(path)->isSelected(), path.row == c.expected) << text(path);
        table->removeFromSuperview();
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

// Whatever the data source does to the table from inside its move callback, the table then
// shows exactly its rows, drag after drag and when editing ends.
TEST_F(TableViewTest, AReloadOrUpdateFromTheMoveCallbackLeavesTheTableShowingTheDataSource)
{
    struct Case {
        const char* name;
        // Called from inside the table's own move callback, when the model already has its new
        // order but the table is still busy with the drag. An unset function is the plain case the
        // others are compared with.
        std::function<void(TableView&)> afterMove;
    };
    const Case cases[] = {
        { "leaves the table alone", nullptr },
        { "reloads the table", [](TableView& t) { t.reloadData(); } },
        { "reloads every row in a batch",
            [](TableView& t) {
                t.reloadRowsAtIndexPaths({ { 0, 0 }, { 0, 1 }, { 0, 2 } }, ui::TableViewRowAnimation::None);
            } },
        { "runs an empty batch",
            [](TableView& t) {
                t.beginUpdates();
                t.endUpdates();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.moves = true;
        model.log.clear();
        make({ { "Kort", "Lön", "Spar" } });
        model.afterMove = c.afterMove;
        table->setEditing(true, false);
        table->layoutIfNeeded();
        auto cell = table->cellForRowAtIndexPath({ 0, 2 });
        cg::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
        double x = grip.origin.x + grip.size.width / 2;
        // The last row's grip to the top, then the new last row to the middle.
        ui::EventInjector::drag({ x, 44 * 2 + 22 }, { x, 10 }, 0.5);
        ui::EventInjector::settle();
        // Spar has gone from 2 to 0. The second drag takes the new last row, Lön, to 1. It starts
        // from whatever the first one left behind, so a table whose rows had gone astray in the
        // callback would pick up the wrong row here.
        EXPECT_EQ(model.sections[0], (std::vector<std::string> { "Spar", "Kort", "Lön" }));
        expectTableShowsModel();
        ui::EventInjector::drag({ x, 44 * 2 + 22 }, { x, 44 + 22 }, 0.5);
        ui::EventInjector::settle();
        EXPECT_EQ(model.log, (std::vector<std::string> { "move 0.2 0.0", "move 0.2 0.1" }));
        EXPECT_EQ(model.sections[0], (std::vector<std::string> { "Spar", "Lön", "Kort" }));
        expectTableShowsModel();
        // Ending the mode must reach every cell that is there. A cell left over from a drag would
        // stay in editing mode, and the check after this looks for that too.
        table->setEditing(false, true);
        ui::EventInjector::settle();
        expectTableShowsModel();
        table->removeFromSuperview();
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

TEST_F(TableViewTest, AFingerHeldNearAnEdgeScrollsTheDraggedRowToRowsOffScreen)
{
    model.moves = true;
    // In this test the name hides the helper of the same name, so the list is filled by hand.
    // Thirty rows take 1320 points, which leaves 840 to scroll.
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back("R" + std::to_string(i));
    make({ rows });
    table->setEditing(true, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({ 0, 0 });
    cg::Rect grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    double x = grip.origin.x + grip.size.width / 2;

    // Down on row 0's grip, to the bottom edge, held there while the table scrolls, released.
    ui::Application& application = ui::Application::sharedApplication();
    application.sendTouch(ui::TouchPhase::Began, { x, 22 });
    ui::EventInjector::wait(0.1);
    // A single move to within 10 points of the lower edge, and then no more touch events, so the
    // scrolling has to go on by the passing of time alone. At the end the offset is 840, and 470
    // on the screen is 1310 in the content, which is in row 29.
    application.sendTouch(ui::TouchPhase::Moved, { x, 470 });
    ui::EventInjector::wait(5);
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 480) << "scrolled to the end and stopped there";
    application.sendTouch(ui::TouchPhase::Ended, { x, 470 });
    ui::EventInjector::settle();
    EXPECT_EQ(model.log, (std::vector<std::string> { "move 0.0 0.29" }));
    EXPECT_EQ(model.sections[0].back(), "R0");
    table->layoutIfNeeded();
    expectCellsMatchModel();

    // And back up: held at the top edge, the row lands first.
    model.log.clear();
    cell = table->cellForRowAtIndexPath({ 0, 29 });
    ASSERT_TRUE(cell);
    grip = cell->convertRectToView(cell->reorderControlRect(), nullptr);
    // Row 29 now lies at the bottom of the screen, so the height of its grip is read from the cell
    // before the touch goes down; 22 would hit another row.
    application.sendTouch(ui::TouchPhase::Began, { x, grip.origin.y + grip.size.height / 2 });
    ui::EventInjector::wait(0.1);
    application.sendTouch(ui::TouchPhase::Moved, { x, 5 });
    ui::EventInjector::wait(5);
    EXPECT_EQ(table->contentOffset().y, 0);
    application.sendTouch(ui::TouchPhase::Ended, { x, 5 });
    ui::EventInjector::settle();
    EXPECT_EQ(model.log, (std::vector<std::string> { "move 0.29 0.0" }));
    EXPECT_EQ(model.sections[0].front(), "R0");
}

TEST_F(TableViewTest, BatchUpdatesKeepTheRightCellsInTheRightPlaces)
{
    make({ { "a", "b", "c", "d", "e" }, { "x", "y" } });
    // Finds a visible cell by its text, or gives a null pointer. The cells are fetched before the
    // update so that they can be compared by identity after it: same text in a different cell
    // would not do.
    auto cellOf = [&](const std::string& name) {
        for (const auto& cell : table->visibleCells()) {
            if (cell->textLabel()->text() == name)
                return cell;
        }
        return std::shared_ptr<TableViewCell> {};
    };
    auto cellB = cellOf("b");
    auto cellE = cellOf("e");
    auto cellX = cellOf("x");
    auto selected = IndexPath { 0, 4 };
    table->selectRowAtIndexPath(selected, false, ui::TableViewScrollPosition::None);

    // Delete a and c (old paths), insert n at 1 (new path), move e to the front, add a section.
    model.sections[0] = { "e", "n", "b", "d" };
    model.sections.insert(model.sections.begin() + 1, { "new" });
    // Deleted paths and the source of the move count in the rows as they were; inserted paths and
    // the target count in the rows as they will be. From a, b, c, d, e the deletions leave b, d,
    // e; then e goes to 0 and n to 1, which gives e, n, b, d. The new section at 1 pushes x and y
    // from section 1 to section 2.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({ { 0, 0 }, { 0, 2 } }, ui::TableViewRowAnimation::Left);
    table->insertRowsAtIndexPaths({ { 0, 1 } }, ui::TableViewRowAnimation::Top);
    table->moveRowAtIndexPath({ 0, 4 }, { 0, 0 });
    table->insertSections({ 1 }, ui::TableViewRowAnimation::Fade);
    table->endUpdates();

    // Surviving rows keep their cells, at their new rows.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 }), cellB);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), cellE);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 2, 0 }), cellX);
    // The selection was on e at 0.4 and has followed it to 0.0. It is checked before the
    // animations settle, so it must be right as soon as the batch ends.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 0 }));
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    expectCellsMatchModel();
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 1 })->textLabel()->text(), "n");
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 0 })->textLabel()->text(), "new");

    // Deleting a whole section and reloading a row.
    model.sections.erase(model.sections.begin());
    model.sections[0] = { "NEW" };
    // Both paths count in the sections as they were before the batch. The reloaded row is at 1.0
    // there, and once section 0 is gone the same row is 0.0, which is where the model has its new
    // text.
    table->beginUpdates();
    table->deleteSections({ 0 }, ui::TableViewRowAnimation::Fade);
    table->reloadRowsAtIndexPaths({ { 1, 0 } }, ui::TableViewRowAnimation::Fade);
    table->endUpdates();
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    expectCellsMatchModel();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "the selected row was deleted";
}

TEST_F(TableViewTest, UpdatesThatDoNotAddUpReloadInsteadOfFailing)
{
    make({ rows(3) });
    model.sections[0].push_back("extra");
    model.sections[0].push_back("more");
    // The model has gone from 3 rows to 5 while this call speaks of one, and 3 + 1 is not 5. The
    // table then reads its rows anew from the source instead of applying the update.
    table->insertRowsAtIndexPaths({ { 0, 3 } }, ui::TableViewRowAnimation::Fade); // one of two
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    expectCellsMatchModel();
    // An insert beyond the new rows as well.
    table->insertRowsAtIndexPaths({ { 0, 9 } }, ui::TableViewRowAnimation::Fade);
    table->layoutIfNeeded();
    expectCellsMatchModel();
}

TEST_F(TableViewTest, AMoveFromARowThatWasNeverThereReloadsInsteadOfReadingPastTheRows)
{
    make({ rows(3) });
    model.sections[0].insert(model.sections[0].begin(), "moved in");
    // The table has section 0 alone, so the source of this move names no row and there is no cell
    // to carry over. The model already has the new row at the front, and a reload brings the table
    // to its four rows.
    table->moveRowAtIndexPath({ 4, 0 }, { 0, 0 });
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    expectCellsMatchModel();
}

TEST_F(TableViewTest, AccessoryButtonTapAndStylesOfCells)
{
    // A source for this one test: one row, in the single section a table has when its source does
    // not say otherwise. It makes a new cell for each request, which does no harm with one row.
    struct Source : ui::TableViewDataSource, ui::TableViewDelegate {
        std::vector<std::string> log;
        int tableViewNumberOfRowsInSection(TableView&, int) override { return 1; }
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) override
        {
            auto cell = TableViewCell::create(ui::TableViewCellStyle::Value1, "C");
            cell->textLabel()->setText("Konto");
            cell->detailTextLabel()->setText("100 kr");
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
            return cell;
        }
        void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& path) override
        {
            log.push_back("accessory " + text(path));
        }
        void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& path) override { log.push_back("select " + text(path)); }
    } source;
    auto t = TableView::create({ 0, 0, 320, 480 });
    t->setDataSource(&source);
    t->setDelegate(&source);
    window->addSubview(t);
    t->layoutIfNeeded();
    auto cell = t->cellForRowAtIndexPath({ 0, 0 });
    cg::Rect accessory = cell->accessoryRect();
    // First on the accessory at the row's right end, then on the row itself. The two log entries
    // show that each tap has one effect: a tap on the accessory does not select the row as well.
    ui::EventInjector::tap({ accessory.origin.x + accessory.size.width / 2, 22 });
    ui::EventInjector::tap({ 40, 22 });
    EXPECT_EQ(source.log, (std::vector<std::string> { "accessory 0.0", "select 0.0" }));
    // Value 1: the detail is right-aligned before the accessory, the title on the left.
    EXPECT_EQ(cell->textLabel()->frame().origin.x, 10);
    cg::Rect detail = cell->detailTextLabel()->frame();
    EXPECT_NEAR(detail.origin.x + detail.size.width, cell->contentView()->bounds().size.width - 10, 0.5);
    // source ends with the test body while the window still holds t, so the pointers are cleared
    // here. The fixture's own table is null in this test, and TearDown does nothing about t.
    t->setDataSource(nullptr);
    t->setDelegate(nullptr);
}

TEST_F(TableViewTest, RendersReorderGripsAndTheSwipedDeleteButton)
{
    model.moves = true;
    make({ { "Lön", "Hyra", "Mat" } }, ui::TableViewStyle::Grouped);
    table->setFrame({ 0, 0, 320, 180 });
    table->setEditing(true, false);
    tables_test::expectMatchesReference(*tables_test::renderView(*table), "table_grouped_reorder");
    // Editing ends before the swipe, so that the second picture shows a button brought up by the
    // swipe and not one from editing mode.
    table->setEditing(false, false);
    ui::EventInjector::drag({ 250, 75 }, { 60, 77 }, 0.3);
    ui::EventInjector::settle();
    // A swipe that did not take would otherwise show up just as a picture that differs, with no
    // hint of the cause.
    ASSERT_TRUE(table->swipedRow());
    tables_test::expectMatchesReference(*tables_test::renderView(*table), "table_grouped_swipe_delete");
}

TEST_F(TableViewTest, RendersPlainAndGroupedTables)
{
    struct Source : ui::TableViewDataSource, ui::TableViewDelegate {
        int numberOfSectionsInTableView(TableView&) override { return 2; }
        int tableViewNumberOfRowsInSection(TableView&, int section) override { return section == 0 ? 3 : 2; }
        std::string tableViewTitleForHeaderInSection(TableView&, int section) override { return section == 0 ? "Konton" : "Övrigt"; }
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath& path) override
        {
            static const ui::TableViewCellStyle styles[] = { ui::TableViewCellStyle::Default, ui::TableViewCellStyle::Value1,
                ui::TableViewCellStyle::Subtitle, ui::TableViewCellStyle::Value2, ui::TableViewCellStyle::Default };
            // Numbers the rows straight through: section 0 has three, so its rows are 0 to 2, and
            // section 1's are 3 and 4. The two arrays need one entry for each number, five in all,
            // and a new row would need one more in both. The number is also part of the
            // identifier, which keeps cells of different styles apart.
            std::size_t index = path.section * 3 + path.row;
            auto cell = TableViewCell::create(styles[index], "C" + std::to_string(index));
            cell->textLabel()->setText(index == 3 ? "Belopp" : "Rad " + std::to_string(index));
            // The Default style, used for rows 0 and 4, can leave a cell without a detail label,
            // so the pointer is tested before it is used.
            if (cell->detailTextLabel())
                cell->detailTextLabel()->setText("Detalj");
            static const ui::TableViewCellAccessoryType accessories[] = { ui::TableViewCellAccessoryType::DisclosureIndicator,
                ui::TableViewCellAccessoryType::None, ui::TableViewCellAccessoryType::Checkmark,
                ui::TableViewCellAccessoryType::DetailDisclosureButton, ui::TableViewCellAccessoryType::None };
            cell->setAccessoryType(accessories[index]);
            return cell;
        }
    } source;
    for (auto style : { ui::TableViewStyle::Plain, ui::TableViewStyle::Grouped }) {
        auto t = TableView::create({ 0, 0, 320, 360 }, style);
        t->setDataSource(&source);
        t->setDelegate(&source);
        window->addSubview(t);
        t->layoutIfNeeded();
        t->selectRowAtIndexPath(IndexPath { 1, 1 }, false, ui::TableViewScrollPosition::None);
        tables_test::expectMatchesReference(*tables_test::renderView(*t),
            style == ui::TableViewStyle::Plain ? "table_plain" : "table_grouped");
        // Comes after the first picture, which must show the table outside editing mode. Both
        // tables go into the mode, but there is a reference picture for the plain one alone.
        t->setEditing(true, false);
        if (style == ui::TableViewStyle::Plain)
            tables_test::expectMatchesReference(*tables_test::renderView(*t), "table_plain_editing");
        t->removeFromSuperview();
        t->setDataSource(nullptr);
        t->setDelegate(nullptr);
    }
}

} // namespace

namespace {

// Sections with delegate-made header and footer views, as the transaction list makes them: the
// footer carries a sum label found by its tag after a deletion.
// A row whose data source lays out its text the way list rows do: a label as wide as its text,
// standing 5 points from the content's right edge, and free to move and grow with the content.
class FittedCell : public TableViewCell {
public:
    FittedCell()
        : TableViewCell(ui::TableViewCellStyle::Default, "Fitted")
    {
        m_amount = ui::Label::create();
        // With this mask a change in the content view's width is shared between the label's left
        // margin and its own width. A cell filled at one width and then shown at another ends up
        // with a label that no longer fits its text, and that is what the width test looks for.
        m_amount->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleWidth);
        contentView()->addSubview(m_amount);
    }
    // Places the label by the content width at this moment, so the result is right only if the
    // cell already has the width it will be shown at. With a content width of 300 and a text 120
    // wide, the label starts at 300 - 5 - 120 = 175 and ends at 295.
    void show(const std::string& text)
    {
        m_amount->setText(text);
        double width = std::ceil(m_amount->sizeThatFits({ 1000, 20 }).width);
        m_amount->setFrame({ contentView()->bounds().size.width - 5 - width, 4, width, 20 });
    }
    [[nodiscard]] const std::shared_ptr<ui::Label>& amount() const { return m_amount; }

private:
    std::shared_ptr<ui::Label> m_amount;
};

// Four rows of fitted cells. With `reuses` false it never asks the table for a used cell and makes
// a new one each time, as a simple data source may do.
class FittedRows : public ui::TableViewDataSource {
public:
    bool reuses { true };
    int tableViewNumberOfRowsInSection(TableView&, int) override { return 4; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        // The cast gives a null pointer both when there is no used cell and when the used one is
        // of another class, and in either case a new cell is made.
        auto cell = reuses ? std::dynamic_pointer_cast<FittedCell>(table.dequeueReusableCellWithIdentifier("Fitted")) : nullptr;
        if (!cell)
            cell = std::make_shared<FittedCell>();
        cell->show("Varannan Vecka " + std::to_string(path.row));
        return cell;
    }
    // Makes the rows deletable, so that editing mode gives them a control at the left and narrows
    // the content view, which the editing case depends on.
    bool respondsToCommitEditingStyle() const override { return true; }
};

// A new cell is filled at the width its row shows it at: its text is whole and in place the
// first time, as on every later display.
class TableViewCellWidthTest : public tables_test::TablesTest { };

TEST_F(TableViewCellWidthTest, ANewCellIsFilledAtTheWidthItIsShownAt)
{
    struct Case {
        const char* name;
        ui::TableViewStyle style;
        double width;
        bool editing;
    };
    const Case cases[] = {
        { "a grouped table's rows", ui::TableViewStyle::Grouped, 320, false },
        { "rows in editing mode", ui::TableViewStyle::Plain, 320, true },
        { "a table narrower than the screen", ui::TableViewStyle::Plain, 270, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FittedRows rows;
        auto table = TableView::create({ 0, 0, c.width, 400 }, c.style);
        table->setDataSource(&rows);
        table->setEditing(c.editing, false);
        // The first display fills cells that are new. The reload after it fills cells again when
        // the table already has some, and the two must look the same.
        for (int display = 0; display < 2; ++display) {
            SCOPED_TRACE(display == 0 ? "first display" : "after a reload");
            if (display > 0)
                table->reloadData();
            table->layoutIfNeeded();
            ASSERT_EQ(table->visibleCells().size(), 4u);
            for (const auto& cell : table->visibleCells()) {
                auto& amount = *std::static_pointer_cast<FittedCell>(cell)->amount();
                // Two things are checked: the label is still as wide as its text needs, so nothing
                // is cut, and its right edge is still 5 points from the content's edge. A cell
                // resized after it was filled fails one or the other.
                EXPECT_EQ(amount.frame().size.width, std::ceil(amount.sizeThatFits({ 1000, 20 }).width)) << amount.text();
                EXPECT_EQ(amount.frame().maxX(), cell->contentView()->bounds().size.width - 5) << amount.text();
                // Makes sure the case means something: if the content were the full 320 points
                // wide, a cell filled at 320 would pass without ever having been given its row's
                // width.
                EXPECT_LT(cell->contentView()->bounds().size.width, 320);
            }
        }
        table->setDataSource(nullptr);
    }

    // A data source that makes a new cell every time has the one it made shown, and the table
    // keeps no other for it.
    FittedRows fresh;
    fresh.reuses = false;
    auto table = TableView::create({ 0, 0, 320, 400 }, ui::TableViewStyle::Grouped);
    table->setDataSource(&fresh);
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 4u);
    // Four rows and four cells in all: a cell the table had made for itself to measure with, or
    // kept aside, would make it five.
    EXPECT_EQ(table->cellCountForTesting(), 4u);
    table->setDataSource(nullptr);
}

// Three sections with fixed heights: header 31, row 40, footer 65. The heights add up in whole
// numbers, so the tests can work out where each part lies. A section of two rows, for example,
// takes 31 + 80 + 65 = 176 points.
class SectionsWithViews : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections { { "a", "b" }, { "c" }, { "d", "e", "f" } };
    // Goes up each time the table asks for a footer, so a test can tell when one is asked for and
    // whether an old one was kept.
    int footersMade { 0 };

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int tableViewNumberOfRowsInSection(TableView&, int s) override
    {
        return static_cast<int>(sections[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("C");
        if (!cell)
            cell = TableViewCell::create(ui::TableViewCellStyle::Default, "C");
        cell->textLabel()->setText(sections[path.section][path.row]);
        return cell;
    }
    bool respondsToCommitEditingStyle() const override { return true; }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) override { return 40; }
    std::optional<double> tableViewHeightForHeaderInSection(TableView&, int) override { return 31; }
    std::optional<double> tableViewHeightForFooterInSection(TableView&, int) override { return 65; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(TableView&, int) override { return ui::View::create({ 0, 0, 320, 31 }); }
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(TableView&, int section) override
    {
        ++footersMade;
        auto footer = ui::View::create({ 0, 0, 320, 65 });
        auto label = ui::Label::create({ 10, 10, 300, 20 });
        // The tag is 40000 plus the section's number at the time the footer is made, so section
        // 2's label is 40002. It does not change by itself when a section above goes away, and
        // neither does the text, which holds the number of rows at that same moment.
        label->setTag(40000 + section);
        label->setText("Summa: " + std::to_string(sections[static_cast<std::size_t>(section)].size()));
        footer->addSubview(label);
        return footer;
    }
};

// Every test starts from a grouped table that is in the window and has been laid out once, so
// cells, headers and footers in sight have already been asked for. The model here is a member, and
// TearDown detaches the table from it before the base class takes the window down.
class TableSectionsTest : public tables_test::TablesTest {
protected:
    void SetUp() override
    {
        tables_test::TablesTest::SetUp();
        table = TableView::create({ 0, 0, 320, 480 }, ui::TableViewStyle::Grouped);
        table->setDataSource(&source);
        table->setDelegate(&source);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    void TearDown() override
    {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        tables_test::TablesTest::TearDown();
    }
    SectionsWithViews source;
    std::shared_ptr<TableView> table;
};

TEST_F(TableSectionsTest, FootersStayFindableByTagAcrossRowAndSectionDeletes)
{
    // Section 0 takes 31 + 2 * 40 + 65 = 176 points, so section 1 starts there, and with one row
    // it is 31 + 40 + 65 = 136 high.
    EXPECT_EQ(table->rectForSection(1), (cg::Rect { 0, 176, 320, 136 }));
    auto* sum = dynamic_cast<ui::Label*>(table->viewWithTag(40002));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->text(), "Summa: 3");

    // Delete one of several rows: the footer view stays and is rewritten in place.
    source.sections[2].erase(source.sections[2].begin());
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({ { 2, 0 } }, ui::TableViewRowAnimation::Fade);
    // Done between beginUpdates and endUpdates, as an application may do it, so the tag has to
    // lead to the footer while the batch is still open. The ASSERT after the batch shows that the
    // label can still be found then.
    static_cast<ui::Label*>(table->viewWithTag(40002))->setText("Summa: 2");
    table->endUpdates();
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    ASSERT_TRUE(table->viewWithTag(40002));
    EXPECT_EQ(static_cast<ui::Label*>(table->viewWithTag(40002))->text(), "Summa: 2");

    // Delete the only row of a section: the whole section goes with its header and footer.
    source.sections.erase(source.sections.begin() + 1);
    // The model has lost its whole section before the table hears of it, and the table is told of
    // a section and not of a row. What was section 2 becomes section 1.
    table->beginUpdates();
    table->deleteSections({ 1 }, ui::TableViewRowAnimation::Fade);
    table->endUpdates();
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->footerViewForSection(1)->frame().origin.y, table->rectForFooterInSection(1).origin.y);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 1 })->textLabel()->text(), "f");
    // The group position decides which corners of a grouped row are rounded. Of the two rows left
    // here the first has to be Top and the second Bottom, though e was a middle row when the test
    // began.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 1 })->groupPosition(), TableViewCell::GroupPosition::Bottom);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 0 })->groupPosition(), TableViewCell::GroupPosition::Top);
    // Two sections with a header and a footer each, 2 * 96 = 192, and four rows, 160, come to 352.
    // Anything left of the deleted section would make it more.
    EXPECT_EQ(table->contentSize().height, 2 * (31 + 65) + 4 * 40.0);
}

TEST_F(TableSectionsTest, AFooterIsAskedForWhenItsPlaceComesOnScreen)
{
    // A section of 20 rows (800 points) on a 480-point table: its footer lies below the screen.
    source.sections[0].assign(20, "r");
    // The first layout has already made footers, so the count starts again from here and shows
    // just what the reload asks for.
    source.footersMade = 0;
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_TRUE(table->headerViewForSection(0));
    EXPECT_FALSE(table->footerViewForSection(0));
    EXPECT_EQ(source.footersMade, 0);

    // The footer starts at 31 + 800 = 831, past the 480 points first shown, so this has to scroll
    // before the footer gets a view.
    table->scrollRectToVisible(table->rectForFooterInSection(0), false);
    table->layoutIfNeeded();
    ASSERT_TRUE(table->footerViewForSection(0));
    EXPECT_EQ(table->footerViewForSection(0)->frame(), table->rectForFooterInSection(0));
    // Kept as a number to compare with, since the test is about no further footer being made and
    // not about how many the first scroll needed; section 1's may have come into question too.
    int made = source.footersMade;

    // Back to the top and down again: the section stayed, and so did its footer.
    table->setContentOffset({ 0, 0 }, false);
    table->layoutIfNeeded();
    table->scrollRectToVisible(table->rectForFooterInSection(0), false);
    table->layoutIfNeeded();
    EXPECT_EQ(source.footersMade, made);
}

TEST_F(TableSectionsTest, ReloadSectionsAsksForTheSectionAgain)
{
    source.sections[0] = { "x", "y", "z" };
    // Nothing but section 0 is named, so the table must ask for its rows and count anew and leave
    // the other sections' rows as they are, moved down to make room.
    table->reloadSections({ 0 }, ui::TableViewRowAnimation::Fade);
    ui::EventInjector::settle();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 })->textLabel()->text(), "z");
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 0 })->textLabel()->text(), "c");
    // Section 0 now takes 31 + 120 + 65 = 216 points and section 1's header 31 more, so its row
    // starts at 247. Before the reload, with two rows above, it was at 207.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 0 })->frame().origin.y, 31 + 3 * 40 + 65 + 31.0);
}

} // namespace
