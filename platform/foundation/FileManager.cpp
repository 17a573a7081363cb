/*
 * Wraps POSIX file calls and std::filesystem so that expected failures come back as Error values
 * built by fileError(), with a Cocoa code on the outside and the errno underneath. Larger
 * operations build on smaller ones: a move falls back to copy and remove across file systems,
 * copying recurses through copyTree(), and setting a damaged item aside retries moves. Folder
 * creation goes through makeFolder(), whose system call can be replaced. Because errors are read
 * from errno, it must be captured before another call can change it.
 */
#include <foundation/FileManager.h>

#include <foundation/Paths.h>
#include <foundation/PropertyList.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ns {

namespace {

// Yields "b.txt" for "/a/b.txt", the whole text when there is no slash, and an empty string when
// the path ends in one.
std::string lastComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives a folder that can be opened in each case: "a/b" yields "a", "/b" yields "/" and a bare "b"
// yields ".".
std::string parentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Closes on scope exit; close errors that matter (after writing) are checked explicitly.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Gives up ownership so that the caller can close the descriptor and check the result without
    // the destructor closing it a second time.
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// write() may accept only part of the data, so the loop advances past what was taken and goes on.
// On failure errno is left for the caller to report.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Date dateFromTimespec(const timespec& time)
{
    // Seconds and nanoseconds are joined into one double: 1 s and 500000000 ns become 1.5.
    return Date::fromUnixTime(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

FileManager::FileType typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileManager::FileType::Regular;
    if (S_ISDIR(mode))
        return FileManager::FileType::Directory;
    if (S_ISLNK(mode))
        return FileManager::FileType::SymbolicLink;
    return FileManager::FileType::Other;
}

using Operation = FileManager::Operation;

Status copyFile(const std::string& source, const std::string& destination, const struct stat& info)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return FileManager::fileError(Operation::Read, source, errno, "Could not open");
    // O_EXCL makes the call fail with EEXIST rather than overwrite. This error returns before the
    // cleanup helper below exists, so a file somebody else made is not unlinked.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (!out.valid())
        return FileManager::fileError(Operation::Write, destination, errno, "Could not create");
    // From here on the destination is this function's own file, so each failure removes it. The
    // error number arrives by value, which keeps it intact when unlink() changes errno.
    auto fail = [&](Operation operation, const std::string& path, int error, std::string_view what) -> Status {
        ::unlink(destination.c_str());
        return FileManager::fileError(operation, path, error, what);
    };
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(Operation::Read, source, errno, "Could not read");
        }
        if (count == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(count)))
            return fail(Operation::Write, destination, errno, "Could not write");
    }
    // A copy keeps the source's modification date, as the platform's does.
    const timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(out.get(), times);
    // Some file systems report a failed write only at close, so the result counts as part of the
    // copy. release() comes first to prevent a second close.
    if (::close(out.release()) != 0)
        return fail(Operation::Write, destination, errno, "Could not write");
    return Status::success();
}

// Copies one item by its kind and recurses for folders, stopping at the first failure. Partial
// results are left for copyItemAtPath() to clear away.
Status copyTree(const std::string& source, const std::string& destination)
{
    struct stat info { };
    // lstat() looks at the item itself, so a symbolic link is copied as a link and not followed
    // into its target.
    if (::lstat(source.c_str(), &info) != 0)
        return FileManager::fileError(Operation::Write, source, errno, "Could not copy");
    if (S_ISLNK(info.st_mode)) {
        // Some file systems report size 0 for a link, hence the fallback of 255. readlink() writes
        // no terminating zero, so the text is cut by the returned length.
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0)
            return FileManager::fileError(Operation::Read, source, errno, "Could not read the link");
        if (::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), destination.c_str()) != 0)
            return FileManager::fileError(Operation::Write, destination, errno, "Could not create");
        return Status::success();
    }
    if (S_ISREG(info.st_mode))
        return copyFile(source, destination, info);
    // Sockets, pipes and devices have no contents to copy and are refused.
    if (!S_ISDIR(info.st_mode))
        return FileManager::fileError(Operation::Write, source, ENOTSUP, "Could not copy");

    // The owner's bits are added so that children can be created inside a read-only folder: 0555
    // becomes 0755 for the time of the copy. The source's own mode is put back after the last
    // child.
    if (FileManager::makeFolder(destination.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0)
        return FileManager::fileError(Operation::Write, destination, errno, "Could not create");
    auto children = FileManager::defaultManager().contentsOfDirectoryAtPath(source);
    if (!children)
        return children.error();
    for (const auto& name : children.value()) {
        if (auto status = copyTree(source + "/" + name, destination + "/" + name); !status)
            return status;
    }
    ::chmod(destination.c_str(), info.st_mode & 07777);
    return Status::success();
}

