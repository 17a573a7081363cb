/*
 * Brings the changes of a save, given as lists of object IDs, into this context and passes the
 * result on to its fetched results controllers. Deletions go first, then updates re-read row by
 * row from the store, then insertions. The controllers are told once, at the end, when the context
 * already reflects the whole merge. They are held weakly, so expired entries are dropped along the
 * way.
 */
#include <coredata/ManagedObjectContext.h>

#include <coredata/FetchedResultsController.h>
#include <coredata/ManagedObjectContextSupport.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/PredicateSupport.h>
#include <coredata/SQLQuery.h>
#include <coredata/StoreError.h>
#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Verify.h>

#include <algorithm>
#include <unordered_set>

namespace cd {

// --- merging ---

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const ns::Notification& notification)
{
    // The pointer form of any_cast gives null for a payload of another type, so such a
    // notification is ignored rather than throwing.
    if (const auto* changes = std::any_cast<SaveChanges>(&notification.payload))
        mergeChangesFromContextDidSaveNotification(*changes);
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const SaveChanges& changes)
{
    checkThread();
    // A merge marks objects gone and refreshes others under the operation's feet, and its
    // checkpoint would bring back what the merge took away.
    VERIFY(m_openScopes == 0, "a merge into a context with an open change scope");
    if (!m_coordinator || !m_coordinator->hasPersistentStore())
        return;
    // Controllers called below may release the last outside reference to this context; this one
    // keeps it alive until the return.
    auto protector = shared_from_this();
    std::erase_if(m_controllers, [](const auto& weak) { return weak.expired(); });
    bool watched = !m_controllers.empty();

    std::vector<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    for (const auto& id : changes.deleted) {
        auto object = objectRegisteredForID(id);
        if (!object) {
            forgetUnsavedLinksTo(id);
            continue;
        }
        markGone(object);
        deleted.push_back(object);
    }
    forgetDeletedRows(changes.deletedRows, deleted);
    for (const auto& id : changes.updated) {
        auto object = objectRegisteredForID(id);
        if (!object) {
            // An updated object not registered here is loaded only so that a live controller can
            // hear of it.
            if (watched) {
                if (auto loaded = objectForID(id))
                    updated.push_back(loaded);
            }
            continue;
        }
        auto row = m_coordinator->fetchRow(object->entity(), id.primaryKey());
        // A failed read leaves the object as it was and unreported, and the merge goes on.
        if (!row.ok())
            continue;
        // The row has vanished since that save, so the update is reported as a deletion.
        if (!row.value()) {
            markGone(object);
            deleted.push_back(object);
            continue;
        }
        applyRow(*object, row.value()->values, row.value()->toOne, true);
        updated.push_back(object);
    }
    if (watched) {
        for (const auto& id : changes.inserted) {
            if (auto object = objectForID(id))
                inserted.push_back(object);
        }
    }
    // Counts IDs, not objects touched: 2 inserted, 3 updated and 1 deleted pass 6 even if none is
    // registered.
    checkInvariantsAfter(changes.inserted.size() + changes.updated.size() + changes.deleted.size());
    tellControllers(inserted, updated, deleted);
}

void ManagedObjectContext::addController(const std::shared_ptr<FetchedResultsController>& controller)
{
    // Screens make a new controller on every refresh: forget the ones that are gone.
    std::erase_if(m_controllers, [](const auto& weak) { return weak.expired(); });
    // A second entry would have the controller told twice of each change.
    for (const auto& weak : m_controllers) {
        if (weak.lock() == controller)
            return;
    }
    m_controllers.push_back(controller);
}

void ManagedObjectContext::tellControllers(const std::vector<std::shared_ptr<ManagedObject>>& inserted,
    const std::vector<std::shared_ptr<ManagedObject>>& updated, const std::vector<std::shared_ptr<ManagedObject>>& deleted)
{
    // Strong references are gathered first, because a callback may call addController and change
    // m_controllers during the loop.
    std::vector<std::shared_ptr<FetchedResultsController>> controllers;
    for (const auto& weak : m_controllers) {
        if (auto controller = weak.lock())
            controllers.push_back(controller);
    }
    std::erase_if(m_controllers, [](const auto& weak) { return weak.expired(); });
    for (const auto& controller : controllers)
        controller->contextDidChange(inserted, updated, deleted);
}

} // namespace cd
