/*
 * Parses, resolves, builds and takes apart URLs, working on their percent-escaped text. Text from
 * a caller is checked and cut by parse(), then make() derives the host and port and keeps that
 * text exactly as given. URLs put together from parts go through fromParts() instead, which
 * adjusts the path and writes the text anew before calling the same make(). The stored components
 * stay escaped. Accessors such as path() and queryItems() cut first and unescape afterwards, so an
 * escaped delimiter is not mistaken for a real one.
 */
#include <foundation/URL.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ns {

namespace {

// These tests compare ASCII ranges directly, so the C locale has no say and a negative char (a
// byte from 0x80 up) simply fails them.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// RFC 3986 section 2.3.
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || contains("-._~", c); }
// RFC 3986 section 2.2 (gen-delims and sub-delims).
bool isReserved(char c) { return contains(":/?#[]@!$&'()*+,;=", c); }
// The characters that may stand unescaped in a URL in the older grammar of RFC 2396, which is
// what the platform's escaping function keeps: "#", "%", "[" and "]" are not among them.
bool isLegalUnescaped(char c) { return isAlpha(c) || isDigit(c) || contains("-_.!~*'();/?:@&=+$,", c); }
// What may stand unescaped in a path: RFC 3986 pchar and "/".
bool isPathCharacter(char c) { return isUnreserved(c) || contains("!$&'()*+,;=:@/", c); }

