#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cd {

// Names one object of one store: its entity and its primary key. An object inserted in a context
// has a temporary ID until its first save gives it a permanent one; temporary IDs are unique in
// the process and never name anything in a store. Permanent IDs survive restarts through their
// URI form "x-coredata://<store UUID>/<Entity>/p<pk>". A small value type: cheap to copy, hash and
// compare, safe to pass between threads (objects are not).
class ObjectID {
public:
    ObjectID() = default;

    [[nodiscard]] static ObjectID permanent(std::string_view storeUUID, std::string_view entityName, std::int64_t primaryKey);
    [[nodiscard]] static ObjectID makeTemporary(std::string_view entityName);
    // The same with names already interned (the store's hot paths).
    [[nodiscard]] static ObjectID permanent(const std::string* storeUUID, const std::string* entityName, std::int64_t primaryKey);
    [[nodiscard]] static ObjectID makeTemporary(const std::string* entityName);
    // The process-wide copy of a text; the pointer stays valid until the process ends.
    [[nodiscard]] static const std::string* intern(std::string_view text);

    [[nodiscard]] bool isNull() const { return m_entity == nullptr; }
    [[nodiscard]] bool isTemporaryID() const { return m_key < 0; }
    [[nodiscard]] const std::string& entityName() const;
    [[nodiscard]] const std::string& storeUUID() const;
    // The row's primary key; negative for a temporary ID.
    [[nodiscard]] std::int64_t primaryKey() const { return m_key; }

    // "x-coredata://<store UUID>/<Entity>/p<pk>"; a temporary ID gives "x-coredata:///<Entity>/t<n>".
    [[nodiscard]] std::string URIRepresentation() const;

    // Splits a URI into its parts; nullopt when it is not a well-formed permanent object URI.
    struct URIParts {
        std::string storeUUID;
        std::string entityName;
        std::int64_t primaryKey;
    };
    [[nodiscard]] static std::optional<URIParts> parseURI(std::string_view uri);

    bool operator==(const ObjectID& other) const = default;
    // An arbitrary but stable order (for sets and tie-breaking): permanent before temporary.
    bool operator<(const ObjectID& other) const;

    [[nodiscard]] std::size_t hash() const
    {
        // Keys are consecutive numbers: spread them over the buckets.
        auto mixed = static_cast<std::uint64_t>(m_key) * 0x9E3779B97F4A7C15ull;
        mixed ^= reinterpret_cast<std::uintptr_t>(m_entity) >> 4;
        mixed ^= reinterpret_cast<std::uintptr_t>(m_store) >> 3;
        return static_cast<std::size_t>(mixed ^ (mixed >> 29));
    }

private:
    // Entity names and store UUIDs are interned for the life of the process, so that an ID is
    // three words and stays valid after its model or store is gone.
    const std::string* m_store { nullptr };
    const std::string* m_entity { nullptr };
    std::int64_t m_key { 0 };
};

struct ObjectIDHash {
    std::size_t operator()(const ObjectID& id) const { return id.hash(); }
};

} // namespace cd
