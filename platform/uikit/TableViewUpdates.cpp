/*
 * Reloads the table and applies batched row and section changes. Each change method appends to
 * m_pending inside its own begin/end pair, so a lone call is applied at once while calls inside an
 * open batch wait for the outermost endUpdates(). applyUpdates() then compares the old and new
 * layouts through a TableViewUpdatePlan and either reloads or passes one UpdateAnimation through
 * the steps for cells, headers and new rows. Those steps collect closures that set final states
 * and a list of leaving views, which runUpdateAnimation() plays or applies directly.
 */
#include <uikit/TableView.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace ui {

namespace {

// Middle and Automatic are played as a fade. None passes through unchanged, so the callers can
// still treat it separately.
[[nodiscard]] TableViewRowAnimation resolved(TableViewRowAnimation animation)
{
    if (animation == TableViewRowAnimation::Automatic || animation == TableViewRowAnimation::Middle)
        return TableViewRowAnimation::Fade;
    return animation;
}

} // namespace

// MARK: Reloading and updates

void TableView::reloadData()
{
    // Holds a reference for the whole call, so the table outlives it even if something called from
    // here drops the last other one.
    auto protector = sharedFromThis();
    ++m_contentGeneration;
    if (m_reorder) {
        restoreScrollAfterGrip();
        m_reorder.reset();
    }
    if (m_swipeRow)
        hideDeleteConfirmations(false);
    m_confirmingRow.reset();
    // Changes announced so far are dropped. m_updateDepth is left alone, so a reload inside a
    // batch still needs its matching endUpdates().
    m_pending = {};
    m_touchMode = TouchMode::None;
    m_touchedCell.reset();
    recycleAllCells();
    removeAllHeaderFooterViews();
    m_selectedRow.reset();
    rebuildLayout();
    setNeedsLayout();
    // An offset that would show nothing of the new, shorter content comes back within it. A
    // smaller overshoot stays, as on the platform: lists keep their header scrolled out of sight
    // (an offset of 44) even with a few rows.
    cg::Point offset = contentOffset();
    // An offset of 500 over new content 300 high is moved, while one of 100 stays. An offset under
    // a finger or still coasting is not touched. std::max keeps the result from falling below the
    // minimum offset.
    if (!isDragging() && !isDecelerating() && offset.y > 0 && offset.y >= contentSize().height) {
        cg::Point minimum = minimumContentOffset();
        setContentOffset({ offset.x, std::max(minimum.y, maximumContentOffset().y) });
    }
    // Inside a batch the layout waits, as more changes may follow before the outermost
    // endUpdates().
    if (m_updateDepth == 0)
        layoutIfNeeded();
}

void TableView::beginUpdates()
{
    // The increment stands first in the condition so that each call counts, whether or not a
    // reload is waiting. The outermost call settles a waiting reload before any change of the
    // batch is recorded.
    if (m_updateDepth++ == 0 && m_needsReload)
        layoutIfNeeded();
}

void TableView::endUpdates()
{
    // An endUpdates() without a matching begin is ignored, which keeps the depth from going below
    // zero.
    if (m_updateDepth == 0)
        return;
    // With a batch open at depth 1, an insert goes to 2 and back to 1 and applies nothing. The
    // closing call reaches 0 and applies all changes together.
    if (--m_updateDepth == 0)
        applyUpdates();
}

// Indexes are recorded as given. Their range is checked when the plan is made, where the row
// counts before and after the batch are both known.
void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    beginUpdates();
    for (int s : sections)
        m_pending.insertedSections.emplace_back(s, animation);
    endUpdates();
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    beginUpdates();
    for (int s : sections)
        m_pending.deletedSections.emplace_back(s, animation);
    endUpdates();
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    beginUpdates();
    for (int s : sections)
        m_pending.reloadedSections.emplace_back(s, animation);
    endUpdates();
}

