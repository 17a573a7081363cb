#include <coredata/PersistentStoreCoordinator.h>

#include <coredata/FileSteps.h>
#include <coredata/SQLQuery.h>
#include <coredata/SQLiteStatement.h>
#include <coredata/StoreError.h>
#include <foundation/FileManager.h>
#include <foundation/Verify.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cd {

namespace {

constexpr int kBusyTimeoutMilliseconds = 10000;

// Statistics (sqlite_stat1) tell SQLite how many rows an index's key selects. Without them it
// guesses that an equality on an indexed column selects about ten rows, so it walks all of an
// account's transactions by the account's index rather than a month of them by the date index.
//
// How they are kept fresh without making opening a store slow:
//  - Opening a store that has no statistics yet analyses it once, when it holds enough rows for
//    the choice of index to matter (about 70 ms for 100,000 transactions); a store that has
//    statistics is opened without any analysis, so only the first open of an old store pays.
//  - A save analyses again once the rows it and the saves before it inserted, updated or deleted
//    since the last analysis reach the store's size at that analysis (at least
//    kAnalyzeMinimumRows): a store filled by one large import gets its statistics at once, and
//    the cost stays proportional to the writing that made it necessary.
//  - Closing runs PRAGMA optimize, SQLite's own check of which tables the queries of this
//    connection would have planned better with newer statistics.
// ANALYZE reads every row: PRAGMA analysis_limit would make it faster, but its sampled estimates
// give each index of one table a different row count (39,000 against 87,000 for the same
// 100,000 rows), and SQLite then prefers a narrow index to the covering one made for the query.
constexpr std::int64_t kAnalyzeMinimumRows = 1000;

// cachedStatement keeps at most about this many statements (each holds its compiled program).
constexpr std::size_t kCachedStatementLimit = 64;

std::string makeUUID()
{
    std::random_device device;
    std::uint8_t bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(device());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2],
        bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
        bytes[15]);
    return text;
}

// Whether the first bytes of a file are SQLite's magic header. A missing or empty file is new.
// A file that is there but cannot be opened here (no permission to read it) is not taken for
// something else: SQLite, opening it, says why it cannot.
enum class FileKind { Missing, Empty, SQLite, Other, Unreadable };
FileKind fileKind(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return FileKind::Missing;
    if (std::filesystem::is_directory(path, ec))
        return FileKind::Other;
    if (std::filesystem::file_size(path, ec) == 0 && !ec)
        return FileKind::Empty;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return FileKind::Unreadable;
    char header[16] = {};
    in.read(header, sizeof header);
    if (in.gcount() == 16 && std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16))
        return FileKind::SQLite;
    return FileKind::Other;
}

// The metadata of a store read through `db`; nullopt when the file is not a store.
std::optional<ns::Value::Dictionary> storeMetadataOf(sqlite3* db)
{
    SQLiteStatement select(db, "SELECT Z_KEY, Z_VALUE FROM Z_METADATA ORDER BY rowid");
    if (!select.ok())
        return std::nullopt;
    ns::Value::Dictionary metadata;
    int status;
    while ((status = select.step()) == SQLITE_ROW)
        metadata.set(select.text(0), select.value(1, AttributeType::String));
    if (status != SQLITE_DONE || !metadata.contains(kStoreUUIDKey))
        return std::nullopt;
    return metadata;
}

// Checking a whole store (PRAGMA quick_check) reads every page: 80-120 ms at 100,000 rows and
// close to a second at 1,000,000, so it is not paid at every start. A store is checked when its
// integrity can have been lost since it was last known whole: when it was not closed cleanly (a
// crash, a kill, another process still writing) and before it is migrated. A clean close leaves a
// marker beside the file naming the file exactly as the close left it (device, inode, size,
// modification time); opening consumes the marker, so a store that is open, or was open when the
// process died, has none. A file that was replaced, moved in or written since does not match.
// The marker is written after SQLite has synced and closed the file, so at worst it is lost and
// the next open checks once more; it never vouches for more than the file it was made from.
// A new store's schema is built in a scratch file under this name and linked into place when it
// is complete, so that a kill during creation leaves either no store or a whole one.
constexpr const char* kCreatingSuffix = "-creating";
constexpr std::array<const char*, 3> kCompanionSuffixes { "-journal", "-wal", "-shm" };