// The caller must have checked the character with isHexDigit: whatever is neither a digit nor a-f
// is taken as A-F.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: C3 A9 gives
// "%C3%A9". The keep predicate alone decides what stays, and "%" is escaped too unless it accepts
// it.
template<typename Keep>
std::string escapeBytes(std::string_view text, Keep keep)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keep(c)) {
            out.push_back(c);
        } else {
            // Where char is signed, a byte from 0x80 up would be negative, and the shift below
            // would index before the digit table.
            auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0f]);
        }
    }
    return out;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        // The lead byte gives the length and its payload bits. C0 and C1 are left out because they
        // could only start overlong forms, and nothing above F4 can start a code point in range.
        if (byte >= 0xc2 && byte <= 0xdf) {
            length = 2;
            codePoint = byte & 0x1f;
        } else if (byte >= 0xe0 && byte <= 0xef) {
            length = 3;
            codePoint = byte & 0x0f;
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            length = 4;
            codePoint = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is invalid; this also keeps the loop below
        // inside the view.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // These cases pass the lead byte test and show only in the finished value: E0 80 80 is
        // overlong, ED A0 80 is a surrogate, F4 90 80 80 lies above the last code point.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10ffff
            || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

bool isValidScheme(std::string_view text)
{
    if (text.empty() || !isAlpha(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isAlpha(c) || isDigit(c) || contains("+-.", c); });
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    // Moves segments from the front of `in` to the end of `out`, and each ".." takes the last one
    // off again. "/a/b/../c" puts "/a" and "/b" in `out`, drops "/b" at "/../c", then appends "/c"
    // to give "/a/c".
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.erase(0, 3);
        } else if (in.starts_with("./")) {
            in.erase(0, 2);
        } else if (in.starts_with("/./")) {
            // Only two of the three characters go, as the second slash starts the next segment:
            // "/./b" becomes "/b".
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // A ".." with nothing left to remove is dropped, so a path cannot climb above its
            // root: "/../a" gives "/a".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts at 1 so that a leading slash travels with its segment. At least
            // one character moves each time, which is what ends the loop, even for the empty
            // segment in "//".
            auto next = in.find('/', 1);
            if (next == std::string::npos)
                next = in.size();
            out.append(in, 0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// Lets accessors return a plain string: text whose escapes do not decode to valid UTF-8, such as
// "%FF", comes back still escaped.
std::string decodedOrRaw(std::string_view text)
{
    if (auto decoded = URL::percentUnescape(text))
        return *decoded;
    return std::string(text);
}

} // namespace

// Puts back a delimiter for each optional part that is present, even when it is empty, so "a?" and
// "a" stay different. The parts must already be escaped; nothing is escaped or checked here.
std::string URL::Components::recompose() const
{
    std::string text;
    if (!scheme.empty())
        text += scheme + ":";
    if (hasAuthority) {
        text += "//";
        if (userInfo)
            text += *userInfo + "@";
        text += hostText;
        if (portText)
            text += ":" + *portText;
    }
    text += path;
    if (query)
        text += "?" + *query;
    if (fragment)
        text += "#" + *fragment;
    return text;
}

void URL::Components::keepPathInItsPlace()
{
    // RFC 3986 section 3.3: after an authority the path is empty or starts with "/"; without one
    // it may not start with "//" (that would read as an authority), and in a relative reference
    // its first segment may not hold a ":" (that would read as a scheme). Section 5.3's "/." and
    // section 4.2's "./" keep such a path where it is without changing what it names.
    if (hasAuthority) {
        if (!path.empty() && !path.starts_with("/"))
            path.insert(0, "/");
    } else if (path.starts_with("//")) {
        path.insert(0, "/.");
    } else if (scheme.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
        // For example, a bare path "a:b" becomes "./a:b", which parses as a path again and not as
        // scheme "a".
        path.insert(0, "./");
    }
}

std::optional<URL> URL::fromParts(Components components)
{
    // Must come before recompose(), so that the stored path and the text agree.
    components.keepPathInItsPlace();
    auto text = components.recompose();
    return make(std::move(components), std::move(text));
}

std::optional<URL::Components> URL::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Checks the whole text first: the slices cut below then hold only permitted ASCII characters
    // and whole escapes, and no cut can split an escape. Spaces and bytes from 0x80 up are
    // refused, not escaped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            // Steps over the two hex digits; the loop's own increment steps over the "%".
            i += 2;
        } else if (!isUnreserved(c) && !isReserved(c)) {
            return std::nullopt;
        }
    }

    Components parts;
    std::string_view rest = text;
    // A colon ends a scheme only if it comes before any "/", "?" or "#", so "a/b:c" is a path as a
    // whole.
    if (auto colon = rest.find_first_of(":/?#");
        colon != std::string_view::npos && rest[colon] == ':' && isValidScheme(rest.substr(0, colon))) {
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    std::string_view authority;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        if (end == std::string_view::npos)
            end = rest.size();
        authority = rest.substr(0, end);
        parts.hasAuthority = true;
        rest.remove_prefix(end);
    }
    auto pathEnd = rest.find_first_of("?#");
    if (pathEnd == std::string_view::npos)
        pathEnd = rest.size();
    parts.path = std::string(rest.substr(0, pathEnd));
    rest.remove_prefix(pathEnd);
    if (rest.starts_with("?")) {
        auto end = rest.find('#');
        if (end == std::string_view::npos)
            end = rest.size();
        parts.query = std::string(rest.substr(1, end - 1));
        rest.remove_prefix(end);
    }
    if (rest.starts_with("#"))
        parts.fragment = std::string(rest.substr(1));

    // The character check above let brackets and "#" through because brackets may enclose a host
    // and "#" starts the fragment. Anywhere else they are refused, including a second "#" inside
    // the fragment.
    auto hasBracketOrHash = [](std::string_view s) { return s.find_first_of("[]#") != std::string_view::npos; };
    if (hasBracketOrHash(parts.path) || (parts.query && hasBracketOrHash(*parts.query))
        || (parts.fragment && hasBracketOrHash(*parts.fragment)))
        return std::nullopt;

    if (parts.hasAuthority) {
        // Splitting at the last "@" and then refusing another one in the user info means that
        // "a@b@host" fails, leaving no doubt about which part is the host.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
            if (hasBracketOrHash(*parts.userInfo) || parts.userInfo->find('@') != std::string::npos)
                return std::nullopt;
        }
        std::string_view portText;
        bool hasPort = false;
        // A bracketed host holds colons of its own, so the port is looked for only after the
        // closing bracket: "[::1]:80" gives host text "[::1]" and port text "80".
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            parts.hostText = std::string(authority.substr(0, close + 1));
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                hasPort = true;
                portText = after.substr(1);
            }
            auto inside = std::string_view(parts.hostText).substr(1, parts.hostText.size() - 2);
            if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) { return isHexDigit(c) || contains(":.", c); }))
                return std::nullopt;
        } else {
            // With no colon, substr() gets npos and takes the whole authority. With several, the
            // rest lands in the port text and fails the digit check.
            auto colon = authority.find(':');
            parts.hostText = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(colon + 1);
            }
            if (hasBracketOrHash(parts.hostText))
                return std::nullopt;
        }
        // An empty port, as in "host:", passes and is kept as an empty string, so the colon
        // survives when the parts are written out again.
        if (hasPort) {
            if (!std::all_of(portText.begin(), portText.end(), isDigit))
                return std::nullopt;
            parts.portText = std::string(portText);
        }
    }
    return parts;
}

