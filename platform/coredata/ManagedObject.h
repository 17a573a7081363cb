#pragma once

#include <coredata/EntityDescription.h>
#include <coredata/ObjectArena.h>
#include <coredata/ObjectID.h>
#include <coredata/PropertyKey.h>
#include <foundation/Value.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace cd {

class ManagedObjectContext;

// One object of the store, registered in exactly one context (which keeps one object per row:
// the identity map). Attributes are read and written by name as ns::Values; relationships as
// objects (to-one) and sets of objects (to-many, which include the context's unsaved changes).
// Setting a relationship keeps its inverse in step, as the platform does.
//
// Typed subclasses (one per entity of the application) wrap these accessors; the model's
// setClassForEntity() tells the context which class to make.
//
// An object belongs to its context's thread. Its context pointer is cleared when the context goes
// away; an object without a context reads its last values and writes nothing.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    [[nodiscard]] const EntityDescription& entity() const { return *m_entity; }
    [[nodiscard]] const ObjectID& objectID() const { return m_id; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }

    [[nodiscard]] bool isInserted() const { return m_inserted; }
    [[nodiscard]] bool isUpdated() const { return m_dirty && !m_inserted && !m_deleted; }
    // True for an object deleted in its context (saved or not) and for one whose row another
    // context deleted (learned through a merge or a refresh).
    [[nodiscard]] bool isDeleted() const { return m_deleted || m_gone; }
    [[nodiscard]] bool hasChanges() const { return m_inserted || m_deleted || m_dirty; }

    // Attributes. A relationship key given to valueForKey reads as null; use objectForKey/setForKey.
    [[nodiscard]] ns::Value valueForKey(std::string_view key) const;
    // Key paths through to-one relationships ("category.parentCategory.title"), and the
    // collection operators over a to-many ("expenses.@sum.amount", "expenses.@count",
    // "@avg", "@min", "@max"). A nil on the way gives null; @sum of nothing is 0.
    [[nodiscard]] ns::Value valueForKeyPath(std::string_view keyPath) const;
    [[nodiscard]] std::shared_ptr<ManagedObject> objectForKey(std::string_view key) const;
    [[nodiscard]] std::shared_ptr<ManagedObject> objectForKeyPath(std::string_view keyPath) const;
    // The objects of a to-many relationship, in primary-key order (unsaved ones last).
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> setForKey(std::string_view key) const;

    // The per-row readers of the typed accessors, with a key that remembers its property.
    // primitiveValueForKey hands out the attribute's current value in place (valid until the
    // object next changes), or nullptr when the key is not an attribute of the entity: the
    // caller then asks valueForKey, which answers relationships, computed and unknown keys.
    [[nodiscard]] const ns::Value* primitiveValueForKey(const PropertyKey& key) const
    {
        const auto* property = m_entity->propertyNamed(key);
        if (!property || property->kind != EntityDescription::Property::Kind::Attribute)
            return nullptr;
        return &m_values[static_cast<std::size_t>(property->index)];
    }
    [[nodiscard]] std::shared_ptr<ManagedObject> objectForKey(const PropertyKey& key) const;

    // Writes an attribute. Numbers are converted to the attribute's type (an integer into a double
    // attribute, 0/1 into a boolean); a value of another type is kept and makes save() fail.
    void setValue(const ns::Value& value, std::string_view key);
    // Writes a to-one relationship (nullptr clears it) and its inverse.
    void setValue(const std::shared_ptr<ManagedObject>& object, std::string_view key);
    // Clears an attribute or a to-one relationship.
    void setValue(std::nullptr_t, std::string_view key);
    // Replaces the objects of a to-many relationship.
    void setValue(const std::vector<std::shared_ptr<ManagedObject>>& objects, std::string_view key);
    // mutableSetValueForKey: adds to or removes from a to-many relationship.
    void addObject(std::string_view key, const std::shared_ptr<ManagedObject>& object);
    void removeObject(std::string_view key, const std::shared_ptr<ManagedObject>& object);

    // The platform's access bracketing for computed properties; nothing to do here.
    void willAccessValueForKey(std::string_view) const { }
    void didAccessValueForKey(std::string_view) const { }

    // A subclass's computed properties (e.g. a formatted date used as a section key): the value
    // for a key the entity does not have, or nullopt when the class does not know it either.
    // Key paths, predicates in memory and section keys read them; the store cannot.
    [[nodiscard]] virtual std::optional<ns::Value> computedValueForKey(std::string_view) const { return std::nullopt; }

    // "<Entity: x-coredata://...> { title = ...; }" for logs.
    [[nodiscard]] std::string description() const;

    // One value met on a key path: an attribute value, or an object (by ID) for a relationship.
    struct KeyPathItem {
        ns::Value value;
        ObjectID object;
        bool isObject { false };
    };
    // Walks components[start...] from this object, appending every value reached (to-many
    // relationships fan out). Collection operators ("@sum", "@count", ...) fold what follows.
    void collectKeyPath(const std::vector<std::string>& components, std::size_t start, std::vector<KeyPathItem>& out) const;
    // What a sort descriptor's key path gives this object: the first value reached, or nil.
    [[nodiscard]] KeyPathItem sortKey(const std::vector<std::string>& components) const;
    // Orders two sort keys as the store does: nil first, objects by ID, values by their sort
    // order. Negative, zero or positive.
    [[nodiscard]] static int compareSortKeys(const KeyPathItem& a, const KeyPathItem& b);

