#pragma once

#include <foundation/Date.h>
#include <foundation/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file or folder of the service, with a folder's listing: read once from a reply's JSON
// object and immutable afterwards, so it may be handed between threads. Missing keys read as
// false, 0 or empty; the dates are set only when their text parses.
class DBMetadata {
public:
    DBMetadata() = default;
    // From a reply object; children are built the same way. A value that is not a dictionary
    // gives std::nullopt.
    [[nodiscard]] static std::optional<DBMetadata> initWithDictionary(const ns::Value& dictionary);

    // Archiving under the record's own keys.
    [[nodiscard]] ns::Value::Dictionary encodeWithCoder() const;
    [[nodiscard]] static DBMetadata initWithCoder(const ns::Value::Dictionary& archive);

    [[nodiscard]] bool thumbnailExists() const { return m_thumbnailExists; }
    [[nodiscard]] std::int64_t totalBytes() const { return m_totalBytes; }
    [[nodiscard]] const std::optional<ns::Date>& lastModifiedDate() const { return m_lastModifiedDate; }
    [[nodiscard]] const std::optional<ns::Date>& clientMtime() const { return m_clientMtime; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] bool isDirectory() const { return m_isDirectory; }
    // Empty for a file and for a folder listed without its children.
    [[nodiscard]] const std::optional<std::vector<DBMetadata>>& contents() const { return m_contents; }
    [[nodiscard]] const std::string& hash() const { return m_hash; }
    [[nodiscard]] const std::string& humanReadableSize() const { return m_humanReadableSize; }
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] const std::string& icon() const { return m_icon; }
    [[nodiscard]] const std::string& rev() const { return m_rev; }
    [[nodiscard]] std::int64_t revision() const { return m_revision; }
    [[nodiscard]] bool isDeleted() const { return m_isDeleted; }
    // The last component of the path.
    [[nodiscard]] std::string filename() const;

    // Two records are equal when both have a revision and the revisions are equal.
    bool operator==(const DBMetadata& other) const { return !m_rev.empty() && m_rev == other.m_rev; }

    // The service's date text, "EEE, dd MMM yyyy HH:mm:ss Z" in English whatever the user's
    // locale ("Tue, 08 Dec 2026 19:30:00 +0000"). Thread-safe.
    [[nodiscard]] static std::optional<ns::Date> dateFromString(std::string_view text);
    [[nodiscard]] static std::string stringFromDate(ns::Date date);

private:
    bool m_thumbnailExists { false };
    std::int64_t m_totalBytes { 0 };
    std::optional<ns::Date> m_lastModifiedDate;
    std::optional<ns::Date> m_clientMtime;
    std::string m_path;
    bool m_isDirectory { false };
    std::optional<std::vector<DBMetadata>> m_contents;
    std::string m_hash;
    std::string m_humanReadableSize;
    std::string m_root;
    std::string m_icon;
    std::string m_rev;
    std::int64_t m_revision { 0 };
    bool m_isDeleted { false };
};

// Readers of reply values shared by the records: a number's 64-bit value (a numeric string
// counts), a flag's truth, a string or "".
namespace DBRecordValues {
[[nodiscard]] std::int64_t integer(const ns::Value& value);
[[nodiscard]] bool flag(const ns::Value& value);
[[nodiscard]] std::string string(const ns::Value& value);
} // namespace DBRecordValues