// Resolves links and dots for the part of the path that exists and keeps the rest, so it also
// works for a destination that has yet to be made.
std::string normalizedAbsolute(const std::string& path)
{
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return result.string();
}

} // namespace

// Carries size, modification date and type under the platform's keys; the permissions are not
// included. The size becomes signed for Value's integer type.
Value::Dictionary FileManager::Attributes::dictionary() const
{
    const char* typeName = "NSFileTypeUnknown";
    switch (type) {
    case FileType::Regular:
        typeName = "NSFileTypeRegular";
        break;
    case FileType::Directory:
        typeName = "NSFileTypeDirectory";
        break;
    case FileType::SymbolicLink:
        typeName = "NSFileTypeSymbolicLink";
        break;
    case FileType::Other:
        break;
    }
    return Value::Dictionary {
        { kFileSize, Value(static_cast<std::int64_t>(size)) },
        { kFileModificationDate, Value(modificationDate) },
        { kFileType, Value(typeName) },
    };
}

FileManager& FileManager::defaultManager()
{
    static FileManager s_manager;
    return s_manager;
}

// The ns:: prefix is needed: an unqualified call would find this member first and recurse without
// end.
void FileManager::setHomeOverride(std::string_view path) { ns::setHomeOverride(path); }

namespace {

// Null means the real mkdir(). It is atomic so that one thread can replace the call while others
// create folders.
std::atomic<FileManager::MakeFolderCall> s_makeFolderCall { nullptr };

} // namespace

void FileManager::setMakeFolderCall(MakeFolderCall call) { s_makeFolderCall.store(call); }

// Keeps the contract of mkdir(): 0 on success, otherwise non-zero with the reason in errno. A
// replacement must set errno too, since callers build their errors from it.
int FileManager::makeFolder(const char* path, mode_t mode)
{
    auto call = s_makeFolderCall.load();
    return call ? call(path, mode) : ::mkdir(path, mode);
}

// Maps an errno to a Cocoa code, with the operation deciding between the reading and writing
// variants: ENOENT on a read gives kFileReadNoSuchFileError, on a write kFileNoSuchFileError.
// Numbers without a case keep the general code for the operation. The message shows only the last
// path component, while the user info holds the full path.
Error FileManager::fileError(Operation operation, const std::string& path, int posixError, std::string_view what)
{
    bool reading = operation == Operation::Read;
    std::int64_t code = reading ? kFileReadUnknownError : kFileWriteUnknownError;
    switch (posixError) {
    case ENOENT:
        code = reading ? kFileReadNoSuchFileError : kFileNoSuchFileError;
        break;
    case EACCES:
    case EPERM:
        code = reading ? kFileReadNoPermissionError : kFileWriteNoPermissionError;
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = kFileWriteFileExistsError;
        break;
    case EISDIR:
        code = reading ? kFileReadUnknownError : kFileWriteFileExistsError;
        break;
    case ENOSPC:
    case EDQUOT:
        code = kFileWriteOutOfSpaceError;
        break;
    case EROFS:
        code = kFileWriteVolumeReadOnlyError;
        break;
    default:
        break;
    }
    std::string reason = std::generic_category().message(posixError);
    auto posix = Error::make(kPOSIXErrorDomain, posixError, reason);
    auto error = Error::make(kCocoaErrorDomain, code, std::string(what) + " “" + lastComponent(path) + "”: " + reason,
        Value::Dictionary { { Error::kFilePathKey, Value(path) } });
    // Error::make() takes no underlying error, so the finished parts are passed to the constructor
    // again together with the POSIX error.
    return Error(error.domain(), error.code(), error.userInfo(), std::make_shared<const Error>(std::move(posix)));
}

