#include <data/CoreDataTools.h>

#include <coredata/FileSteps.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/Date.h>
#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <foundation/StringUtils.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

constexpr const char* kStoreName = "Zodozozo.sqlite";
constexpr const char* kRestoreName = "Expenses_restore.sqlite";
constexpr const char* kDownloadName = "Expenses_temp.sqlite";
constexpr const char* kPreviousName = "Expenses_previous.sqlite";
constexpr const char* kBackupPrefix = "backup_";
constexpr const char* kAutobackupPrefix = "autobackup_";
constexpr const char* kDailyBackupDay = "dailyBackupDay";
constexpr const char* kICloudActive = "iCloudActive";
constexpr std::size_t kAutobackupsKept = 6;
constexpr std::array<const char*, 3> kCompanionSuffixes { "-wal", "-shm", "-journal" };

ns::FileManager& files() { return ns::FileManager::defaultManager(); }

// Every failure of this file's own making goes through here.
ns::Error storeFileError(std::int64_t code, const std::string& description, const std::string& path)
{
    ns::Value::Dictionary userInfo;
    userInfo.set(ns::Error::kFilePathKey, path);
    return ns::Error::make(ns::kCocoaErrorDomain, code, description, std::move(userInfo));
}

ns::Error sqliteError(sqlite3* db, const std::string& what, const std::string& path)
{
    // A disk that is full, read-only or forbidden is said as such, about the file it refused.
    if (auto refused = cd::fileSystemRefusal(db, what, path))
        return *refused;
    std::string message = what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    return storeFileError(ns::FileManager::kFileReadUnknownError, message, path);
}

// Pages copied per step of a snapshot: a step holds the source's read lock, and the copy asks
// between two steps whether it is still wanted.
constexpr int kSnapshotPagesPerStep = 128;

// SQLite's own backup loop: a step of pages at a time, a short pause while the source is locked
// by a writer, and a stop when `cancelled` says so. Pages the source changes meanwhile through
// another connection make SQLite start the copy over, so what it ends with is one consistent
// state of the store.
ns::Status copyPages(sqlite3* from, sqlite3* to, const std::string& source, const std::function<bool()>& cancelled)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqliteError(to, "Cannot copy the store", source);
    int step = SQLITE_OK;
    bool stopped = false;
    while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED) {
        if (cancelled && cancelled()) {
            stopped = true;
            break;
        }
        step = sqlite3_backup_step(backup, kSnapshotPagesPerStep);
        if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
            sqlite3_sleep(10);
    }
    sqlite3_backup_finish(backup);
    if (stopped)
        return storeFileError(CoreDataTools::kCopyCancelledError, "The copy was stopped", source);
    if (step != SQLITE_DONE)
        return sqliteError(to, "Cannot copy the store", source);
    return {};
}

// Owns a connection; closing it makes SQLite checkpoint and remove the write-ahead log when this
// was the last connection to the file.
struct Connection {
    sqlite3* db { nullptr };
    ~Connection()
    {
        if (db)
            sqlite3_close_v2(db);
    }
};

// Removes, when it ends, what looking at a store made beside it
// (PersistentStoreCoordinator::removeCompanionsMadeSince).
struct StoreLook {
    std::string path;
    cd::PersistentStoreCoordinator::Companions before;
    ~StoreLook() { cd::PersistentStoreCoordinator::removeCompanionsMadeSince(path, before); }
};

int todayAsNumber()
{
    auto calendar = ns::Calendar::gregorian();
    auto c = calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day, ns::Date::now());
    return c.year().value_or(0) * 10000 + c.month().value_or(0) * 100 + c.day().value_or(0);
}

bool isReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

ns::Error posixError(const std::string& what, const std::string& path)
{
    return storeFileError(ns::FileManager::kFileWriteUnknownError, what + ": " + std::strerror(errno), path);
}

