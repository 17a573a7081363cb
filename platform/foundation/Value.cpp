/*
 * Implements a property-list value held in a variant, with an insertion-ordered dictionary,
 * lenient and strict readers, comparison and a text form. The dictionary keeps its entries in a
 * vector and, once large, finds them through a hash table of positions, which set and remove must
 * keep in step with that vector. Lenient readers convert between types and take a fallback, while
 * strict ones demand the exact type. Arrays and dictionaries sit behind shared pointers, so
 * mutable access goes through detach before a reference is handed out. Missing keys resolve to one
 * shared null value, which lets lookups be chained.
 */
#include <foundation/Value.h>

#include <foundation/Verify.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ns {

namespace {

// Bytes from 0x80 up count as plain, so UTF-8 text is not quoted for its accented letters. Empty
// text is quoted because it would otherwise leave no trace in the output.
bool needsQuotes(const std::string& text)
{
    if (text.empty())
        return true;
    // isalnum must be given an unsigned char value; a negative plain char would be undefined
    // behaviour.
    for (unsigned char c : text) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '-' || c >= 0x80))
            return true;
    }
    return false;
}

void appendQuoted(std::string& out, const std::string& text)
{
    if (!needsQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    out += '"';
}

std::string formatReal(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // The shortest text that reads back as the same double takes at most 24 characters, so 32
    // suffice and the error code can be dropped. to_chars adds no terminating NUL, hence the end
    // pointer. 1.0 comes out as "1", just like the integer.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    (void)ec;
    return std::string(buffer, end);
}

void describe(std::string& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out += "<null>";
        break;
    case Value::Type::Bool:
        out += value.asBool() ? "YES" : "NO";
        break;
    case Value::Type::Integer:
        out += std::to_string(value.asInteger());
        break;
    case Value::Type::Real:
        out += formatReal(value.asReal());
        break;
    case Value::Type::String:
        appendQuoted(out, value.asString());
        break;
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        out += '<';
        const auto& bytes = value.asData();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Groups of four bytes are set apart: 01 02 03 04 05 gives <01020304 05>.
            if (i && i % 4 == 0)
                out += ' ';
            out += hex[bytes[i] >> 4];
            out += hex[bytes[i] & 15];
        }
        out += '>';
        break;
    }
    case Value::Type::Date:
        out += value.asDate().description();
        break;
    case Value::Type::Array: {
        out += '(';
        bool first = true;
        for (const auto& element : value.asArray()) {
            if (!first)
                out += ", ";
            first = false;
            describe(out, element);
        }
        out += ')';
        break;
    }
    case Value::Type::Dictionary: {
        out += '{';
        for (const auto& [key, element] : value.asDictionary()) {
            appendQuoted(out, key);
            out += " = ";
            describe(out, element);
            out += "; ";
        }
        // Each entry ended in "; ", so this drops the last space: {a = 1; b = 2;}. An empty
        // dictionary has no such space, and popping would remove the opening brace.
        if (!value.asDictionary().empty())
            out.pop_back();
        out += '}';
        break;
    }
    }
}

// Reads a number from the front of the text and ignores what follows it, so "12abc" gives 12. The
// result is nullopt when the text is blank or does not start with a number, in which case strtod
// leaves end at begin.
std::optional<double> parseNumber(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos)
        return std::nullopt;
    const char* begin = text.c_str() + start;
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (end == begin)
        return std::nullopt;
    return d;
}

} // namespace

Value::Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    for (const auto& entry : entries)
        set(entry.first, entry.second);
}

// Returns the key's position in m_entries, or m_entries.size() when it is absent; callers test for
// that value.
std::size_t Value::Dictionary::indexOf(std::string_view key) const
{
    if (m_slots.empty()) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key)
                return i;
        }
        return m_entries.size();
    }
    const std::size_t mask = m_slots.size() - 1;
    // Probing wraps round by the mask, which works because the table size is a power of two. The
    // loop ends because a key that is absent sooner or later meets an empty slot, so the table
    // must never fill up.
    for (std::size_t slot = std::hash<std::string_view> {}(key)&mask;; slot = (slot + 1) & mask) {
        const std::size_t held = m_slots[slot];
        if (held == kEmptySlot)
            return m_entries.size();
        if (m_entries[held - 1].first == key)
            return held - 1;
    }
}