bool FileManager::fileExistsAtPath(const std::string& path) const
{
    struct stat info { };
    // stat() follows links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::fileExistsAtPath(const std::string& path, bool& isDirectory) const
{
    struct stat info { };
    bool exists = ::stat(path.c_str(), &info) == 0;
    // Written in both outcomes, so the caller never reads a stale value when the path is missing.
    isDirectory = exists && S_ISDIR(info.st_mode);
    return exists;
}

bool FileManager::isDirectoryAtPath(const std::string& path) const
{
    bool isDirectory = false;
    return fileExistsAtPath(path, isDirectory) && isDirectory;
}

Result<FileManager::Attributes> FileManager::attributesOfItemAtPath(const std::string& path) const
{
    struct stat info { };
    // A link is followed here, so the size, date and type are those of its target.
    if (::stat(path.c_str(), &info) != 0)
        return fileError(Operation::Read, path, errno, "Could not read the attributes of");
    Attributes attributes;
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.modificationDate = dateFromTimespec(info.st_mtim);
    attributes.type = typeOf(info.st_mode);
    attributes.permissions = info.st_mode & 07777;
    return attributes;
}

Result<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const std::string& path) const
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return fileError(Operation::Read, path, errno, "Could not list the folder");
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // must therefore be zero before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    // Saved before closedir(), which may change errno.
    int error = errno;
    ::closedir(directory);
    if (error != 0)
        return fileError(Operation::Read, path, error, "Could not list the folder");
    // The file system returns names in no fixed order; sorting makes listings, and the copies
    // built on them, repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

Status FileManager::createDirectoryAtPath(const std::string& path, Intermediates intermediates) const
{
    if (intermediates == Intermediates::No) {
        if (makeFolder(path.c_str(), 0755) != 0)
            return fileError(Operation::Write, path, errno, "Could not create the folder");
        return Status::success();
    }
    // With intermediates an existing folder is a success, whereas the branch above reports it as
    // an error.
    if (isDirectoryAtPath(path))
        return Status::success();
    // Make each missing component in turn; the first one that cannot be made is the error.
    std::size_t position = 0;
    while (position != std::string::npos) {
        // The search starts after the last slash found, and at index 1 at first, so a leading
        // slash is not taken for a component. "/a/b" gives "/a" and then "/a/b", the last one when
        // find() returns npos.
        position = path.find('/', position + 1);
        std::string partial = path.substr(0, position);
        if (partial.empty() || makeFolder(partial.c_str(), 0755) == 0)
            continue;
        int error = errno;
        // EEXIST is normal for the upper folders, and also when another process makes one at the
        // same moment. It is an error only if the thing there is not a folder.
        if (error != EEXIST)
            return fileError(Operation::Write, partial, error, "Could not create the folder");
        if (!isDirectoryAtPath(partial))
            return fileError(Operation::Write, partial, EEXIST, "Could not create the folder");
    }
    return Status::success();
}

