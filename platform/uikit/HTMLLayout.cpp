#include <uikit/HTMLLayout.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include <foundation/Verify.h>
#include <graphics/StringDrawing.h>
#include <uikit/HTMLDocument.h>

namespace ui {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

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

std::optional<double> lengthAttribute(const HTMLNode& node, std::string_view name)
{
    auto value = node.attribute(name);
    if (!value || value->empty())
        return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(value->c_str(), &end);
    if (end == value->c_str() || number <= 0 || !std::isfinite(number) || (end && *end == '%'))
        return std::nullopt;
    return std::min(number, 10000.0);
}

struct Style {
    double size { HTMLLayout::kBodyFontSize };
    bool bold { false };
    bool italic { false };
    bool monospace { false };
    bool preformatted { false };
    int link { -1 };
    int form { -1 };
};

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
    LayoutEngine(HTMLPage& page, const HTMLLayout::ImageLoader& loadImage)
        : m_page(page)
        , m_loadImage(loadImage)
    {
        m_left = HTMLLayout::kPageMargin;
        m_right = std::max(m_left + 40, page.width - HTMLLayout::kPageMargin);
        m_y = HTMLLayout::kPageMargin;
        m_x = m_left;
    }

    void run(const HTMLNode& root)
    {
        Style style;
        children(root, style);
        flushLine();
        m_page.height = std::ceil(m_y + HTMLLayout::kPageMargin);
    }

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
    struct LineItem {
        ItemKind kind;
        std::size_t index;
        double ascent;
        double descent;
    };

    // A font of the page with what the layout reads of it, made once per style: naming a font and
    // reading its metrics go through pango's font descriptions, which a page of thousands of
    // fragments would otherwise pay for at each one.
    struct PageFont {
        cg::Font font;
        std::string key; // its description, the first part of a width's key
        double ascender { 0 };
        double descent { 0 }; // below the baseline, positive
        double lineHeight { 0 };
    };

    void children(const HTMLNode& node, const Style& style)
    {
        for (const auto& child : node.children)
            visit(*child, style);
    }