// The step both ways of building a URL end in. It expects the text to match the components, and
// refuses only a port that is not a number up to 65535.
std::optional<URL> URL::make(Components components, std::string text)
{
    URL url;
    if (components.portText && !components.portText->empty()) {
        int port = 0;
        auto& digits = *components.portText;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars reports a number too large for int as an error; comparing `end` makes sure
        // every digit was read.
        if (error != std::errc() || end != digits.data() + digits.size() || port > 65535)
            return std::nullopt;
        url.m_port = port;
    }
    // m_host loses the brackets ("[::1]" gives "::1") while hostText keeps them, since recompose()
    // needs them.
    url.m_host = components.hostText;
    if (url.m_host.starts_with("["))
        url.m_host = url.m_host.substr(1, url.m_host.size() - 2);
    url.m_string = std::move(text);
    url.m_components = std::move(components);
    return url;
}

std::optional<URL> URL::URLWithString(std::string_view text)
{
    auto parts = parse(text);
    if (!parts)
        return std::nullopt;
    return make(std::move(*parts), std::string(text));
}

std::optional<URL> URL::URLWithString(std::string_view text, const URL& base)
{
    // With nothing to resolve against, the text must stand on its own, so an empty text then gives
    // nullopt.
    if (base.empty())
        return URLWithString(text);
    auto reference = parse(text);
    if (!reference) {
        // An empty reference means the base itself (without its fragment).
        if (!text.empty())
            return std::nullopt;
        reference = Components {};
    }
    // Resolves as in RFC 3986 section 5.2: the target takes parts from the reference down to the
    // first one it has, and the base supplies those before it. The fragment is never inherited.
    const Components& b = base.m_components;
    Components target;
    if (!reference->scheme.empty()) {
        target = *reference;
        target.path = removeDotSegments(reference->path);
    } else {
        if (reference->hasAuthority) {
            target = *reference;
            target.path = removeDotSegments(reference->path);
        } else {
            if (reference->path.empty()) {
                target.path = b.path;
                // The base's query is kept only when the reference has neither path nor query; "?"
                // alone counts as a query and replaces it with an empty one.
                target.query = reference->query ? reference->query : b.query;
            } else {
                if (reference->path.starts_with("/")) {
                    target.path = removeDotSegments(reference->path);
                } else {
                    // The reference replaces what follows the base's last slash: "/a/b" with "c"
                    // gives "/a/c". A base that has an authority but no path counts as "/".
                    std::string merged;
                    if (b.hasAuthority && b.path.empty())
                        merged = "/" + reference->path;
                    else
                        merged = b.path.substr(0, b.path.rfind('/') == std::string::npos ? 0 : b.path.rfind('/') + 1) + reference->path;
                    target.path = removeDotSegments(merged);
                }
                target.query = reference->query;
            }
            target.hasAuthority = b.hasAuthority;
            target.userInfo = b.userInfo;
            target.hostText = b.hostText;
            target.portText = b.portText;
        }
        target.scheme = b.scheme;
    }
    target.fragment = reference->fragment;
    return fromParts(std::move(target));
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory)
{
    std::string absolute(path);
    if (!absolute.starts_with("/")) {
        // The error_code overload does not throw when the working directory cannot be read; the
        // path is then taken from the root.
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        absolute = (error ? std::string("/") : cwd.string() + "/") + absolute;
    }
    if (isDirectory && !absolute.ends_with("/"))
        absolute += "/";
    Components parts;
    parts.scheme = "file";
    parts.hasAuthority = true;
    parts.path = escapeBytes(absolute, isPathCharacter);
    // Dereferencing is sound because make() can fail only on the port, and there is none here. The
    // methods below that copy m_components rely on a port that has already passed make().
    return *fromParts(std::move(parts));
}

std::string URL::user() const
{
    if (!m_components.userInfo)
        return {};
    auto& info = *m_components.userInfo;
    // The user name ends at the first colon, or takes the whole user info when there is none.
    // Cutting before decoding keeps an escaped "%3A" inside the name.
    return decodedOrRaw(std::string_view(info).substr(0, info.find(':')));
}

std::string URL::password() const
{
    if (!m_components.userInfo)
        return {};
    auto& info = *m_components.userInfo;
    auto colon = info.find(':');
    if (colon == std::string::npos)
        return {};
    return decodedOrRaw(std::string_view(info).substr(colon + 1));
}

std::string URL::path() const
{
    auto path = decodedOrRaw(m_components.path);
    // One trailing slash is dropped, but the root path stays "/".
    if (path.size() > 1 && path.ends_with("/"))
        path.pop_back();
    return path;
}

bool URL::isFileURL() const
{
    auto& scheme = m_components.scheme;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "FILE" matches too. The
    // size is tested first because std::equal reads as many characters of "file" as the scheme
    // has.
    return scheme.size() == 4 && std::equal(scheme.begin(), scheme.end(), "file", [](char a, char b) { return (a | 0x20) == b; });
}

