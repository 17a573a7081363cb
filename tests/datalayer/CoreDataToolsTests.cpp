#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <foundation/FileManager.h>
#include <support/KillPoints.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Stores made directly with a model of the bundle, as an older installation, a download or the
// live store would have left them.
class CoreDataToolsTest : public datalayer::StoreTest {
protected:
    std::string library(const std::string& name) const { return CommonTools::applicationLibraryDirectory() + "/" + name; }
    std::string documents(const std::string& name) const { return CommonTools::applicationDocumentsDirectory() + "/" + name; }

    // A store with one account of the given title; closed again unless asked to stay open (its
    // last save then still sits in the write-ahead log).
    std::shared_ptr<cd::ManagedObjectContext> makeStore(const std::string& path, const std::string& title,
        const std::string& version = "Zodozozo 2.model", bool keepOpen = false)
    {
        auto context = openStore(modelVersion(version), path);
        auto account = context->insertNewObjectForEntityForName("KxAccount");
        account->setValue(ns::Value(title), "title");
        auto saved = context->save();
        EXPECT_TRUE(saved.ok()) << saved.error().description();
        if (keepOpen)
            return context;
        (void)context->persistentStoreCoordinator()->removePersistentStore();
        return nullptr;
    }

    // The titles of the accounts in a store file (opened with the current model).
    std::vector<std::string> accountTitles(const std::string& path)
    {
        auto context = openStore(modelVersion("Zodozozo 2.model"), path);
        std::vector<std::string> titles;
        auto accounts = context->executeFetchRequest(cd::FetchRequest("KxAccount"));
        if (accounts.ok()) {
            for (const auto& account : accounts.value())
                titles.push_back(account->valueForKey("title").stringValue().value_or("?"));
        }
        (void)context->persistentStoreCoordinator()->removePersistentStore();
        return titles;
    }

    std::vector<std::string> folder(const std::string& path)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> libraryStoreFiles()
    {
        std::vector<std::string> names;
        for (const auto& name : folder(CommonTools::applicationLibraryDirectory())) {
            // The store's marker of a clean close is its own bookkeeping.
            if (name != "Preferences" && !name.ends_with(cd::kClosedMarkerSuffix))
                names.push_back(name);
        }
        return names;
    }
};

TEST_F(CoreDataToolsTest, FileNames)
{
    EXPECT_EQ(CoreDataTools::databaseFilePath(), (home / "Library/Zodozozo.sqlite").string());
    EXPECT_EQ(CoreDataTools::databaseRestoreFilePath(), (home / "Library/Expenses_restore.sqlite").string());
    EXPECT_EQ(CoreDataTools::databaseTemporaryFilePath(), (home / "Library/Expenses_temp.sqlite").string());
    // The virtual clock stands at 12:00 on 12 December 2026 in Stockholm.
    EXPECT_EQ(CoreDataTools::temporaryBackupURL(), (home / "Library/backup_20261212_1200.kx").string());
    EXPECT_EQ(CoreDataTools::temporaryBackupURLDocuments(), (home / "Documents/autobackup_20261212_1200.kx").string());
}

TEST_F(CoreDataToolsTest, AStoreLeftInDocumentsMovesToLibraryWithItsLog)
{
    EXPECT_FALSE(CoreDataTools::isDatabaseFileAvailable());
    auto open = makeStore(documents("Zodozozo.sqlite"), "Gammalt", "Zodozozo 2.model", true);
    // Copy the files as a crashed older version would have left them: the last save only in the log.
    fs::copy_file(documents("Zodozozo.sqlite"), documents("crashed.sqlite"));
    fs::copy_file(documents("Zodozozo.sqlite-wal"), documents("crashed.sqlite-wal"));
    (void)open->persistentStoreCoordinator()->removePersistentStore();
    CoreDataTools::removeStoreFiles(documents("Zodozozo.sqlite"));
    fs::rename(documents("crashed.sqlite"), documents("Zodozozo.sqlite"));
    fs::rename(documents("crashed.sqlite-wal"), documents("Zodozozo.sqlite-wal"));

    EXPECT_TRUE(CoreDataTools::isDatabaseFileAvailable());
    EXPECT_FALSE(fs::exists(documents("Zodozozo.sqlite")));
    EXPECT_FALSE(fs::exists(documents("Zodozozo.sqlite-wal")));
    EXPECT_EQ(mainContext()->countForFetchRequest(cd::FetchRequest("KxAccount")).value(), 1u);
    EXPECT_TRUE(CoreDataTools::isDatabaseFileAvailable());
}

