/*
 * Runs the file manager on real files in a temporary home and checks the outcome on disk. The
 * fixture supplies the home, turns relative names into full paths and reads permission bits.
 * Expected failures go through expectFileError, which checks the code, the path named in the error
 * and the POSIX error beneath it. Several tests change state of the whole process, such as the
 * working directory, the umask, the home override or the call that makes folders, and put it back
 * so that later tests are not affected.
 */
#include <foundation/FileManager.h>
#include <foundation/Paths.h>

#include <support/TemporaryHome.h>

#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using foundation_test::ScopedEnvironment;
using ns::FileManager;

namespace {

// GoogleTest builds a new fixture for each test, so files made in one test's home are not seen by
// the next. The folder functions of ns resolve inside this home too, as FoldersAreMadeOnDemand
// relies on.
class FileManagerTest : public ::testing::Test {
protected:
    FileManager& files = FileManager::defaultManager();
    support::TemporaryHome home;

    std::string at(const std::string& relative) const { return (home / relative).string(); }

    // Uses lstat, so a link is described itself and not its target. The mask drops the file type
    // bits: a regular file's 0100644 becomes 0644. If lstat fails, the expectation fails and the
    // zeroed struct gives 0.
    static std::uint32_t mode(const std::string& path)
    {
        struct stat info { };
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

// The ASSERT lines leave only this helper, not the calling test, which goes on. They come before
// the lines that need them: there is no error to read on an ok status, and no domain without an
// underlying error.
void expectFileError(const ns::Status& status, std::int64_t code, const std::string& path)
{
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain(), ns::kCocoaErrorDomain);
    EXPECT_EQ(status.error().code(), code) << status.error().description();
    // The path says which side of an operation is at fault: the destination when it already
    // exists, the source when it does not.
    EXPECT_EQ(status.error().userInfo()[ns::Error::kFilePathKey], ns::Value(path));
    ASSERT_TRUE(status.error().underlyingError());
    EXPECT_EQ(status.error().underlyingError()->domain(), ns::kPOSIXErrorDomain);
}

} // namespace

TEST_F(FileManagerTest, HomeComesFromOverrideThenEnvironmentThenXDG)
{
    std::string base = home.path().string();
    // nullopt leaves a variable unset, which is a different case from a variable set to an empty
    // text. Without userHome, HOME points to a folder that does not exist, so a wrong fall back to
    // it is noticed.
    struct Case {
        const char* name;
        std::optional<std::string> override;
        std::optional<std::string> ulvenkaHome;
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> userHome;
        std::string expected;
    };
    // The rows go from the highest ranked source to the lowest, and lower ones are often given a
    // wrong path to show they are ignored. ULVENKA_HOME is used as it stands, XDG_DATA_HOME gets
    // "/ulvenka" added and HOME gets "/.local/share/ulvenka". The override "a/../override" is
    // relative: it is resolved against the working directory and tidied to base + "/override".
    const Case cases[] = {
        { "override wins", "a/../override", "/nonexistent-env", "/nonexistent-xdg", {}, base + "/override" },
        { "ULVENKA_HOME", {}, base + "/env", "/nonexistent-xdg", {}, base + "/env" },
        { "XDG_DATA_HOME", {}, {}, base + "/xdg", {}, base + "/xdg/ulvenka" },
        { "empty XDG_DATA_HOME", {}, {}, "", base + "/user", base + "/user/.local/share/ulvenka" },
        { "HOME", {}, {}, {}, base + "/user", base + "/user/.local/share/ulvenka" },
    };
    // With a null buffer, getcwd allocates the result with malloc, hence the free at the end. The
    // working directory has to be base because the first case uses a relative override.
    char* previousDirectory = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(base.c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the optional by reference, so the pointer refers to the string inside the table
        // and stays valid after the lambda returns.
        auto text = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
        ScopedEnvironment env("ULVENKA_HOME", text(c.ulvenkaHome));
        ScopedEnvironment xdg("XDG_DATA_HOME", text(c.xdgDataHome));
        ScopedEnvironment user("HOME", c.userHome ? c.userHome->c_str() : "/nonexistent-home");
        if (c.override)
            FileManager::setHomeOverride(*c.override);
        EXPECT_EQ(ns::homeDirectory(), c.expected);
        // Also shows that asking for the home made the folder, since mode() fails on a path that
        // does not exist.
        EXPECT_EQ(mode(c.expected), 0700u) << "the home is private";
        EXPECT_EQ(ns::documentsDirectory(), c.expected + "/Documents");
        // The override outranks the environment, so leaving it in place would decide the following
        // cases as well.
        FileManager::setHomeOverride("");
    }
    ASSERT_EQ(chdir(previousDirectory), 0);
    std::free(previousDirectory);
}

TEST_F(FileManagerTest, FoldersAreMadeOnDemand)
{
    std::string base = home.path().string();
    struct Case {
        std::string (*folder)();
        const char* relative;
    };
    const Case cases[] = {
        { ns::documentsDirectory, "Documents" },
        { ns::libraryDirectory, "Library" },
        { ns::cachesDirectory, "Library/Caches" },
        { ns::preferencesDirectory, "Library/Preferences" },
        { ns::temporaryDirectory, "tmp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // Has to come before the call below, which makes the folder. The order of the rows matters
        // little: Library exists by the time Library/Caches is asked for, but Caches itself does
        // not.
        EXPECT_FALSE(files.fileExistsAtPath(base + "/" + c.relative));
        EXPECT_EQ(c.folder(), base + "/" + c.relative);
        EXPECT_TRUE(files.isDirectoryAtPath(base + "/" + c.relative));
    }
    using ns::SearchPathDirectory;
    EXPECT_EQ(ns::searchPathForDirectoriesInDomains(SearchPathDirectory::Document), std::vector { base + "/Documents" });
    EXPECT_EQ(ns::searchPathForDirectoriesInDomains(SearchPathDirectory::Library), std::vector { base + "/Library" });
    EXPECT_EQ(ns::searchPathForDirectoriesInDomains(SearchPathDirectory::Caches), std::vector { base + "/Library/Caches" });
}

TEST_F(FileManagerTest, CopyAndMoveRefuseAnExistingDestination)
{
    home.writeFile("source.txt", "new");
    home.writeFile("folder/inner.txt", "inner");
    home.writeFile("existing.txt", "old");
    home.writeFile("existing folder/keep.txt", "keep");
    // Pairs a file and a folder as source with a file and a folder as destination, and tries both
    // copy and move on each of the four pairs.
    for (const char* source : { "source.txt", "folder" }) {
        for (const char* destination : { "existing.txt", "existing folder" }) {
            SCOPED_TRACE(std::string(source) + " -> " + destination);
            expectFileError(files.copyItemAtPath(at(source), at(destination)), FileManager::kFileWriteFileExistsError, at(destination));
            expectFileError(files.moveItemAtPath(at(source), at(destination)), FileManager::kFileWriteFileExistsError, at(destination));
            // A refused move must leave its source alone; the next destination in the loop needs
            // it as well.
            EXPECT_TRUE(files.fileExistsAtPath(at(source)));
        }
    }
    EXPECT_EQ(home.readFile("existing.txt"), "old");
    EXPECT_EQ(home.readFile("existing folder/keep.txt"), "keep");
    // An existing folder is neither merged with the source folder nor used as a place to put it
    // in, so inner.txt must not turn up there.
    EXPECT_FALSE(files.fileExistsAtPath(at("existing folder/inner.txt")));

    // With no source to read, the error names the source and not the destination.
    expectFileError(files.copyItemAtPath(at("missing"), at("x")), FileManager::kFileNoSuchFileError, at("missing"));
    expectFileError(files.moveItemAtPath(at("missing"), at("x")), FileManager::kFileNoSuchFileError, at("missing"));
}

TEST_F(FileManagerTest, CopyAndMoveFilesAndTrees)
{
    home.writeFile("tree/a.txt", "alpha");
    // The length is given because the text begins with a null byte: without it the string would
    // end there and be empty instead of three bytes long.
    home.writeFile("tree/sub/b.bin", std::string("\0\1\2", 3));
    // The link is relative and is expected back as "a.txt", which shows that the copy makes a link
    // and neither follows it nor rewrites its target.
    ASSERT_EQ(::symlink("a.txt", at("tree/link").c_str()), 0);
    ASSERT_EQ(::chmod(at("tree/a.txt").c_str(), 0640), 0);
    // The two entries are the access and the modification time. A fixed time far in the past tells
    // a preserved date from one stamped during the copy.
    const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, at("tree/a.txt").c_str(), times, 0), 0);

