#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <foundation/Date.h>

namespace ns {

// A property-list value: null, bool, integer, real, string (UTF-8), data, date, array or an
// ordered dictionary with string keys. Values are plain copyable data; arrays and dictionaries
// own their elements. User defaults, notification user info, the settings table, JSON and
// MessagePack all speak in Values.
class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;

    // Keys keep the order in which they were first inserted. Small dictionaries (most property
    // lists) are searched linearly; past kLinearLimit entries a hash index of positions in the
    // entry list is kept beside it, so that decoding an object of n keys costs O(n), not O(n²).
    // Removing a key rebuilds the index (O(n)); nothing here removes keys in a loop.
    class Dictionary {
    public:
        using Entry = std::pair<std::string, Value>;
        Dictionary() = default;
        Dictionary(std::initializer_list<Entry> entries);

        [[nodiscard]] const Value* find(std::string_view key) const;
        [[nodiscard]] Value* find(std::string_view key);
        [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
        // Returns the null value when the key is missing.
        [[nodiscard]] const Value& operator[](std::string_view key) const;
        void set(std::string key, Value value);
        bool remove(std::string_view key);
        [[nodiscard]] std::size_t size() const { return m_entries.size(); }
        [[nodiscard]] bool empty() const { return m_entries.empty(); }
        [[nodiscard]] std::vector<std::string> keys() const;
        [[nodiscard]] auto begin() const { return m_entries.begin(); }
        [[nodiscard]] auto end() const { return m_entries.end(); }
        bool operator==(const Dictionary& other) const;

    private:
        static constexpr std::size_t kLinearLimit = 16;
        static constexpr std::size_t kEmptySlot = 0;

        [[nodiscard]] std::size_t indexOf(std::string_view key) const;
        void insertIntoIndex(std::size_t position);
        void rebuildIndex();

        std::vector<Entry> m_entries;
        // Open addressing, linear probing; a slot holds 1 + the entry's position, 0 when empty.
        // Empty while the dictionary is small; otherwise at most half full.
        std::vector<std::size_t> m_slots;
    };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b)
        : m_storage(b)
    { }
    Value(int i)
        : m_storage(static_cast<std::int64_t>(i))
    { }
    Value(std::int64_t i)
        : m_storage(i)
    { }
    Value(double d)
        : m_storage(d)
    { }
    Value(const char* s)
        : m_storage(std::string(s))
    { }
    Value(std::string s)
        : m_storage(std::move(s))
    { }
    Value(std::string_view s)
        : m_storage(std::string(s))
    { }
    Value(Bytes data)
        : m_storage(std::move(data))
    { }
    Value(ns::Date date)
        : m_storage(date)
    { }
    Value(Array array)
        : m_storage(std::make_shared<Array>(std::move(array)))
    { }
    Value(Dictionary dict)
        : m_storage(std::make_shared<Dictionary>(std::move(dict)))
    { }

    [[nodiscard]] Type type() const { return static_cast<Type>(m_storage.index()); }
    [[nodiscard]] bool isNull() const { return type() == Type::Null; }
    [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
    [[nodiscard]] bool isInteger() const { return type() == Type::Integer; }
    [[nodiscard]] bool isReal() const { return type() == Type::Real; }
    [[nodiscard]] bool isNumber() const { return isBool() || isInteger() || isReal(); }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isData() const { return type() == Type::Data; }
    [[nodiscard]] bool isDate() const { return type() == Type::Date; }
    [[nodiscard]] bool isArray() const { return type() == Type::Array; }
    [[nodiscard]] bool isDictionary() const { return type() == Type::Dictionary; }

    // Lenient readers in the manner of the platform's boolValue / integerValue / doubleValue:
    // numbers convert between each other, numeric strings parse ("1", "2.5", "YES"), anything
    // else gives the fallback.
    [[nodiscard]] bool toBool(bool fallback = false) const;
    [[nodiscard]] std::int64_t toInteger(std::int64_t fallback = 0) const;
    [[nodiscard]] double toDouble(double fallback = 0) const;

    // Strict accessors: the caller has checked the type. A wrong type is a broken invariant.
    [[nodiscard]] bool asBool() const;
    [[nodiscard]] std::int64_t asInteger() const;
    [[nodiscard]] double asReal() const;
    [[nodiscard]] const std::string& asString() const;
    [[nodiscard]] const Bytes& asData() const;
    [[nodiscard]] ns::Date asDate() const;
    [[nodiscard]] const Array& asArray() const;
    [[nodiscard]] Array& asArray();
    [[nodiscard]] const Dictionary& asDictionary() const;
    [[nodiscard]] Dictionary& asDictionary();

    // Convenience: the string if this is one, else std::nullopt.
    [[nodiscard]] std::optional<std::string> stringValue() const;

    // Dictionary member lookup; the null value when this is not a dictionary or has no such key.
    [[nodiscard]] const Value& operator[](std::string_view key) const;

    bool operator==(const Value& other) const;

    // A readable, deterministic text in the manner of the platform's description (for logs and
    // test failure messages), e.g. {a = 1; b = ("x", 2.5);}
    [[nodiscard]] std::string description() const;

    static const Value& null();

private:
    // Containers are shared and copied on write, so that copying a large Value is cheap.
    void detach();

    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, ns::Date, std::shared_ptr<Array>,
        std::shared_ptr<Dictionary>>
        m_storage;
};

} // namespace ns
