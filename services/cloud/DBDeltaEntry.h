#pragma once

#include <cloud/DBMetadata.h>

#include <foundation/Value.h>

#include <optional>
#include <string>

// One change of a delta listing: a lower-case path and its new metadata, or none when the
// entry was deleted. Immutable.
class DBDeltaEntry {
public:
    DBDeltaEntry() = default;
    // From the reply's two-element array [path, metadata or null]; std::nullopt for any other shape.
    [[nodiscard]] static std::optional<DBDeltaEntry> initWithArray(const ns::Value& array);
    [[nodiscard]] ns::Value::Dictionary encodeWithCoder() const;
    [[nodiscard]] static DBDeltaEntry initWithCoder(const ns::Value::Dictionary& archive);

    [[nodiscard]] const std::string& lowercasePath() const { return m_lowercasePath; }
    [[nodiscard]] const std::optional<DBMetadata>& metadata() const { return m_metadata; }

    [[nodiscard]] bool isEqualToDeltaEntry(const DBDeltaEntry& other) const;
    bool operator==(const DBDeltaEntry& other) const { return isEqualToDeltaEntry(other); }

private:
    std::string m_lowercasePath;
    std::optional<DBMetadata> m_metadata;
};
