#pragma once

#include <coredata/ChangedObjects.h>
#include <coredata/FetchRequest.h>
#include <coredata/ManagedObject.h>
#include <coredata/ObjectID.h>
#include <coredata/RegisteredObjects.h>
#include <coredata/SaveChanges.h>
#include <foundation/Error.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ns {
struct Notification;
}

namespace cd {

class EntityDescription;
class FetchedResultsController;
class PersistentStoreCoordinator;
struct PredicateReach;
class RelationshipDescription;
struct RowsDeletion;
class SelectedRow;

enum class MergePolicy {
    // A save fails when the store changed under it (the platform's default).
    Error,
    // NSMergeByPropertyStoreTrumpMergePolicy: per property, a value another context saved
    // meanwhile wins over this context's change of the same property; other changes are written.
    MergeByPropertyStoreTrump,
    // NSMergeByPropertyObjectTrumpMergePolicy: this context's changes win.
    MergeByPropertyObjectTrump,
};

// A scratch pad of objects on one coordinator, used by one thread (the thread that made it;
// checked in every build by every entry that fetches, looks up or follows a reference, changes,
// saves, rolls back, refreshes or merges; not by objectRegisteredForID, hasChanges and the lists
// of changed objects, nor by an object's attribute reads). Any number of contexts share a
// coordinator.
//
// Design
//  Terms. Registered objects: the objects of this context, one per row (identity map
//  m_registered, by object ID; weak, so an object nobody holds is dropped; inserted objects are
//  found by their temporary ID in m_temporary instead). Changed objects: the
//  inserted, updated and deleted ones, held strongly in m_changed until a save or rollback.
//  Join changes: pairs added to or removed from many-to-many relationships, not yet saved.
//  Assigned references: the to-one references written in memory since the last save (by
//  setToOne, for inserted objects too), by target, in m_assignedReferences; entries may be stale
//  (checked on use), never missing. Every other to-one reference of a registered object is the
//  one its row holds, so the store's index on the column finds it.
//  Invariants.
//   1. Every object in m_changed is registered under its current ID (in m_temporary when
//      inserted) and has this context.
//   2. An object is in m_changed exactly when it is inserted, deleted or dirty.
//   3. An inserted object has a temporary ID; every other registered object a permanent one.
//   4. No object is both inserted and deleted (deleting an inserted object forgets it).
//   5. No live object of the context points at a deleted one through a to-one relationship.
//      deleteObject keeps this at the cost of what it finds: for each to-one relationship into
//      the deleted object's entity (the inverses of its relationships, and any without inverse)
//      the holders are the rows the store names (only for entities with registered objects,
//      m_registeredEntities) plus the assigned references to it; no walk over the context. A row
//      read later, while the deletion waits for the save, loses the reference as it is read.
//  States of an object: clean -> dirty (setValue) -> clean (save, refresh without merge,
//  rollback); new -> inserted (insertNewObjectForEntityForName) -> clean with a permanent ID
//  (save); clean or dirty -> deleted (deleteObject) -> gone (save; or a merge/refresh that finds
//  the row deleted by someone else). A row that goes takes the unsaved links to it along (the
//  join changes naming it, the to-one references assigned to it), whether or not its object is
//  registered: the store would refuse them, and with them every later save.
//  save() writes every change in one SQLite transaction through the coordinator: all or nothing.
//  Only after the commit does it move objects to their new state, then posts the did-save
//  notification ("NSManagedObjectContextDidSaveNotification", object this context, payload a
//  cd::SaveChanges) on the saving thread and tells this context's fetched-results controllers.
//  A failed save leaves every object and change as it was.
//  Checkpoints. checkpoint() notes the unsaved changes of the moment (the changed objects' state,
//  the join changes, the assigned references); rollbackToCheckpoint() throws away the changes
//  made since and puts those back as they were, so that one operation can be undone without
//  losing work that was pending before it (cd::ChangeScope builds on this). A save in between
//  stored what was pending then: what is left to throw away is everything pending.
//  mergeChangesFromContextDidSaveNotification() refreshes the registered objects that another
//  context's save touched (keeping this context's own unsaved changes on top), marks deleted
//  ones gone and tells the controllers.
//  Files: ManagedObjectContext.cpp holds the identity map, changes, state and the invariants;
//  ManagedObjectContextFetching.cpp, ManagedObjectContextSaving.cpp and
//  ManagedObjectContextMerging.cpp the three jobs their names say;
//  ManagedObjectContextRowsDeletion.cpp the set-wise deletion of every object of some entities.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    static constexpr const char* kDidSaveNotification = "NSManagedObjectContextDidSaveNotification";

