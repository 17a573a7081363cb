/*
 * Converts a stored value to the wanted type, or to nullopt when it is of another kind, so a
 * mismatch never reaches the as... and to... calls. The read template takes these functions as its
 * convert argument. Integers, reals and booleans share one number check.
 */
#include <data/EntityAccess.h>

namespace entity_access {

std::optional<std::string> stringOf(const ns::Value& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

std::optional<int> integerOf(const ns::Value& value)
{
    if (!value.isNumber())
        return std::nullopt;
    return static_cast<int>(value.toInteger());
}

std::optional<double> realOf(const ns::Value& value)
{
    if (!value.isNumber())
        return std::nullopt;
    return value.toDouble();
}

std::optional<bool> booleanOf(const ns::Value& value)
{
    if (!value.isNumber())
        return std::nullopt;
    return value.toBool();
}

std::optional<ns::Date> dateOf(const ns::Value& value)
{
    if (!value.isDate())
        return std::nullopt;
    return value.asDate();
}

} // namespace entity_access
