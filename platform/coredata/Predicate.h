#pragma once

#include <coredata/ObjectID.h>
#include <foundation/Value.h>

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cd {

class ManagedObject;

// A condition on objects: an immutable expression tree, made from a format string in the
// platform's predicate language ("category == %@ AND date >= %@", "title CONTAINS[cd] %@",
// "ANY subCategories.title == %@") or from the compound builders. The store compiles it to SQL;
// evaluateWithObject() answers the same question in memory (for unsaved changes and the
// fetched-results controllers), and the two give the same answers:
//
//  - == and != treat nil as a value (nil == nil is true, nil != 2 is true);
//  - ordering comparisons and the string operators are false when either side is nil, and
//    BEGINSWITH, ENDSWITH and CONTAINS never find an empty part;
//  - NOT of a comparison that involved nil is true (SQL's unknown counts as false first);
//  - an OR of nothing is false, an AND of nothing true;
//  - a key path through a to-many relationship means ANY unless ALL or NONE is written.
//
// Predicates are shared between threads freely; an object given as an argument is only read for
// its current object ID.
class Predicate {
public:
    enum class Kind { True, False, And, Or, Not, Comparison };
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In, BeginsWith, EndsWith, Contains, Like };
    // The operator that says the same with its operands swapped: `a < b` is `b > a`. Operators
    // that are not orderings come back unchanged.
    [[nodiscard]] static Operator flippedOperator(Operator op);
    enum class Modifier { Direct, Any, All, None };
    enum Options : unsigned { kNoOptions = 0, kCaseInsensitive = 1, kDiacriticInsensitive = 2 };

    // A constant operand: a property-list value, an object (or its ID), or a list of them.
    class Constant {
    public:
        enum class Kind { Value, Object, List };

        Constant() = default;
        Constant(ns::Value value)
            : m_value(std::move(value))
        { }
        Constant(std::shared_ptr<ManagedObject> object);
        Constant(ObjectID id)
            : m_kind(Kind::Object)
            , m_objectID(id)
        { }
        Constant(std::vector<Constant> list)
            : m_kind(Kind::List)
            , m_list(std::move(list))
        { }

        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] const ns::Value& value() const { return m_value; }
        // The object's ID as it is now (an object gets a permanent ID when it is saved).
        [[nodiscard]] ObjectID objectID() const;
        [[nodiscard]] const std::vector<Constant>& list() const { return m_list; }
        [[nodiscard]] std::string description() const;

    private:
        Kind m_kind { Kind::Value };
        ns::Value m_value;
        std::shared_ptr<ManagedObject> m_object;
        ObjectID m_objectID;
        std::vector<Constant> m_list;
    };

    // An argument of a format string, converted from what the caller passes.
    class Argument {
    public:
        Argument(std::nullptr_t) { }
        Argument(const ns::Value& value)
            : m_constant(value)
        { }
        Argument(bool value)
            : m_constant(ns::Value(value))
        { }
        Argument(int value)
            : m_constant(ns::Value(value))
        { }
        Argument(long value)
            : m_constant(ns::Value(static_cast<std::int64_t>(value)))
        { }
        Argument(long long value)
            : m_constant(ns::Value(static_cast<std::int64_t>(value)))
        { }
        Argument(unsigned value)
            : m_constant(ns::Value(static_cast<std::int64_t>(value)))
        { }
        Argument(unsigned long value)
            : m_constant(ns::Value(static_cast<std::int64_t>(value)))
        { }
        Argument(double value)
            : m_constant(ns::Value(value))
        { }
        Argument(const char* value)
            : m_constant(ns::Value(value))
        { }
        Argument(const std::string& value)
            : m_constant(ns::Value(value))
        { }
        Argument(std::string_view value)
            : m_constant(ns::Value(value))
        { }
        Argument(ns::Date value)
            : m_constant(ns::Value(value))
        { }
        Argument(ObjectID id)
            : m_constant(id)
        { }
        Argument(const std::vector<ObjectID>& ids);
        Argument(const ns::Value::Array& values);
        template<std::derived_from<ManagedObject> T>
        Argument(const std::shared_ptr<T>& object)
            : m_constant(object ? Constant(std::static_pointer_cast<ManagedObject>(object)) : Constant())
        { }
        template<std::derived_from<ManagedObject> T>
        Argument(const std::vector<std::shared_ptr<T>>& objects)
        {
            std::vector<Constant> list;
            for (const auto& object : objects)
                list.emplace_back(std::static_pointer_cast<ManagedObject>(object));
            m_constant = Constant(std::move(list));
        }

        [[nodiscard]] const Constant& constant() const { return m_constant; }

    private:
        Constant m_constant;
    };

    // An operand: a key path ("category.parentCategory.title", "expenses.@sum.amount", "SELF") or
    // a constant.
    class Expression {
    public:
        enum class Kind { KeyPath, Constant };
        Expression() = default;
        static Expression keyPath(std::string_view path);
        static Expression constant(Constant value);

        [[nodiscard]] Kind kind() const { return m_kind; }
        // The components; "SELF" is the empty path.
        [[nodiscard]] const std::vector<std::string>& components() const { return m_components; }
        [[nodiscard]] const Constant& constantValue() const { return m_constant; }
        [[nodiscard]] std::string description() const;

    private:
        Kind m_kind { Kind::Constant };
        std::vector<std::string> m_components;
        Constant m_constant;
    };

    using Pointer = std::shared_ptr<const Predicate>;

    // predicateWithFormat:. A malformed format, a missing argument or an unknown specifier is a
    // programming error and raises ns::Exception (NSInvalidArgumentException), as the platform does.
    [[nodiscard]] static Pointer format(std::string_view format, const std::vector<Argument>& arguments = {});
    template<typename... Args>
    [[nodiscard]] static Pointer predicateWithFormat(std::string_view text, const Args&... args)
    {
        return format(text, std::vector<Argument> { Argument(args)... });
    }

    [[nodiscard]] static Pointer andPredicate(std::vector<Pointer> subpredicates);
    [[nodiscard]] static Pointer orPredicate(std::vector<Pointer> subpredicates);
    [[nodiscard]] static Pointer notPredicate(Pointer subpredicate);
    [[nodiscard]] static Pointer truePredicate();
    [[nodiscard]] static Pointer falsePredicate();
    [[nodiscard]] static Pointer comparison(Expression lhs, Operator op, Expression rhs, Modifier modifier = Modifier::Direct,
        unsigned options = kNoOptions);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::vector<Pointer>& subpredicates() const { return m_subpredicates; }
    [[nodiscard]] const Expression& lhs() const { return m_lhs; }
    [[nodiscard]] const Expression& rhs() const { return m_rhs; }
    [[nodiscard]] Operator op() const { return m_operator; }
    [[nodiscard]] Modifier modifier() const { return m_modifier; }
    [[nodiscard]] unsigned options() const { return m_options; }

    // Evaluates in memory, reading the object's current (unsaved) state and following its
    // relationships through its context.
    [[nodiscard]] bool evaluateWithObject(const ManagedObject& object) const;
    [[nodiscard]] bool evaluateWithObject(const std::shared_ptr<ManagedObject>& object) const
    {
        return object && evaluateWithObject(*object);
    }

    // The predicate in format-string form with its constants filled in, for logs and tests.
    [[nodiscard]] std::string predicateFormat() const;

    Predicate() = default;

private:
    Kind m_kind { Kind::True };
    std::vector<Pointer> m_subpredicates;
    Expression m_lhs;
    Expression m_rhs;
    Operator m_operator { Operator::Equal };
    Modifier m_modifier { Modifier::Direct };
    unsigned m_options { kNoOptions };
};

// filteredArrayUsingPredicate: for a list of objects (keeps their order).
template<typename T>
[[nodiscard]] std::vector<std::shared_ptr<T>> filtered(const std::vector<std::shared_ptr<T>>& objects, const Predicate& predicate)
{
    std::vector<std::shared_ptr<T>> result;
    for (const auto& object : objects) {
        if (object && predicate.evaluateWithObject(*object))
            result.push_back(object);
    }
    return result;
}

} // namespace cd
