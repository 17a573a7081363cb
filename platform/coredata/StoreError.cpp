#include <coredata/StoreError.h>

#include <foundation/FileManager.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

namespace cd {

namespace {

bool isFileSystemErrno(int error)
{
    switch (error) {
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EIO:
        return true;
    default:
        return false;
    }
}

// Why `path` cannot be written, asked through SQLite's file layer (which is what failed to open
// it for writing); EACCES when the file system names nothing.
int writeRefusal(const std::string& path)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    int writable = 0;
    errno = 0;
    // The unix layer's answer is access(2)'s, which leaves its errno.
    if (!vfs || vfs->xAccess(vfs, path.c_str(), SQLITE_ACCESS_READWRITE, &writable) != SQLITE_OK || writable)
        return EACCES;
    return isFileSystemErrno(errno) ? errno : EACCES;
}

bool vfsAccess(const std::string& path, int flags)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    int granted = 0;
    return vfs && vfs->xAccess(vfs, path.c_str(), flags, &granted) == SQLITE_OK && granted;
}

ns::Error aboutTheFileItself(const ns::Error& error)
{
    auto userInfo = error.userInfo();
    userInfo.set(kFileItselfRefusedKey, true);
    return ns::Error(error.domain(), error.code(), std::move(userInfo), error.underlyingError());
}

} // namespace

std::optional<ns::Error> openRefusal(sqlite3* db, const std::string& what, const std::string& path)
{
    if (db && (sqlite3_errcode(db) & 0xff) == SQLITE_CANTOPEN && vfsAccess(path, SQLITE_ACCESS_EXISTS)) {
        int seen = sqlite3_system_errno(db);
        return aboutTheFileItself(
            ns::FileManager::fileError(ns::FileManager::Operation::Read, path, isFileSystemErrno(seen) ? seen : EACCES, what));
    }
    return fileSystemRefusal(db, what, path);
}

std::optional<ns::Error> fileSystemRefusal(sqlite3* db, const std::string& what, const std::string& path)
{
    if (!db)
        return std::nullopt;
    int error = 0;
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL:
        error = ENOSPC;
        break;
    case SQLITE_READONLY:
        // A file opened for reading only: SQLite does not say why.
        return notWritableError(what, path);
    case SQLITE_PERM:
        error = EACCES;
        break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        error = EIO;
        break;
    default:
        return std::nullopt;
    }
    // What the operating system said, where SQLite kept it; SQLite's own code otherwise.
    if (int seen = sqlite3_system_errno(db); isFileSystemErrno(seen))
        error = seen;
    return ns::FileManager::fileError(ns::FileManager::Operation::Write, path, error, what);
}

ns::Error notWritableError(const std::string& what, const std::string& path)
{
    auto error = ns::FileManager::fileError(ns::FileManager::Operation::Write, path, writeRefusal(path), what);
    // A folder that may be written holding a file that may not (a store file made read-only).
    auto folder = std::filesystem::path(path).parent_path();
    if (vfsAccess(folder.empty() ? "." : folder.string(), SQLITE_ACCESS_READWRITE))
        return aboutTheFileItself(error);
    return error;
}

} // namespace cd
