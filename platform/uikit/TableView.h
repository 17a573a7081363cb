#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <foundation/Timer.h>
#include <uikit/IndexPath.h>
#include <uikit/KeyboardRows.h>
#include <uikit/ScrollView.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/TableViewCell.h>
#include <uikit/TableViewUpdatePlan.h>

namespace ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// What a table asks for its content, as the platform's data source protocol. The two required
// methods are pure; the optional ones have the platform's defaults. Where the platform's
// behaviour depends on whether an optional method exists at all (swipe to delete needs
// commitEditingStyle, the reorder grips need moveRowAtIndexPath), a data source that implements
// it says so through the matching respondsTo...() as well.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    [[nodiscard]] virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    [[nodiscard]] virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
    [[nodiscard]] virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
        = 0;
    // Empty: no title.
    [[nodiscard]] virtual std::string tableViewTitleForHeaderInSection(TableView&, int /*section*/) { return {}; }
    [[nodiscard]] virtual std::string tableViewTitleForFooterInSection(TableView&, int /*section*/) { return {}; }
    [[nodiscard]] virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Asked only when respondsToMoveRowAtIndexPath().
    [[nodiscard]] virtual bool tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // The right-hand index; empty: none.
    [[nodiscard]] virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    [[nodiscard]] virtual int tableViewSectionForSectionIndexTitleAtIndex(TableView&, const std::string&, int index) { return index; }
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView&, TableViewCellEditingStyle, const IndexPath&) { }
    virtual void tableViewMoveRowAtIndexPathToIndexPath(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) { }
    // Without commitEditingStyle a row cannot be swiped to delete and edit controls do nothing.
    [[nodiscard]] virtual bool respondsToCommitEditingStyle() const { return false; }
    // Without moveRowAtIndexPath no row shows a reorder grip.
    [[nodiscard]] virtual bool respondsToMoveRowAtIndexPath() const { return false; }
};

// What a table tells and asks its delegate, as the platform's protocol (which extends the scroll
// view's). Every method is optional; a height answered with nullopt means "not implemented":
// the table's own height applies.
class TableViewDelegate : public ScrollViewDelegate {
public:
    [[nodiscard]] virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
    [[nodiscard]] virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, int) { return std::nullopt; }
    [[nodiscard]] virtual std::optional<double> tableViewHeightForFooterInSection(TableView&, int) { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView&, TableViewCell&, const IndexPath&) { }
    // The row to select instead, or nullopt to select nothing.
    [[nodiscard]] virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& indexPath)
    {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) { }
    [[nodiscard]] virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView&, const IndexPath& indexPath)
    {
        return indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) { }
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) { }
    // nullopt: delete for editable rows.
    [[nodiscard]] virtual std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView&, const IndexPath&)
    {
        return std::nullopt;
    }
    // nullopt: the system's title ("Radera" in Swedish, else "Delete").
    [[nodiscard]] virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
        const IndexPath&)
    {
        return std::nullopt;
    }
    [[nodiscard]] virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Around a swipe to delete.
    virtual void tableViewWillBeginEditingRowAtIndexPath(TableView&, const IndexPath&) { }
    virtual void tableViewDidEndEditingRowAtIndexPath(TableView&, const IndexPath&) { }
    // Where a row being dragged may go; the default takes the proposal.
    [[nodiscard]] virtual IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(TableView&,
        const IndexPath& /*source*/, const IndexPath& proposed)
    {
        return proposed;
    }
};

