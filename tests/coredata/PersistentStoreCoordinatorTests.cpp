#include "LedgerStore.h"

#include <coredata/StoreError.h>
#include <foundation/FileManager.h>
#include <support/FailingFileSystem.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using ledger::StoreTest;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The store file as another program sees it, through its own connection.
class RawStore {
public:
    explicit RawStore(const std::string& path) { sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr); }
    ~RawStore() { sqlite3_close_v2(m_db); }
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    [[nodiscard]] bool has(const char* type, const std::string& name)
    {
        return !column("SELECT name FROM sqlite_master WHERE type = '" + std::string(type) + "' AND name = '" + name + "'").empty();
    }
    // The first column of every row of a query, joined by "|".
    [[nodiscard]] std::string column(const std::string& sql, int which = 0)
    {
        sqlite3_stmt* statement = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, which);
            out += (out.empty() ? "" : "|") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        return out;
    }
    bool exec(const std::string& sql)
    {
        char* message = nullptr;
        bool ok = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (message)
            ADD_FAILURE() << message;
        sqlite3_free(message);
        return ok;
    }

private:
    sqlite3* m_db { nullptr };
};

class PersistentStoreCoordinatorTest : public StoreTest {
protected:
    std::shared_ptr<cd::ManagedObjectModel> first = ledger::loadModel("Ledger.momd/Ledger 1.model");

    // A store of the first model version with a little of everything.
    void makeFirstVersionStore()
    {
        auto coordinator = openStore(first);
        auto context = newContext(coordinator);
        auto cash = account(*context, "Cash");
        auto food = category(*context, "Food");
        auto lunch = entry(*context, "Lunch", 90, 1, cash, food);
        lunch->setValue(ns::Value("old"), "legacy");
        entry(*context, "Rent", 500, 2, cash, food);
        ASSERT_SAVED(context);
    }

    ns::Status add(const std::shared_ptr<cd::ManagedObjectModel>& withModel, const std::string& path, ns::Value::Dictionary options)
    {
        auto coordinator = cd::PersistentStoreCoordinator::create(withModel);
        return coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path, options);
    }
};

TEST_F(PersistentStoreCoordinatorTest, MakesANewStoreWithMetadata)
{
    EXPECT_FALSE(cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath).ok());
    auto coordinator = openStore();
    coordinator->assertInvariants();
    auto metadata = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath);
    ASSERT_TRUE(metadata.ok()) << metadata.error().description();
    EXPECT_EQ(metadata.value()[cd::kStoreUUIDKey], ns::Value(coordinator->storeUUID()));
    EXPECT_EQ(metadata.value()[cd::kStoreTypeKey], ns::Value("SQLite"));
    EXPECT_TRUE(model->isConfiguration(std::nullopt, metadata.value()));
    EXPECT_FALSE(first->isConfiguration(std::nullopt, metadata.value()));
    ASSERT_TRUE(coordinator->setMetadata({ { "backupDay", 12 } }).ok());
    EXPECT_EQ(coordinator->metadataForPersistentStore().value()["backupDay"], ns::Value(12));
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
    EXPECT_FALSE(coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath).ok());
    EXPECT_FALSE(cd::PersistentStoreCoordinator::create(model)->addPersistentStoreWithType("Binary", std::nullopt, storePath).ok());
}

