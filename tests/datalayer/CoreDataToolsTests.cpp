/*
 * Drives CoreDataTools against real SQLite stores in a temporary home folder and checks what is
 * left on disk. A test typically lays out files under the names CoreDataTools gives its stores,
 * calls one operation and then compares sorted folder listings and account titles. The title given
 * to a store acts as its fingerprint: it shows which store ended up under which name after a move,
 * copy or restore. The tests of interrupted work first run it whole to learn its number of file
 * steps, then repeat it from a fresh layout with a kill at chosen steps, followed by the cleanup
 * of a start. File names with a time in them are exact because the clock is virtual.
 */
#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <foundation/FileManager.h>
#include <support/KillPoints.h>
#include <support/LaterVersionStore.h>

#include <filesystem>
#include <functional>

#include <sqlite3.h>
#include <sys/stat.h>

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
        // The version names the model the file is written with, so a test can produce a store of
        // an older version as well as one of the current model.
        auto context = openStore(modelVersion(version), path);
        auto account = context->insertNewObjectForEntityForName("KxAccount");
        account->setValue(ns::Value(title), "title");
        auto saved = context->save();
        EXPECT_TRUE(saved.ok()) << saved.error().description();
        // The caller then holds the context and must remove the store from its coordinator itself.
        // In the other case the store is closed here and the null result can be ignored.
        if (keepOpen)
            return context;
        (void)context->persistentStoreCoordinator()->removePersistentStore();
        return nullptr;
    }

    // The titles of the accounts in a store file (opened with the current model).
    std::vector<std::string> accountTitles(const std::string& path)
    {
        // Reading opens the store for real and closes it again, so checks on the untouched file,
        // such as whether it is already migrated, have to come before this call.
        auto context = openStore(modelVersion("Zodozozo 2.model"), path);
        std::vector<std::string> titles;
        auto accounts = context->executeFetchRequest(cd::FetchRequest("KxAccount"));
        // A failed fetch gives an empty list rather than a failure of its own; a test that expects
        // a title then fails on the comparison.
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
        // A directory iterator promises no order. The sort is by byte value, so capitals come
        // before small letters: "Zodozozo.sqlite" stands before "backup_...", and the expected
        // lists must be written that way.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Files a start leaves that are neither the live store nor a kept store backup file.
    std::vector<std::string> scratchFiles()
    {
        std::vector<std::string> scratch;
        for (const auto& name : libraryStoreFiles()) {
            // The prefix test also passes the live store's companions, such as
            // "Zodozozo.sqlite-wal". A backup name needs both its start and its end, so
            // "backup_20261212_1200.kx" is passed while "backup_20261212_1200.kx.partial" is
            // reported as scratch.
            if (!name.starts_with("Zodozozo.sqlite") && !(name.starts_with("backup_") && name.ends_with(".kx")))
                scratch.push_back("Library/" + name);
        }
        for (const auto& name : folder(CommonTools::applicationDocumentsDirectory())) {
            // Stricter than for Library: a live store or its log in Documents counts as scratch
            // here, as does anything else that is not a finished daily copy.
            if (!(name.starts_with("autobackup_") && name.ends_with(".kx")))
                scratch.push_back("Documents/" + name);
        }
        return scratch;
    }

    static std::uint32_t fileMode(const std::string& path)
    {
        struct stat info { };
        // The mask drops the file type and keeps the permission bits. A file that cannot be
        // examined reads as 0, which no test expects, so a missing file fails the comparison too.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    }

    std::vector<std::string> libraryStoreFiles()
    {
        std::vector<std::string> names;
        // Other unexpected names are kept in the list, so comparing it with an exact list also
        // proves that nothing extra was left behind.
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

// The store is built in three moves: open it so that the save stays in the log, copy file and log
// while it is open, then put the copies in place of the original. Closing the original first could
// fold the log into the main file, and the test would no longer show that the log travels along.
TEST_F(CoreDataToolsTest, AStoreLeftInDocumentsMovesToLibraryWithItsLog)
{
    EXPECT_FALSE(CoreDataTools::isDatabaseFileAvailable());
    auto open = makeStore(documents("Zodozozo.sqlite"), "Gammalt", "Zodozozo 2.model", true);
    // Copy the files as a crashed older version would have left them: the last save only in the log.
    fs::copy_file(documents("Zodozozo.sqlite"), documents("crashed.sqlite"));
    fs::copy_file(documents("Zodozozo.sqlite-wal"), documents("crashed.sqlite-wal"));
    (void)open->persistentStoreCoordinator()->removePersistentStore();
    // The closed original must go with its companion files before the copies take its name, or a
    // leftover of it could be read together with the copied store.
    CoreDataTools::removeStoreFiles(documents("Zodozozo.sqlite"));
    fs::rename(documents("crashed.sqlite"), documents("Zodozozo.sqlite"));
    fs::rename(documents("crashed.sqlite-wal"), documents("Zodozozo.sqlite-wal"));

    // This call does the move as well as giving the answer, so the checks of Documents have to
    // follow it.
    EXPECT_TRUE(CoreDataTools::isDatabaseFileAvailable());
    EXPECT_FALSE(fs::exists(documents("Zodozozo.sqlite")));
    EXPECT_FALSE(fs::exists(documents("Zodozozo.sqlite-wal")));
    // The account was in the log when the files were copied, so a count of 1 shows that the log
    // was moved and read with its store.
    EXPECT_EQ(mainContext()->countForFetchRequest(cd::FetchRequest("KxAccount")).value(), 1u);
    // A second call finds the store already in Library and must still answer yes.
    EXPECT_TRUE(CoreDataTools::isDatabaseFileAvailable());
}

// A snapshot is copied a step of pages at a time and asks before each step whether to go on: a
// large store is asked many times, and a stop ends the copy with nothing left behind.
TEST_F(CoreDataToolsTest, SnapshotIsCopiedInStepsAndAStopLeavesNoFile)
{
    makeStore(library("large.sqlite"), "Stor");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(library("large.sqlite").c_str(), &db), SQLITE_OK);
        // Some 2 MB of pages beside the account.
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE filler(b); INSERT INTO filler VALUES (zeroblob(2000000));", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    int asked = 0;
    // The callback answers true to stop. Here the counter goes 1, 2, 3 and is never below 0, so
    // the copy runs to its end and the callback does nothing but count.
    ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(library("large.sqlite"), library("whole.kx"), [&asked] { return ++asked < 0; }).ok());
    EXPECT_GT(asked, 3) << "the copy is not made in steps";
    EXPECT_EQ(accountTitles(library("whole.kx")), std::vector<std::string> { "Stor" });

    asked = 0;
    // The first question is answered with no (1 >= 2 is false) and the second with yes, so the
    // copy is stopped after it has begun and there is a partial file to clear away.
    auto stopped = CoreDataTools::copyStoreSnapshot(library("large.sqlite"), library("stopped.kx"), [&asked] { return ++asked >= 2; });
    ASSERT_FALSE(stopped.ok()) << "a stopped copy is reported as made";
    EXPECT_EQ(stopped.error().code(), CoreDataTools::kCopyCancelledError);
    // Exactly 2 means that the callback was not asked again after its yes.
    EXPECT_EQ(asked, 2) << "the copy went on after it was told to stop";
    EXPECT_FALSE(fs::exists(library("stopped.kx")));
    EXPECT_FALSE(fs::exists(library("stopped.kx.partial")));
    EXPECT_FALSE(fs::exists(library("stopped.kx.partial-journal")));
}

TEST_F(CoreDataToolsTest, SnapshotOfAnOpenStoreHoldsWhatItsLogHolds)
{
    auto open = makeStore(library("live.sqlite"), "I loggen", "Zodozozo 2.model", true);
    // Guards the point of the test: without a log beside the open store, a copy of the main file
    // alone would pass as well.
    ASSERT_TRUE(fs::exists(library("live.sqlite-wal")));
    ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(library("live.sqlite"), library("copy.kx")).ok());
    EXPECT_FALSE(fs::exists(library("copy.kx-wal")));
    EXPECT_FALSE(fs::exists(library("copy.kx.partial")));
    // The copy is one file: moved away alone, it still holds the account.
    fs::rename(library("copy.kx"), library("moved.sqlite"));
    EXPECT_EQ(accountTitles(library("moved.sqlite")), std::vector<std::string> { "I loggen" });

    // The target exists since the rename above, and its account was just read, so the refusal is
    // due to the name being taken.
    EXPECT_FALSE(CoreDataTools::copyStoreSnapshot(library("live.sqlite"), library("moved.sqlite")).ok()) << "never overwrites";
    // 5000 bytes of one letter have no SQLite header. The copy must fail on the source and leave
    // neither the target nor its partial file.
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
    // The argument true lists the daily copies alone; false, used further down, adds the other
    // store backup files of the folder.
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true), std::vector<std::string> { "autobackup_20261212_1200.kx" });
    EXPECT_EQ(accountTitles(documents("autobackup_20261212_1200.kx")), std::vector<std::string> { "Konto" });

    // Three hours move the clock from 12:00 to 15:00 on the same date. A second copy would get a
    // name of its own, so a size of 1 shows that the date was compared and not the file name.
    time.advance(3 * 3600);
    CoreDataTools::performAutobackup();
    EXPECT_EQ(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->size(), 1u) << "same date";

    // 12 January: the same day of the month, with no activation in between.
    time.advance(31 * 86400);
    // Both dates are the 12th. Remembering just the day of the month would take 12 January for 12
    // December and skip the copy; the recorded value is the whole date, 20261212.
    CoreDataTools::performAutobackup();
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true),
        (std::vector<std::string> { "autobackup_20270112_1500.kx", "autobackup_20261212_1200.kx" }));

    // Six copies, for 13 to 18 January. With 12 December, 12 January and the one made on the 19th
    // below, nine are made in all; the six newest, 14 to 19 January, remain.
    for (int day = 1; day <= 6; ++day) {
        time.advance(86400);
        CoreDataTools::performAutobackup();
    }
    // Neither name is a daily copy's. The capital extension also checks that store backup files
    // are recognised whatever the case of their letters.
    home.writeFile("Documents/OLD.KX", "mine");
    home.writeFile("Documents/backup_20200101_0000.kx", "mine");
    time.advance(86400);
    CoreDataTools::performAutobackup();
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(true),
        (std::vector<std::string> { "autobackup_20270119_1500.kx", "autobackup_20270118_1500.kx", "autobackup_20270117_1500.kx",
            "autobackup_20270116_1500.kx", "autobackup_20270115_1500.kx", "autobackup_20270114_1500.kx" }));
    // Eight names although six is the limit, since the limit applies to the daily copies alone.
    // The expected order is by name, descending and with case ignored: "old", "backup",
    // "autobackup". By byte value "OLD.KX" would come last.
    EXPECT_EQ(*CoreDataTools::getListOfBackupsInDocumentsDirectory(false),
        (std::vector<std::string> { "OLD.KX", "backup_20200101_0000.kx", "autobackup_20270119_1500.kx", "autobackup_20270118_1500.kx",
            "autobackup_20270117_1500.kx", "autobackup_20270116_1500.kx", "autobackup_20270115_1500.kx", "autobackup_20270114_1500.kx" }))
        << "other store backup files count but are never removed";
}