std::string fileIdentity(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " "
        + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// No write-ahead log with content: the file alone holds the store, and no other connection has
// written to it since its last checkpoint. (Reading metadata read-only may leave an empty log.)
bool hasNoLog(const std::string& path)
{
    struct stat info { };
    return ::stat((path + "-wal").c_str(), &info) != 0 ? errno == ENOENT : info.st_size == 0;
}

// Whether the store was closed cleanly and not touched since; the marker is gone afterwards.
bool takeClosedMarker(const std::string& path)
{
    const std::string marker = path + kClosedMarkerSuffix;
    std::string recorded;
    {
        std::ifstream in(marker);
        if (!in)
            return false;
        std::getline(in, recorded);
    }
    ::unlink(marker.c_str());
    return !recorded.empty() && recorded == fileIdentity(path) && hasNoLog(path);
}

void writeClosedMarker(const std::string& path)
{
    if (!hasNoLog(path))
        return;
    auto identity = fileIdentity(path);
    if (identity.empty())
        return;
    if (!ns::FileManager::defaultManager().createPrivateFile(path + kClosedMarkerSuffix).ok())
        return;
    std::ofstream out(path + kClosedMarkerSuffix, std::ios::trunc);
    out << identity << "\n";
}

// A URI naming `path` for sqlite3_open_v2 (SQLITE_OPEN_URI), with `query` after it.
std::string fileURI(const std::string& path, const char* query)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

// The store and its log read as they are, with no lock and no shared memory: a reader in WAL mode
// otherwise makes the shared-memory file, or rewrites the one that another process (a later
// version) left beside its log.
constexpr const char* kLookWithoutTouching = "mode=ro&vfs=unix-none";

// Opens `uri` for reading only; with the connection's locking exclusive before the first read,
// SQLite keeps a log's index in private memory instead of the shared-memory file. Null when it
// cannot be opened.
sqlite3* openForLooking(const std::string& uri)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

void removeFileWithCompanions(const std::string& path)
{
    ::unlink(path.c_str());
    for (const char* suffix : kCompanionSuffixes)
        ::unlink((path + suffix).c_str());
}

// Makes a rename or link in the folder of `path` survive a power loss as well as a kill.
void syncFolderOf(const std::string& path)
{
    auto folder = std::filesystem::path(path).parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool hasStatistics(sqlite3* db)
{
    SQLiteStatement select(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'");
    return select.ok() && select.step() == SQLITE_ROW;
}

} // namespace

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(std::shared_ptr<ManagedObjectModel> model)
{
    return std::shared_ptr<PersistentStoreCoordinator>(new PersistentStoreCoordinator(std::move(model)));
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<ManagedObjectModel> model)
    : m_model(std::move(model))
{ }

PersistentStoreCoordinator::~PersistentStoreCoordinator() { closeStore(); }

void PersistentStoreCoordinator::closeStore()
{
    std::lock_guard lock(m_mutex);
    // Only a store that opened completely: a file that failed the checks is never written.
    if (m_db && m_storeReady)
        sqlite3_exec(m_db, "PRAGMA optimize", nullptr, nullptr, nullptr);
    // A statement left unfinalized would keep the file open after the close.
    finalizeCachedStatements();
    if (m_db && sqlite3_close_v2(m_db) == SQLITE_OK && m_storeReady)
        writeClosedMarker(m_path);
    m_db = nullptr;
    m_storeReady = false;
    m_rowsChangedSinceAnalysis = 0;
    m_rowsAtAnalysis = 0;
    m_path.clear();
    m_uuid.clear();
    m_internedUUID = ObjectID::intern("");
}

ns::Error PersistentStoreCoordinator::sqliteError(const std::string& what) const
{
    if (auto refused = fileSystemRefusal(m_db, what, m_path))
        return *refused;
    std::string message = what;
    if (m_db)
        message += ": " + std::string(sqlite3_errmsg(m_db));
    return storeError(kSQLiteErrorCode, message, m_path);
}

ns::Status PersistentStoreCoordinator::writeStoreMetadata(std::initializer_list<std::pair<const char*, std::string>> rows,
    const std::string& failure)
{
    SQLiteStatement insert(m_db, "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?1, ?2)");
    for (const auto& [key, value] : rows) {
        insert.bindText(1, key);
        insert.bindText(2, value);
        if (insert.step() != SQLITE_DONE)
            return sqliteError(failure);
        insert.reset();
    }
    return ns::Status::success();
}

bool PersistentStoreCoordinator::hasPersistentStore() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

std::string PersistentStoreCoordinator::storePath() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

std::string PersistentStoreCoordinator::storeUUID() const
{
    std::lock_guard lock(m_mutex);
    return m_uuid;
}

ns::Status PersistentStoreCoordinator::addPersistentStoreWithType(std::string_view type, const std::optional<std::string>&,
    const std::string& path, const ns::Value::Dictionary& options)
{
    DEBUG_ASSERT_INVARIANTS();
    if (type != kSQLiteStoreType)
        return storeError(kInvalidTypeErrorCode, "Unsupported store type " + std::string(type), path);
    if (!m_model)
        return storeError(kModelErrorCode, "The coordinator has no model", path);
    std::lock_guard lock(m_mutex);
    if (m_db)
        return storeError(kOperationErrorCode, "The coordinator already has a store", path);
    const auto companions = companionsOf(path);
    auto status = openStore(path, options);
    if (!status.ok()) {
        closeStore();
        removeCompanionsMadeSince(path, companions);
    }
    return status;
}

PersistentStoreCoordinator::Companions PersistentStoreCoordinator::companionsOf(const std::string& path)
{
    struct stat info { };
    return { ::stat((path + "-wal").c_str(), &info) == 0, ::stat((path + "-shm").c_str(), &info) == 0 };
}

void PersistentStoreCoordinator::removeCompanionsMadeSince(const std::string& path, Companions before)
{
    // A log with something in it is never removed: it holds saves that the file does not.
    if (!hasNoLog(path))
        return;
    if (!before.log)
        ::unlink((path + "-wal").c_str());
    if (!before.sharedMemory)
        ::unlink((path + "-shm").c_str());
}

ns::Status PersistentStoreCoordinator::removePersistentStore()
{
    DEBUG_ASSERT_INVARIANTS();
    closeStore();
    return ns::Status::success();
}

ns::Status PersistentStoreCoordinator::openConnection(const std::string& path, int flags, const ns::Value::Dictionary& options)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (auto refused = openRefusal(m_db, "The store cannot be opened", path))
            return *refused;
        return storeError(kOpenErrorCode, std::string("The store cannot be opened: ") + (m_db ? sqlite3_errmsg(m_db) : "out of memory"),
            path);
    }
    const auto& timeout = options[kPersistentStoreTimeoutOption];
    m_busyTimeoutMilliseconds = timeout.isNumber() ? static_cast<int>(timeout.toDouble() * 1000) : kBusyTimeoutMilliseconds;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMilliseconds);
    sqlite3_extended_result_codes(m_db, 1);
    SQLQuery::registerFunctions(m_db);
    sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return ns::Status::success();
}