// A vertically scrolling list of sections of rows, in the manner of the platform's table view.
//
// Layout: the section and row heights are asked on reloadData (and after updates) and kept with
// running sums, so finding the rows of a rectangle is a binary search; only the cells of visible
// rows exist, built by the data source when a row scrolls into view and put in a reuse queue by
// identifier when it leaves (dequeueReusableCellWithIdentifier hands them out again). Nothing
// per frame depends on the number of rows.
//
// Updates: insert/delete/move/reload calls between beginUpdates and endUpdates are collected and
// applied together at the outermost endUpdates, where the data source is asked for the new
// counts (deletes and reloads name rows before the update, inserts and move targets rows after
// it, as on the platform). A TableViewUpdatePlan works out from the counts and the batch where
// every row goes; cells of surviving rows slide to their new places, deleted and inserted rows
// go and come with their row animation. Counts that do not add up (the platform raises an
// inconsistency exception and the application ends) make the table reload instead.
//
// Touches: a tap highlights the row (after the scroll view's content delay) and selects it on
// release; a drag that scrolls cancels the highlight. A horizontal swipe over an editable row
// shows its delete confirmation (when the data source commits editing styles); the table counts
// as editing while it shows. In editing mode the left circle deletes or inserts and the grip
// drags the row to a new place; the table takes the move before it tells the data source, so a
// data source that reloads or updates the table from its move callback leaves it showing
// exactly its rows.
//
// Cells: a new cell from the data source is given its row's shape (width, grouped margins,
// editing controls) and handed back through the reuse queue before it is shown, so that the
// data source fills it at the width it is shown at rather than have autoresizing squeeze it.
//
// Delegate and data source are not owned: whoever sets them clears them before they go away.
// Main thread only.
//
// TableView.cpp holds the object, its layout, cells, geometry and selection; TableViewUpdates.cpp
// reloading and batch updates (applying a TableViewUpdatePlan); TableViewEditing.cpp editing
// mode, swipe to delete and the touches on rows, with dragging a row by its grip.
class TableView : public ScrollView, public KeyboardRows {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kPlainSectionHeaderHeight = 22;
    static constexpr double kGroupedSectionSpacing = 10;
    static constexpr double kGroupedTitleHeaderHeight = 46;
    static constexpr double kUpdateAnimationSeconds = 0.3;
    static constexpr double kSwipeThreshold = 20;
    // A dragged row scrolls the table while its finger is this close to the top or bottom
    // edge, faster the closer it gets, up to kReorderScrollMaxSpeed points a second.
    static constexpr double kReorderScrollEdge = 40;
    static constexpr double kReorderScrollMaxSpeed = 600;
    static constexpr double kReorderScrollInterval = 1.0 / 60;

    [[nodiscard]] static std::shared_ptr<TableView> create(const cg::Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    // The platform's initWithFrame:style:.
    [[nodiscard]] static std::shared_ptr<TableView> initWithFrame(const cg::Rect& frame, TableViewStyle style)
    {
        return create(frame, style);
    }
    ~TableView() override;

    [[nodiscard]] TableViewStyle style() const { return m_style; }

    // Non-owning: whoever sets the data source and the delegate clears them (with nullptr)
    // before they go away, or outlives the table.
    void setDataSource(TableViewDataSource* dataSource);
    [[nodiscard]] TableViewDataSource* dataSource() const { return m_dataSource; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);
    [[nodiscard]] TableViewDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    [[nodiscard]] double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    [[nodiscard]] double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);