TEST_F(CoreDataToolsTest, WhatInterruptedDailyCopiesLeftGoesAtTheNextCopy)
{
    makeStore(CoreDataTools::databaseFilePath(), "Konto");
    // Partial files of two earlier dates, with the journal and log files SQLite can leave beside
    // them. Their names differ from today's copy, so clearing just the target's own partial file
    // would not remove them.
    for (const char* name : { "autobackup_20261210_0800.kx.partial", "autobackup_20261210_0800.kx.partial-journal",
             "autobackup_20261211_0900.kx.partial", "autobackup_20261211_0900.kx.partial-wal" })
        home.writeFile(std::string("Documents/") + name, std::string(4096, 'p'));
    home.writeFile("Documents/autobackup_20261209_0700.kx", "a finished copy");
    // A partial file without the daily copy's prefix belongs to someone else and must survive.
    home.writeFile("Documents/mine.kx.partial", "not ours");

    CoreDataTools::performAutobackup();
    // The whole folder is compared, which shows at once that the four leftovers went, that the
    // finished older copy stayed and that today's was made.
    EXPECT_EQ(folder(CommonTools::applicationDocumentsDirectory()),
        (std::vector<std::string> { "autobackup_20261209_0700.kx", "autobackup_20261212_1200.kx", "mine.kx.partial" }));
}

