#include <coredata/PersistentStoreCoordinator.h>

#include <coredata/RowsDeletion.h>
#include <coredata/SQLiteStatement.h>
#include <coredata/StoreError.h>

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace cd {

namespace {

// SQLite's virtual-machine steps between two questions whether to stop: a few microseconds of
// work, so that a stop is seen at once and the question costs nothing next to the deletion.
constexpr int kStepsBetweenQuestions = 4096;

// The progress handler of the deletion's statements: SQLite interrupts a statement whose handler
// answers non-zero. Installed for the deletion's statements only, never for its commit or
// rollback.
class StopQuestion {
public:
    StopQuestion(sqlite3* db, const std::function<bool()>& shouldStop)
        : m_db(db)
        , m_shouldStop(shouldStop)
    {
        if (m_shouldStop)
            sqlite3_progress_handler(m_db, kStepsBetweenQuestions, &StopQuestion::ask, this);
    }
    ~StopQuestion() { remove(); }
    StopQuestion(const StopQuestion&) = delete;
    StopQuestion& operator=(const StopQuestion&) = delete;

    void remove()
    {
        if (m_shouldStop)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    [[nodiscard]] bool stopped() const { return m_stopped; }

private:
    static int ask(void* self)
    {
        auto* question = static_cast<StopQuestion*>(self);
        if (!question->m_stopped && question->m_shouldStop())
            question->m_stopped = true;
        return question->m_stopped ? 1 : 0;
    }

    sqlite3* m_db;
    const std::function<bool()>& m_shouldStop;
    bool m_stopped { false };
};

} // namespace

// What the steps of one deletion share inside its transaction: the stop question, the changes
// it reports and the rows it wrote, and the statements run and read the same way by every step.
class PersistentStoreCoordinator::DeletionStatements {
public:
    DeletionStatements(PersistentStoreCoordinator& store, const RowsDeletion& deletion)
        : m_store(store)
        , m_question(store.m_db, deletion.shouldStop)
    { }

    SaveChanges changes;
    std::int64_t rows { 0 };

    // The error of a failed step: the stop when the question stopped it, else the file system's
    // refusal or SQLite's message.
    [[nodiscard]] ns::Error failure(const std::string& what) const
    {
        if (m_question.stopped())
            return stoppedError();
        return fileSystemRefusal(m_store.m_db, what, m_store.m_path).value_or(m_store.sqliteError(what));
    }
    [[nodiscard]] ns::Error stoppedError() const
    {
        return storeError(kRowsDeletionStoppedCode, "The deletion was stopped; the store is as it was", m_store.m_path);
    }
    // A hook's failure, or the stop that ended its statements.
    [[nodiscard]] ns::Status hook(const std::function<ns::Status(sqlite3*)>& work) const
    {
        if (!work)
            return ns::Status::success();
        auto done = work(m_store.m_db);
        if (done.ok())
            return done;
        return m_question.stopped() ? ns::Status(stoppedError()) : done;
    }
    [[nodiscard]] bool stopped() const { return m_question.stopped(); }
    void endQuestions() { m_question.remove(); }

    // Notes the keys in a statement's first column as updated rows of `entity`.
    [[nodiscard]] bool collect(const std::string& sql, const EntityDescription& entity)
    {
        SQLiteStatement select(m_store.m_db, sql);
        if (!select.ok())
            return false;
        int status;
        while ((status = select.step()) == SQLITE_ROW)
            changes.updated.push_back(ObjectID::permanent(m_store.m_internedUUID.load(), entity.internedName(), select.int64(0)));
        return status == SQLITE_DONE;
    }
    // Runs a statement that writes, counting the rows it changed.
    [[nodiscard]] bool run(const std::string& sql)
    {
        SQLiteStatement statement(m_store.m_db, sql);
        if (!statement.ok() || statement.step() != SQLITE_DONE)
            return false;
        rows += sqlite3_changes64(m_store.m_db);
        return true;
    }

private:
    PersistentStoreCoordinator& m_store;
    StopQuestion m_question;
};

// One transaction: the highest key of each entity noted and kept taken, the caller's work
// before, the references to the rows and their join rows removed, the rows deleted by one
// statement each, the caller's work after; then, committed, the log given back to the file
// system. The deferred foreign keys check the whole at the commit.
ns::Result<SaveChanges> PersistentStoreCoordinator::deleteEveryRow(const RowsDeletion& deletion)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kSaveErrorCode, "The context's coordinator has no store");
    auto entities = deletionEntities(deletion);
    if (!entities.ok())
        return entities.error();

    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return fileSystemRefusal(m_db, "The deletion cannot begin", m_path).value_or(sqliteError("The deletion cannot begin"));
    DeletionStatements statements(*this, deletion);
    auto done = keepKeysTaken(entities.value(), statements);
    if (done.ok())
        done = statements.hook(deletion.beforeDeleting);
    if (done.ok())
        done = removeReferencesToRows(entities.value(), statements);
    if (done.ok())
        done = deleteRowsOf(entities.value(), statements);
    if (done.ok())
        done = statements.hook(deletion.afterDeleting);
    if (!done.ok())
        return done.error();
    // Asked once more: a stop that came during the last statement's final steps still stops.
    if (statements.stopped() || (deletion.shouldStop && deletion.shouldStop()))
        return statements.stoppedError();
    statements.endQuestions();
    int status = transaction.commit();
    if (status != SQLITE_OK) {
        if ((status & 0xff) == SQLITE_CONSTRAINT)
            return storeError(kValidationErrorCode, "The deletion would leave a relationship pointing at a missing object", m_path);
        return statements.failure("The deletion cannot be committed");
    }
    truncateLog();
    auto& changes = statements.changes;
    std::sort(changes.updated.begin(), changes.updated.end());
    changes.updated.erase(std::unique(changes.updated.begin(), changes.updated.end()), changes.updated.end());
    noteRowsChanged(statements.rows);
    return std::move(changes);
}

