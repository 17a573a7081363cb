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
#include <memory>
#include <unordered_set>

namespace cd {

using context_detail::byObjectID;

namespace {

[[noreturn]] void invalidArgument(const std::string& reason) { throw ns::Exception(ns::Exception::kInvalidArgumentException, reason); }

// Numbers are stored in the attribute's own type; other kinds are left as they are for save()
// to reject.
ns::Value coerce(ns::Value value, AttributeType type)
{
    if (value.isNull())
        return value;
    switch (type) {
    case AttributeType::Integer:
        if (value.isBool() || value.isReal())
            return ns::Value(value.toInteger());
        return value;
    case AttributeType::Double:
        if (value.isBool() || value.isInteger())
            return ns::Value(value.toDouble());
        return value;
    case AttributeType::Boolean:
        if (value.isInteger() || value.isReal())
            return ns::Value(value.toDouble() != 0);
        return value;
    default:
        return value;
    }
}

// The changed objects that `keep` selects, in object ID order.
template<typename Keep>
std::vector<std::shared_ptr<ManagedObject>> changedObjectsWhere(const ChangedObjects& changed, Keep keep)
{
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& object : changed) {
        if (keep(object))
            result.push_back(object);
    }
    std::sort(result.begin(), result.end(), byObjectID);
    return result;
}

} // namespace

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create()
{
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext());
}

ManagedObjectContext::ManagedObjectContext()
    : m_thread(std::this_thread::get_id())
{ }

ManagedObjectContext::~ManagedObjectContext()
{
    // The objects that live on are cut loose. The map's references hold the blocks of the dead
    // ones (their memory goes with the last reference): they are let go in the map's order, which
    // is about the order they were made, so that the allocator frees neighbouring blocks one
    // after another instead of jumping about the heap.
    for (auto& [id, weak] : m_registered) {
        // Most are dead by now: a look at the count spares them the lock's atomic exchange.
        if (!weak.expired()) {
            if (auto object = weak.lock())
                object->m_context = nullptr;
        }
        weak.reset();
    }
    for (const auto& object : m_changed)
        object->m_context = nullptr;
}

void ManagedObjectContext::checkThread() const
{
    // A context belongs to the thread that made it; using it elsewhere corrupts its graph.
    VERIFY(std::this_thread::get_id() == m_thread, "a managed object context is used by one thread only");
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    m_coordinator = std::move(coordinator);
}

const EntityDescription* ManagedObjectContext::entityOrThrow(std::string_view name) const
{
    if (!m_coordinator || !m_coordinator->managedObjectModel())
        throw ns::Exception(ns::Exception::kInternalInconsistencyException, "The context has no coordinator");
    const auto* entity = m_coordinator->managedObjectModel()->entityNamed(name);
    if (!entity)
        invalidArgument("The model has no entity named " + std::string(name));
    return entity;
}

// --- identity map ---

ManagedObject** ManagedObjectContext::temporarySlot(const ObjectID& id)
{
    auto key = -id.primaryKey();
    auto it
        = std::lower_bound(m_temporary.begin(), m_temporary.end(), key, [](const auto& entry, std::int64_t k) { return entry.first < k; });
    if (it == m_temporary.end() || it->first != key || !it->second || it->second->m_id != id)
        return nullptr;
    return &it->second;
}

void ManagedObjectContext::registerObject(const std::shared_ptr<ManagedObject>& object)
{
    if (object->m_id.isTemporaryID()) {
        auto key = -object->m_id.primaryKey();
        if (m_temporary.empty() || m_temporary.back().first < key) {
            m_temporary.emplace_back(key, object.get());
        } else {
            auto it = std::lower_bound(m_temporary.begin(), m_temporary.end(), key,
                [](const auto& entry, std::int64_t k) { return entry.first < k; });
            m_temporary.insert(it, { key, object.get() });
        }
        return;
    }
    m_registered.assign(object->m_id, object);
    noteRegistered(object->m_id);
    sweepIfDue();
}

void ManagedObjectContext::sweepRegistered()
{
    m_registered.eraseIf([](const auto& entry) { return entry.object.expired(); });
    m_sweepThreshold = std::max<std::size_t>(1024, m_registered.size() * 2);
    m_registeredEntities.clear();
    for (const auto& [id, weak] : m_registered)
        noteRegistered(id);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ObjectID& id) const
{
    if (id.isTemporaryID()) {
        auto* slot = const_cast<ManagedObjectContext*>(this)->temporarySlot(id);
        return slot ? (*slot)->shared_from_this() : nullptr;
    }
    const auto* entry = m_registered.find(id);
    return entry ? entry->object.lock() : nullptr;
}