// The day is recorded after a copy has succeeded. Recording it before the attempt would make the
// second activation, on the same virtual date, skip the copy.
TEST_F(CoreDataToolsTest, AFailedDailyCopyIsTriedAgainAtTheNextActivation)
{
    home.writeFile("Library/Zodozozo.sqlite", std::string(5000, 'x'));
    CoreDataTools::performAutobackup();
    EXPECT_TRUE(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->empty());
    EXPECT_TRUE(defaults().objectForKey("dailyBackupDay").isNull());

    // The unreadable file must be gone before makeStore, which would otherwise try to open it as a
    // store.
    CoreDataTools::removeStoreFiles(CoreDataTools::databaseFilePath());
    makeStore(CoreDataTools::databaseFilePath(), "Konto");
    CoreDataTools::performAutobackup();
    EXPECT_EQ(CoreDataTools::getListOfBackupsInDocumentsDirectory(true)->size(), 1u);
    // The date is kept as one integer, year, month and day in that order: 12 December 2026 is
    // 20261212.
    EXPECT_EQ(defaults().integerForKey("dailyBackupDay"), 20261212);
}

TEST_F(CoreDataToolsTest, RestoreWithoutADownloadChangesNothing)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    auto before = libraryStoreFiles();
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), before);
}

// Three kinds of bad download go through the same restore: text that is no database, an empty
// file, and a valid store whose model does not fit. The live store is made once and must outlast
// all three.
TEST_F(CoreDataToolsTest, RestoreRefusesADownloadThisModelCannotOpen)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    // Not a store at all, or nothing that would open as more than a new, empty one.
    for (const std::string& contents : { std::string("<html>503</html>"), std::string() }) {
        // SQLite opens a file of no length as a new, empty database, so opening without an error
        // is not enough to accept a download.
        SCOPED_TRACE(contents.empty() ? "an empty file" : contents);
        home.writeFile("Library/Expenses_temp.sqlite", contents);
        EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
        // The refused download goes with the restore; the live store stays as it was.
        EXPECT_EQ(libraryStoreFiles(), std::vector<std::string> { "Zodozozo.sqlite" });
    }

    // A store whose amounts are texts: no inferred mapping reaches the current model.
    auto foreign = cd::ManagedObjectModel::parse("entity Expense\n    attribute amount string\n", "Foreign 1");
    ASSERT_TRUE(foreign.ok());
    auto context = openStore(foreign.value(), CoreDataTools::databaseTemporaryFilePath());
    context->insertNewObjectForEntityForName("Expense")->setValue(ns::Value("tio kronor"), "amount");
    ASSERT_TRUE(context->save().ok());
    (void)context->persistentStoreCoordinator()->removePersistentStore();
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    // The list holds no "backup_..." name, so the live store was not moved aside and back: the
    // refusal came before the swap.
    EXPECT_EQ(libraryStoreFiles(), std::vector<std::string> { "Zodozozo.sqlite" });
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Live" });
}

