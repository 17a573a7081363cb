/*
 * Turns a model into SQLite tables and indexes, and brings an existing store's schema to a model.
 * The free functions mostly compose SQL text from entity, relationship and index descriptions; the
 * coordinator's methods run that text on its connection. Creation, index sync and migration each
 * work inside one transaction and write the store's metadata before committing, so the recorded
 * model and the real tables change together. Creation and migration share the same builders, which
 * is why a migrated store gets columns, join tables and index names of the same form as a new one.
 */
#include <coredata/PersistentStoreCoordinator.h>

#include <coredata/SQLQuery.h>
#include <coredata/SQLiteStatement.h>
#include <coredata/StoreError.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace cd {

namespace {

// Writes a value as SQL text, for places such as a DEFAULT clause where SQLite accepts no bound
// parameter. Types without a case of their own become NULL.
std::string sqlLiteral(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bool:
        return value.asBool() ? "1" : "0";
    case ns::Value::Type::Integer:
        return std::to_string(value.asInteger());
    case ns::Value::Type::Real:
    case ns::Value::Type::Date: {
        char buffer[64];
        // Seventeen significant digits are enough to read the same double back: 0.1 is written as
        // 0.10000000000000001. Fewer digits could change a default on its way into the schema.
        // Dates are stored as their seconds from the reference date.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.isDate() ? value.asDate().timeIntervalSinceReferenceDate() : value.asReal());
        return buffer;
    }
    case ns::Value::Type::String: {
        std::string out = "'";
        for (char c : value.asString()) {
            // A quote inside the text is doubled, as SQL requires: it's becomes 'it''s'. Without
            // this the literal would end early.
            if (c == '\'')
                out += '\'';
            out += c;
        }
        return out + "'";
    }
    default:
        return "NULL";
    }
}

// The two names are joined first and quoted as a whole, so table Entry and column date give one
// identifier, Entry_date. migrateEntity finds the index of a removed attribute through this same
// function; with another naming scheme it would miss the indexes in existing stores, and SQLite
// would then refuse to drop their columns.
std::string indexName(const std::string& table, const std::string& column) { return quoteIdentifier(table + "_" + column); }

// The reference is deferred, so SQLite checks it at commit and not at each statement. insertRows
// depends on that: of two new rows with keys 11 and 12 that point at each other, row 11 is written
// while row 12 does not exist yet. The column has no DEFAULT, so it starts as NULL in existing
// rows when a migration adds it.
std::string toOneColumnSQL(const RelationshipDescription& relationship)
{
    return quoteIdentifier(relationship.name) + " INTEGER REFERENCES " + quoteIdentifier(relationship.destination->name())
        + "(Z_PK) DEFERRABLE INITIALLY DEFERRED";
}

// Nothing here adds NOT NULL for a required attribute, so the table itself does not enforce it;
// migrateEntity makes its own checks for missing values. The DEFAULT matters most in ALTER TABLE,
// where SQLite gives it to the rows that already exist.
std::string attributeColumnSQL(const AttributeDescription& attribute)
{
    std::string sql = quoteIdentifier(attribute.name) + " " + columnType(attribute.type);
    if (!attribute.defaultValue.isNull())
        sql += " DEFAULT " + sqlLiteral(attribute.defaultValue);
    return sql;
}

// The columns keep the order in which the index declares them, which decides the queries it can
// serve: an index on (x, y) helps a search by x, or by x and y, but hardly one by y alone.
std::string createCompoundIndexSQL(const EntityDescription& entity, const IndexDescription& index)
{
    std::string columns;
    for (const auto& column : index.columns)
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(column);
    return "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(index.name) + " ON " + quoteIdentifier(entity.name()) + "(" + columns + ")";
}

