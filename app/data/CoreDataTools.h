#pragma once

#include <foundation/Error.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cd {
class ManagedObjectModel;
}

// Where the store files lie and how they are copied and swapped: the live store, the download
// target of a cloud backup, the restore file waiting to become the live store, the replaced
// stores ("backup_<stamp>.kx" in Library) and the daily automatic copies ("autobackup_<stamp>.kx"
// in Documents). Class methods only; its one piece of state is the preference
// "dailyBackupDay". Runs with the store closed (activation, restore), on the main thread or the
// migration thread; nothing here is coordinated with an open store.
//
// Every file holding the user's data is its owner's only (0600), whatever the folders allow.
//
// Every ".kx" file is a consistent, self-contained snapshot of a store: copies are made with
// SQLite's backup API (never by copying bytes of a file that may be mid-write, and never leaving a
// write-ahead log behind), and a store is checkpointed before it is moved aside.
class CoreDataTools {
public:
    CoreDataTools() = delete;

    [[nodiscard]] static std::string databaseFilePath(); // Library/Zodozozo.sqlite
    [[nodiscard]] static std::string databaseRestoreFilePath(); // Library/Expenses_restore.sqlite
    [[nodiscard]] static std::string databaseTemporaryFilePath(); // Library/Expenses_temp.sqlite
    // Library/Expenses_previous.sqlite: the copy of the live store that the application's restore
    // keeps until the restored store has opened.
    [[nodiscard]] static std::string databasePreviousFilePath();
    // Library/temp_backup.kx: the snapshot of the store that a cloud backup uploads.
    static constexpr const char* kUploadCopyName = "temp_backup.kx";
    [[nodiscard]] static std::string uploadCopyFilePath();
    // The replaced stores ("backup_<stamp>.kx") kept in Library; older ones go.
    static constexpr std::size_t kReplacedStoresKept = 10;
    // Library/backup_<yyyyMMdd_HHmm>.kx for the current minute.
    [[nodiscard]] static std::string temporaryBackupURL();
    // Documents/autobackup_<yyyyMMdd_HHmm>.kx for the current minute.
    [[nodiscard]] static std::string temporaryBackupURLDocuments();

    // Whether a live store exists, after finishing an interrupted restore (finishInterruptedRestore)
    // and moving a store that older versions kept in Documents to Library (with its companion
    // files). Run at every start before anything else touches the store.
    [[nodiscard]] static bool isDatabaseFileAvailable();
    // Once, when the application starts, before anything opens the store or starts a transfer
    // (so no operation can own a file yet): finishes an interrupted restore
    // (finishInterruptedRestore); removes what interrupted backups, restores and downloads left
    // (the download target and the cloud client's partial downloads of it, the upload copy,
    // interrupted snapshots, interrupted daily copies, and beside a live store the restore file
    // and the previous-store copy); keeps the newest kReplacedStoresKept replaced stores; and
    // narrows every store file in Library and Documents to its owner (0600).
    static void cleanUpAtStart();
    // When the live store's place is empty but a restore left its files: puts the earlier store
    // back (the previous-store copy), or else moves the restore file into place.
    static void finishInterruptedRestore();

    // Replaces the live store with the downloaded backup, the stack being closed. The download is
    // copied to the restore file, which is migrated when `model` (the bundle's model when null)
    // is newer than the backup and checked whole; only then does one rename put it in the live
    // store's place, so that a kill at any moment leaves the old store or the new one. The
    // replaced store stays under a unique "backup_<stamp>[_n].kx" name, as does a leftover
    // restore file. Any failure leaves the live store in its place and the download where it
    // was, and is reported (and logged).
    [[nodiscard]] static ns::Status restoreDatabase(std::shared_ptr<cd::ManagedObjectModel> model = nullptr);
    // Moves the restore file into the live store's place when that place is free.
    static void activateRestoredDatabase();

    // The daily automatic copy: at most one per calendar date (the full date, kept in
    // "dailyBackupDay" as yyyymmdd), then the six newest automatic copies are kept. What earlier
    // interrupted copies left ("autobackup_<stamp>.kx.partial" and its companions) goes first.
    static void performAutobackup();
    // Store backup files in Documents (extension "kx" in any case), newest first; with
    // `automaticOnly` only those whose name begins with "autobackup_". nullopt when the folder
    // cannot be read.
    [[nodiscard]] static std::optional<std::vector<std::string>> getListOfBackupsInDocumentsDirectory(bool automaticOnly);

    // A consistent copy of the store at `source` (with what its write-ahead log holds) as a
    // single self-contained file at `destination`, which must not exist. The source may be open
    // elsewhere. Copied a step of pages at a time; `cancelled`, asked before each step, stops it
    // (the error kCopyCancelledError). On failure or stop nothing is left at the destination.
    static constexpr std::int64_t kCopyCancelledError = 3072;
    [[nodiscard]] static ns::Status copyStoreSnapshot(const std::string& source, const std::string& destination,
        const std::function<bool()>& cancelled = {});
    // Folds a store's write-ahead log into the store file, so that the file alone holds the store
    // (only possible while no other connection has it open). Succeeds when there is no log.
    [[nodiscard]] static ns::Status checkpointStoreFile(const std::string& path);
    // Moves a store file together with its companion files (-wal, -shm, -journal); all or none.
    [[nodiscard]] static ns::Status moveStoreFiles(const std::string& source, const std::string& destination);
    // Removes a store file and its companions.
    static void removeStoreFiles(const std::string& path);

    // iCloud is never available on this platform; the flag is kept for the start-up code.
    static void setDBisIniCloud(bool inCloud);
    [[nodiscard]] static bool isDBIniCloud();
    [[nodiscard]] static bool isiCloudAvailable() { return false; }
    [[nodiscard]] static std::string getContentNameKey() { return "com.velmara.ulvenka.store"; }

private:
    // `folder`/`prefix`<stamp>.kx, or with "_2", "_3", ... before the extension when that name
    // is taken.
    [[nodiscard]] static std::string uniqueBackupPath(const std::string& folder, const std::string& prefix);
    // Copies the download to the restore file, migrates it and checks it whole.
    [[nodiscard]] static ns::Status prepareRestoreFile(const std::string& download, const std::string& restore,
        const std::shared_ptr<cd::ManagedObjectModel>& model);
    // Removes what interrupted daily copies left in Documents.
    static void removeInterruptedAutobackups();
    // Removes all but the newest kReplacedStoresKept replaced stores in Library.
    static void pruneReplacedStores();
    // Takes the group's and others' permissions off Library, Documents and tmp, Library's files
    // and folders, and the store files in Documents.
    static void restrictStoreFilesToOwner();
};