// A backup that a later release made is refused before the swap: migrated down to this model it
// would lose what this model does not know. The live store stays as it was.
TEST_F(CoreDataToolsTest, RestoreRefusesABackupOfALaterVersionBeforeTheSwap)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    support::makeLaterVersionStore(CoreDataTools::databaseTemporaryFilePath());
    auto restored = CoreDataTools::restoreDatabase();
    ASSERT_FALSE(restored.ok());
    // The code tells this refusal apart from a damaged or unreadable download, which would also
    // make the result fail.
    EXPECT_EQ(restored.error().code(), cd::kMigrationMissingSourceModelCode);
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite" })) << "the refused download goes too";
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Live" });
}

TEST_F(CoreDataToolsTest, RestoreSwapsInADownloadOfAnOlderVersion)
{
    makeStore(CoreDataTools::databaseFilePath(), "Live");
    // Written with the version 1 model, so this restore has to migrate the download and not just
    // rename files.
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup", "Zodozozo 1.model");
    ASSERT_TRUE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx" }));
    EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Live" });
    // Asked before the titles are read, because accountTitles opens the store with the current
    // model and so could hide a missing migration.
    EXPECT_TRUE(delegate->isDatabaseCompatible(CoreDataTools::databaseFilePath())) << "migrated before it went live";
    EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { "Backup" });

    // With no restore file waiting, activation has nothing to do and must leave the folder as it
    // is.
    CoreDataTools::activateRestoredDatabase();
    EXPECT_EQ(libraryStoreFiles(), (std::vector<std::string> { "Zodozozo.sqlite", "backup_20261212_1200.kx" }));
}