Status FileManager::copyItemAtPath(const std::string& source, const std::string& destination) const
{
    struct stat info { };
    if (::lstat(source.c_str(), &info) != 0)
        return fileError(Operation::Write, source, errno, "Could not copy");
    struct stat existing { };
    // An existing destination is refused even when it is a dangling link, which lstat() still
    // sees.
    if (::lstat(destination.c_str(), &existing) == 0)
        return fileError(Operation::Write, destination, EEXIST, "Could not copy to");
    if (S_ISDIR(info.st_mode)) {
        // The added slashes make the prefix test work on whole components: "/a/b/" lies inside
        // "/a/", but "/ab/" does not, although "/ab" starts with "/a". Without this check
        // copyTree() could keep descending into its own output.
        std::string from = normalizedAbsolute(source) + "/";
        std::string to = normalizedAbsolute(destination) + "/";
        if (to.starts_with(from))
            return fileError(Operation::Write, destination, EINVAL, "Could not copy a folder into itself:");
    }
    auto status = copyTree(source, destination);
    // An already-exists error can mean that something else appeared at the destination after the
    // check above, so that case is left alone.
    if (!status && status.error().code() != kFileWriteFileExistsError) {
        // Leave nothing half-copied behind. The destination did not exist before we started.
        std::error_code ignored;
        std::filesystem::remove_all(destination, ignored);
    }
    return status;
}

Status FileManager::moveItemAtPath(const std::string& source, const std::string& destination) const
{
    // RENAME_NOREPLACE lets the kernel check and rename in one step, so an existing destination is
    // never overwritten on this path.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return Status::success();
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system cannot rename without replacing atomically; check, then rename.
        struct stat info { };
        if (::lstat(destination.c_str(), &info) == 0)
            return fileError(Operation::Write, destination, EEXIST, "Could not move to");
        if (::rename(source.c_str(), destination.c_str()) == 0)
            return Status::success();
        error = errno;
    }
    // EXDEV means the two paths lie on different file systems, where a rename cannot work and only
    // copying remains. Other errors are final; EEXIST is reported against the destination, the
    // rest against the source.
    if (error != EXDEV)
        return fileError(Operation::Write, error == EEXIST ? destination : source, error, "Could not move");
    if (auto copied = copyItemAtPath(source, destination); !copied)
        return copied;
    if (auto removed = removeItemAtPath(source); !removed) {
        // Keep one copy, not two: undo the copy and report.
        std::error_code ignored;
        std::filesystem::remove_all(destination, ignored);
        return removed;
    }
    return Status::success();
}

// Renames the item within its own folder to a name with a time stamp and returns the new path, so
// a fresh file can take the old name.
Result<std::string> FileManager::moveDamagedItemAside(const std::string& path) const
{
    std::string stamp;
    for (char c : PropertyList::formatDate(Date::now())) {
        // Dropping these characters shortens the stamp and keeps colons out of the file name: a
        // time of 12:30 becomes 1230.
        if (c != '-' && c != ':')
            stamp += c;
    }
    const std::string base = path + ".damaged-" + stamp;
    for (int attempt = 1;; ++attempt) {
        // The first try uses the plain stamp, later ones append "-2", "-3" and so on. Only a taken
        // name leads to another try, and attempt 1000 is the last.
        std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        auto moved = moveItemAtPath(path, aside);
        if (moved.ok())
            return aside;
        if (moved.error().code() != kFileWriteFileExistsError || attempt >= 1000)
            return moved.error();
    }
}

Status FileManager::removeItemAtPath(const std::string& path) const
{
    struct stat info { };
    // remove_all() treats a missing path as success, so this check is what reports it. lstat()
    // also lets a dangling link be removed.
    if (::lstat(path.c_str(), &info) != 0)
        return fileError(Operation::Write, path, errno, "Could not remove");
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        return fileError(Operation::Write, path, error.value(), "Could not remove");
    return Status::success();
}

