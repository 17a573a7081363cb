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
#include <utility>

namespace cd {

using context_detail::byObjectID;

namespace {

bool hasType(const ns::Value& value, AttributeType type)
{
    switch (type) {
    case AttributeType::Integer:
        return value.isInteger();
    case AttributeType::Double:
        return value.isReal();
    case AttributeType::Boolean:
        return value.isBool();
    case AttributeType::String:
        return value.isString();
    case AttributeType::Date:
        return value.isDate();
    case AttributeType::Binary:
        return value.isData();
    }
    return false;
}

} // namespace

// --- saving ---

ns::Status ManagedObjectContext::validate() const
{
    for (const auto& object : m_changed) {
        if (object->m_deleted)
            continue;
        const auto& entity = object->entity();
        for (const auto& attribute : entity.attributes()) {
            const auto& value = object->m_values[static_cast<std::size_t>(attribute.index)];
            if (value.isNull()) {
                if (!attribute.optional)
                    return storeError(kValidationMissingMandatoryPropertyCode,
                        entity.name() + "." + attribute.name + " is a required value");
                continue;
            }
            if (!hasType(value, attribute.type))
                return storeError(kValidationErrorCode,
                    entity.name() + "." + attribute.name + " must be a value of type " + attributeTypeName(attribute.type));
        }
        for (const auto* relationship : entity.toOneRelationships()) {
            const auto& id = object->m_toOne[static_cast<std::size_t>(relationship->toOneIndex)];
            if (id.isNull()) {
                if (!relationship->optional)
                    return storeError(kValidationMissingMandatoryPropertyCode,
                        entity.name() + "." + relationship->name + " is a required relationship");
                continue;
            }
            auto target = objectRegisteredForID(id);
            if ((id.isTemporaryID() && !target) || (target && target->isDeleted()))
                return storeError(kValidationErrorCode, entity.name() + "." + relationship->name + " points at a deleted object");
        }
    }
    return ns::Status::success();
}

// What a save writes: the changes by kind and the coordinator's request for them, made without
// touching any object; once the transaction commits, what the store answered.
struct ManagedObjectContext::PendingSave {
    // Each kind in key order (inserts in the order their objects were made).
    std::vector<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    PersistentStoreCoordinator::SaveRequest request;
    PersistentStoreCoordinator::SaveOutcome outcome;
};

// What a committed save reports: to the did-save notification, and to the controllers the saved
// objects by kind. Those differ from the pending lists: a row that another context deleted
// meanwhile is a deletion, and a row whose reference a deletion cleared is an update.
struct ManagedObjectContext::CommittedSave {
    SaveChanges changes;
    std::vector<std::shared_ptr<ManagedObject>> updated, deleted;
};

ns::Status ManagedObjectContext::save()
{
    // Inside an operation only its scope saves: a plain save would store the part done so far,
    // which a failure of the rest could no longer take back.
    VERIFY(m_openScopes == 0, "a plain save inside an open change scope; save the scope");
    return saveChanges();
}

ns::Status ManagedObjectContext::saveChanges()
{
    checkThread();
    if (!hasChanges())
        return ns::Status::success();
    if (!m_coordinator || !m_coordinator->hasPersistentStore())
        return storeError(kSaveErrorCode, "The context's coordinator has no store");
    if (auto valid = validate(); !valid.ok())
        return valid;
    auto protector = shared_from_this();

    auto pending = requestSave();
    auto outcome = m_coordinator->executeSave(pending.request);
    if (!outcome.ok())
        return outcome.error();
    pending.outcome = std::move(outcome.value());
    ++m_saves;
    auto committed = commitSave(pending);
    checkInvariantsAfter(pending.inserted.size() + committed.updated.size() + committed.deleted.size());

    tellControllers(pending.inserted, committed.updated, committed.deleted);
    ns::NotificationCenter::defaultCenter().post(kDidSaveNotification, this, {}, std::move(committed.changes));
    return ns::Status::success();
}

ManagedObjectContext::PendingSave ManagedObjectContext::requestSave() const
{
    PendingSave pending;
    auto& [inserted, updated, deleted, request, outcome] = pending;
    for (const auto& object : m_changed) {
        if (object->m_inserted)
            inserted.push_back(object);
        else if (object->m_deleted)
            deleted.push_back(object);
        else
            updated.push_back(object);
    }
    // New rows take keys in the order their objects were made (usually the order they are in).
    if (!std::is_sorted(inserted.begin(), inserted.end(), byObjectID))
        std::sort(inserted.begin(), inserted.end(), byObjectID);
    std::sort(updated.begin(), updated.end(), byObjectID);
    std::sort(deleted.begin(), deleted.end(), byObjectID);

    request.mergePolicy = m_mergePolicy;
    request.inserts.reserve(inserted.size());
    for (const auto& object : inserted)
        request.inserts.push_back({ &object->entity(), object->m_id, object->values(), object->toOneSlots() });
    for (const auto& object : updated)
        request.updates.push_back({ &object->entity(), object->m_id.primaryKey(), object->values(), object->toOneSlots(),
            object->m_committed->values, object->m_committed->toOne });
    for (const auto& object : deleted)
        request.deletes.push_back({ &object->entity(), object->m_id.primaryKey() });
    for (const auto& key : m_joinAdded)
        request.joins.push_back({ key.relationship, key.a, key.b, true });
    for (const auto& key : m_joinRemoved)
        request.joins.push_back({ key.relationship, key.a, key.b, false });
    // Only the new objects that something points at need a way from their temporary ID to their
    // insert (and so to their key).
    auto noteTemporary = [&](const ObjectID& id) {
        if (id.isTemporaryID())
            request.temporaryIndex.emplace(id, 0);
    };
    for (const auto& object : inserted) {
        for (const auto& id : object->toOneSlots())
            noteTemporary(id);
    }
    for (const auto& object : updated) {
        for (const auto& id : object->toOneSlots())
            noteTemporary(id);
    }
    for (const auto& join : request.joins) {
        noteTemporary(join.a);
        noteTemporary(join.b);
    }
    if (!request.temporaryIndex.empty()) {
        for (std::size_t i = 0; i < inserted.size(); ++i) {
            if (auto it = request.temporaryIndex.find(inserted[i]->m_id); it != request.temporaryIndex.end())
                it->second = i;
        }
        // A temporary ID that is not among the inserts points at an object that will not exist.
        std::erase_if(request.temporaryIndex,
            [&](const auto& entry) { return entry.second >= inserted.size() || inserted[entry.second]->m_id != entry.first; });
    }
    return pending;
}

ManagedObjectContext::CommittedSave ManagedObjectContext::commitSave(PendingSave& pending)
{
    // Committed: now, and only now, the objects move to their new state.
    const auto& [inserted, updated, deleted, request, outcome] = std::as_const(pending);
    const auto* uuid = m_coordinator->internedStoreUUID();
    const auto& insertedKeys = outcome.insertedKeys;
    CommittedSave committed;
    auto& changes = committed.changes;
    changes.inserted.reserve(inserted.size());
    m_registered.reserve(m_registered.size() + inserted.size());
    m_temporary.clear();
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        const auto& object = inserted[i];
        auto id = ObjectID::permanent(uuid, object->entity().internedName(), insertedKeys[i]);
        object->m_id = id;
        object->m_inserted = false;
        object->m_dirty = false;
        m_registered.assign(id, object);
        noteRegistered(id);
        changes.inserted.push_back(id);
    }
    auto rewrite = [&](std::span<ObjectID> slots) {
        for (auto& slot : slots) {
            if (slot.isTemporaryID()) {
                if (auto it = request.temporaryIndex.find(slot); it != request.temporaryIndex.end())
                    slot = ObjectID::permanent(uuid, &slot.entityName(), insertedKeys[it->second]);
            }
        }
    };
    for (const auto& object : inserted)
        rewrite(object->toOneSlots());
    for (std::size_t i = 0; i < updated.size(); ++i) {
        const auto& object = updated[i];
        auto& row = pending.outcome.updatedRows[i];
        object->m_dirty = false;
        if (!row) {
            markGone(object);
            continue;
        }
        applyRow(*object, row->values, row->toOne, false);
        changes.updated.push_back(object->m_id);
    }
    for (const auto& object : deleted) {
        m_registered.erase(object->m_id);
        object->m_context = nullptr;
        changes.deleted.push_back(object->m_id);
    }
    m_changed.clear();
    m_joinAdded.clear();
    m_joinRemoved.clear();
    m_assignedReferences.clear();
    m_pendingDeletions = 0;