void ManagedObjectContext::markGone(const std::shared_ptr<ManagedObject>& object)
{
    object->m_gone = true;
    m_changed.erase(object);
    m_registered.erase(object->m_id);
    object->m_context = nullptr;
    forgetUnsavedLinksTo(object->m_id);
}

void ManagedObjectContext::forgetUnsavedLinksTo(const ObjectID& id)
{
    forgetJoinChangesOf(id);
    clearAssignedReferencesTo(id);
}

void ManagedObjectContext::forgetJoinChangesOf(const ObjectID& id)
{
    auto names = [&](const JoinKey& key) { return key.a == id || key.b == id; };
    if (!m_joinAdded.empty())
        std::erase_if(m_joinAdded, names);
    if (!m_joinRemoved.empty())
        std::erase_if(m_joinRemoved, names);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity, const ObjectID& id, ObjectArena* arena)
{
    // One allocation: control block, object, then its slots.
    const std::size_t valueCount = entity.attributes().size();
    const std::size_t toOneCount = entity.toOneRelationships().size();
    const std::size_t valueBytes = valueCount * sizeof(ns::Value);
    std::byte* slots = nullptr;
    auto object = entity.makeObject(valueBytes + toOneCount * sizeof(ObjectID), &slots, arena);
    if (m_madeEntity.get() != &entity)
        m_madeEntity = m_coordinator->managedObjectModel()->entityPointer(&entity);
    object->m_entity = m_madeEntity;
    object->m_context = this;
    object->m_id = id;
    auto* valueSlots = reinterpret_cast<ns::Value*>(slots);
    auto* toOneSlots = reinterpret_cast<ObjectID*>(slots + valueBytes);
    std::uninitialized_value_construct_n(valueSlots, valueCount);
    std::uninitialized_value_construct_n(toOneSlots, toOneCount);
    object->m_values = valueSlots;
    object->m_toOne = toOneSlots;
    return object;
}

namespace {

struct RowSpans {
    std::span<ns::Value> values;
    std::span<const ObjectID> toOne;
};

} // namespace

