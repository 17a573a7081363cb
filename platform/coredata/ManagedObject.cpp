/*
 * Gives an object key-based access to its own attribute and to-one slots, and to the objects it is
 * related to. Reads take attributes and to-one IDs straight from the slots and ask the context to
 * turn IDs into objects or to list a to-many. The keyed setters check the key against the entity
 * and then hand the change to the context; without a context they change nothing. Key paths are
 * walked recursively by collectKeyPath, which feeds both valueForKeyPath and the sort keys, with
 * nil handled as a database join would.
 */
#include <coredata/ManagedObject.h>

#include <coredata/ManagedObjectContext.h>
#include <coredata/Predicate.h>
#include <coredata/PredicateSupport.h>
#include <foundation/Exception.h>
#include <foundation/Verify.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace cd {

namespace ps = predicate_support;

namespace {

[[noreturn]] void unknownKey(const EntityDescription& entity, std::string_view key)
{
    // The platform raises NSUndefinedKeyException for keys the class does not know: a
    // programming error, never an expected failure.
    throw ns::Exception("NSUnknownKeyException",
        "the entity " + entity.name() + " is not key value coding-compliant for the key \"" + std::string(key) + "\"");
}

// What the rest of a key path gives after a nil to-one, as the store's LEFT JOIN sees it: nil for
// a plain path, the aggregate of an empty set for a collection operator, and no value at all
// (marked by isObject) where the path fans out over a to-many.
ManagedObject::KeyPathItem nilPathItem(const EntityDescription& from, const std::vector<std::string>& components, std::size_t start)
{
    const EntityDescription* entity = &from;
    for (std::size_t i = start; i < components.size(); ++i) {
        const auto* relationship = entity->relationshipNamed(components[i]);
        if (!relationship)
            break;
        if (relationship->toMany) {
            if (i + 1 < components.size() && components[i + 1] == "@count")
                return { ns::Value(std::int64_t(0)), {}, false };
            if (i + 1 < components.size() && components[i + 1] == "@sum")
                return { ns::Value(0.0), {}, false };
            if (i + 1 < components.size() && !components[i + 1].empty() && components[i + 1][0] == '@')
                return {};
            return { {}, {}, true };
        }
        entity = relationship->destination;
    }
    // Reached when the path ends on to-one steps or meets something that is not a relationship,
    // such as an attribute: the result is a nil value, not an object item.
    return {};
}

} // namespace

ManagedObject::~ManagedObject()
{
    // The slots share the object's allocation: their values are destroyed here, the memory goes
    // with the block.
    if (m_values) {
        // The counts come from the entity, so they must equal the number of slots that were
        // constructed, and the entity must still be alive here.
        std::destroy_n(m_values, m_entity->attributes().size());
        std::destroy_n(m_toOne, m_entity->toOneRelationships().size());
    }
}

// Fills the slots from a row. The attribute values are moved out of the caller's span, so the
// caller must not rely on them afterwards; the to-one IDs are copied. Both spans must follow the
// entity's slot order, of which only the lengths are checked.
void ManagedObject::assignValues(std::span<ns::Value> values, std::span<const ObjectID> toOne)
{
    VERIFY(values.size() == m_entity->attributes().size() && toOne.size() == m_entity->toOneRelationships().size(),
        "a row does not match its entity");
    std::move(values.begin(), values.end(), m_values);
    std::copy(toOne.begin(), toOne.end(), m_toOne);
}

// Stored properties win over computed ones, and a key that is neither throws. A relationship key
// gives a nil value rather than an error; objectForKey and setForKey read those.
ns::Value ManagedObject::valueForKey(std::string_view key) const
{
    const auto* property = m_entity->propertyNamed(key);
    if (!property) {
        if (auto computed = computedValueForKey(key))
            return *computed;
        unknownKey(*m_entity, key);
    }
    if (property->kind != EntityDescription::Property::Kind::Attribute)
        return {};
    return m_values[static_cast<std::size_t>(property->index)];
}