// Makes renames and links in the folder of `path` survive a power loss as well as a kill.
void syncFolderOf(const std::string& path)
{
    int fd = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// What a copy interrupted by a kill leaves in Documents: "autobackup_<stamp>.kx.partial" and its
// companions. Nothing else writes these names.
bool isInterruptedAutobackup(const std::string& name)
{
    return name.starts_with(kAutobackupPrefix) && name.find(".kx.partial") != std::string::npos;
}

// The cloud client downloads into ".<target>.download-XXXXXX" beside the target and renames the
// file when it is whole; a kill leaves it behind.
bool isPartialDownload(const std::string& name) { return name.starts_with(std::string(".") + kDownloadName + ".download-"); }

// The order of a replaced store's name, "backup_<yyyyMMdd_HHmm>[_<n>].kx" (n from 2 when a
// minute held several): the stamp, then n. nullopt for any other name.
std::optional<std::pair<std::string, int>> replacedStoreOrder(const std::string& name)
{
    constexpr std::size_t kStampLength = 13; // yyyyMMdd_HHmm
    const std::string prefix = kBackupPrefix;
    if (!name.starts_with(prefix) || !name.ends_with(".kx") || name.size() < prefix.size() + kStampLength + 3)
        return std::nullopt;
    auto stamp = name.substr(prefix.size(), kStampLength);
    auto rest = name.substr(prefix.size() + kStampLength, name.size() - prefix.size() - kStampLength - 3);
    if (rest.empty())
        return std::pair { stamp, 1 };
    if (rest.size() < 2 || rest[0] != '_' || !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::pair { stamp, std::atoi(rest.c_str() + 1) };
}

// What holds the user's data in Documents: store backup files (".kx" in any case), a store
// that older versions kept there, and interrupted daily copies. The folder holds the user's own
// files as well, which stay as they are.
bool isStoreFileInDocuments(const std::string& name)
{
    auto dot = name.rfind('.');
    return (dot != std::string::npos && ns::lowercase(name.substr(dot + 1)) == "kx") || name.starts_with(kStoreName)
        || isInterruptedAutobackup(name);
}

// Applies `act` to the path of every entry of `folder` whose name `matches`, logging each
// failure; an unreadable folder has no entries.
void forEachFileNamed(const std::string& folder, bool (*matches)(const std::string&),
    const std::function<ns::Status(const std::string& path)>& act)
{
    auto names = files().contentsOfDirectoryAtPath(folder);
    if (!names.ok())
        return;
    for (const auto& name : names.value()) {
        if (!matches(name))
            continue;
        if (auto done = act(folder + "/" + name); !done.ok())
            CommonTools::logError(done.error());
    }
}

} // namespace

std::string CoreDataTools::databaseFilePath() { return CommonTools::applicationLibraryDirectory() + "/" + kStoreName; }

std::string CoreDataTools::databaseRestoreFilePath() { return CommonTools::applicationLibraryDirectory() + "/" + kRestoreName; }

std::string CoreDataTools::databaseTemporaryFilePath() { return CommonTools::applicationLibraryDirectory() + "/" + kDownloadName; }

std::string CoreDataTools::databasePreviousFilePath() { return CommonTools::applicationLibraryDirectory() + "/" + kPreviousName; }

std::string CoreDataTools::uploadCopyFilePath() { return CommonTools::applicationLibraryDirectory() + "/" + kUploadCopyName; }

std::string CoreDataTools::temporaryBackupURL()
{
    return CommonTools::applicationLibraryDirectory() + "/" + kBackupPrefix + CommonTools::stringTimeStamp(ns::Date::now()) + ".kx";
}

std::string CoreDataTools::temporaryBackupURLDocuments()
{
    return CommonTools::applicationDocumentsDirectory() + "/" + kAutobackupPrefix + CommonTools::stringTimeStamp(ns::Date::now()) + ".kx";
}

std::string CoreDataTools::uniqueBackupPath(const std::string& folder, const std::string& prefix)
{
    std::string stem = folder + "/" + prefix + CommonTools::stringTimeStamp(ns::Date::now());
    std::string path = stem + ".kx";
    for (int n = 2; files().fileExistsAtPath(path); ++n)
        path = stem + "_" + std::to_string(n) + ".kx";
    return path;
}

bool CoreDataTools::isDatabaseFileAvailable()
{
    auto live = databaseFilePath();
    if (files().fileExistsAtPath(live))
        return true;
    finishInterruptedRestore();
    if (files().fileExistsAtPath(live))
        return true;
    auto old = CommonTools::applicationDocumentsDirectory() + "/" + kStoreName;
    if (!files().fileExistsAtPath(old))
        return false;
    auto moved = moveStoreFiles(old, live);
    if (!moved.ok())
        CommonTools::logError(moved.error());
    return moved.ok();
}

void CoreDataTools::cleanUpAtStart()
{
    finishInterruptedRestore();
    const bool hasLiveStore = files().fileExistsAtPath(databaseFilePath());
    const std::pair<std::string, bool> scratch[] = {
        { databaseTemporaryFilePath(), true },
        { uploadCopyFilePath(), true },
        // Without a live store, these are what is left of the user's data.
        { databaseRestoreFilePath(), hasLiveStore },
        { databasePreviousFilePath(), hasLiveStore },
    };
    for (const auto& [path, whole] : scratch) {
        if (whole)
            removeStoreFiles(path);
        removeStoreFiles(path + ".partial");
    }
    forEachFileNamed(CommonTools::applicationLibraryDirectory(), isPartialDownload,
        [](const std::string& path) { return files().removeItemAtPath(path); });
    removeInterruptedAutobackups();
    pruneReplacedStores();
    restrictStoreFilesToOwner();
}

void CoreDataTools::pruneReplacedStores()
{
    auto library = CommonTools::applicationLibraryDirectory();
    auto names = files().contentsOfDirectoryAtPath(library);
    if (!names.ok())
        return;
    std::vector<std::pair<std::pair<std::string, int>, std::string>> replaced;
    for (const auto& name : names.value()) {
        if (auto order = replacedStoreOrder(name))
            replaced.emplace_back(*order, name);
    }
    if (replaced.size() <= kReplacedStoresKept)
        return;
    std::sort(replaced.begin(), replaced.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t index = kReplacedStoresKept; index < replaced.size(); ++index)
        removeStoreFiles(library + "/" + replaced[index].second);
}

void CoreDataTools::restrictStoreFilesToOwner()
{
    auto narrow = [](const std::string& path) { return files().restrictToOwner(path); };
    // The folders themselves too: others may not even list the names of the backups, nor reach
    // the instance's lock and socket in tmp/.
    for (const auto& folder :
        { CommonTools::applicationLibraryDirectory(), CommonTools::applicationDocumentsDirectory(), ns::temporaryDirectory() }) {
        if (auto narrowed = narrow(folder); !narrowed.ok())
            CommonTools::logError(narrowed.error());
    }
    // Library holds nothing but the application's own files.
    forEachFileNamed(
        CommonTools::applicationLibraryDirectory(), [](const std::string&) { return true; }, narrow);
    forEachFileNamed(CommonTools::applicationDocumentsDirectory(), isStoreFileInDocuments, narrow);
}

void CoreDataTools::finishInterruptedRestore()
{
    // A restore never leaves the live store's place empty itself, but a process killed while a
    // failed restore put the earlier store back (or one of an older version of this program
    // killed in the middle of its restore) can. The earlier store is the one the user last saw
    // working; without it, the restore file is complete (it only gets its name when it is).
    if (files().fileExistsAtPath(databaseFilePath()))
        return;
    for (const auto& waiting : { databasePreviousFilePath(), databaseRestoreFilePath() }) {
        if (!files().fileExistsAtPath(waiting))
            continue;
        if (auto moved = moveStoreFiles(waiting, databaseFilePath()); !moved.ok())
            CommonTools::logError(moved.error());
        return;
    }
}

ns::Status CoreDataTools::prepareRestoreFile(const std::string& download, const std::string& restore,
    const std::shared_ptr<cd::ManagedObjectModel>& model)
{
    using Contents = cd::PersistentStoreCoordinator::StoreFileContents;
    switch (cd::PersistentStoreCoordinator::contentsOfStoreFile(download, *model)) {
    case Contents::NoStore:
        // A file without a single table would open as a new, empty store and replace the user's.
        return storeFileError(cd::kFileReadCorruptFileCode, "The download holds no store", download);
    case Contents::UnknownVersion:
        // A later version's backup: migrated down to this model it would lose what this model
        // does not know, so it is not restored at all.
        return storeFileError(cd::kMigrationMissingSourceModelCode, "The backup was made by a newer version of the model", download);
    case Contents::Current:
    case Contents::OlderVersion:
    case Contents::Unusable:
        // A damaged or foreign file fails the opening below and says so.
        break;
    }
    // A copy of its own (the download stays until the swap is done), in a single file; it gets
    // the restore file's name only when the copy is complete.
    if (auto copied = copyStoreSnapshot(download, restore); !copied.ok())
        return copied;
    // Opening it migrates a backup of an older model and checks it whole before the migration;
    // the full check after it covers the migration's own writes as well.
    auto coordinator = cd::PersistentStoreCoordinator::create(model);
    auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, restore,
        { { cd::kMigratePersistentStoresAutomaticallyOption, true }, { cd::kInferMappingModelAutomaticallyOption, true } });
    if (!added.ok())
        return added;
    auto checked = coordinator->integrityCheck();
    (void)coordinator->removePersistentStore();
    if (!checked.ok())
        return checked.error();
    if (checked.value() != "ok")
        return storeFileError(cd::kFileReadCorruptFileCode, "The backup is damaged: " + checked.value(), restore);
    // Closed with its log folded in: the file alone is the store.
    if (files().fileExistsAtPath(restore + "-wal"))
        return storeFileError(ns::FileManager::kFileWriteUnknownError, "The restored store was not closed", restore);
    return {};
}