template<typename ReadRow, typename Fill>
std::shared_ptr<ManagedObject> ManagedObjectContext::materializeWith(const EntityDescription& entity, std::int64_t primaryKey,
    bool deferIndexing, ObjectArena* arena, ReadRow readRow, Fill fill)
{
    auto id = ObjectID::permanent(m_coordinator->internedStoreUUID(), entity.internedName(), primaryKey);
    auto* entry = m_registered.find(id);
    if (entry) {
        if (auto object = entry->object.lock()) {
            // A clean object takes the store's current values; one with changes keeps them.
            if (!object->hasChanges()) {
                auto [values, toOne] = readRow();
                applyRow(*object, values, toOne, false);
                dropReferencesToDeleted(*object);
            }
            return object;
        }
    }
    auto object = makeObject(entity, id, arena);
    fill(*object);
    if (entry) {
        // The ID's entry outlived its object (no sweep since): the new object takes it over, so
        // that an ID never has two entries.
        entry->object = object;
    } else if (deferIndexing) {
        m_registered.appendUnindexed(id, object);
    } else {
        m_registered.assign(id, object);
        noteRegistered(id);
    }
    dropReferencesToDeleted(*object);
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::materialize(const EntityDescription& entity, std::int64_t primaryKey,
    std::span<ns::Value> values, std::span<const ObjectID> toOne)
{
    VERIFY(values.size() == entity.attributes().size() && toOne.size() == entity.toOneRelationships().size(),
        "a row does not match its entity");
    return materializeWith(
        entity, primaryKey, false, nullptr,
        [&] {
            return RowSpans { values, toOne };
        },
        [&](ManagedObject& object) {
            std::move(values.begin(), values.end(), object.values().begin());
            std::copy(toOne.begin(), toOne.end(), object.toOneSlots().begin());
        });
}

std::shared_ptr<ManagedObject> ManagedObjectContext::materialize(const EntityDescription& entity, const SelectedRow& selected,
    bool deferIndexing, ObjectArena* arena)
{
    PersistentStoreCoordinator::Row row;
    return materializeWith(
        entity, selected.primaryKey(), deferIndexing, arena,
        [&] {
            selected.read(row);
            return RowSpans { row.values, row.toOne };
        },
        [&](ManagedObject& object) { selected.assignTo(object.values(), object.toOneSlots()); });
}

void ManagedObjectContext::registerMaterialized(std::size_t registeredBefore)
{
    m_registered.indexAppended();
    // A fetch reads one entity (or its sub-entities): its objects repeat a few names.
    const std::string* noted = nullptr;
    for (auto* entry = m_registered.begin() + registeredBefore; entry != m_registered.end(); ++entry) {
        const auto* name = &entry->id.entityName();
        if (name != noted)
            noteRegistered(entry->id);
        noted = name;
    }
}

void ManagedObjectContext::sweepIfDue()
{
    if (m_registered.size() > m_sweepThreshold)
        sweepRegistered();
}

void ManagedObjectContext::applyRow(ManagedObject& object, std::span<ns::Value> values, std::span<const ObjectID> ids,
    bool keepLocalChanges)
{
    if (keepLocalChanges && object.m_dirty) {
        // Local changes (where the current value differs from the last committed one) stay on
        // top of the store's new values; the store's row becomes the committed snapshot.
        auto& committed = *object.m_committed;
        auto current = object.values();
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i] == committed.values[i])
                current[i] = values[i];
        }
        auto currentToOne = object.toOneSlots();
        for (std::size_t i = 0; i < currentToOne.size(); ++i) {
            if (currentToOne[i] == committed.toOne[i])
                currentToOne[i] = ids[i];
        }
        committed.values.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
        committed.toOne.assign(ids.begin(), ids.end());
        return;
    }
    // A clean object keeps no snapshot: its committed values are its values.
    object.m_committed.reset();
    object.assignValues(values, ids);
    if (object.m_dirty && !object.m_deleted) {
        object.m_dirty = false;
        if (!object.m_inserted)
            m_changed.erase(object.shared_from_this());
    }
}

