/*
 * Builds error values and their texts: a description stored in the user info wins, and without one
 * a general sentence is made from domain and code.
 */
#include <foundation/Error.h>

namespace ns {

Error::Error(std::string domain, std::int64_t code, Value::Dictionary userInfo, std::shared_ptr<const Error> underlying)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
    , m_underlying(std::move(underlying))
{ }

Error Error::make(std::string domain, std::int64_t code, std::string description, Value::Dictionary userInfo)
{
    // An empty description adds no key, which leaves localizedDescription() to its fallback unless
    // userInfo already carries a text.
    if (!description.empty())
        userInfo.set(kLocalizedDescriptionKey, Value(std::move(description)));
    return Error(std::move(domain), code, std::move(userInfo));
}

std::string Error::localizedDescription() const
{
    if (auto* text = m_userInfo.find(kLocalizedDescriptionKey); text && text->isString())
        return text->asString();
    return "The operation couldn’t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}

std::string Error::description() const
{
    std::string text = "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + localizedDescription() + "\"";
    if (!m_userInfo.empty())
        text += " UserInfo=" + Value(m_userInfo).description();
    // Recurses, so a chain of causes is printed nested, outermost first.
    if (m_underlying)
        text += " Underlying=(" + m_underlying->description() + ")";
    return text;
}

// The underlying error is not compared: two errors that differ only in their cause are equal.
bool Error::operator==(const Error& other) const
{
    return m_domain == other.m_domain && m_code == other.m_code && m_userInfo == other.m_userInfo;
}

} // namespace ns
