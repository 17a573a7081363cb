#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

// A URL as RFC 3986 defines it: scheme, authority (user, password, host, port), path, query and
// fragment. A URL is an immutable value: it keeps the text it was made from (absoluteString())
// and the parts parsed out of it; the "By..." methods return new URLs.
//
// Parsing is strict in the manner of the platform's URL class: text that holds a character that
// may not stand in a URL (a space, a quotation mark, a control character, non-ASCII, a "%" that
// does not start an escape) gives no URL; callers escape such text first with percentEscape().
// Square brackets are allowed only around an IPv6 host.
class URL {
public:
    using QueryItem = std::pair<std::string, std::string>;

    // An empty URL (absoluteString() ""), the stand-in for "no URL" where a value is needed.
    URL() = default;

    // Parses an absolute URL ("https://host/path?q") or a relative reference ("a/b?c").
    [[nodiscard]] static std::optional<URL> URLWithString(std::string_view text);
    // Parses text and resolves it against base (RFC 3986 section 5.2): "flightdeck/1.0/x"
    // relative to "https://h.example/" is "https://h.example/flightdeck/1.0/x".
    [[nodiscard]] static std::optional<URL> URLWithString(std::string_view text, const URL& base);
    // A file URL for a local path ("file:///tmp/a%20b"). A relative path is taken relative to
    // the current directory. isDirectory adds a final "/".
    [[nodiscard]] static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

    [[nodiscard]] const std::string& absoluteString() const { return m_string; }
    [[nodiscard]] bool empty() const { return m_string.empty(); }

    // The parts as written (scheme, host and port), or percent-decoded (user, password, path).
    [[nodiscard]] const std::string& scheme() const { return m_components.scheme; }
    [[nodiscard]] std::string user() const;
    [[nodiscard]] std::string password() const;
    // Without the brackets of an IPv6 literal.
    [[nodiscard]] const std::string& host() const { return m_host; }
    [[nodiscard]] std::optional<int> port() const { return m_port; }
    // The decoded path without a final "/" (except the root "/" itself), as the platform gives
    // it; percentEncodedPath() is the path exactly as written.
    [[nodiscard]] std::string path() const;
    [[nodiscard]] const std::string& percentEncodedPath() const { return m_components.path; }
    // Query and fragment as written (still escaped), without their "?" and "#".
    [[nodiscard]] const std::optional<std::string>& query() const { return m_components.query; }
    [[nodiscard]] const std::optional<std::string>& fragment() const { return m_components.fragment; }

    [[nodiscard]] bool isFileURL() const;
    // "/" first for an absolute path, then each non-empty segment decoded: "/a/b c/" gives
    // {"/", "a", "b c"}.
    [[nodiscard]] std::vector<std::string> pathComponents() const;
    [[nodiscard]] std::string lastPathComponent() const;
    // The part after the last "." of the last path component, "" when there is none.
    [[nodiscard]] std::string pathExtension() const;

    // Appends one path component, escaped (a "/" inside it stays a separator), keeping the
    // query and fragment: "http://h/a?q" + "b c" is "http://h/a/b%20c?q".
    [[nodiscard]] URL URLByAppendingPathComponent(std::string_view component, bool isDirectory = false) const;
    [[nodiscard]] URL URLByDeletingLastPathComponent() const;
    // The URL without its query and fragment.
    [[nodiscard]] URL URLByRemovingQuery() const;

    // The query split at "&" into name=value pairs, each percent-decoded ("+" is not a space);
    // a piece without "=" has an empty value; a piece whose escapes do not decode to UTF-8 is
    // kept as written.
    [[nodiscard]] std::vector<QueryItem> queryItems() const;
    // Appends pairs to the query, each name and value escaped with percentEscapeUnreserved().
    [[nodiscard]] URL URLByAppendingQueryItems(const std::vector<QueryItem>& items) const;

    // Percent-escaping of UTF-8 text, one "%XX" (upper-case hex) per byte. Characters that may
    // stand in a URL stay as they are (letters, digits and -_.!~*'() ;/?:@&=+$,), except those
    // listed in legalCharactersToEscape; every other character is escaped, except those listed
    // in charactersToLeaveUnescaped. "%", "#", "[", "]", space, quotation marks and non-ASCII
    // are always escaped unless left unescaped explicitly.
    [[nodiscard]] static std::string percentEscape(std::string_view text, std::string_view charactersToLeaveUnescaped = {},
        std::string_view legalCharactersToEscape = {});
    // The strict form of RFC 3986 (and OAuth 1.0): only letters, digits and - . _ ~ stay.
    [[nodiscard]] static std::string percentEscapeUnreserved(std::string_view text);
    // Replaces each "%XX" by its byte. No value when an escape is malformed or the bytes are not
    // valid UTF-8. "+" stays "+".
    [[nodiscard]] static std::optional<std::string> percentUnescape(std::string_view text);

    bool operator==(const URL& other) const { return m_string == other.m_string; }

private:
    // The parts as written; recompose() gives the text back (RFC 3986 section 5.3).
    struct Components {
        std::string scheme; // empty for a relative reference
        bool hasAuthority { false };
        std::optional<std::string> userInfo;
        std::string hostText; // brackets of an IPv6 literal included
        std::optional<std::string> portText; // digits after ":", possibly empty
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
        [[nodiscard]] std::string recompose() const;
        // Makes the path one that recompose() writes so that parsing the text gives the same
        // parts back.
        void keepPathInItsPlace();
    };
    static std::optional<Components> parse(std::string_view text);
    static std::optional<URL> make(Components components, std::string text);
    // The URL of the parts, its text recomposed from them.
    static std::optional<URL> fromParts(Components components);

    std::string m_string;
    Components m_components;
    std::string m_host;
    std::optional<int> m_port;
};

} // namespace ns
