#include <foundation/Paths.h>

#include <foundation/FileManager.h>
#include <foundation/Log.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ns {

namespace {

std::mutex s_homeMutex;
std::optional<std::string> s_homeOverride;

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string absolute(std::string_view path)
{
    std::error_code error;
    auto result = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error)
        return std::string(path);
    return withoutTrailingSlash(result.lexically_normal().string());
}

const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string userHome()
{
    if (const char* home = nonEmptyEnv("HOME"))
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// Each folder that could not be made is logged once per cause: the folders are asked for on
// every file access, and a home on a read-only mount would fill the log with the same line.
bool firstReportOf(const std::string& folder, int error)
{
    static std::mutex s_mutex;
    static std::set<std::pair<std::string, int>> s_reported;
    std::lock_guard lock(s_mutex);
    return s_reported.emplace(folder, error).second;
}

// Creates the folder with `mode` and any missing parents with `parentMode`. The home and the
// folders in it are private (0700): they hold the store, the backups and the preferences, which
// include the lock code. The error names the first folder on the way that could not be made.
std::optional<Error> ensureDirectory(const std::string& path, mode_t mode, mode_t parentMode)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::nullopt;
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty())
            continue;
        if (FileManager::makeFolder(partial.c_str(), position == std::string::npos ? mode : parentMode) == 0 || errno == EEXIST)
            continue;
        int error = errno;
        if (firstReportOf(partial, error))
            logMessage("Could not create the folder " + partial + ": " + std::strerror(error));
        return FileManager::fileError(FileManager::Operation::Write, partial, error, "Could not create the folder");
    }
    return std::nullopt;
}

std::string homePath()
{
    {
        std::lock_guard lock(s_homeMutex);
        if (s_homeOverride)
            return *s_homeOverride;
    }
    if (const char* env = nonEmptyEnv("ULVENKA_HOME"))
        return absolute(env);
    if (const char* data = nonEmptyEnv("XDG_DATA_HOME"))
        return absolute(std::string(data) + "/ulvenka");
    return absolute(userHome() + "/.local/share/ulvenka");
}

const char* relativePath(SearchPathDirectory directory)
{
    switch (directory) {
    case SearchPathDirectory::Document:
        return "Documents";
    case SearchPathDirectory::Library:
        return "Library";
    case SearchPathDirectory::Caches:
        return "Library/Caches";
    }
    return "";
}

std::string subfolder(const char* relative)
{
    std::string path = homeDirectory() + "/" + relative;
    (void)ensureDirectory(path, 0700, 0700);
    return path;
}

} // namespace

void setHomeOverride(std::string_view path)
{
    std::lock_guard lock(s_homeMutex);
    if (path.empty())
        s_homeOverride.reset();
    else
        s_homeOverride = absolute(path);
}

std::string homeDirectory()
{
    std::string home = homePath();
    (void)ensureDirectory(home, 0700, 0755);
    return home;
}

Result<std::string> makeSearchPathDirectory(SearchPathDirectory directory)
{
    std::string home = homePath();
    if (auto failed = ensureDirectory(home, 0700, 0755))
        return *failed;
    std::string path = home + "/" + relativePath(directory);
    if (auto failed = ensureDirectory(path, 0700, 0700))
        return *failed;
    return path;
}

std::string documentsDirectory() { return subfolder("Documents"); }
std::string libraryDirectory() { return subfolder("Library"); }
std::string cachesDirectory() { return subfolder("Library/Caches"); }
std::string preferencesDirectory() { return subfolder("Library/Preferences"); }
std::string temporaryDirectory() { return subfolder("tmp"); }

std::vector<std::string> searchPathForDirectoriesInDomains(SearchPathDirectory directory, SearchPathDomainMask, bool)
{
    return { subfolder(relativePath(directory)) };
}

} // namespace ns