ns::Status CoreDataTools::restoreDatabase(std::shared_ptr<cd::ManagedObjectModel> model)
{
    auto download = databaseTemporaryFilePath();
    // The download serves this one restore, whatever its outcome: a refused one (a file that is
    // no store, or one this build cannot take) is not left in Library until the next start.
    auto fail = [&download](ns::Error error) -> ns::Status {
        CommonTools::logError(error);
        removeStoreFiles(download);
        return error;
    };
    auto restore = databaseRestoreFilePath();
    auto live = databaseFilePath();
    auto library = CommonTools::applicationLibraryDirectory();

    if (!files().fileExistsAtPath(download))
        return storeFileError(ns::FileManager::kFileReadNoSuchFileError, "No downloaded backup to restore", download);
    if (!files().fileExistsAtPath(live))
        return fail(storeFileError(ns::FileManager::kFileReadNoSuchFileError, "No store to replace", live));
    if (!model) {
        auto loaded = ZerozaviVarIzizirer::loadManagedObjectModel();
        if (!loaded.ok())
            return fail(loaded.error());
        model = loaded.value();
    }
    if (files().fileExistsAtPath(restore)) {
        cd::fileStep("set aside a leftover restore file");
        if (auto moved = moveStoreFiles(restore, uniqueBackupPath(library, kBackupPrefix)); !moved.ok())
            return fail(moved.error());
    }
    if (auto prepared = prepareRestoreFile(download, restore, model); !prepared.ok()) {
        removeStoreFiles(restore);
        return fail(prepared.error());
    }

    // The swap. The live store stays in its place until one rename puts the restored store
    // there; a kill at any moment leaves the one or the other, whole.
    auto abandon = [&](ns::Error error) {
        removeStoreFiles(restore);
        return fail(std::move(error));
    };
    // The replaced store is kept as a single file; a log left by a crash is folded in first.
    if (auto folded = checkpointStoreFile(live); !folded.ok())
        return abandon(folded.error());
    auto kept = uniqueBackupPath(library, kBackupPrefix);
    cd::fileStep("keep the replaced store");
    if (::link(live.c_str(), kept.c_str()) != 0)
        return abandon(posixError("Cannot keep the replaced store", kept));
    // Nothing of the replaced store may stay beside the restored one: its log is empty after
    // the checkpoint, and its marker names another file.
    for (const char* suffix : { "-wal", "-shm", "-journal", cd::kClosedMarkerSuffix })
        ::unlink((live + suffix).c_str());
    cd::fileStep("swap in the restored store");
    if (::rename(restore.c_str(), live.c_str()) != 0) {
        auto error = posixError("Cannot put the restored store in place", live);
        ::unlink(kept.c_str());
        return abandon(std::move(error));
    }
    cd::fileStep("move the restored store's marker");
    ::rename((restore + cd::kClosedMarkerSuffix).c_str(), (live + cd::kClosedMarkerSuffix).c_str());
    syncFolderOf(live);
    cd::fileStep("remove the download");
    removeStoreFiles(download);
    pruneReplacedStores();
    return {};
}

