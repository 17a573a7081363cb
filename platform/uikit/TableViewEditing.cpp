/*
 * Runs editing mode, the delete confirmation, swipes and row dragging for a table. The table notes
 * where a touch starts, and cellTouchBegan then picks a touch mode from the part of the cell under
 * the finger; the later move, end and cancel calls act on that mode. The open confirmation, the
 * swiped row and the current drag are held on the table, so a change to one row can close what
 * another row shows. Deletes and inserts go through commitEditingStyle to the data source, and a
 * drag reaches it in reorderEnded, after the table has renumbered its own cells.
 */
#include <uikit/TableView.h>

#include <algorithm>
#include <cmath>

#include <uikit/Application.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// The right and bottom edges are outside, so two touching rectangles don't both claim a point. An
// empty rectangle contains nothing, which is how a control that isn't shown can't be hit.
[[nodiscard]] bool rectContains(const cg::Rect& rect, cg::Point point)
{
    return rect.size.width > 0 && rect.size.height > 0 && point.x >= rect.origin.x && point.y >= rect.origin.y
        && point.x < rect.origin.x + rect.size.width && point.y < rect.origin.y + rect.size.height;
}

// Where a row ends up when `from` is taken out and put in at `to`.
[[nodiscard]] IndexPath indexAfterMove(IndexPath path, const IndexPath& from, const IndexPath& to)
{
    if (path == from)
        return to;
    // The gap is closed before the new place is opened, because `to` counts rows with the moved
    // one already out. Moving row 1 to 3: row 2 becomes 1, while row 4 drops to 3 and is pushed
    // back to 4.
    if (path.section == from.section && path.row > from.row)
        --path.row;
    if (path.section == to.section && path.row >= to.row)
        ++path.row;
    return path;
}

} // namespace

// MARK: Editing

void TableView::setEditing(bool editing, bool animated)
{
    auto protector = sharedFromThis();
    // Comes before the check for an unchanged mode, so that setting editing to false also closes a
    // swipe on a table that isn't in editing mode.
    if (m_swipeRow || m_confirmingRow)
        hideDeleteConfirmations(animated);
    if (m_editing == editing)
        return;
    m_editing = editing;
    if (editing && !m_allowsSelectionDuringEditing && m_selectedRow)
        deselectRowAtIndexPath(*m_selectedRow, false);
    for (auto& [path, cell] : m_visibleCells) {
        // The cell gets its editing style and whether it can move first, so that the change of
        // mode below already knows which controls the row has.
        cell->setEditingStyleAndReorder(editingStyleForRow(path), canMoveRow(path));
        if (m_delegate)
            cell->setShouldIndentWhileEditing(m_delegate->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, path));
        cell->setEditing(editing, animated && window());
    }
}

void TableView::showSwipeDelete(const IndexPath& indexPath)
{
    // Without a cell there is no button to show, so the delegate isn't told of an editing that
    // would not start.
    if (!cellForRowAtIndexPath(indexPath))
        return;
    if (m_delegate)
        m_delegate->tableViewWillBeginEditingRowAtIndexPath(*this, indexPath);
    // A set swipe row also records that the delegate was told of a beginning;
    // hideDeleteConfirmations uses it to send the matching end.
    m_swipeRow = indexPath;
    showDeleteConfirmationForRow(indexPath);
}

void TableView::showDeleteConfirmationForRow(const IndexPath& indexPath)
{
    // One row at a time shows the button, so another row's is closed first. Asking again for the
    // same row leaves it open and renews its title.
    if (m_confirmingRow && *m_confirmingRow != indexPath) {
        if (auto cell = cellForRowAtIndexPath(*m_confirmingRow))
            cell->showDeleteConfirmation(false, {}, window() != nullptr);
    }
    m_confirmingRow = indexPath;
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->showDeleteConfirmation(true, deleteTitleForRow(indexPath), window() != nullptr);
    keepDeleteConfirmationThroughThisInput();
}