void ManagedObjectContext::markChanged(ManagedObject& object)
{
    // Called before the change: the first change of a clean object takes its snapshot.
    if (!object.m_inserted && !object.m_dirty) {
        auto values = object.values();
        auto toOne = object.toOneSlots();
        object.m_committed = std::make_unique<ManagedObject::Committed>(
            ManagedObject::Committed { { values.begin(), values.end() }, { toOne.begin(), toOne.end() } });
        object.m_dirty = true;
    }
    m_changed.insert(object.shared_from_this());
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectForID(const ObjectID& id)
{
    checkThread();
    if (id.isNull())
        return nullptr;
    if (auto object = objectRegisteredForID(id))
        return object;
    if (id.isTemporaryID() || !m_coordinator || &id.storeUUID() != m_coordinator->internedStoreUUID())
        return nullptr;
    const auto* entity = m_coordinator->managedObjectModel()->entityNamed(id.entityName());
    if (!entity)
        return nullptr;
    auto row = m_coordinator->fetchRow(*entity, id.primaryKey());
    if (!row.ok() || !row.value())
        return nullptr;
    auto& found = *row.value();
    auto object = materialize(*entity, found.primaryKey, found.values, found.toOne);
    sweepIfDue();
    return object;
}

// --- inserting, deleting, changing ---

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(std::string_view entityName)
{
    checkThread();
    const auto* entity = entityOrThrow(entityName);
    std::vector<ns::Value> defaults;
    defaults.reserve(entity->attributes().size());
    for (const auto& attribute : entity->attributes())
        defaults.push_back(attribute.defaultValue);
    auto object = makeObject(*entity, ObjectID::makeTemporary(entity->internedName()));
    std::move(defaults.begin(), defaults.end(), object->values().begin());
    object->m_inserted = true;
    registerObject(object);
    m_changed.insert(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object)
{
    checkThread();
    if (!object || object->m_context != this || object->m_deleted || object->m_gone)
        return;
    auto protector = shared_from_this();
    const auto& entity = object->entity();
    for (const auto& relationship : entity.relationships()) {
        if (relationship.deleteRule == DeleteRule::Deny) {
            bool empty = relationship.toMany ? relatedObjects(*object, relationship).empty()
                                             : object->m_toOne[static_cast<std::size_t>(relationship.toOneIndex)].isNull();
            if (!empty)
                throw ns::Exception(ns::Exception::kInvalidArgumentException,
                    "The delete rule of " + entity.name() + "." + relationship.name + " forbids deleting this object");
        }
    }
    std::vector<std::shared_ptr<ManagedObject>> cascade;
    for (const auto& relationship : entity.relationships()) {
        if (relationship.deleteRule != DeleteRule::Cascade)
            continue;
        if (relationship.toMany) {
            auto related = relatedObjects(*object, relationship);
            cascade.insert(cascade.end(), related.begin(), related.end());
        } else if (auto related = objectForID(object->m_toOne[static_cast<std::size_t>(relationship.toOneIndex)])) {
            cascade.push_back(related);
        }
    }
    markInverseSidesChanged(*object);
    // Many-to-many changes of this object are void now.
    forgetJoinChangesOf(object->m_id);

    if (object->m_inserted) {
        // Never saved: it simply goes away.
        m_changed.erase(object);
        if (auto* slot = temporarySlot(object->m_id))
            *slot = nullptr;
        object->m_inserted = false;
        object->m_deleted = true;
    } else {
        object->m_deleted = true;
        m_changed.insert(object);
        ++m_pendingDeletions;
    }

    // References from the objects of this context are cleared now, so that the graph in memory
    // never points at a deleted object; rows not loaded are cleared by the save.
    clearReferencesTo(*object);
    if (object->m_deleted && !object->m_inserted && !m_changed.count(object))
        object->m_context = nullptr;
    for (const auto& related : cascade)
        deleteObject(related);
}

void ManagedObjectContext::markInverseSidesChanged(ManagedObject& object)
{
    // The objects this one points at lose it from the to-many that their side derives from its
    // column: they are changed as much as if the reference had been cleared by hand, so the save
    // reports them and their controllers show them again. (Objects that point at this one are
    // cleared and marked by clearReferencesTo, cascaded ones go themselves, and the save reports
    // the partners of the join rows it deletes, which only the store knows without a read.)
    for (const auto* relationship : object.entity().toOneRelationships()) {
        if (!relationship->inverse || relationship->deleteRule == DeleteRule::Cascade)
            continue;
        auto target = objectForID(object.m_toOne[static_cast<std::size_t>(relationship->toOneIndex)]);
        if (target && target.get() != &object && !target->m_deleted && !target->m_gone)
            markChanged(*target);
    }
}

void ManagedObjectContext::clearReferencesTo(const ManagedObject& object)
{
    const auto& id = object.m_id;
    // Each way to reach a holder costs what it finds, never what the context holds.
    auto clear = [&](ManagedObject& holder, const RelationshipDescription& relationship) {
        if (&holder == &object || holder.m_deleted || holder.m_gone || &holder.entity() != relationship.entity)
            return;
        auto& slot = holder.m_toOne[static_cast<std::size_t>(relationship.toOneIndex)];
        if (slot != id)
            return;
        markChanged(holder);
        slot = ObjectID();
    };
    const auto* uuid = m_coordinator->internedStoreUUID();
    const auto& model = *m_coordinator->managedObjectModel();
    for (const auto& other : model.entities()) {
        if (id.isTemporaryID() || !mayHaveRegistered(*other))
            continue;
        for (const auto* relationship : other->toOneRelationships()) {
            if (relationship->destination != &object.entity())
                continue;
            // A registered object whose reference is not an unsaved change holds what its row
            // holds: the store's index on the column names it.
            auto keys = m_coordinator->referencingKeys(*relationship, id.primaryKey());
            if (!keys.ok()) {
                // Without the store's answer, every registered object of the entity is looked at.
                for (auto& [registeredID, weak] : m_registered) {
                    if (auto holder = weak.lock())
                        clear(*holder, *relationship);
                }
                continue;
            }
            for (auto key : keys.value()) {
                if (auto holder = objectRegisteredForID(ObjectID::permanent(uuid, other->internedName(), key)))
                    clear(*holder, *relationship);
            }
        }
    }
    // References set in memory since the last save, inserted objects' included.
    clearAssignedReferencesTo(id);
}

void ManagedObjectContext::clearAssignedReferencesTo(const ObjectID& id)
{
    auto assigned = m_assignedReferences.find(id);
    if (assigned == m_assignedReferences.end())
        return;
    auto holders = std::move(assigned->second);
    m_assignedReferences.erase(assigned);
    for (const auto& holderID : holders) {
        auto holder = objectRegisteredForID(holderID);
        if (!holder || holder->m_deleted || holder->m_gone)
            continue;
        // An entry may be stale (the reference changed again since): only slots still naming
        // the target are cleared.
        for (auto& slot : holder->toOneSlots()) {
            if (slot != id)
                continue;
            markChanged(*holder);
            slot = ObjectID();
        }
    }
}

void ManagedObjectContext::dropReferencesToDeleted(ManagedObject& object)
{
    // A row read while deletions wait for the save may still name a deleted object (the save
    // clears it in the store): it loses the reference now, as a registered object did.
    if (m_pendingDeletions == 0)
        return;
    for (auto& slot : object.toOneSlots()) {
        auto target = objectRegisteredForID(slot);
        if (target && target->m_deleted) {
            markChanged(object);
            slot = ObjectID();
        }
    }
}

void ManagedObjectContext::noteAssignedReference(const ObjectID& target, const ObjectID& holder)
{
    if (target.isNull())
        return;
    auto& holders = m_assignedReferences[target];
    // Setting several references of one object to the same target in a row is common (a form
    // saving its fields): keep one entry.
    if (holders.empty() || holders.back() != holder)
        holders.push_back(holder);
}

bool ManagedObjectContext::mayHaveRegistered(const EntityDescription& entity) const
{
    return std::find(m_registeredEntities.begin(), m_registeredEntities.end(), entity.internedName()) != m_registeredEntities.end();
}

void ManagedObjectContext::noteRegistered(const ObjectID& id)
{
    const auto* name = &id.entityName();
    if (std::find(m_registeredEntities.begin(), m_registeredEntities.end(), name) == m_registeredEntities.end())
        m_registeredEntities.push_back(name);
}

void ManagedObjectContext::setAttribute(ManagedObject& object, int index, ns::Value value)
{
    checkThread();
    if (object.m_deleted || object.m_gone)
        return;
    const auto& attribute = object.entity().attributes()[static_cast<std::size_t>(index)];
    value = coerce(std::move(value), attribute.type);
    auto& slot = object.m_values[static_cast<std::size_t>(index)];
    if (slot == value && slot.type() == value.type())
        return;
    markChanged(object);
    slot = std::move(value);
}

void ManagedObjectContext::setToOne(ManagedObject& object, const RelationshipDescription& relationship,
    const std::shared_ptr<ManagedObject>& target)
{
    checkThread();
    if (object.m_deleted || object.m_gone)
        return;
    if (target && target->m_context != this)
        invalidArgument("Illegal attempt to relate objects of different contexts (" + relationship.name + ")");
    if (target && &target->entity() != relationship.destination)
        invalidArgument("The relationship " + relationship.name + " takes objects of " + relationship.destination->name());
    auto slotIndex = static_cast<std::size_t>(relationship.toOneIndex);
    ObjectID newID = target ? target->m_id : ObjectID();
    ObjectID oldID = object.m_toOne[slotIndex];
    if (oldID == newID)
        return;
    markChanged(object);
    object.m_toOne[slotIndex] = newID;
    noteAssignedReference(newID, object.m_id);

    const auto* inverse = relationship.inverse;
    if (!inverse)
        return;
    if (!inverse->toMany) {
        // One-to-one: the old partner lets go, the new one lets go of its old partner.
        auto inverseSlot = static_cast<std::size_t>(inverse->toOneIndex);
        if (auto old = objectForID(oldID); old && old->m_toOne[inverseSlot] == object.m_id) {
            markChanged(*old);
            old->m_toOne[inverseSlot] = ObjectID();
        }
        if (target) {
            if (auto previous = objectForID(target->m_toOne[inverseSlot]); previous && previous.get() != &object) {
                markChanged(*previous);
                previous->m_toOne[slotIndex] = ObjectID();
            }
            markChanged(*target);
            target->m_toOne[inverseSlot] = object.m_id;
            noteAssignedReference(object.m_id, target->m_id);
        }
        return;
    }
    // The inverse to-many is derived from this column; both ends count as changed.
    if (target)
        markChanged(*target);
    if (auto old = objectRegisteredForID(oldID))
        markChanged(*old);
}

void ManagedObjectContext::addToMany(ManagedObject& object, const RelationshipDescription& relationship,
    const std::shared_ptr<ManagedObject>& target)
{
    checkThread();
    if (target->m_context != this)
        invalidArgument("Illegal attempt to relate objects of different contexts (" + relationship.name + ")");
    if (&target->entity() != relationship.destination)
        invalidArgument("The relationship " + relationship.name + " takes objects of " + relationship.destination->name());
    if (relationship.storage == RelationshipDescription::Storage::Derived) {
        setToOne(*target, *relationship.inverse, object.shared_from_this());
        return;
    }
    changeJoin(object, relationship, *target, true);
}

void ManagedObjectContext::removeToMany(ManagedObject& object, const RelationshipDescription& relationship,
    const std::shared_ptr<ManagedObject>& target)
{
    checkThread();
    if (target->m_context != this)
        return;
    if (relationship.storage == RelationshipDescription::Storage::Derived) {
        auto slot = static_cast<std::size_t>(relationship.inverse->toOneIndex);
        if (target->m_toOne[slot] == object.m_id)
            setToOne(*target, *relationship.inverse, nullptr);
        return;
    }
    changeJoin(object, relationship, *target, false);
}

void ManagedObjectContext::changeJoin(ManagedObject& object, const RelationshipDescription& relationship, ManagedObject& target,
    bool joined)
{
    const auto* sideA = relationship.joinSourceIsA ? &relationship : relationship.inverse;
    JoinKey key { sideA, relationship.joinSourceIsA ? object.m_id : target.m_id, relationship.joinSourceIsA ? target.m_id : object.m_id };
    // A change that undoes an unsaved opposite change only cancels it.
    auto& opposite = joined ? m_joinRemoved : m_joinAdded;
    auto& pending = joined ? m_joinAdded : m_joinRemoved;
    if (!opposite.erase(key))
        pending.insert(key);
    markChanged(object);
    if (relationship.inverse)
        markChanged(target);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::relatedObjects(const ManagedObject& object,
    const RelationshipDescription& relationship)
{
    checkThread();
    std::vector<std::shared_ptr<ManagedObject>> result;
    std::unordered_set<ObjectID, ObjectIDHash> seen;
    const auto& destination = *relationship.destination;
    auto keep = [&](const std::shared_ptr<ManagedObject>& candidate) {
        if (candidate && !candidate->isDeleted() && seen.insert(candidate->m_id).second)
            result.push_back(candidate);
    };
    bool inStore = !object.m_id.isTemporaryID() && m_coordinator && m_coordinator->hasPersistentStore();

    if (relationship.storage == RelationshipDescription::Storage::Derived) {
        auto slot = static_cast<std::size_t>(relationship.inverse->toOneIndex);
        if (inStore) {
            auto predicate = Predicate::comparison(Predicate::Expression::keyPath(relationship.inverse->name), Predicate::Operator::Equal,
                Predicate::Expression::constant(Predicate::Constant(object.m_id)));
            SQLQuery query(destination);
            query.setPredicate(predicate.get());
            auto rows = m_coordinator->fetchRows(destination, query, 0, 0);
            if (rows.ok()) {
                for (auto& row : rows.value()) {
                    auto candidate = materialize(destination, row.primaryKey, row.values, row.toOne);
                    if (candidate->m_toOne[slot] == object.m_id)
                        keep(candidate);
                }
            }
        }
        for (const auto& candidate : m_changed) {
            if (&candidate->entity() == &destination && candidate->m_toOne[slot] == object.m_id)
                keep(candidate);
        }
    } else {
        const auto* sideA = relationship.joinSourceIsA ? &relationship : relationship.inverse;
        bool objectIsA = relationship.joinSourceIsA;
        std::unordered_set<ObjectID, ObjectIDHash> removed;
        for (const auto& key : m_joinRemoved) {
            if (key.relationship == sideA && (objectIsA ? key.a : key.b) == object.m_id)
                removed.insert(objectIsA ? key.b : key.a);
        }
        if (inStore) {
            auto keys = m_coordinator->joinedKeys(relationship, object.m_id.primaryKey());
            if (keys.ok() && !keys.value().empty()) {
                std::vector<ObjectID> ids;
                for (auto key : keys.value())
                    ids.push_back(ObjectID::permanent(m_coordinator->internedStoreUUID(), destination.internedName(), key));
                auto predicate = Predicate::format("SELF IN %@", { Predicate::Argument(ids) });
                SQLQuery query(destination);
                query.setPredicate(predicate.get());
                auto rows = m_coordinator->fetchRows(destination, query, 0, 0);
                if (rows.ok()) {
                    for (auto& row : rows.value()) {
                        auto candidate = materialize(destination, row.primaryKey, row.values, row.toOne);
                        if (!removed.count(candidate->m_id))
                            keep(candidate);
                    }
                }
            }
        }
        for (const auto& key : m_joinAdded) {
            if (key.relationship == sideA && (objectIsA ? key.a : key.b) == object.m_id)
                keep(objectForID(objectIsA ? key.b : key.a));
        }
    }
    sweepIfDue();
    std::sort(result.begin(), result.end(), byObjectID);
    return result;
}

// --- state ---

bool ManagedObjectContext::hasChanges() const { return !m_changed.empty() || !m_joinAdded.empty() || !m_joinRemoved.empty(); }

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const
{
    return changedObjectsWhere(m_changed, [](const std::shared_ptr<ManagedObject>& object) { return object->m_inserted; });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const
{
    return changedObjectsWhere(m_changed, [](const std::shared_ptr<ManagedObject>& object) { return object->isUpdated(); });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const
{
    return changedObjectsWhere(m_changed, [](const std::shared_ptr<ManagedObject>& object) { return object->m_deleted; });
}

void ManagedObjectContext::checkInvariantsAfter(std::size_t changes)
{
    if constexpr (ns::kDebugChecks) {
        // The check walks every registered object: run after each change while the context is
        // small, and otherwise once the changes since the last walk reach the number of objects,
        // so that a debug build stays linear in the work it does.
        constexpr std::size_t kAlwaysCheckedObjects = 512;
        m_changesSinceCheck += changes;
        if (m_registered.size() > kAlwaysCheckedObjects && m_changesSinceCheck < m_registered.size())
            return;
        m_changesSinceCheck = 0;
        assertInvariants();
    }
}

void ManagedObjectContext::assertInvariants() const
{
    for (const auto& object : m_changed) {
        VERIFY(object->m_context == this, "a changed object belongs to another context");
        VERIFY(object->m_inserted || object->m_deleted || object->m_dirty, "an unchanged object is in the changed set");
        VERIFY(!(object->m_inserted && object->m_deleted), "an object is both inserted and deleted");
        VERIFY(object->m_inserted == object->m_id.isTemporaryID(), "an inserted object has a permanent ID, or a saved one a temporary ID");
        VERIFY(objectRegisteredForID(object->m_id) == object, "a changed object is not the one registered for its ID");
    }
    for (const auto& [id, weak] : m_registered) {
        auto object = weak.lock();
        if (!object)
            continue;
        VERIFY(object->m_id == id, "an object is registered under another ID");
        VERIFY(object->m_context == this, "a registered object belongs to another context");
        VERIFY(!object->m_gone, "a registered object is gone");
        VERIFY(object->hasChanges() == (m_changed.count(object) > 0), "the changed set does not match the objects' changes");
        VERIFY(object->m_inserted == id.isTemporaryID(), "an inserted object has a permanent ID, or a saved one a temporary ID");
        // Only a changed object keeps a snapshot of its committed values.
        VERIFY(object->m_dirty || !object->m_committed, "an unchanged object keeps a snapshot of committed values");
        VERIFY(mayHaveRegistered(object->entity()), "an object of an entity this context cannot hold is registered");
    }
    auto pointsAtNoDeletedObject = [&](const ManagedObject& object) {
        if (object.m_deleted)
            return true;
        auto toOne = object.toOneSlots();
        return std::none_of(toOne.begin(), toOne.end(), [&](const ObjectID& target) {
            auto found = objectRegisteredForID(target);
            return found && found->m_deleted;
        });
    };
    for (const auto& [id, weak] : m_registered) {
        if (auto object = weak.lock())
            VERIFY(pointsAtNoDeletedObject(*object), "a live object points at a deleted one");
    }
    for (const auto& [key, object] : m_temporary)
        VERIFY(!object || pointsAtNoDeletedObject(*object), "an inserted object points at a deleted one");
}

} // namespace cd