    ASSERT_TRUE(files.copyItemAtPath(at("tree"), at("copy")).ok());
    EXPECT_EQ(home.readFile("copy/a.txt"), "alpha");
    EXPECT_EQ(home.readFile("copy/sub/b.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(std::filesystem::read_symlink(home / "copy/link"), "a.txt");
    EXPECT_EQ(mode(at("copy/a.txt")), 0640u);
    auto attributes = files.attributesOfItemAtPath(at("copy/a.txt"));
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes->modificationDate, ns::Date::fromUnixTime(1000000000));

    // The destination lies inside the source, so a copy could meet its own output while walking
    // the tree. It is refused, and nothing is left at the destination.
    expectFileError(files.copyItemAtPath(at("tree"), at("tree/sub/inside")), FileManager::kFileWriteUnknownError, at("tree/sub/inside"));
    EXPECT_FALSE(files.fileExistsAtPath(at("tree/sub/inside")));

    ASSERT_TRUE(files.moveItemAtPath(at("copy"), at("moved")).ok());
    EXPECT_FALSE(files.fileExistsAtPath(at("copy")));
    EXPECT_EQ(home.readFile("moved/sub/b.bin"), std::string("\0\1\2", 3));
    // Moves a single file out of the moved tree under a new name, so a move is also a rename.
    ASSERT_TRUE(files.moveItemAtPath(at("moved/a.txt"), at("renamed.txt")).ok());
    EXPECT_EQ(home.readFile("renamed.txt"), "alpha");
}

TEST_F(FileManagerTest, RemoveDeletesTreesButNotLinkTargets)
{
    home.writeFile("target/keep.txt", "keep");
    home.writeFile("doomed/deep/er/file.txt", "x");
    // The link leads out of the doomed tree. Removal has to delete the link itself; following it
    // would take target/keep.txt along.
    ASSERT_EQ(::symlink(at("target").c_str(), at("doomed/link").c_str()), 0);
    ASSERT_TRUE(files.removeItemAtPath(at("doomed")).ok());
    EXPECT_FALSE(files.fileExistsAtPath(at("doomed")));
    EXPECT_EQ(home.readFile("target/keep.txt"), "keep");
    ASSERT_TRUE(files.removeItemAtPath(at("target/keep.txt")).ok());
    EXPECT_TRUE(files.isDirectoryAtPath(at("target")));
    // Removing what is already gone is reported as an error and does not pass as success.
    expectFileError(files.removeItemAtPath(at("doomed")), FileManager::kFileNoSuchFileError, at("doomed"));
}

TEST_F(FileManagerTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    std::string path = at("data/store.bin");
    ASSERT_TRUE(files.createDirectoryAtPath(at("data")).ok());
    // The first text has 21 characters and the second 6, so writing over the old file without
    // cutting it would leave 15 old characters at the end.
    ASSERT_TRUE(files.writeAtomically(path, std::string_view("first version, longer")).ok());
    ASSERT_TRUE(files.writeAtomically(path, std::string_view("second"), 0600).ok());
    EXPECT_EQ(home.readFile("data/store.bin"), "second");
    EXPECT_EQ(mode(path), 0600u);
    // A temporary file left in the same folder would show up here as a second name.
    auto names = files.contentsOfDirectoryAtPath(at("data"));
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, std::vector<std::string> { "store.bin" });

