/*
 * Converts parameters between query text, lists and dictionaries, and orders them for signing.
 * Reading goes through parametersFromString, whose list also fills the dictionary form; writing
 * goes through parameterStringForParameters, with a dictionary turned into a list first. Reading
 * decodes values only, while writing escapes names and values alike.
 */
#include <cloud/MPURLRequestParameter.h>

#include <cloud/MPURLEscapingAdditions.h>

#include <foundation/URL.h>

#include <cstdio>

using MPURLEscapingAdditions::stringByAddingURIPercentEscapesUsingEncoding;

MPURLRequestParameter::MPURLRequestParameter(std::string name, std::string value)
    : m_name(std::move(name))
    , m_value(std::move(value))
{ }

std::string MPURLRequestParameter::URLEncodedParameterString() const
{
    return stringByAddingURIPercentEscapesUsingEncoding(m_name) + "=" + stringByAddingURIPercentEscapesUsingEncoding(m_value);
}

int MPURLRequestParameter::compare(const MPURLRequestParameter& other) const
{
    // Escaping changes the order, so the raw names cannot be compared: "A" sorts before "[" as raw
    // bytes, but "[" is escaped to "%5B", and "%" sorts before "A".
    int byName = stringByAddingURIPercentEscapesUsingEncoding(m_name).compare(stringByAddingURIPercentEscapesUsingEncoding(other.m_name));
    if (byName != 0)
        return byName;
    // Parameters with the same name still need a fixed order, which their values give.
    return stringByAddingURIPercentEscapesUsingEncoding(m_value).compare(stringByAddingURIPercentEscapesUsingEncoding(other.m_value));
}

std::string MPURLRequestParameter::description() const
{
    // The text contains the object's address, so two equal parameters have different descriptions.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<MPURLRequestParameter: " + std::string(address) + " " + URLEncodedParameterString() + ">";
}

std::vector<MPURLRequestParameter> MPURLRequestParameter::parametersFromString(std::string_view text)
{
    std::vector<MPURLRequestParameter> parameters;
    std::size_t start = 0;
    // In "a=1&" the start reaches the text's size after the first pair; substr still accepts that
    // position and gives an empty piece, which is skipped.
    while (start <= text.size() && !text.empty()) {
        std::size_t amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!piece.empty()) {
            // Only the first "=" splits: "a=b=c" is the name "a" with the value "b=c". Without
            // one, the npos length makes the whole piece the name.
            std::size_t eq = piece.find('=');
            std::string name(piece.substr(0, eq));
            std::string value;
            if (eq != std::string_view::npos)
                value = ns::URL::percentUnescape(piece.substr(eq + 1)).value_or("");
            parameters.emplace_back(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return parameters;
}

ns::Value::Dictionary MPURLRequestParameter::parameterDictionaryFromString(std::string_view text)
{
    ns::Value::Dictionary dictionary;
    for (auto& parameter : parametersFromString(text))
        dictionary.set(parameter.name(), ns::Value(parameter.value()));
    return dictionary;
}

std::vector<MPURLRequestParameter> MPURLRequestParameter::parametersFromDictionary(const ns::Value::Dictionary& dictionary)
{
    std::vector<MPURLRequestParameter> parameters;
    for (const auto& [key, value] : dictionary) {
        // Booleans are written as "1" and "0", not as words; whatever is no string, integer or
        // boolean falls back to its description.
        std::string text;
        if (value.isString())
            text = value.asString();
        else if (value.isInteger())
            text = std::to_string(value.asInteger());
        else if (value.isBool())
            text = value.asBool() ? "1" : "0";
        else
            text = value.description();
        parameters.emplace_back(key, std::move(text));
    }
    return parameters;
}

std::string MPURLRequestParameter::parameterStringForParameters(const std::vector<MPURLRequestParameter>& parameters)
{
    std::string text;
    for (const auto& parameter : parameters) {
        // Testing the text is enough to place the separators, because even a parameter with empty
        // name and value adds "=".
        if (!text.empty())
            text += '&';
        text += parameter.URLEncodedParameterString();
    }
    return text;
}

std::string MPURLRequestParameter::parameterStringForDictionary(const ns::Value::Dictionary& dictionary)
{
    return parameterStringForParameters(parametersFromDictionary(dictionary));
}
