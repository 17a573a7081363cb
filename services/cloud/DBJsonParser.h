#pragma once

#include <cloud/DBJsonBase.h>

#include <foundation/Value.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A recursive-descent JSON parser (RFC 8259) over UTF-8 bytes, producing ns::Values: objects
// become dictionaries (a repeated key keeps its last value), arrays arrays, strings UTF-8
// strings, true/false booleans, null the null value. A number without fraction or exponent that
// fits 64 bits becomes an integer (exact); any other number a double.
//
// Failures return std::nullopt and leave the reasons in errorTrace(), outermost last. The input
// ends at its last byte: a NUL byte inside the text is not an end but a character (and so an
// error outside strings). The nesting limit (maxDepth, 512 by default) bounds the recursion.
class DBJsonParser : public DBJsonBase {
public:
    DBJsonParser() = default;

    // Any JSON value; std::nullopt for nil input (code 12) or a failure.
    [[nodiscard]] std::optional<ns::Value> fragmentWithString(std::optional<std::string_view> text);
    // Only an object or an array; any other valid value fails with code 4.
    [[nodiscard]] std::optional<ns::Value> objectWithString(std::optional<std::string_view> text);

private:
    [[nodiscard]] bool atEnd() const { return m_cursor >= m_end; }
    // The byte at the cursor, 0 at the end of the input.
    [[nodiscard]] unsigned char peek() const { return atEnd() ? 0 : static_cast<unsigned char>(*m_cursor); }
    void skipWhitespace();

    bool scanValue(ns::Value& out);
    bool scanRestOfArray(ns::Value& out);
    bool scanRestOfDictionary(ns::Value& out);
    bool scanRestOfString(std::string& out);
    bool scanRestOfLiteral(std::string_view rest, ns::Value value, const char* message, ns::Value& out);
    bool scanNumber(ns::Value& out);
    bool scanUnicodeChar(std::string& out);
    bool scanHexQuad(unsigned& out);

    const char* m_cursor { nullptr };
    const char* m_end { nullptr };
};