// Hands the application a closure that hides the confirmation at the next input. It is called
// again for a touch that belongs to the confirmation, so that the button is still there when the
// finger lifts. The weak pointer keeps the closure from holding the table alive.
void TableView::keepDeleteConfirmationThroughThisInput()
{
    std::weak_ptr<View> weakSelf = sharedFromThis();
    Application::sharedApplication().showUntilNextInput(sharedFromThis(), [weakSelf] {
        if (auto self = weakSelf.lock())
            static_cast<TableView&>(*self).hideDeleteConfirmations(true);
    });
}

void TableView::hideSwipeDelete(bool animated) { hideDeleteConfirmations(animated); }

void TableView::hideDeleteConfirmations(bool animated)
{
    if (m_confirmingRow) {
        if (auto cell = cellForRowAtIndexPath(*m_confirmingRow))
            cell->showDeleteConfirmation(false, {}, animated && window());
        m_confirmingRow.reset();
    }
    if (m_swipeRow) {
        IndexPath path = *m_swipeRow;
        // Cleared before the delegate is called, so that a call back into this method from the
        // delegate finds no swipe and doesn't report the end again. The path is copied first
        // because the reset destroys it.
        m_swipeRow.reset();
        if (m_delegate)
            m_delegate->tableViewDidEndEditingRowAtIndexPath(*this, path);
    }
}

void TableView::commitEditingStyle(TableViewCellEditingStyle style, const IndexPath& indexPath)
{
    auto protector = sharedFromThis();
    // The table still counts as editing while the data source commits a swiped delete.
    auto cell = cellForRowAtIndexPath(indexPath);
    // Copied because the data source may delete the row during the commit, which can clear the
    // table's swipe row.
    std::optional<IndexPath> swiped = m_swipeRow;
    if (m_dataSource && m_dataSource->respondsToCommitEditingStyle())
        m_dataSource->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, indexPath);
    // After a delete the index path may name another row, so the cell fetched before the commit is
    // asked directly. If it still shows the button but is no longer the confirming row's cell,
    // hideDeleteConfirmations would miss it.
    if (cell && cell->showingDeleteConfirmation() && !(m_confirmingRow && cellForRowAtIndexPath(*m_confirmingRow) == cell))
        cell->showDeleteConfirmation(false, {}, false);
    if (swiped && !m_swipeRow) {
        // The commit deleted the swiped row: the swipe ends with it.
        m_confirmingRow.reset();
        if (m_delegate)
            m_delegate->tableViewDidEndEditingRowAtIndexPath(*this, *swiped);
        return;
    }
    hideDeleteConfirmations(true);
}

// MARK: Touches

void TableView::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (!touches.empty() && touches.front() != m_ownTouch && !isTracking()) {
        m_ownTouch = touches.front();
        // Kept in window coordinates, so that scrolling the content doesn't count as finger
        // movement when a swipe is measured.
        m_ownTouchStart = m_ownTouch->windowLocation();
        // A finger on a row reaches it later (cellTouchBegan rules on the delete button then);
        // one beside the rows (a header, the space below them) takes the button away, as any
        // other input does.
        if (m_confirmingRow && indexPathForRowAtPoint(m_ownTouch->locationInView(this)))
            keepDeleteConfirmationThroughThisInput();
    }
    ScrollView::touchesBegan(touches, event);
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event) { ScrollView::touchesMoved(touches, event); }

void TableView::touchesEnded(const TouchSet& touches, const Event& event)
{
    auto protector = sharedFromThis();
    ScrollView::touchesEnded(touches, event);
    if (!touches.empty() && touches.front() == m_ownTouch) {
        // The scroll view has had the touch by now. A drag still open at this point is dropped
        // where it stands, so that no row stays lifted.
        if (m_reorder)
            reorderEnded(false);
        // Gives scrolling back also when a touch on the grip ended without ever starting a drag.
        if (m_touchMode == TouchMode::None)
            restoreScrollAfterGrip();
        m_ownTouch.reset();
    }
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    auto protector = sharedFromThis();
    ScrollView::touchesCancelled(touches, event);
    if (!touches.empty() && touches.front() == m_ownTouch) {
        // A cancelled drag puts the row back where it came from and tells the data source nothing.
        if (m_reorder)
            reorderEnded(true);
        unhighlightTouchedRow();
        m_touchMode = TouchMode::None;
        restoreScrollAfterGrip();
        m_ownTouch.reset();
    }
}