TEST_F(PersistentStoreCoordinatorTest, RefusesFilesThatAreNotStoresAndLeavesThemAlone)
{
    makeFirstVersionStore();
    auto damaged = fileBytes(storePath);
    ASSERT_GT(damaged.size(), 8192u);
    for (std::size_t i = 4096; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(i * 7);
    struct Case {
        const char* name;
        std::string contents;
    };
    std::string otherDatabase;
    {
        auto otherPath = (home / "other.sqlite").string();
        sqlite3* db = nullptr;
        sqlite3_open(otherPath.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        otherDatabase = fileBytes(otherPath);
    }
    const Case cases[] = {
        { "a text file", "These are my notes, not a store.\n" },
        { "a few bytes of text", "hej\n" },
        { "a damaged store", damaged },
        { "another program's database", otherDatabase },
        { "a truncated store", damaged.substr(0, 100) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (home / "candidate.sqlite").string();
        std::filesystem::remove(path);
        {
            std::ofstream out(path, std::ios::binary);
            out << c.contents;
        }
        auto status = add(model, path, ledger::migrationOptions());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().domain(), ns::kCocoaErrorDomain);
        EXPECT_EQ(fileBytes(path), c.contents);
    }
}

// Overwrites the middle of the first page of the Entry table (which opening does not read),
// keeping the file's size and, when asked, its modification time as they were.
void damageEntryTable(const std::string& path, bool keepModificationTime)
{
    std::int64_t rootPage = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'Entry'", -1, &select, nullptr);
        if (sqlite3_step(select) == SQLITE_ROW)
            rootPage = sqlite3_column_int64(select, 0);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    ASSERT_GT(rootPage, 1);
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((rootPage - 1) * 4096 + 16);
        for (int i = 0; i < 4000; ++i)
            file.put(static_cast<char>(i * 7));
    }
    if (keepModificationTime) {
        const timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

TEST_F(PersistentStoreCoordinatorTest, OnlyAStoreClosedCleanlyAndLeftAloneSkipsTheWholeFileCheck)
{
    struct Case {
        const char* name;
        std::function<void()> afterClose;
        bool opens;
    };
    const std::string marker = storePath + cd::kClosedMarkerSuffix;
    const std::string other = (home / "other.sqlite").string();
    const Case cases[] = {
        { "closed cleanly and left alone: trusted, not read whole", [&] { damageEntryTable(storePath, true); }, true },
        { "never closed (the process died with it open)",
            [&] {
                std::filesystem::remove(marker);
                damageEntryTable(storePath, true);
            },
            false },
        { "written after the close", [&] { damageEntryTable(storePath, false); }, false },
        { "replaced by another file",
            [&] {
                std::filesystem::copy_file(storePath, other);
                damageEntryTable(other, true);
                std::filesystem::rename(other, storePath);
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
            if (entry.is_regular_file())
                std::filesystem::remove(entry.path());
        }
        {
            auto coordinator = openStore();
            auto context = newContext(coordinator);
            for (int i = 0; i < 300; ++i)
                entry(*context, "Entry number " + std::to_string(i) + std::string(40, 'x'), i, i);
            ASSERT_SAVED(context);
            ASSERT_TRUE(coordinator->removePersistentStore().ok());
        }
        ASSERT_TRUE(std::filesystem::exists(marker));
        c.afterClose();
        auto status = add(model, storePath, ledger::migrationOptions());
        EXPECT_EQ(status.ok(), c.opens);
        EXPECT_EQ(std::filesystem::exists(marker), c.opens) << "closed again cleanly, or refused and checked again next time";
    }
}

TEST_F(PersistentStoreCoordinatorTest, AFileWithoutAnyTableIsMadeIntoANewStore)
{
    // What a kill during creation left before stores were built aside: SQLite's header, no table.
    {
        sqlite3* db = nullptr;
        sqlite3_open(storePath.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (x); DROP TABLE t", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_GE(fileBytes(storePath).size(), 4096u);
    auto coordinator = openStore();
    ASSERT_TRUE(coordinator->hasPersistentStore());
    auto context = newContext(coordinator);
    account(*context, "Kassa");
    ASSERT_SAVED(context);
    EXPECT_EQ(fetchTitles(*context, "Account"), std::vector<std::string> { "Kassa" });
}

TEST_F(PersistentStoreCoordinatorTest, MigratesAnOlderVersionInPlace)
{
    makeFirstVersionStore();
    auto metadata = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath);
    ASSERT_TRUE(metadata.ok());
    EXPECT_TRUE(first->isConfiguration(std::nullopt, metadata.value()));
    EXPECT_FALSE(model->isConfiguration(std::nullopt, metadata.value()));

    // Without the migration options the store is refused and not touched.
    auto before = fileBytes(storePath);
    auto refused = add(model, storePath, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), cd::kIncompatibleVersionHashCode);
    EXPECT_EQ(fileBytes(storePath), before);

    // A model that cannot be inferred fails and leaves the store as it was.
    auto unmigratable = ledger::loadModel("Unmigratable.model");
    EXPECT_FALSE(add(unmigratable, storePath, ledger::migrationOptions()).ok());
    EXPECT_TRUE(first->isConfiguration(std::nullopt,
        cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath).value()));

    auto coordinator = openStore();
    EXPECT_EQ(coordinator->storeUUID(), metadata.value()[cd::kStoreUUIDKey].asString());
    EXPECT_TRUE(model->isConfiguration(std::nullopt, coordinator->metadataForPersistentStore().value()));
    auto context = newContext(coordinator);
    EXPECT_EQ(fetchTitles(*context, "Entry"), (std::vector<std::string> { "Lunch", "Rent" }));
    auto accounts = context->executeFetchRequest(cd::FetchRequest("Account")).value();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->valueForKey("active"), ns::Value(true));
    EXPECT_EQ(titles(accounts[0]->setForKey("entries")), (std::vector<std::string> { "Lunch", "Rent" }));
    auto lunch = context
                     ->executeFetchRequest([] {
                         cd::FetchRequest request("Entry");
                         request.setPredicate(cd::Predicate::format("title == 'Lunch'"));
                         return request;
                     }())
                     .value()
                     .at(0);
    EXPECT_EQ(lunch->valueForKey("recurring"), ns::Value(false));
    EXPECT_TRUE(lunch->valueForKey("note").isNull());
    EXPECT_EQ(lunch->valueForKeyPath("category.title"), ns::Value("Food"));

    // The new parts work.
    auto tag = context->insertNewObjectForEntityForName("Tag");
    tag->setValue(ns::Value("work"), "title");
    lunch->addObject("tags", tag);
    lunch->setValue(accounts[0], "transferAccount");
    ASSERT_SAVED(context);
    EXPECT_EQ(coordinator->integrityCheck().value(), "ok");

    // Opening again is plain: nothing left to migrate.
    context.reset();
    coordinator.reset();
    auto again = openStore();
    EXPECT_EQ(newContext(again)->countForFetchRequest(cd::FetchRequest("Tag")).value(), 1u);
}

TEST_F(PersistentStoreCoordinatorTest, MigrationDropsTriggersThatWouldBlockIt)
{
    // An application's trigger naming a column the new version drops: SQLite would refuse to
    // drop the column, so the migration drops the triggers (the application makes its own again).
    makeFirstVersionStore();
    ASSERT_TRUE(RawStore(storePath).exec("CREATE TRIGGER entry_legacy AFTER UPDATE OF legacy ON Entry BEGIN SELECT NEW.legacy; END"));
    auto coordinator = openStore();
    ASSERT_TRUE(coordinator->hasPersistentStore());
    EXPECT_FALSE(RawStore(storePath).has("trigger", "entry_legacy"));
    EXPECT_EQ(fetchTitles(*newContext(coordinator), "Entry"), (std::vector<std::string> { "Lunch", "Rent" }));
}

// The store keeps its reads prepared between calls. A kept statement must end its read when
// done (else the connection keeps an old snapshot and never sees another program's writes) and
// must still answer after the schema changed under it.
TEST_F(PersistentStoreCoordinatorTest, KeptReadsSeeLaterWritesAndSchemaChanges)
{
    auto coordinator = openStore();
    cd::ObjectID lunchID;
    {
        auto context = newContext(coordinator);
        auto lunch = entry(*context, "Lunch", 90, 1, account(*context, "Cash"));
        ASSERT_SAVED(context);
        lunchID = lunch->objectID();
    }
    // Each step reads with fresh contexts, so that nothing answers from memory.
    auto titleByKey = [&] {
        auto object = newContext(coordinator)->existingObjectWithID(lunchID);
        return object.ok() ? object.value()->valueForKey("title").stringValue().value_or("") : "(error)";
    };
    auto titles = [&] { return fetchTitles(*newContext(coordinator), "Entry"); };
    ASSERT_EQ(titleByKey(), "Lunch");
    ASSERT_EQ(titles(), (std::vector<std::string> { "Lunch" }));

    RawStore other(storePath);
    struct Step {
        const char* name;
        std::string sql; // run by another connection, or on the store's own one when `own`
        bool own;
        std::string title;
    };
    const Step steps[] = {
        { "another program renames it", "UPDATE Entry SET title = 'Dinner'", false, "Dinner" },
        { "another program adds a column", "ALTER TABLE Entry ADD COLUMN remark TEXT", false, "Dinner" },
        { "the application adds a table and an index", "CREATE TABLE Derived (x); CREATE INDEX Entry_title ON Entry (title)", true,
            "Dinner" },
        { "and renames it again", "UPDATE Entry SET title = 'Supper'", false, "Supper" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.own) {
            ASSERT_TRUE(coordinator
                            ->performWithConnection([&](sqlite3* db) {
                                EXPECT_EQ(sqlite3_exec(db, step.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
                                return ns::Status::success();
                            })
                            .ok());
        } else {
            ASSERT_TRUE(other.exec(step.sql));
        }
        EXPECT_EQ(titleByKey(), step.title);
        EXPECT_EQ(titles(), (std::vector<std::string> { step.title }));
    }
    // Nothing keeps a read open: another connection can fold the whole log into the file.
    EXPECT_EQ(other.column("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
}

TEST_F(PersistentStoreCoordinatorTest, WorkOnTheConnectionSeesSavesAndCannotLeaveATransactionOpen)
{
    auto coordinator = openStore();
    auto context = newContext(coordinator);
    entry(*context, "Lunch", 90, 1, account(*context, "Cash"));
    ASSERT_SAVED(context);

    auto countEntries = [&] {
        std::int64_t count = -1;
        auto status = coordinator->performWithConnection([&](sqlite3*) {
            // The same statement each time, reset between uses.
            auto* select = coordinator->cachedStatement("SELECT count(*) FROM Entry");
            EXPECT_EQ(select, coordinator->cachedStatement("SELECT count(*) FROM Entry"));
            if (select && sqlite3_step(select) == SQLITE_ROW)
                count = sqlite3_column_int64(select, 0);
            return ns::Status::success();
        });
        EXPECT_TRUE(status.ok());
        return count;
    };
    EXPECT_EQ(countEntries(), 1);

    auto leftOpen = coordinator->performWithConnection([](sqlite3* db) {
        EXPECT_EQ(sqlite3_exec(db, "BEGIN; DELETE FROM Entry", nullptr, nullptr, nullptr), SQLITE_OK);
        return ns::Status::success();
    });
    EXPECT_FALSE(leftOpen.ok());
    EXPECT_EQ(countEntries(), 1);
    EXPECT_EQ(coordinator->cachedStatement("SELECT no_such_column FROM Entry"), nullptr);

    // Statements kept for the work go with the store: nothing holds the file open after.
    context.reset();
    ASSERT_TRUE(coordinator->removePersistentStore().ok());
    EXPECT_FALSE(std::filesystem::exists(storePath + "-wal"));
    EXPECT_FALSE(coordinator->performWithConnection([](sqlite3*) { return ns::Status::success(); }).ok());
}

TEST_F(PersistentStoreCoordinatorTest, MigratePersistentStoreCopiesToANewFile)
{
    auto coordinator = openStore();
    auto context = newContext(coordinator);
    account(*context, "Cash");
    ASSERT_SAVED(context);
    auto copyPath = (home / "Copy.sqlite").string();
    ASSERT_TRUE(coordinator->migratePersistentStore(copyPath).ok());
    EXPECT_EQ(coordinator->storePath(), copyPath);
    account(*context, "Bank");
    ASSERT_SAVED(context);
    EXPECT_EQ(fetchTitles(*newContext(coordinator), "Account"), (std::vector<std::string> { "Bank", "Cash" }));
    EXPECT_EQ(fetchTitles(*newContext(openStore(nullptr, storePath)), "Account"), (std::vector<std::string> { "Cash" }));
    EXPECT_FALSE(coordinator->migratePersistentStore(storePath).ok());
    // A destination that holds something else is refused too, and left as it was.
    for (const std::string contents : { "hej\n", "These are my notes, not a store.\n" }) {
        SCOPED_TRACE(contents);
        auto notesPath = (home / "Notes.sqlite").string();
        std::ofstream(notesPath, std::ios::binary | std::ios::trunc) << contents;
        EXPECT_FALSE(coordinator->migratePersistentStore(notesPath).ok());
        EXPECT_EQ(fileBytes(notesPath), contents);
        EXPECT_EQ(coordinator->storePath(), copyPath);
    }
}

TEST_F(PersistentStoreCoordinatorTest, ASaveBlockedByAnotherProcessFailsWholeAndWorksLater)
{
    auto options = ledger::migrationOptions();
    options.set(cd::kPersistentStoreTimeoutOption, 0.05);
    auto coordinator = cd::PersistentStoreCoordinator::create(model);
    ASSERT_TRUE(coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath, options).ok());
    auto context = newContext(coordinator);
    account(*context, "Cash");
    ASSERT_SAVED(context);

    // Another program (a backup tool, a second instance) holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto bank = account(*context, "Bank");
    auto status = context->save();
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(bank->objectID().isTemporaryID());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(fetchTitles(*newContext(coordinator), "Account"), (std::vector<std::string> { "Cash" }));

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_SAVED(context);
    EXPECT_FALSE(bank->objectID().isTemporaryID());
    EXPECT_EQ(fetchTitles(*newContext(coordinator), "Account"), (std::vector<std::string> { "Bank", "Cash" }));
}

TEST_F(PersistentStoreCoordinatorTest, LockKeepsOtherThreadsOut)
{
    auto coordinator = openStore();
    coordinator->lock();
    bool otherGotIn = true;
    std::thread([&] { otherGotIn = coordinator->tryLock(); }).join();
    EXPECT_FALSE(otherGotIn);
    coordinator->unlock();
    std::thread([&] {
        otherGotIn = coordinator->tryLock();
        if (otherGotIn)
            coordinator->unlock();
    }).join();
    EXPECT_TRUE(otherGotIn);
}

} // namespace

namespace {

// The current test model with an index over an entry's account, date and amount.
std::string modelText(const std::string& file)
{
    std::ifstream in(ledger::dataPath(file));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The second version's text with each insertion put before the line it names, read as a model
// that knows the first version as older (as a model folder would), and the second too when
// `secondIsOlder`.
std::shared_ptr<cd::ManagedObjectModel> secondVersionWith(const std::vector<std::pair<std::string, std::string>>& insertions,
    const std::string& name, bool secondIsOlder = false)
{
    std::string source = modelText("Ledger.momd/Ledger 2.model");
    for (const auto& [before, insertion] : insertions)
        source.insert(source.find(before), insertion);
    std::vector<std::string> older { modelText("Ledger.momd/Ledger 1.model") };
    if (secondIsOlder)
        older.push_back(modelText("Ledger.momd/Ledger 2.model"));
    auto model = cd::ManagedObjectModel::parse(source, name, older);
    if (!model.ok())
        ADD_FAILURE() << model.error().description();
    return model.ok() ? model.value() : nullptr;
}

std::shared_ptr<cd::ManagedObjectModel> indexedModel()
{
    return secondVersionWith({ { "    attribute note string\n", "    index account, date, amount\n" } }, "Ledger 2 indexed");
}

// What a later release would make of the second version: one more attribute, one more entity.
// Knowing the second version as older, it migrates a store of it in place when it opens one.
std::shared_ptr<cd::ManagedObjectModel> laterModel(bool migratesTheSecond = false)
{
    return secondVersionWith({ { "    attribute note string\n", "    attribute memo string\n" },
                                 { "entity Tag\n", "entity Budget\n    attribute title string\n\n" } },
        "Ledger 3", migratesTheSecond);
}

constexpr const char* kEntryIndex = "Z_IDX_Entry_account_date_amount";

TEST_F(PersistentStoreCoordinatorTest, CompoundIndexesFollowTheModelOnEveryOpen)
{
    auto indexed = indexedModel();
    ASSERT_TRUE(indexed);
    ASSERT_EQ(indexed->versionHash(), model->versionHash());

    // A new store is made with the index.
    auto newPath = (home / "new.sqlite").string();
    openStore(indexed, newPath).reset();
    EXPECT_TRUE(RawStore(newPath).has("index", kEntryIndex));

    // A store of the same version made without it gains it without a migration, loses it again
    // when opened by a model without it, and keeps its rows throughout.
    {
        auto coordinator = openStore();
        auto context = newContext(coordinator);
        entry(*context, "Lunch", 90, 1, account(*context, "Cash"));
        ASSERT_SAVED(context);
    }
    auto uuid
        = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath).value()[cd::kStoreUUIDKey];
    EXPECT_FALSE(RawStore(storePath).has("index", kEntryIndex));
    for (bool withIndex : { true, false, true }) {
        SCOPED_TRACE(withIndex ? "opened by the model with the index" : "opened by the model without it");
        auto coordinator = cd::PersistentStoreCoordinator::create(withIndex ? indexed : model);
        // No migration options: the store must count as the same version.
        auto status = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, storePath);
        ASSERT_TRUE(status.ok()) << status.error().description();
        EXPECT_EQ(coordinator->storeUUID(), uuid.asString());
        EXPECT_EQ(RawStore(storePath).has("index", kEntryIndex), withIndex);
        EXPECT_EQ(fetchTitles(*newContext(coordinator), "Entry"), (std::vector<std::string> { "Lunch" }));
        EXPECT_EQ(coordinator->integrityCheck().value(), "ok");
    }

    // An older version migrates into a store with the index.
    auto oldPath = (home / "old.sqlite").string();
    std::filesystem::rename(storePath, (home / "kept.sqlite"));
    makeFirstVersionStore();
    std::filesystem::rename(storePath, oldPath);
    auto migrated = openStore(indexed, oldPath);
    ASSERT_TRUE(migrated->hasPersistentStore());
    EXPECT_TRUE(RawStore(oldPath).has("index", kEntryIndex));
    EXPECT_EQ(fetchTitles(*newContext(migrated), "Entry"), (std::vector<std::string> { "Lunch", "Rent" }));
}

// A store that a later release left (one more attribute, one more entity, filled): this model
// would drop both in a migration, so it refuses the store and writes nothing to it.
TEST_F(PersistentStoreCoordinatorTest, AStoreOfALaterVersionIsRefusedAndLeftAsItWas)
{
    auto later = laterModel();
    ASSERT_TRUE(later);
    {
        auto context = newContext(openStore(later));
        auto cash = account(*context, "Cash");
        for (int i = 0; i < 500; ++i)
            entry(*context, "Entry " + std::to_string(i), i, i, cash)->setValue(ns::Value("memo " + std::to_string(i)), "memo");
        for (const char* title : { "Food", "Rent" })
            context->insertNewObjectForEntityForName("Budget")->setValue(ns::Value(title), "title");
        ASSERT_SAVED(context);
        (void)context->persistentStoreCoordinator()->removePersistentStore();
    }
    const auto before = fileBytes(storePath);
    for (const auto& options : { ledger::migrationOptions(), ns::Value::Dictionary {} }) {
        auto refused = add(model, storePath, options);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), cd::kMigrationMissingSourceModelCode);
        EXPECT_EQ(fileBytes(storePath), before);
    }
    auto context = newContext(openStore(later));
    EXPECT_EQ(fetchTitles(*context, "Budget"), (std::vector<std::string> { "Food", "Rent" }));
    cd::FetchRequest memos("Entry");
    memos.setPredicate(cd::Predicate::format("memo != nil"));
    EXPECT_EQ(context->countForFetchRequest(memos).value(), 500u);
}

// The model's version history is what lets a store migrate: the same second version without it
// (its text alone) does not know the first as its own and leaves its store alone. A version file
// in the model folder knows the versions before it, as the folder does.
TEST_F(PersistentStoreCoordinatorTest, OnlyAVersionTheModelKnowsAsOlderMigrates)
{
    makeFirstVersionStore();
    const auto before = fileBytes(storePath);
    auto alone = cd::ManagedObjectModel::parse(modelText("Ledger.momd/Ledger 2.model"), "Ledger 2").value();
    ASSERT_EQ(alone->versionHash(), model->versionHash());
    auto refused = add(alone, storePath, ledger::migrationOptions());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), cd::kMigrationMissingSourceModelCode);
    EXPECT_EQ(fileBytes(storePath), before);
    EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *alone),
        cd::PersistentStoreCoordinator::StoreFileContents::UnknownVersion);
    EXPECT_TRUE(openStore(ledger::loadModel("Ledger.momd/Ledger 2.model"))->hasPersistentStore()) << "the model folder knows it";
}

