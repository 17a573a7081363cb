#include <coredata/PersistentStoreCoordinator.h>

#include <coredata/SQLiteStatement.h>
#include <coredata/StoreError.h>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cd {

namespace {

// A save deletes rows this many keys at a time (well under SQLite's limit of bound parameters).
constexpr std::size_t kDeleteChunk = 500;

ns::Error brokenReference(const EntityDescription& entity, const std::string& name, const std::string& path)
{
    return storeError(kValidationErrorCode,
        "The relationship " + entity.name() + "." + name + " points at an object that is not in the store", path);
}

} // namespace

// The statements of one save, each prepared once and reset when it is used again. All are
// finalized before the commit, so that none still holds the database then.
class PersistentStoreCoordinator::SaveStatements {
public:
    explicit SaveStatements(sqlite3* db)
        : m_db(db)
    { }

    // The statement for `sql`, ready for binding; null when it cannot be prepared.
    SQLiteStatement* operator()(const std::string& sql)
    {
        auto& slot = m_statements[sql];
        if (!slot)
            slot = std::make_unique<SQLiteStatement>(m_db, sql);
        else
            slot->reset();
        return slot->ok() ? slot.get() : nullptr;
    }

    void clear() { m_statements.clear(); }

private:
    sqlite3* m_db;
    std::map<std::string, std::unique_ptr<SQLiteStatement>> m_statements;
};

// Keys for the new rows: above every key the entity ever had, so that no URI is reused.
ns::Status PersistentStoreCoordinator::assignKeys(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome)
{
    std::map<const EntityDescription*, std::int64_t> counts;
    for (const auto& insert : request.inserts)
        ++counts[insert.entity];
    std::map<const EntityDescription*, std::int64_t> nextKey;
    for (const auto& [entity, count] : counts) {
        auto* select = statement("SELECT MAX(IFNULL((SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENT = ?1), 0), IFNULL((SELECT MAX(Z_PK) FROM "
            + quoteIdentifier(entity->name()) + "), 0))");
        if (!select)
            return sqliteError("The save could not prepare the read of " + entity->name() + "'s highest key");
        select->bindText(1, entity->name());
        if (select->step() != SQLITE_ROW)
            return sqliteError("The save could not read " + entity->name() + "'s highest key");
        std::int64_t base = select->int64(0);
        nextKey[entity] = base + 1;
        auto* update = statement("INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENT, Z_MAX) VALUES (?1, ?2)");
        if (!update)
            return sqliteError("The save could not prepare the update of " + entity->name() + "'s key counter");
        update->bindText(1, entity->name());
        update->bindInt64(2, base + count);
        if (update->step() != SQLITE_DONE)
            return sqliteError("The save could not update " + entity->name() + "'s key counter");
    }
    outcome.insertedKeys.reserve(request.inserts.size());
    for (const auto& insert : request.inserts)
        outcome.insertedKeys.push_back(nextKey[insert.entity]++);
    return {};
}

ns::Status PersistentStoreCoordinator::insertRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome)
{
    std::map<const EntityDescription*, SQLiteStatement*> insertStatements;
    for (std::size_t insertIndex = 0; insertIndex < request.inserts.size(); ++insertIndex) {
        const auto& insert = request.inserts[insertIndex];
        const auto& entity = *insert.entity;
        auto& cached = insertStatements[&entity];
        if (!cached) {
            std::string columns = "Z_PK";
            std::string placeholders = "?1";
            int index = 2;
            for (const auto& attribute : entity.attributes()) {
                columns += ", " + quoteIdentifier(attribute.name);
                placeholders += ", ?" + std::to_string(index++);
            }
            for (const auto* relationship : entity.toOneRelationships()) {
                columns += ", " + quoteIdentifier(relationship->name);
                placeholders += ", ?" + std::to_string(index++);
            }
            cached = statement("INSERT INTO " + quoteIdentifier(entity.name()) + " (" + columns + ") VALUES (" + placeholders + ")");
            if (!cached)
                return sqliteError("The save could not prepare the insert into " + entity.name());
        } else {
            cached->reset();
        }
        auto& sql = *cached;
        sql.bindInt64(1, outcome.insertedKeys[insertIndex]);
        int index = 2;
        // The values live in their objects until the statement has run: no copies.
        for (const auto& value : insert.values)
            sql.bind(index++, value, false);
        const auto& toOne = insert.toOne;
        for (std::size_t i = 0; i < toOne.size(); ++i) {
            auto key = resolveKey(toOne[i], request, outcome);
            if (key < 0)
                return brokenReference(entity, entity.toOneRelationships()[i]->name, m_path);
            if (key == 0)
                sql.bindNull(index++);
            else
                sql.bindInt64(index++, key);
        }
        if (sql.step() != SQLITE_DONE)
            return sqliteError("The save could not insert a row into " + entity.name());
    }
    return {};
}