    [[nodiscard]] static std::shared_ptr<ManagedObjectContext> create();
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    [[nodiscard]] const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const { return m_coordinator; }
    void setMergePolicy(MergePolicy policy) { m_mergePolicy = policy; }
    [[nodiscard]] MergePolicy mergePolicy() const { return m_mergePolicy; }

    // Inserts a new object with the entity's default values and a temporary ID. An unknown
    // entity name raises ns::Exception (a programming error).
    std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
    // Marks an object deleted; relationships pointing at it are cleared (or, for a cascade rule,
    // their objects deleted too) so that the graph stays whole. The objects on the other side of
    // its relationships lose it from theirs, so they count as updated (updatedObjects(), the
    // save's notification, fetched-results controllers).
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    [[nodiscard]] bool hasChanges() const;
    // Whether an operation (ChangeScope) is open here: its changes are the scope's to save or throw
    // away, and a plain save() is refused until it closes.
    [[nodiscard]] bool hasOpenChangeScope() const { return m_openScopes > 0; }
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

    // Writes every change in one transaction. Fails, changing nothing on disk or in memory, on a
    // value of the wrong type, a missing required value, a relationship to an object that is
    // deleted or not in the store, a store error, or no store at all. Not while a ChangeScope is
    // open on the context (checked in every build): the scope's save() is the one that writes.
    ns::Status save();
    // Deletes every object of the deletion's entities in the store at once, without reading them
    // (RowsDeletion: a few statements in one transaction, all or nothing; a stop asked for
    // while they run rolls it back). Written at once and on its own, so it is refused, changing
    // nothing, while this context has unsaved changes or an open change scope. Once it is
    // committed, the registered objects of the deleted rows are gone, as after a merge, this
    // context's controllers are told, and the did-save notification carries it
    // (SaveChanges::deletedRows; the rows whose references it cleared as updated) for other
    // contexts to merge.
    ns::Status deleteEveryObject(const RowsDeletion& deletion);
    // Throws away every unsaved change.
    void rollback();
    // The unsaved changes of this moment, to come back to (see Checkpoints in the design block).
    class Checkpoint;
    [[nodiscard]] Checkpoint checkpoint() const;
    // Throws away every change made since the checkpoint (of this context) was taken; the
    // changes pending then stay pending, as they were. Objects inserted since are cut loose.
    void rollbackToCheckpoint(const Checkpoint& checkpoint);
    // Nothing is deferred here: changes are visible to fetches at once. Kept for callers.
    void processPendingChanges() { }

    [[nodiscard]] ns::Result<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(const FetchRequest& request);
    [[nodiscard]] ns::Result<std::vector<ObjectID>> executeFetchRequestForIDs(const FetchRequest& request);
    [[nodiscard]] ns::Result<std::size_t> countForFetchRequest(const FetchRequest& request);
    // The dictionary result type: one dictionary per row, or per group with propertiesToGroupBy,
    // keyed by the request's propertiesToFetch; relationships read as object URIs. Reads the
    // store only (as on the platform, unsaved changes do not count here).
    [[nodiscard]] ns::Result<std::vector<ns::Value::Dictionary>> executeFetchRequestForDictionaries(const FetchRequest& request);