    [[nodiscard]] TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    [[nodiscard]] cg::Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const cg::Color& color);
    // Behind the content, not scrolling; null: the table's background colour.
    [[nodiscard]] const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    [[nodiscard]] const std::shared_ptr<View>& tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::shared_ptr<View> view);
    [[nodiscard]] const std::shared_ptr<View>& tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<View> view);

    // Data.
    void reloadData();
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void beginUpdates();
    void endUpdates();
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void moveSection(int section, int newSection);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath);

    [[nodiscard]] int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    [[nodiscard]] int numberOfRowsInSection(int section) const;

    // A queued cell of that identifier (prepared for reuse), or null.
    [[nodiscard]] std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Geometry (content coordinates).
    [[nodiscard]] cg::Rect rectForSection(int section) const;
    [[nodiscard]] cg::Rect rectForHeaderInSection(int section) const;
    [[nodiscard]] cg::Rect rectForFooterInSection(int section) const;
    [[nodiscard]] cg::Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    [[nodiscard]] std::optional<IndexPath> indexPathForRowAtPoint(cg::Point point) const;
    [[nodiscard]] std::vector<IndexPath> indexPathsForRowsInRect(const cg::Rect& rect) const;
    [[nodiscard]] std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // The cell of a visible row; null for rows off screen.
    [[nodiscard]] std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    [[nodiscard]] std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    [[nodiscard]] std::vector<IndexPath> indexPathsForVisibleRows() const;
    // The header or footer view shown for a visible section, or null. A view is made when its
    // place comes on screen and kept while its section stays visible.
    [[nodiscard]] std::shared_ptr<View> headerViewForSection(int section) const;
    [[nodiscard]] std::shared_ptr<View> footerViewForSection(int section) const;
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Selection (one row). Selecting from code tells the delegate nothing, as on the platform.
    [[nodiscard]] bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    [[nodiscard]] bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }
    [[nodiscard]] std::optional<IndexPath> indexPathForSelectedRow() const { return m_selectedRow; }
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // The keyboard's way through the rows (KeyboardRows): Up and Down move the selection a row,
    // Page Up and Page Down a screenful, Home and End to the ends, each brought wholly into sight
    // and selected as from code (the delegate hears nothing, so nothing opens yet). Without a
    // selection, Down or Up (or a page key) first marks the first or last row wholly in sight and
    // does nothing else. The keyboard's selection always shows, whatever the cell's selection
    // style (TableViewCell::setMarkedByKeyboard). Return then selects that row as a tap does,
    // brought into sight and laid out first, so that its cell exists for the delegate however
    // the keys came. In editing mode Delete or Backspace shows the marked row's delete button
    // and a second press on that row presses it. False when the key does nothing here (no rows,
    // selection not allowed, Return with no row selected).
    //
    // A delete button shown (by a key, a click on the row's minus or a swipe) lasts until the next
    // input only (Application::showUntilNextInput): a key, typed text, a wheel turn or a touch
    // that begins anywhere but on this table's rows takes it away, as the end of editing mode
    // does; a touch on another row only takes it away, one on the button presses it.
    bool moveThroughRowsFromKeyboard(Key key) override;
    // Marks the row as the keys do (selected, drawn so, wholly in sight; Return opens it), for a
    // list that gives the keys back the row they had marked. False when there is no such row.
    bool markRowFromKeyboard(const IndexPath& indexPath);
    [[nodiscard]] bool hasRowMarkedByKeyboard() const override { return m_selectedRow && m_selectionByKeyboard; }
    // The keys' place (KeyboardRows): the row they mark, else the row Return opened when its
    // delegate deselected it on opening (a setting's row, a transaction), while the rows are
    // those it was opened among. Given back as markRowFromKeyboard does (the last row of its
    // section when rows have gone meanwhile), unless a row is selected by then.
    void noteKeysPlace() override;
    void restoreKeysPlace() override;
    // For an owner that gives the mark back itself, by what the row shows rather than where it
    // stood (the search's results): the noted place is dropped.
    void forgetKeysPlace() { m_keysPlace.reset(); }

    // Editing.
    [[nodiscard]] bool isEditing() const { return m_editing || m_swipeRow.has_value(); }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    // The row whose delete confirmation shows after a swipe, if any.
    [[nodiscard]] std::optional<IndexPath> swipedRow() const { return m_swipeRow; }

    [[nodiscard]] std::string className() const override { return "TableView"; }
    // Rows, headers and footers as text for tests: "S0 header 'Title' {y, h}" and "0.3 cell 'text'".
    [[nodiscard]] std::string describeLayout() const;
    // For tests and the benchmark: how many cells exist (visible, animating and queued).
    [[nodiscard]] std::size_t cellCountForTesting() const;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    TableView(const cg::Rect& frame, TableViewStyle style);

protected:
    [[nodiscard]] View* contentTouchTarget(cg::Point point, const Event* event) override;
    void boundsSizeDidChange(cg::Size oldSize) override;

