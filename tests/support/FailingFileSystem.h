#pragma once

// A folder (or a single file) whose file system refuses to be written, for the store's tests:
// read-only (EROFS), full (ENOSPC), over quota (EDQUOT) or forbidden (EACCES). Tests run as root
// in CI, where mode bits stop no write, and a test cannot mount a file system; so the seam sits
// where SQLite meets the operating system. SQLite's unix file layer takes its system calls from a
// table that may be replaced (sqlite3_vfs::xSetSystemCall): the calls below fail as the kernel
// would for the folder and the files in it, and everything above them (SQLite's read-only
// fallback, its shared-memory setup, its error codes and the errno it reports) is SQLite's own.
// The folders the application makes (ns::FileManager::makeFolder) are refused there as well.
//
// A refused folder (or file):
//  - EROFS, EACCES: no file in it is opened for writing or made, nothing in it is removed, no
//    folder made, no mode changed, and asked, nothing is writable; files are read as usual.
//  - ENOSPC, EDQUOT: files open and shrink as usual, but nothing is written, no file grows and
//    no folder is made.
//  - Reach::Everything: no file in it opens at all, not even for reading (a file or a folder the
//    user may not read), and asked, nothing is readable.
// An existing folder is never made again (EEXIST comes first, as from the kernel). One at a time,
// on any thread SQLite runs on; destroying it gives SQLite and the file manager their calls back.

#include <foundation/FileManager.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace support {

class FailingFileSystem {
public:
    enum class Reach { Writes, Everything };

    FailingFileSystem(std::string folder, int error, Reach reach = Reach::Writes)
    {
        std::lock_guard lock(mutex());
        state().folder = std::move(folder);
        state().error = error;
        state().everything = reach == Reach::Everything;
        auto* vfs = unixVFS();
        for (const auto& call : replacements())
            vfs->xSetSystemCall(vfs, call.name, call.function);
        ns::FileManager::setMakeFolderCall(&FailingFileSystem::mkdir);
    }
    ~FailingFileSystem()
    {
        std::lock_guard lock(mutex());
        ns::FileManager::setMakeFolderCall(nullptr);
        auto* vfs = unixVFS();
        // No name: every system call goes back to the default.
        vfs->xSetSystemCall(vfs, nullptr, nullptr);
        state() = {};
    }
    FailingFileSystem(const FailingFileSystem&) = delete;
    FailingFileSystem& operator=(const FailingFileSystem&) = delete;

private:
    struct State {
        std::string folder;
        int error { 0 };
        bool everything { false };
    };
    static State& state()
    {
        static State s_state;
        return s_state;
    }
    static std::mutex& mutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static sqlite3_vfs* unixVFS()
    {
        sqlite3_initialize();
        return sqlite3_vfs_find("unix");
    }

    static bool inFolder(const std::string& path)
    {
        const auto& folder = state().folder;
        return !folder.empty() && path.compare(0, folder.size(), folder) == 0
            && (path.size() == folder.size() || path[folder.size()] == '/');
    }
    static bool fdInFolder(int fd)
    {
        char target[4096];
        auto length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        return length > 0 && inFolder(std::string(target, static_cast<std::size_t>(length)));
    }
    static bool refusesEverything() { return state().error == EROFS || state().error == EACCES; }
    // Whether a write of `bytes` at `offset` (-1: at the end) would grow the file.
    static bool grows(int fd, off_t offset, std::size_t bytes)
    {
        struct stat info { };
        if (::fstat(fd, &info) != 0)
            return true;
        off_t end = offset < 0 ? info.st_size + static_cast<off_t>(bytes) : offset + static_cast<off_t>(bytes);
        return end > info.st_size;
    }
    static int fail()
    {
        errno = state().error;
        return -1;
    }

    static int open(const char* path, int flags, int mode)
    {
        if (inFolder(path) && (state().everything || (refusesEverything() && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0)))
            return fail();
        return ::open(path, flags, mode);
    }
    static ssize_t write(int fd, const void* data, size_t size)
    {
        if (fdInFolder(fd) && (refusesEverything() || grows(fd, -1, size)))
            return fail();
        return ::write(fd, data, size);
    }
    static ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
    {
        if (fdInFolder(fd) && (refusesEverything() || grows(fd, offset, size)))
            return fail();
        return ::pwrite(fd, data, size, offset);
    }
    static ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
    {
        if (fdInFolder(fd) && (refusesEverything() || grows(fd, offset, size)))
            return fail();
        return ::pwrite64(fd, data, size, offset);
    }
    static int ftruncate(int fd, off_t length)
    {
        struct stat info { };
        if (fdInFolder(fd) && (refusesEverything() || (::fstat(fd, &info) == 0 && length > info.st_size)))
            return fail();
        return ::ftruncate(fd, length);
    }
    static int fallocate(int fd, off_t offset, off_t length)
    {
        if (fdInFolder(fd))
            return state().error;
        return ::posix_fallocate(fd, offset, length);
    }
    static int access(const char* path, int mode)
    {
        bool refused = inFolder(path) && ((state().everything && (mode & R_OK) != 0) || (refusesEverything() && (mode & W_OK) != 0));
        return refused ? fail() : ::access(path, mode);
    }
    static int unlink(const char* path) { return inFolder(path) && refusesEverything() ? fail() : ::unlink(path); }
    static int mkdir(const char* path, mode_t mode)
    {
        struct stat info { };
        if (!inFolder(path))
            return ::mkdir(path, mode);
        if (::stat(path, &info) == 0) {
            errno = EEXIST;
            return -1;
        }
        return fail();
    }
    static int fchmod(int fd, mode_t mode) { return fdInFolder(fd) && refusesEverything() ? fail() : ::fchmod(fd, mode); }

    struct Replacement {
        const char* name;
        sqlite3_syscall_ptr function;
    };
    static const Replacement (&replacements())[10]
    {
        static const Replacement s_calls[] = {
            { "open", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::open) },
            { "write", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::write) },
            { "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::pwrite) },
            { "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::pwrite64) },
            { "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::ftruncate) },
            { "fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::fallocate) },
            { "access", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::access) },
            { "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::unlink) },
            { "mkdir", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::mkdir) },
            { "fchmod", reinterpret_cast<sqlite3_syscall_ptr>(&FailingFileSystem::fchmod) },
        };
        return s_calls;
    }
};

} // namespace support
