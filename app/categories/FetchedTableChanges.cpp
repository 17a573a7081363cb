/*
 * Turns a single change from a fetched-results controller into the matching row or section edit of
 * a table. It keeps no state, so the caller passes in the table and the paths for each change.
 */
#include "FetchedTableChanges.h"

namespace FetchedTableChanges {

void applyObjectChange(ui::TableView& table, cd::FetchedResultsChangeType type, const std::optional<cd::IndexPath>& indexPath,
    const std::optional<cd::IndexPath>& newIndexPath, ui::TableViewRowAnimation insertAnimation,
    const std::function<void(const ui::IndexPath&)>& reconfigure)
{
    switch (type) {
    case cd::FetchedResultsChangeType::Insert:
        // Both paths are optional, and a change that lacks the one it needs leaves the table
        // alone.
        if (newIndexPath)
            table.insertRowsAtIndexPaths({ *newIndexPath }, insertAnimation);
        break;
    case cd::FetchedResultsChangeType::Delete:
        if (indexPath)
            table.deleteRowsAtIndexPaths({ *indexPath },
                indexPath->row == 0 ? ui::TableViewRowAnimation::Fade : ui::TableViewRowAnimation::Top);
        break;
    case cd::FetchedResultsChangeType::Update:
        if (indexPath && reconfigure)
            reconfigure(*indexPath);
        break;
    case cd::FetchedResultsChangeType::Move:
        if (indexPath)
            table.deleteRowsAtIndexPaths({ *indexPath }, ui::TableViewRowAnimation::Fade);
        // No row is inserted at the new place; reloading that section makes the table ask for its
        // rows again, the moved one included.
        if (newIndexPath)
            table.reloadSections({ static_cast<int>(newIndexPath->section) }, ui::TableViewRowAnimation::Fade);
        break;
    }
}

// Only insertions and deletions touch the table; other change types fall through without effect.
void applySectionChange(ui::TableView& table, std::size_t index, cd::FetchedResultsChangeType type)
{
    if (type == cd::FetchedResultsChangeType::Insert)
        table.insertSections({ static_cast<int>(index) }, ui::TableViewRowAnimation::Fade);
    else if (type == cd::FetchedResultsChangeType::Delete)
        table.deleteSections({ static_cast<int>(index) }, ui::TableViewRowAnimation::Fade);
}

} // namespace FetchedTableChanges