// Scrolling is switched off here, while the touch's target is being chosen, so that the scroll
// view doesn't take the finger before the drag begins.
View* TableView::contentTouchTarget(cg::Point point, const Event* event)
{
    View* target = ScrollView::contentTouchTarget(point, event);
    if (!m_editing || !target)
        return target;
    // A finger on a reorder grip drags the row, not the table.
    for (View* view = target; view && view != this; view = view->superview()) {
        auto* cell = dynamic_cast<TableViewCell*>(view);
        // Climbs past inner views, and past a cell nested in something else, to the cell that sits
        // directly in this table.
        if (!cell || cell->superview() != this)
            continue;
        // The flag guards the saved setting: a second touch on a grip would otherwise save the
        // disabled state, and scrolling would stay off after the drag.
        if (rectContains(cell->reorderControlRect(), convertPointToView(point, cell)) && !m_scrollDisabledForGrip) {
            m_scrollWasEnabled = isScrollEnabled();
            m_scrollDisabledForGrip = true;
            setScrollEnabled(false);
        }
        break;
    }
    return target;
}

void TableView::restoreScrollAfterGrip()
{
    if (!m_scrollDisabledForGrip)
        return;
    m_scrollDisabledForGrip = false;
    setScrollEnabled(m_scrollWasEnabled);
}

void TableView::unhighlightTouchedRow()
{
    if (m_touchedCell && m_touchedCell->isHighlighted())
        m_touchedCell->setHighlighted(false, false);
}

void TableView::cellTouchBegan(TableViewCell& cell, const Touch& touch)
{
    m_touchMode = TouchMode::None;
    m_touchedCell.reset();
    // A cell that has no row leaves the mode at None, and the later calls for this touch then do
    // nothing.
    auto path = indexPathForCell(cell);
    if (!path)
        return;
    m_touchedCell = std::static_pointer_cast<TableViewCell>(cell.sharedFromThis());
    cg::Point point = touch.locationInView(&cell);
    // While a confirmation is open, just its own button and, in editing mode, its own row's edit
    // circle react. A touch elsewhere closes it and is swallowed, so lifting the finger doesn't
    // select a row.
    if (m_confirmingRow) {
        if (*m_confirmingRow == *path && rectContains(cell.deleteConfirmationRect(), point)) {
            m_touchMode = TouchMode::DeleteButton;
            keepDeleteConfirmationThroughThisInput();
        } else if (m_editing && *m_confirmingRow == *path && rectContains(cell.editControlRect(), point)) {
            m_touchMode = TouchMode::EditControl;
            keepDeleteConfirmationThroughThisInput();
        } else {
            // The first touch elsewhere only takes the confirmation away.
            hideDeleteConfirmations(true);
            m_touchMode = TouchMode::Swallow;
        }
        return;
    }
    if (m_editing) {
        if (rectContains(cell.editControlRect(), point)) {
            m_touchMode = TouchMode::EditControl;
            return;
        }
        if (rectContains(cell.reorderControlRect(), point)) {
            m_touchMode = TouchMode::Reorder;
            cg::Point inTable = touch.locationInView(this);
            // The drag starts with source and target equal. The last value is the finger's
            // distance from the row's centre: a finger at 110 on a row centred at 100 gives 10,
            // which is subtracted later so that the row doesn't jump under the finger.
            m_reorder = Reorder { *path, *path, m_touchedCell, inTable.y - cell.center().y };
            bringSubviewToFront(&cell);
            cell.setAlpha(0.9);
            return;
        }
    }
    if (!cell.accessoryView() && cell.accessoryType() == TableViewCellAccessoryType::DetailDisclosureButton && !m_editing
        && rectContains(cell.accessoryRect(), point)) {
        m_touchMode = TouchMode::Accessory;
        return;
    }
    // A row that can't be selected still gets this mode, since a swipe can start from it.
    m_touchMode = TouchMode::Row;
    bool selectable = m_editing ? m_allowsSelectionDuringEditing : m_allowsSelection;
    if (selectable)
        cell.setHighlighted(true, false);
}