void TableView::moveSection(int section, int newSection)
{
    beginUpdates();
    m_pending.movedSections.emplace_back(section, newSection);
    endUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation)
{
    beginUpdates();
    for (const auto& path : indexPaths)
        m_pending.insertedRows.emplace_back(path, animation);
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation)
{
    beginUpdates();
    for (const auto& path : indexPaths)
        m_pending.deletedRows.emplace_back(path, animation);
    endUpdates();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation)
{
    beginUpdates();
    for (const auto& path : indexPaths)
        m_pending.reloadedRows.emplace_back(path, animation);
    endUpdates();
}

void TableView::moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath)
{
    beginUpdates();
    m_pending.movedRows.emplace_back(indexPath, newIndexPath);
    endUpdates();
}

// Sets the state a leaving view ends in. moveVisibleCells() calls it from a closure that runs
// inside the animation block, so the changes made here are what gets animated.
void TableView::animateOut(const std::shared_ptr<View>& view, TableViewRowAnimation animation)
{
    cg::Rect frame = view->frame();
    switch (resolved(animation)) {
    case TableViewRowAnimation::Left:
        frame.origin.x = -frame.size.width;
        view->setFrame(frame);
        break;
    case TableViewRowAnimation::Right:
        frame.origin.x = frame.size.width;
        view->setFrame(frame);
        break;
    // The view moves by its own height, so a row 44 high at y 88 ends at 44, where another row may
    // be. The fade makes it disappear on the way.
    case TableViewRowAnimation::Top:
        frame.origin.y -= frame.size.height;
        view->setFrame(frame);
        view->setAlpha(0);
        break;
    case TableViewRowAnimation::Bottom:
        frame.origin.y += frame.size.height;
        view->setFrame(frame);
        view->setAlpha(0);
        break;
    // Fades in place. A cell leaving with None does not come here, because moveVisibleCells()
    // recycles it beforehand.
    default:
        view->setAlpha(0);
        break;
    }
}

// Expects the view to be at its final frame, from which the start is derived: a view 320 wide
// starts at x -320 for Left and at 320 for Right. The caller has to save the final frame first, as
// this overwrites it.
void TableView::animateIn(const std::shared_ptr<View>& view, TableViewRowAnimation animation)
{
    // Puts the view where it starts; the animation block then sets its final frame and alpha.
    cg::Rect frame = view->frame();
    switch (resolved(animation)) {
    case TableViewRowAnimation::Left:
        frame.origin.x = -frame.size.width;
        break;
    case TableViewRowAnimation::Right:
        frame.origin.x = frame.size.width;
        break;
    case TableViewRowAnimation::Top:
        frame.origin.y -= frame.size.height;
        view->setAlpha(0);
        break;
    case TableViewRowAnimation::Bottom:
        frame.origin.y += frame.size.height;
        view->setAlpha(0);
        break;
    // Frame and alpha stay as they are, so the view stands in its final place from the start.
    case TableViewRowAnimation::None:
        return;
    default:
        view->setAlpha(0);
        return;
    }
    view->setFrame(frame);
}

void TableView::applyUpdates()
{
    auto protector = sharedFromThis();
    // Empties m_pending before anything else runs, so a change announced while this batch is being
    // applied goes into a new one.
    TableViewUpdateBatch batch = std::exchange(m_pending, {});
    ++m_contentGeneration;
    // With a reload waiting or no data source, there is no sound before and after to compare. The
    // batch is dropped and the reload takes its place.
    if (m_needsReload || !m_dataSource) {
        reloadData();
        return;
    }
    // The old layout has to be taken out before rebuildLayout() replaces it: the plan needs its
    // row counts, and later steps read its positions and cached header views.
    std::vector<SectionLayout> old = std::move(m_sections);
    rebuildLayout();
    auto rowCounts = [](const std::vector<SectionLayout>& sections) {
        std::vector<std::size_t> counts;
        counts.reserve(sections.size());
        for (const auto& section : sections)
            counts.push_back(section.rows);
        return counts;
    };
    const auto plan = TableViewUpdatePlan::make(rowCounts(old), batch, rowCounts(m_sections));
    if (plan.reloadsInstead()) {
        // The counts do not add up with the changes announced: show what the data source has.
        m_sections = std::move(old);
        reloadData();
        return;
    }

    // Rows that survive keep their state under a new path, and the others lose it. If 0.2 is
    // selected and 0.0 is deleted, the selection becomes 0.1; if 0.2 itself is deleted or
    // reloaded, it is cleared.
    auto remap = [&plan](std::optional<IndexPath>& path) {
        if (path)
            path = plan.newIndexPathOf(*path);
    };
    remap(m_selectedRow);
    remap(m_confirmingRow);
    remap(m_swipeRow);

    UpdateAnimation animation;
    // Without a window or with animations switched off, the steps still collect final states,
    // which are then applied in one go.
    animation.animated = View::areAnimationsEnabled() && window();
    // Cells go first, because addRowsComingIntoView() makes a cell for each visible path that this
    // step has not filled.
    moveVisibleCells(plan, animation);
    moveHeadersAndFooters(plan, old, animation);
    addRowsComingIntoView(plan, old, animation);
    runUpdateAnimation(std::move(animation));
}

