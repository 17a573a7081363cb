#pragma once

#include <foundation/URL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

// The head of an HTTP reply: the URL it answers (after redirects), the status code and the header
// fields, with the values derived from them. A plain value, made by URLConnection.
//
// Header lookups ignore case; a field that came several times reads as its values joined with
// ", " (RFC 9110 section 5.3), which is also how allHeaderFields() lists it.
class HTTPURLResponse {
public:
    using HeaderField = std::pair<std::string, std::string>;

    HTTPURLResponse() = default;
    HTTPURLResponse(URL url, int statusCode, std::vector<HeaderField> headerFields);

    [[nodiscard]] const URL& url() const { return m_url; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] const std::vector<HeaderField>& allHeaderFields() const { return m_headers; }
    [[nodiscard]] std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;

    // "Content-Length" when present and valid, else -1 (unknown, e.g. a chunked reply).
    [[nodiscard]] std::int64_t expectedContentLength() const;
    // The media type of "Content-Type" in lower case without parameters ("text/html"), or "".
    [[nodiscard]] std::string MIMEType() const;
    // The "charset" parameter of "Content-Type" in lower case ("utf-8"), or "".
    [[nodiscard]] std::string textEncodingName() const;
    // The file name of "Content-Disposition", else the URL's last path component, else
    // "Unknown". Never contains "/", so it is safe to append to a folder.
    [[nodiscard]] std::string suggestedFilename() const;

    // The standard English phrase for a status code ("not found"), "server error" etc. by class.
    [[nodiscard]] static std::string localizedStringForStatusCode(int statusCode);

private:
    URL m_url;
    int m_statusCode { 0 };
    std::vector<HeaderField> m_headers;
};

} // namespace ns
