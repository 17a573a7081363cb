#pragma once

#include <coredata/ManagedObject.h>
#include <coredata/PropertyKey.h>
#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Typed reading and writing of managed-object properties, shared by the entity classes: a
// missing value reads as nullopt (the platform's nil number or string), and nullopt writes nil.
// Keys are the classes' cd::PropertyKey constants, so that a read run for every row of a large
// fetch neither finds its property by name nor copies the stored value more than once.
namespace entity_access {

// What the typed readers make of a value. Out of line and returning their result directly, so
// that an accessor hands it on in registers: built inline, the small optionals went through the
// stack twice per read.
[[nodiscard]] std::optional<std::string> stringOf(const ns::Value& value);
[[nodiscard]] std::optional<int> integerOf(const ns::Value& value);
[[nodiscard]] std::optional<double> realOf(const ns::Value& value);
[[nodiscard]] std::optional<bool> booleanOf(const ns::Value& value);
[[nodiscard]] std::optional<ns::Date> dateOf(const ns::Value& value);

// Reads the attribute's stored value in place; a key that is no attribute (a relationship, a
// computed or an unknown key) takes valueForKey's answers and errors.
template<typename Result>
[[nodiscard]] Result read(const cd::ManagedObject& object, const cd::PropertyKey& key, Result (*convert)(const ns::Value&))
{
    if (const auto* stored = object.primitiveValueForKey(key)) [[likely]]
        return convert(*stored);
    return convert(object.valueForKey(key.name()));
}

// Writes the value, or nil for nullopt.
template<typename T>
void write(cd::ManagedObject& object, const cd::PropertyKey& key, const std::optional<T>& value)
{
    object.setValue(value ? ns::Value(*value) : ns::Value(), key.name());
}

[[nodiscard]] inline std::optional<std::string> string(const cd::ManagedObject& object, const cd::PropertyKey& key)
{
    return read(object, key, stringOf);
}

inline void setString(cd::ManagedObject& object, const cd::PropertyKey& key, const std::optional<std::string>& value)
{
    write(object, key, value);
}

[[nodiscard]] inline std::optional<int> integer(const cd::ManagedObject& object, const cd::PropertyKey& key)
{
    return read(object, key, integerOf);
}

inline void setInteger(cd::ManagedObject& object, const cd::PropertyKey& key, std::optional<int> value) { write(object, key, value); }

[[nodiscard]] inline std::optional<double> real(const cd::ManagedObject& object, const cd::PropertyKey& key)
{
    return read(object, key, realOf);
}

inline void setReal(cd::ManagedObject& object, const cd::PropertyKey& key, std::optional<double> value) { write(object, key, value); }

[[nodiscard]] inline std::optional<bool> boolean(const cd::ManagedObject& object, const cd::PropertyKey& key)
{
    return read(object, key, booleanOf);
}

inline void setBoolean(cd::ManagedObject& object, const cd::PropertyKey& key, std::optional<bool> value) { write(object, key, value); }

[[nodiscard]] inline std::optional<ns::Date> date(const cd::ManagedObject& object, const cd::PropertyKey& key)
{
    return read(object, key, dateOf);
}

inline void setDate(cd::ManagedObject& object, const cd::PropertyKey& key, std::optional<ns::Date> value) { write(object, key, value); }

// The related object as its entity class; nullptr for nil (or for an object of another class,
// which only a model without the application's classes makes).
template<typename T>
[[nodiscard]] std::shared_ptr<T> object(const cd::ManagedObject& owner, const cd::PropertyKey& key)
{
    return cd::objectAs<T>(owner.objectForKey(key));
}

template<typename T>
[[nodiscard]] std::vector<std::shared_ptr<T>> objects(const cd::ManagedObject& owner, const cd::PropertyKey& key)
{
    std::vector<std::shared_ptr<T>> result;
    for (auto& item : owner.setForKey(key.name())) {
        if (auto typed = cd::objectAs<T>(std::move(item)))
            result.push_back(std::move(typed));
    }
    return result;
}

} // namespace entity_access
