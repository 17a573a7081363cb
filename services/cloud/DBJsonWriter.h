#pragma once

#include <cloud/DBJsonBase.h>

#include <foundation/Value.h>

#include <optional>
#include <string>

// Writes ns::Values as JSON text: compact by default, or one entry per line indented two spaces
// per level (humanReadable), with object keys in insertion order or sorted bytewise (sortKeys).
// Strings are written as UTF-8 with only the quotation mark, the backslash and control
// characters escaped. Data, dates and non-finite reals cannot be written (code 1).
class DBJsonWriter : public DBJsonBase {
public:
    DBJsonWriter() = default;

    // Any writable value.
    [[nodiscard]] std::optional<std::string> stringWithFragment(const ns::Value& value);
    // Only a dictionary or an array (code 4 otherwise).
    [[nodiscard]] std::optional<std::string> stringWithObject(const ns::Value& value);

    [[nodiscard]] bool humanReadable() const { return m_humanReadable; }
    void setHumanReadable(bool humanReadable) { m_humanReadable = humanReadable; }
    [[nodiscard]] bool sortKeys() const { return m_sortKeys; }
    void setSortKeys(bool sortKeys) { m_sortKeys = sortKeys; }

private:
    bool appendValue(const ns::Value& value, std::string& out);
    bool appendArray(const ns::Value::Array& array, std::string& out);
    bool appendDictionary(const ns::Value::Dictionary& dictionary, std::string& out);
    void appendString(const std::string& text, std::string& out);
    void appendIndent(std::string& out) const;

    bool m_sortKeys { false };
    bool m_humanReadable { false };
};