// Writes a hidden temporary file, then renames it over the path, so readers see either the old
// contents or the complete new ones. An item already at the path is replaced, and its mode is not
// carried over; the mode argument decides.
Status FileManager::writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t mode) const
{
    std::string folder = parentOf(path);
    // The temporary file sits in the target's folder because rename() works only within one file
    // system. mkostemp() replaces the X characters in place, which is why the string must be
    // writable and is used again below.
    std::string temporary = folder + "/." + lastComponent(path) + ".tmp-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid())
        return fileError(Operation::Write, path, errno, "Could not write");
    auto fail = [&](int error) -> Status {
        ::unlink(temporary.c_str());
        return fileError(Operation::Write, path, error, "Could not write");
    };
    if (!writeAll(file.get(), bytes.data(), bytes.size()))
        return fail(errno);
    // mkostemp() creates the file for its owner alone, so the wanted mode is set explicitly and
    // does not depend on the umask. fsync() must precede the rename, or a crash could leave the
    // new name on incomplete data.
    if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(file.get()) != 0)
        return fail(errno);
    if (::close(file.release()) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    // Make the rename itself durable.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid())
        ::fsync(directory.get());
    return Status::success();
}

Status FileManager::writeAtomically(const std::string& path, std::string_view text, std::uint32_t mode) const
{
    return writeAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

Status FileManager::createPrivateFile(const std::string& path) const
{
    // There is no O_TRUNC, so an existing file keeps its contents and only has its mode tightened.
    // O_NOFOLLOW makes the call fail when the last component is a symbolic link.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(kPrivateFileMode)));
    if (!file.valid())
        return fileError(Operation::Write, path, errno, "Could not create");
    // The mode of open() applies only to a file it makes, and then only after the umask.
    if (::fchmod(file.get(), static_cast<mode_t>(kPrivateFileMode)) != 0)
        return fileError(Operation::Write, path, errno, "Could not protect");
    return Status::success();
}

Status FileManager::restrictToOwner(const std::string& path) const
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return fileError(Operation::Write, path, errno, "Could not protect");
    // Links are skipped because chmod() would change their target instead. Items that already give
    // nothing to group and others need no call.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) || (info.st_mode & 077) == 0)
        return Status::success();
    // The mask clears only the group and other bits: 0644 becomes 0600 and 0755 becomes 0700.
    if (::chmod(path.c_str(), info.st_mode & 07700) != 0)
        return fileError(Operation::Write, path, errno, "Could not protect");
    return Status::success();
}

Result<Value::Bytes> FileManager::contentsAtPath(const std::string& path) const
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return fileError(Operation::Read, path, errno, "Could not open");
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return fileError(Operation::Read, path, errno, "Could not read");
    // Opening a folder for reading succeeds, so it is turned away here with a clear error before
    // the first read.
    if (S_ISDIR(info.st_mode))
        return fileError(Operation::Read, path, EISDIR, "Could not read");
    Value::Bytes bytes;
    // The size is only a hint for the allocation. The loop reads until the end, so a file that
    // grows meanwhile, or reports size 0 as those under /proc do, is still read in full.
    bytes.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fileError(Operation::Read, path, errno, "Could not read");
        }
        if (count == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

Result<std::string> FileManager::stringContentsAtPath(const std::string& path) const
{
    auto bytes = contentsAtPath(path);
    if (!bytes)
        return bytes.error();
    // The bytes are taken as they stand, with no check of their encoding; zero bytes are kept too.
    return std::string(bytes->begin(), bytes->end());
}

// Returns a path that was free when checked and creates nothing there; making the file is left to
// the caller.
std::string FileManager::uniqueTemporaryPath(std::string_view prefix, std::string_view suffix) const
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string folder = temporaryDirectory();
    for (;;) {
        std::string name;
        // Four 32-bit words of eight hex digits each give a name of 32 digits, or 128 random bits,
        // so a second round of the outer loop is very unlikely.
        for (int i = 0; i < 4; ++i) {
            std::uint32_t word = random();
            for (int nibble = 0; nibble < 8; ++nibble, word >>= 4)
                name += kHex[word & 15];
        }
        std::string path = folder + "/" + std::string(prefix) + name + std::string(suffix);
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            return path;
    }
}

} // namespace ns
