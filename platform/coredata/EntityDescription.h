#pragma once

#include <coredata/PropertyKey.h>
#include <foundation/Value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cd {

class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class ObjectArena;

enum class AttributeType { Integer, Double, Boolean, String, Date, Binary };

[[nodiscard]] const char* attributeTypeName(AttributeType type);

// One attribute of an entity: a column of the entity's table.
class AttributeDescription {
public:
    std::string name;
    AttributeType type { AttributeType::String };
    bool optional { true };
    bool indexed { false };
    // The value a new object starts with (null when the model gives none); also the value that a
    // migration writes into the new column of existing rows.
    ns::Value defaultValue;
    // Position among the entity's attributes (and the object's value slots).
    int index { 0 };
};

enum class DeleteRule { Nullify, Cascade, Deny };

// An index over several columns of an entity's table (attributes and to-one relationships, in
// the declared order), for queries that one-column indexes answer badly: a leading equality
// followed by a range, or a sum that the index covers so that the table is never read.
// Indexes do not change what a store holds, so they stay out of the model's version hash.
class IndexDescription {
public:
    std::vector<std::string> columns;
    // The index's name in the store: "Z_IDX_<Entity>_<column>_<column>...".
    std::string name;
};

// One relationship of an entity. How it is stored follows from its kind:
//  - to-one: a column of the entity's table holding the destination's primary key;
//  - to-many whose inverse is to-one: nothing of its own, it is the set of rows whose inverse
//    column points back (derived);
//  - to-many without an inverse or with a to-many inverse: a join table shared by both sides.
class RelationshipDescription {
public:
    enum class Storage { Column, Derived, JoinTable };

    std::string name;
    std::string destinationEntityName;
    std::string inverseName;
    bool toMany { false };
    bool optional { true };
    DeleteRule deleteRule { DeleteRule::Nullify };

    // Resolved when the model is complete.
    const class EntityDescription* entity { nullptr };
    const class EntityDescription* destination { nullptr };
    const RelationshipDescription* inverse { nullptr };
    Storage storage { Storage::Column };
    // Column storage: the slot among the entity's to-one relationships.
    int toOneIndex { -1 };
    // Join-table storage: the table and whether this side's key is the first column ("a").
    std::string joinTable;
    bool joinSourceIsA { true };
};

// An entity of the model: its attributes and relationships, and the class its objects are made
// of. Owned by its ManagedObjectModel, immutable once the model is loaded (except the class
// factory, which the application sets before it opens a store).
class EntityDescription {
public:
    // Makes an object of the entity's class with `slotBytes` bytes of room after it in the same
    // allocation, and stores their address in *slots; the allocation comes from `arena` unless
    // that is null (makeManagedObject<T>).
    using Factory = std::shared_ptr<ManagedObject> (*)(std::size_t slotBytes, std::byte** slots, ObjectArena* arena);

    struct Property {
        enum class Kind { Attribute, Relationship } kind;
        int index;
    };

    EntityDescription();
    EntityDescription(const EntityDescription&) = delete;
    EntityDescription& operator=(const EntityDescription&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    // The name as interned for object IDs.
    [[nodiscard]] const std::string* internedName() const { return m_internedName; }
    [[nodiscard]] const std::vector<AttributeDescription>& attributes() const { return m_attributes; }
    [[nodiscard]] const std::vector<RelationshipDescription>& relationships() const { return m_relationships; }
    // The to-one relationships in column order (slot i is toOneRelationships()[i]).
    [[nodiscard]] const std::vector<const RelationshipDescription*>& toOneRelationships() const { return m_toOne; }
    // The compound indexes, in the order the model declares them.
    [[nodiscard]] const std::vector<IndexDescription>& indexes() const { return m_indexes; }

    [[nodiscard]] const AttributeDescription* attributeNamed(std::string_view name) const;
    [[nodiscard]] const RelationshipDescription* relationshipNamed(std::string_view name) const;
    [[nodiscard]] const Property* propertyNamed(std::string_view name) const;
    // The same, remembered in the key after the first call for this entity. Inline: every typed
    // accessor of every object comes through here.
    [[nodiscard]] const Property* propertyNamed(const PropertyKey& key) const
    {
        // Relaxed loads are enough: a slot is one word that names its entity, and the entity is
        // immutable once loaded, so whatever word a thread sees is a right answer or a miss.
        // Serials start at 1, so an empty slot never matches.
        for (const auto& slot : key.m_slots) {
            const std::uint64_t word = slot.load(std::memory_order_relaxed);
            if ((word >> PropertyKey::kPositionBits) == m_serial)
                return &m_properties[(word & PropertyKey::kPositionMask) - 1].second;
        }
        return resolveProperty(key);
    }

    [[nodiscard]] std::shared_ptr<ManagedObject> makeObject(std::size_t slotBytes, std::byte** slots, ObjectArena* arena = nullptr) const;
    void setFactory(Factory factory) { m_factory = factory; }

    // NSEntityDescription's class method: inserts a new object of the named entity.
    static std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(std::string_view entityName, ManagedObjectContext& context);

private:
    friend class ManagedObjectModel;

    // The property's position in m_properties, or its size when there is none by that name.
    [[nodiscard]] std::size_t positionOf(std::string_view name) const;
    // Finds the key by name and remembers it in the key.
    [[nodiscard]] const Property* resolveProperty(const PropertyKey& key) const;

    // Unique in the process, never reused: what a PropertyKey remembers this entity by.
    std::uint64_t m_serial;
    std::string m_name;
    const std::string* m_internedName { nullptr };
    std::vector<AttributeDescription> m_attributes;
    std::vector<RelationshipDescription> m_relationships;
    std::vector<const RelationshipDescription*> m_toOne;
    std::vector<IndexDescription> m_indexes;
    // Every accessor of every object looks its key up here. An entity has a dozen properties at
    // most: a scan that compares lengths first costs less than hashing the name.
    std::vector<std::pair<std::string, Property>> m_properties;
    Factory m_factory { nullptr };
};

} // namespace cd