void TableView::moveVisibleCells(const TableViewUpdatePlan& plan, UpdateAnimation& animation)
{
    // Cells of rows that stay slide to their new places; the others leave.
    auto oldCells = std::exchange(m_visibleCells, {});
    // The old map was emptied into a copy because old and new paths overlap: after deleting 0.0,
    // the cell of 0.1 is stored under 0.0, where the old entry would otherwise still be.
    for (auto& [oldPath, cell] : oldCells) {
        if (auto newPath = plan.newIndexPathOf(oldPath)) {
            m_visibleCells[*newPath] = cell;
            configureCell(*cell, *newPath);
            cg::Rect target = rectForRowAtIndexPath(*newPath);
            // The target is worked out now and stored in the closure together with a reference to
            // the cell. Setting alpha to 1 also brings back a cell that an earlier animation left
            // partly faded.
            animation.finals.push_back([cell, target] {
                cell->setFrame(target);
                cell->setAlpha(1);
            });
            continue;
        }
        TableViewRowAnimation leaving = plan.leavingAnimation(oldPath);
        if (!animation.animated || leaving == TableViewRowAnimation::None) {
            recycleCell(cell);
            continue;
        }
        // The cell is no longer in m_visibleCells, so this list is how the completion finds it to
        // recycle it.
        animation.leaving.push_back(cell);
        animation.finals.push_back([this, cell, leaving] { animateOut(cell, leaving); });
    }
}

void TableView::moveHeadersAndFooters(const TableViewUpdatePlan& plan, const std::vector<SectionLayout>& old, UpdateAnimation& animation)
{
    for (bool footer : { false, true }) {
        auto& views = footer ? m_footerViews : m_headerViews;
        auto oldViews = std::exchange(views, {});
        for (auto& [section, view] : oldViews) {
            // A negative key has no section in the plan and is treated like a section that is
            // gone.
            auto newSection = section >= 0 ? plan.newSectionOf(static_cast<std::size_t>(section)) : std::nullopt;
            if (newSection) {
                // Keep the view a delegate made for the section, also across the update.
                auto& layout = m_sections[*newSection];
                const auto& oldLayout = old[static_cast<std::size_t>(section)];
                (footer ? layout.cachedFooterView : layout.cachedHeaderView)
                    = footer ? oldLayout.cachedFooterView : oldLayout.cachedHeaderView;
                // A section that is continued but now has no height for this view falls through to
                // the leaving code below.
                double height = footer ? layout.footerHeight : layout.headerHeight;
                if (height > 0) {
                    int ns = static_cast<int>(*newSection);
                    views[ns] = view;
                    cg::Rect rect = footer ? rectForFooterInSection(ns) : rectForHeaderInSection(ns);
                    animation.finals.push_back([view, rect] { view->setFrame(rect); });
                    continue;
                }
            }
            if (!animation.animated) {
                view->removeFromSuperview();
                continue;
            }
            animation.leaving.push_back(view);
            // Headers and footers fade out whatever animation was announced for their section.
            animation.finals.push_back([view] { view->setAlpha(0); });
        }
    }
}