void PersistentStoreCoordinator::closeConnection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

ns::Status PersistentStoreCoordinator::createStoreFile(const std::string& path, bool replace, const ns::Value::Dictionary& options)
{
    // The schema is built in a scratch file (rollback journal, so that closing it leaves one
    // file) and linked into place complete: a kill before the link leaves no store, one after it
    // a whole one. Linking rather than renaming never replaces a store that another process made
    // in the meantime.
    const std::string scratch = path + kCreatingSuffix;
    removeFileWithCompanions(scratch);
    if (auto made = ns::FileManager::defaultManager().createPrivateFile(scratch); !made.ok())
        return made.error();
    m_path = scratch;
    if (auto opened = openConnection(scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, options); !opened.ok())
        return opened;
    m_uuid = makeUUID();
    auto created = createSchema(*m_model);
    closeConnection();
    m_path = path;
    if (!created.ok()) {
        removeFileWithCompanions(scratch);
        return created;
    }
    if (replace) {
        // An empty file, or a store without a single table (what a kill during creation left
        // before stores were made this way): nothing in it to keep.
        fileStep("remove empty store");
        removeFileWithCompanions(path);
    }
    fileStep("link new store");
    if (::link(scratch.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        auto error = ns::FileManager::fileError(ns::FileManager::Operation::Write, path, errno, "The store cannot be created");
        removeFileWithCompanions(scratch);
        return error;
    }
    fileStep("remove scratch store");
    ::unlink(scratch.c_str());
    syncFolderOf(path);
    return ns::Status::success();
}

ns::Status PersistentStoreCoordinator::openStore(const std::string& path, const ns::Value::Dictionary& options)
{
    auto kind = fileKind(path);
    if (kind == FileKind::Other)
        return storeError(kFileReadCorruptFileCode, "The file is not a store", path);
    // Opened as a store, which fails and says why (or, readable after all, is one or not).
    if (kind == FileKind::Unreadable)
        kind = FileKind::SQLite;
    m_path = path;
    bool knownWhole = kind == FileKind::SQLite && takeClosedMarker(path);
    if (kind == FileKind::SQLite) {
        // With the store in place, a scratch file beside it is what a kill during its creation
        // left (at most a second name of the store itself).
        ::unlink((path + kCreatingSuffix).c_str());
        if (auto opened = openConnection(path, SQLITE_OPEN_READWRITE, options); !opened.ok())
            return opened;
        // SQLite opens a file it may not write for reading only; every save would then fail.
        if (sqlite3_db_readonly(m_db, "main") == 1)
            return notWritableError("The store cannot be written", path);
        bool tableless = false;
        {
            SQLiteStatement anyTable(m_db, "SELECT 1 FROM sqlite_master LIMIT 1");
            tableless = anyTable.ok() && anyTable.step() == SQLITE_DONE;
        }
        if (tableless) {
            closeConnection();
            kind = FileKind::Empty;
        }
    }
    if (kind != FileKind::SQLite) {
        auto created = createStoreFile(path, kind == FileKind::Empty, options);
        if (!created.ok())
            return created;
        if (auto opened = openConnection(path, SQLITE_OPEN_READWRITE, options); !opened.ok())
            return opened;
        // Made just now by us (or by another process at the same moment, in the same way).
        knownWhole = true;
    }

    // Read-only checks first: nothing is written to a file before it is known to be ours.
    auto metadata = readMetadata();
    if (!metadata.ok())
        return metadata.error();
    const auto& uuid = metadata.value()[kStoreUUIDKey];
    if (!uuid.isString())
        return storeError(kFileReadCorruptFileCode, "The file is not a store", path);
    m_uuid = uuid.asString();
    const bool compatible = m_model->isConfiguration(std::nullopt, metadata.value());
    if (!knownWhole || !compatible) {
        SQLiteStatement check(m_db, "PRAGMA quick_check");
        if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != "ok")
            return storeError(kFileReadCorruptFileCode, "The store file is damaged", path);
    }
    // Only a version this model knows as older is migrated: a migration down from a later one
    // would drop what this model does not know. Refused before anything reads it whole or
    // writes to it.
    if (!compatible && !m_model->isOlderVersion(metadata.value()))
        return storeError(kMigrationMissingSourceModelCode, "The store was made by a newer version of the model", path);
    if (!compatible) {
        bool migrate
            = options[kMigratePersistentStoresAutomaticallyOption].toBool() && options[kInferMappingModelAutomaticallyOption].toBool();
        if (!migrate)
            return storeError(kIncompatibleVersionHashCode, "The store was made by another version of the model", path);
        const auto& text = metadata.value()[kStoreModelTextKey];
        if (!text.isString())
            return storeError(kMigrationErrorCode, "The store does not describe its model", path);
        auto oldModel = ManagedObjectModel::parse(text.asString(), "store");
        if (!oldModel.ok())
            return storeError(kMigrationErrorCode, "The store's model cannot be read: " + oldModel.error().localizedDescription(), path);
        sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        auto migrated = migrateSchema(*oldModel.value(), *m_model);
        if (!migrated.ok())
            return migrated;
    } else {
        auto indexed = syncCompoundIndexes();
        if (!indexed.ok())
            return indexed;
    }
    sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    m_internedUUID = ObjectID::intern(m_uuid);
    // A save that has returned is on disk, not only in the operating system's cache.
    sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    m_storeReady = true;
    refreshStatisticsOnOpen();
    return ns::Status::success();
}