std::vector<std::string> URL::pathComponents() const
{
    // A leading slash counts as a component of its own, and empty segments are skipped:
    // "/a//b%2Fc/" gives "/", "a" and "b/c".
    std::vector<std::string> components;
    std::string_view path = m_components.path;
    if (path.starts_with("/"))
        components.emplace_back("/");
    while (!path.empty()) {
        auto slash = path.find('/');
        auto segment = path.substr(0, slash);
        if (!segment.empty())
            components.push_back(decodedOrRaw(segment));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

std::string URL::lastPathComponent() const
{
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const
{
    auto last = lastPathComponent();
    auto dot = last.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".profile" has none, while
    // "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || last == "/")
        return {};
    return last.substr(dot + 1);
}

URL URL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const
{
    Components parts = m_components;
    // Slashes in the component stay separators, but "?", "#" and "%" are escaped, so a component
    // that is already escaped gets escaped again: "%20" becomes "%2520".
    std::string escaped = escapeBytes(component, isPathCharacter);
    std::string_view trimmed = escaped;
    // Leading slashes are removed only where the path supplies the separator itself, so "/a/" with
    // "/b" gives "/a/b".
    if (parts.path.ends_with("/") || (parts.path.empty() && parts.hasAuthority)) {
        while (trimmed.starts_with("/"))
            trimmed.remove_prefix(1);
    }
    // A separator is added only when neither side has one. An empty path without an authority gets
    // none, so that it stays relative.
    if (parts.path.empty() && parts.hasAuthority)
        parts.path = "/";
    else if (!parts.path.ends_with("/") && !trimmed.starts_with("/") && !parts.path.empty())
        parts.path += "/";
    parts.path += trimmed;
    if (isDirectory && !parts.path.ends_with("/"))
        parts.path += "/";
    return *fromParts(std::move(parts));
}

URL URL::URLByDeletingLastPathComponent() const
{
    Components parts = m_components;
    std::string path = parts.path;
    // Trailing slashes go first, so that "/a/b/" loses "b" and becomes "/a/". The size test keeps
    // the root from being emptied.
    while (path.size() > 1 && path.ends_with("/"))
        path.pop_back();
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        path.clear();
    else
        path.erase(slash + 1);
    parts.path = path;
    return *fromParts(std::move(parts));
}

URL URL::URLByRemovingQuery() const
{
    Components parts = m_components;
    // The fragment comes after the query and is dropped with it.
    parts.query.reset();
    parts.fragment.reset();
    return *fromParts(std::move(parts));
}

std::vector<URL::QueryItem> URL::queryItems() const
{
    std::vector<QueryItem> items;
    if (!m_components.query)
        return items;
    std::string_view query = *m_components.query;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        if (!piece.empty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c". A piece without one
            // gets an empty value, and the empty pieces in "a&&b" are skipped. A "+" is not turned
            // into a space.
            auto equals = piece.find('=');
            auto name = piece.substr(0, equals);
            auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
            items.emplace_back(decodedOrRaw(name), decodedOrRaw(value));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

URL URL::URLByAppendingQueryItems(const std::vector<QueryItem>& items) const
{
    Components parts = m_components;
    // The existing query is kept as written, and only the new names and values are escaped. "&"
    // and "=" inside them become "%26" and "%3D", so queryItems() gets the same pairs back.
    std::string query = parts.query.value_or("");
    for (auto& [name, value] : items) {
        if (!query.empty())
            query += "&";
        query += percentEscapeUnreserved(name) + "=" + percentEscapeUnreserved(value);
    }
    parts.query = query;
    return *fromParts(std::move(parts));
}

std::string URL::percentEscape(std::string_view text, std::string_view charactersToLeaveUnescaped, std::string_view legalCharactersToEscape)
{
    return escapeBytes(text, [&](char c) {
        // The order of these tests sets the precedence: bytes from 0x80 up are escaped even if
        // listed to be left alone, and for the others charactersToLeaveUnescaped wins over
        // legalCharactersToEscape.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        if (contains(charactersToLeaveUnescaped, c))
            return true;
        return isLegalUnescaped(c) && !contains(legalCharactersToEscape, c);
    });
}

std::string URL::percentEscapeUnreserved(std::string_view text) { return escapeBytes(text, isUnreserved); }

std::optional<std::string> URL::percentUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters; testing this first keeps the reads below in range.
        if (i + 2 >= text.size())
            return std::nullopt;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return std::nullopt;
        // For example, "%2F" gives 2 * 16 + 15 = 47, which is "/".
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    // Checked on the finished bytes, since one character may be spread over several escapes.
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

} // namespace ns
