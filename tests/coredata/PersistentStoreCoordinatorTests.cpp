#include "LedgerStore.h"

#include <coredata/StoreError.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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
    auto lunch = context->executeFetchRequest([] {
        cd::FetchRequest request("Entry");
        request.setPredicate(cd::Predicate::format("title == 'Lunch'"));
        return request;
    }()).value().at(0);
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