    std::unordered_set<ObjectID, ObjectIDHash> listed(changes.updated.begin(), changes.updated.end());
    listed.insert(changes.deleted.begin(), changes.deleted.end());
    committed.updated = updated;
    committed.deleted = deleted;
    for (const auto& id : outcome.nullified) {
        if (!listed.insert(id).second)
            continue;
        changes.updated.push_back(id);
        if (auto object = objectRegisteredForID(id)) {
            refreshObject(object, false);
            committed.updated.push_back(object);
        }
    }
    // A row that another context deleted meanwhile was no update: the controllers lose the
    // object, as the merge of that deletion would have them do.
    for (const auto& object : committed.updated) {
        if (object->m_gone)
            committed.deleted.push_back(object);
    }
    std::erase_if(committed.updated, [](const auto& object) { return object->m_gone; });
    return committed;
}

void ManagedObjectContext::rollback()
{
    checkThread();
    const std::size_t changed = m_changed.size();
    for (const auto& object : m_changed) {
        if (object->m_inserted) {
            object->m_inserted = false;
            object->m_deleted = true;
            object->m_context = nullptr;
            continue;
        }
        if (object->m_dirty)
            object->assignValues(object->m_committed->values, object->m_committed->toOne);
        object->m_committed.reset();
        object->m_deleted = false;
        object->m_dirty = false;
    }
    m_changed.clear();
    m_temporary.clear();
    m_joinAdded.clear();
    m_joinRemoved.clear();
    m_assignedReferences.clear();
    m_pendingDeletions = 0;
    checkInvariantsAfter(changed);
}

