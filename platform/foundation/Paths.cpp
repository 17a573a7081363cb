#include <foundation/Paths.h>

#include <foundation/Log.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pwd.h>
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

// Creates the folder with `mode` and any missing parents with `parentMode`. The home and the
// folders in it are private (0700): they hold the store, the backups and the preferences, which
// include the lock code.
void ensureDirectory(const std::string& path, mode_t mode, mode_t parentMode)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), position == std::string::npos ? mode : parentMode) != 0 && errno != EEXIST) {
            logMessage("Could not create the folder " + partial + ": " + std::strerror(errno));
            return;
        }
    }
}

std::string subfolder(const char* relative)
{
    std::string path = homeDirectory() + "/" + relative;
    ensureDirectory(path, 0700, 0700);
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
    std::string home;
    {
        std::lock_guard lock(s_homeMutex);
        if (s_homeOverride)
            home = *s_homeOverride;
    }
    if (home.empty()) {
        if (const char* env = nonEmptyEnv("ULVENKA_HOME"))
            home = absolute(env);
        else if (const char* data = nonEmptyEnv("XDG_DATA_HOME"))
            home = absolute(std::string(data) + "/ulvenka");
        else
            home = absolute(userHome() + "/.local/share/ulvenka");
    }
    ensureDirectory(home, 0700, 0755);
    return home;
}

std::string documentsDirectory() { return subfolder("Documents"); }
std::string libraryDirectory() { return subfolder("Library"); }
std::string cachesDirectory() { return subfolder("Library/Caches"); }
std::string preferencesDirectory() { return subfolder("Library/Preferences"); }
std::string temporaryDirectory() { return subfolder("tmp"); }

std::vector<std::string> searchPathForDirectoriesInDomains(SearchPathDirectory directory, SearchPathDomainMask, bool)
{
    switch (directory) {
    case SearchPathDirectory::Document:
        return { documentsDirectory() };
    case SearchPathDirectory::Library:
        return { libraryDirectory() };
    case SearchPathDirectory::Caches:
        return { cachesDirectory() };
    }
    return {};
}

} // namespace ns