ns::Value ManagedObject::valueForKeyPath(std::string_view keyPath) const
{
    auto expression = Predicate::Expression::keyPath(keyPath);
    std::vector<KeyPathItem> items;
    collectKeyPath(expression.components(), 0, items);
    // The shape of the result depends on how many items the path gave, not on the path itself. A
    // to-many leading to amounts 5 and 7 gives the array [5, 7], but one leading to a single
    // amount 5 gives plain 5. No items, or a lone object, gives nil.
    if (items.size() == 1 && !items.front().isObject)
        return items.front().value;
    if (items.size() <= 1)
        return {};
    ns::Value::Array values;
    for (auto& item : items) {
        if (!item.isObject)
            values.push_back(item.value);
    }
    return ns::Value(std::move(values));
}

std::shared_ptr<ManagedObject> ManagedObject::objectForKey(std::string_view key) const
{
    return relatedObject(relationshipOrThrow(key, false));
}

// Does the same checks as the string version, but looks the property up by the key object.
// Attributes and to-many relationships both throw.
std::shared_ptr<ManagedObject> ManagedObject::objectForKey(const PropertyKey& key) const
{
    const auto* property = m_entity->propertyNamed(key);
    if (!property || property->kind != EntityDescription::Property::Kind::Relationship)
        unknownKey(*m_entity, key.name());
    const auto& relationship = m_entity->relationships()[static_cast<std::size_t>(property->index)];
    if (relationship.toMany)
        unknownKey(*m_entity, key.name());
    return relatedObject(relationship);
}

std::shared_ptr<ManagedObject> ManagedObject::relatedObject(const RelationshipDescription& relationship) const
{
    // The to-one slots have their own numbering, toOneIndex, which differs from the relationship's
    // position among all relationships. The relationship passed in must therefore be a to-one of
    // this entity.
    const auto& id = m_toOne[static_cast<std::size_t>(relationship.toOneIndex)];
    if (id.isNull() || !m_context)
        return nullptr;
    return m_context->objectForID(id);
}