// A restore file from earlier is in the way of the new one, so the restore moves two stores aside
// in the same virtual minute. The leftover goes first and takes the plain name; the live store
// follows and gets "_2". Without the suffix the second move would hit the first one's name and one
// of the two stores would be lost.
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

// The live store is laid out as after a crash, with its last save in the log alone. That log must
// follow the store to its backup name: left behind, it would cost the backup its account and lie
// beside a restored store it does not belong to.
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

// A restore replaces a live store and does not create a first one. It fails here and the download
// is still used up, so the folder ends empty.
TEST_F(CoreDataToolsTest, RestoreWithoutALiveStoreMakesNoneAndDropsTheDownload)
{
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Backup");
    EXPECT_FALSE(CoreDataTools::restoreDatabase().ok());
    EXPECT_EQ(libraryStoreFiles(), std::vector<std::string> {});
}

// A restore killed at each of its file steps and syncs, then a start: the live store is the old
// one or the restored one, whole, never missing and never empty; and the replaced one is kept.
TEST_F(CoreDataToolsTest, ARestoreKilledAtAnyStepLeavesTheOldStoreOrTheNewOne)
{
    // The current version takes the path without a migration, version 1 the one with it; the steps
    // at which a kill can fall differ between them.
    for (const char* version : { "Zodozozo 2.model", "Zodozozo 1.model" }) {
        SCOPED_TRACE(std::string("a backup of ") + version);
        auto prepare = [&] {
            // Uses the plain folder listing rather than libraryStoreFiles, which hides the
            // clean-close markers; a marker from the run before must not stay beside the new
            // stores.
            for (const auto& name : folder(CommonTools::applicationLibraryDirectory())) {
                if (name != "Preferences")
                    fs::remove(library(name));
            }
            makeStore(CoreDataTools::databaseFilePath(), "Gammal");
            makeStore(CoreDataTools::databaseTemporaryFilePath(), "Ny", version);
        };
        auto restore = [] { return CoreDataTools::restoreDatabase().ok() ? 0 : 1; };
        prepare();
        // Step 0 means no kill. This run proves that the restore succeeds from this layout, and
        // its step count gives the range for the kill points below.
        auto whole = support::runKilledAt(0, restore, false);
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitStatus, 0);
        for (int at : support::killPoints(whole.steps, 40)) {
            SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
            // The run before may have moved, replaced or removed both stores, so the layout is
            // rebuilt for each kill point.
            prepare();
            ASSERT_TRUE(support::runKilledAt(at, restore, false).killed);

            // Plays the next start. It comes before the checks because leftovers right after the
            // kill are allowed; what counts is what remains after the cleanup.
            CoreDataTools::cleanUpAtStart();
            EXPECT_EQ(scratchFiles(), std::vector<std::string> {});
            ASSERT_TRUE(CoreDataTools::isDatabaseFileAvailable());
            auto titles = accountTitles(CoreDataTools::databaseFilePath());
            // Each list has exactly one title, so an empty store, or one holding both accounts,
            // fails as well.
            EXPECT_TRUE(titles == std::vector<std::string> { "Gammal" } || titles == std::vector<std::string> { "Ny" })
                << "the live store holds " << titles.size() << " accounts";
            // If the old store is still live there is nothing more to find. Once the new one is
            // live, the old one must be under its backup name, or the user's data would be gone.
            if (titles == std::vector<std::string> { "Ny" }) {
                EXPECT_EQ(accountTitles(library("backup_20261212_1200.kx")), std::vector<std::string> { "Gammal" })
                    << "the replaced store is kept";
            }
        }
    }
}