void CoreDataTools::activateRestoredDatabase()
{
    auto restore = databaseRestoreFilePath();
    auto live = databaseFilePath();
    if (!files().fileExistsAtPath(restore) || files().fileExistsAtPath(live))
        return;
    if (auto moved = moveStoreFiles(restore, live); !moved.ok())
        CommonTools::logError(moved.error());
}

void CoreDataTools::performAutobackup()
{
    int today = todayAsNumber();
    if (CommonTools::getConfigurationIntegerValue(kDailyBackupDay) == today)
        return;
    auto live = databaseFilePath();
    if (!files().fileExistsAtPath(live) || !isReadable(live))
        return;
    removeInterruptedAutobackups();
    auto copy = temporaryBackupURLDocuments();
    if (!files().fileExistsAtPath(copy)) {
        if (auto copied = copyStoreSnapshot(live, copy); !copied.ok()) {
            // The date stays unrecorded, so the next activation tries again.
            CommonTools::logError(copied.error());
            return;
        }
    }
    CommonTools::storeConfigurationIntegerValue(kDailyBackupDay, today);

    auto names = getListOfBackupsInDocumentsDirectory(true);
    if (!names)
        return;
    auto documents = CommonTools::applicationDocumentsDirectory();
    for (std::size_t index = kAutobackupsKept; index < names->size(); ++index) {
        const auto& name = (*names)[index];
        auto path = documents + "/" + name;
        if (name.starts_with(kAutobackupPrefix) && files().fileExistsAtPath(path) && isReadable(path)) {
            if (auto removed = files().removeItemAtPath(path); !removed.ok())
                CommonTools::logError(removed.error());
        }
    }
}