    void visit(const HTMLNode& node, Style style)
    {
        if (node.kind == HTMLNode::Kind::Text) {
            textRun(node.text, style);
            return;
        }
        const std::string& tag = node.tag;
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
            if (auto href = node.attribute("href")) {
                style.link = static_cast<int>(m_page.links.size());
                m_page.links.push_back(*href);
            }
        }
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
            bool nested = m_listDepth > 0;
            m_lists.push_back({ tag == "ol", 0 });
            ++m_listDepth;
            double saved = m_left;
            blockStart(nested ? 0 : 8);
            m_left += 24;
            children(node, style);
            blockEnd(nested ? 0 : 8);
            m_left = saved;
            m_x = m_left;
            --m_listDepth;
            m_lists.pop_back();
            return;
        }
        if (tag == "li") {
            blockStart(2);
            std::string marker = "\xE2\x80\xA2"; // a bullet
            if (!m_lists.empty() && m_lists.back().ordered)
                marker = std::to_string(++m_lists.back().counter) + ".";
            if (m_lists.empty())
                m_lists.push_back({ false, 0 });
            const PageFont& font = pageFont(style);
            double markerWidth = measure(marker, font);
            placeFragment(marker, font, cg::Color::blackColor(), -1, m_left - 6 - markerWidth, markerWidth, true);
            children(node, style);
            blockEnd(2);
            return;
        }
        if (tag == "blockquote") {
            double saved = m_left;
            blockStart(10);
            m_left += 24;
            m_x = m_left;
            children(node, style);
            blockEnd(10);
            m_left = saved;
            m_x = m_left;
            return;
        }
        if (tag == "hr") {
            blockStart(8);
            blockEnd(8);
            return;
        }
        if (tag == "form") {
            style.form = static_cast<int>(m_page.forms.size());
            std::string method = node.attribute("method").value_or("get");
            std::transform(method.begin(), method.end(), method.begin(),
                [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            m_page.forms.push_back({ node.attribute("action").value_or(""), method == "post" ? "post" : "get" });
            block(node, style, 0, 10);
            return;
        }
        if (tag == "div" || tag == "table" || tag == "tr" || tag == "td" || tag == "th" || tag == "body" || tag == "center"
            || tag == "section" || tag == "article" || tag == "header" || tag == "footer" || tag == "nav" || tag == "dl" || tag == "dt"
            || tag == "dd" || tag == "tbody" || tag == "thead" || tag == "fieldset") {
            block(node, style, 0, 0);
            return;
        }
        children(node, style); // span, font, u, small, label, html and the unknown: inline
    }

    void block(const HTMLNode& node, const Style& style, double marginTop, double marginBottom)
    {
        blockStart(marginTop);
        children(node, style);
        blockEnd(marginBottom);
    }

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
        const PageFont& font = pageFont(style);
        const cg::Color& color = style.link >= 0 ? linkColor() : blackColor();
        if (style.preformatted) {
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t newline = text.find('\n', start);
                std::string line = text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
                std::replace(line.begin(), line.end(), '\t', ' ');
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    placeFragment(line, font, color, style.link, m_x, cg::sizeWithFont(line, font.font).width, false);
                if (newline == std::string::npos)
                    break;
                lineBreak(style);
                start = newline + 1;
            }
            return;
        }
        std::size_t i = 0;
        while (i < text.size()) {
            if (isSpace(text[i])) {
                m_pendingSpace = true;
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && !isSpace(text[end]))
                ++end;
            word(text.substr(i, end - i), font, color, style.link);
            i = end;
        }
    }

    void word(const std::string& text, const PageFont& font, const cg::Color& color, int link)
    {
        bool spaced = m_pendingSpace && !lineEmpty();
        m_pendingSpace = false;
        // Words of one style next to each other on a line become one fragment, measured whole
        // (pango's spacing and kerning, not a sum of rounded word widths).
        if (m_joinable && !m_line.empty() && m_line.back().kind == ItemKind::Fragment) {
            auto& last = m_page.fragments[m_line.back().index];
            if (last.font == font.font && last.link == link && std::abs(last.frame.maxX() - m_x) < 0.01) {
                std::string joined = last.text + (spaced ? " " : "") + text;
                double joinedWidth = measure(joined, font);
                if (last.frame.minX() + joinedWidth <= m_right) {
                    last.text = std::move(joined);
                    last.frame.size.width = joinedWidth;
                    m_x = last.frame.maxX();
                    return;
                }
                flushLine();
                spaced = false;
            }
        }
        double width = measure(text, font);
        double space = spaced ? measure(" ", font) : 0;
        if (!lineEmpty() && m_x + space + width > m_right) {
            flushLine();
            space = 0;
        }
        placeFragment(text, font, color, link, m_x + space, width, false);
        m_joinable = true;
    }

    const PageFont& pageFont(const Style& style)
    {
        auto [found, added] = m_fonts.try_emplace({ style.size, style.bold, style.italic, style.monospace });
        if (added) {
            PageFont& font = found->second;
            font.font = fontFor(style);
            font.key = font.font.description() + '\n';
            font.ascender = font.font.ascender();
            font.descent = -font.font.descender();
            font.lineHeight = font.font.lineHeight();
        }
        return found->second;
    }

    double measure(const std::string& text, const PageFont& font)
    {
        auto key = font.key + text;
        auto found = m_widths.find(key);
        if (found != m_widths.end())
            return found->second;
        double width = cg::sizeWithFont(text, font.font).width;
        m_widths.emplace(std::move(key), width);
        return width;
    }

    void placeFragment(std::string text, const PageFont& font, const cg::Color& color, int link, double x, double width, bool marker)
    {
        if (m_line.empty())
            m_lineOnlyMarkers = true;
        if (!marker)
            m_lineOnlyMarkers = false;
        m_page.fragments.push_back({ { x, 0, width, font.lineHeight }, std::move(text), font.font, color, link });
        m_line.push_back({ ItemKind::Fragment, m_page.fragments.size() - 1, font.ascender, font.descent });
        if (!marker)
            m_x = x + width;
        else
            m_x = std::max(m_x, m_left);
    }

    // Whether no content (a list marker does not count) stands on the current line yet.
    [[nodiscard]] bool lineEmpty() const { return m_line.empty() || m_lineOnlyMarkers; }

    void placeBox(ItemKind kind, std::size_t index, cg::Size size, double descent)
    {
        double space = 0;
        if (m_pendingSpace && !lineEmpty())
            space = 4;
        if (!lineEmpty() && m_x + space + size.width > m_right) {
            flushLine();
            space = 0;
        }
        m_pendingSpace = false;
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
            if (auto alt = node.attribute("alt"); alt && !collapsed(*alt).empty())
                textRun(" " + *alt + " ", style);
            return;
        }
        cg::Size size = picture->size();
        auto width = lengthAttribute(node, "width");
        auto height = lengthAttribute(node, "height");
        if (width && height)
            size = { *width, *height };
        else if (width && size.width > 0)
            size = { *width, size.height * *width / size.width };
        else if (height && size.height > 0)
            size = { size.width * *height / size.height, *height };
        double available = m_right - m_left;
        if (size.width > available && size.width > 0)
            size = { available, size.height * available / size.width };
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
        if (type == "hidden") {
            m_page.controls.push_back({ HTMLControlBox::Kind::Hidden, {}, style.form, type, name, value });
            return;
        }
        if (type == "submit" || type == "button" || type == "reset") {
            if (value.empty())
                value = type == "reset" ? "Återställ" : "Skicka";
            addControl(HTMLControlBox::Kind::Button, type, name, value, style);
            return;
        }
        if (type == "checkbox" || type == "radio" || type == "file" || type == "image")
            return; // not offered: the pages this view shows do not use them
        m_page.controls.push_back({ HTMLControlBox::Kind::TextInput, {}, style.form, type, name, value });
        double width = std::min(200.0, m_right - m_left);
        placeBox(ItemKind::Control, m_page.controls.size() - 1, { width, 31 }, 8);
    }

    void addControl(HTMLControlBox::Kind kind, const std::string& type, const std::string& name, const std::string& title,
        const Style& style)
    {
        m_page.controls.push_back({ kind, {}, style.form, type, name, title });
        cg::Font font = cg::Font::boldSystemFontOfSize(15);
        double width = std::min(m_right - m_left, std::ceil(cg::sizeWithFont(title, font).width) + 24);
        placeBox(ItemKind::Control, m_page.controls.size() - 1, { std::max(width, 60.0), 32 }, 9);
    }

    void flushLine()
    {
        if (m_line.empty()) {
            m_x = m_left;
            m_pendingSpace = false;
            return;
        }
        double ascent = 0;
        double descent = 0;
        for (const auto& item : m_line) {
            ascent = std::max(ascent, item.ascent);
            descent = std::max(descent, item.descent);
        }
        double top = m_y + m_pendingMargin;
        m_pendingMargin = 0;
        double baseline = top + ascent;
        for (const auto& item : m_line) {
            double y = baseline - item.ascent;
            switch (item.kind) {
            case ItemKind::Fragment:
                m_page.fragments[item.index].frame.origin.y = y;
                break;
            case ItemKind::Image:
                m_page.images[item.index].frame.origin.y = y;
                break;
            case ItemKind::Control:
                m_page.controls[item.index].frame.origin.y = y;
                break;
            }
        }
        m_y = std::ceil(baseline + descent);
        m_line.clear();
        m_lineOnlyMarkers = false;
        m_pendingSpace = false;
        m_joinable = false;
        m_x = m_left;
    }

    struct List {
        bool ordered;
        int counter;
    };

    HTMLPage& m_page;
    const HTMLLayout::ImageLoader& m_loadImage;
    double m_left { 0 };
    double m_right { 0 };
    double m_x { 0 };
    double m_y { 0 };
    double m_pendingMargin { 0 };
    bool m_pendingSpace { false };
    bool m_joinable { false };
    bool m_lineOnlyMarkers { false };
    int m_listDepth { 0 };
    std::vector<List> m_lists;
    std::vector<LineItem> m_line;
    std::unordered_map<std::string, double> m_widths;
    std::map<std::tuple<double, bool, bool, bool>, PageFont> m_fonts; // by size, bold, italic, monospace
};

} // namespace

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
        tallest = std::max(tallest, frames[byTop[i]].height());
    }
    indexed = frames.size();
}