    // Failures leave the destination as it was and no temporary file behind.
    home.writeFile("data/occupied/child", "child");
    // The destination is a folder with a child, which a file cannot replace. The child is read
    // again below to show it was not touched.
    expectFileError(files.writeAtomically(at("data/occupied"), std::string_view("x")), FileManager::kFileWriteFileExistsError,
        at("data/occupied"));
    // The write does not make the parent folder; a caller has to create it first, as this test did
    // for "data".
    expectFileError(files.writeAtomically(at("nowhere/file"), std::string_view("x")), FileManager::kFileNoSuchFileError,
        at("nowhere/file"));
    names = files.contentsOfDirectoryAtPath(at("data"));
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, (std::vector<std::string> { "occupied", "store.bin" }));
    EXPECT_EQ(home.readFile("data/occupied/child"), "child");

    auto read = files.contentsAtPath(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(std::string(read->begin(), read->end()), "second");
    // A default string_view has a null data pointer and length 0. Writing it must still succeed
    // and leave an empty file, not the old contents.
    ASSERT_TRUE(files.writeAtomically(path, std::string_view()).ok());
    EXPECT_EQ(files.stringContentsAtPath(path).value(), "");
}

TEST_F(FileManagerTest, ReadingAndListingReportTheirErrors)
{
    auto missing = files.contentsAtPath(at("missing"));
    ASSERT_FALSE(missing.ok());
    // Reads report their own code for a path that does not exist, not the kFileNoSuchFileError
    // that copy, move and remove give.
    EXPECT_EQ(missing.error().code(), FileManager::kFileReadNoSuchFileError);
    // The folder exists, so this is not the "no such file" case: it can be found but not read as a
    // file.
    auto folder = files.contentsAtPath(home.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code(), FileManager::kFileReadUnknownError);
    auto listing = files.contentsOfDirectoryAtPath(at("missing"));
    ASSERT_FALSE(listing.ok());
    EXPECT_EQ(listing.error().code(), FileManager::kFileReadNoSuchFileError);
    EXPECT_FALSE(files.attributesOfItemAtPath(at("missing")).ok());
}

