#pragma once

#include <coredata/EntityDescription.h>
#include <coredata/ManagedObject.h>
#include <foundation/Error.h>
#include <foundation/Value.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cd {

// The object model: entities with attributes and relationships, read from a model file of our
// own text format. A versioned model is a folder "<Name>.momd" holding one file per version
// ("<Name> <n>.model") and a file "current" naming the current version's file; loading the
// folder loads the current version.
//
// The format, one declaration a line ('#' starts a comment):
//
//     entity Expense
//         attribute title string
//         attribute amount double required default 0
//         attribute date date indexed
//         relationship category to-one ExpenseCategory inverse expenses
//         relationship labels to-many ExpenseLabel inverse expenses
//         index fromAccount, date, category, amount
//
// Attribute types: integer, double, boolean, string, date, binary. Flags: required (the default
// is optional), indexed, default <value> (YES/NO, a number, a "quoted string", or a date as
// seconds since 2001). Relationship flags: required, inverse <name>, delete nullify|cascade|deny.
// An index line declares an index over attributes and to-one relationships of the entity, in
// that order (see IndexDescription); a store gains or loses it when opened by the model.
//
// The version hash identifies the model's storage shape (entities, attributes with their types
// and optionality, relationships with their destinations, kinds and inverses), independent of
// the file's layout, comments, default values and indexes: a store that lacks an index holds
// the same data and stays compatible; the coordinator adds the index when it opens the store.
// A store remembers the hash of the model that wrote it.
//
// Version history: a model loaded from a ".momd" folder (or a version file in one) knows the
// hashes of the versions before its own, the folder's other files whose version number
// ("<Name> <n>.model") is lower. Only a
// store of one of those is migrated; a store of any other model (a later version of the
// application, or a model that was never ours) is refused and left as it is, since a migration
// down to this model would drop whatever it does not know. Immutable after loading; shared
// between threads.
class ManagedObjectModel : public std::enable_shared_from_this<ManagedObjectModel> {
public:
    // Loads a ".momd" folder (its current version) or a single model file.
    [[nodiscard]] static ns::Result<std::shared_ptr<ManagedObjectModel>> initWithContentsOfURL(const std::string& path);
    // Parses model text. `versionName` names the version (e.g. "Zodozozo 2") for messages;
    // `olderVersions` are the texts of the versions before it (see the version history above).
    [[nodiscard]] static ns::Result<std::shared_ptr<ManagedObjectModel>> parse(std::string_view text, std::string versionName = {},
        const std::vector<std::string>& olderVersions = {});

    [[nodiscard]] const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return m_entities; }
    [[nodiscard]] const EntityDescription* entityNamed(std::string_view name) const;
    // NSManagedObjectModel's entitiesByName lookup, as a shared pointer that keeps the model alive.
    [[nodiscard]] std::shared_ptr<const EntityDescription> entityPointer(const EntityDescription* entity) const;

    [[nodiscard]] const std::string& versionName() const { return m_versionName; }
    // Lower-case hexadecimal SHA-256 of the storage shape.
    [[nodiscard]] const std::string& versionHash() const { return m_versionHash; }
    // The model in canonical text form (entities and properties sorted by name, defaults kept):
    // what a store keeps so that a later model can be migrated from it.
    [[nodiscard]] const std::string& canonicalText() const { return m_canonicalText; }

    // isConfiguration:compatibleWithStoreMetadata: (configurations are not used: pass nullopt).
    [[nodiscard]] bool isConfiguration(const std::optional<std::string>& configuration, const ns::Value::Dictionary& metadata) const;
    // Whether a store of this metadata was written by one of the versions before this one, and
    // so may be migrated to it.
    [[nodiscard]] bool isOlderVersion(const ns::Value::Dictionary& metadata) const;

    // Sets the class the objects of an entity are made of (a typed subclass of ManagedObject,
    // default-constructible).
    template<typename T>
    void setClassForEntity(std::string_view entityName)
    {
        setFactoryForEntity(entityName, &makeManagedObject<T>);
    }

private:
    void setFactoryForEntity(std::string_view entityName, EntityDescription::Factory factory);
    ManagedObjectModel() = default;
    [[nodiscard]] std::optional<ns::Error> resolve();
    // Readers of one declaration line of an entity (its words in `tokens`): each adds what it
    // declares to the entity, or returns what is wrong with the line.
    [[nodiscard]] static std::optional<std::string> parseDeclaration(EntityDescription& entity, const std::vector<std::string>& tokens);
    [[nodiscard]] static std::optional<std::string> parseIndex(EntityDescription& entity, const std::vector<std::string>& tokens);
    [[nodiscard]] static std::optional<std::string> parseAttribute(EntityDescription& entity, const std::vector<std::string>& tokens);
    [[nodiscard]] static std::optional<std::string> parseRelationship(EntityDescription& entity, const std::vector<std::string>& tokens);

    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    std::string m_versionName;
    std::string m_versionHash;
    std::string m_canonicalText;
    std::vector<std::string> m_olderVersionHashes;
};

// Metadata keys of a store.
inline constexpr const char* kStoreUUIDKey = "NSStoreUUID";
inline constexpr const char* kStoreTypeKey = "NSStoreType";
inline constexpr const char* kStoreModelVersionHashKey = "NSStoreModelVersionHash";
inline constexpr const char* kStoreModelTextKey = "CDStoreModelText";

} // namespace cd
