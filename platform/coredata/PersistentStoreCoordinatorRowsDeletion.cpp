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

// One transaction: the highest key of each entity noted (and kept taken in Z_PRIMARYKEY), the
// caller's work before, per entity the to-one columns of other entities that point at it cleared
// and its join rows deleted (the rows on the other side noted, once each, where that side has
// the relationship), the rows deleted by one statement each, the caller's work after. The
// deferred foreign keys check the whole at the commit.
ns::Result<SaveChanges> PersistentStoreCoordinator::deleteEveryRow(const RowsDeletion& deletion)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kSaveErrorCode, "The context's coordinator has no store");
    std::vector<const EntityDescription*> entities;
    for (const auto& name : deletion.entities) {
        const auto* entity = m_model->entityNamed(name);
        if (!entity)
            return storeError(kOperationErrorCode, "A deletion of every row names the unknown entity " + name);
        if (std::find(entities.begin(), entities.end(), entity) == entities.end())
            entities.push_back(entity);
    }
    auto inSet = [&](const EntityDescription* entity) { return std::find(entities.begin(), entities.end(), entity) != entities.end(); };

    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return fileSystemRefusal(m_db, "The deletion cannot begin", m_path).value_or(sqliteError("The deletion cannot begin"));
    StopQuestion question(m_db, deletion.shouldStop);
    SaveChanges changes;
    std::int64_t rows = 0;
    auto failure = [&](const std::string& what) -> ns::Error {
        if (question.stopped())
            return storeError(kRowsDeletionStoppedCode, "The deletion was stopped; the store is as it was", m_path);
        return fileSystemRefusal(m_db, what, m_path).value_or(sqliteError(what));
    };
    // The rows of a statement's first column, as IDs of `entity`.
    auto collect = [&](const std::string& sql, const EntityDescription& entity) {
        SQLiteStatement select(m_db, sql);
        if (!select.ok())
            return false;
        int status;
        while ((status = select.step()) == SQLITE_ROW)
            changes.updated.push_back(ObjectID::permanent(m_internedUUID.load(), entity.internedName(), select.int64(0)));
        return status == SQLITE_DONE;
    };
    auto run = [&](const std::string& sql) {
        SQLiteStatement statement(m_db, sql);
        if (!statement.ok() || statement.step() != SQLITE_DONE)
            return false;
        rows += sqlite3_changes64(m_db);
        return true;
    };

    for (const auto* entity : entities) {
        const std::string table = quoteIdentifier(entity->name());
        SQLiteStatement highest(m_db, "SELECT ifnull(MAX(Z_PK), 0) FROM " + table);
        if (!highest.ok() || highest.step() != SQLITE_ROW)
            return failure("The deletion could not read " + entity->name() + "'s highest key");
        const auto throughKey = highest.int64(0);
        changes.deletedRows.push_back({ m_internedUUID.load(), entity->internedName(), throughKey });
        SQLiteStatement counter(m_db,
            "INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_MAX) VALUES (?1, ?2) ON CONFLICT (Z_ENT) DO UPDATE SET Z_MAX = MAX(Z_MAX, excluded.Z_MAX)");
        if (!counter.ok())
            return failure("The deletion could not prepare the update of " + entity->name() + "'s key counter");
        counter.bindText(1, entity->name());
        counter.bindInt64(2, throughKey);
        if (counter.step() != SQLITE_DONE)
            return failure("The deletion could not keep " + entity->name() + "'s keys taken");
    }
    if (deletion.beforeDeleting) {
        if (auto done = deletion.beforeDeleting(m_db); !done.ok())
            return question.stopped() ? failure({}) : done.error();
    }
    std::set<std::string> joinTablesDone;
    for (const auto* entity : entities) {
        for (const auto& other : m_model->entities()) {
            // Rows that stay and point at a deleted one lose the reference: reported as updated.
            if (!inSet(other.get())) {
                for (const auto* relationship : other->toOneRelationships()) {
                    if (relationship->destination != entity)
                        continue;
                    const std::string column = quoteIdentifier(relationship->name);
                    if (!collect("UPDATE " + quoteIdentifier(other->name()) + " SET " + column + " = NULL WHERE " + column
                                + " IS NOT NULL RETURNING Z_PK",
                            *other))
                        return failure("The deletion could not clear " + other->name() + "." + relationship->name);
                }
            }
            for (const auto& relationship : other->relationships()) {
                if (relationship.storage != RelationshipDescription::Storage::JoinTable || !relationship.joinSourceIsA
                    || (other.get() != entity && relationship.destination != entity) || joinTablesDone.count(relationship.joinTable))
                    continue;
                joinTablesDone.insert(relationship.joinTable);
                const std::string table = quoteIdentifier(relationship.joinTable);
                // The side that stays loses partners, as in a save: noted once per row, when
                // that side has the relationship.
                for (int side = 0; side < 2; ++side) {
                    const EntityDescription* partner = side == 0 ? relationship.destination : other.get();
                    const bool partnerHasIt = side == 0 ? relationship.inverse != nullptr : true;
                    const EntityDescription* deletedSide = side == 0 ? other.get() : relationship.destination;
                    if (!inSet(deletedSide) || inSet(partner) || !partnerHasIt)
                        continue;
                    if (!collect(std::string("SELECT DISTINCT ") + (side == 0 ? "b" : "a") + " FROM " + table, *partner))
                        return failure("The deletion could not read the join rows of " + other->name() + "." + relationship.name);
                }
                if (!run("DELETE FROM " + table))
                    return failure("The deletion could not delete the join rows of " + other->name() + "." + relationship.name);
            }
        }
    }
    for (const auto* entity : entities) {
        if (!run("DELETE FROM " + quoteIdentifier(entity->name())))
            return failure("The deletion could not delete the rows of " + entity->name());
    }
    if (deletion.afterDeleting) {
        if (auto done = deletion.afterDeleting(m_db); !done.ok())
            return question.stopped() ? failure({}) : done.error();
    }
    // Asked once more: a stop that came during the last statement's final steps still stops.
    if (question.stopped() || (deletion.shouldStop && deletion.shouldStop()))
        return storeError(kRowsDeletionStoppedCode, "The deletion was stopped; the store is as it was", m_path);
    question.remove();
    int status = transaction.commit();
    if (status != SQLITE_OK) {
        if ((status & 0xff) == SQLITE_CONSTRAINT)
            return storeError(kValidationErrorCode, "The deletion would leave a relationship pointing at a missing object", m_path);
        return failure("The deletion cannot be committed");
    }
    std::sort(changes.updated.begin(), changes.updated.end());
    changes.updated.erase(std::unique(changes.updated.begin(), changes.updated.end()), changes.updated.end());
    noteRowsChanged(rows);
    return changes;
}

} // namespace cd