std::int64_t PersistentStoreCoordinator::estimatedRowCount() const
{
    // The highest key handed out per entity: an upper bound of the rows (deleted rows count too),
    // read from one small table instead of counting every table.
    SQLiteStatement select(m_db, "SELECT total(Z_MAX) FROM Z_PRIMARYKEY");
    return select.ok() && select.step() == SQLITE_ROW ? static_cast<std::int64_t>(select.real(0)) : 0;
}

void PersistentStoreCoordinator::analyze(const std::string& what)
{
    // Statistics only steer the planner: a store whose analysis fails (say, locked by another
    // process) is answered correctly all the same, so the failure is not reported.
    std::string sql = what.empty() ? std::string("ANALYZE") : "ANALYZE " + quoteIdentifier(what);
    sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

void PersistentStoreCoordinator::refreshStatisticsOnOpen()
{
    auto newIndexes = std::exchange(m_newIndexes, {});
    m_rowsAtAnalysis = estimatedRowCount();
    m_rowsChangedSinceAnalysis = 0;
    if (!hasStatistics(m_db)) {
        if (m_rowsAtAnalysis >= kAnalyzeMinimumRows)
            analyze({});
        return;
    }
    // An index made after the last analysis has no statistics of its own, and SQLite would fall
    // back to its guesses for exactly the index that was added to be chosen.
    for (const auto& name : newIndexes)
        analyze(name);
}

void PersistentStoreCoordinator::noteRowsChanged(std::int64_t rows)
{
    m_rowsChangedSinceAnalysis += rows;
    if (m_rowsChangedSinceAnalysis < std::max(kAnalyzeMinimumRows, m_rowsAtAnalysis))
        return;
    analyze({});
    m_rowsAtAnalysis = estimatedRowCount();
    m_rowsChangedSinceAnalysis = 0;
}

ns::Result<ns::Value::Dictionary> PersistentStoreCoordinator::readMetadata() const
{
    SQLiteStatement select(m_db, "SELECT Z_KEY, Z_VALUE FROM Z_METADATA ORDER BY rowid");
    // Reading a store in WAL mode needs its shared-memory file, which a read-only or full file
    // system may refuse: that store is whole, not "not a store".
    if (!select.ok())
        return fileSystemRefusal(m_db, "The store cannot be read", m_path)
            .value_or(storeError(kFileReadCorruptFileCode, "The file is not a store", m_path));
    ns::Value::Dictionary metadata;
    int status;
    while ((status = select.step()) == SQLITE_ROW) {
        std::string key = select.text(0);
        metadata.set(key, select.value(1, AttributeType::String));
    }
    if (status != SQLITE_DONE)
        return fileSystemRefusal(m_db, "The store cannot be read", m_path)
            .value_or(storeError(kFileReadCorruptFileCode, "The store's metadata cannot be read", m_path));
    return metadata;
}

ns::Result<ns::Value::Dictionary> PersistentStoreCoordinator::metadataForPersistentStoreOfType(std::string_view type,
    const std::string& path)
{
    if (type != kSQLiteStoreType)
        return storeError(kInvalidTypeErrorCode, "Unsupported store type " + std::string(type), path);
    if (fileKind(path) != FileKind::SQLite)
        return storeError(kFileReadCorruptFileCode, "The file is missing or is not a store", path);
    sqlite3* db = openForLooking(fileURI(path, kLookWithoutTouching));
    if (!db)
        return storeError(kOpenErrorCode, "The store cannot be read", path);
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    auto metadata = storeMetadataOf(db);
    sqlite3_close_v2(db);
    if (!metadata)
        return storeError(kFileReadCorruptFileCode, "The file is not a store", path);
    return *metadata;
}

namespace {

// What the store open on `db` holds, read without writing (see contentsOfStoreFile).
PersistentStoreCoordinator::StoreFileContents contentsOfOpenStore(sqlite3* db, const ManagedObjectModel& model)
{
    using Contents = PersistentStoreCoordinator::StoreFileContents;
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    int anyTable;
    {
        SQLiteStatement select(db, "SELECT 1 FROM sqlite_master LIMIT 1");
        anyTable = select.ok() ? select.step() : SQLITE_ERROR;
    }
    if (anyTable == SQLITE_DONE)
        return Contents::NoStore;
    auto metadata = anyTable == SQLITE_ROW ? storeMetadataOf(db) : std::nullopt;
    if (!metadata)
        return Contents::Unusable;
    if (model.isConfiguration(std::nullopt, *metadata))
        return Contents::Current;
    if (!model.isOlderVersion(*metadata))
        return Contents::UnknownVersion;
    // What the migration would check before it writes; a store that fails it is damaged, not
    // out of date.
    const auto& text = (*metadata)[kStoreModelTextKey];
    if (!text.isString() || !ManagedObjectModel::parse(text.asString(), "store").ok())
        return Contents::Unusable;
    SQLiteStatement check(db, "PRAGMA quick_check");
    if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != "ok")
        return Contents::Unusable;
    return Contents::OlderVersion;
}

// Opens `uri` for reading only, looks, closes.
std::optional<PersistentStoreCoordinator::StoreFileContents> lookAtStore(const std::string& uri, const ManagedObjectModel& model)
{
    sqlite3* db = openForLooking(uri);
    if (!db)
        return std::nullopt;
    auto contents = contentsOfOpenStore(db, model);
    sqlite3_close_v2(db);
    return contents;
}

} // namespace