// A folder the file system will not let SQLite write (read-only, full, over quota, forbidden) is
// told apart from a damaged store: the error is the file system's, about the store's folder, and
// the store is whole and opens once the folder can be written again.
TEST_F(PersistentStoreCoordinatorTest, AFolderThatCannotBeWrittenIsNotADamagedStore)
{
    struct Refusal {
        const char* name;
        int error;
        std::int64_t code;
    };
    const Refusal refusals[] = {
        { "a read-only file system", EROFS, ns::FileManager::kFileWriteVolumeReadOnlyError },
        { "a full disk", ENOSPC, ns::FileManager::kFileWriteOutOfSpaceError },
        { "a spent quota", EDQUOT, ns::FileManager::kFileWriteOutOfSpaceError },
        { "no permission", EACCES, ns::FileManager::kFileWriteNoPermissionError },
    };
    enum class Store { ClosedCleanly, LeftOpen, None };
    const std::pair<const char*, Store> stores[] = {
        { "closed cleanly", Store::ClosedCleanly },
        { "left open by a process that died", Store::LeftOpen },
        { "none yet", Store::None },
    };
    const auto folder = home / "Library";
    const auto path = (folder / "Ledger.sqlite").string();
    for (const auto& refusal : refusals) {
        for (const auto& [storeName, store] : stores) {
            SCOPED_TRACE(std::string(refusal.name) + ", the store " + storeName);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            if (store != Store::None) {
                auto context = newContext(openStore(nullptr, path));
                account(*context, "Cash");
                ASSERT_SAVED(context);
                // A copy of the files as they are while the store is open.
                for (const char* suffix : { "", "-wal", "-shm" })
                    std::filesystem::copy_file(path + suffix, path + suffix + ".open");
            }
            if (store == Store::LeftOpen) {
                for (const char* suffix : { "", "-wal", "-shm" })
                    std::filesystem::rename(path + suffix + ".open", path + suffix);
                std::filesystem::remove(path + cd::kClosedMarkerSuffix);
            }
            for (const char* suffix : { "", "-wal", "-shm" })
                std::filesystem::remove(path + suffix + ".open");
            const auto before = store == Store::None ? std::string() : fileBytes(path);
            {
                support::FailingFileSystem refusing(folder.string(), refusal.error);
                auto status = add(model, path, ledger::migrationOptions());
                ASSERT_FALSE(status.ok());
                EXPECT_EQ(status.error().code(), refusal.code) << status.error().description();
                ASSERT_TRUE(status.error().underlyingError());
                EXPECT_EQ(status.error().underlyingError()->code(), refusal.error);
                EXPECT_EQ(std::filesystem::path(status.error().userInfo()[ns::Error::kFilePathKey].asString()).parent_path(), folder);
            }
            if (store == Store::None) {
                EXPECT_FALSE(std::filesystem::exists(path));
                continue;
            }
            EXPECT_EQ(fileBytes(path), before) << "the store is untouched";
            if (store == Store::ClosedCleanly) {
                EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "a log is left beside the store";
                EXPECT_FALSE(std::filesystem::exists(path + "-shm")) << "shared memory is left beside the store";
            }
            EXPECT_EQ(fetchTitles(*newContext(openStore(nullptr, path)), "Account"), std::vector<std::string> { "Cash" });
        }
    }
}