void TableView::cellTouchMoved(TableViewCell& cell, const Touch& touch)
{
    if (m_touchMode == TouchMode::Reorder) {
        reorderMoved(touch);
        return;
    }
    if (m_touchMode != TouchMode::Row || m_editing)
        return;
    cg::Point location = touch.windowLocation();
    double dx = location.x - m_ownTouchStart.x;
    double dy = location.y - m_ownTouchStart.y;
    // A swipe must pass the threshold and be more than twice as wide as it is high, in either
    // direction. Beyond the threshold, 40 across and 15 down counts, but 40 across and 20 down
    // doesn't.
    if (std::abs(dx) <= kSwipeThreshold || std::abs(dx) <= 2 * std::abs(dy))
        return;
    auto path = indexPathForCell(cell);
    // Set even when the row can't be deleted, so that a sideways stroke doesn't end as a tap that
    // selects the row.
    m_touchMode = TouchMode::Swallow;
    unhighlightTouchedRow();
    if (path && m_dataSource && m_dataSource->respondsToCommitEditingStyle()
        && editingStyleForRow(*path) == TableViewCellEditingStyle::Delete)
        showSwipeDelete(*path);
}

void TableView::cellTouchEnded(TableViewCell& cell, const Touch& touch)
{
    auto protector = sharedFromThis();
    TouchMode mode = m_touchMode;
    m_touchMode = TouchMode::None;
    auto path = indexPathForCell(cell);
    cg::Point point = touch.locationInView(&cell);
    switch (mode) {
    case TouchMode::Row: {
        // A swipe quicker than the content delay arrives here all at once.
        m_touchMode = TouchMode::Row;
        cellTouchMoved(cell, touch);
        // The mode has changed, so the whole touch was a swipe and the row must not be selected.
        if (m_touchMode != TouchMode::Row) {
            m_touchMode = TouchMode::None;
            break;
        }
        m_touchMode = TouchMode::None;
        unhighlightTouchedRow();
        bool selectable = m_editing ? m_allowsSelectionDuringEditing : m_allowsSelection;
        if (path && selectable)
            userSelectRow(*path);
        break;
    }
    case TouchMode::DeleteButton:
        // The finger must also lift inside the button, so sliding off it before letting go calls
        // the delete off. The edit circle and the accessory follow the same rule.
        if (path && rectContains(cell.deleteConfirmationRect(), point))
            commitEditingStyle(TableViewCellEditingStyle::Delete, *path);
        break;
    case TouchMode::EditControl:
        if (!path || !rectContains(cell.editControlRect(), point))
            break;
        if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
            commitEditingStyle(TableViewCellEditingStyle::Insert, *path);
        } else if (cell.editingStyle() == TableViewCellEditingStyle::Delete) {
            // The delete circle works as a switch: a tap opens the confirmation, and a second tap
            // closes it without deleting.
            if (m_confirmingRow && *m_confirmingRow == *path)
                hideDeleteConfirmations(true);
            else
                showDeleteConfirmationForRow(*path);
        }
        break;
    case TouchMode::Accessory:
        if (path && m_delegate && rectContains(cell.accessoryRect(), point))
            m_delegate->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, *path);
        break;
    case TouchMode::Reorder:
        m_touchMode = TouchMode::Reorder;
        reorderEnded(false);
        break;
    case TouchMode::Swallow:
    case TouchMode::None:
        break;
    }
    m_touchedCell.reset();
}

void TableView::cellTouchCancelled(TableViewCell&, const Touch&)
{
    auto protector = sharedFromThis();
    if (m_touchMode == TouchMode::Reorder)
        reorderEnded(true);
    unhighlightTouchedRow();
    m_touchMode = TouchMode::None;
    m_touchedCell.reset();
}