ns::Result<std::vector<const EntityDescription*>> PersistentStoreCoordinator::deletionEntities(const RowsDeletion& deletion) const
{
    std::vector<const EntityDescription*> entities;
    for (const auto& name : deletion.entities) {
        const auto* entity = m_model->entityNamed(name);
        if (!entity)
            return storeError(kOperationErrorCode, "A deletion of every row names the unknown entity " + name);
        if (std::find(entities.begin(), entities.end(), entity) == entities.end())
            entities.push_back(entity);
    }
    return entities;
}

// The highest key of each entity is noted for the report (the rows through it are gone) and kept
// taken in Z_PRIMARYKEY, where a key given out before and deleted since may already stand
// higher: no key is given out twice.
ns::Status PersistentStoreCoordinator::keepKeysTaken(const std::vector<const EntityDescription*>& entities, DeletionStatements& statements)
{
    for (const auto* entity : entities) {
        SQLiteStatement highest(m_db, "SELECT ifnull(MAX(Z_PK), 0) FROM " + quoteIdentifier(entity->name()));
        if (!highest.ok() || highest.step() != SQLITE_ROW)
            return statements.failure("The deletion could not read " + entity->name() + "'s highest key");
        const auto throughKey = highest.int64(0);
        statements.changes.deletedRows.push_back({ m_internedUUID.load(), entity->internedName(), throughKey });
        SQLiteStatement counter(m_db,
            "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_MAX) VALUES (?1, ?2) ON CONFLICT (Z_ENT) DO UPDATE SET Z_MAX = MAX(Z_MAX, excluded.Z_MAX)");
        if (!counter.ok())
            return statements.failure("The deletion could not prepare the update of " + entity->name() + "'s key counter");
        counter.bindText(1, entity->name());
        counter.bindInt64(2, throughKey);
        if (counter.step() != SQLITE_DONE)
            return statements.failure("The deletion could not keep " + entity->name() + "'s keys taken");
    }
    return ns::Status::success();
}

// Per deleted entity: the to-one columns of other entities that point at it cleared (those rows
// reported updated), and its join rows deleted (the rows on the side that stays noted, once
// each, where that side has the relationship, as a save reports the partners it takes away).
ns::Status PersistentStoreCoordinator::removeReferencesToRows(const std::vector<const EntityDescription*>& entities,
    DeletionStatements& statements)
{
    auto inSet = [&](const EntityDescription* entity) { return std::find(entities.begin(), entities.end(), entity) != entities.end(); };
    std::set<std::string> joinTablesDone;
    for (const auto* entity : entities) {
        for (const auto& other : m_model->entities()) {
            if (!inSet(other.get())) {
                for (const auto* relationship : other->toOneRelationships()) {
                    if (relationship->destination != entity)
                        continue;
                    const std::string column = quoteIdentifier(relationship->name);
                    if (!statements.collect("UPDATE " + quoteIdentifier(other->name()) + " SET " + column + " = NULL WHERE " + column
                                + " IS NOT NULL RETURNING Z_PK",
                            *other))
                        return statements.failure("The deletion could not clear " + other->name() + "." + relationship->name);
                }
            }
            for (const auto& relationship : other->relationships()) {
                if (relationship.storage != RelationshipDescription::Storage::JoinTable || !relationship.joinSourceIsA
                    || (other.get() != entity && relationship.destination != entity) || joinTablesDone.count(relationship.joinTable))
                    continue;
                joinTablesDone.insert(relationship.joinTable);
                const std::string table = quoteIdentifier(relationship.joinTable);
                for (int side = 0; side < 2; ++side) {
                    const EntityDescription* partner = side == 0 ? relationship.destination : other.get();
                    const bool partnerHasIt = side == 0 ? relationship.inverse != nullptr : true;
                    const EntityDescription* deletedSide = side == 0 ? other.get() : relationship.destination;
                    if (!inSet(deletedSide) || inSet(partner) || !partnerHasIt)
                        continue;
                    if (!statements.collect(std::string("SELECT DISTINCT ") + (side == 0 ? "b" : "a") + " FROM " + table, *partner))
                        return statements.failure(
                            "The deletion could not read the join rows of " + other->name() + "." + relationship.name);
                }
                if (!statements.run("DELETE FROM " + table))
                    return statements.failure("The deletion could not delete the join rows of " + other->name() + "." + relationship.name);
            }
        }
    }
    return ns::Status::success();
}

ns::Status PersistentStoreCoordinator::deleteRowsOf(const std::vector<const EntityDescription*>& entities, DeletionStatements& statements)
{
    for (const auto* entity : entities) {
        if (!statements.run("DELETE FROM " + quoteIdentifier(entity->name())))
            return statements.failure("The deletion could not delete the rows of " + entity->name());
    }
    return ns::Status::success();
}

// The deleted rows went through the write-ahead log, which SQLite reuses but never shrinks: it
// would keep their size (18.7 MB for 200,000 transactions) until the store closes. Once the
// deletion is committed, the log is copied into the store file and cut to nothing. The commit
// has synced the log (synchronous = FULL), and the checkpoint syncs the store file before it
// cuts the log, so a kill at any point leaves the deletion whole. A checkpoint that cannot run
// now (a reader of another connection in the way) leaves the log for a later one: the deletion
// is stored either way.
void PersistentStoreCoordinator::truncateLog()
{
    sqlite3_busy_timeout(m_db, 0);
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMilliseconds);
}

} // namespace cd