std::shared_ptr<ManagedObject> ManagedObject::objectForKeyPath(std::string_view keyPath) const
{
    auto components = Predicate::Expression::keyPath(keyPath).components();
    std::shared_ptr<ManagedObject> current;
    const ManagedObject* object = this;
    for (const auto& component : components) {
        if (!object)
            return nullptr;
        // The object being read is owned by current from the second step on. The call finishes
        // before the assignment releases the old owner, so the raw pointer stays valid throughout.
        current = object->objectForKey(component);
        object = current.get();
    }
    return current;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::setForKey(std::string_view key) const
{
    const auto& relationship = relationshipOrThrow(key, true);
    if (!m_context)
        return {};
    return m_context->relatedObjects(*this, relationship);
}

// The key must name a relationship of the requested kind: asking for a to-one with a to-many key,
// or the reverse, throws just like an unknown key.
const RelationshipDescription& ManagedObject::relationshipOrThrow(std::string_view key, bool toMany) const
{
    const auto* relationship = m_entity->relationshipNamed(key);
    if (!relationship || relationship->toMany != toMany)
        unknownKey(*m_entity, key);
    return *relationship;
}

void ManagedObject::setValue(const ns::Value& value, std::string_view key)
{
    const auto* property = m_entity->propertyNamed(key);
    if (!property)
        unknownKey(*m_entity, key);
    // A relationship accepts only a nil value here, which is passed on to the nullptr overload to
    // clear it; any other value throws.
    if (property->kind != EntityDescription::Property::Kind::Attribute) {
        if (!value.isNull())
            unknownKey(*m_entity, key);
        setValue(nullptr, key);
        return;
    }
    if (!m_context)
        return;
    m_context->setAttribute(*this, property->index, value);
}

void ManagedObject::setValue(const std::shared_ptr<ManagedObject>& object, std::string_view key)
{
    const auto& relationship = relationshipOrThrow(key, false);
    if (!m_context)
        return;
    m_context->setToOne(*this, relationship, object);
}

void ManagedObject::setValue(std::nullptr_t, std::string_view key)
{
    const auto* property = m_entity->propertyNamed(key);
    if (!property)
        unknownKey(*m_entity, key);
    // The typed empty value chooses the overload: a nil value for an attribute, an empty list for
    // a to-many, a null object for a to-one.
    if (property->kind == EntityDescription::Property::Kind::Attribute) {
        setValue(ns::Value(), key);
        return;
    }
    const auto& relationship = m_entity->relationships()[static_cast<std::size_t>(property->index)];
    if (relationship.toMany)
        setValue(std::vector<std::shared_ptr<ManagedObject>> {}, key);
    else
        setValue(std::shared_ptr<ManagedObject>(), key);
}

void ManagedObject::setValue(const std::vector<std::shared_ptr<ManagedObject>>& objects, std::string_view key)
{
    const auto& relationship = relationshipOrThrow(key, true);
    if (!m_context)
        return;
    // The new set is applied as differences against a copy taken beforehand, so edits made through
    // the context do not disturb the loops. With A and B current and B and C wanted, A is removed,
    // C is added and B is left alone.
    auto current = m_context->relatedObjects(*this, relationship);
    for (const auto& object : current) {
        if (std::find(objects.begin(), objects.end(), object) == objects.end())
            m_context->removeToMany(*this, relationship, object);
    }
    for (const auto& object : objects) {
        if (std::find(current.begin(), current.end(), object) == current.end())
            m_context->addToMany(*this, relationship, object);
    }
}

void ManagedObject::addObject(std::string_view key, const std::shared_ptr<ManagedObject>& object)
{
    // The key is checked first, so a wrong key throws even when the object is null or there is no
    // context; those two cases otherwise do nothing.
    const auto& relationship = relationshipOrThrow(key, true);
    if (m_context && object)
        m_context->addToMany(*this, relationship, object);
}

void ManagedObject::removeObject(std::string_view key, const std::shared_ptr<ManagedObject>& object)
{
    const auto& relationship = relationshipOrThrow(key, true);
    if (m_context && object)
        m_context->removeToMany(*this, relationship, object);
}

// Only the first item of the path counts for sorting. A path that yields nothing, such as a
// fan-out over an empty to-many, sorts as nil.
ManagedObject::KeyPathItem ManagedObject::sortKey(const std::vector<std::string>& components) const
{
    std::vector<KeyPathItem> items;
    collectKeyPath(components, 0, items);
    return items.empty() ? KeyPathItem {} : std::move(items.front());
}

int ManagedObject::compareSortKeys(const KeyPathItem& a, const KeyPathItem& b)
{
    if (!a.isObject && !b.isObject)
        return ps::compareForSort(a.value, b.value);
    // As soon as one side is an object, the comparison is by object ID, and a plain value counts
    // as the null ID. An empty to-one gives a nil value, so it sorts before every set one, and two
    // empty ones compare equal.
    const ObjectID ia = a.isObject ? a.object : ObjectID();
    const ObjectID ib = b.isObject ? b.object : ObjectID();
    return ia == ib ? 0 : (ia.isNull() ? -1 : (ib.isNull() ? 1 : (ia < ib ? -1 : 1)));
}

void ManagedObject::collectKeyPath(const std::vector<std::string>& components, std::size_t start, std::vector<KeyPathItem>& out) const
{
    // The path is used up, so this object itself is the result. This happens at the end of a
    // fan-out, or when nothing follows an aggregate function.
    if (start == components.size()) {
        out.push_back({ {}, m_id, true });
        return;
    }
    const auto& name = components[start];
    const auto* property = m_entity->propertyNamed(name);
    if (!property) {
        auto computed = computedValueForKey(name);
        // A computed value can only end a path. An unknown key also gives nil here, where
        // valueForKey would throw.
        out.push_back({ computed && start + 1 == components.size() ? *computed : ns::Value(), {}, false });
        return;
    }
    if (property->kind == EntityDescription::Property::Kind::Attribute) {
        // An attribute ends the path; anything after it reads as nil.
        out.push_back({ start + 1 == components.size() ? m_values[static_cast<std::size_t>(property->index)] : ns::Value(), {}, false });
        return;
    }
    const auto& relationship = m_entity->relationships()[static_cast<std::size_t>(property->index)];
    if (!relationship.toMany) {
        const auto& id = m_toOne[static_cast<std::size_t>(relationship.toOneIndex)];
        if (id.isNull()) {
            out.push_back(nilPathItem(*relationship.destination, components, start + 1));
            if (out.back().isObject)
                out.pop_back(); // the rest fans out over a to-many: nothing to compare
            return;
        }
        // The stored ID is enough when the to-one is the last step, so the target is not looked
        // up.
        if (start + 1 == components.size()) {
            out.push_back({ {}, id, true });
            return;
        }
        auto target = m_context ? m_context->objectForID(id) : nullptr;
        // A target that cannot be obtained, or an object without a context, reads the same as a
        // nil to-one.
        if (!target) {
            out.push_back(nilPathItem(*relationship.destination, components, start + 1));
            if (out.back().isObject)
                out.pop_back();
            return;
        }
        target->collectKeyPath(components, start + 1, out);
        return;
    }
    std::vector<std::shared_ptr<ManagedObject>> related;
    if (m_context)
        related = m_context->relatedObjects(*this, relationship);
    if (start + 1 < components.size() && !components[start + 1].empty() && components[start + 1][0] == '@') {
        const auto& function = components[start + 1];
        if (function == "@count") {
            out.push_back({ ns::Value(static_cast<std::int64_t>(related.size())), {}, false });
            return;
        }
        std::vector<KeyPathItem> values;
        for (const auto& object : related)
            object->collectKeyPath(components, start + 2, values);
        if (function == "@sum") {
            double sum = 0;
            for (const auto& item : values) {
                if (!item.isObject && item.value.isNumber())
                    sum += ps::numeric(item.value);
            }
            out.push_back({ ns::Value(sum), {}, false });
            return;
        }
        if (function == "@avg") {
            double sum = 0;
            std::size_t count = 0;
            for (const auto& item : values) {
                // Nil values count neither in the sum nor in the divisor: 2, nil and 4 average to
                // 3. With no numbers at all the result is nil, whereas @sum gives 0.
                if (!item.isObject && item.value.isNumber()) {
                    sum += ps::numeric(item.value);
                    ++count;
                }
            }
            out.push_back({ count ? ns::Value(sum / static_cast<double>(count)) : ns::Value(), {}, false });
            return;
        }
        if (function == "@min" || function == "@max") {
            ns::Value best;
            for (const auto& item : values) {
                if (item.isObject || item.value.isNull())
                    continue;
                // Nil never takes part, and the first real value becomes the best without being
                // compared. Later values must be strictly better, so the earliest of equal ones is
                // kept.
                int c = best.isNull() ? 0 : ps::compareForSort(item.value, best);
                if (best.isNull() || (function == "@min" ? c < 0 : c > 0))
                    best = item.value;
            }
            out.push_back({ best, {}, false });
            return;
        }
        out.push_back({});
        return;
    }
    // A plain fan-out appends the items of each related object in turn, so nested to-many steps
    // end up in one flat list and an empty one adds nothing.
    for (const auto& object : related)
        object->collectKeyPath(components, start + 1, out);
}

std::string ManagedObject::description() const
{
    std::string out = "<" + m_entity->name() + ": " + m_id.URIRepresentation() + "> {";
    for (const auto& attribute : m_entity->attributes())
        out += " " + attribute.name + " = " + m_values[static_cast<std::size_t>(attribute.index)].description() + ";";
    // Related objects are shown by ID only, which avoids looking them up through the context.
    for (const auto* relationship : m_entity->toOneRelationships()) {
        const auto& id = m_toOne[static_cast<std::size_t>(relationship->toOneIndex)];
        out += " " + relationship->name + " = " + (id.isNull() ? std::string("nil") : id.URIRepresentation()) + ";";
    }
    return out + " }";
}

double sumOfKey(const std::vector<std::shared_ptr<ManagedObject>>& objects, std::string_view key)
{
    double sum = 0;
    for (const auto& object : objects) {
        if (!object)
            continue;
        // Null objects and values that are not numbers add nothing: amounts 3, nil and 4 give 7,
        // and an empty list gives 0.
        auto value = object->valueForKeyPath(key);
        if (value.isNumber())
            sum += ps::numeric(value);
    }
    return sum;
}

} // namespace cd