void TableView::reorderMoved(const Touch& touch)
{
    if (!m_reorder)
        return;
    // Turns a place in the content into a height within the visible part: 700 with the content
    // scrolled by 500 gives 200. That number holds for a resting finger while the content moves,
    // so the timer can use it again.
    reorderFingerAt(touch.locationInView(this).y - contentOffset().y);
}

void TableView::reorderAutoScrollTick()
{
    if (!m_reorder) {
        m_reorderScrollTimer.reset();
        return;
    }
    reorderFingerAt(m_reorder->fingerYInBounds);
}

void TableView::reorderFingerAt(double yInBounds)
{
    if (!m_reorder || m_sections.empty())
        return;
    auto& reorder = *m_reorder;
    reorder.fingerYInBounds = yInBounds;

    // Near an edge the content scrolls under the finger, as long as there is more to show.
    double height = bounds().size.height;
    double minOffset = -contentInset().top;
    double maxOffset = std::max(minOffset, contentSize().height + contentInset().bottom - height);
    // How far the finger is into an edge zone: negative near the top, positive near the bottom,
    // zero between. A finger a quarter of the zone from the top edge gives minus three quarters of
    // the zone, so the content moves up at three quarters of full speed. Beyond the edge the speed
    // grows no further.
    double depth = 0;
    if (yInBounds < kReorderScrollEdge)
        depth = -(kReorderScrollEdge - std::max(0.0, yInBounds));
    else if (yInBounds > height - kReorderScrollEdge)
        depth = kReorderScrollEdge - std::max(0.0, height - yInBounds);
    double offsetY = contentOffset().y;
    bool canScroll = (depth < 0 && offsetY > minOffset) || (depth > 0 && offsetY < maxOffset);
    if (canScroll) {
        // The first call in an edge zone just starts the timer. While it runs, each tick or finger
        // movement scrolls one step, and the cells are laid out at once so that rows coming into
        // view can make room below.
        if (m_reorderScrollTimer.isPending()) {
            double step = kReorderScrollMaxSpeed * kReorderScrollInterval * depth / kReorderScrollEdge;
            setContentOffset({ contentOffset().x, std::clamp(offsetY + step, minOffset, maxOffset) });
            layoutCells();
        } else {
            std::weak_ptr<View> weak = sharedFromThis();
            m_reorderScrollTimer = ns::Timer::scheduled(kReorderScrollInterval, true, [weak](ns::Timer&) {
                if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
                    self->reorderAutoScrollTick();
            });
        }
    } else {
        m_reorderScrollTimer.reset();
    }

    cg::Rect frame = reorder.cell->frame();
    // Reads the offset again because the step above may have changed it; the dragged row then
    // stays under the finger while the content scrolls.
    double y = yInBounds + contentOffset().y - reorder.grabOffset;
    // The drag is limited to the span from the first row to the last, skipping empty sections at
    // both ends.
    double top = 0, bottom = sectionsBottom();
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        if (m_sections[s].rows > 0) {
            top = rectForRowAtIndexPath({ s, 0 }).origin.y;
            break;
        }
    }
    for (std::size_t s = m_sections.size(); s-- > 0;) {
        if (m_sections[s].rows > 0) {
            cg::Rect last = rectForRowAtIndexPath({ s, m_sections[s].rows - 1 });
            bottom = last.origin.y + last.size.height;
            break;
        }
    }
    // With rows from 20 to 240 and a dragged row 44 high, the centre stays between 42 and 218. The
    // inner max keeps the upper limit from falling below the lower one, which std::clamp requires.
    y = std::clamp(y, top + frame.size.height / 2, std::max(top + frame.size.height / 2, bottom - frame.size.height / 2));
    reorder.cell->setCenter({ frame.origin.x + frame.size.width / 2, y });

    // Over a header or a gap there is no row, and the last accepted target stays in force.
    auto proposed = indexPathForRowAtPoint({ bounds().size.width / 2, y });
    if (!proposed)
        return;
    IndexPath target = *proposed;
    if (m_delegate)
        target = m_delegate->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, reorder.from, *proposed);
    if (target.section >= m_sections.size() || target == reorder.proposed)
        return;
    reorder.proposed = target;
    // The other rows make room where the dragged one would land.
    std::vector<std::pair<std::shared_ptr<TableViewCell>, cg::Rect>> moves;
    for (auto& [path, cell] : m_visibleCells) {
        if (cell == reorder.cell)
            continue;
        // The visible cells keep their old paths until the drop, so each new target is worked out
        // from the original order and shifts don't add up. The steps match indexAfterMove, with
        // the dragged cell left out.
        IndexPath shown = path;
        if (path.section == reorder.from.section && path.row > reorder.from.row)
            --shown.row;
        if (shown.section == target.section && shown.row >= target.row)
            ++shown.row;
        moves.emplace_back(cell, rectForRowAtIndexPath(shown));
    }
    View::animateWithDuration(0.2, 0, AnimationOption::AllowUserInteraction | AnimationOption::BeginFromCurrentState, [&moves] {
        for (auto& [cell, rect] : moves)
            cell->setFrame(rect);
    });
}