// Copies of the store made while a backup or a restore runs, killed at each of their file steps
// and syncs, then a start: nothing but the live store and the finished copies is left.
TEST_F(CoreDataToolsTest, AnInterruptedBackupOrRestoreLeavesNoScratchFileAfterTheNextStart)
{
    struct Case {
        const char* name;
        std::function<bool()> work;
    };
    const Case cases[] = {
        { "the upload copy",
            [] { return CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), CoreDataTools::uploadCopyFilePath()).ok(); } },
        { "the daily copy",
            [] {
                // performAutobackup gives no result to pass on, so this case reports success
                // itself and is judged by the files left afterwards.
                CoreDataTools::performAutobackup();
                return true;
            } },
        // The application's restore keeps a copy of the live store until the restored one is open.
        { "the application's restore",
            [] {
                bool copied
                    = CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), CoreDataTools::databasePreviousFilePath()).ok();
                // Without the copy of the live store the restore is not attempted. The copy is
                // removed in either case, so a kill before that removal leaves it for the next
                // start to deal with.
                bool restored = copied && CoreDataTools::restoreDatabase().ok();
                CoreDataTools::removeStoreFiles(CoreDataTools::databasePreviousFilePath());
                return restored;
            } },
    };
    auto prepare = [&] {
        // Both folders are emptied because the daily copy writes to Documents while the other two
        // cases work in Library.
        for (const auto& where : { CommonTools::applicationLibraryDirectory(), CommonTools::applicationDocumentsDirectory() }) {
            for (const auto& entry : fs::directory_iterator(where)) {
                if (entry.path().filename() != "Preferences")
                    fs::remove(entry.path());
            }
        }
        makeStore(CoreDataTools::databaseFilePath(), "Gammal");
        // The download is laid out for all three cases, though the restore alone uses it; after
        // the other two it is one more leftover for the start to clear.
        makeStore(CoreDataTools::databaseTemporaryFilePath(), "Ny");
        // The day's copy is due again (a finished run recorded it in the settings on disk).
        defaults().removeObjectForKey("dailyBackupDay");
        (void)defaults().synchronize();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = [&] { return c.work() ? 0 : 1; };
        prepare();
        auto whole = support::runKilledAt(0, work);
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitStatus, 0);
        for (int at : support::killPoints(whole.steps, 25)) {
            SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(whole.steps));
            prepare();
            ASSERT_TRUE(support::runKilledAt(at, work).killed);

            CoreDataTools::cleanUpAtStart();
            EXPECT_EQ(scratchFiles(), std::vector<std::string> {});
            auto titles = accountTitles(CoreDataTools::databaseFilePath());
            // The check is shared by the cases: whichever copy was interrupted, one whole store
            // must be live.
            EXPECT_TRUE(titles == std::vector<std::string> { "Gammal" } || titles == std::vector<std::string> { "Ny" });
        }
    }
}