// What brings a store's compound indexes to a model's: the ones the model no longer declares
// (dropped) and the ones the store lacks (created). Tables the store does not have yet are
// skipped; their indexes come with them.
struct IndexPlan {
    std::vector<std::string> drops;
    std::vector<std::string> creates;
    // Grows in step with creates, one name for each statement, and ends up in m_newIndexes.
    std::vector<std::string> createdNames;
    [[nodiscard]] bool empty() const { return drops.empty() && creates.empty(); }
};

// Only reads the database and returns the SQL for the caller to run. If a table has Z_IDX_one and
// Z_IDX_two and the model declares Z_IDX_two and Z_IDX_three, the plan drops the first, creates
// the third and leaves the second alone. Indexes are compared by name, not by their columns.
IndexPlan planCompoundIndexes(sqlite3* db, const ManagedObjectModel& model)
{
    IndexPlan plan;
    SQLiteStatement tableExists(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    // The prefix keeps the single-column indexes, named by indexName after table and column, out
    // of the comparison; otherwise they would look undeclared and be dropped. substr compares the
    // underscores literally, while in a LIKE pattern each would match any character.
    SQLiteStatement stored(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND substr(name, 1, 6) = 'Z_IDX_'");
    for (const auto& entity : model.entities()) {
        tableExists.reset();
        tableExists.bindText(1, entity->name());
        if (tableExists.step() != SQLITE_ROW)
            continue;
        std::vector<std::string> have;
        // The statement is used again for each entity, and SQLite refuses to bind to one that has
        // been stepped and not reset.
        stored.reset();
        stored.bindText(1, entity->name());
        while (stored.step() == SQLITE_ROW)
            have.push_back(stored.text(0));
        for (const auto& name : have) {
            bool declared = std::any_of(entity->indexes().begin(), entity->indexes().end(),
                [&](const IndexDescription& index) { return index.name == name; });
            if (!declared)
                plan.drops.push_back("DROP INDEX IF EXISTS " + quoteIdentifier(name));
        }
        for (const auto& index : entity->indexes()) {
            if (std::find(have.begin(), have.end(), index.name) != have.end())
                continue;
            plan.creates.push_back(createCompoundIndexSQL(*entity, index));
            plan.createdNames.push_back(index.name);
        }
    }
    return plan;
}

// The order counts: the table comes before its indexes. Z_PRIMARYKEY must already exist, because
// the last statement writes to it. CREATE TABLE has no IF NOT EXISTS, so a table that is already
// there makes the step fail instead of being taken over with unknown columns.
std::vector<std::string> createEntitySQL(const EntityDescription& entity)
{
    std::vector<std::string> statements;
    std::string table = quoteIdentifier(entity.name());
    // An INTEGER PRIMARY KEY is SQLite's own rowid, so a lookup by key needs no further index.
    std::string columns = "Z_PK INTEGER PRIMARY KEY";
    for (const auto& attribute : entity.attributes())
        columns += ", " + attributeColumnSQL(attribute);
    for (const auto* relationship : entity.toOneRelationships())
        columns += ", " + toOneColumnSQL(*relationship);
    statements.push_back("CREATE TABLE " + table + " (" + columns + ")");
    for (const auto& attribute : entity.attributes()) {
        if (attribute.indexed)
            statements.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), attribute.name) + " ON " + table + "("
                + quoteIdentifier(attribute.name) + ")");
    }
    // Every to-one column is indexed, whatever the model says. deleteRows searches these columns
    // for references to deleted rows, and without an index each such search would read the whole
    // table.
    for (const auto* relationship : entity.toOneRelationships())
        statements.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), relationship->name) + " ON " + table + "("
            + quoteIdentifier(relationship->name) + ")");
    for (const auto& index : entity.indexes())
        statements.push_back(createCompoundIndexSQL(entity, index));
    // The counter starts at 0, so assignKeys gives the first row key 1. Key 0 must stay free,
    // since resolveKey returns it for a null reference.
    statements.push_back("INSERT OR IGNORE INTO Z_PRIMARYKEY (Z_ENT, Z_MAX) VALUES (" + sqlLiteral(ns::Value(entity.name())) + ", 0)");
    return statements;
}

