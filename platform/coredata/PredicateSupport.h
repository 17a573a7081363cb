#pragma once

// Private to the store: the comparison rules shared by the in-memory evaluation and the SQL
// functions, so that both give the same answers.

#include <coredata/Predicate.h>
#include <coredata/TextFolding.h>
#include <foundation/Value.h>

#include <optional>
#include <string_view>

namespace cd::predicate_support {

// Storage-class rank in SQLite's order: NULL < numbers < text < blob.
inline int rank(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Null:
        return 0;
    case ns::Value::Type::Bool:
    case ns::Value::Type::Integer:
    case ns::Value::Type::Real:
    case ns::Value::Type::Date:
        return 1;
    case ns::Value::Type::String:
        return 2;
    case ns::Value::Type::Data:
        return 3;
    default:
        return 4;
    }
}

inline double numeric(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bool:
        return value.asBool() ? 1 : 0;
    case ns::Value::Type::Integer:
        return static_cast<double>(value.asInteger());
    case ns::Value::Type::Real:
        return value.asReal();
    case ns::Value::Type::Date:
        return value.asDate().timeIntervalSinceReferenceDate();
    default:
        return 0;
    }
}

// Total order used by sorting (and by comparisons once both sides are known to be non-null and
// of one kind): SQLite's order of storage classes, numbers by value, text by code point.
inline int compareForSort(const ns::Value& a, const ns::Value& b)
{
    int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        if (a.isInteger() && b.isInteger())
            return a.asInteger() < b.asInteger() ? -1 : (a.asInteger() > b.asInteger() ? 1 : 0);
        double x = numeric(a), y = numeric(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        int c = a.asString().compare(b.asString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 3:
        return a.asData() < b.asData() ? -1 : (a.asData() == b.asData() ? 0 : 1);
    default:
        return 0;
    }
}

inline ns::Value folded(const ns::Value& value, unsigned options)
{
    if (options == 0 || !value.isString())
        return value;
    return ns::Value(foldText(value.asString(), options & Predicate::kCaseInsensitive, options & Predicate::kDiacriticInsensitive));
}

// The string operators on already folded text. As on the platform, an empty part is never
// found (BEGINSWITH, ENDSWITH and CONTAINS of "" are false).
inline bool matchString(Predicate::Operator op, std::string_view text, std::string_view pattern)
{
    if (pattern.empty() && op != Predicate::Operator::Like)
        return false;
    switch (op) {
    case Predicate::Operator::BeginsWith:
        return text.starts_with(pattern);
    case Predicate::Operator::EndsWith:
        return text.ends_with(pattern);
    case Predicate::Operator::Contains:
        return text.find(pattern) != std::string_view::npos;
    case Predicate::Operator::Like:
        return likeMatch(pattern, text);
    default:
        return false;
    }
}

// The value a constant is bound as in SQL (dates as seconds, booleans as 0/1).
inline ns::Value sqlValue(const ns::Value& value)
{
    if (value.isDate())
        return ns::Value(value.asDate().timeIntervalSinceReferenceDate());
    if (value.isBool())
        return ns::Value(static_cast<std::int64_t>(value.asBool() ? 1 : 0));
    return value;
}

} // namespace cd::predicate_support