ManagedObjectContext::Checkpoint ManagedObjectContext::checkpoint() const
{
    checkThread();
    Checkpoint checkpoint;
    checkpoint.m_saves = m_saves;
    checkpoint.m_objects.reserve(m_changed.size());
    for (const auto& object : m_changed) {
        auto values = object->values();
        auto toOne = object->toOneSlots();
        Checkpoint::ObjectState state { object, { values.begin(), values.end() }, { toOne.begin(), toOne.end() }, {}, {}, false,
            object->m_inserted, object->m_deleted, object->m_dirty };
        if (object->m_committed) {
            state.committedValues = object->m_committed->values;
            state.committedToOne = object->m_committed->toOne;
            state.hasCommitted = true;
        }
        checkpoint.m_objects.push_back(std::move(state));
    }
    checkpoint.m_joinAdded = m_joinAdded;
    checkpoint.m_joinRemoved = m_joinRemoved;
    checkpoint.m_assignedReferences = m_assignedReferences;
    checkpoint.m_pendingDeletions = m_pendingDeletions;
    return checkpoint;
}

void ManagedObjectContext::rollbackToCheckpoint(const Checkpoint& checkpoint)
{
    checkThread();
    // Everything goes back to the store's values, then what was pending at the checkpoint comes
    // back on top. A save since stored that: then there is nothing to bring back.
    std::vector<std::shared_ptr<ManagedObject>> changedSince(m_changed.begin(), m_changed.end());
    rollback();
    if (checkpoint.m_saves != m_saves)
        return;
    for (const auto& state : checkpoint.m_objects) {
        auto& object = *state.object;
        object.m_context = this;
        std::copy(state.values.begin(), state.values.end(), object.values().begin());
        std::copy(state.toOne.begin(), state.toOne.end(), object.toOneSlots().begin());
        object.m_committed.reset();
        if (state.hasCommitted)
            object.m_committed
                = std::make_unique<ManagedObject::Committed>(ManagedObject::Committed { state.committedValues, state.committedToOne });
        object.m_inserted = state.inserted;
        object.m_deleted = state.deleted;
        object.m_dirty = state.dirty;
        if (object.m_inserted)
            registerObject(state.object);
        m_changed.insert(state.object);
    }
    m_joinAdded = checkpoint.m_joinAdded;
    m_joinRemoved = checkpoint.m_joinRemoved;
    m_assignedReferences = checkpoint.m_assignedReferences;
    m_pendingDeletions = checkpoint.m_pendingDeletions;
    // A row read after the checkpoint lost its reference to an object deleted before it; rolled
    // back to the store's values, it names that object again and must lose it once more.
    if (m_pendingDeletions > 0) {
        for (const auto& object : changedSince) {
            if (object->m_context == this && !object->m_deleted && !object->m_inserted && !m_changed.count(object))
                dropReferencesToDeleted(*object);
        }
    }
    checkInvariantsAfter(changedSince.size() + checkpoint.m_objects.size());
}

} // namespace cd
