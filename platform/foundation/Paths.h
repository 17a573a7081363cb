#pragma once

#include <foundation/Error.h>

#include <string>
#include <string_view>
#include <vector>

namespace ns {

// The application's home: one folder standing in for the phone's sandbox.
//
//   <home>/Documents/            automatic backups, importable XML files
//   <home>/Library/              the store and its companions
//   <home>/Library/Caches/       caches (icons, telemetry queue)
//   <home>/Library/Preferences/  user defaults
//   <home>/tmp/                  temporary files
//
// The home is, in order of precedence: the override set at process entry (`--home DIR`,
// FileManager::setHomeOverride), $ULVENKA_HOME, $XDG_DATA_HOME/ulvenka, ~/.local/share/ulvenka.
// It is resolved on every call, so tests can point each case at a fresh folder. Each folder
// function creates its folder (with intermediates) when it is missing and returns its absolute
// path without a trailing slash; a folder that cannot be created is reported through the log
// (once per folder and cause) and its path returned all the same, so that the caller's own file
// operation fails; a caller that must say why asks makeSearchPathDirectory. Thread-safe.

// Sets (non-empty) or clears (empty) the home override; a relative path is made absolute
// against the current working directory at the time of the call.
void setHomeOverride(std::string_view path);

[[nodiscard]] std::string homeDirectory();
[[nodiscard]] std::string documentsDirectory();
[[nodiscard]] std::string libraryDirectory();
[[nodiscard]] std::string cachesDirectory();
[[nodiscard]] std::string preferencesDirectory();
// The platform's temporary directory, inside the home.
[[nodiscard]] std::string temporaryDirectory();

enum class SearchPathDirectory { Document, Library, Caches };
enum class SearchPathDomainMask { User, All };

// The platform's search-path lookup, for code written against it: one path for the user
// domain (our home has no other domains); `expandTilde` is accepted for symmetry, the paths
// are always absolute.
[[nodiscard]] std::vector<std::string> searchPathForDirectoriesInDomains(SearchPathDirectory directory,
    SearchPathDomainMask domains = SearchPathDomainMask::User, bool expandTilde = true);

// The same folder, made when missing, or why it cannot be made: the file error about the first
// folder on the way that could not be created (under NSFilePath), whose parent is the folder that
// refused it (read-only, full, forbidden).
[[nodiscard]] Result<std::string> makeSearchPathDirectory(SearchPathDirectory directory);

} // namespace ns