TEST_F(CoreDataToolsTest, SnapshotOfAnOpenStoreHoldsWhatItsLogHolds)
{
    auto open = makeStore(library("live.sqlite"), "I loggen", "Zodozozo 2.model", true);
    ASSERT_TRUE(fs::exists(library("live.sqlite-wal")));
    ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(library("live.sqlite"), library("copy.kx")).ok());
    EXPECT_FALSE(fs::exists(library("copy.kx-wal")));
    EXPECT_FALSE(fs::exists(library("copy.kx.partial")));
    // The copy is one file: moved away alone, it still holds the account.
    fs::rename(library("copy.kx"), library("moved.sqlite"));
    EXPECT_EQ(accountTitles(library("moved.sqlite")), std::vector<std::string> { "I loggen" });

    EXPECT_FALSE(CoreDataTools::copyStoreSnapshot(library("live.sqlite"), library("moved.sqlite")).ok()) << "never overwrites";
    home.writeFile("Library/garbage.sqlite", std::string(5000, 'g'));
    EXPECT_FALSE(CoreDataTools::copyStoreSnapshot(library("garbage.sqlite"), library("g.kx")).ok());
    EXPECT_FALSE(fs::exists(library("g.kx")));
    EXPECT_FALSE(fs::exists(library("g.kx.partial")));
}

TEST_F(CoreDataToolsTest, DailyCopyOncePerDateAndTheSixNewestKept)
{
    CoreDataTools::performAutobackup();
    EXPECT_TRUE(defaults().objectForKey("dailyBackupDay").isNull()) << "no store, no copy, nothing recorded";

    makeStore(CoreDataTools::databaseFilePath(), "Konto");
    CoreDataTools::performAutobackup();
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true), std::vector<std::string> { "autobackup_20261212_1200.kx" });
    EXPECT_EQ(accountTitles(documents("autobackup_20261212_1200.kx")), std::vector<std::string> { "Konto" });

    time.advance(3 * 3600);
    CoreDataTools::performAutobackup();
    EXPECT_EQ(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->size(), 1u) << "same date";

    // 12 January: the same day of the month, with no activation in between.
    time.advance(31 * 86400);
    CoreDataTools::performAutobackup();
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true),
        (std::vector<std::string> { "autobackup_20270112_1500.kx", "autobackup_20261212_1200.kx" }));

    for (int day = 1; day <= 6; ++day) {
        time.advance(86400);
        CoreDataTools::performAutobackup();
    }
    home.writeFile("Documents/OLD.KX", "mine");
    home.writeFile("Documents/backup_20200101_0000.kx", "mine");
    time.advance(86400);
    CoreDataTools::performAutobackup();
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true),
        (std::vector<std::string> { "autobackup_20270119_1500.kx", "autobackup_20270118_1500.kx", "autobackup_20270117_1500.kx",
            "autobackup_20270116_1500.kx", "autobackup_20270115_1500.kx", "autobackup_20270114_1500.kx" }));
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(false),
        (std::vector<std::string> { "OLD.KX", "backup_20200101_0000.kx", "autobackup_20270119_1500.kx", "autobackup_20270118_1500.kx",
            "autobackup_20270117_1500.kx", "autobackup_20270116_1500.kx", "autobackup_20270115_1500.kx", "autobackup_20270114_1500.kx" }))
        << "other store backup files count but are never removed";
}

