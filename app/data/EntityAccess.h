#pragma once

#include <coredata/ManagedObject.h>
#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Typed reading and writing of managed-object properties, shared by the entity classes: a
// missing value reads as nullopt (the platform's nil number or string), and nullopt writes nil.
namespace entity_access {

[[nodiscard]] inline std::optional<std::string> string(const cd::ManagedObject& object, std::string_view key)
{
    return object.valueForKey(key).stringValue();
}

inline void setString(cd::ManagedObject& object, std::string_view key, const std::optional<std::string>& value)
{
    if (value)
        object.setValue(ns::Value(*value), key);
    else
        object.setValue(nullptr, key);
}

[[nodiscard]] inline std::optional<int> integer(const cd::ManagedObject& object, std::string_view key)
{
    auto value = object.valueForKey(key);
    if (!value.isNumber())
        return std::nullopt;
    return static_cast<int>(value.toInteger());
}

inline void setInteger(cd::ManagedObject& object, std::string_view key, std::optional<int> value)
{
    if (value)
        object.setValue(ns::Value(*value), key);
    else
        object.setValue(nullptr, key);
}

[[nodiscard]] inline std::optional<double> real(const cd::ManagedObject& object, std::string_view key)
{
    auto value = object.valueForKey(key);
    if (!value.isNumber())
        return std::nullopt;
    return value.toDouble();
}

inline void setReal(cd::ManagedObject& object, std::string_view key, std::optional<double> value)
{
    if (value)
        object.setValue(ns::Value(*value), key);
    else
        object.setValue(nullptr, key);
}

[[nodiscard]] inline std::optional<bool> boolean(const cd::ManagedObject& object, std::string_view key)
{
    auto value = object.valueForKey(key);
    if (!value.isNumber())
        return std::nullopt;
    return value.toBool();
}

inline void setBoolean(cd::ManagedObject& object, std::string_view key, std::optional<bool> value)
{
    if (value)
        object.setValue(ns::Value(*value), key);
    else
        object.setValue(nullptr, key);
}

[[nodiscard]] inline std::optional<ns::Date> date(const cd::ManagedObject& object, std::string_view key)
{
    auto value = object.valueForKey(key);
    if (!value.isDate())
        return std::nullopt;
    return value.asDate();
}

inline void setDate(cd::ManagedObject& object, std::string_view key, std::optional<ns::Date> value)
{
    if (value)
        object.setValue(ns::Value(*value), key);
    else
        object.setValue(nullptr, key);
}

// The related object as its entity class; nullptr for nil (or for an object of another class,
// which only a model without the application's classes makes).
template<typename T>
[[nodiscard]] std::shared_ptr<T> object(const cd::ManagedObject& owner, std::string_view key)
{
    return std::dynamic_pointer_cast<T>(owner.objectForKey(key));
}

template<typename T>
[[nodiscard]] std::vector<std::shared_ptr<T>> objects(const cd::ManagedObject& owner, std::string_view key)
{
    std::vector<std::shared_ptr<T>> result;
    for (const auto& item : owner.setForKey(key)) {
        if (auto typed = std::dynamic_pointer_cast<T>(item))
            result.push_back(std::move(typed));
    }
    return result;
}

} // namespace entity_access