PersistentStoreCoordinator::StoreFileContents PersistentStoreCoordinator::contentsOfStoreFile(const std::string& path,
    const ManagedObjectModel& model)
{
    switch (fileKind(path)) {
    case FileKind::Missing:
    case FileKind::Empty:
        return StoreFileContents::NoStore;
    case FileKind::Other:
        return StoreFileContents::Unusable;
    case FileKind::SQLite:
    case FileKind::Unreadable:
        break;
    }
    // First the file alone, as an unchanging file: nothing is locked, made or written beside it,
    // not even the shared memory that another process (a later version) may be using. That is
    // the whole answer when no log or journal beside it holds more, and for a later version's
    // store in any case (its own log cannot make it an older one).
    struct stat journal { };
    const bool fileAlone = hasNoLog(path) && ::stat((path + "-journal").c_str(), &journal) != 0;
    auto alone = lookAtStore(fileURI(path, "immutable=1"), model);
    if (alone && (fileAlone || *alone == StoreFileContents::UnknownVersion))
        return *alone;
    // Then with its log, read without a lock or shared memory (kLookWithoutTouching), so that
    // the files of a store left open are left as they are. Reading a store in WAL mode makes
    // its log when it is missing: what is made goes here, so that a store that nothing opens
    // after this look is left with no file beside it that was not there.
    const auto companions = companionsOf(path);
    auto contents = lookAtStore(fileURI(path, kLookWithoutTouching), model);
    removeCompanionsMadeSince(path, companions);
    return contents.value_or(StoreFileContents::Unusable);
}

