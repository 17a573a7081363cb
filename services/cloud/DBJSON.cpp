/*
 * Hands each call to the parser or the writer it owns. The shorter overloads fill in allowScalar
 * or the error pointer and end in one of the two three-argument overloads, which pick the fragment
 * or the object variant. When that yields nothing, takeTrace copies the part's errors, so callers
 * need only look at this object.
 */
#include <cloud/DBJSON.h>

DBJSON::DBJSON() { setMaxDepth(kDefaultMaxDepth); }

void DBJSON::setMaxDepth(unsigned maxDepth)
{
    // The limit is held in three places; setting only the base's would leave the parser and the
    // writer at their old one.
    DBJsonBase::setMaxDepth(maxDepth);
    m_parser.setMaxDepth(maxDepth);
    m_writer.setMaxDepth(maxDepth);
}

void DBJSON::takeTrace(const DBJsonBase& from, ns::Error* error)
{
    m_errorTrace = from.errorTrace();
    // The last error is the outermost one and leads to the earlier ones through its underlying
    // error.
    if (error && !m_errorTrace.empty())
        *error = m_errorTrace.back();
}

std::optional<std::string> DBJSON::stringWithObject(const ns::Value& value) { return stringWithObject(value, false, nullptr); }

std::optional<ns::Value> DBJSON::objectWithString(std::optional<std::string_view> text) { return objectWithString(text, false, nullptr); }

std::optional<std::string> DBJSON::stringWithObject(const ns::Value& value, bool allowScalar, ns::Error* error)
{
    auto result = allowScalar ? m_writer.stringWithFragment(value) : m_writer.stringWithObject(value);
    if (!result)
        takeTrace(m_writer, error);
    return result;
}

std::optional<ns::Value> DBJSON::objectWithString(std::optional<std::string_view> text, bool allowScalar, ns::Error* error)
{
    auto result = allowScalar ? m_parser.fragmentWithString(text) : m_parser.objectWithString(text);
    if (!result)
        takeTrace(m_parser, error);
    return result;
}

std::optional<std::string> DBJSON::stringWithFragment(const ns::Value& value, ns::Error* error)
{
    return stringWithObject(value, true, error);
}

std::optional<std::string> DBJSON::stringWithObject(const ns::Value& value, ns::Error* error)
{
    return stringWithObject(value, false, error);
}

std::optional<ns::Value> DBJSON::fragmentWithString(std::optional<std::string_view> text, ns::Error* error)
{
    return objectWithString(text, true, error);
}

std::optional<ns::Value> DBJSON::objectWithString(std::optional<std::string_view> text, ns::Error* error)
{
    return objectWithString(text, false, error);
}
