#pragma once

#include <coredata/StoreError.h>
#include <foundation/Error.h>

#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace cd {

// A deletion of every row of some entities, written by the store as a few set-wise statements in
// one SQLite transaction (ManagedObjectContext::deleteEveryObject), instead of one object and
// one key per row: its time is SQLite's and its memory does not grow with the rows.
struct RowsDeletion {
    // The entities whose rows all go. Rows of other entities that point at them lose the
    // reference; their join rows go with them. The highest key each entity ever had stays taken.
    std::vector<std::string> entities;
    // Run on the store's connection inside the deletion's transaction, just before and just after
    // the rows go, for the tables the application derives from them and keeps with triggers
    // (PersistentStoreCoordinator::performWithConnection): a trigger per row would cost what the
    // deletion saves, so such a table may be cleared set-wise and its row trigger set aside in
    // between. A failure rolls the whole deletion back.
    std::function<ns::Status(sqlite3*)> beforeDeleting;
    std::function<ns::Status(sqlite3*)> afterDeleting;
    // Asked every few thousand steps of SQLite's work while the statements run, on the thread
    // that runs them; true interrupts them, the transaction rolls back and the deletion fails
    // with kRowsDeletionStoppedCode. So a quit does not wait for a long deletion.
    std::function<bool()> shouldStop;
};

// The error code of a deletion that shouldStop stopped (the store is as it was).
inline constexpr StoreErrorCode kRowsDeletionStoppedCode = static_cast<StoreErrorCode>(134071);

} // namespace cd