// SQLite cannot make a store that is missing in a folder it may not write: that is the folder's
// refusal (the user is told about the folder), not the store file's, which is not there.
TEST_F(PersistentStoreCoordinatorTest, AMissingStoreInAFolderThatRefusesItIsTheFoldersRefusal)
{
    const auto folder = home / "Library";
    std::filesystem::create_directories(folder);
    const auto path = (folder / "Ledger.sqlite").string();
    for (int refusal : { EROFS, EACCES }) {
        SCOPED_TRACE(std::strerror(refusal));
        support::FailingFileSystem refusing(folder.string(), refusal);
        sqlite3* db = nullptr;
        ASSERT_NE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        auto refused = cd::openRefusal(db, "The store cannot be opened", path);
        sqlite3_close_v2(db);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->userInfo()[cd::kFileItselfRefusedKey].toBool()) << "the missing file is blamed";
        EXPECT_NE(refused->code(), ns::FileManager::kFileReadNoPermissionError) << refused->description();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A store file that may not be written (made read-only) or not even read, in a folder that may
// be written: the error is about the file itself, never a damaged store, and nothing is left
// beside the untouched store.
TEST_F(PersistentStoreCoordinatorTest, AStoreFileThatMayNotBeWrittenOrReadIsNamedItselfAndLeftAlone)
{
    struct Refusal {
        const char* name;
        support::FailingFileSystem::Reach reach;
        std::int64_t code;
    };
    const Refusal refusals[] = {
        { "a store file that may not be written", support::FailingFileSystem::Reach::Writes, ns::FileManager::kFileWriteNoPermissionError },
        { "a store file that may not be read", support::FailingFileSystem::Reach::Everything, ns::FileManager::kFileReadNoPermissionError },
    };
    {
        auto context = newContext(openStore());
        account(*context, "Cash");
        ASSERT_SAVED(context);
    }
    const auto before = fileBytes(storePath);
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        {
            support::FailingFileSystem refusing(storePath, EACCES, refusal.reach);
            auto status = add(model, storePath, ledger::migrationOptions());
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().code(), refusal.code) << status.error().description();
            EXPECT_EQ(status.error().userInfo()[ns::Error::kFilePathKey].asString(), storePath);
            EXPECT_TRUE(status.error().userInfo()[cd::kFileItselfRefusedKey].toBool()) << "the folder is blamed";
            EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model),
                refusal.reach == support::FailingFileSystem::Reach::Writes ? cd::PersistentStoreCoordinator::StoreFileContents::Current
                                                                           : cd::PersistentStoreCoordinator::StoreFileContents::Unusable);
        }
        EXPECT_EQ(fileBytes(storePath), before);
        for (const char* suffix : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(std::filesystem::exists(storePath + suffix)) << suffix << " is left beside the store";
    }
    EXPECT_EQ(fetchTitles(*newContext(openStore()), "Account"), std::vector<std::string> { "Cash" });
}