private:
    friend class ManagedObjectContext;
    friend class ChangedObjects;

    [[nodiscard]] const RelationshipDescription& relationshipOrThrow(std::string_view key, bool toMany) const;
    [[nodiscard]] std::shared_ptr<ManagedObject> relatedObject(const RelationshipDescription& relationship) const;

    // The values last read from or written to the store, of a changed (dirty) object only.
    struct Committed {
        std::vector<ns::Value> values;
        std::vector<ObjectID> toOne;
    };

    [[nodiscard]] std::span<ns::Value> values() const { return { m_values, m_entity->attributes().size() }; }
    [[nodiscard]] std::span<ObjectID> toOneSlots() const { return { m_toOne, m_entity->toOneRelationships().size() }; }
    // Moves a row's values into the object's slots (the sizes are the entity's).
    void assignValues(std::span<ns::Value> values, std::span<const ObjectID> toOne);

    std::shared_ptr<const EntityDescription> m_entity;
    ManagedObjectContext* m_context { nullptr };
    ObjectID m_id;
    // Current values: attributes by index, then to-one relationships by slot (a null ID is nil).
    // They live in the object's own allocation, right after it (see makeManagedObject), so that
    // a fetch of many objects makes one block per object; set up by the context
    // (ManagedObjectContext::makeObject), fixed in size for the object's life.
    ns::Value* m_values { nullptr };
    ObjectID* m_toOne { nullptr };
    std::unique_ptr<Committed> m_committed;
    bool m_inserted { false };
    bool m_deleted { false };
    bool m_dirty { false };
    bool m_gone { false };
    // Position in the context's list of changed objects (ChangedObjects), or none.
    std::size_t m_changedIndex { static_cast<std::size_t>(-1) };
};

namespace object_allocation {

// The allocator allocate_shared is given: it adds `extra` bytes after the block it is asked for
// (control block and object) and stores where they start in *trailing. The block comes from
// `arena` when there is one (a large fetch's), else from operator new. The control block keeps
// a copy, which only frees the block (`trailing` and `arena` are not read again; a null `arena`
// says the block came from operator new).
template<typename U>
struct TrailingAllocator {
    using value_type = U;

    static constexpr std::size_t roundUp(std::size_t bytes)
    {
        constexpr std::size_t align = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
        return (bytes + align - 1) / align * align;
    }

    TrailingAllocator(std::size_t extraBytes, std::byte** trailingStart, ObjectArena* from)
        : extra(extraBytes)
        , trailing(trailingStart)
        , arena(from)
    { }
    template<typename V>
    TrailingAllocator(const TrailingAllocator<V>& other)
        : extra(other.extra)
        , trailing(other.trailing)
        , arena(other.arena)
    { }

    U* allocate(std::size_t n)
    {
        static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const std::size_t head = roundUp(n * sizeof(U));
        std::byte* block = nullptr;
        if (arena) {
            block = static_cast<std::byte*>(arena->allocate(head + extra));
            if (!block)
                throw std::bad_alloc();
        } else {
            block = static_cast<std::byte*>(::operator new(head + extra));
        }
        *trailing = block + head;
        return reinterpret_cast<U*>(block);
    }
    void deallocate(U* block, std::size_t n)
    {
        const std::size_t bytes = roundUp(n * sizeof(U)) + extra;
        if (arena)
            ObjectArena::deallocate(block, bytes);
        else
            ::operator delete(static_cast<void*>(block), bytes);
    }

    template<typename V>
    bool operator==(const TrailingAllocator<V>& other) const
    {
        return extra == other.extra && (arena == nullptr) == (other.arena == nullptr);
    }

    std::size_t extra;
    std::byte** trailing;
    ObjectArena* arena;
};

} // namespace object_allocation

// An object of class T with `slotBytes` bytes of room after it in the same allocation as its
// control block; *slots receives their address. The allocation comes from `arena` unless that is
// null. The factory setClassForEntity<T>() installs.
template<typename T>
std::shared_ptr<ManagedObject> makeManagedObject(std::size_t slotBytes, std::byte** slots, ObjectArena* arena)
{
    static_assert(std::is_base_of_v<ManagedObject, T>);
    return std::allocate_shared<T>(object_allocation::TrailingAllocator<T>(slotBytes, slots, arena));
}

// The object as its typed class, or nullptr for nil or an object of another class. An object of
// exactly class T (what setClassForEntity<T>() makes) is recognised by its type alone, without
// the walk over the class hierarchy that a dynamic cast makes; the pointer is moved, not copied.
template<typename T>
[[nodiscard]] std::shared_ptr<T> objectAs(std::shared_ptr<ManagedObject> object)
{
    static_assert(std::is_base_of_v<ManagedObject, T>);
    if (object && typeid(*object) == typeid(T))
        return std::static_pointer_cast<T>(std::move(object));
    return std::dynamic_pointer_cast<T>(std::move(object));
}

// The objects of a fetch or a relationship as their typed class (those of another class are left
// out), e.g. cd::objectsAs<Expense>(context->executeFetchRequest(request).value()).
template<typename T>
[[nodiscard]] std::vector<std::shared_ptr<T>> objectsAs(const std::vector<std::shared_ptr<ManagedObject>>& objects)
{
    std::vector<std::shared_ptr<T>> result;
    result.reserve(objects.size());
    for (const auto& object : objects) {
        if (auto typed = objectAs<T>(object))
            result.push_back(std::move(typed));
    }
    return result;
}

// @sum of a key over a list of objects (valueForKeyPath:@"@sum.amount" on an array), skipping nil.
[[nodiscard]] double sumOfKey(const std::vector<std::shared_ptr<ManagedObject>>& objects, std::string_view key);

} // namespace cd
