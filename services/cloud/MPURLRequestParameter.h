#pragma once

#include <foundation/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One name and value pair of a request's query or form body, with its URL encoding, parsing
// and the order in which OAuth signs parameters. A plain value.
class MPURLRequestParameter {
public:
    MPURLRequestParameter() = default;
    MPURLRequestParameter(std::string name, std::string value);

    [[nodiscard]] const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    [[nodiscard]] const std::string& value() const { return m_value; }
    void setValue(std::string value) { m_value = std::move(value); }

    // "name=value", both escaped (RFC 3986 unreserved characters only).
    [[nodiscard]] std::string URLEncodedParameterString() const;

    // The OAuth order (RFC 5849 section 3.4.1.3.2): by escaped name, then by escaped value, byte
    // by byte. Negative, zero or positive.
    [[nodiscard]] int compare(const MPURLRequestParameter& other) const;
    bool operator<(const MPURLRequestParameter& other) const { return compare(other) < 0; }
    bool operator==(const MPURLRequestParameter& other) const = default;

    [[nodiscard]] std::string description() const;

    // "a=1&b=x%20y" into parameters in order; values are percent-decoded as UTF-8 ("+" stays),
    // a value that does not decode becomes empty, a piece without "=" has an empty value, empty
    // pieces are skipped. Names are taken as written.
    [[nodiscard]] static std::vector<MPURLRequestParameter> parametersFromString(std::string_view text);
    // The same into a dictionary of strings; a later pair replaces an earlier one.
    [[nodiscard]] static ns::Value::Dictionary parameterDictionaryFromString(std::string_view text);
    // One parameter per entry (string values as they are, other values by their text), in the
    // dictionary's order.
    [[nodiscard]] static std::vector<MPURLRequestParameter> parametersFromDictionary(const ns::Value::Dictionary& dictionary);
    // The encoded strings joined with "&", in order.
    [[nodiscard]] static std::string parameterStringForParameters(const std::vector<MPURLRequestParameter>& parameters);
    [[nodiscard]] static std::string parameterStringForDictionary(const ns::Value::Dictionary& dictionary);

private:
    std::string m_name;
    std::string m_value;
};