ns::Result<ns::Value::Dictionary> PersistentStoreCoordinator::metadataForPersistentStore() const
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The coordinator has no store");
    return readMetadata();
}

ns::Status PersistentStoreCoordinator::setMetadata(const ns::Value::Dictionary& metadata)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The coordinator has no store");
    SQLiteTransaction transaction(m_db);
    if (!transaction.began())
        return sqliteError("The metadata cannot be written");
    SQLiteStatement insert(m_db, "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?1, ?2)");
    for (const auto& [key, value] : metadata) {
        if (key == kStoreUUIDKey || key == kStoreModelVersionHashKey || key == kStoreModelTextKey || key == kStoreTypeKey)
            continue;
        if (!value.isString() && !value.isNumber())
            return storeError(kOperationErrorCode, "Metadata values must be strings or numbers");
        insert.bindText(1, key);
        insert.bind(2, value);
        if (insert.step() != SQLITE_DONE)
            return sqliteError("The metadata cannot be written");
        insert.reset();
    }
    if (transaction.commit() != SQLITE_OK)
        return sqliteError("The metadata cannot be written");
    return ns::Status::success();
}

ns::Status PersistentStoreCoordinator::migratePersistentStore(const std::string& toPath, const ns::Value::Dictionary&,
    std::string_view type)
{
    DEBUG_ASSERT_INVARIANTS();
    if (type != kSQLiteStoreType)
        return storeError(kInvalidTypeErrorCode, "Unsupported store type " + std::string(type), toPath);
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The coordinator has no store");
    if (fileKind(toPath) != FileKind::Missing)
        return storeError(kOperationErrorCode, "The destination file exists", toPath);
    // VACUUM INTO fills an empty file, which keeps the mode it was made with.
    if (auto made = ns::FileManager::defaultManager().createPrivateFile(toPath); !made.ok())
        return made.error();
    SQLiteStatement vacuum(m_db, "VACUUM INTO ?1");
    vacuum.bindText(1, toPath);
    if (!vacuum.ok() || vacuum.step() != SQLITE_DONE) {
        std::error_code ec;
        std::filesystem::remove(toPath, ec);
        return sqliteError("The store cannot be copied");
    }
    std::string oldPath = m_path;
    closeStore();
    auto status = openStore(toPath, {});
    if (!status.ok()) {
        closeStore();
        auto reopened = openStore(oldPath, {});
        if (!reopened.ok())
            closeStore();
    }
    return status;
}

std::optional<ObjectID> PersistentStoreCoordinator::managedObjectIDForURIRepresentation(std::string_view uri) const
{
    auto parts = ObjectID::parseURI(uri);
    if (!parts)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!m_db || parts->storeUUID != m_uuid || !m_model->entityNamed(parts->entityName))
        return std::nullopt;
    return ObjectID::permanent(m_uuid, parts->entityName, parts->primaryKey);
}

ns::Result<std::string> PersistentStoreCoordinator::integrityCheck()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The coordinator has no store");
    SQLiteStatement check(m_db, "PRAGMA integrity_check");
    std::string result;
    while (check.ok() && check.step() == SQLITE_ROW)
        result += (result.empty() ? "" : "\n") + check.text(0);
    if (result.empty())
        return sqliteError("The integrity check did not run");
    return result;
}

ns::Status PersistentStoreCoordinator::performWithConnection(const std::function<ns::Status(sqlite3*)>& work)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The coordinator has no store");
    if (m_connectionWorkDepth == 0 && m_borrowedStatements == 0 && m_cachedStatements.size() > kCachedStatementLimit)
        finalizeCachedStatements();
    struct Depth {
        int& depth;
        explicit Depth(int& d)
            : depth(++d)
        { }
        ~Depth() { --depth; }
    } depth(m_connectionWorkDepth);
    auto status = work(m_db);
    if (!sqlite3_get_autocommit(m_db)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return storeError(kOperationErrorCode, "Work on the store's connection left a transaction open; it was rolled back", m_path);
    }
    return status;
}

sqlite3_stmt* PersistentStoreCoordinator::cachedStatement(const std::string& sql)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return nullptr;
    if (auto found = m_cachedStatements.find(sql); found != m_cachedStatements.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_cachedStatements.emplace(sql, statement);
    return statement;
}