TEST_F(CoreDataToolsTest, WhatInterruptedDailyCopiesLeftGoesAtTheNextCopy)
{
    makeStore(CoreDataTools::databaseFilePath(), "Konto");
    for (const char* name : { "autobackup_20261210_0800.kx.partial", "autobackup_20261210_0800.kx.partial-journal",
             "autobackup_20261211_0900.kx.partial", "autobackup_20261211_0900.kx.partial-wal" })
        home.writeFile(std::string("Documents/") + name, std::string(4096, 'p'));
    home.writeFile("Documents/autobackup_20261209_0700.kx", "a finished copy");
    home.writeFile("Documents/mine.kx.partial", "not ours");

    CoreDataTools::performAutobackup();
    EXPECT_EQ(folder(CommonTools::applicationDocumentsDirectory()),
        (std::vector<std::string> { "autobackup_20261209_0700.kx", "autobackup_20261212_1200.kx", "mine.kx.partial" }));
}

TEST_F(CoreDataToolsTest, AFailedDailyCopyIsTriedAgainAtTheNextActivation)
{
    home.writeFile("Library/Zodozozo.sqlite", std::string(5000, 'x'));
    CoreDataTools::performAutobackup();
    EXPECT_TRUE(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->empty());
    EXPECT_TRUE(defaults().objectForKey("dailyBackupDay").isNull());

    CoreDataTools::removeStoreFiles(CoreDataTools::databaseFilePath());
    makeStore(CoreDataTools::databaseFilePath(), "Konto");
    CoreDataTools::performAutobackup();
    EXPECT_EQ(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->size(), 1u);
    EXPECT_EQ(defaults().integerForKey("dailyBackupDay"), 20261212);
}

TEST_F(CoreDataToolsTest, RestoreWithoutADownloadChangesNothing)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    auto before = libraryStoreFiles();
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), before);
}

TEST_F(CoreDataToolsTest, RestoreRefusesADownloadThisModelCannotOpen)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    // Not a store at all.
    home.writeFile("Library/Expenses_temp.sqlite", "<html>503</html>");
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Expenses_temp.sqlite", "Zodozozo.sqlite" }));
    CoreDataTools::removeStoreFiles(CoreDataTools::databaseTemporaryFilePath());

    // A store whose amounts are texts: no inferred mapping reaches the current model.
    auto foreign = cd::ManagedObjectModel::parse("entity Expense\n    attribute amount string\n", "Foreign 1");
    ASSERT_TRUE(foreign.ok());
    auto context = openStore(foreign.value(), CoreDataTools::databaseTemporaryFilePath());
    context->insertNewObjectForEntityForName("Expense")->setValue(ns::Value("tio kronor"), "amount");
    ASSERT_TRUE(context->save().ok());
    (void)context->persistentStoreCoordinator()->removePersistentStore();
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Expenses_temp.sqlite", "Zodozozo.sqlite" }));
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Live" });
}

TEST_F(CoreDataToolsTest, RestoreSwapsInADownloadOfAnOlderVersion)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup", "Zodozozo 1.model");
    ASSERT_TRUE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx" }));
    EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Live" });
    EXPECT_TRUE(delegate->isDatabaseCompatible(CoreDataTools::databaseFilePath())) << "migrated before it went live";
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Backup" });

    CoreDataTools::activateRestoredDatabase();
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx" }));
}

TEST_F(CoreDataToolsTest, TwoMovesInOneMinuteGetUniqueNames)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    makeStore(CoreDataTools::databaseRestoreFilePath(), "Leftover");
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup");
    ASSERT_TRUE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(),
        (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx", "backup_20261212_1200_2.kx" }));
    EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Leftover" });
    EXPECT_EQ(accountTitles(library("backup_20261212_1200_2.kx")), std::vector<std::string> { "Live" });
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Backup" });
}

TEST_F(CoreDataToolsTest, TheReplacedStoreTakesItsLogAlong)
{
    auto open = makeStore(CoreDataTools::databaseFilePath(), "Live", "Zodozozo 2.model", true);
    fs::copy_file(CoreDataTools::databaseFilePath(), library("crashed.sqlite"));
    fs::copy_file(CoreDataTools::databaseFilePath() + "-wal", library("crashed.sqlite-wal"));
    (void)open->persistentStoreCoordinator()->removePersistentStore();
    CoreDataTools::removeStoreFiles(CoreDataTools::databaseFilePath());
    fs::rename(library("crashed.sqlite"), CoreDataTools::databaseFilePath());
    fs::rename(library("crashed.sqlite-wal"), CoreDataTools::databaseFilePath() + "-wal");
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup");

    ASSERT_TRUE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx" }));
    EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Live" });
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Backup" }) << "no stale log beside it";
}

