#pragma once

#include <coredata/FetchedResultsController.h>
#include <uikit/TableView.h>

#include <functional>
#include <optional>

// The category and account lists show a fetched-results controller's objects one row each, and
// answer its changes the same way: a deleted first row fades, other deleted rows leave upwards,
// a move deletes the old row and reloads the section, an update configures the shown cell
// again: `reconfigure` gets the row as it was before the change (the table moves its rows only
// at the batch's end, after an insert or a deletion of the same change) and shows the updated
// object there, not the one the controller now holds at that row. Only the insert animation
// differs between them.
namespace FetchedTableChanges {

void applyObjectChange(ui::TableView& table, cd::FetchedResultsChangeType type, const std::optional<cd::IndexPath>& indexPath,
    const std::optional<cd::IndexPath>& newIndexPath, ui::TableViewRowAnimation insertAnimation,
    const std::function<void(const ui::IndexPath&)>& reconfigure);

void applySectionChange(ui::TableView& table, std::size_t index, cd::FetchedResultsChangeType type);

} // namespace FetchedTableChanges
