/*
 * Turns HTML text into a tree of element and text nodes, accepting broken markup as browsers do.
 * The input is first made valid UTF-8; parse then scans it once from left to right and hands text,
 * start tags and end tags to a TreeBuilder, which keeps the stack of open elements and decides
 * where each node goes. Entities are decoded as text and attribute values are stored, so readers
 * of the tree see plain characters. Tag and attribute names are stored in lower case, and lookups
 * compare them exactly.
 */
#include <uikit/HTMLDocument.h>

#include <foundation/StringEncoding.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace ui {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched,
// whatever the process's locale.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerASCII);
    return out;
}

// The name is without the ampersand and semicolon. Matching is case-sensitive, since aring and
// Aring are different letters.
struct NamedEntity {
    std::string_view name;
    std::uint32_t code;
};

// The references that pages in Swedish and English commonly use.
constexpr std::array kNamedEntities {
    NamedEntity { "amp", '&' },
    NamedEntity { "lt", '<' },
    NamedEntity { "gt", '>' },
    NamedEntity { "quot", '"' },
    NamedEntity { "apos", '\'' },
    NamedEntity { "nbsp", 0xA0 },
    NamedEntity { "copy", 0xA9 },
    NamedEntity { "reg", 0xAE },
    NamedEntity { "trade", 0x2122 },
    NamedEntity { "aring", 0xE5 },
    NamedEntity { "Aring", 0xC5 },
    NamedEntity { "auml", 0xE4 },
    NamedEntity { "Auml", 0xC4 },
    NamedEntity { "ouml", 0xF6 },
    NamedEntity { "Ouml", 0xD6 },
    NamedEntity { "uuml", 0xFC },
    NamedEntity { "Uuml", 0xDC },
    NamedEntity { "eacute", 0xE9 },
    NamedEntity { "Eacute", 0xC9 },
    NamedEntity { "egrave", 0xE8 },
    NamedEntity { "aelig", 0xE6 },
    NamedEntity { "oslash", 0xF8 },
    NamedEntity { "szlig", 0xDF },
    NamedEntity { "hellip", 0x2026 },
    NamedEntity { "ndash", 0x2013 },
    NamedEntity { "mdash", 0x2014 },
    NamedEntity { "laquo", 0xAB },
    NamedEntity { "raquo", 0xBB },
    NamedEntity { "lsquo", 0x2018 },
    NamedEntity { "rsquo", 0x2019 },
    NamedEntity { "ldquo", 0x201C },
    NamedEntity { "rdquo", 0x201D },
    NamedEntity { "bull", 0x2022 },
    NamedEntity { "middot", 0xB7 },
    NamedEntity { "euro", 0x20AC },
    NamedEntity { "pound", 0xA3 },
    NamedEntity { "deg", 0xB0 },
    NamedEntity { "times", 0xD7 },
    NamedEntity { "shy", 0xAD },
};