// A later version's store is recognised without a byte or a time of any of its files changing
// and without a file made beside it: closed, left open by a process that died, or open in that
// version now; also a store of this version that the later one migrated and left open, where
// only its log knows the later version.
TEST_F(PersistentStoreCoordinatorTest, ALaterVersionsStoreIsRecognisedWithoutTouchingAnyOfItsFiles)
{
    auto later = laterModel();
    ASSERT_TRUE(later);
    const char* suffixes[] = { "", "-wal", "-shm", "-journal" };
    // Each file there: its size, a digest of its bytes and its time of change.
    auto files = [&] {
        std::map<std::string, std::string> contents;
        for (const char* suffix : suffixes) {
            if (!std::filesystem::exists(storePath + suffix))
                continue;
            auto bytes = fileBytes(storePath + suffix);
            contents[suffix] = std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string> {}(bytes)) + ", changed "
                + std::to_string(std::filesystem::last_write_time(storePath + suffix).time_since_epoch().count());
        }
        return contents;
    };
    // Looked at as the start and the restore do: what it holds, and its metadata.
    auto expectSeenAsLater = [&] {
        const auto before = files();
        EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model),
            cd::PersistentStoreCoordinator::StoreFileContents::UnknownVersion);
        auto metadata = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath);
        ASSERT_TRUE(metadata.ok()) << metadata.error().description();
        EXPECT_FALSE(model->isConfiguration(std::nullopt, metadata.value()));
        EXPECT_EQ(files(), before);
    };
    {
        SCOPED_TRACE("of this version, migrated by the later one and left open");
        {
            auto ours = newContext(openStore());
            account(*ours, "Cash");
            ASSERT_SAVED(ours);
        }
        auto migrated = newContext(openStore(laterModel(true)));
        account(*migrated, "Card");
        ASSERT_SAVED(migrated);
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::copy_file(storePath + suffix, storePath + suffix + ".open");
        (void)migrated->persistentStoreCoordinator()->removePersistentStore();
        migrated.reset();
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::rename(storePath + suffix + ".open", storePath + suffix);
        std::filesystem::remove(storePath + cd::kClosedMarkerSuffix);
        expectSeenAsLater();
        std::filesystem::remove(storePath + "-shm");
        SCOPED_TRACE("without its shared memory");
        expectSeenAsLater();
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(storePath + suffix);
    }
    auto open = newContext(openStore(later));
    account(*open, "Cash");
    ASSERT_SAVED(open);
    account(*open, "Card");
    ASSERT_SAVED(open);
    ASSERT_TRUE(std::filesystem::exists(storePath + "-shm"));
    for (const char* suffix : { "", "-wal", "-shm" })
        std::filesystem::copy_file(storePath + suffix, storePath + suffix + ".open");
    using Contents = cd::PersistentStoreCoordinator::StoreFileContents;
    {
        SCOPED_TRACE("open in that version now");
        const auto before = files();
        EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model), Contents::UnknownVersion);
        EXPECT_EQ(files(), before);
    }
    (void)open->persistentStoreCoordinator()->removePersistentStore();
    open.reset();
    {
        SCOPED_TRACE("closed");
        const auto before = files();
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model), Contents::UnknownVersion);
        EXPECT_EQ(files(), before);
    }
    {
        SCOPED_TRACE("left open by a process that died");
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::rename(storePath + suffix + ".open", storePath + suffix);
        std::filesystem::remove(storePath + cd::kClosedMarkerSuffix);
        const auto before = files();
        EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model), Contents::UnknownVersion);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(PersistentStoreCoordinatorTest, StatisticsSteerAMonthQueryToTheDateIndex)
{
    // Three accounts, one entry a day for four years: an account holds a third of the rows, a
    // month a fiftieth. Only statistics tell SQLite so.
    const std::string monthOfOneAccount = "EXPLAIN QUERY PLAN SELECT Z_PK FROM Entry WHERE account = 1"
                                          " AND date >= 864000000 AND date <= 866592000";
    {
        auto coordinator = openStore();
        auto context = newContext(coordinator);
        std::shared_ptr<cd::ManagedObject> accounts[] = { account(*context, "A"), account(*context, "B"), account(*context, "C") };
        ASSERT_SAVED(context);
        EXPECT_FALSE(RawStore(storePath).has("table", "sqlite_stat1")) << "a small store is not analysed";
        for (int day = 0; day < 1461; ++day)
            entry(*context, "Day " + std::to_string(day), day, 10000 + day, accounts[day % 3]);
        ASSERT_SAVED(context);
        // The large save brought statistics.
        RawStore raw(storePath);
        EXPECT_TRUE(raw.has("table", "sqlite_stat1"));
        EXPECT_NE(raw.column(monthOfOneAccount, 3).find("Entry_date"), std::string::npos) << raw.column(monthOfOneAccount, 3);
    }
    // Without them SQLite walks the account's index: the fault that statistics mend.
    {
        RawStore raw(storePath);
        ASSERT_TRUE(raw.exec("DROP TABLE sqlite_stat1"));
    }
    EXPECT_NE(RawStore(storePath).column(monthOfOneAccount, 3).find("Entry_account"), std::string::npos);
    // A large store opened without statistics gets them at once.
    auto coordinator = openStore();
    RawStore raw(storePath);
    EXPECT_TRUE(raw.has("table", "sqlite_stat1"));
    EXPECT_NE(raw.column(monthOfOneAccount, 3).find("Entry_date"), std::string::npos) << raw.column(monthOfOneAccount, 3);
}

} // namespace