TEST_F(CoreDataToolsTest, RestoreWithoutALiveStoreChangesNothing)
{
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup");
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), std::vector<std::string> { "Expenses_temp.sqlite" });
}

// A restore killed at each of its file steps and syncs, then a start: the live store is the old
// one or the restored one, whole, never missing and never empty; and the replaced one is kept.
TEST_F(CoreDataToolsTest, ARestoreKilledAtAnyStepLeavesTheOldStoreOrTheNewOne)
{
    for (const char* version : { "Zodozozo 2.model", "Zodozozo 1.model" }) {
        SCOPED_TRACE(std::string("a backup of ") + version);
        auto prepare = [&] {
            for (const auto& name : folder(CommonTools::applicationLibraryDirectory())) {
                if (name != "Preferences")
                    fs::remove(library(name));
            }
            makeStore(CoreDataTools::databaseFilePath(), "Gammal");
            makeStore(CoreDataTools::databaseTemporaryFilePath(), "Ny", version);
        };
        auto restore = [] { return CoreDataTools::restoreDatabase().ok() ? 0 : 1; };
        prepare();
        auto whole = support::runKilledAt(0, restore, false);
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitStatus, 0);
        for (int at : support::killPoints(whole.steps, 40)) {
            SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
            prepare();
            ASSERT_TRUE(support::runKilledAt(at, restore, false).killed);

            ASSERT_TRUE(CoreDataTools::isDatabaseFileAvailable());
            auto titles = accountTitles(CoreDataTools::databaseFilePath());
            EXPECT_TRUE(titles == std::vector<std::string> { "Gammal" } || titles == std::vector<std::string> { "Ny" })
                << "the live store holds " << titles.size() << " accounts";
            if (titles == std::vector<std::string> { "Ny" }) {
                EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Gammal" })
                    << "the replaced store is kept";
            }
        }
    }
}

TEST_F(CoreDataToolsTest, AStartFinishesOrUndoesARestoreThatLeftNoLiveStore)
{
    struct Case {
        const char* name;
        std::vector<const char*> stores;
        std::vector<std::string> liveAccounts;
    };
    const Case cases[] = {
        { "only the earlier store's copy: put back", { "Expenses_previous.sqlite" }, { "Expenses_previous.sqlite" } },
        { "only a restore file: moved in", { "Expenses_restore.sqlite" }, { "Expenses_restore.sqlite" } },
        { "both: the earlier store wins", { "Expenses_previous.sqlite", "Expenses_restore.sqlite" }, { "Expenses_previous.sqlite" } },
        { "a live store: nothing moves", { "Zodozozo.sqlite", "Expenses_restore.sqlite" }, { "Zodozozo.sqlite" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : libraryStoreFiles())
            CoreDataTools::removeStoreFiles(library(name));
        for (const char* name : c.stores)
            makeStore(library(name), name);
        ASSERT_TRUE(CoreDataTools::isDatabaseFileAvailable());
        EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), c.liveAccounts);
    }
}

TEST_F(CoreDataToolsTest, ActivatingTheRestoreFileNeedsAFreePlace)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    makeStore(CoreDataTools::databaseRestoreFilePath(), "Restored");
    CoreDataTools::activateRestoredDatabase();
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Live" });
    EXPECT_TRUE(fs::exists(CoreDataTools::databaseRestoreFilePath()));
}

TEST_F(CoreDataToolsTest, CloudFlag)
{
    EXPECT_FALSE(CoreDataTools::isiCloudAvailable());
    EXPECT_FALSE(CoreDataTools::isDBIniCloud());
    EXPECT_EQ(defaults().objectForKey("iCloudActive"), ns::Value(false));
    CoreDataTools::setDBisIniCloud(true);
    EXPECT_TRUE(CoreDataTools::isDBIniCloud());
}

} // namespace