void TableView::reorderEnded(bool cancelled)
{
    if (!m_reorder)
        return;
    auto protector = sharedFromThis();
    // The drag is taken off the table before anything else runs, so that a second end for the same
    // touch, or a call from the data source, finds none.
    Reorder reorder = std::move(*m_reorder);
    m_reorder.reset();
    m_reorderScrollTimer.reset();
    m_touchMode = TouchMode::None;
    restoreScrollAfterGrip();
    reorder.cell->setAlpha(1);
    IndexPath to = cancelled ? reorder.from : reorder.proposed;
    if (to != reorder.from) {
        // The table takes the move before it tells the data source, so that whatever the data
        // source does inside its callback (a reload, a batch of updates) starts from cells
        // that stand where the data source now has their rows, and is not moved again after.
        auto remapPath = [&](std::optional<IndexPath>& path) {
            if (path)
                path = indexAfterMove(*path, reorder.from, to);
        };
        remapPath(m_selectedRow);
        // Built as a new map because the paths are its keys: renumbering in place could overwrite
        // a neighbour that hasn't been moved yet.
        std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
        for (auto& [path, cell] : m_visibleCells)
            moved[cell == reorder.cell ? to : indexAfterMove(path, reorder.from, to)] = cell;
        m_visibleCells = std::move(moved);
        // Compared after the callback to see whether the data source reloaded or updated the
        // table. If it did, the paths and cells here are out of date, and the final animation is
        // skipped.
        unsigned generation = m_contentGeneration;
        if (m_dataSource)
            m_dataSource->tableViewMoveRowAtIndexPathToIndexPath(*this, reorder.from, to);
        // A reload or an update from inside the callback has laid the rows out already.
        if (generation != m_contentGeneration)
            return;
        rebuildLayout();
    }
    std::vector<std::pair<std::shared_ptr<TableViewCell>, cg::Rect>> moves;
    for (auto& [path, cell] : m_visibleCells) {
        // A row's new place can change its look, such as the rounded corners of a group, so each
        // visible cell is set up again before it slides home. After a cancelled drag this same
        // path returns the rows to their old places.
        configureCell(*cell, path);
        moves.emplace_back(cell, rectForRowAtIndexPath(path));
    }
    // Counted until the completion runs, which then asks for a fresh layout. The completion holds
    // the table weakly, so a table released in the meantime is left alone.
    ++m_runningAnimations;
    std::weak_ptr<View> weak = sharedFromThis();
    View::animateWithDuration(
        0.2, 0, AnimationOption::BeginFromCurrentState,
        [&moves] {
            for (auto& [cell, rect] : moves)
                cell->setFrame(rect);
        },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<TableView>(weak.lock())) {
                --self->m_runningAnimations;
                self->setNeedsLayout();
            }
        });
}

} // namespace ui
