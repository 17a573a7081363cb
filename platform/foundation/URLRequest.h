#pragma once

#include <foundation/URL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

// A mutable HTTP request: URL, method, header fields, a body (bytes in memory, or a file that is
// streamed from disk as it is sent), an idle timeout and a cache policy. A plain value: copy it to
// keep it; a running URLConnection works on its own copy.
//
// Header names compare without regard to case (they are ASCII tokens, RFC 9110 section 5.1);
// the fields keep the order in which they were first set, and the spelling of that first set.
class URLRequest {
public:
    using Bytes = std::vector<std::uint8_t>;
    using HeaderField = std::pair<std::string, std::string>;

    // Accepted for the callers that name one. This system keeps no URL cache, so every policy
    // loads from the network.
    enum class CachePolicy {
        UseProtocolCachePolicy = 0,
        ReloadIgnoringLocalCacheData = 1,
        ReturnCacheDataElseLoad = 2,
        ReturnCacheDataDontLoad = 3,
    };

    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
        double timeoutInterval = kDefaultTimeoutInterval);

    [[nodiscard]] const URL& url() const { return m_url; }
    void setURL(URL url) { m_url = std::move(url); }

    // "GET" unless set. Methods are case-sensitive and sent as given.
    [[nodiscard]] const std::string& HTTPMethod() const { return m_method; }
    void setHTTPMethod(std::string method) { m_method = std::move(method); }

    [[nodiscard]] const std::vector<HeaderField>& allHTTPHeaderFields() const { return m_headers; }
    [[nodiscard]] std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // Sets or replaces the field (an empty value is sent as an empty header).
    void setValue(std::string value, std::string_view field);
    // Appends to an existing field with ", " (a list-valued header), or sets it.
    void addValue(std::string_view value, std::string_view field);
    void removeValueForHTTPHeaderField(std::string_view field);

    // The body. Setting bytes clears a body file and the other way round.
    [[nodiscard]] const Bytes& HTTPBody() const { return m_body; }
    void setHTTPBody(Bytes body);
    void setHTTPBody(std::string_view text);
    // A file whose content is the body, read while sending (never held in memory as a whole).
    [[nodiscard]] const std::optional<std::string>& HTTPBodyFile() const { return m_bodyFile; }
    void setHTTPBodyFile(std::string path);
    [[nodiscard]] bool hasBody() const { return !m_body.empty() || m_bodyFile.has_value(); }

    // The idle timeout in seconds: the request fails with "timed out" (-1001) when no byte is
    // sent or received for this long. It is not a limit on the whole transfer, so a slow but
    // steady download or upload runs as long as it needs. 0 or less means the default (60 s).
    [[nodiscard]] double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds > 0 ? seconds : kDefaultTimeoutInterval; }

    [[nodiscard]] CachePolicy cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(CachePolicy policy) { m_cachePolicy = policy; }

private:
    std::vector<HeaderField>::iterator findField(std::string_view name);
    std::vector<HeaderField>::const_iterator findField(std::string_view name) const;

    URL m_url;
    std::string m_method { "GET" };
    std::vector<HeaderField> m_headers;
    Bytes m_body;
    std::optional<std::string> m_bodyFile;
    double m_timeoutInterval { kDefaultTimeoutInterval };
    CachePolicy m_cachePolicy { CachePolicy::UseProtocolCachePolicy };
};

// ASCII case-insensitive equality, for header field names (protocol tokens, not human text).
[[nodiscard]] bool equalsHeaderName(std::string_view a, std::string_view b);

} // namespace ns