    // The registered object, or the row read from the store; an error when the ID names nothing
    // (deleted, another store's, a temporary ID of another context).
    [[nodiscard]] ns::Result<std::shared_ptr<ManagedObject>> existingObjectWithID(const ObjectID& id);
    [[nodiscard]] std::shared_ptr<ManagedObject> objectRegisteredForID(const ObjectID& id) const;

    // Re-reads the object's row. With mergeChanges its unsaved changes stay on top of the store's
    // values; without, they are thrown away. A row deleted meanwhile makes the object gone.
    void refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges);

    // Takes in another context's save (its did-save notification, or the change set itself).
    // Must run on this context's thread, with no ChangeScope open on it (checked in every build).
    void mergeChangesFromContextDidSaveNotification(const ns::Notification& notification);
    void mergeChangesFromContextDidSaveNotification(const SaveChanges& changes);

    // Check of the invariants listed in the design block (aborts when one is broken). Debug and
    // sanitizer builds run it after saves, rollbacks and merges (see checkInvariantsAfter).
    void assertInvariants() const;

private:
    friend class ManagedObject;
    friend class FetchedResultsController;
    friend class ChangeScope;

    ManagedObjectContext();

    struct JoinKey {
        const RelationshipDescription* relationship; // the side whose key is column "a"
        ObjectID a;
        ObjectID b;
        bool operator==(const JoinKey&) const = default;
    };
    struct JoinKeyHash {
        std::size_t operator()(const JoinKey& key) const
        {
            return std::hash<const void*>()(key.relationship) ^ key.a.hash() ^ (key.b.hash() * 7u);
        }
    };

    void checkThread() const;
    // save() without its check for an open scope: the outermost ChangeScope's save.
    ns::Status saveChanges();
    // In debug builds, after a save, rollback or merge of `changes` objects: assertInvariants(),
    // as often as its walk over the registered objects stays within the work done.
    void checkInvariantsAfter(std::size_t changes);
    [[nodiscard]] const EntityDescription* entityOrThrow(std::string_view name) const;

    // Identity map.
    void registerObject(const std::shared_ptr<ManagedObject>& object);
    // Returns the registered object for a row, or makes and registers one from the row (`values`
    // are moved from). Never sweeps: the caller calls sweepIfDue() once it has read its rows.
    std::shared_ptr<ManagedObject> materialize(const EntityDescription& entity, std::int64_t primaryKey, std::span<ns::Value> values,
        std::span<const ObjectID> toOne);
    // The same for the row a fetch's statement stands on: a new object's slots are read straight
    // from the statement, and the object is made in `arena` unless that is null. With
    // `deferIndexing`, a new object is appended to the identity map without its slot, which
    // registerMaterialized() gives all of them at once when the rows are read: until then the
    // objects of one fetch are found through the fetch only (its rows are distinct, so none is
    // looked up meanwhile).
    std::shared_ptr<ManagedObject> materialize(const EntityDescription& entity, const SelectedRow& row, bool deferIndexing,
        ObjectArena* arena);
    // Indexes the objects materialize() appended, and notes their entities.
    void registerMaterialized(std::size_t registeredBefore);
    // A new object of the entity's class registered nowhere yet, its values nil and its to-one
    // references empty, for the caller to fill.
    std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity, const ObjectID& id, ObjectArena* arena = nullptr);
    // Finds the row's object or makes one; see materialize(). `readRow` gives the row's values
    // and references, `fill` puts them into a new object's slots.
    template<typename ReadRow, typename Fill>
    std::shared_ptr<ManagedObject> materializeWith(const EntityDescription& entity, std::int64_t primaryKey, bool deferIndexing,
        ObjectArena* arena, ReadRow readRow, Fill fill);
    void applyRow(ManagedObject& object, std::span<ns::Value> values, std::span<const ObjectID> toOne, bool keepLocalChanges);
    void markChanged(ManagedObject& object);
    // The object's row was deleted by someone else: it leaves the identity map and its changes,
    // and is cut loose (it reads its last values and may outlive this context). The unsaved
    // links to it go too (forgetUnsavedLinksTo).
    void markGone(const std::shared_ptr<ManagedObject>& object);
    // A row that is no more: the join changes that name it and the to-one references assigned to
    // it since the last save go, for the store would refuse them and so every later save.
    // Objects not registered here may still be named by these (a to-one without inverse does
    // not hold its target): a merge calls this for every row it learns went.
    void forgetUnsavedLinksTo(const ObjectID& id);
    void forgetJoinChangesOf(const ObjectID& id);
    void clearAssignedReferencesTo(const ObjectID& id);
    void sweepRegistered();
    // Sweeps when the identity map has doubled since the last sweep (amortised O(1) per object).
    void sweepIfDue();
    // The objects an object being deleted points at (through relationships with an inverse)
    // count as changed: their side of the relationship loses it.
    void markInverseSidesChanged(ManagedObject& object);
    // Invariant 5 for an object being deleted.
    void clearReferencesTo(const ManagedObject& object);
    void dropReferencesToDeleted(ManagedObject& object);
    void noteAssignedReference(const ObjectID& target, const ObjectID& holder);
    void noteRegistered(const ObjectID& id);
    [[nodiscard]] bool mayHaveRegistered(const EntityDescription& entity) const;

    // Relationship plumbing for ManagedObject.
    std::shared_ptr<ManagedObject> objectForID(const ObjectID& id);
    std::vector<std::shared_ptr<ManagedObject>> relatedObjects(const ManagedObject& object, const RelationshipDescription& relationship);
    void setToOne(ManagedObject& object, const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    void addToMany(ManagedObject& object, const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    void removeToMany(ManagedObject& object, const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    // Records that the join row of `object` and `target` through a many-to-many `relationship`
    // is added (`joined`) or removed; marks the object changed, and the target too when the
    // relationship has an inverse.
    void changeJoin(ManagedObject& object, const RelationshipDescription& relationship, ManagedObject& target, bool joined);
    void setAttribute(ManagedObject& object, int index, ns::Value value);

    ns::Result<std::vector<std::shared_ptr<ManagedObject>>> fetchObjects(const FetchRequest& request, bool forCount);
    // A fetch in steps: the plan (entity, statement, what is left to do in memory, checked
    // against the model), the rows read into objects, then, where the store could not do it all,
    // the filter, unsaved objects, order and limit applied in memory.
    struct FetchPlan;
    [[nodiscard]] ns::Result<FetchPlan> planFetch(const FetchRequest& request) const;
    // With unsaved changes of objects the predicate reads through to-one relationships, finds the
    // rows those changes concern (plan.staleQuery); false when they cannot be found that way.
    [[nodiscard]] bool planStaleRows(FetchPlan& plan, const PredicateReach& reach) const;
    [[nodiscard]] ns::Result<std::vector<std::shared_ptr<ManagedObject>>> readObjects(FetchPlan& plan, const FetchRequest& request);
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> finishInMemory(const FetchPlan& plan, const FetchRequest& request,
        std::vector<std::shared_ptr<ManagedObject>> objects) const;
    // The objects that the to-one key paths ("category", "category.parentCategory") lead to
    // from `objects` (all of one entity), each step read in one fetch of the ones not
    // registered. The caller holds them for as long as it shows `objects`: this context holds
    // objects only weakly. A component that is no to-one relationship ends its key path.
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> prefetchRelationships(
        const std::vector<std::shared_ptr<ManagedObject>>& objects, const std::vector<std::string>& keyPaths);
    [[nodiscard]] bool hasPendingChangesFor(const EntityDescription& entity) const;
    [[nodiscard]] ns::Status validate() const;
    // A save in three steps: the request (the changes by kind and what the coordinator is to
    // write, touching no object), its execution by the coordinator, then the commit, which moves
    // the objects to their saved state and returns what the did-save notification reports and
    // what the controllers are told. The commit moves the store's rows out of `pending` into
    // the objects and leaves its lists as they are.
    struct PendingSave;
    struct CommittedSave;
    [[nodiscard]] PendingSave requestSave() const;
    [[nodiscard]] CommittedSave commitSave(PendingSave& pending);
    void tellControllers(const std::vector<std::shared_ptr<ManagedObject>>& inserted,
        const std::vector<std::shared_ptr<ManagedObject>>& updated, const std::vector<std::shared_ptr<ManagedObject>>& deleted);
    void addController(const std::shared_ptr<FetchedResultsController>& controller);
    // Merging a set-wise deletion (ManagedObjectContextRowsDeletion.cpp): the registered objects
    // of the deleted rows become gone and are appended to `deleted`.
    void forgetDeletedRows(const std::vector<SaveChanges::DeletedRows>& rows, std::vector<std::shared_ptr<ManagedObject>>& deleted);

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    // The entity the last object was made for, as objects hold it (a fetch makes thousands of
    // one entity; each then takes a copy instead of asking the model).
    std::shared_ptr<const EntityDescription> m_madeEntity;
    MergePolicy m_mergePolicy { MergePolicy::Error };
    std::thread::id m_thread;
    RegisteredObjects m_registered;
    // The inserted objects by temporary key. Keys come from one counter, so appending keeps the
    // list sorted; the objects are owned by m_changed. A deleted insert leaves a null.
    std::vector<std::pair<std::int64_t, ManagedObject*>> m_temporary;
    [[nodiscard]] ManagedObject** temporarySlot(const ObjectID& id);
    std::size_t m_sweepThreshold { 1024 };
    // The entities (by interned name) of the IDs in m_registered, recounted at each sweep: an
    // entity not in here has no registered object.
    std::vector<const std::string*> m_registeredEntities;
    // Target -> the objects that were given a to-one reference to it since the last save.
    std::unordered_map<ObjectID, std::vector<ObjectID>, ObjectIDHash> m_assignedReferences;
    // Deletions of saved objects since the last save or rollback (at least as many as wait).
    std::size_t m_pendingDeletions { 0 };
    // Objects saved, rolled back or merged since checkInvariantsAfter() last walked them all.
    std::size_t m_changesSinceCheck { 0 };
    ChangedObjects m_changed;
    // Saves committed: a checkpoint taken before the last of them has nothing left to keep.
    std::uint64_t m_saves { 0 };
    // The change scopes open on this context (ChangeScope): only the outermost saves.
    int m_openScopes { 0 };
    std::unordered_set<JoinKey, JoinKeyHash> m_joinAdded;
    std::unordered_set<JoinKey, JoinKeyHash> m_joinRemoved;
    std::vector<std::weak_ptr<FetchedResultsController>> m_controllers;
};

class ManagedObjectContext::Checkpoint {
private:
    friend class ManagedObjectContext;
    // One object that had changes at the checkpoint, as it was.
    struct ObjectState {
        std::shared_ptr<ManagedObject> object;
        std::vector<ns::Value> values;
        std::vector<ObjectID> toOne;
        std::vector<ns::Value> committedValues;
        std::vector<ObjectID> committedToOne;
        bool hasCommitted { false };
        bool inserted { false };
        bool deleted { false };
        bool dirty { false };
    };
    std::vector<ObjectState> m_objects;
    std::unordered_set<JoinKey, JoinKeyHash> m_joinAdded;
    std::unordered_set<JoinKey, JoinKeyHash> m_joinRemoved;
    std::unordered_map<ObjectID, std::vector<ObjectID>, ObjectIDHash> m_assignedReferences;
    std::size_t m_pendingDeletions { 0 };
    std::uint64_t m_saves { 0 };
};

} // namespace cd