// Changed rows, column by column: a column that another context changed since this one read it
// is a conflict that the merge policy settles.
ns::Status PersistentStoreCoordinator::updateRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome)
{
    for (const auto& update : request.updates) {
        const auto& entity = *update.entity;
        auto current = fetchRow(entity, update.primaryKey);
        if (!current.ok())
            return current.error();
        if (!current.value()) {
            // Another context deleted the row: the change has nothing left to apply to.
            outcome.updatedRows.emplace_back();
            continue;
        }
        Row row = std::move(*current.value());
        std::string assignments;
        std::vector<ns::Value> values;
        auto conflict = [&](const std::string& name) {
            return storeError(kMergeErrorCode,
                "The object " + entity.name() + " p" + std::to_string(update.primaryKey) + " was changed by another context (" + name + ")",
                m_path);
        };
        const auto& newValues = update.values;
        const auto& committedValues = update.committedValues;
        const auto& newToOne = update.toOne;
        const auto& committedToOne = update.committedToOne;
        for (const auto& attribute : entity.attributes()) {
            auto i = static_cast<std::size_t>(attribute.index);
            if (newValues[i] == committedValues[i])
                continue;
            bool storeChanged = !(row.values[i] == committedValues[i]) && !(row.values[i] == newValues[i]);
            if (storeChanged) {
                if (request.mergePolicy == MergePolicy::Error)
                    return conflict(attribute.name);
                if (request.mergePolicy == MergePolicy::MergeByPropertyStoreTrump)
                    continue;
            }
            assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(attribute.name) + " = ?" + std::to_string(values.size() + 1);
            values.push_back(newValues[i]);
            row.values[i] = newValues[i];
        }
        for (std::size_t i = 0; i < entity.toOneRelationships().size(); ++i) {
            if (newToOne[i] == committedToOne[i])
                continue;
            const auto& name = entity.toOneRelationships()[i]->name;
            auto key = resolveKey(newToOne[i], request, outcome);
            if (key < 0)
                return brokenReference(entity, name, m_path);
            auto committedKey = committedToOne[i].isNull() ? 0 : committedToOne[i].primaryKey();
            auto storeKey = row.toOne[i].isNull() ? 0 : row.toOne[i].primaryKey();
            bool storeChanged = storeKey != committedKey && storeKey != key;
            if (storeChanged) {
                if (request.mergePolicy == MergePolicy::Error)
                    return conflict(name);
                if (request.mergePolicy == MergePolicy::MergeByPropertyStoreTrump)
                    continue;
            }
            assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(name) + " = ?" + std::to_string(values.size() + 1);
            values.push_back(key == 0 ? ns::Value() : ns::Value(key));
            row.toOne[i] = rowID(*entity.toOneRelationships()[i]->destination, key);
        }
        if (!assignments.empty()) {
            auto* sql = statement(
                "UPDATE " + quoteIdentifier(entity.name()) + " SET " + assignments + " WHERE Z_PK = ?" + std::to_string(values.size() + 1));
            if (!sql)
                return sqliteError("The save could not prepare the update of " + entity.name());
            for (std::size_t i = 0; i < values.size(); ++i)
                sql->bind(static_cast<int>(i + 1), values[i]);
            sql->bindInt64(static_cast<int>(values.size() + 1), update.primaryKey);
            if (sql->step() != SQLITE_DONE)
                return sqliteError("The save could not update " + entity.name() + " p" + std::to_string(update.primaryKey));
        }
        outcome.updatedRows.emplace_back(std::move(row));
    }
    return {};
}

