/*
 * Turns the raw header list of an HTTP reply into a lookup table and reads typed values out of it
 * on request. The constructor folds repeated fields into one entry, and the accessors rely on that
 * by taking the first match. Content length, media type, charset and file name all go through
 * valueForHTTPHeaderField and are parsed again on each call, since no result is cached. Malformed
 * or absent headers give a fallback value instead of an error.
 */
#include <foundation/HTTPURLResponse.h>

#include <foundation/URLRequest.h>

#include <algorithm>
#include <charconv>

namespace ns {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string asciiLower(std::string_view text)
{
    // Changes the bytes A to Z alone, so the result doesn't depend on the process locale and
    // non-ASCII bytes pass through.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The value of one parameter of a header such as `text/html; charset="utf-8"`, unquoted.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name)
{
    std::size_t semicolon = value.find(';');
    while (semicolon != std::string_view::npos) {
        value.remove_prefix(semicolon + 1);
        // The next semicolon is found before the piece is tested, so `continue` moves on to the
        // following parameter and the loop ends after the last one. For `text/html;
        // charset="utf-8"` the first cut drops `text/html;`, no further semicolon exists, and the
        // whole rest becomes the piece.
        semicolon = value.find(';');
        auto piece = trim(value.substr(0, semicolon));
        auto equals = piece.find('=');
        if (equals == std::string_view::npos || !equalsHeaderName(trim(piece.substr(0, equals)), name))
            continue;
        auto raw = trim(piece.substr(equals + 1));
        // The size check keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
            raw = raw.substr(1, raw.size() - 2);
        return std::string(raw);
    }
    return std::nullopt;
}

} // namespace

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::vector<HeaderField> headerFields)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
{
    for (auto& [name, value] : headerFields) {
        // A merged field keeps the position and spelling of its first occurrence. The search is
        // linear, which preserves arrival order for allHeaderFields().
        auto it = std::find_if(m_headers.begin(), m_headers.end(), [&](auto& field) { return equalsHeaderName(field.first, name); });
        if (it != m_headers.end())
            it->second += ", " + value;
        else
            m_headers.emplace_back(std::move(name), std::move(value));
    }
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const
{
    auto it = std::find_if(m_headers.begin(), m_headers.end(), [&](auto& field) { return equalsHeaderName(field.first, name); });
    if (it == m_headers.end())
        return std::nullopt;
    return it->second;
}

std::int64_t HTTPURLResponse::expectedContentLength() const
{
    auto value = valueForHTTPHeaderField("Content-Length");
    if (!value)
        return -1;
    auto text = trim(*value);
    std::int64_t length = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The number must fill the whole text. Two Content-Length fields of 5 arrive here joined as
    // "5, 5"; parsing stops at the comma, so the result is -1. Overflowing values also give -1.
    if (error != std::errc() || end != text.data() + text.size() || length < 0)
        return -1;
    return length;
}

std::string HTTPURLResponse::MIMEType() const
{
    auto value = valueForHTTPHeaderField("Content-Type");
    if (!value)
        return {};
    std::string_view text = *value;
    return asciiLower(trim(text.substr(0, text.find(';'))));
}

std::string HTTPURLResponse::textEncodingName() const
{
    auto value = valueForHTTPHeaderField("Content-Type");
    if (!value)
        return {};
    return asciiLower(headerParameter(*value, "charset").value_or(""));
}

std::string HTTPURLResponse::suggestedFilename() const
{
    std::string name;
    if (auto disposition = valueForHTTPHeaderField("Content-Disposition"))
        name = headerParameter(*disposition, "filename").value_or("");
    if (name.empty()) {
        name = m_url.lastPathComponent();
        if (name == "/")
            name.clear();
    }
    // A name from the server must not lead out of the folder it is saved in.
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    // Checked after the cut, because a name ending in a slash, such as "files/", is empty by now.
    if (name.empty() || name == "." || name == "..")
        name = "Unknown";
    return name;
}

std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode)
{
    switch (statusCode) {
    case 200:
        return "no error";
    case 201:
        return "created";
    case 204:
        return "no content";
    case 206:
        return "partial content";
    case 301:
        return "moved permanently";
    case 302:
        return "found";
    case 304:
        return "not modified";
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 409:
        return "conflict";
    case 411:
        return "length required";
    case 413:
        return "request too large";
    case 500:
        return "internal server error";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timed out";
    default:
        break;
    }
    if (statusCode >= 100 && statusCode < 200)
        return "informational";
    if (statusCode >= 200 && statusCode < 300)
        return "success";
    if (statusCode >= 300 && statusCode < 400)
        return "redirected";
    if (statusCode >= 400 && statusCode < 500)
        return "client error";
    // Also reached by codes outside 100 to 599, including the 0 of a default-constructed response.
    return "server error";
}

} // namespace ns