// These have no content and no end tag. The builder never leaves them open; otherwise everything
// after a br would become its child.
bool isVoidElement(std::string_view tag)
{
    static constexpr std::array kVoid { "br", "img", "input", "meta", "hr", "link", "base", "area", "col", "wbr", "source" };
    return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

// Markup inside these is not parsed: parse takes everything up to the matching end tag as one
// piece, so a "<" in a script starts no element.
bool isRawTextElement(std::string_view tag) { return tag == "script" || tag == "style" || tag == "textarea" || tag == "title"; }

// Elements whose start closes an open element of the listed kinds first (without crossing the
// listed boundaries), as browsers imply end tags.
struct ImpliedEnd {
    std::string_view opening;
    std::vector<std::string_view> closes;
    std::vector<std::string_view> boundaries;
};

// Boundaries keep nested structures apart: an li inside an inner ul stops its search at that ul
// and leaves the outer li open. Built once, on first use.
const std::vector<ImpliedEnd>& impliedEnds()
{
    static const std::vector<ImpliedEnd> rules {
        { "p", { "p" }, { "div", "td", "li", "body", "table", "form" } },
        { "li", { "li", "p" }, { "ul", "ol" } },
        { "tr", { "tr", "td", "th", "p" }, { "table" } },
        { "td", { "td", "th", "p" }, { "tr", "table" } },
        { "th", { "td", "th", "p" }, { "tr", "table" } },
        { "h1", { "p" }, { "div", "td", "li", "body" } },
        { "h2", { "p" }, { "div", "td", "li", "body" } },
        { "h3", { "p" }, { "div", "td", "li", "body" } },
        { "h4", { "p" }, { "div", "td", "li", "body" } },
        { "ul", { "p" }, { "div", "td", "li", "body" } },
        { "ol", { "p" }, { "div", "td", "li", "body" } },
        { "div", { "p" }, { "div", "td", "li", "body" } },
        { "table", { "p" }, { "div", "td", "li", "body" } },
    };
    return rules;
}

// Holds the path of open elements from the root to the innermost one; new nodes become children of
// the last. The pointers do not own anything: each node belongs to its parent's children, and
// stays at its address when that vector grows because the vector holds unique_ptrs. The root is at
// index 0 and is never popped, so there is always an element to add to.
class TreeBuilder {
public:
    // Counts the root too.
    static constexpr std::size_t kMaxDepth = 200;

    explicit TreeBuilder(HTMLNode& root) { m_stack.push_back(&root); }

    void text(std::string_view raw)
    {
        if (raw.empty())
            return;
        // Whitespace between a table's rows and cells is not shown (nor kept: a table of a hundred
        // thousand rows would hold as many nodes of it).
        const std::string& parent = m_stack.back()->tag;
        if ((parent == "table" || parent == "tbody" || parent == "thead" || parent == "tfoot" || parent == "tr")
            && std::all_of(raw.begin(), raw.end(), [](char c) { return isSpace(c); }))
            return;
        auto& children = m_stack.back()->children;
        // Text reaches the builder in pieces when a "<" starts no tag or a comment lies between.
        // "a < b" arrives as "a <" and " b", and joining them keeps one node for one run of text.
        if (!children.empty() && children.back()->kind == HTMLNode::Kind::Text) {
            children.back()->text += HTMLDocument::decodeEntities(raw);
            return;
        }
        auto node = std::make_unique<HTMLNode>();
        node->kind = HTMLNode::Kind::Text;
        node->text = HTMLDocument::decodeEntities(raw);
        children.push_back(std::move(node));
    }

    // Adds an element after closing those whose end it implies, and leaves it open unless it is
    // void or the depth limit is reached. The returned reference stays valid as long as the node
    // stays in the tree.
    HTMLNode& open(std::string tag, std::vector<std::pair<std::string, std::string>> attributes)
    {
        for (const auto& rule : impliedEnds()) {
            if (rule.opening != tag)
                continue;
            // The outermost open element of those kinds within the boundary closes, with what is
            // open inside it: a new row closes the open row, not only its open cell.
            std::size_t closeAt = 0;
            // Walks from the innermost element outward and stops before the root. With root,
            // table, tr and td open, a new tr sets closeAt to 3 at td, then to 2 at tr, and stops
            // at table; root and table remain. The boundary test comes first, so a tag listed as
            // both, such as a nested container, ends the search.
            for (std::size_t i = m_stack.size(); i-- > 1;) {
                const std::string& openTag = m_stack[i]->tag;
                if (std::find(rule.boundaries.begin(), rule.boundaries.end(), openTag) != rule.boundaries.end())
                    break;
                if (std::find(rule.closes.begin(), rule.closes.end(), openTag) != rule.closes.end())
                    closeAt = i;
            }
            // Zero is the root's index, so it can mean that nothing closes. Shrinking the stack
            // only closes elements; their nodes stay in the tree.
            if (closeAt > 0)
                m_stack.resize(closeAt);
        }
        auto node = std::make_unique<HTMLNode>();
        node->tag = std::move(tag);
        node->attributes = std::move(attributes);
        // Taken before the node is moved into its parent, since the local pointer is null
        // afterwards.
        HTMLNode& added = *node;
        m_stack.back()->children.push_back(std::move(node));
        // Nesting deeper than any real page stops here (later elements become siblings), so
        // that a hostile page cannot exhaust the stack of the recursive walks over the tree.
        if (!isVoidElement(added.tag) && m_stack.size() < kMaxDepth)
            m_stack.push_back(&added);
        return added;
    }

    // Closes the nearest open element with this tag along with everything open inside it. An end
    // tag that matches nothing open is ignored, so the root cannot be closed.
    void close(std::string_view tag)
    {
        for (std::size_t i = m_stack.size(); i-- > 1;) {
            if (m_stack[i]->tag == tag) {
                m_stack.resize(i);
                return;
            }
        }
    }

private:
    std::vector<HTMLNode*> m_stack;
};

// Reads what follows the tag name in a start tag as name and value pairs and appends them in
// source order. The name ends at whitespace, "=" or "/", and spaces around "=" are allowed.
void parseAttributes(std::string_view text, std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (isSpace(text[i]) || text[i] == '/'))
            ++i;
        std::size_t nameStart = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=' && text[i] != '/')
            ++i;
        // A stray "=" gives an empty name; stepping over it keeps the loop moving.
        if (i == nameStart) {
            ++i;
            continue;
        }
        std::string name = lowerCase(text.substr(nameStart, i - nameStart));
        while (i < text.size() && isSpace(text[i]))
            ++i;
        // Stays empty for an attribute without a value, such as checked, which is still recorded
        // as present.
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && isSpace(text[i]))
                ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                char quote = text[i++];
                std::size_t end = text.find(quote, i);
                // A missing closing quote lets the value run to the end of the tag's text. The
                // position may then be one past the end, which the loop conditions allow for.
                if (end == std::string_view::npos)
                    end = text.size();
                value = HTMLDocument::decodeEntities(text.substr(i, end - i));
                i = end + 1;
            } else {
                std::size_t valueStart = i;
                // A slash does not end an unquoted value, so href=/a/b is kept whole.
                while (i < text.size() && !isSpace(text[i]))
                    ++i;
                value = HTMLDocument::decodeEntities(text.substr(valueStart, i - valueStart));
            }
        }
        // The first of several attributes with the same name wins, as in browsers.
        bool seen = std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
        if (!seen)
            attributes.emplace_back(std::move(name), std::move(value));
    }
}