SQLiteStatement PersistentStoreCoordinator::preparedStatement(const std::string& sql)
{
    auto found = m_cachedStatements.find(sql);
    if (found != m_cachedStatements.end()) {
        if (sqlite3_stmt_busy(found->second))
            return SQLiteStatement(m_db, sql);
        return SQLiteStatement(SQLiteStatement::Borrowed {}, found->second, m_borrowedStatements);
    }
    // Texts with a list of keys vary without end: past the limit the cache starts again, at a
    // moment when nothing uses it.
    if (m_cachedStatements.size() >= kCachedStatementLimit) {
        if (m_connectionWorkDepth > 0 || m_borrowedStatements > 0)
            return SQLiteStatement(m_db, sql);
        finalizeCachedStatements();
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        // Prepared again uncached, so that the caller sees the failure as from any statement.
        return SQLiteStatement(m_db, sql);
    }
    m_cachedStatements.emplace(sql, statement);
    return SQLiteStatement(SQLiteStatement::Borrowed {}, statement, m_borrowedStatements);
}

void PersistentStoreCoordinator::finalizeCachedStatements()
{
    for (const auto& [sql, statement] : m_cachedStatements)
        sqlite3_finalize(statement);
    m_cachedStatements.clear();
}

// --- data access for the contexts ---

namespace {

std::string selectColumns(const EntityDescription& entity)
{
    std::string columns = "t0.Z_PK";
    for (const auto& attribute : entity.attributes())
        columns += ", t0." + quoteIdentifier(attribute.name);
    for (const auto* relationship : entity.toOneRelationships())
        columns += ", t0." + quoteIdentifier(relationship->name);
    return columns;
}

// " FROM <entity> t0", the query's joins and its WHERE clause.
std::string fromWhere(const EntityDescription& entity, const SQLQuery& query)
{
    std::string sql = " FROM " + quoteIdentifier(entity.name()) + " t0" + query.joins();
    if (!query.where().empty())
        sql += " WHERE " + query.where();
    return sql;
}

// " LIMIT ... OFFSET ...", or nothing when neither is asked for (0: no limit).
std::string limitOffset(std::size_t limit, std::size_t offset)
{
    if (!limit && !offset)
        return {};
    return " LIMIT " + (limit ? std::to_string(limit) : std::string("-1")) + " OFFSET " + std::to_string(offset);
}

void bindQuery(SQLiteStatement& select, const SQLQuery& query)
{
    const auto& bindings = query.bindings();
    for (std::size_t i = 0; i < bindings.size(); ++i)
        select.bind(static_cast<int>(i + 1), bindings[i]);
}

} // namespace

ns::Result<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(const EntityDescription& entity,
    const SQLQuery& query, std::size_t limit, std::size_t offset)
{
    std::vector<Row> rows;
    auto status = visitRows(entity, query, limit, offset, [&](const SelectedRow& selected) { selected.read(rows.emplace_back()); });
    if (!status.ok())
        return status.error();
    return rows;
}

ns::Status PersistentStoreCoordinator::visitRows(const EntityDescription& entity, const SQLQuery& query, std::size_t limit,
    std::size_t offset, const std::function<void(const SelectedRow&)>& visit)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The context's coordinator has no store");
    std::string sql = "SELECT " + selectColumns(entity) + fromWhere(entity, query);
    sql += " ORDER BY " + (query.orderBy().empty() ? std::string() : query.orderBy() + ", ") + "t0.Z_PK"
        + (query.primaryKeysAscending() ? "" : " DESC");
    sql += limitOffset(limit, offset);
    auto select = preparedStatement(sql);
    if (!select.ok())
        return sqliteError("The fetch cannot be prepared");
    bindQuery(select, query);
    const SelectedRow selected(*this, entity, select);
    int status;
    while ((status = select.step()) == SQLITE_ROW)
        visit(selected);
    if (status != SQLITE_DONE)
        return sqliteError("The fetch failed");
    return ns::Status::success();
}

ns::Result<std::vector<ns::Value::Dictionary>> PersistentStoreCoordinator::fetchDictionaries(const EntityDescription& entity,
    const SQLQuery& query, std::size_t limit, std::size_t offset)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The context's coordinator has no store");
    const auto& columns = query.resultColumns();
    std::string list;
    for (const auto& column : columns)
        list += (list.empty() ? "" : ", ") + column.sql;
    std::string sql = "SELECT " + list + fromWhere(entity, query);
    if (!query.groupBy().empty())
        sql += " GROUP BY " + query.groupBy();
    if (!query.orderBy().empty())
        sql += " ORDER BY " + query.orderBy();
    sql += limitOffset(limit, offset);
    auto select = preparedStatement(sql);
    if (!select.ok())
        return sqliteError("The fetch cannot be prepared");
    bindQuery(select, query);
    std::vector<ns::Value::Dictionary> rows;
    int status;
    while ((status = select.step()) == SQLITE_ROW) {
        ns::Value::Dictionary row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& column = columns[i];
            auto index = static_cast<int>(i);
            if (column.isObject) {
                // Objects come back as their URI, which any context can resolve.
                row.set(column.name,
                    select.isNull(index)
                        ? ns::Value()
                        : ns::Value(ObjectID::permanent(m_uuid, column.objectEntity->name(), select.int64(index)).URIRepresentation()));
            } else {
                row.set(column.name, select.value(index, column.type.value_or(AttributeType::Double)));
            }
        }
        rows.push_back(std::move(row));
    }
    if (status != SQLITE_DONE)
        return sqliteError("The fetch failed");
    return rows;
}