// What interrupted transfers left in Library goes at the start, unless it is all that is left of
// the user's store; of the replaced stores the ten newest stay, and files that are not the
// store's are left alone.
TEST_F(CoreDataToolsTest, AStartClearsWhatInterruptedTransfersLeftAndKeepsTenReplacedStores)
{
    struct Case {
        const char* name;
        std::vector<std::string> stores; // in Library, each holding an account named after it
        std::vector<std::string> files; // in Library, other contents
        std::vector<std::string> after;
        const char* live; // whose account the live store holds afterwards
    };
    std::vector<std::string> replaced;
    // Eleven dates and a second name for the 11th make twelve replaced stores, two more than are
    // kept. The days are padded to two digits, as in the names CoreDataTools makes.
    for (int day = 1; day <= 11; ++day)
        replaced.push_back("backup_202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_1200.kx");
    replaced.push_back("backup_20261211_1200_2.kx");
    // Adds the replaced stores from the given day on. From day 3 that is nine dates and the extra
    // "_2" name, ten in all; from day 5 it is eight. The result is sorted to match the folder
    // listing.
    auto withReplaced = [&](std::vector<std::string> names, std::size_t fromDay) {
        names.insert(names.end(), replaced.begin() + static_cast<std::ptrdiff_t>(fromDay - 1), replaced.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    // In the first case "backup_mine.kx" stays because it has no date and so is not a replaced
    // store. In the last, four names of 1 December and eight later ones make twelve; the plain
    // name and "_2" are the oldest. Sorted as text, "_10" would come before "_2" and the wrong
    // file would go, so the suffix has to be compared as a number.
    const Case cases[] = {
        { "beside a live store, every scratch file goes", { "Zodozozo.sqlite", "Expenses_restore.sqlite", "Expenses_previous.sqlite" },
            { ".Expenses_temp.sqlite.download-Ab12Cd", ".Expenses_temp.sqlite.download-x9Y8z7", "Expenses_temp.sqlite",
                "Expenses_temp.sqlite-wal", "temp_backup.kx", "temp_backup.kx.partial", "temp_backup.kx.partial-journal",
                "Expenses_restore.sqlite-wal", "Expenses_previous.sqlite.partial", "Expenses_restore.sqlite.partial-journal", "notes.txt",
                "backup_mine.kx" },
            { "Zodozozo.sqlite", "backup_mine.kx", "notes.txt" }, "Zodozozo.sqlite" },
        { "without one, the earlier store comes back first", { "Expenses_previous.sqlite", "Expenses_restore.sqlite" },
            { "temp_backup.kx" }, { "Zodozozo.sqlite" }, "Expenses_previous.sqlite" },
        { "twelve replaced stores: the two oldest go", { "Zodozozo.sqlite" }, replaced, withReplaced({ "Zodozozo.sqlite" }, 3),
            "Zodozozo.sqlite" },
        { "ten replaced stores all stay", { "Zodozozo.sqlite" }, std::vector<std::string>(replaced.begin() + 2, replaced.end()),
            withReplaced({ "Zodozozo.sqlite" }, 3), "Zodozozo.sqlite" },
        // Names made in one minute count up: _2 came after the plain name, _10 after _9.
        { "twelve replaced stores, four from one minute: its plain name and _2 go", { "Zodozozo.sqlite" },
            withReplaced(
                { "backup_20261201_1200.kx", "backup_20261201_1200_10.kx", "backup_20261201_1200_9.kx", "backup_20261201_1200_2.kx" }, 5),
            withReplaced({ "Zodozozo.sqlite", "backup_20261201_1200_10.kx", "backup_20261201_1200_9.kx" }, 5), "Zodozozo.sqlite" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : libraryStoreFiles())
            fs::remove(library(name));
        // Each store's account is titled with its own file name, so the live store tells
        // afterwards which file it came from.
        for (const auto& name : c.stores)
            makeStore(library(name), name);
        // The contents are a single letter and no store, so what happens to these files must
        // follow from their names.
        for (const auto& name : c.files)
            home.writeFile("Library/" + name, "x");
        CoreDataTools::cleanUpAtStart();
        EXPECT_EQ(libraryStoreFiles(), c.after);
        EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), std::vector<std::string> { c.live });
    }
}