// Many-to-many relationships get a table of key pairs, with the declaring entity in a and the
// destination in b. The primary key keeps a pair from being stored twice, which writeJoins counts
// on when it adds with INSERT OR IGNORE. It also serves searches by a; the extra index serves
// those by b, as deleteRows makes them. IF NOT EXISTS lets migrateSchema run the whole list over a
// store that already has some of the tables.
std::vector<std::string> createJoinTablesSQL(const ManagedObjectModel& model)
{
    std::vector<std::string> statements;
    for (const auto& entity : model.entities()) {
        for (const auto& relationship : entity->relationships()) {
            // Only the side marked as the source creates the table, so that a relationship and its
            // inverse do not both do so with the columns swapped.
            if (relationship.storage != RelationshipDescription::Storage::JoinTable || !relationship.joinSourceIsA)
                continue;
            std::string table = quoteIdentifier(relationship.joinTable);
            statements.push_back("CREATE TABLE IF NOT EXISTS " + table + " (a INTEGER NOT NULL REFERENCES "
                + quoteIdentifier(entity->name()) + "(Z_PK) DEFERRABLE INITIALLY DEFERRED, b INTEGER NOT NULL REFERENCES "
                + quoteIdentifier(relationship.destination->name())
                + "(Z_PK) DEFERRABLE INITIALLY DEFERRED, PRIMARY KEY (a, b)) WITHOUT ROWID");
            statements.push_back("CREATE INDEX IF NOT EXISTS " + quoteIdentifier(relationship.joinTable + "_b") + " ON " + table + "(b)");
        }
    }
    return statements;
}

} // namespace

ns::Status PersistentStoreCoordinator::syncCompoundIndexes()
{
    // Indexes stay out of the version hash, so a store of the same version may lack some that
    // the model declares now (or have some it dropped). Only a store that differs is written.
    auto plan = planCompoundIndexes(m_db, *m_model);
    if (plan.empty())
        return ns::Status::success();
    // Each return before the commit leaves the transaction to roll back, so the store never keeps
    // half of the plan.
    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return sqliteError("The store's indexes cannot be brought up to date");
    for (const auto* statements : { &plan.drops, &plan.creates }) {
        for (const auto& sql : *statements) {
            if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return sqliteError("The store's indexes cannot be brought up to date");
        }
    }
    // Only the model text is rewritten. The version hash does not cover indexes and so is still
    // right.
    auto written
        = writeStoreMetadata({ { kStoreModelTextKey, m_model->canonicalText() } }, "The store's indexes cannot be brought up to date");
    if (!written)
        return written;
    if (transaction.commit() != SQLITE_OK)
        return sqliteError("The store's indexes cannot be brought up to date");
    m_newIndexes = plan.createdNames;
    return ns::Status::success();
}

// Meant for a database without these tables: the first two statements fail if the tables exist.
// They come first because the entity statements add rows to Z_PRIMARYKEY and writeStoreMetadata
// needs a place to write. Entities may come in any order, as SQLite accepts a reference to a table
// that is created later.
ns::Status PersistentStoreCoordinator::createSchema(const ManagedObjectModel& model)
{
    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return sqliteError("The store cannot be created");
    std::vector<std::string> statements = {
        "CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE)",
        "CREATE TABLE Z_PRIMARYKEY (Z_ENT TEXT PRIMARY KEY, Z_MAX INTEGER NOT NULL)",
    };
    for (const auto& entity : model.entities()) {
        auto entityStatements = createEntitySQL(*entity);
        statements.insert(statements.end(), entityStatements.begin(), entityStatements.end());
    }
    auto joinStatements = createJoinTablesSQL(model);
    statements.insert(statements.end(), joinStatements.begin(), joinStatements.end());
    for (const auto& sql : statements) {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqliteError("The store cannot be created");
    }
    auto written
        = writeStoreMetadata({ { kStoreUUIDKey, m_uuid }, { kStoreTypeKey, kSQLiteStoreType },
                                 { kStoreModelVersionHashKey, model.versionHash() }, { kStoreModelTextKey, model.canonicalText() } },
            "The store cannot be created");
    if (!written)
        return written;
    if (transaction.commit() != SQLITE_OK)
        return sqliteError("The store cannot be created");
    return ns::Status::success();
}

