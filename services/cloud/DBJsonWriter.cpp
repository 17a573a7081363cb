/*
 * Turns a value tree into JSON text by recursion: appendValue picks the form for one value, and
 * the array and dictionary writers call it back for their entries, appending to one string owned
 * by stringWithFragment. enterLevel and leaveLevel bracket each container, and m_depth sets the
 * indentation. A value that cannot be written stops the walk: false is passed upward and the
 * partial text is dropped.
 */
#include <cloud/DBJsonWriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Class name for the error text of a refused value; a real gets here only when it is infinite, NaN
// or could not be formatted.
const char* typeName(ns::Value::Type type)
{
    switch (type) {
    case ns::Value::Type::Data:
        return "NSData";
    case ns::Value::Type::Date:
        return "NSDate";
    case ns::Value::Type::Real:
        return "NSNumber";
    default:
        return "NSObject";
    }
}

} // namespace

std::optional<std::string> DBJsonWriter::stringWithFragment(const ns::Value& value)
{
    clearErrorTrace();
    // A failed write returns without leaving the levels it entered, so the depth must start again
    // from zero or a reused writer would begin too deep.
    m_depth = 0;
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out))
        return std::nullopt;
    return out;
}

std::optional<std::string> DBJsonWriter::stringWithObject(const ns::Value& value)
{
    if (value.isDictionary() || value.isArray())
        return stringWithFragment(value);
    clearErrorTrace();
    addErrorWithCode(DBJsonErrorFragment, "Not valid type for JSON");
    return std::nullopt;
}

bool DBJsonWriter::appendValue(const ns::Value& value, std::string& out)
{
    switch (value.type()) {
    case ns::Value::Type::Dictionary:
        return appendDictionary(value.asDictionary(), out);
    case ns::Value::Type::Array:
        return appendArray(value.asArray(), out);
    case ns::Value::Type::String:
        appendString(value.asString(), out);
        return true;
    case ns::Value::Type::Bool:
        out += value.asBool() ? "true" : "false";
        return true;
    case ns::Value::Type::Integer:
        out += std::to_string(value.asInteger());
        return true;
    case ns::Value::Type::Real: {
        double real = value.asReal();
        // JSON has no text for infinity or NaN, so both leave the switch and end at the error
        // below.
        if (!std::isfinite(real))
            break;
        // Shortest text that reads back as the same double, without the locale's comma.
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, real);
        if (ec != std::errc())
            break;
        // to_chars writes no terminating NUL, so the length comes from end. The search below looks
        // for e as well as the point, because 1e+300 followed by .0 would not be valid JSON.
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        out += text;
        // Keep a whole real a real when read back ("300.0", not the integer 300).
        if (text.find_first_of(".e") == std::string_view::npos)
            out += ".0";
        return true;
    }
    case ns::Value::Type::Null:
        out += "null";
        return true;
    default:
        break;
    }
    addErrorWithCode(DBJsonErrorUnsupported, std::string("JSON serialisation not supported for ") + typeName(value.type()));
    return false;
}

void DBJsonWriter::appendIndent(std::string& out) const
{
    out += '\n';
    // At depth 2 a line starts with four spaces.
    out.append(2 * static_cast<std::size_t>(m_depth), ' ');
}

bool DBJsonWriter::appendArray(const ns::Value::Array& array, std::string& out)
{
    if (!enterLevel())
        return false;
    out += '[';
    bool first = true;
    for (const auto& element : array) {
        if (!first)
            out += ',';
        first = false;
        if (m_humanReadable)
            appendIndent(out);
        if (!appendValue(element, out))
            return false;
    }
    // Left before the closing bracket is indented, so that the bracket lines up with the line that
    // opened the array; an empty array stays [].
    leaveLevel();
    if (m_humanReadable && !array.empty())
        appendIndent(out);
    out += ']';
    return true;
}

bool DBJsonWriter::appendDictionary(const ns::Value::Dictionary& dictionary, std::string& out)
{
    if (!enterLevel())
        return false;
    out += '{';
    auto keys = dictionary.keys();
    if (m_sortKeys)
        std::sort(keys.begin(), keys.end());
    const char* separator = m_humanReadable ? " : " : ":";
    bool first = true;
    for (const auto& key : keys) {
        if (!first)
            out += ',';
        first = false;
        if (m_humanReadable)
            appendIndent(out);
        appendString(key, out);
        out += separator;
        if (!appendValue(dictionary[key], out)) {
            // Added on the way out, so a date at key b inside key a gives the type error, then key
            // b, then key a.
            addErrorWithCode(DBJsonErrorUnsupported, "Unsupported value for key " + key + " in object");
            return false;
        }
    }
    leaveLevel();
    if (m_humanReadable && !dictionary.empty())
        appendIndent(out);
    out += '}';
    return true;
}

void DBJsonWriter::appendString(const std::string& text, std::string& out)
{
    out += '"';
    auto needsEscape = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; };
    // Text with nothing to escape is appended whole; only otherwise does the loop go byte by byte.
    if (std::none_of(text.begin(), text.end(), [&](char c) { return needsEscape(static_cast<unsigned char>(c)); })) {
        out += text;
        out += '"';
        return;
    }
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and pass for a
        // control character in the test against 0x20.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}
