/*
 * Edits the header list and body of a request. The header methods share findField(), which scans
 * the list in order ignoring ASCII case, so setting and adding through them keeps one entry per
 * name. The two body setters clear each other's source, leaving at most one in use.
 */
#include <foundation/URLRequest.h>

#include <algorithm>

namespace ns {

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equalsHeaderName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

URLRequest::URLRequest(URL url, CachePolicy cachePolicy, double timeoutInterval)
    : m_url(std::move(url))
    , m_cachePolicy(cachePolicy)
{
    // Goes through the setter so that 0 or a negative interval becomes 60 s here too.
    setTimeoutInterval(timeoutInterval);
}

std::vector<URLRequest::HeaderField>::iterator URLRequest::findField(std::string_view name)
{
    return std::find_if(m_headers.begin(), m_headers.end(), [&](auto& field) { return equalsHeaderName(field.first, name); });
}

std::vector<URLRequest::HeaderField>::const_iterator URLRequest::findField(std::string_view name) const
{
    return std::find_if(m_headers.begin(), m_headers.end(), [&](auto& field) { return equalsHeaderName(field.first, name); });
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const
{
    auto it = findField(name);
    if (it == m_headers.end())
        return std::nullopt;
    return it->second;
}

void URLRequest::setValue(std::string value, std::string_view field)
{
    // A match keeps its place and spelling; only the value changes.
    if (auto it = findField(field); it != m_headers.end())
        it->second = std::move(value);
    else
        m_headers.emplace_back(std::string(field), std::move(value));
}

void URLRequest::addValue(std::string_view value, std::string_view field)
{
    // Adding "b" to a field holding "a" gives "a, b".
    if (auto it = findField(field); it != m_headers.end())
        it->second += ", " + std::string(value);
    else
        m_headers.emplace_back(std::string(field), std::string(value));
}

void URLRequest::removeValueForHTTPHeaderField(std::string_view field)
{
    if (auto it = findField(field); it != m_headers.end())
        m_headers.erase(it);
}

void URLRequest::setHTTPBody(Bytes body)
{
    m_body = std::move(body);
    m_bodyFile.reset();
}

void URLRequest::setHTTPBody(std::string_view text) { setHTTPBody(Bytes(text.begin(), text.end())); }

void URLRequest::setHTTPBodyFile(std::string path)
{
    m_body.clear();
    m_bodyFile = std::move(path);
}

} // namespace ns