namespace {

bool execute(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// The condition goes into the SQL as it stands, so callers quote the column names in it. The
// condition "1" holds for every row and so asks whether the table has any. LIMIT 1 ends the search
// at the first match.
bool tableHasRowsWhere(sqlite3* db, const std::string& table, const std::string& condition)
{
    SQLiteStatement statement(db, "SELECT 1 FROM " + quoteIdentifier(table) + " WHERE " + condition + " LIMIT 1");
    return statement.ok() && statement.step() == SQLITE_ROW;
}

} // namespace

// For changes that the two models or the stored data rule out. Failures of SQLite itself are
// reported through sqliteError instead.
ns::Error PersistentStoreCoordinator::migrationFailure(const std::string& why) const
{
    return storeError(kInferredMappingModelErrorCode, "The store cannot be migrated: " + why, m_path);
}

// A migration in one transaction, step by step: what would keep a column from being dropped,
// then what the new model no longer has, then each entity brought to its new form, then the
// join tables and indexes the new model adds, and a check that every relationship resolves.
ns::Status PersistentStoreCoordinator::migrateSchema(const ManagedObjectModel& from, const ManagedObjectModel& to)
{
    // SQLite's schema changes are transactional too, so a failure in a late step also undoes the
    // tables and columns dropped before it.
    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return sqliteError("The store cannot be migrated");
    if (auto dropped = dropMigrationObstacles(to); !dropped)
        return dropped;
    if (auto dropped = dropRemovedRelationships(from, to); !dropped)
        return dropped;
    // Entities that go away.
    for (const auto& oldEntity : from.entities()) {
        // Entities are matched by name alone. One that was renamed counts as removed here and as
        // new below, so its rows do not carry over.
        if (to.entityNamed(oldEntity->name()))
            continue;
        // Dropping a table takes its indexes along, but its key counter is an ordinary row and has
        // to be deleted separately.
        if (!execute(m_db, "DROP TABLE IF EXISTS " + quoteIdentifier(oldEntity->name()))
            || !execute(m_db, "DELETE FROM Z_PRIMARYKEY WHERE Z_ENT = " + sqlLiteral(ns::Value(oldEntity->name()))))
            return sqliteError("The store cannot be migrated");
    }
    for (const auto& entity : to.entities()) {
        if (auto migrated = migrateEntity(*entity, from.entityNamed(entity->name())); !migrated)
            return migrated;
    }
    for (const auto& sql : createJoinTablesSQL(to)) {
        if (!execute(m_db, sql))
            return sqliteError("The store cannot be migrated");
    }
    // Planned again now that the tables have their new columns, since an index may name one that
    // migrateEntity has just added. Only the creations are run; dropMigrationObstacles has already
    // done the drops.
    auto indexPlan = planCompoundIndexes(m_db, to);
    for (const auto& sql : indexPlan.creates) {
        if (!execute(m_db, sql))
            return sqliteError("The store cannot be migrated");
    }
    m_newIndexes = indexPlan.createdNames;
    // The UUID is not among the values written. Permanent object IDs are built from it, so IDs
    // from before the migration still name the same store.
    auto written = writeStoreMetadata({ { kStoreModelVersionHashKey, to.versionHash() }, { kStoreModelTextKey, to.canonicalText() } },
        "The store cannot be migrated");
    if (!written)
        return written;
    {
        SQLiteStatement check(m_db, "PRAGMA foreign_key_check");
        if (check.ok() && check.step() == SQLITE_ROW)
            return migrationFailure("relationships do not resolve after the migration");
    }
    if (transaction.commit() != SQLITE_OK)
        return sqliteError("The store cannot be migrated");
    return ns::Status::success();
}

ns::Status PersistentStoreCoordinator::dropMigrationObstacles(const ManagedObjectModel& to)
{
    // Triggers and the indexes the new model does not declare go first: SQLite refuses to drop a
    // column that one of them still names. Triggers belong to the application, which makes them
    // again after opening (see performWithConnection).
    std::vector<std::string> triggers;
    {
        // The names are collected first and the statement is closed with the block, because SQLite
        // will not drop schema objects while a read of the schema table is still open.
        SQLiteStatement select(m_db, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
        while (select.ok() && select.step() == SQLITE_ROW)
            triggers.push_back(select.text(0));
    }
    for (const auto& name : triggers) {
        if (!execute(m_db, "DROP TRIGGER IF EXISTS " + quoteIdentifier(name)))
            return sqliteError("The store cannot be migrated");
    }
    for (const auto& sql : planCompoundIndexes(m_db, to).drops) {
        if (!execute(m_db, sql))
            return sqliteError("The store cannot be migrated");
    }
    return ns::Status::success();
}

// Decides for each old relationship whether it is kept, removed or changed in a way that cannot be
// carried over. A to-one that became to-many, or that points at another entity, fails the
// migration, since its stored keys have no certain meaning in the new form.
ns::Status PersistentStoreCoordinator::dropRemovedRelationships(const ManagedObjectModel& from, const ManagedObjectModel& to)
{
    // Relationships that go away: their columns are cleared (the column itself stays; SQLite cannot
    // drop a column that takes part in a foreign key), and their join tables dropped.
    for (const auto& oldEntity : from.entities()) {
        const auto* newEntity = to.entityNamed(oldEntity->name());
        for (const auto& oldRelationship : oldEntity->relationships()) {
            const auto* newRelationship = newEntity ? newEntity->relationshipNamed(oldRelationship.name) : nullptr;
            bool kept = newRelationship && newRelationship->toMany == oldRelationship.toMany
                && newRelationship->destinationEntityName == oldRelationship.destinationEntityName;
            if (newRelationship && !kept)
                return migrationFailure(oldEntity->name() + "." + oldRelationship.name + " changed its kind or destination");
            // Reached only when kind and destination agree. A to-many can still move between a
            // join table and a column on the other side, for instance when its inverse changes
            // kind, and its pairs would then have to be moved.
            if (kept && oldRelationship.toMany && newRelationship->storage != oldRelationship.storage)
                return migrationFailure(oldEntity->name() + "." + oldRelationship.name + " changed how it is stored");
            if (kept)
                continue;
            // If the entity is gone as well there is nothing to clear, as migrateSchema drops its
            // whole table afterwards. Otherwise the NULLs keep old keys in the unused column from
            // failing the closing foreign key check.
            if (oldRelationship.storage == RelationshipDescription::Storage::Column && newEntity) {
                if (!execute(m_db,
                        "UPDATE " + quoteIdentifier(oldEntity->name()) + " SET " + quoteIdentifier(oldRelationship.name) + " = NULL"))
                    return sqliteError("The store cannot be migrated");
            }
            if (oldRelationship.storage == RelationshipDescription::Storage::JoinTable && oldRelationship.joinSourceIsA) {
                if (!execute(m_db, "DROP TABLE IF EXISTS " + quoteIdentifier(oldRelationship.joinTable)))
                    return sqliteError("The store cannot be migrated");
            }
        }
    }
    return ns::Status::success();
}

// Brings one table to its new form, or creates it when oldEntity is null. Properties are matched
// by name, so a renamed attribute is added as new and its old column is dropped with its values.
// New columns go in before old ones go out.
ns::Status PersistentStoreCoordinator::migrateEntity(const EntityDescription& entity, const EntityDescription* oldEntity)
{
    const std::string table = quoteIdentifier(entity.name());
    if (!oldEntity) {
        for (const auto& sql : createEntitySQL(entity)) {
            if (!execute(m_db, sql))
                return sqliteError("The store cannot be migrated");
        }
        return ns::Status::success();
    }
    for (const auto& attribute : entity.attributes()) {
        const auto* oldAttribute = oldEntity->attributeNamed(attribute.name);
        if (!oldAttribute) {
            // A required attribute without a default is refused only when there are rows that
            // would lack a value; on an empty table it can simply be added.
            if (!attribute.optional && attribute.defaultValue.isNull() && tableHasRowsWhere(m_db, entity.name(), "1"))
                return migrationFailure(entity.name() + "." + attribute.name + " is required and has no default value");
            if (!execute(m_db, "ALTER TABLE " + table + " ADD COLUMN " + attributeColumnSQL(attribute)))
                return sqliteError("The store cannot be migrated");
        } else if (oldAttribute->type != attribute.type) {
            return migrationFailure(entity.name() + "." + attribute.name + " changed its type");
        } else if (oldAttribute->optional && !attribute.optional) {
            // An optional attribute became required: rows without a value take the default, or
            // stop the migration if there is none. The opposite change needs no step, as the
            // column accepts NULL either way.
            std::string column = quoteIdentifier(attribute.name);
            if (!attribute.defaultValue.isNull()) {
                if (!execute(m_db,
                        "UPDATE " + table + " SET " + column + " = " + sqlLiteral(attribute.defaultValue) + " WHERE " + column
                            + " IS NULL"))
                    return sqliteError("The store cannot be migrated");
            } else if (tableHasRowsWhere(m_db, entity.name(), column + " IS NULL")) {
                return migrationFailure(entity.name() + "." + attribute.name + " became required but has empty values");
            }
        }
        // Covers a column just added and an old one that is indexed only now; IF NOT EXISTS passes
        // over an index that is already there.
        if (attribute.indexed
            && !execute(m_db,
                "CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), attribute.name) + " ON " + table + "("
                    + quoteIdentifier(attribute.name) + ")"))
            return sqliteError("The store cannot be migrated");
    }
    for (const auto& oldAttribute : oldEntity->attributes()) {
        if (entity.attributeNamed(oldAttribute.name))
            continue;
        // The index has to go first, because SQLite refuses to drop a column that is still
        // indexed.
        if (!execute(m_db, "DROP INDEX IF EXISTS " + indexName(entity.name(), oldAttribute.name))
            || !execute(m_db, "ALTER TABLE " + table + " DROP COLUMN " + quoteIdentifier(oldAttribute.name)))
            return sqliteError("The store cannot be migrated");
    }
    for (const auto* relationship : entity.toOneRelationships()) {
        const auto* oldRelationship = oldEntity->relationshipNamed(relationship->name);
        if (!oldRelationship) {
            // A relationship has no default to fall back on, so a single existing row is enough to
            // refuse a new required one.
            if (!relationship->optional && tableHasRowsWhere(m_db, entity.name(), "1"))
                return migrationFailure(entity.name() + "." + relationship->name + " is a new required relationship");
            if (!execute(m_db, "ALTER TABLE " + table + " ADD COLUMN " + toOneColumnSQL(*relationship))
                || !execute(m_db,
                    "CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), relationship->name) + " ON " + table + "("
                        + quoteIdentifier(relationship->name) + ")"))
                return sqliteError("The store cannot be migrated");
        } else if (oldRelationship->optional && !relationship->optional
            && tableHasRowsWhere(m_db, entity.name(), quoteIdentifier(relationship->name) + " IS NULL")) {
            return migrationFailure(entity.name() + "." + relationship->name + " became required but has empty values");
        }
    }
    return ns::Status::success();
}

} // namespace cd