void TableView::addRowsComingIntoView(const TableViewUpdatePlan& plan, const std::vector<SectionLayout>& old, UpdateAnimation& animation)
{
    // New rows arrive with their animation; rows that were there slide in from where they were.
    for (const auto& path : indexPathsForRowsInRect(bounds())) {
        if (m_visibleCells.contains(path))
            continue;
        auto cell = makeCell(path);
        m_visibleCells[path] = cell;
        if (!animation.animated)
            continue;
        cg::Rect target = cell->frame();
        // The row existed but had no cell on screen. Its start is its place in the old layout: a
        // section top of 100, a header of 20 and a row top of 88 give y 208. The x and size are
        // those of the target.
        if (auto source = plan.oldIndexPathOf(path)) {
            const auto& oldLayout = old[source->section];
            double y = oldLayout.top + oldLayout.headerHeight + oldLayout.rowTop(source->row);
            cell->setFrame({ target.origin.x, y, target.size.width, target.size.height });
        } else {
            animateIn(cell, plan.arrivingAnimation(path));
        }
        animation.finals.push_back([cell, target] {
            cell->setFrame(target);
            cell->setAlpha(1);
        });
    }
}

void TableView::runUpdateAnimation(UpdateAnimation animation)
{
    // Nothing to play: final states are applied directly and a layout pass follows at once.
    if (!animation.animated || animation.finals.empty()) {
        for (auto& apply : animation.finals)
            apply();
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    // Raised before the animation starts and lowered in its completion, so overlapping updates are
    // each counted.
    ++m_runningAnimations;
    // The completion holds the table weakly, so a running animation does not keep it alive.
    std::weak_ptr<View> weak = sharedFromThis();
    View::animateWithDuration(
        kUpdateAnimationSeconds, 0, AnimationOption::AllowUserInteraction,
        [&finals = animation.finals] {
            for (auto& apply : finals)
                apply();
        },
        [weak, leaving = std::move(animation.leaving)](bool) {
            auto self = std::static_pointer_cast<TableView>(weak.lock());
            for (const auto& view : leaving) {
                auto cell = std::dynamic_pointer_cast<TableViewCell>(view);
                // Cells go back for reuse while the table exists. Headers and footers, and cells
                // whose table is gone, are just taken out of their parent. Alpha returns to 1 in
                // both cases, as a view that faded out may be shown again.
                if (self && cell) {
                    self->recycleCell(cell);
                    cell->setAlpha(1);
                } else {
                    view->removeFromSuperview();
                    view->setAlpha(1);
                }
            }
            if (self) {
                --self->m_runningAnimations;
                // The layout pass asked for here can handle what was skipped while the animation
                // ran.
                self->setNeedsLayout();
            }
        });
    // Headers and footers newly in view, which the layout pass skips while the animation runs.
    std::size_t firstSection = sectionAtY(bounds().origin.y);
    std::size_t lastSection = sectionAtY(bounds().origin.y + bounds().size.height);
    // The second test also covers a table with no sections, where the loop body must not run.
    for (std::size_t s = firstSection; s <= lastSection && s < m_sections.size(); ++s) {
        for (bool footer : { false, true }) {
            auto& views = footer ? m_footerViews : m_headerViews;
            double height = footer ? m_sections[s].footerHeight : m_sections[s].headerHeight;
            // Views that moveHeadersAndFooters() kept are already in the map, so just the missing
            // ones are made. They are placed after the animation call and appear directly at their
            // final frame.
            if (height <= 0 || views.contains(static_cast<int>(s)))
                continue;
            if (auto view = makeHeaderFooterView(static_cast<int>(s), footer)) {
                views[static_cast<int>(s)] = view;
                view->setFrame(footer ? rectForFooterInSection(static_cast<int>(s)) : rectForHeaderInSection(static_cast<int>(s)));
                addSubview(view);
            }
        }
    }
}

} // namespace ui