// What lies in a store's place is told apart before anything is added, so that a caller makes a
// new store, opens one, migrates one, or says at once that the file cannot be used.
TEST_F(PersistentStoreCoordinatorTest, TheContentsOfAStoreFileAreToldApartWithoutWritingToIt)
{
    using Contents = cd::PersistentStoreCoordinator::StoreFileContents;
    auto firstVersionStore = [&] {
        makeFirstVersionStore();
        return fileBytes(storePath);
    };
    auto sqliteFile = [&](const char* sql) {
        return [this, sql] {
            sqlite3* db = nullptr;
            sqlite3_open(storePath.c_str(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return fileBytes(storePath);
        };
    };
    auto currentStore = [&] {
        auto context = newContext(openStore());
        account(*context, "Kassa");
        EXPECT_TRUE(context->save().ok());
        (void)context->persistentStoreCoordinator()->removePersistentStore();
        return fileBytes(storePath);
    };
    // Its metadata reads well; the Entry table's root page does not.
    auto damagedFirstVersionStore = [&] {
        makeFirstVersionStore();
        const auto rootPage = std::stoll(RawStore(storePath).column("SELECT rootpage FROM sqlite_master WHERE name = 'Entry'"));
        std::fstream file(storePath, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((rootPage - 1) * 4096);
        file << std::string(64, '\xff');
        file.close();
        return fileBytes(storePath);
    };
    auto laterVersionStore = [&] {
        auto context = newContext(openStore(laterModel()));
        context->insertNewObjectForEntityForName("Budget")->setValue(ns::Value("Mat"), "title");
        EXPECT_TRUE(context->save().ok());
        (void)context->persistentStoreCoordinator()->removePersistentStore();
        return fileBytes(storePath);
    };
    // Of a version the model knows, but the model it carries cannot be read.
    auto unreadableModelStore = [&] {
        makeFirstVersionStore();
        EXPECT_TRUE(RawStore(storePath).exec("UPDATE Z_METADATA SET Z_VALUE = 'entity\n' WHERE Z_KEY = 'CDStoreModelText'"));
        return fileBytes(storePath);
    };
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> make; // the file's bytes; nullopt: no file
        Contents contents;
    };
    const Case cases[] = {
        { "no file", [] { return std::nullopt; }, Contents::NoStore },
        { "an empty file", [] { return std::string(); }, Contents::NoStore },
        { "SQLite without a table", sqliteFile("CREATE TABLE t (x); DROP TABLE t"), Contents::NoStore },
        { "a store of the model", currentStore, Contents::Current },
        { "a store of the first version", firstVersionStore, Contents::OlderVersion },
        { "a store of a later version", laterVersionStore, Contents::UnknownVersion },
        { "a store of the first version whose model text does not parse", unreadableModelStore, Contents::Unusable },
        { "a damaged store of the first version", damagedFirstVersionStore, Contents::Unusable },
        { "another program's database", sqliteFile("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"),
            Contents::Unusable },
        { "a text file", [] { return std::string("These are my notes, not a store.\n"); }, Contents::Unusable },
        { "a few bytes of text", [] { return std::string("hej\n"); }, Contents::Unusable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : { "", "-wal", "-shm", "-journal", cd::kClosedMarkerSuffix })
            std::filesystem::remove(storePath + suffix);
        auto bytes = c.make();
        if (bytes && !std::filesystem::exists(storePath)) {
            std::ofstream out(storePath, std::ios::binary);
            out << *bytes;
        }
        EXPECT_EQ(cd::PersistentStoreCoordinator::contentsOfStoreFile(storePath, *model), c.contents);
        if (bytes) {
            EXPECT_EQ(fileBytes(storePath), *bytes) << "nothing is written";
        }
    }
}

// The store, its log and shared memory, the marker of its clean close and a copy are their
// owner's only, whatever the umask lets through.
TEST_F(PersistentStoreCoordinatorTest, EveryFileOfAStoreIsItsOwnersOnly)
{
    const mode_t previousMask = ::umask(022);
    auto fileMode = [](const std::string& path) {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    auto coordinator = openStore();
    auto context = newContext(coordinator);
    account(*context, "Kassa");
    ASSERT_SAVED(context);
    for (const char* suffix : { "", "-wal", "-shm" })
        EXPECT_EQ(fileMode(storePath + suffix), 0600u) << suffix;
    ASSERT_TRUE(coordinator->removePersistentStore().ok());
    EXPECT_EQ(fileMode(storePath + cd::kClosedMarkerSuffix), 0600u);
    coordinator = openStore();
    auto copyPath = (home / "Copy.sqlite").string();
    ASSERT_TRUE(coordinator->migratePersistentStore(copyPath).ok());
    EXPECT_EQ(fileMode(copyPath), 0600u);
    ::umask(previousMask);
}