// Deletions go by runs of one entity, in chunks of keys: each statement clears, for a whole
// chunk, a to-one column that points at the deleted rows (noting the rows it changed), their
// join rows, or the rows themselves. A reset deletes every transaction in one save, so the
// work per row is SQLite's alone; the statements are prepared once per chunk size and save.
// The deletes come sorted by entity, so a category goes after the transactions it held.
ns::Status PersistentStoreCoordinator::deleteRows(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome)
{
    std::string placeholders;
    auto keyList = [&](std::size_t count) -> const std::string& {
        placeholders.clear();
        for (std::size_t i = 1; i <= count; ++i)
            placeholders += (i == 1 ? "?" : ", ?") + std::to_string(i);
        return placeholders;
    };
    for (std::size_t first = 0; first < request.deletes.size();) {
        const auto& entity = *request.deletes[first].entity;
        std::size_t end = first;
        while (end < request.deletes.size() && request.deletes[end].entity == &entity && end - first < kDeleteChunk)
            ++end;
        const std::size_t count = end - first;
        const std::string keys = "(" + keyList(count) + ")";
        auto run = [&](SQLiteStatement* sql, const EntityDescription* nullified) {
            if (!sql)
                return false;
            for (std::size_t i = 0; i < count; ++i)
                sql->bindInt64(static_cast<int>(i + 1), request.deletes[first + i].primaryKey);
            int status;
            while ((status = sql->step()) == SQLITE_ROW) {
                if (nullified)
                    outcome.nullified.push_back(ObjectID::permanent(m_uuid, nullified->name(), sql->int64(0)));
            }
            return status == SQLITE_DONE;
        };
        for (const auto& other : m_model->entities()) {
            // Rows of the store that point at a deleted one lose the reference.
            for (const auto* relationship : other->toOneRelationships()) {
                if (relationship->destination != &entity)
                    continue;
                const std::string column = quoteIdentifier(relationship->name);
                if (!run(statement("UPDATE " + quoteIdentifier(other->name()) + " SET " + column + " = NULL WHERE " + column + " IN " + keys
                             + " RETURNING Z_PK"),
                        other.get()))
                    return sqliteError("The save could not clear " + other->name() + "." + relationship->name
                        + ", which pointed at deleted " + entity.name() + " rows");
            }
            for (const auto& relationship : other->relationships()) {
                if (relationship.storage != RelationshipDescription::Storage::JoinTable || !relationship.joinSourceIsA)
                    continue;
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0 ? other.get() : relationship.destination) != &entity)
                        continue;
                    // The row on the other side loses a partner: reported as changed, as a row
                    // whose reference was cleared, when that side has the relationship.
                    const EntityDescription* partner
                        = side == 0 ? (relationship.inverse ? relationship.destination : nullptr) : other.get();
                    if (!run(statement("DELETE FROM " + quoteIdentifier(relationship.joinTable)
                                 + (side == 0 ? " WHERE a IN " : " WHERE b IN ") + keys + (side == 0 ? " RETURNING b" : " RETURNING a")),
                            partner))
                        return sqliteError("The save could not delete the join rows of " + other->name() + "." + relationship.name);
                }
            }
        }
        if (!run(statement("DELETE FROM " + quoteIdentifier(entity.name()) + " WHERE Z_PK IN " + keys), nullptr))
            return sqliteError("The save could not delete rows of " + entity.name());
        first = end;
    }
    return {};
}

// Join rows of many-to-many relationships. Removing a pair with a side that is not in the store
// changes nothing; adding one is a reference to a missing object.
ns::Status PersistentStoreCoordinator::writeJoins(const SaveRequest& request, SaveStatements& statement, SaveOutcome& outcome)
{
    for (const auto& join : request.joins) {
        auto a = resolveKey(join.a, request, outcome);
        auto b = resolveKey(join.b, request, outcome);
        if (a <= 0 || b <= 0) {
            if (!join.add)
                continue;
            return brokenReference(*join.relationship->entity, join.relationship->name, m_path);
        }
        std::string table = quoteIdentifier(join.relationship->joinTable);
        auto* sql = statement(
            join.add ? "INSERT OR IGNORE INTO " + table + " (a, b) VALUES (?1, ?2)" : "DELETE FROM " + table + " WHERE a = ?1 AND b = ?2");
        if (!sql)
            return sqliteError("The save could not prepare the change of the join table " + join.relationship->joinTable);
        sql->bindInt64(1, a);
        sql->bindInt64(2, b);
        if (sql->step() != SQLITE_DONE)
            return sqliteError(std::string(join.add ? "The save could not add a row to " : "The save could not remove a row from ")
                + join.relationship->joinTable);
    }
    return {};
}

std::int64_t PersistentStoreCoordinator::resolveKey(const ObjectID& id, const SaveRequest& request, const SaveOutcome& outcome)
{
    if (id.isNull())
        return 0;
    if (!id.isTemporaryID())
        return id.primaryKey();
    auto it = request.temporaryIndex.find(id);
    return it == request.temporaryIndex.end() ? -1 : outcome.insertedKeys[it->second];
}

// A save is one transaction written in phases, in this order: keys for the new rows, the new
// rows, the changed rows (under the merge policy), the deletions with the references to them,
// and the many-to-many join rows, which may name rows inserted just before. The first phase
// that fails ends the save, and the transaction rolls back.
ns::Result<PersistentStoreCoordinator::SaveOutcome> PersistentStoreCoordinator::executeSave(const SaveRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kSaveErrorCode, "The context's coordinator has no store");
    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return sqliteError("The save cannot begin");
    SaveOutcome outcome;
    SaveStatements statements(m_db);
    for (auto phase : { &PersistentStoreCoordinator::assignKeys, &PersistentStoreCoordinator::insertRows,
             &PersistentStoreCoordinator::updateRows, &PersistentStoreCoordinator::deleteRows, &PersistentStoreCoordinator::writeJoins }) {
        if (auto written = (this->*phase)(request, statements, outcome); !written.ok())
            return written.error();
    }

    statements.clear();
    int status = transaction.commit();
    if (status != SQLITE_OK) {
        if ((status & 0xff) == SQLITE_CONSTRAINT)
            return storeError(kValidationErrorCode, "The save would leave a relationship pointing at a missing object", m_path);
        return sqliteError("The save cannot be committed");
    }
    noteRowsChanged(static_cast<std::int64_t>(request.inserts.size() + request.updates.size() + request.deletes.size()));
    return outcome;
}

} // namespace cd