void CoreDataTools::removeInterruptedAutobackups()
{
    forEachFileNamed(CommonTools::applicationDocumentsDirectory(), isInterruptedAutobackup,
        [](const std::string& path) { return files().removeItemAtPath(path); });
}

std::optional<std::vector<std::string>> CoreDataTools::getListOfBackupsInDocumentsDirectory(bool automaticOnly)
{
    auto names = files().contentsOfDirectoryAtPath(CommonTools::applicationDocumentsDirectory());
    if (!names.ok())
        return std::nullopt;
    std::vector<std::string> backups;
    for (const auto& name : names.value()) {
        auto dot = name.rfind('.');
        if (dot == std::string::npos || ns::lowercase(name.substr(dot + 1)) != "kx")
            continue;
        if (automaticOnly && !name.starts_with(kAutobackupPrefix))
            continue;
        backups.push_back(name);
    }
    // The stamps sort chronologically as text: newest first.
    std::stable_sort(backups.begin(), backups.end(),
        [](const std::string& a, const std::string& b) { return ns::caseInsensitiveCompare(a, b) == ns::ComparisonResult::Descending; });
    return backups;
}

ns::Status CoreDataTools::copyStoreSnapshot(const std::string& source, const std::string& destination,
    const std::function<bool()>& cancelled)
{
    if (!files().fileExistsAtPath(source))
        return storeFileError(ns::FileManager::kFileReadNoSuchFileError, "No store to copy", source);
    if (files().fileExistsAtPath(destination))
        return storeFileError(ns::FileManager::kFileWriteFileExistsError, "The copy's name is taken", destination);
    // Written under a scratch name beside the destination and renamed when complete, so that a
    // failed or interrupted copy never looks like a backup.
    auto scratch = destination + ".partial";
    removeStoreFiles(scratch);
    if (auto made = files().createPrivateFile(scratch); !made.ok())
        return made;
    ns::Status result;
    {
        // A source that SQLite could open for reading only (or could not read whole) keeps the
        // log and shared memory that reading it made; they go, after the connections.
        StoreLook look { source, cd::PersistentStoreCoordinator::companionsOf(source) };
        Connection from;
        Connection to;
        if (sqlite3_open_v2(source.c_str(), &from.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // A store we may only read can still be copied (without folding in a log).
            sqlite3_close_v2(from.db);
            from.db = nullptr;
            if (sqlite3_open_v2(source.c_str(), &from.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                return sqliteError(from.db, "Cannot open the store to copy", source);
        }
        sqlite3_busy_timeout(from.db, 5000);
        if (sqlite3_open_v2(scratch.c_str(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return sqliteError(to.db, "Cannot create the copy", scratch);
        result = copyPages(from.db, to.db, source, cancelled);
        // The copy is one file in rollback-journal mode: nothing beside it is needed to read it.
        if (result.ok() && sqlite3_exec(to.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
            result = sqliteError(to.db, "Cannot finish the copy", scratch);
    }
    if (result.ok())
        result = files().moveItemAtPath(scratch, destination);
    removeStoreFiles(scratch);
    return result;
}

ns::Status CoreDataTools::checkpointStoreFile(const std::string& path)
{
    if (!files().fileExistsAtPath(path + "-wal"))
        return {};
    {
        Connection connection;
        if (sqlite3_open_v2(path.c_str(), &connection.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return sqliteError(connection.db, "Cannot open the store", path);
        if (sqlite3_exec(connection.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqliteError(connection.db, "Cannot fold the log into the store", path);
    }
    if (files().fileExistsAtPath(path + "-wal"))
        return storeFileError(ns::FileManager::kFileWriteUnknownError, "The store is still open elsewhere", path);
    return {};
}

ns::Status CoreDataTools::moveStoreFiles(const std::string& source, const std::string& destination)
{
    if (!files().fileExistsAtPath(source))
        return storeFileError(ns::FileManager::kFileReadNoSuchFileError, "No store to move", source);
    for (const char* suffix : kCompanionSuffixes) {
        if (files().fileExistsAtPath(destination + suffix))
            return storeFileError(ns::FileManager::kFileWriteFileExistsError, "A store's companion file is in the way",
                destination + suffix);
    }
    // Companions first: a log must never be found beside a store it does not belong to.
    std::vector<const char*> moved;
    for (const char* suffix : kCompanionSuffixes) {
        if (!files().fileExistsAtPath(source + suffix))
            continue;
        auto status = files().moveItemAtPath(source + suffix, destination + suffix);
        if (!status.ok()) {
            for (const char* back : moved)
                (void)files().moveItemAtPath(destination + back, source + back);
            return status;
        }
        moved.push_back(suffix);
    }
    // A marker of a clean close names its file, which a move keeps: it may go along, and one
    // left at the destination names some other file.
    ::unlink((destination + cd::kClosedMarkerSuffix).c_str());
    auto status = files().moveItemAtPath(source, destination);
    if (!status.ok()) {
        for (const char* back : moved)
            (void)files().moveItemAtPath(destination + back, source + back);
        return status;
    }
    ::rename((source + cd::kClosedMarkerSuffix).c_str(), (destination + cd::kClosedMarkerSuffix).c_str());
    return status;
}

void CoreDataTools::removeStoreFiles(const std::string& path)
{
    ::unlink((path + cd::kClosedMarkerSuffix).c_str());
    for (const char* suffix : kCompanionSuffixes) {
        if (files().fileExistsAtPath(path + suffix))
            (void)files().removeItemAtPath(path + suffix);
    }
    if (files().fileExistsAtPath(path))
        (void)files().removeItemAtPath(path);
}

void CoreDataTools::setDBisIniCloud(bool inCloud) { CommonTools::storeConfigurationValue(kICloudActive, ns::Value(inCloud)); }

bool CoreDataTools::isDBIniCloud()
{
    if (CommonTools::getConfigurationValue(kICloudActive).isNull()) {
        setDBisIniCloud(false);
        return false;
    }
    return CommonTools::getConfigurationValue(kICloudActive).toBool();
}