// Requires a table with a free slot and a key not yet indexed: it takes the first free slot
// without comparing keys.
void Value::Dictionary::insertIntoIndex(std::size_t position)
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = std::hash<std::string_view> {}(m_entries[position].first) & mask;
    while (m_slots[slot] != kEmptySlot)
        slot = (slot + 1) & mask;
    m_slots[slot] = position + 1;
}

// Leaving m_slots empty is what switches lookups to the linear search, so a dictionary that
// shrinks back to 16 entries drops its index here.
void Value::Dictionary::rebuildIndex()
{
    m_slots.clear();
    if (m_entries.size() <= kLinearLimit)
        return;
    std::size_t capacity = 64;
    // Two slots per entry at least: 17 entries get 64 slots, while 33 need 66 and so get 128.
    while (capacity < m_entries.size() * 2)
        capacity *= 2;
    m_slots.assign(capacity, kEmptySlot);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        insertIntoIndex(i);
}

// The pointer goes into m_entries, so adding or removing a key can invalidate it.
const Value* Value::Dictionary::find(std::string_view key) const
{
    std::size_t i = indexOf(key);
    return i < m_entries.size() ? &m_entries[i].second : nullptr;
}

Value* Value::Dictionary::find(std::string_view key)
{
    std::size_t i = indexOf(key);
    return i < m_entries.size() ? &m_entries[i].second : nullptr;
}

const Value& Value::Dictionary::operator[](std::string_view key) const
{
    const Value* found = find(key);
    return found ? *found : Value::null();
}

void Value::Dictionary::set(std::string key, Value value)
{
    // A known key gets its new value in place, which keeps its position in the order and leaves
    // the index valid.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
    // The 17th entry creates the index. Later entries are added to it one by one until it would be
    // over half full: with 64 slots, the 33rd entry forces a rebuild, which indexes that entry
    // too.
    if (m_slots.empty() ? m_entries.size() > kLinearLimit : m_entries.size() * 2 > m_slots.size())
        rebuildIndex();
    else if (!m_slots.empty())
        insertIntoIndex(m_entries.size() - 1);
}

bool Value::Dictionary::remove(std::string_view key)
{
    std::size_t i = indexOf(key);
    if (i == m_entries.size())
        return false;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing moved the later entries down by one, so the positions stored for them are stale and
    // the index must be made anew.
    rebuildIndex();
    return true;
}

std::vector<std::string> Value::Dictionary::keys() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        result.push_back(entry.first);
    return result;
}

bool Value::Dictionary::operator==(const Dictionary& other) const
{
    // Equal dictionaries hold the same keys with equal values; order does not matter.
    if (m_entries.size() != other.m_entries.size())
        return false;
    // Keys are unique within a dictionary, so with equal sizes, finding each of our keys in the
    // other proves that the key sets match.
    for (const auto& [key, value] : m_entries) {
        const Value* theirs = other.find(key);
        if (!theirs || !(*theirs == value))
            return false;
    }
    return true;
}

const Value& Value::null()
{
    // Static storage keeps the references returned for missing keys valid after the lookup ends.
    static const Value s_null;
    return s_null;
}

bool Value::toBool(bool fallback) const
{
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage);
    case Type::Integer:
        return std::get<std::int64_t>(m_storage) != 0;
    case Type::Real:
        return std::get<double>(m_storage) != 0;
    case Type::String: {
        const auto& s = std::get<std::string>(m_storage);
        if (s.empty())
            return fallback;
        // Text made only of blanks falls back to index 0; the blank matches no letter and parses
        // as no number, so the result is false. Among strings, only the empty one gives the
        // fallback.
        char c = s[s.find_first_not_of(" \t") == std::string::npos ? 0 : s.find_first_not_of(" \t")];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        if (auto d = parseNumber(s))
            return *d != 0;
        return false;
    }
    default:
        return fallback;
    }
}