// Files of the user's data and the home's folders that earlier builds made readable by others are
// narrowed at the start; the user's own files in Documents stay as they are.
TEST_F(CoreDataToolsTest, AStartNarrowsEveryStoreFileToItsOwner)
{
    const char* folders[] = { "Library", "Documents", "tmp" };
    for (const char* folder : folders) {
        std::filesystem::create_directories(home / folder);
        // The mode is set explicitly because a folder made under a strict umask could be narrow
        // already, and the test would then prove nothing.
        ASSERT_EQ(::chmod((home / folder).c_str(), 0755), 0);
    }
    struct Case {
        const char* file;
        std::uint32_t after;
    };
    // The files in Documents differ by kind: store backups, whatever the case of their extension,
    // and companions of a store are narrowed, while the import file keeps 0644.
    const Case cases[] = {
        { "Library/Zodozozo.sqlite", 0600 },
        { "Library/Zodozozo.sqlite-wal", 0600 },
        { "Library/backup_20261201_1200.kx", 0600 },
        { "Documents/autobackup_20261210_0800.kx", 0600 },
        { "Documents/OLD.KX", 0600 },
        { "Documents/Zodozozo.sqlite-shm", 0600 },
        { "Documents/import.xml", 0644 },
    };
    for (const auto& c : cases) {
        home.writeFile(c.file, "x");
        // Set after writing, since the mode a file is created with depends on the umask of the
        // process.
        ASSERT_EQ(::chmod((home / c.file).c_str(), 0644), 0);
    }
    CoreDataTools::cleanUpAtStart();
    for (const auto& c : cases)
        EXPECT_EQ(fileMode((home / c.file).string()), c.after) << c.file;
    for (const char* folder : folders)
        EXPECT_EQ(fileMode((home / folder).string()), 0700u) << folder;
}

// Whatever the umask lets through, every copy of the store is its owner's only: the store, the
// daily copy, the upload copy, and after a restore the restored store and the replaced one.
TEST_F(CoreDataToolsTest, TheStoreAndEveryCopyOfItAreTheirOwnersOnly)
{
    // With 022 a file created with the usual 0666 ends up as 0644, readable by all. A copy made
    // without a mode of its own therefore shows in the checks.
    const mode_t previousMask = ::umask(022);
    makeStore(CoreDataTools::databaseFilePath(), "Gammal");
    CoreDataTools::performAutobackup();
    ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), CoreDataTools::uploadCopyFilePath()).ok());
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Ny");
    ASSERT_TRUE(CoreDataTools::restoreDatabase().ok());
    ::umask(previousMask);
    // After the restore the live path holds the former download and the backup name the former
    // live store, so both sides of the swap are covered.
    for (const auto& path : { CoreDataTools::databaseFilePath(), documents("autobackup_20261212_1200.kx"),
             CoreDataTools::uploadCopyFilePath(), library("backup_20261212_1200.kx") })
        EXPECT_EQ(fileMode(path), 0600u) << path;
}

// Covers a restore that stopped between moving the old store away and putting the new one in. The
// earlier store wins over the restore file when both are there.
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
        // removeStoreFiles is given each listed name, so a store from the case before cannot leave
        // companion files beside one made under the same name.
        for (const auto& name : libraryStoreFiles())
            CoreDataTools::removeStoreFiles(library(name));
        for (const char* name : c.stores)
            makeStore(library(name), name);
        // The question itself performs the repair, without cleanUpAtStart, so code that only asks
        // for the store also gets it back.
        ASSERT_TRUE(CoreDataTools::isDatabaseFileAvailable());
        EXPECT_EQ(accountTitles(CoreDataTools::databaseFilePath()), c.liveAccounts);
    }
}

// Activation must not replace a live store. It leaves both files where they are, so the restored
// data is not lost either.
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
    // The setting holds an explicit false at this point, not the null that an absent key gives.
    EXPECT_EQ(defaults().objectForKey("iCloudActive"), ns::Value(false));
    CoreDataTools::setDBisIniCloud(true);
    EXPECT_TRUE(CoreDataTools::isDBIniCloud());
}

} // namespace