ns::Result<std::int64_t> PersistentStoreCoordinator::countRows(const EntityDescription& entity, const SQLQuery& query)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The context's coordinator has no store");
    auto select = preparedStatement("SELECT COUNT(*)" + fromWhere(entity, query));
    if (!select.ok())
        return sqliteError("The count cannot be prepared");
    bindQuery(select, query);
    if (select.step() != SQLITE_ROW)
        return sqliteError("The count failed");
    return select.int64(0);
}

ns::Result<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRow(const EntityDescription& entity,
    std::int64_t primaryKey)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The context's coordinator has no store");
    std::string sql = "SELECT " + selectColumns(entity) + " FROM " + quoteIdentifier(entity.name()) + " t0 WHERE t0.Z_PK = ?1";
    auto select = preparedStatement(sql);
    if (!select.ok())
        return sqliteError("The fetch cannot be prepared");
    select.bindInt64(1, primaryKey);
    int status = select.step();
    if (status == SQLITE_DONE)
        return std::optional<Row>();
    if (status != SQLITE_ROW)
        return sqliteError("The fetch failed");
    return std::optional<Row>(selectedRow(entity, select));
}

PersistentStoreCoordinator::Row PersistentStoreCoordinator::selectedRow(const EntityDescription& entity,
    const SQLiteStatement& select) const
{
    Row row;
    readSelectedRow(entity, select, row);
    return row;
}

void PersistentStoreCoordinator::readSelectedRow(const EntityDescription& entity, const SQLiteStatement& select, Row& row) const
{
    row.primaryKey = select.int64(0);
    row.values.resize(entity.attributes().size());
    row.toOne.resize(entity.toOneRelationships().size());
    assignSelectedColumns(entity, select, row.values, row.toOne);
}

void PersistentStoreCoordinator::assignSelectedColumns(const EntityDescription& entity, const SQLiteStatement& select,
    std::span<ns::Value> values, std::span<ObjectID> toOne) const
{
    const auto& attributes = entity.attributes();
    const auto& relationships = entity.toOneRelationships();
    for (std::size_t i = 0; i < attributes.size(); ++i)
        values[i] = select.value(static_cast<int>(i + 1), attributes[i].type);
    for (std::size_t i = 0; i < relationships.size(); ++i)
        toOne[i] = rowID(*relationships[i]->destination, select.int64(static_cast<int>(1 + attributes.size() + i)));
}

std::int64_t SelectedRow::primaryKey() const { return m_select.int64(0); }

ns::Result<std::vector<std::int64_t>> PersistentStoreCoordinator::joinedKeys(const RelationshipDescription& relationship,
    std::int64_t primaryKey)
{
    const char* self = relationship.joinSourceIsA ? "a" : "b";
    const char* other = relationship.joinSourceIsA ? "b" : "a";
    return selectKeys(std::string("SELECT ") + other + " FROM " + quoteIdentifier(relationship.joinTable) + " WHERE " + self + " = ?1",
        primaryKey);
}

ns::Result<std::vector<std::int64_t>> PersistentStoreCoordinator::referencingKeys(const RelationshipDescription& relationship,
    std::int64_t primaryKey)
{
    return selectKeys("SELECT Z_PK FROM " + quoteIdentifier(relationship.entity->name()) + " WHERE " + quoteIdentifier(relationship.name)
            + " = ?1",
        primaryKey);
}

ns::Result<std::vector<std::int64_t>> PersistentStoreCoordinator::selectKeys(const std::string& sql, std::int64_t primaryKey)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return storeError(kOperationErrorCode, "The context's coordinator has no store");
    auto select = preparedStatement(sql);
    if (!select.ok())
        return sqliteError("The relationship cannot be read");
    select.bindInt64(1, primaryKey);
    std::vector<std::int64_t> keys;
    int status;
    while ((status = select.step()) == SQLITE_ROW)
        keys.push_back(select.int64(0));
    if (status != SQLITE_DONE)
        return sqliteError("The relationship cannot be read");
    return keys;
}

void PersistentStoreCoordinator::assertInvariants() const
{
    std::lock_guard lock(m_mutex);
    VERIFY(!m_db || !m_path.empty(), "an open store has no path");
    VERIFY(!m_db || !m_uuid.empty(), "an open store has no identifier");
    VERIFY(m_db || m_uuid.empty(), "a closed store keeps an identifier");
}

} // namespace cd