std::vector<std::size_t> HTMLPage::PositionIndex::candidates(const cg::Rect& rect) const
{
    auto first = std::lower_bound(tops.begin(), tops.end(), rect.minY() - tallest);
    auto last = std::lower_bound(first, tops.end(), rect.maxY());
    std::vector<std::size_t> found(byTop.begin() + (first - tops.begin()), byTop.begin() + (last - tops.begin()));
    std::sort(found.begin(), found.end());
    return found;
}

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
        box = cg::Rect { minX, minY, maxX - minX, maxY - minY };
    };
    for (const auto& fragment : fragments)
        add(fragment.link, fragment.frame);
    for (const auto& image : images)
        add(image.link, image.frame);
}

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

int HTMLPage::linkAtPoint(cg::Point point) const
{
    const cg::Rect spot { point.x, point.y, 0, 0 };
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

HTMLPage HTMLLayout::layout(const HTMLDocument& document, double width, const ImageLoader& loadImage)
{
    HTMLPage page;
    page.width = width;
    LayoutEngine engine(page, loadImage);
    engine.run(document.root());
    page.index();
    return page;
}

HTMLPage HTMLLayout::layoutPlainText(const std::string& text, double width)
{
    HTMLPage page;
    page.width = width;
    HTMLLayout::ImageLoader none;
    LayoutEngine engine(page, none);
    engine.plainText(HTMLDocument::sanitizeUTF8(text));
    page.index();
    return page;
}

HTMLPage HTMLLayout::layoutImage(const std::vector<std::uint8_t>& bytes, double width)
{
    HTMLPage page;
    page.width = width;
    if (auto image = cg::Image::imageWithData(bytes, 1)) {
        cg::Size size = (*image)->size();
        if (size.width > width && size.width > 0)
            size = { width, size.height * width / size.width };
        page.images.push_back({ { std::floor((width - size.width) / 2), 0, size.width, size.height }, *image, -1 });
        page.height = size.height;
    }
    page.index();
    return page;
}

} // namespace ui
