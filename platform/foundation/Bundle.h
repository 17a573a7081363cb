#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <foundation/Error.h>
#include <foundation/URL.h>
#include <foundation/Value.h>

namespace ns {

// The application bundle: a folder of resources with an Info dictionary (Info.plist) and
// localisation tables (<language>.lproj/<table>.strings).
//
// The main bundle's folder is, in order: $ULVENKA_RESOURCES; "resources" beside the executable;
// "../share/ulvenka/resources" from the executable's folder (an installed build); the source
// tree's resources/ (a build that runs from its build folder). It is chosen once, on first use.
//
// The localisation in use is the first of the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG; "C"/"POSIX" and unset count as Swedish) that the bundle has a .lproj folder for, else
// the Info dictionary's CFBundleDevelopmentRegion. Tables are read on first use and kept.
//
// Thread-safe: the screens, the report thread and the workers look texts up concurrently.
class Bundle {
public:
    using StringsTable = std::unordered_map<std::string, std::string>;

    [[nodiscard]] static Bundle& mainBundle();
    // A bundle over any resources folder (tests, tools).
    [[nodiscard]] static std::shared_ptr<Bundle> bundleWithPath(std::string resourcePath);

    [[nodiscard]] const std::string& bundlePath() const { return m_path; }
    [[nodiscard]] const std::string& resourcePath() const { return m_path; }

    // The path of an existing resource "<name>.<type>" (or "<name>" when type is empty; a type
    // may be given with or without its dot), looked for in the resources folder (or its
    // subdirectory) and then in the localisation's .lproj folder; nullopt when there is none.
    [[nodiscard]] std::optional<std::string> pathForResource(std::string_view name, std::string_view type = {},
        std::string_view subdirectory = {}) const;
    [[nodiscard]] std::optional<URL> URLForResource(std::string_view name, std::string_view type = {},
        std::string_view subdirectory = {}) const;

    // The contents of Info.plist; empty (and reported once through the log) when it is missing
    // or damaged.
    [[nodiscard]] const Value::Dictionary& infoDictionary() const;
    // The null value when the key is missing.
    [[nodiscard]] const Value& objectForInfoDictionaryKey(std::string_view key) const;
    // CFBundleIdentifier, empty when missing.
    [[nodiscard]] std::string bundleIdentifier() const;

    // The language folder in use ("sv"), empty when the bundle has none.
    [[nodiscard]] std::string localization() const;
    // Every language the bundle has a .lproj folder for ("sv"), sorted.
    [[nodiscard]] std::vector<std::string> localizations() const;

    // The text for `key` in `table` (default "Localizable"). A key the table lacks gives `value`
    // when that is not empty, else the key itself.
    [[nodiscard]] std::string localizedString(std::string_view key, std::string_view value = {}, std::string_view table = {}) const;

    // Parses the strings-table format: `"key" = "value";` pairs (an unquoted word may stand for
    // a quoted string; `"key";` maps a key to itself), /* */ and // comments, and the escapes
    // \" \\ \n \t \r and \Uxxxx (a UTF-16 unit; surrogate pairs join). UTF-8, a leading byte-order
    // mark allowed. On a syntax error the error names the line; `partial` (if given) receives
    // the pairs read before it.
    [[nodiscard]] static Result<StringsTable> parseStringsTable(std::string_view text, StringsTable* partial = nullptr);

    explicit Bundle(std::string resourcePath);

private:
    const StringsTable& table(const std::string& name) const;
    std::string chooseLocalization() const;

    std::string m_path;
    mutable std::mutex m_mutex;
    mutable std::optional<Value::Dictionary> m_info;
    mutable std::optional<std::string> m_localization;
    mutable std::map<std::string, std::unique_ptr<const StringsTable>, std::less<>> m_tables;
};

// The application's localised text for a Swedish key, from the main bundle's default table;
// a missing key reads as the key itself.
[[nodiscard]] std::string localized(std::string_view key);

} // namespace ns
