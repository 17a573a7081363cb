#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// One node of a parsed page: an element (lower-case tag, attributes in document order, children)
// or a run of text (entities decoded, whitespace as written).
struct HTMLNode {
    enum class Kind { Element, Text };
    Kind kind { Kind::Element };
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::unique_ptr<HTMLNode>> children;

    [[nodiscard]] std::optional<std::string> attribute(std::string_view name) const;
    // The text of this node and everything below it, concatenated.
    [[nodiscard]] std::string textContent() const;
};

// A forgiving reader of the practical subset of HTML that the web view shows: it never fails.
// Tags and attribute names are case-insensitive; void elements (br, img, input, meta, hr, link)
// have no end tag; the content of script is dropped, a style sheet kept as the text of its
// element (it is not shown); whitespace between a table's rows and cells is dropped; comments and doctypes are
// skipped; an end tag without a matching open element is ignored; a new p, li, tr or td closes
// the open one of its kind, as browsers do. Nesting stops at 200 levels (deeper elements become
// siblings), so hostile pages cannot exhaust the stack. Character references (named ones in
// common use and numeric ones) are decoded, and bytes that are not UTF-8 become U+FFFD, so the
// text that reaches the font engine is always valid UTF-8. Any thread; a plain value.
class HTMLDocument {
public:
    // `stop`, asked every so many tags, ends the reading early (the page is not wanted any more):
    // the document then holds what came before.
    [[nodiscard]] static HTMLDocument parse(std::string_view html, const std::function<bool()>& stop = {});

    // The root element (tag "#document"), whose children are the top-level nodes.
    [[nodiscard]] const HTMLNode& root() const { return *m_root; }
    // The text of the first <title>, whitespace collapsed; "" when none.
    [[nodiscard]] std::string title() const;

    // Decodes character references ("&amp;", "&#229;", "&#xE5;"); an unknown or unterminated
    // reference stays as written.
    [[nodiscard]] static std::string decodeEntities(std::string_view text);
    // The text with each byte sequence that is not valid UTF-8 replaced by U+FFFD.
    [[nodiscard]] static std::string sanitizeUTF8(std::string_view bytes);

private:
    std::unique_ptr<HTMLNode> m_root;
};

} // namespace ui