private:
    friend class TableViewCell;

    struct SectionLayout {
        double top { 0 };
        double headerHeight { 0 };
        double footerHeight { 0 };
        std::size_t rows { 0 };
        double uniformRowHeight { 0 };
        // Running sums of row heights (rows + 1 entries) when rows differ; empty when uniform.
        std::vector<double> rowOffsets;
        std::string headerTitle;
        std::string footerTitle;
        std::shared_ptr<View> cachedHeaderView;
        std::shared_ptr<View> cachedFooterView;
        [[nodiscard]] double rowTop(std::size_t row) const
        {
            return rowOffsets.empty() ? uniformRowHeight * static_cast<double>(row) : rowOffsets[row];
        }
        [[nodiscard]] double rowsHeight() const { return rowTop(rows); }
        [[nodiscard]] double height() const { return headerHeight + rowsHeight() + footerHeight; }
    };
    enum class TouchMode { None, Row, Swallow, DeleteButton, EditControl, Accessory, Reorder };
    // What one update animation does: the animation block runs the finals; the leaving views are
    // put away when it ends. Without animation the finals run at once.
    struct UpdateAnimation {
        bool animated { false };
        std::vector<std::function<void()>> finals;
        std::vector<std::shared_ptr<View>> leaving;
    };
    struct Reorder {
        IndexPath from;
        IndexPath proposed;
        std::shared_ptr<TableViewCell> cell;
        double grabOffset { 0 };
        // The finger's height in the visible bounds (not in the content), so that the edge
        // scroll moves the content under a resting finger.
        double fingerYInBounds { 0 };
    };

    void rebuildLayout();
    void updateContentSize();
    [[nodiscard]] double sectionsBottom() const;
    [[nodiscard]] std::size_t sectionAtY(double y) const;
    [[nodiscard]] std::size_t rowAtY(const SectionLayout& section, double yInRows) const;
    [[nodiscard]] double defaultHeaderHeight(const std::string& title, bool footer) const;
    void layoutCells();
    void layoutHeadersAndFooters(std::size_t firstSection, std::size_t lastSection);
    [[nodiscard]] std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    [[nodiscard]] std::shared_ptr<TableViewCell> cellFromDataSource(const IndexPath& indexPath);
    // Gives a cell its row's look, editing state and frame, and lays it out.
    void placeCell(TableViewCell& cell, const IndexPath& indexPath);
    void configureCell(TableViewCell& cell, const IndexPath& indexPath);
    void recycleCell(const std::shared_ptr<TableViewCell>& cell);
    void recycleAllCells();
    void removeAllHeaderFooterViews();
    [[nodiscard]] std::shared_ptr<View> makeHeaderFooterView(int section, bool footer);
    [[nodiscard]] TableViewCellEditingStyle editingStyleForRow(const IndexPath& indexPath);
    [[nodiscard]] bool canMoveRow(const IndexPath& indexPath);
    [[nodiscard]] std::string deleteTitleForRow(const IndexPath& indexPath);
    [[nodiscard]] TableViewCell::GroupPosition groupPositionForRow(const IndexPath& indexPath) const;
    // Applies the collected batch: plans it against the data source's new counts, then moves the
    // cells, headers and footers it has to their new places and runs the animation.
    void applyUpdates();
    void moveVisibleCells(const TableViewUpdatePlan& plan, UpdateAnimation& animation);
    void moveHeadersAndFooters(const TableViewUpdatePlan& plan, const std::vector<SectionLayout>& old, UpdateAnimation& animation);
    void addRowsComingIntoView(const TableViewUpdatePlan& plan, const std::vector<SectionLayout>& old, UpdateAnimation& animation);
    void runUpdateAnimation(UpdateAnimation animation);
    void animateOut(const std::shared_ptr<View>& view, TableViewRowAnimation animation);
    void animateIn(const std::shared_ptr<View>& view, TableViewRowAnimation animation);
    [[nodiscard]] bool animationsRunning() const { return m_runningAnimations > 0; }

    // Touches arriving from cells.
    void cellTouchBegan(TableViewCell& cell, const Touch& touch);
    void cellTouchMoved(TableViewCell& cell, const Touch& touch);
    void cellTouchEnded(TableViewCell& cell, const Touch& touch);
    void cellTouchCancelled(TableViewCell& cell, const Touch& touch);
    // A tap's selection, or Return's on the row the keyboard marked (which stays marked).
    void userSelectRow(const IndexPath& indexPath, bool fromKeyboard = false);
    // Whether the selected row shows as the keyboard's mark (TableViewCell::setMarkedByKeyboard).
    void setSelectionByKeyboard(bool byKeyboard);
    // The first or last row wholly in sight (the first or last partly in sight when none is
    // whole), where the keyboard starts without a selection.
    [[nodiscard]] std::optional<IndexPath> rowWhollyInSight(bool last) const;
    // The row with, in a plain table, its section's header above it (pinned at the top, the
    // header would hide the row's top): what must be in sight for the row to be seen whole.
    [[nodiscard]] cg::Rect rectInSightOfRow(const IndexPath& indexPath) const;
    void scrollRowRectToPosition(const cg::Rect& rect, TableViewScrollPosition position, bool animated);
    void showSwipeDelete(const IndexPath& indexPath);
    void hideSwipeDelete(bool animated);
    void hideDeleteConfirmations(bool animated);
    // Shows the row's delete button, the one shown, and keeps it until the next input.
    void showDeleteConfirmationForRow(const IndexPath& indexPath);
    // The input being handled is this table's to rule on: the delete button stays through it.
    void keepDeleteConfirmationThroughThisInput();
    bool deleteRowFromKeyboard(const IndexPath& path);
    void commitEditingStyle(TableViewCellEditingStyle style, const IndexPath& indexPath);
    void reorderMoved(const Touch& touch);
    // Places the dragged row with the finger at this height in the visible bounds, and keeps
    // the edge scroll running while the finger rests near the top or bottom edge.
    void reorderFingerAt(double yInBounds);
    void reorderAutoScrollTick();
    void reorderEnded(bool cancelled);
    void unhighlightTouchedRow();
    void restoreScrollAfterGrip();

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource { nullptr };
    TableViewDelegate* m_delegate { nullptr };
    double m_rowHeight { kDefaultRowHeight };
    double m_sectionHeaderHeight;
    double m_sectionFooterHeight;
    TableViewCellSeparatorStyle m_separatorStyle { TableViewCellSeparatorStyle::SingleLine };
    cg::Color m_separatorColor;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_tableHeaderView;
    std::shared_ptr<View> m_tableFooterView;

    std::vector<SectionLayout> m_sections;
    bool m_needsReload { true };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visibleCells;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reuseQueues;
    std::map<int, std::shared_ptr<View>> m_headerViews;
    std::map<int, std::shared_ptr<View>> m_footerViews;
    int m_runningAnimations { 0 };

    int m_updateDepth { 0 };
    TableViewUpdateBatch m_pending;
    // Counts reloads and applied batches, so that code calling out to the data source can tell
    // whether the data source rebuilt the rows meanwhile.
    unsigned m_contentGeneration { 0 };

    bool m_allowsSelection { true };
    bool m_allowsSelectionDuringEditing { false };
    std::optional<IndexPath> m_selectedRow;
    // The selection was made (or last moved) by the keyboard: its row shows the keyboard's mark.
    bool m_selectionByKeyboard { false };
    // The row Return opened (userSelectRow from the keyboard), and the content generation it was
    // opened in: where the keys come back to should its delegate deselect it.
    std::optional<IndexPath> m_rowOpenedByKeyboard;
    unsigned m_rowOpenedGeneration { 0 };
    std::optional<IndexPath> m_keysPlace;
    bool m_editing { false };
    std::optional<IndexPath> m_swipeRow;
    std::optional<IndexPath> m_confirmingRow;

    // The finger on a row.
    TouchMode m_touchMode { TouchMode::None };
    std::shared_ptr<TableViewCell> m_touchedCell;
    std::shared_ptr<Touch> m_ownTouch;
    cg::Point m_ownTouchStart;
    std::optional<Reorder> m_reorder;
    // Runs only while a dragged row's finger rests within kReorderScrollEdge of an edge that
    // can still scroll; stopped by the drag's end and by the owner's destruction.
    ns::ScopedTimer m_reorderScrollTimer;
    bool m_scrollWasEnabled { true };
    // Scrolling is off while a finger holds a reorder grip.
    bool m_scrollDisabledForGrip { false };
};

} // namespace ui
