#include <coredata/StoreError.h>

#include <foundation/FileManager.h>

#include <sqlite3.h>

#include <cerrno>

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

} // namespace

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
    return ns::FileManager::fileError(ns::FileManager::Operation::Write, path, writeRefusal(path), what);
}

} // namespace cd
