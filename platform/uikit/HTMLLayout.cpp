/*
 * Turns a parsed page, a plain text or one picture into an HTMLPage: flat lists of fragments,
 * images, controls, table rows, links and forms, with frames for what is shown. LayoutEngine walks
 * the node tree once, handing the inherited Style down by value while the pen, the edges and the
 * open line live in its members. Inline boxes get their x when they are placed and their y from
 * flushLine, which blocks call at both ends. Table cells are laid out as narrow columns and then
 * moved down within their row. HTMLPage::index must run once the frames are final, as the
 * rectangle and link queries read it.
 */
#include <uikit/HTMLLayout.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <foundation/Verify.h>
#include <graphics/StringDrawing.h>
#include <uikit/HTMLDocument.h>

namespace ui {

namespace {

// Tests bytes, not code points: a no-break space in UTF-8 does not match, so it survives
// collapsing and keeps its words together.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A space is written only after something that is not a space, so leading whitespace vanishes and
// a run shrinks to one; the end is trimmed afterwards. "  a \n b " gives "a b", and whitespace
// alone gives "".
std::string collapsed(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (isSpace(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A positive pixel length, or nothing when the attribute is absent, empty, zero, negative, not a
// number or a percentage. Trailing letters are ignored, so "120px" gives 120 while "50%" gives
// nothing; "20000" is cut to 10000.
std::optional<double> lengthAttribute(const HTMLNode& node, std::string_view name)
{
    auto value = node.attribute(name);
    if (!value || value->empty())
        return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(value->c_str(), &end);
    // The finite test also catches NaN, which the comparison with 0 lets through.
    if (end == value->c_str() || number <= 0 || !std::isfinite(number) || (end && *end == '%'))
        return std::nullopt;
    return std::min(number, 10000.0);
}

// Whether a style sheet frames table cells: a rule for td or th that sets a border other than
// none or 0. The only part of style sheets the layout reads (pages of tables, such as an export,
// are framed by one).
bool styleSheetBordersCells(std::string_view sheet)
{
    // `start` stands just after the previous closing brace, so the text up to the next opening
    // brace is the selector list of one rule.
    std::size_t start = 0;
    while (start < sheet.size()) {
        std::size_t open = sheet.find('{', start);
        if (open == std::string_view::npos)
            break;
        std::size_t close = sheet.find('}', open);
        std::string_view selectors = sheet.substr(start, open - start);
        std::string_view body = sheet.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        bool forCells = false;
        std::size_t i = 0;
        while (i < selectors.size()) {
            // Names are the runs of letters and digits, compared whole: "table.grid td, th" yields
            // table, grid, td and th, and a name such as "tdx" does not match.
            while (i < selectors.size() && !std::isalnum(static_cast<unsigned char>(selectors[i])))
                ++i;
            std::size_t end = i;
            while (end < selectors.size() && std::isalnum(static_cast<unsigned char>(selectors[end])))
                ++end;
            std::string_view name = selectors.substr(i, end - i);
            forCells = forCells || name == "td" || name == "th" || name == "TD" || name == "TH";
            i = end;
        }
        std::string rule(body);
        // With the whitespace gone, "border : 0 ;" reads "border:0;" and the prefix tests below
        // can be plain comparisons. Properties such as "border-top:" are not found by the search,
        // as a hyphen follows "border" there.
        rule.erase(std::remove_if(rule.begin(), rule.end(), [](char c) { return isSpace(c); }), rule.end());
        std::size_t border = rule.find("border:");
        if (forCells && border != std::string::npos) {
            std::string_view value = std::string_view(rule).substr(border + 7);
            if (value.rfind("none", 0) != 0 && value.rfind("0;", 0) != 0 && value != "0")
                return true;
        }
        // An unclosed last rule has been tested with the rest of the sheet as its body; there is
        // nothing after it to go on to.
        if (close == std::string_view::npos)
            break;
        start = close + 1;
    }
    return false;
}

// Goes down through html, head and body alone, so a sheet inside a div, for example, is not read.
// The newline keeps the end of one sheet from running into the first selector of the next.
void collectStyleSheets(const HTMLNode& node, std::string& sheets)
{
    for (const auto& child : node.children) {
        if (child->kind != HTMLNode::Kind::Element)
            continue;
        if (child->tag == "style")
            sheets += child->textContent() + '\n';
        else if (child->tag == "html" || child->tag == "head" || child->tag == "body")
            collectStyleSheets(*child, sheets);
    }
}

enum class Align { Left, Center, Right };

// Gives nothing for an unknown value such as "justify" as well as for a missing attribute, so the
// callers' value_or falls back to the alignment they would otherwise use.
std::optional<Align> alignAttribute(const HTMLNode& node)
{
    auto value = node.attribute("align");
    if (!value)
        return std::nullopt;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (lower == "center" || lower == "middle")
        return Align::Center;
    if (lower == "right")
        return Align::Right;
    if (lower == "left")
        return Align::Left;
    return std::nullopt;
}

// A string hash that finds std::string keys by std::string_view, with no key made per lookup.
struct TextHash {
    using is_transparent = void;
    // The standard gives a string and a string_view of the same characters the same hash; the
    // lookup by view in measure depends on it.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// What an element passes to its descendants. `link` and `form` are indexes into the page's links
// and forms, -1 outside of any.
struct Style {
    double size { HTMLLayout::kBodyFontSize };
    bool bold { false };
    bool italic { false };
    bool monospace { false };
    bool preformatted { false };
    int link { -1 };
    int form { -1 };
};

// Monospace is tested first and has no slanted face here, so bold italic code comes out as
// Courier-Bold. Bold with italic must be tested before either alone, or the second trait would be
// lost.
cg::Font fontFor(const Style& style)
{
    if (style.monospace)
        return cg::Font::fontWithName(style.bold ? "Courier-Bold" : "Courier", style.size);
    if (style.bold && style.italic)
        return cg::Font::fontWithName("Helvetica-BoldOblique", style.size);
    if (style.bold)
        return cg::Font::boldSystemFontOfSize(style.size);
    if (style.italic)
        return cg::Font::italicSystemFontOfSize(style.size);
    return cg::Font::systemFontOfSize(style.size);
}

// Made at the first call and initialised once even when several threads arrive together; the
// reference stays valid for the rest of the program.
const cg::Color& linkColor()
{
    static const cg::Color color = cg::Color::colorWithRed(0, 0, 0.93);
    return color;
}

const cg::Color& blackColor()
{
    static const cg::Color color = cg::Color::blackColor();
    return color;
}

// Places inline boxes on lines and stacks blocks, walking the tree once.
class LayoutEngine {
public:
    // The page, the loader and the stop condition are held by reference and must outlive the
    // engine. The page's width must be set before this runs, as the right edge is taken from it.
    LayoutEngine(HTMLPage& page, const HTMLLayout::ImageLoader& loadImage, const HTMLLayout::StopCondition& stop)
        : m_page(page)
        , m_loadImage(loadImage)
        , m_stop(stop)
    {
        m_left = HTMLLayout::kPageMargin;
        // However narrow the page, a line keeps 40 units to work with, so the right edge stays to
        // the right of the left one.
        m_right = std::max(m_left + 40, page.width - HTMLLayout::kPageMargin);
        m_y = HTMLLayout::kPageMargin;
        m_x = m_left;
    }

    // The style sheets are read before the walk because the first table already needs
    // m_cellsBordered. The last flushLine places the line still open at the end; a margin pending
    // after it does not count in the height.
    void run(const HTMLNode& root)
    {
        std::string sheets;
        collectStyleSheets(root, sheets);
        m_cellsBordered = styleSheetBordersCells(sheets);
        Style style;
        children(root, style);
        flushLine();
        m_page.height = std::ceil(m_y + HTMLLayout::kPageMargin);
    }

    // Takes the preformatted path of textRun: newlines break lines, and long lines run past the
    // right edge instead of wrapping.
    void plainText(const std::string& text)
    {
        Style style;
        style.monospace = true;
        style.size = 13;
        style.preformatted = true;
        textRun(text, style);
        flushLine();
        m_page.height = std::ceil(m_y + HTMLLayout::kPageMargin);
    }

private:
    enum class ItemKind { Fragment, Image, Control };
    // A box on the open line. `index` points into the page's fragments, images or controls, as
    // `kind` says; an index stays good when those vectors grow, where a pointer would not. Ascent
    // and descent are distances from the shared baseline.
    struct LineItem {
        ItemKind kind;
        std::size_t index;
        double ascent;
        double descent;
    };

    // A font of the page with what the layout reads of it, made once per style: naming a font and
    // reading its metrics go through pango's font descriptions, which a page of thousands of
    // fragments would otherwise pay for at each one. Its texts' widths are kept, as the same
    // words come back on every row of a table.
    struct PageFont {
        cg::Font font;
        double ascender { 0 };
        double descent { 0 }; // below the baseline, positive
        double lineHeight { 0 };
        std::uint32_t plainStyle { kNoStyle }; // its HTMLTextStyle in black, once made
        std::uint32_t linkStyle { kNoStyle }; // in the links' blue, underlined
        std::unordered_map<std::string, double, TextHash, std::equal_to<>> widths;
    };
    // Marks a style not made yet; 0 would not do, as it is the index of the page's first style.
    static constexpr std::uint32_t kNoStyle = std::numeric_limits<std::uint32_t>::max();

    // Whether the layout is to end: asked every so many elements and at every table row.
    bool stopped()
    {
        // The condition is asked on every 64th call, or at once when m_stopNow is set, which table
        // does for its rows. Once it has said yes the answer is kept and it is not asked again; an
        // empty condition never ends the layout.
        if (!m_stopped && m_stop && (++m_stopChecks % 64 == 0 || m_stopNow))
            m_stopped = m_stop();
        m_stopNow = false;
        return m_stopped;
    }

    // After a stop the loops return level by level, so the blocks already entered still flush
    // their lines and restore their edges.
    void children(const HTMLNode& node, const Style& style)
    {
        for (const auto& child : node.children) {
            if (stopped())
                return;
            visit(*child, style);
        }
    }

    // `style` is a copy, so what a tag changes reaches its subtree and not its siblings. The order
    // of the tests matters: the inline traits are set first and the block tags tested after them,
    // which is how th becomes bold and pre monospace before either is laid out as a block.
    void visit(const HTMLNode& node, Style style)
    {
        if (node.kind == HTMLNode::Kind::Text) {
            textRun(node.text, style);
            return;
        }
        const std::string& tag = node.tag;
        // None of these leaves a box on the page. The text of style elements has already been
        // gathered by collectStyleSheets.
        if (tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "meta" || tag == "link" || tag == "textarea"
            || tag == "select" || tag == "noscript")
            return;
        if (tag == "br") {
            lineBreak(style);
            return;
        }
        if (tag == "img") {
            image(node, style);
            return;
        }
        if (tag == "input") {
            input(node, style);
            return;
        }
        // The button's content becomes its title as collapsed text; its children are not visited,
        // so markup inside it has no effect on the look.
        if (tag == "button") {
            std::string type = node.attribute("type").value_or("submit");
            addControl(HTMLControlBox::Kind::Button, type, node.attribute("name").value_or(""), collapsed(node.textContent()), style);
            return;
        }
        if (tag == "b" || tag == "strong" || tag == "th")
            style.bold = true;
        if (tag == "i" || tag == "em" || tag == "cite")
            style.italic = true;
        if (tag == "code" || tag == "tt" || tag == "pre")
            style.monospace = true;
        if (tag == "a") {
            // Each a with an href gets its own entry, even when two share an address, so
            // neighbouring links stay apart when words are joined. An a without one keeps the link
            // it stands in, if any.
            if (auto href = node.attribute("href")) {
                style.link = static_cast<int>(m_page.links.size());
                m_page.links.push_back(*href);
            }
        }
        // The digit picks the size: h3 takes the third entry, 18, with margins of 10.8 above and
        // 7.2 below.
        if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            static constexpr double kSizes[] = { 24, 20, 18, 16, 14, 12 };
            style.size = kSizes[tag[1] - '1'];
            style.bold = true;
            block(node, style, style.size * 0.6, style.size * 0.4);
            return;
        }
        if (tag == "p") {
            block(node, style, 10, 10);
            return;
        }
        if (tag == "pre") {
            style.preformatted = true;
            style.size = 13;
            block(node, style, 10, 10);
            return;
        }
        if (tag == "ul" || tag == "ol") {
            // Only the outermost list has a margin of 8 around it; a list within a list follows
            // its item directly.
            bool nested = m_listDepth > 0;
            m_lists.push_back({ tag == "ol", 0 });
            ++m_listDepth;
            double saved = m_left;
            // The line before the list must be flushed while the old left edge holds, since
            // flushLine aligns against the edges and sets the pen from them.
            blockStart(nested ? 0 : 8);
            m_left += 24;
            children(node, style);
            blockEnd(nested ? 0 : 8);
            m_left = saved;
            // blockEnd left the pen at the indented edge, so it has to follow m_left back.
            m_x = m_left;
            --m_listDepth;
            m_lists.pop_back();
            return;
        }
        if (tag == "li") {
            blockStart(2);
            std::string marker = "\xE2\x80\xA2"; // a bullet
            // The counter belongs to the innermost list, so a numbered list goes on where it was
            // after a nested one ends. It is raised before use: the first item is "1.".
            if (!m_lists.empty() && m_lists.back().ordered)
                marker = std::to_string(++m_lists.back().counter) + ".";
            if (m_lists.empty())
                m_lists.push_back({ false, 0 });
            PageFont& font = pageFont(style);
            double markerWidth = measure(marker, font);
            // The marker hangs left of the text with a gap of 6: with the left edge at 40 and a
            // marker 8 wide, it spans 26 to 34. Put on the line before the item's content, it
            // shares the baseline of the first line, and its link of -1 keeps it from being part
            // of a link around it.
            placeFragment(marker, font, textStyle(font, -1), -1, m_left - 6 - markerWidth, markerWidth, true);
            children(node, style);
            blockEnd(2);
            return;
        }
        if (tag == "blockquote") {
            double saved = m_left;
            blockStart(10);
            m_left += 24;
            // blockStart set the pen to the outer edge; text directly in the quotation would start
            // there without this.
            m_x = m_left;
            children(node, style);
            blockEnd(10);
            m_left = saved;
            m_x = m_left;
            return;
        }
        // Draws nothing: the two margins merge into one gap of at least 8 between what stands
        // above and below.
        if (tag == "hr") {
            blockStart(8);
            blockEnd(8);
            return;
        }
        if (tag == "form") {
            // Controls below take this index from the style, which ties them to their form. A
            // method other than post, in either case of letters, becomes "get".
            style.form = static_cast<int>(m_page.forms.size());
            std::string method = node.attribute("method").value_or("get");
            std::transform(method.begin(), method.end(), method.begin(),
                [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            m_page.forms.push_back({ node.attribute("action").value_or(""), method == "post" ? "post" : "get" });
            block(node, style, 0, 10);
            return;
        }
        if (tag == "table") {
            table(node, style);
            return;
        }
        if (tag == "center") {
            // The alignment is a member and not part of Style, so it has to be put back by hand.
            // block has flushed its last line by then, so that line is still centred.
            Align saved = m_align;
            m_align = Align::Center;
            block(node, style, 0, 0);
            m_align = saved;
            return;
        }
        if (tag == "div" || tag == "tr" || tag == "td" || tag == "th" || tag == "body" || tag == "caption" || tag == "section"
            || tag == "article" || tag == "header" || tag == "footer" || tag == "nav" || tag == "dl" || tag == "dt" || tag == "dd"
            || tag == "tbody" || tag == "thead" || tag == "fieldset") {
            block(node, style, 0, 0);
            return;
        }
        children(node, style); // span, font, u, small, label, html and the unknown: inline
    }

    // The order carries the alignment: blockStart flushes the preceding line under the old one,
    // and blockEnd flushes this block's last line before the old one returns.
    void block(const HTMLNode& node, const Style& style, double marginTop, double marginBottom)
    {
        blockStart(marginTop);
        Align saved = m_align;
        m_align = alignAttribute(node).value_or(m_align);
        children(node, style);
        blockEnd(marginBottom);
        m_align = saved;
    }

    // Touching margins merge into the larger instead of adding up: a paragraph's 10 followed by an
    // h3's 10.8 gives a gap of 10.8. The margin stays pending until a line, an empty line or a
    // table row uses it.
    void blockStart(double margin)
    {
        flushLine();
        m_pendingMargin = std::max(m_pendingMargin, margin);
    }

    void blockEnd(double margin)
    {
        flushLine();
        m_pendingMargin = std::max(m_pendingMargin, margin);
    }

    // On a line with content this only ends the line; on an empty one it adds a blank line of the
    // font's height. So after text the first br moves to the next line and the second leaves a
    // gap. A line holding just a list marker is ended like one with content.
    void lineBreak(const Style& style)
    {
        if (m_line.empty() || m_lineOnlyMarkers) {
            double height = pageFont(style).lineHeight;
            if (!m_line.empty()) {
                flushLine();
                return;
            }
            m_y += m_pendingMargin + height;
            m_pendingMargin = 0;
            return;
        }
        flushLine();
    }

    void textRun(const std::string& text, const Style& style)
    {
        PageFont& font = pageFont(style);
        const std::uint32_t look = textStyle(font, style.link);
        if (style.preformatted) {
            std::size_t start = 0;
            // `start` may equal the size after a final newline; the last piece is then empty and
            // the loop ends there. "a\n" thus places "a", ends its line and adds no blank one.
            while (start <= text.size()) {
                std::size_t newline = text.find('\n', start);
                std::string line = text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
                std::replace(line.begin(), line.end(), '\t', ' ');
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // An empty line places nothing, so the lineBreak below finds the line empty and
                // adds the height of a blank one.
                if (!line.empty())
                    placeFragment(line, font, look, style.link, m_x, cg::sizeWithFont(line, font.font).width, false);
                if (newline == std::string::npos)
                    break;
                lineBreak(style);
                start = newline + 1;
            }
            return;
        }
        // The run measured whole when it fits where it starts (a table cell's text, mostly): one
        // measurement in place of one per word and one per word joined.
        const std::string words = collapsed(text);
        // collapsed strips both ends, so whether the text touched its neighbours is read from the
        // original. In "one <b>two</b>" the space after "one" is remembered in m_pendingSpace and
        // set before "two", which is another node.
        const bool leadingSpace = !text.empty() && isSpace(text.front());
        const bool trailingSpace = !text.empty() && isSpace(text.back());
        if (words.empty()) {
            // Whitespace between elements places nothing by itself; it only asks for a space
            // before the next thing on the line.
            m_pendingSpace = m_pendingSpace || leadingSpace;
            return;
        }
        m_pendingSpace = m_pendingSpace || leadingSpace;
        // A single word goes straight to the loop. A refused whole run has changed nothing, so the
        // loop starts from the same pen and the same pending space.
        if (words.find(' ') == std::string::npos || !word(words, font, look, style.link, true)) {
            std::size_t i = 0;
            while (i < words.size()) {
                if (words[i] == ' ') {
                    m_pendingSpace = true;
                    ++i;
                    continue;
                }
                std::size_t end = words.find(' ', i);
                if (end == std::string::npos)
                    end = words.size();
                word(words.substr(i, end - i), font, look, style.link, false);
                i = end;
            }
        }
        m_pendingSpace = m_pendingSpace || trailingSpace;
    }

    // Places a word (or, `whole`, a run of words, placed only when it fits on the current line:
    // false leaves everything as it was). Words of one style next to each other on a line become
    // one fragment, measured whole (pango's spacing and kerning, not a sum of rounded word widths).
    bool word(const std::string& text, PageFont& font, std::uint32_t look, int link, bool whole)
    {
        // A space at the start of a line is dropped, also right after a list marker.
        bool spaced = m_pendingSpace && !lineEmpty();
        if (m_joinable && !m_line.empty() && m_line.back().kind == ItemKind::Fragment) {
            auto& last = m_page.fragments[m_line.back().index];
            // Joining needs the same style, the same link and a pen still at the fragment's end;
            // the tolerance absorbs rounding in the sums.
            if (last.style == look && last.link == link && std::abs(last.frame.maxX() - m_x) < 0.01) {
                std::string joined = last.text + (spaced ? " " : "") + text;
                double joinedWidth = measure(joined, font);
                // The joined text is measured anew from the fragment's left: one starting at 10
                // and now 180 wide ends at 190 and fits a right edge of 200. At 195 wide it would
                // not, and the word goes to the next line or the whole run is refused.
                if (last.frame.minX() + joinedWidth <= m_right) {
                    last.text = std::move(joined);
                    last.frame.size.width = joinedWidth;
                    m_x = last.frame.maxX();
                    m_pendingSpace = false;
                    return true;
                }
                if (whole)
                    return false;
                flushLine();
                spaced = false;
            }
        }
        double width = measure(text, font);
        double space = spaced ? measure(" ", font) : 0;
        if (whole && m_x + space + width > m_right)
            return false;
        m_pendingSpace = false;
        // The line is broken only when something stands on it. A word wider than the whole line is
        // therefore placed on its own and sticks out, as a new line would give it no more room.
        if (!lineEmpty() && m_x + space + width > m_right) {
            flushLine();
            space = 0;
        }
        placeFragment(text, font, look, link, m_x + space, width, false);
        m_joinable = true;
        return true;
    }

    // Link and preformatting are not in the key, as they do not change the font. The reference
    // stays valid while other fonts are added, because a std::map does not move its nodes; textRun
    // relies on that.
    PageFont& pageFont(const Style& style)
    {
        auto [found, added] = m_fonts.try_emplace({ style.size, style.bold, style.italic, style.monospace });
        if (added) {
            PageFont& font = found->second;
            font.font = fontFor(style);
            font.ascender = font.font.ascender();
            font.descent = -font.font.descender();
            font.lineHeight = font.font.lineHeight();
        }
        return found->second;
    }

    // The page's style for text in a font, black or as a link; made once per page.
    std::uint32_t textStyle(PageFont& font, int link)
    {
        // A reference into the font, so the index stored below is found at the next call. One font
        // makes two styles at most.
        std::uint32_t& index = link >= 0 ? font.linkStyle : font.plainStyle;
        if (index == kNoStyle) {
            index = static_cast<std::uint32_t>(m_page.styles.size());
            m_page.styles.push_back({ font.font, link >= 0 ? linkColor() : blackColor(), font.ascender, link >= 0 });
        }
        return index;
    }

    // The lookup needs no string; one is made only on a miss, measured, and then moved into the
    // map as the key.
    double measure(std::string_view text, PageFont& font)
    {
        auto found = font.widths.find(text);
        if (found != font.widths.end())
            return found->second;
        std::string key(text);
        double width = cg::sizeWithFont(key, font.font).width;
        font.widths.emplace(std::move(key), width);
        return width;
    }

    // The frame's y stays 0 until flushLine knows the baseline. Fragments are added in the order
    // of the walk, which HTMLPage::plainText relies on.
    void placeFragment(std::string text, const PageFont& font, std::uint32_t look, int link, double x, double width, bool marker)
    {
        // A new line counts as markers only until the first real content clears the flag.
        if (m_line.empty())
            m_lineOnlyMarkers = true;
        if (!marker)
            m_lineOnlyMarkers = false;
        m_page.fragments.push_back({ { x, 0, width, font.lineHeight }, std::move(text), look, link });
        m_line.push_back({ ItemKind::Fragment, m_page.fragments.size() - 1, font.ascender, font.descent });
        // Content moves the pen to its right end. A marker stands left of the edge, so the pen
        // stays at the start of the text.
        if (!marker)
            m_x = x + width;
        else
            m_x = std::max(m_x, m_left);
    }

    // Whether no content (a list marker does not count) stands on the current line yet.
    [[nodiscard]] bool lineEmpty() const { return m_line.empty() || m_lineOnlyMarkers; }

    // The image or control must already be in the page's list, as only its frame is set here.
    // `descent` is the part that hangs below the baseline. Like a word, a box too wide for an
    // empty line is placed anyway.
    void placeBox(ItemKind kind, std::size_t index, cg::Size size, double descent)
    {
        double space = 0;
        // A box has no font to measure a space in, so the gap is a fixed 4.
        if (m_pendingSpace && !lineEmpty())
            space = 4;
        if (!lineEmpty() && m_x + space + size.width > m_right) {
            flushLine();
            space = 0;
        }
        m_pendingSpace = false;
        // Text after the box must start a fragment of its own and not extend the one before the
        // box.
        m_joinable = false;
        cg::Rect frame { m_x + space, 0, size.width, size.height };
        if (kind == ItemKind::Image)
            m_page.images[index].frame = frame;
        else
            m_page.controls[index].frame = frame;
        if (m_line.empty())
            m_lineOnlyMarkers = false;
        m_lineOnlyMarkers = false;
        m_line.push_back({ kind, index, size.height - descent, descent });
        m_x = frame.maxX();
    }

    void image(const HTMLNode& node, const Style& style)
    {
        std::shared_ptr<const cg::Image> picture;
        if (auto source = node.attribute("src"); source && m_loadImage)
            picture = m_loadImage(*source);
        if (!picture) {
            // Without a picture the alternative text stands in, with spaces around it so it does
            // not run into its neighbours. A blank one leaves no trace.
            if (auto alt = node.attribute("alt"); alt && !collapsed(*alt).empty())
                textRun(" " + *alt + " ", style);
            return;
        }
        cg::Size size = picture->size();
        auto width = lengthAttribute(node, "width");
        auto height = lengthAttribute(node, "height");
        // Both lengths given are taken as they are, even if that distorts the picture. One alone
        // scales the other side: a picture of 400 by 200 with width 100 becomes 100 by 50.
        if (width && height)
            size = { *width, *height };
        else if (width && size.width > 0)
            size = { *width, size.height * *width / size.width };
        else if (height && size.height > 0)
            size = { size.width * *height / size.height, *height };
        // Shrinks to the room between the current edges, which inside a table is the cell: 800 by
        // 400 with 200 available becomes 200 by 100.
        double available = m_right - m_left;
        if (size.width > available && size.width > 0)
            size = { available, size.height * available / size.width };
        // Added with an empty frame, since placeBox fills it in by index.
        m_page.images.push_back({ {}, std::move(picture), style.link });
        placeBox(ItemKind::Image, m_page.images.size() - 1, size, 0);
    }

    void input(const HTMLNode& node, const Style& style)
    {
        std::string type = node.attribute("type").value_or("text");
        std::transform(type.begin(), type.end(), type.begin(),
            [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        std::string name = node.attribute("name").value_or("");
        std::string value = node.attribute("value").value_or("");
        // A hidden field is kept with its form but takes no place on a line; its frame stays
        // empty.
        if (type == "hidden") {
            m_page.controls.push_back({ HTMLControlBox::Kind::Hidden, {}, style.form, type, name, value });
            return;
        }
        if (type == "submit" || type == "button" || type == "reset") {
            // A button without a value gets a Swedish title, which also decides its width.
            if (value.empty())
                value = type == "reset" ? "Återställ" : "Skicka";
            addControl(HTMLControlBox::Kind::Button, type, name, value, style);
            return;
        }
        if (type == "checkbox" || type == "radio" || type == "file" || type == "image")
            return; // not offered: the pages this view shows do not use them
        m_page.controls.push_back({ HTMLControlBox::Kind::TextInput, {}, style.form, type, name, value });
        // In a narrow cell the field shrinks with the space. Of its height of 31, 8 hang below the
        // baseline.
        double width = std::min(200.0, m_right - m_left);
        placeBox(ItemKind::Control, m_page.controls.size() - 1, { width, 31 }, 8);
    }

    void addControl(HTMLControlBox::Kind kind, const std::string& type, const std::string& name, const std::string& title,
        const Style& style)
    {
        m_page.controls.push_back({ kind, {}, style.form, type, name, title });
        cg::Font font = cg::Font::boldSystemFontOfSize(15);
        // The title's width, rounded up, plus 24: a title of 70.2 gives 95. The result is held to
        // the available space but not below 60, so in a narrower cell the button sticks out.
        double width = std::min(m_right - m_left, std::ceil(cg::sizeWithFont(title, font).width) + 24);
        placeBox(ItemKind::Control, m_page.controls.size() - 1, { std::max(width, 60.0), 32 }, 9);
    }

    // Ends the open line and gives its boxes their final y. This has to happen before the edges or
    // the alignment change, as both are read here.
    void flushLine()
    {
        // An empty line takes no height and leaves the pending margin for the next one that has
        // content.
        if (m_line.empty()) {
            m_x = m_left;
            m_pendingSpace = false;
            return;
        }
        double ascent = 0;
        double descent = 0;
        for (const auto& item : m_line) {
            // The tallest parts above and below the baseline are found separately. Text with
            // ascent 12 and descent 4 beside an image 50 high puts the baseline 50 below the top,
            // the text 38 below it and the line's end at 54.
            ascent = std::max(ascent, item.ascent);
            descent = std::max(descent, item.descent);
        }
        double top = m_y + m_pendingMargin;
        m_pendingMargin = 0;
        double baseline = top + ascent;
        double extent = m_left;
        for (const auto& item : m_line)
            extent = std::max(extent, frameOf(item).maxX());
        double shift = 0;
        // Moves the line as a whole, markers included. With the right edge at 310 and content
        // ending at 211, centring shifts by 49. A line that already reaches or passes the edge
        // stays where it is.
        if (m_align != Align::Left && extent < m_right)
            shift = m_align == Align::Right ? m_right - extent : std::floor((m_right - extent) / 2);
        for (const auto& item : m_line) {
            cg::Rect& frame = frameOf(item);
            frame.origin.y = baseline - item.ascent;
            frame.origin.x += shift;
        }
        // Rounded up, so the next line starts at a whole coordinate.
        m_y = std::ceil(baseline + descent);
        m_line.clear();
        m_lineOnlyMarkers = false;
        m_pendingSpace = false;
        m_joinable = false;
        m_x = m_left;
    }

    // The reference holds only until something is added to the same list, so it is used at once
    // and not kept.
    cg::Rect& frameOf(const LineItem& item)
    {
        switch (item.kind) {
        case ItemKind::Image:
            return m_page.images[item.index].frame;
        case ItemKind::Control:
            return m_page.controls[item.index].frame;
        case ItemKind::Fragment:
            break;
        }
        return m_page.fragments[item.index].frame;
    }

    // Tables ---------------------------------------------------------------------------------

    static constexpr double kCellPadding = 3;
    // The least width for columns that share the rest or are measured by their text; a width given
    // in the page may be smaller.
    static constexpr double kMinimumColumn = 16;

    // Takes direct children, so the cells of a table inside a cell are not mixed in. Spans are not
    // read: a cell fills one column. The pointers are into the document's tree, which must outlive
    // them.
    static std::vector<const HTMLNode*> cellsOf(const HTMLNode& row)
    {
        std::vector<const HTMLNode*> cells;
        for (const auto& child : row.children) {
            if (child->kind == HTMLNode::Kind::Element && (child->tag == "td" || child->tag == "th"))
                cells.push_back(child.get());
        }
        return cells;
    }

    // The rows of a table in document order, through its head, bodies and foot.
    static void collectRows(const HTMLNode& node, std::vector<const HTMLNode*>& rows)
    {
        // Does not go down into rows, so the rows of a nested table are left to that table's own
        // layout.
        for (const auto& child : node.children) {
            if (child->kind != HTMLNode::Kind::Element)
                continue;
            if (child->tag == "tr")
                rows.push_back(child.get());
            else if (child->tag == "thead" || child->tag == "tbody" || child->tag == "tfoot")
                collectRows(*child, rows);
        }
    }

    void table(const HTMLNode& node, const Style& style)
    {
        blockStart(0);
        // The captions come first, above the rows, wherever they stand in the table.
        for (const auto& child : node.children) {
            if (child->kind == HTMLNode::Kind::Element && child->tag == "caption")
                block(*child, style, 0, 0);
        }
        std::vector<const HTMLNode*> rows;
        collectRows(node, rows);
        if (rows.empty()) {
            blockEnd(0);
            return;
        }
        // Taken before the cells are laid out, since nested tables are added after this one and
        // would change the size.
        const auto tableIndex = static_cast<std::uint32_t>(m_page.tables.size());
        HTMLTable grid;
        auto border = node.attribute("border");
        // A border attribute without a value counts as a border and "0" does not; a style sheet
        // that borders cells frames every table of the page.
        grid.bordered = m_cellsBordered || (border && (border->empty() || std::atof(border->c_str()) > 0));
        grid.edges = columnEdges(node, rows, style);
        // A table wider than the page widens the page, so that its last column lies within it.
        m_page.width = std::max(m_page.width, std::ceil(grid.edges.back() + HTMLLayout::kPageMargin));
        m_page.tables.push_back(grid);
        m_page.tableRows.reserve(m_page.tableRows.size() + rows.size());
        m_page.fragments.reserve(m_page.fragments.size() + rows.size() * (grid.edges.size() - 1));
        flushLine();
        for (const HTMLNode* row : rows) {
            // Makes the next stopped ask at once, since a single row may hold a lot of work.
            m_stopNow = true;
            if (stopped())
                return;
            // Edges copied: a table within a cell adds to the page's tables.
            const std::vector<double> edges = m_page.tables[tableIndex].edges;
            double top = m_y + m_pendingMargin;
            m_pendingMargin = 0;
            double bottom = tableRow(*row, edges, top, style);
            // Added after the row's cells, so rows of nested tables stand before the row that
            // holds them.
            m_page.tableRows.push_back({ { edges.front(), top, edges.back() - edges.front(), bottom - top }, tableIndex });
            // tableRow leaves m_y at the end of its last cell, which need not be the tallest.
            m_y = bottom;
        }
        blockEnd(0);
    }

    // The columns' edges: widths given by the table and its first row's cells (the columns not
    // given share what is left), or, when none is given, each column as wide as its widest cell's
    // text, narrowed in proportion when the table would be wider than the space it has.
    std::vector<double> columnEdges(const HTMLNode& table, const std::vector<const HTMLNode*>& rows, const Style& style)
    {
        // The row with the most cells sets the number of columns; `rows` must not be empty, as the
        // first row is read below.
        std::size_t count = 0;
        for (const HTMLNode* row : rows)
            count = std::max(count, cellsOf(*row).size());
        count = std::max<std::size_t>(count, 1);
        const double available = std::max(m_right - m_left, kMinimumColumn);
        const auto tableWidth = lengthAttribute(table, "width");
        std::vector<std::optional<double>> given(count);
        auto first = cellsOf(*rows.front());
        for (std::size_t i = 0; i < first.size() && i < count; ++i)
            given[i] = lengthAttribute(*first[i], "width");
        std::vector<double> widths(count, 0);
        const bool fixed = tableWidth || std::any_of(given.begin(), given.end(), [](const auto& width) { return width.has_value(); });
        if (fixed) {
            double sum = 0;
            std::size_t open = 0;
            for (const auto& width : given) {
                sum += width.value_or(0);
                open += width ? 0 : 1;
            }
            // Without a table width the space available is used, or more if the open columns would
            // get under 64 each. With 500 available, one column of 100 and two open, the total is
            // 500 and each open one gets 200. Percentages count as not given, as lengthAttribute
            // refuses them.
            double total = tableWidth.value_or(std::max(available, sum + static_cast<double>(open) * kMinimumColumn * 4));
            double share = open > 0 ? std::max(kMinimumColumn, (total - sum) / static_cast<double>(open)) : 0;
            // Widths given in full but short of the table's: each column takes its part of the rest.
            double scale = open == 0 && sum > 0 && total > sum ? total / sum : 1;
            for (std::size_t i = 0; i < count; ++i)
                widths[i] = given[i] ? *given[i] * scale : share;
        } else {
            for (const HTMLNode* row : rows) {
                auto cells = cellsOf(*row);
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    Style cellStyle = style;
                    cellStyle.bold = cellStyle.bold || cells[i]->tag == "th";
                    // The text is measured on one line, in bold for a th as tableRow will set it,
                    // so a column that keeps this width does not wrap it.
                    double natural = measure(collapsed(cells[i]->textContent()), pageFont(cellStyle));
                    widths[i] = std::max(widths[i], std::ceil(natural) + 2 * kCellPadding);
                }
            }
            double sum = 0;
            for (double& width : widths) {
                width = std::max(width, kMinimumColumn);
                sum += width;
            }
            if (sum > available) {
                // With 600 wanted and 300 available, a column of 200 becomes 100, while one of 20
                // stops at 16 instead of 10; the floor can leave the table a little wider than its
                // space.
                for (double& width : widths)
                    width = std::max(kMinimumColumn, width * available / sum);
            }
        }
        // One edge more than there are columns: column i runs from edge i to edge i + 1.
        std::vector<double> edges { m_left };
        for (double width : widths)
            edges.push_back(edges.back() + width);
        return edges;
    }

    // Lays out a row's cells between the edges from `top`, each cell's content centred in the
    // row's height (valign="top" or "bottom" to place it there); returns the row's bottom.
    double tableRow(const HTMLNode& row, const std::vector<double>& edges, double top, const Style& style)
    {
        // Lists only grow and cells are laid out in turn, so what a cell made ends where the next
        // one's begins.
        struct Cell {
            std::size_t fragments, images, controls, rows; // the first of each the cell made
            double bottom;
            std::string valign;
        };
        const double savedLeft = m_left;
        const double savedRight = m_right;
        const Align savedAlign = m_align;
        std::vector<Cell> cells;
        // A row without content still gets the padding above and below.
        double bottom = top + 2 * kCellPadding;
        auto rowCells = cellsOf(row);
        for (std::size_t i = 0; i < rowCells.size() && i + 1 < edges.size(); ++i) {
            const HTMLNode& cell = *rowCells[i];
            Style cellStyle = style;
            cellStyle.bold = cellStyle.bold || cell.tag == "th";
            // Narrowing the engine's own edges to the cell makes text, images and nested tables
            // wrap inside it with no code of their own. The width is kept at 1 or more.
            m_left = edges[i] + kCellPadding;
            m_right = std::max(m_left + 1, edges[i + 1] - kCellPadding);
            m_x = m_left;
            m_y = top + kCellPadding;
            m_pendingMargin = 0;
            // The cell's own alignment wins, then the row's, then centre for th and left for td.
            // The alignment around the table does not reach the cells.
            m_align = alignAttribute(cell).value_or(alignAttribute(row).value_or(cell.tag == "th" ? Align::Center : Align::Left));
            // The counts must be taken before the cell's content is laid out, as they mark its
            // beginning.
            Cell made { m_page.fragments.size(), m_page.images.size(), m_page.controls.size(), m_page.tableRows.size(), 0,
                cell.attribute("valign").value_or(row.attribute("valign").value_or("")) };
            children(cell, cellStyle);
            flushLine();
            made.bottom = m_y + kCellPadding;
            bottom = std::max(bottom, made.bottom);
            cells.push_back(std::move(made));
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            // With the row ending at 61 and the cell at 40, "bottom" moves the content by 21 and
            // "top" by nothing; other values, or none, centre it with a shift of 10.
            double shift = cell.valign == "top" ? 0
                : cell.valign == "bottom"       ? bottom - cell.bottom
                                                : std::floor((bottom - cell.bottom) / 2);
            if (shift <= 0)
                continue;
            std::size_t fragmentsEnd = i + 1 < cells.size() ? cells[i + 1].fragments : m_page.fragments.size();
            std::size_t imagesEnd = i + 1 < cells.size() ? cells[i + 1].images : m_page.images.size();
            std::size_t controlsEnd = i + 1 < cells.size() ? cells[i + 1].controls : m_page.controls.size();
            std::size_t rowsEnd = i + 1 < cells.size() ? cells[i + 1].rows : m_page.tableRows.size();
            // Rows of a table nested in the cell move with its text, or their frames would stay
            // behind. The row being laid out is not among them, as it is added after this returns.
            for (std::size_t k = cell.rows; k < rowsEnd; ++k)
                m_page.tableRows[k].frame.origin.y += shift;
            for (std::size_t k = cell.fragments; k < fragmentsEnd; ++k)
                m_page.fragments[k].frame.origin.y += shift;
            for (std::size_t k = cell.images; k < imagesEnd; ++k)
                m_page.images[k].frame.origin.y += shift;
            for (std::size_t k = cell.controls; k < controlsEnd; ++k)
                m_page.controls[k].frame.origin.y += shift;
        }
        m_left = savedLeft;
        m_right = savedRight;
        m_align = savedAlign;
        m_x = m_left;
        return bottom;
    }

    // The counter holds the number last given to an item, so a new list starts at 0.
    struct List {
        bool ordered;
        int counter;
    };

    HTMLPage& m_page;
    const HTMLLayout::ImageLoader& m_loadImage;
    const HTMLLayout::StopCondition& m_stop;
    bool m_stopped { false };
    // Set for a single check; stopped clears it.
    bool m_stopNow { false };
    unsigned m_stopChecks { 0 };
    bool m_cellsBordered { false };
    Align m_align { Align::Left };
    // The edges of the block or cell being laid out; lists, quotations and cells change them and
    // put them back.
    double m_left { 0 };
    double m_right { 0 };
    // Where the next inline box starts, before any pending space.
    double m_x { 0 };
    // The top of the next line, before the pending margin.
    double m_y { 0 };
    double m_pendingMargin { 0 };
    // Whitespace has been read but not placed; whether it becomes a gap depends on what follows
    // and on where the line breaks.
    bool m_pendingSpace { false };
    bool m_joinable { false };
    bool m_lineOnlyMarkers { false };
    int m_listDepth { 0 };
    std::vector<List> m_lists;
    // The boxes whose x is set and whose y is still to come; empty between lines.
    std::vector<LineItem> m_line;
    std::map<std::tuple<double, bool, bool, bool>, PageFont> m_fonts; // by size, bold, italic, monospace
};

} // namespace

// Makes `byTop` the box numbers sorted by top edge and `tops` the matching edges, for binary
// search. `indexed` keeps the number of boxes, by which the queries notice that the list has
// changed.
void HTMLPage::PositionIndex::build(const std::vector<cg::Rect>& frames)
{
    byTop.resize(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        byTop[i] = i;
    // Stable, so that boxes on one top edge keep their document order.
    std::stable_sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) { return frames[a].minY() < frames[b].minY(); });
    tops.resize(frames.size());
    tallest = 0;
    for (std::size_t i = 0; i < byTop.size(); ++i) {
        tops[i] = frames[byTop[i]].minY();
        // Bounds how far above a rectangle a box can start and still reach into it.
        tallest = std::max(tallest, frames[byTop[i]].height());
    }
    indexed = frames.size();
}

// A first selection by height alone, which may hold too many: for a rectangle from 100 to 200 and
// a tallest box of 30, the tops from 70 up to but not including 200. The callers drop the boxes
// that do not intersect it.
std::vector<std::size_t> HTMLPage::PositionIndex::candidates(const cg::Rect& rect) const
{
    auto first = std::lower_bound(tops.begin(), tops.end(), rect.minY() - tallest);
    auto last = std::lower_bound(first, tops.end(), rect.maxY());
    std::vector<std::size_t> found(byTop.begin() + (first - tops.begin()), byTop.begin() + (last - tops.begin()));
    // Back from the order of the tops to document order.
    std::sort(found.begin(), found.end());
    return found;
}

// Has to run again after boxes are added, removed or moved. Controls get no index here.
void HTMLPage::index()
{
    std::vector<cg::Rect> frames;
    frames.reserve(fragments.size());
    for (const auto& fragment : fragments)
        frames.push_back(fragment.frame);
    m_fragmentIndex.build(frames);
    frames.clear();
    for (const auto& image : images)
        frames.push_back(image.frame);
    m_imageIndex.build(frames);
    frames.clear();
    for (const auto& row : tableRows)
        frames.push_back(row.frame);
    m_rowIndex.build(frames);

    // A link that has no fragment and no image keeps an empty entry.
    m_linkFrames.assign(links.size(), std::nullopt);
    auto add = [&](int link, const cg::Rect& frame) {
        if (link < 0 || static_cast<std::size_t>(link) >= links.size())
            return;
        auto& box = m_linkFrames[static_cast<std::size_t>(link)];
        if (!box) {
            box = frame;
            return;
        }
        double minX = std::min(box->minX(), frame.minX());
        double minY = std::min(box->minY(), frame.minY());
        double maxX = std::max(box->maxX(), frame.maxX());
        double maxY = std::max(box->maxY(), frame.maxY());
        // The smallest frame around all of the link's boxes. One broken over two lines, at 100, 0
        // sized 50 by 20 and at 10, 20 sized 60 by 20, gives 10, 0 sized 140 by 40.
        box = cg::Rect { minX, minY, maxX - minX, maxY - minY };
    };
    for (const auto& fragment : fragments)
        add(fragment.link, fragment.frame);
    for (const auto& image : images)
        add(image.link, image.frame);
}

// The check compares counts only, so a frame moved after index goes unnoticed and may be missed
// here. The result is in document order.
std::vector<std::size_t> HTMLPage::fragmentsInRect(const cg::Rect& rect) const
{
    VERIFY(m_fragmentIndex.indexed == fragments.size(), "the page's fragments changed after it was indexed");
    auto found = m_fragmentIndex.candidates(rect);
    std::erase_if(found, [&](std::size_t i) { return !fragments[i].frame.intersects(rect); });
    return found;
}

std::vector<std::size_t> HTMLPage::imagesInRect(const cg::Rect& rect) const
{
    VERIFY(m_imageIndex.indexed == images.size(), "the page's images changed after it was indexed");
    auto found = m_imageIndex.candidates(rect);
    std::erase_if(found, [&](std::size_t i) { return !images[i].frame.intersects(rect); });
    return found;
}

// In the result a nested table's rows precede the row around them, as layout adds them first.
std::vector<std::size_t> HTMLPage::tableRowsInRect(const cg::Rect& rect) const
{
    VERIFY(m_rowIndex.indexed == tableRows.size(), "the page's table rows changed after it was indexed");
    auto found = m_rowIndex.candidates(rect);
    std::erase_if(found, [&](std::size_t i) { return !tableRows[i].frame.intersects(rect); });
    return found;
}

int HTMLPage::linkAtPoint(cg::Point point) const
{
    const cg::Rect spot { point.x, point.y, 0, 0 };
    // The point is widened to a square of side 1, as the search works on intersecting areas; the
    // exact test follows with contains. Text is tried before images, and in both the first match
    // in document order wins.
    for (std::size_t i : fragmentsInRect(spot.insetBy(-0.5, -0.5))) {
        if (fragments[i].link >= 0 && fragments[i].frame.contains(point))
            return fragments[i].link;
    }
    for (std::size_t i : imagesInRect(spot.insetBy(-0.5, -0.5))) {
        if (images[i].link >= 0 && images[i].frame.contains(point))
            return images[i].link;
    }
    return -1;
}

// Gives nothing both for an index out of range and for a link that left no box on the page.
std::optional<cg::Rect> HTMLPage::frameOfLink(int link) const
{
    VERIFY(m_linkFrames.size() == links.size(), "the page's links changed after it was indexed");
    if (link < 0 || static_cast<std::size_t>(link) >= m_linkFrames.size())
        return std::nullopt;
    return m_linkFrames[static_cast<std::size_t>(link)];
}

std::string HTMLPage::plainText() const
{
    std::string out;
    double lastY = -1;
    for (const auto& fragment : fragments) {
        if (lastY >= 0) {
            // A jump of more than half the fragment's height means a new line: 20 down for one 16
            // high. Less than that is a change of font on the same baseline, and gets a space.
            if (std::abs(fragment.frame.origin.y - lastY) > fragment.frame.size.height / 2)
                out += '\n';
            else
                out += ' ';
        }
        out += fragment.text;
        lastY = fragment.frame.origin.y;
    }
    return out;
}

HTMLPage HTMLLayout::layout(const HTMLDocument& document, double width, const ImageLoader& loadImage, const StopCondition& stop)
{
    HTMLPage page;
    // The engine reads its right edge from this when it is made; a table may widen it afterwards.
    page.width = width;
    LayoutEngine engine(page, loadImage, stop);
    engine.run(document.root());
    // Must follow the whole layout, as later lines and cells still move frames.
    page.index();
    return page;
}

HTMLPage HTMLLayout::layoutPlainText(const std::string& text, double width)
{
    HTMLPage page;
    page.width = width;
    // Named, as the engine keeps references to both; temporaries would be gone before it used
    // them.
    HTMLLayout::ImageLoader none;
    HTMLLayout::StopCondition never;
    LayoutEngine engine(page, none, never);
    // Plain text does not pass through the parser, so its bytes are made valid UTF-8 here before
    // they reach the fonts.
    engine.plainText(HTMLDocument::sanitizeUTF8(text));
    page.index();
    return page;
}

HTMLPage HTMLLayout::layoutImage(const std::vector<std::uint8_t>& bytes, double width)
{
    HTMLPage page;
    page.width = width;
    // Bytes that are not a readable image leave a page without boxes.
    if (auto image = cg::Image::imageWithData(bytes, 1)) {
        cg::Size size = (*image)->size();
        // Only shrinks: 1000 by 500 in a width of 400 becomes 400 by 200, while a smaller picture
        // keeps its size and is centred, one 200 wide in 401 at x 100.
        if (size.width > width && size.width > 0)
            size = { width, size.height * width / size.width };
        page.images.push_back({ { std::floor((width - size.width) / 2), 0, size.width, size.height }, *image, -1 });
        page.height = size.height;
    }
    page.index();
    return page;
}

} // namespace ui