std::int64_t Value::toInteger(std::int64_t fallback) const
{
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage) ? 1 : 0;
    case Type::Integer:
        return std::get<std::int64_t>(m_storage);
    case Type::Real: {
        double d = std::get<double>(m_storage);
        if (std::isnan(d))
            return 0;
        // Casting a double outside the int64_t range is undefined, so large values are clamped
        // first, at limits just inside 2^63 (about 9.223e18). The cast below truncates toward
        // zero: -2.7 gives -2.
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    case Type::String: {
        auto d = parseNumber(std::get<std::string>(m_storage));
        // Going through a Real reuses the clamping and truncation above: "2.9" gives 2 and "1e30"
        // gives INT64_MAX.
        return d ? Value(*d).toInteger(fallback) : fallback;
    }
    default:
        return fallback;
    }
}

double Value::toDouble(double fallback) const
{
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_storage) ? 1.0 : 0.0;
    case Type::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_storage));
    case Type::Real:
        return std::get<double>(m_storage);
    case Type::String:
        return parseNumber(std::get<std::string>(m_storage)).value_or(fallback);
    // Dates convert only here; toBool and toInteger give the fallback for them.
    case Type::Date:
        return std::get<ns::Date>(m_storage).timeIntervalSinceReferenceDate();
    default:
        return fallback;
    }
}

// Nothing is converted here: an Integer 1 fails the check, though toBool accepts it.
bool Value::asBool() const
{
    VERIFY(isBool(), "ns::Value: not a bool");
    return std::get<bool>(m_storage);
}

std::int64_t Value::asInteger() const
{
    VERIFY(isInteger(), "ns::Value: not an integer");
    return std::get<std::int64_t>(m_storage);
}

double Value::asReal() const
{
    VERIFY(isReal(), "ns::Value: not a real");
    return std::get<double>(m_storage);
}

const std::string& Value::asString() const
{
    VERIFY(isString(), "ns::Value: not a string");
    return std::get<std::string>(m_storage);
}

const Value::Bytes& Value::asData() const
{
    VERIFY(isData(), "ns::Value: not a data");
    return std::get<Bytes>(m_storage);
}

ns::Date Value::asDate() const
{
    VERIFY(isDate(), "ns::Value: not a date");
    return std::get<ns::Date>(m_storage);
}

const Value::Array& Value::asArray() const
{
    VERIFY(isArray(), "ns::Value: not an array");
    return *std::get<std::shared_ptr<Array>>(m_storage);
}

Value::Array& Value::asArray()
{
    VERIFY(isArray(), "ns::Value: not an array");
    // Must come before the reference is taken: detach may replace the array, and copies made
    // earlier then keep the old contents.
    detach();
    return *std::get<std::shared_ptr<Array>>(m_storage);
}

const Value::Dictionary& Value::asDictionary() const
{
    VERIFY(isDictionary(), "ns::Value: not a dictionary");
    return *std::get<std::shared_ptr<Dictionary>>(m_storage);
}

Value::Dictionary& Value::asDictionary()
{
    VERIFY(isDictionary(), "ns::Value: not a dictionary");
    detach();
    return *std::get<std::shared_ptr<Dictionary>>(m_storage);
}

std::optional<std::string> Value::stringValue() const
{
    if (isString())
        return std::get<std::string>(m_storage);
    return std::nullopt;
}

const Value& Value::operator[](std::string_view key) const
{
    if (!isDictionary())
        return null();
    // This picks the const overload, so reading a member never copies a shared dictionary.
    return asDictionary()[key];
}

// Gives this Value sole ownership of its container, copying only when another Value shares it. The
// copy is one level deep: nested containers stay shared until they are reached through a mutable
// accessor themselves.
void Value::detach()
{
    if (auto* array = std::get_if<std::shared_ptr<Array>>(&m_storage); array && array->use_count() > 1)
        *array = std::make_shared<Array>(**array);
    else if (auto* dict = std::get_if<std::shared_ptr<Dictionary>>(&m_storage); dict && dict->use_count() > 1)
        *dict = std::make_shared<Dictionary>(**dict);
}

bool Value::operator==(const Value& other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    // Comparing the variants would compare the shared pointers, so containers are compared by
    // content instead.
    case Type::Array:
        return asArray() == other.asArray();
    case Type::Dictionary:
        return asDictionary() == other.asDictionary();
    default:
        return m_storage == other.m_storage;
    }
}

std::string Value::description() const
{
    std::string out;
    describe(out, *this);
    return out;
}

} // namespace ns