TEST_F(FileManagerTest, AttributesAndListings)
{
    home.writeFile("Documents/b.XML", std::string(1500, 'x'));
    home.writeFile("Documents/a.xml", "");
    home.writeFile("Documents/c.txt", "c");
    // Intermediates::No works here because the files written above have already made Documents,
    // and just the last folder is to be created.
    ASSERT_TRUE(files.createDirectoryAtPath(at("Documents/folder"), FileManager::Intermediates::No).ok());
    // Half a second is 500000000 nanoseconds. The date expected below is 1700000000.5, which a
    // double holds exactly, so it can be compared for equality.
    const timespec times[2] = { { 1700000000, 500000000 }, { 1700000000, 500000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, at("Documents/b.XML").c_str(), times, 0), 0);

    auto names = files.contentsOfDirectoryAtPath(at("Documents"));
    ASSERT_TRUE(names.ok());
    // The files were written in the order b, a, c, so the listing has to be sorted by name.
    // Folders stand among the files.
    EXPECT_EQ(*names, (std::vector<std::string> { "a.xml", "b.XML", "c.txt", "folder" }));

    auto attributes = files.attributesOfItemAtPath(at("Documents/b.XML"));
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes->size, 1500u);
    EXPECT_EQ(attributes->type, FileManager::FileType::Regular);
    EXPECT_EQ(attributes->dictionary()[FileManager::kFileSize], ns::Value(1500));
    EXPECT_EQ(attributes->dictionary()[FileManager::kFileModificationDate], ns::Value(ns::Date::fromUnixTime(1700000000.5)));
    EXPECT_EQ(files.attributesOfItemAtPath(at("Documents/folder"))->type, FileManager::FileType::Directory);

    // Starts as true so that the false expected for a file can come only from the call. The folder
    // check then needs it turned back to true.
    bool isDirectory = true;
    EXPECT_TRUE(files.fileExistsAtPath(at("Documents/c.txt"), isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(files.fileExistsAtPath(at("Documents/folder"), isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(files.fileExistsAtPath(at("Documents/none"), isDirectory));
}

TEST_F(FileManagerTest, CreateDirectoryFollowsThePlatformRules)
{
    // By default the parents are made too: a, a/b and a/b/c all come from this one call.
    EXPECT_TRUE(files.createDirectoryAtPath(at("a/b/c")).ok());
    EXPECT_TRUE(files.createDirectoryAtPath(at("a/b/c")).ok()) << "an existing folder is fine with intermediates";
    // Without intermediates the call has to create the last folder itself, so one that already
    // exists is an error.
    expectFileError(files.createDirectoryAtPath(at("a/b/c"), FileManager::Intermediates::No), FileManager::kFileWriteFileExistsError,
        at("a/b/c"));
    // The parent x does not exist and is not made, and the error names the full path that was
    // asked for.
    expectFileError(files.createDirectoryAtPath(at("x/y"), FileManager::Intermediates::No), FileManager::kFileNoSuchFileError, at("x/y"));
    home.writeFile("file", "f");
    // A regular file can neither hold a folder nor stand in for one, even where an existing folder
    // would be accepted.
    EXPECT_FALSE(files.createDirectoryAtPath(at("file/sub")).ok());
    EXPECT_FALSE(files.createDirectoryAtPath(at("file")).ok());
}

// A home whose folders cannot be made (under a read-only mount at "mount"): the error names the
// first folder on the way that could not be made, the one the refusing folder would hold, not
// the folder asked for, so the user is told which folder refused.
TEST_F(FileManagerTest, AFolderThatCannotBeMadeIsNamedAtTheFirstStepRefused)
{
    // Static, so that the lambda below can read it without a capture.
    static std::string s_mount;
    s_mount = at("mount");
    std::filesystem::create_directories(s_mount);
    FileManager::setMakeFolderCall([](const char* path, mode_t mode) {
        // The slash leaves the mount folder itself out: "mount" does not match, while "mount/a"
        // and everything below it is refused.
        if (std::string_view(path).starts_with(s_mount + "/")) {
            // Behaves like a failing mkdir, with -1 and errno set. EROFS is what becomes the
            // read-only volume error checked below.
            errno = EROFS;
            return -1;
        }
        return ::mkdir(path, mode);
    });
    ns::setHomeOverride(at("mount/a/ulvenka"));
    auto library = ns::makeSearchPathDirectory(ns::SearchPathDirectory::Library);
    auto made = files.createDirectoryAtPath(at("mount/a/ulvenka/Library"));
    // The override and the replaced call are both undone before the first ASSERT, which may leave
    // the test early and would otherwise pass them on to later tests.
    ns::setHomeOverride({});
    FileManager::setMakeFolderCall(nullptr);
    ASSERT_FALSE(library.ok());
    // Both ways of making the folder stop at "mount/a": its parent exists, so it is the first step
    // refused, before ulvenka and Library are reached.
    expectFileError(ns::Status(library.error()), FileManager::kFileWriteVolumeReadOnlyError, at("mount/a"));
    expectFileError(made, FileManager::kFileWriteVolumeReadOnlyError, at("mount/a"));
}

TEST_F(FileManagerTest, UniqueTemporaryPathsAreFreshNamesInTmp)
{
    std::string first = files.uniqueTemporaryPath("backup-", ".sqlite");
    // No file is created under the first name, so the second must differ without finding the first
    // one on disk.
    std::string second = files.uniqueTemporaryPath("backup-", ".sqlite");
    EXPECT_NE(first, second);
    for (const auto& path : { first, second }) {
        // rfind with position 0 can match only at the start, so 0 means that the path has this
        // prefix.
        EXPECT_EQ(path.rfind(ns::temporaryDirectory() + "/backup-", 0), 0u) << path;
        EXPECT_TRUE(path.ends_with(".sqlite"));
        EXPECT_FALSE(files.fileExistsAtPath(path));
    }
}

// Whatever the umask and the file's earlier mode let through, a private file is its owner's only;
// narrowing keeps the owner's own bits and the contents, and never follows a link.
TEST_F(FileManagerTest, PrivateFilesAndNarrowedFilesAreTheirOwnersOnly)
{
    // Fixed so that the outcome does not depend on the mask the tests are started with. Under 022
    // a file created with 0666 would be readable by others, as 0644.
    const mode_t previousMask = ::umask(022);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> existing; // the file's mode before, or no file
        bool create; // createPrivateFile, else restrictToOwner
        std::uint32_t after;
    };
    // Narrowing clears the group and other bits and keeps the owner's: 0755 becomes 0700 and 0444
    // becomes 0400. createPrivateFile ends at 0600, whether the file existed or not.
    const Case cases[] = {
        { "a new private file", std::nullopt, true, 0600 },
        { "an existing file made private", 0644, true, 0600 },
        { "a readable file narrowed", 0644, false, 0600 },
        { "an executable file narrowed", 0755, false, 0700 },
        { "a read-only file narrowed", 0444, false, 0400 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = at("data.bin");
        // Takes away the previous row's file. In the first row there is none, which
        // std::filesystem::remove does not treat as an error.
        std::filesystem::remove(path);
        if (c.existing) {
            home.writeFile("data.bin", "mine");
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        auto status = c.create ? files.createPrivateFile(path) : files.restrictToOwner(path);
        ASSERT_TRUE(status.ok()) << status.error().description();
        EXPECT_EQ(mode(path), c.after);
        // An existing file keeps its contents even when it goes through createPrivateFile, so that
        // call must not truncate.
        EXPECT_EQ(home.readFile("data.bin"), c.existing ? "mine" : "");
        ::chmod(path.c_str(), 0600);
    }
    ::umask(previousMask);

    home.writeFile("shared.txt", "theirs");
    ASSERT_EQ(::chmod(at("shared.txt").c_str(), 0644), 0);
    std::filesystem::create_symlink(at("shared.txt"), at("link"));
    // Narrowing a link reports success but leaves the target at 0644, whereas createPrivateFile
    // refuses the link outright.
    EXPECT_TRUE(files.restrictToOwner(at("link")).ok());
    EXPECT_EQ(mode(at("shared.txt")), 0644u);
    EXPECT_FALSE(files.createPrivateFile(at("link")).ok()) << "a link is not made private in its target's place";
    EXPECT_EQ(mode(at("shared.txt")), 0644u);
}
