/*
 * Deletes rows in the store first, then brings the objects in memory into line with the result.
 * The coordinator's answer drives both halves: rows reported as deleted are matched against the
 * identity map and the unsaved links, and rows reported as updated are read again into their
 * registered objects. Controllers are told next, and the did-save notification is posted last. A
 * refusal or a failed deletion returns before anything in the context has changed.
 */
#include <coredata/ManagedObjectContext.h>

#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/RowsDeletion.h>
#include <coredata/StoreError.h>
#include <foundation/NotificationCenter.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace cd {

// --- set-wise deletion ---

ns::Status ManagedObjectContext::deleteEveryObject(const RowsDeletion& deletion)
{
    checkThread();
    if (!m_coordinator || !m_coordinator->hasPersistentStore())
        return storeError(kSaveErrorCode, "The context's coordinator has no store");
    // Pending work would be neither in the deletion nor out of it; a scope's operation would be
    // half written by it.
    if (hasChanges() || m_openScopes > 0)
        return storeError(kOperationErrorCode, "A deletion of every row cannot run beside unsaved changes or inside an operation");
    // Holds a reference until the method returns, because the controllers and observers told below
    // may drop theirs.
    auto protector = shared_from_this();
    auto changes = m_coordinator->deleteEveryRow(deletion);
    if (!changes.ok())
        return changes.error();
    // Counts as a save, so a checkpoint taken earlier no longer matches and its state is not
    // brought back.
    ++m_saves;

    std::vector<std::shared_ptr<ManagedObject>> updated, deleted;
    forgetDeletedRows(changes->deletedRows, deleted);
    // Only rows with a registered object need refreshing.
    for (const auto& id : changes->updated) {
        auto object = objectRegisteredForID(id);
        if (!object)
            continue;
        auto row = m_coordinator->fetchRow(object->entity(), id.primaryKey());
        if (!row.ok() || !row.value())
            continue;
        applyRow(*object, row.value()->values, row.value()->toOne, false);
        updated.push_back(object);
    }
    checkInvariantsAfter(updated.size() + deleted.size());
    tellControllers({}, updated, deleted);
    ns::NotificationCenter::defaultCenter().post(kDidSaveNotification, this, {}, std::move(changes.value()));
    return ns::Status::success();
}

void ManagedObjectContext::forgetDeletedRows(const std::vector<SaveChanges::DeletedRows>& rows,
    std::vector<std::shared_ptr<ManagedObject>>& deleted)
{
    if (rows.empty())
        return;
    // Entity names and store UUIDs are compared by address, so both sides must hold the same
    // interned string. The key bound is inclusive: with throughKey 40, key 40 is gone and 41
    // stays. A temporary ID has no row yet and never matches.
    auto isDeleted = [&](const ObjectID& id) {
        return !id.isTemporaryID() && std::any_of(rows.begin(), rows.end(), [&](const SaveChanges::DeletedRows& deletion) {
            return &id.entityName() == deletion.entityName && &id.storeUUID() == deletion.storeUUID
                && id.primaryKey() <= deletion.throughKey;
        });
    };
    // Found first: forgetting an entry moves others in the identity map.
    std::vector<std::shared_ptr<ManagedObject>> gone;
    for (const auto& entry : m_registered) {
        if (!isDeleted(entry.id))
            continue;
        if (auto object = entry.object.lock())
            gone.push_back(std::move(object));
    }
    for (const auto& object : gone) {
        markGone(object);
        deleted.push_back(object);
    }
    // Unsaved links may name deleted rows whose objects nobody holds.
    std::vector<ObjectID> named;
    for (const auto& [target, holders] : m_assignedReferences) {
        if (isDeleted(target))
            named.push_back(target);
    }
    for (const auto* joins : { &m_joinAdded, &m_joinRemoved }) {
        for (const auto& key : *joins) {
            for (const auto* id : { &key.a, &key.b }) {
                if (isDeleted(*id))
                    named.push_back(*id);
            }
        }
    }
    // The IDs were copied out first, so the walks over the link containers are over before links
    // are forgotten. One ID may be listed several times.
    for (const auto& id : named)
        forgetUnsavedLinksTo(id);
}

} // namespace cd
