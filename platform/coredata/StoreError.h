#pragma once

#include <foundation/Error.h>

#include <optional>
#include <string>

struct sqlite3;

namespace cd {

// Error codes of the store, the platform's numbers in its Cocoa error domain.
enum StoreErrorCode : std::int64_t {
    kValidationErrorCode = 1550,
    kValidationMultipleErrorsCode = 1560,
    kValidationMissingMandatoryPropertyCode = 1570,
    kFileReadCorruptFileCode = 259,
    kReferentialIntegrityErrorCode = 133000,
    kMergeErrorCode = 133020,
    kInvalidTypeErrorCode = 134000,
    kIncompatibleSchemaErrorCode = 134020,
    kSaveErrorCode = 134030,
    kCoreDataErrorCode = 134060,
    kOperationErrorCode = 134070,
    kOpenErrorCode = 134080,
    kIncompatibleVersionHashCode = 134100,
    kMigrationErrorCode = 134110,
    // The store's model is none of the versions this model knows as older: a later version's.
    kMigrationMissingSourceModelCode = 134130,
    kSQLiteErrorCode = 134180,
    kInferredMappingModelErrorCode = 134190,
    kFetchErrorCode = 134060,
    kModelErrorCode = 134061,
};

// Set (true) in a file error's user info when the file system refused the store file itself and
// not its folder (a store file that may not be written or read, in a folder that may): the user
// is then told about the file, not the folder.
inline constexpr const char* kFileItselfRefusedKey = "ULVFileItselfRefused";

// Every error of the store goes through here, so that one breakpoint catches them.
[[nodiscard]] inline ns::Error storeError(StoreErrorCode code, std::string description, std::string path = {})
{
    ns::Value::Dictionary userInfo;
    if (!path.empty())
        userInfo.set(ns::Error::kFilePathKey, path);
    return ns::Error::make(ns::kCocoaErrorDomain, code, std::move(description), std::move(userInfo));
}

// When the last failure on `db` came from the file system refusing SQLite (a read-only, full or
// over-quota file system, no permission, an I/O error: SQLite's READONLY, FULL, IOERR, CANTOPEN
// or PERM with the errno it saw), the file error for it (FileManager::fileError: the codes for a
// read-only volume, no space, no permission; the errno underneath) about `path`, with `what`
// first. Such a store is whole and opens again once its folder can be written: it must never be
// reported as damaged. nullopt for any other failure.
[[nodiscard]] std::optional<ns::Error> fileSystemRefusal(sqlite3* db, const std::string& what, const std::string& path);
// The same for a database that SQLite could open for reading only: the errno the file system
// gives for writing `path` (EACCES when it names none); about the file itself when its folder
// may be written.
[[nodiscard]] ns::Error notWritableError(const std::string& what, const std::string& path);
// When SQLite could not open the file at `path` at all, neither to write nor to read (CANTOPEN
// for a file that is there: no permission to read it or its folder, an I/O error): the read
// error about the file itself, with the errno SQLite saw. Otherwise as fileSystemRefusal.
[[nodiscard]] std::optional<ns::Error> openRefusal(sqlite3* db, const std::string& what, const std::string& path);

} // namespace cd
