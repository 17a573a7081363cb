#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <foundation/Date.h>
#include <foundation/Error.h>
#include <foundation/Value.h>

#include <sys/types.h>

namespace ns {

// File-system operations with the platform's contracts: failures come back as ns::Error in the
// Cocoa domain (NSFileNoSuchFileError, NSFileWriteFileExistsError, ...) with the path under
// NSFilePath and the POSIX error as the underlying error. Copy and move never replace an
// existing destination. Writes are atomic: a reader sees the old file or the new one, never a
// part, also after a crash.
//
// Stateless apart from the home override; safe to use from any thread. The application's folders
// are in Paths.h.
class FileManager {
public:
    // Cocoa error codes used by file operations.
    static constexpr std::int64_t kFileNoSuchFileError = 4;
    static constexpr std::int64_t kFileReadUnknownError = 256;
    static constexpr std::int64_t kFileReadNoPermissionError = 257;
    static constexpr std::int64_t kFileReadNoSuchFileError = 260;
    static constexpr std::int64_t kFileWriteUnknownError = 512;
    static constexpr std::int64_t kFileWriteNoPermissionError = 513;
    static constexpr std::int64_t kFileWriteFileExistsError = 516;
    static constexpr std::int64_t kFileWriteOutOfSpaceError = 640;
    static constexpr std::int64_t kFileWriteVolumeReadOnlyError = 642;

    // Attribute keys of attributesDictionary().
    static constexpr const char* kFileSize = "NSFileSize";
    static constexpr const char* kFileModificationDate = "NSFileModificationDate";
    static constexpr const char* kFileType = "NSFileType";

    enum class FileType { Regular, Directory, SymbolicLink, Other };

    struct Attributes {
        std::uint64_t size { 0 };
        Date modificationDate;
        FileType type { FileType::Regular };
        std::uint32_t permissions { 0 };

        // The platform's attribute dictionary: NSFileSize (integer), NSFileModificationDate
        // (date) and NSFileType ("NSFileTypeRegular", "NSFileTypeDirectory", ...).
        [[nodiscard]] Value::Dictionary dictionary() const;
    };

    enum class Intermediates { No, Yes };

    [[nodiscard]] static FileManager& defaultManager();

    // Process entry: `--home DIR`. Same as ns::setHomeOverride.
    static void setHomeOverride(std::string_view path);

    [[nodiscard]] bool fileExistsAtPath(const std::string& path) const;
    [[nodiscard]] bool fileExistsAtPath(const std::string& path, bool& isDirectory) const;
    [[nodiscard]] bool isDirectoryAtPath(const std::string& path) const;

    // Follows a final symbolic link, as the platform's attributes do for the items the
    // application asks about.
    [[nodiscard]] Result<Attributes> attributesOfItemAtPath(const std::string& path) const;

    // Names of the folder's entries (no "." or ".."), sorted by byte value so that listings are
    // the same on every run.
    [[nodiscard]] Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) const;

    // With intermediates, missing parents are made too and an existing folder is success; without,
    // a missing parent or an existing item fails (as the platform's does).
    [[nodiscard]] Status createDirectoryAtPath(const std::string& path, Intermediates intermediates = Intermediates::Yes) const;

    // Copies a file or a whole folder tree. Fails with kFileWriteFileExistsError when anything is
    // at the destination; a failed copy leaves no partial destination behind.
    [[nodiscard]] Status copyItemAtPath(const std::string& source, const std::string& destination) const;

    // Renames; across file systems copies and then removes the source. Fails with
    // kFileWriteFileExistsError when anything is at the destination (checked atomically where
    // the file system allows it).
    [[nodiscard]] Status moveItemAtPath(const std::string& source, const std::string& destination) const;

    // Moves a damaged file aside for whoever wants to look at it, under a name that no file has:
    // "<path>.damaged-<UTC time as 20261212T110000Z>", then "...-2", "...-3" when taken. Never
    // overwrites an earlier one. Returns the new path.
    [[nodiscard]] Result<std::string> moveDamagedItemAside(const std::string& path) const;

    // Removes a file, a symbolic link (not its target) or a folder with everything in it.
    [[nodiscard]] Status removeItemAtPath(const std::string& path) const;

    // Writes through a temporary file in the same folder: write, fsync, rename over the
    // destination, fsync the folder. On failure the destination is untouched and no temporary
    // file is left. `mode` is the new file's permission bits.
    [[nodiscard]] Status writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t mode = 0644) const;
    [[nodiscard]] Status writeAtomically(const std::string& path, std::string_view text, std::uint32_t mode = 0644) const;

    // Files that hold the user's data are readable and writable by their owner only.
    static constexpr std::uint32_t kPrivateFileMode = 0600;
    // Makes an empty file with kPrivateFileMode, or narrows an existing one to it (its contents
    // stay). For a file that another library fills afterwards: SQLite gives a database's
    // journal, log and shared-memory files the mode of the database file itself.
    [[nodiscard]] Status createPrivateFile(const std::string& path) const;
    // Takes the group's and others' permissions off an existing regular file or folder (a
    // symbolic link is left alone).
    [[nodiscard]] Status restrictToOwner(const std::string& path) const;

    [[nodiscard]] Result<Value::Bytes> contentsAtPath(const std::string& path) const;
    [[nodiscard]] Result<std::string> stringContentsAtPath(const std::string& path) const;

    // A path in the application's temporary folder that names no existing file:
    // <tmp>/<prefix><32 random hex digits><suffix>. Nothing is created.
    [[nodiscard]] std::string uniqueTemporaryPath(std::string_view prefix = "", std::string_view suffix = "") const;

    // The one place where file errors are made: `operation` says what failed, for the text;
    // `posixError` (errno) chooses the Cocoa code and becomes the underlying error.
    enum class Operation { Read, Write };
    [[nodiscard]] static Error fileError(Operation operation, const std::string& path, int posixError, std::string_view what);

    // The operating system's call that makes a folder (mkdir(2)), through which the application's
    // folders (Paths.h) and createDirectoryAtPath are made. A test puts a call in its place that
    // fails as a read-only, full or forbidden file system would (tests/support/FailingFileSystem.h:
    // tests run as root, where mode bits refuse nothing); nullptr puts mkdir(2) back.
    using MakeFolderCall = int (*)(const char* path, mode_t mode);
    static void setMakeFolderCall(MakeFolderCall call);
    // Makes one folder through the call above: 0, or -1 with errno set.
    static int makeFolder(const char* path, mode_t mode);

private:
    FileManager() = default;
};

} // namespace ns
