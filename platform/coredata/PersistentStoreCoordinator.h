#pragma once

#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/ObjectID.h>
#include <foundation/Error.h>
#include <foundation/Value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cd {

class SQLQuery;
class SQLiteStatement;
class SelectedRow;
struct RowsDeletion;

inline constexpr const char* kSQLiteStoreType = "SQLite";
inline constexpr const char* kMigratePersistentStoresAutomaticallyOption = "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr const char* kInferMappingModelAutomaticallyOption = "NSInferMappingModelAutomaticallyOption";
// Seconds to wait for another process that holds the store's write lock (default 10).
inline constexpr const char* kPersistentStoreTimeoutOption = "NSPersistentStoreTimeoutOption";
// Beside a store closed cleanly: the marker that spares the next open the whole-file check (see
// the .cpp). Code that moves store files may move it along; one that names another file is ignored.
inline constexpr const char* kClosedMarkerSuffix = "-closed";

// The bridge between a model and one SQLite store file, shared by the contexts on it.
//
// Design
//  The store: a table per entity ("<Entity>": Z_PK INTEGER PRIMARY KEY, a column per attribute
//  and per to-one relationship, an index per to-one column and per indexed attribute), a join
//  table per many-to-many pair, Z_PRIMARYKEY (the highest key ever given per entity, so that a
//  deleted object's key and URI are never reused) and Z_METADATA (key/value: store UUID, model
//  version hash, the model's canonical text, the caller's metadata). WAL journal, synchronous
//  FULL (a save that returned is on disk), a busy timeout for other processes, deferred foreign
//  keys (a save whose relationships do not resolve fails at commit); after a deletion of every
//  row of some entities the log is checkpointed and cut to nothing, which it otherwise keeps at
//  the deleted rows' size until the store closes. The model's compound
//  indexes ("Z_IDX_<Entity>_<columns>") follow the model on every open, not only on migration,
//  since they are not part of its version hash. Planner statistics (sqlite_stat1) are made and
//  refreshed as the .cpp's kAnalyzeMinimumRows block says: once on opening a large store without
//  them, after saves that changed about as many rows as the store had, PRAGMA optimize on close.
//  Connection: one sqlite3 connection, owned here and used under m_mutex by every context, on
//  whatever thread the context runs. One connection keeps the store's view single (a fetch on
//  any context sees every committed save at once), makes lock()/unlock() the platform's
//  coordinator lock, and avoids SQLITE_BUSY between our own contexts; the reads it serialises are
//  short next to the application's work. The mutex is recursive so that lock() can span calls.
//  States: no store -> open (addPersistentStoreWithType, which creates, checks and migrates) ->
//  no store (removePersistentStore, destruction). Every data call without a store fails with an
//  ns::Error. A file that is not a store, or a damaged one, fails the add and is never written.
//  The whole-file check runs only where damage can have come in: a store not closed cleanly, and
//  one about to be migrated. A new store is built in a scratch file and linked into place whole.
//  Every file of a store is its owner's only (0600): the store file is made so before SQLite
//  fills it, and SQLite gives its journal, log and shared-memory files the store file's mode.
//  Files: PersistentStoreCoordinator.cpp opens, closes and reads the store;
//  PersistentStoreCoordinatorSchema.cpp creates and migrates its tables and indexes;
//  PersistentStoreCoordinatorSave.cpp writes a save, phase by phase;
//  PersistentStoreCoordinatorRowsDeletion.cpp deletes every row of some entities set-wise.
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
public:
    [[nodiscard]] static std::shared_ptr<PersistentStoreCoordinator> create(std::shared_ptr<ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    [[nodiscard]] const std::shared_ptr<ManagedObjectModel>& managedObjectModel() const { return m_model; }

    // Opens (or creates) the store file. A store of a version the model knows as older is
    // migrated in place (one transaction) when the options ask for automatic migration with
    // inferred mapping, and is refused otherwise; a store of any other version is refused and
    // left as it is. A file the file system does not let SQLite write (read-only, full, no
    // permission) fails with the file error for it (see fileSystemRefusal), never as damaged.
    // Only one store per coordinator; configurations are not used.
    ns::Status addPersistentStoreWithType(std::string_view type, const std::optional<std::string>& configuration, const std::string& path,
        const ns::Value::Dictionary& options = {});
    ns::Status removePersistentStore();
    [[nodiscard]] bool hasPersistentStore() const;
    [[nodiscard]] std::string storePath() const;
    [[nodiscard]] std::string storeUUID() const;
    // The store UUID as interned for object IDs (the empty text without a store); lock-free.
    [[nodiscard]] const std::string* internedStoreUUID() const { return m_internedUUID.load(); }

    // Reads a store file's metadata without opening it for writing; an error when the file is
    // missing or is not a store.
    [[nodiscard]] static ns::Result<ns::Value::Dictionary> metadataForPersistentStoreOfType(std::string_view type, const std::string& path);
    [[nodiscard]] ns::Result<ns::Value::Dictionary> metadataForPersistentStore() const;

    // What a file in a store's place holds, found without writing to it, so that a caller can
    // choose between making, opening and migrating a store before it adds one.
    enum class StoreFileContents {
        // Missing, empty, or SQLite without a single table: adding it makes a new store.
        NoStore,
        // A store of the given model.
        Current,
        // A whole store of a version that the model knows as older, describing its model: adding
        // it with automatic migration migrates it (or fails when no inferred mapping reaches the
        // model).
        OlderVersion,
        // A store of a model version the model does not know as older (a later version's):
        // never migrated; adding it fails with kMigrationMissingSourceModelCode, writing nothing.
        UnknownVersion,
        // Anything else: not SQLite, damaged, another program's database, a file the file system
        // does not let SQLite read. Adding it fails (and says which).
        Unusable,
    };
    [[nodiscard]] static StoreFileContents contentsOfStoreFile(const std::string& path, const ManagedObjectModel& model);

    // Which of a store's log (-wal) and shared memory (-shm) are there. SQLite makes both when a
    // store in WAL mode is read, and a connection that could not write (or failed to open) leaves
    // them: what looked at a store and failed removes those it made (removeCompanionsMadeSince),
    // so that nothing is left beside a store that was not there. Neither goes while the log holds
    // anything.
    struct Companions {
        bool log { false };
        bool sharedMemory { false };
    };
    [[nodiscard]] static Companions companionsOf(const std::string& path);
    static void removeCompanionsMadeSince(const std::string& path, Companions before);
    // Stores extra metadata keys (strings and numbers) beside the store's own.
    ns::Status setMetadata(const ns::Value::Dictionary& metadata);

    // Copies the open store to a new file (which must not exist), migrating nothing, and makes the
    // copy this coordinator's store. The old file stays as it was.
    ns::Status migratePersistentStore(const std::string& toPath, const ns::Value::Dictionary& options = {},
        std::string_view type = kSQLiteStoreType);

    // The object ID that a URI names in this store, or nullopt for a malformed URI or one of
    // another store or an unknown entity. The row itself is not looked up.
    [[nodiscard]] std::optional<ObjectID> managedObjectIDForURIRepresentation(std::string_view uri) const;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    [[nodiscard]] bool tryLock() { return m_mutex.try_lock(); }

    // "ok", or SQLite's list of problems (PRAGMA integrity_check).
    [[nodiscard]] ns::Result<std::string> integrityCheck();

    // Runs `work` on the store's own connection under the coordinator's lock, for SQL that the
    // model does not express: tables the application derives from its entities and keeps with
    // triggers, and aggregate queries over them. The work sees every committed save; it must not
    // change the model's tables (the contexts would not know) or close the connection, and a
    // transaction it leaves open is rolled back and reported. An error without a store.
    // Triggers are the application's, not the model's: a migration drops them all (so that no
    // column change is refused on their account), and the application makes them again.
    ns::Status performWithConnection(const std::function<ns::Status(sqlite3*)>& work);
    // Within that work: the connection's statement for this text, prepared once and kept (reset,
    // bindings cleared at each call) until the store closes; null when it does not prepare. For
    // statements run so often that preparing them would cost more than running them.
    [[nodiscard]] sqlite3_stmt* cachedStatement(const std::string& sql);

    void assertInvariants() const;

private:
    friend class ManagedObjectContext;
    friend class SelectedRow;

    explicit PersistentStoreCoordinator(std::shared_ptr<ManagedObjectModel> model);

    // --- used by the contexts, each call under the mutex ---
    struct Row {
        std::int64_t primaryKey { 0 };
        std::vector<ns::Value> values;
        std::vector<ObjectID> toOne; // a null ID: nil
    };
    [[nodiscard]] ns::Result<std::vector<Row>> fetchRows(const EntityDescription& entity, const SQLQuery& query, std::size_t limit,
        std::size_t offset);
    // The same rows handed to `visit` one at a time as the statement steps, each read only as
    // far as `visit` asks (see SelectedRow). Runs under the mutex: `visit` must not call the
    // coordinator.
    [[nodiscard]] ns::Status visitRows(const EntityDescription& entity, const SQLQuery& query, std::size_t limit, std::size_t offset,
        const std::function<void(const SelectedRow&)>& visit);
    [[nodiscard]] ns::Result<std::vector<ns::Value::Dictionary>> fetchDictionaries(const EntityDescription& entity, const SQLQuery& query,
        std::size_t limit, std::size_t offset);
    [[nodiscard]] ns::Result<std::int64_t> countRows(const EntityDescription& entity, const SQLQuery& query);
    [[nodiscard]] ObjectID rowID(const EntityDescription& entity, std::int64_t primaryKey) const
    {
        return primaryKey == 0 ? ObjectID() : ObjectID::permanent(m_internedUUID.load(), entity.internedName(), primaryKey);
    }
    [[nodiscard]] ns::Result<std::optional<Row>> fetchRow(const EntityDescription& entity, std::int64_t primaryKey);
    // The other ends of a join-table relationship for one object.
    [[nodiscard]] ns::Result<std::vector<std::int64_t>> joinedKeys(const RelationshipDescription& relationship, std::int64_t primaryKey);
    // The keys of the rows whose to-one column `relationship` points at the row `primaryKey` (an
    // indexed lookup: every to-one column has its index).
    [[nodiscard]] ns::Result<std::vector<std::int64_t>> referencingKeys(const RelationshipDescription& relationship,
        std::int64_t primaryKey);
    // The first column of every row of a query with one key parameter (?1).
    [[nodiscard]] ns::Result<std::vector<std::int64_t>> selectKeys(const std::string& sql, std::int64_t primaryKey);

    struct SaveRequest {
        struct Insert {
            const EntityDescription* entity;
            ObjectID temporaryID;
            // Point into the objects, which outlive the call.
            std::span<const ns::Value> values;
            std::span<const ObjectID> toOne;
        };
        struct Update {
            const EntityDescription* entity;
            std::int64_t primaryKey;
            std::span<const ns::Value> values;
            std::span<const ObjectID> toOne;
            std::span<const ns::Value> committedValues;
            std::span<const ObjectID> committedToOne;
        };
        struct Delete {
            const EntityDescription* entity;
            std::int64_t primaryKey;
        };
        struct Join {
            const RelationshipDescription* relationship; // the side whose key is column "a"
            ObjectID a;
            ObjectID b;
            bool add;
        };
        std::vector<Insert> inserts;
        std::vector<Update> updates;
        std::vector<Delete> deletes;
        std::vector<Join> joins;
        MergePolicy mergePolicy { MergePolicy::Error };
        // The temporary IDs that relationships of this request point at, with the index of their
        // insert. A temporary ID not in here points at nothing the save writes.
        std::unordered_map<ObjectID, std::size_t, ObjectIDHash> temporaryIndex;
    };
    struct SaveOutcome {
        // The key of each insert, in the request's order.
        std::vector<std::int64_t> insertedKeys;
        // Per update: the row as the save left it; nullopt when another context had deleted it.
        std::vector<std::optional<Row>> updatedRows;
        // Rows outside the request whose relationship to a deleted row was cleared.
        std::vector<ObjectID> nullified;
    };
    [[nodiscard]] ns::Result<SaveOutcome> executeSave(const SaveRequest& request);
    // Deletes every row of the entities set-wise in one transaction (RowsDeletion; the file
    // PersistentStoreCoordinatorRowsDeletion.cpp). Reports the deleted rows by entity and highest
    // key, and as updated the rows of other entities whose reference or join rows it removed.
    [[nodiscard]] ns::Result<SaveChanges> deleteEveryRow(const RowsDeletion& deletion);
    // The steps of deleteEveryRow inside its transaction (with the caller's hooks between them),
    // and what they share.
    class DeletionStatements;
    [[nodiscard]] ns::Result<std::vector<const EntityDescription*>> deletionEntities(const RowsDeletion& deletion) const;
    [[nodiscard]] ns::Status keepKeysTaken(const std::vector<const EntityDescription*>& entities, DeletionStatements& statements);
    [[nodiscard]] ns::Status removeReferencesToRows(const std::vector<const EntityDescription*>& entities, DeletionStatements& statements);
    [[nodiscard]] ns::Status deleteRowsOf(const std::vector<const EntityDescription*>& entities, DeletionStatements& statements);
    // After a committed deletion: the write-ahead log copied into the store file and cut to
    // nothing, without waiting for another connection's readers.
    void truncateLog();

    // The phases of a save, in the order executeSave runs them.
    class SaveStatements;
    [[nodiscard]] ns::Status assignKeys(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome);
    [[nodiscard]] ns::Status insertRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome);
    [[nodiscard]] ns::Status updateRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome);
    [[nodiscard]] ns::Status deleteRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome);
    [[nodiscard]] ns::Status writeJoins(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome);

    // --- store machinery ---
    [[nodiscard]] ns::Status openStore(const std::string& path, const ns::Value::Dictionary& options);
    [[nodiscard]] ns::Status openConnection(const std::string& path, int flags, const ns::Value::Dictionary& options);
    void closeConnection();
    // Builds a new store at `path` (replacing an empty or table-less file there when `replace`).
    [[nodiscard]] ns::Status createStoreFile(const std::string& path, bool replace, const ns::Value::Dictionary& options);
    [[nodiscard]] ns::Status createSchema(const ManagedObjectModel& model);
    [[nodiscard]] ns::Status migrateSchema(const ManagedObjectModel& from, const ManagedObjectModel& to);
    // The steps of a migration, in the order migrateSchema runs them inside its transaction.
    [[nodiscard]] ns::Status dropMigrationObstacles(const ManagedObjectModel& to);
    [[nodiscard]] ns::Status dropRemovedRelationships(const ManagedObjectModel& from, const ManagedObjectModel& to);
    [[nodiscard]] ns::Status migrateEntity(const EntityDescription& entity, const EntityDescription* oldEntity);
    [[nodiscard]] ns::Error migrationFailure(const std::string& why) const;
    [[nodiscard]] ns::Result<ns::Value::Dictionary> readMetadata() const;
    [[nodiscard]] ns::Error sqliteError(const std::string& what) const;
    // The row a statement is on, its columns in the order of selectColumns(entity).
    [[nodiscard]] Row selectedRow(const EntityDescription& entity, const SQLiteStatement& select) const;
    void readSelectedRow(const EntityDescription& entity, const SQLiteStatement& select, Row& row) const;
    // Assigns the columns after the key to `values` and `toOne` (the entity's sizes).
    void assignSelectedColumns(const EntityDescription& entity, const SQLiteStatement& select, std::span<ns::Value> values,
        std::span<ObjectID> toOne) const;
    // Writes the metadata rows the store keeps itself (inside the caller's transaction); a failed
    // row is reported as `failure` with SQLite's message.
    [[nodiscard]] ns::Status writeStoreMetadata(std::initializer_list<std::pair<const char*, std::string>> rows,
        const std::string& failure);
    void closeStore();
    void finalizeCachedStatements();
    // The store's own reads by text: the cached statement, borrowed for one use, so that a read
    // asked again (an object by key, the same fetch on every screen load) is not compiled again.
    // A fresh statement when the cached one is still running (a nested read of the same text).
    [[nodiscard]] SQLiteStatement preparedStatement(const std::string& sql);
    [[nodiscard]] ns::Status syncCompoundIndexes();
    [[nodiscard]] std::int64_t estimatedRowCount() const;
    // ANALYZE of the whole store (empty name) or of one table or index.
    void analyze(const std::string& what);
    void refreshStatisticsOnOpen();
    // Called after each committed save with the rows it wrote.
    void noteRowsChanged(std::int64_t rows);
    [[nodiscard]] static std::int64_t resolveKey(const ObjectID& id, const SaveRequest& request, const SaveOutcome& outcome);

    std::shared_ptr<ManagedObjectModel> m_model;
    mutable std::recursive_mutex m_mutex;
    sqlite3* m_db { nullptr };
    std::string m_path;
    std::string m_uuid;
    // How long a statement waits for another connection's lock (kPersistentStoreTimeoutOption).
    int m_busyTimeoutMilliseconds { 0 };
    // Opened completely (checked, created or migrated): only then may closing write statistics.
    bool m_storeReady { false };
    // Indexes this open created, to be analysed when the store already has statistics.
    std::vector<std::string> m_newIndexes;
    // cachedStatement's statements; finalized when the store closes, and all at once when there
    // are many, between two works (never under one that may still use them).
    std::unordered_map<std::string, sqlite3_stmt*> m_cachedStatements;
    int m_connectionWorkDepth { 0 };
    // Cached statements on loan through preparedStatement; the cache is emptied only when none is.
    int m_borrowedStatements { 0 };
    std::int64_t m_rowsAtAnalysis { 0 };
    std::int64_t m_rowsChangedSinceAnalysis { 0 };
    std::atomic<const std::string*> m_internedUUID { ObjectID::intern("") };
};

// The row a fetch's statement stands on, read as its visitor needs it: the key alone (to find
// an object already registered), the whole row, or the columns straight into a new object's
// slots with no copy in between. Valid only inside the visit.
class SelectedRow {
public:
    SelectedRow(const PersistentStoreCoordinator& coordinator, const EntityDescription& entity, const SQLiteStatement& select)
        : m_coordinator(coordinator)
        , m_entity(entity)
        , m_select(select)
    { }

    [[nodiscard]] std::int64_t primaryKey() const;
    void read(PersistentStoreCoordinator::Row& row) const { m_coordinator.readSelectedRow(m_entity, m_select, row); }
    void assignTo(std::span<ns::Value> values, std::span<ObjectID> toOne) const
    {
        m_coordinator.assignSelectedColumns(m_entity, m_select, values, toOne);
    }

private:
    const PersistentStoreCoordinator& m_coordinator;
    const EntityDescription& m_entity;
    const SQLiteStatement& m_select;
};

} // namespace cd