// The position of the end tag "</tag" (any case) at or after `from`, or npos.
std::size_t findEndTag(std::string_view html, std::size_t from, std::string_view tag)
{
    for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        // Later matches would have even less room for the name, so the search can end here.
        if (i + 2 + tag.size() > html.size())
            return std::string_view::npos;
        if (lowerCase(html.substr(i + 2, tag.size())) == tag) {
            std::size_t after = i + 2 + tag.size();
            // The name must end here, so that "</titles>" does not close a title.
            if (after == html.size() || html[after] == '>' || isSpace(html[after]))
                return i;
        }
    }
    return std::string_view::npos;
}

// Appends text with each run of whitespace reduced to one space and none at the start. It looks at
// the last character already in the output, so a run split between two calls still gives one
// space. A no-break space is not ASCII whitespace and is kept.
void collapseInto(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (isSpace(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
}

// Searches depth first, the node itself before its children, so the first match in document order
// is returned; null when there is none.
const HTMLNode* findElement(const HTMLNode& node, std::string_view tag)
{
    if (node.kind == HTMLNode::Kind::Element && node.tag == tag)
        return &node;
    for (const auto& child : node.children) {
        if (const HTMLNode* found = findElement(*child, tag))
            return found;
    }
    return nullptr;
}

} // namespace

// An attribute written without a value gives an empty string, and an absent one gives nullopt. The
// name must be in lower case, as the parser stores it.
std::optional<std::string> HTMLNode::attribute(std::string_view name) const
{
    for (const auto& [key, value] : attributes) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Joins the text of all descendants in document order, with nothing put between elements:
// "<b>a</b><i>b</i>" gives "ab". The recursion stays shallow on parsed trees because the builder
// limits their depth.
std::string HTMLNode::textContent() const
{
    if (kind == Kind::Text)
        return text;
    std::string out;
    for (const auto& child : children)
        out += child->textContent();
    return out;
}

HTMLDocument HTMLDocument::parse(std::string_view input, const std::function<bool()>& stop)
{
    // The views below point into this string, so it must live until the loop ends. The nodes copy
    // what they keep, so the document does not depend on it.
    std::string clean = sanitizeUTF8(input);
    std::string_view html = clean;
    HTMLDocument document;
    document.m_root = std::make_unique<HTMLNode>();
    document.m_root->tag = "#document";
    TreeBuilder builder(*document.m_root);

    std::size_t i = 0;
    std::size_t steps = 0;
    while (i < html.size()) {
        // The callback is asked once every 1024 rounds to keep its cost low. Stopping is no error:
        // the tree built so far is returned.
        if (stop && ++steps % 1024 == 0 && stop())
            break;
        std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            builder.text(html.substr(i));
            break;
        }
        // A "<" as the very last character is text.
        if (lt + 1 >= html.size()) {
            builder.text(html.substr(i));
            break;
        }
        char next = html[lt + 1];
        // The cast matters because isalpha is undefined for negative char values. Anything else
        // after "<", as in "a < b", makes the "<" plain text.
        bool startsTag = std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?';
        if (!startsTag) {
            builder.text(html.substr(i, lt + 1 - i));
            i = lt + 1;
            continue;
        }
        // Text before the tag must be added first, while its own parent is still the innermost
        // open element.
        builder.text(html.substr(i, lt - i));
        if (html.substr(lt, 4) == "<!--") {
            std::size_t end = html.find("-->", lt + 4);
            // An unclosed comment swallows the rest of the input.
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        std::size_t gt = html.find('>', lt);
        if (gt == std::string_view::npos)
            break; // an unterminated tag at the end is dropped
        // Doctypes and processing instructions leave no node.
        if (next == '!' || next == '?') {
            i = gt + 1;
            continue;
        }
        if (next == '/') {
            std::string_view body = html.substr(lt + 2, gt - lt - 2);
            std::size_t nameEnd = 0;
            // Whatever follows whitespace in an end tag is ignored, so "</p >" closes a p.
            while (nameEnd < body.size() && !isSpace(body[nameEnd]))
                ++nameEnd;
            builder.close(lowerCase(body.substr(0, nameEnd)));
            i = gt + 1;
            continue;
        }
        // A start tag; quoted attribute values may hold ">".
        std::size_t j = lt + 1;
        // Holds the quote character that opened the current value, or 0 outside quotes. In <a
        // title="x > y"> the first ">" falls inside quotes and only the second ends the tag.
        char quote = 0;
        for (; j < html.size(); ++j) {
            char c = html[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                // A quote opens a value only after "=" or whitespace. The apostrophe in
                // title=don't is thus an ordinary character and does not hide the closing ">".
                if (j > 0 && (html[j - 1] == '=' || isSpace(html[j - 1])))
                    quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // A start tag that never ends is dropped with the rest of the input.
        if (j >= html.size())
            break;
        std::string_view body = html.substr(lt + 1, j - lt - 1);
        std::size_t nameEnd = 0;
        // The slash ends the name too, so "<br/>" gives "br".
        while (nameEnd < body.size() && !isSpace(body[nameEnd]) && body[nameEnd] != '/')
            ++nameEnd;
        std::string tag = lowerCase(body.substr(0, nameEnd));
        std::vector<std::pair<std::string, std::string>> attributes;
        parseAttributes(body.substr(nameEnd), attributes);
        i = j + 1;
        // The tag is passed as a copy because it is still needed below.
        HTMLNode& element = builder.open(tag, std::move(attributes));
        if (isRawTextElement(tag)) {
            std::size_t end = findEndTag(html, i, tag);
            // Without an end tag the content is the rest of the input, and parsing ends after it.
            std::string_view content = html.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            // A style sheet is kept as text for the layout, which reads whether it frames table cells.
            if (tag == "title" || tag == "textarea" || tag == "style") {
                // The content of a script is dropped. The node is added to the element directly,
                // because at the depth limit the element is not on the builder's stack and text()
                // would add to its parent.
                auto node = std::make_unique<HTMLNode>();
                node->kind = HTMLNode::Kind::Text;
                node->text = decodeEntities(content);
                element.children.push_back(std::move(node));
            }
            // The end tag is consumed here and never reaches the main loop, so the element has to
            // be closed by hand.
            builder.close(tag);
            if (end == std::string_view::npos)
                break;
            std::size_t endGt = html.find('>', end);
            i = endGt == std::string_view::npos ? html.size() : endGt + 1;
        }
    }
    return document;
}

// Takes the first title element in the document, with whitespace collapsed and trimmed at both
// ends; empty when there is none.
std::string HTMLDocument::title() const
{
    const HTMLNode* title = findElement(*m_root, "title");
    if (!title)
        return {};
    std::string out;
    collapseInto(out, title->textContent());
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (!out.empty() && out.front() == ' ')
        out.erase(out.begin());
    return out;
}

// Replaces character references in a single pass and leaves alone what it does not recognise.
// Output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string HTMLDocument::decodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        std::size_t semicolon = text.find(';', i + 1);
        // The semicolon must come within 12 bytes of the ampersand. This keeps an ordinary "&" in
        // running text from pairing with a semicolon far away.
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out += c;
            ++i;
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        std::optional<std::uint32_t> code;
        if (name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            // Built up digit by digit: "&#229;" goes through 2 and 22 to 229, and "&#x2026;" is
            // read in base 16.
            std::uint32_t value = 0;
            bool valid = !digits.empty();
            for (char d : digits) {
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                if (digit < 0) {
                    valid = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
                // Pinning the value just above the last code point also prevents overflow: the
                // next round gives at most 0x110000 * 16 + 15, which fits in 32 bits.
                if (value > 0x10FFFF)
                    value = 0x110000; // out of range: U+FFFD below
            }
            if (valid)
                code = value;
        } else {
            for (const auto& entity : kNamedEntities) {
                if (entity.name == name) {
                    code = entity.code;
                    break;
                }
            }
        }
        // Only the ampersand is copied here; the characters after it are then read as usual, so an
        // unknown "&foo;" comes out unchanged.
        if (!code) {
            out += c;
            ++i;
            continue;
        }
        // A reference to NUL stands for U+FFFD, as one to no character does.
        ns::appendUTF8(out, *code == 0 ? char32_t { 0xFFFD } : char32_t { *code });
        i = semicolon + 1;
    }
    return out;
}

// Copies valid UTF-8 and puts U+FFFD in place of each byte that does not belong to a valid
// character, so the result is always valid and later code need not check.
std::string HTMLDocument::sanitizeUTF8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 only values
        // past U+10FFFF. These and stray continuation bytes keep length 0 and count as invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
        }
        // A character cut off by the end of the input is invalid, and the test keeps the loop from
        // reading past the end. For C3 A5 the loop gives (0x03 << 6) | 0x25 = 0xE5.
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto continuation = static_cast<unsigned char>(bytes[i + k]);
            if ((continuation & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (continuation & 0x3F);
        }
        if (valid) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            valid = !overlong && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        }
        if (!valid) {
            ns::appendUTF8(out, 0xFFFD);
            // Skips one byte and not the whole expected length, so a good character after a broken
            // lead byte survives: C3 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace ui
