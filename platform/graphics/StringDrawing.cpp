/*
 * Measures and draws text by building a pango layout for each call, collecting the lines that fit,
 * and then reporting their size or painting them. The steps have a fixed order: a single-line call
 * cuts the text at its first line break, a Layout is built, one of the two set-up functions gives
 * it width, wrapping and ellipsis and ends in collect(), and only then can the size be asked or
 * the lines drawn. Measuring and drawing share this set-up, so a measured size matches what the
 * same arguments draw. A Layout lives on the stack of its call.
 */
#include <graphics/StringDrawing.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <graphics/Context.h>
#include <graphics/TextEngine.h>

namespace cg {

namespace {

// Widths and heights beyond this count as "no limit" (callers pass 99999 or the float maximum).
constexpr double kUnlimited = 1e6;

// One shown line, with pango's integer units already turned into points.
struct LineBox {
    double x { 0 }; // left of the line's logical box, from the layout's left
    double top { 0 }; // top of the line's box, from the layout's top
    double baseline { 0 }; // baseline, from the layout's top
    double width { 0 };
    double height { 0 };
    // Borrowed from the layout, with no reference taken, so it is good only while the Layout lives
    // and its text, width or attributes stay as they are.
    PangoLayoutLine* line { nullptr };
};

// A laid-out text and the lines of it that are shown.
class Layout {
public:
    Layout(std::string_view text, const Font& font)
    {
        m_layout = pango_layout_new(textContext());
        PangoFontDescription* description = newFontDescription(font);
        pango_layout_set_font_description(m_layout, description);
        pango_font_description_free(description);
        // A word broken across lines is shown as it is: pango would add a hyphen at the break,
        // which in a name, an address or an amount reads as part of it.
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute, and the layout takes its own reference to the list,
        // so the list is the one thing to release here.
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(m_layout, attributes);
        pango_attr_list_unref(attributes);
        // Broken UTF-8 (a truncated name, say) is drawn with replacement characters.
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            // The length is passed along because a string_view need not end in a zero byte.
            pango_layout_set_text(m_layout, text.data(), static_cast<int>(text.size()));
        } else {
            // The repaired copy is a new, zero-terminated string: hence the length of -1, and the
            // g_free once pango has made its own copy.
            gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
            pango_layout_set_text(m_layout, valid, -1);
            g_free(valid);
        }
    }
    ~Layout() { g_object_unref(m_layout); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    [[nodiscard]] PangoLayout* get() const { return m_layout; }

    // Collects the lines to show: every line, or the whole lines within `maxHeight` (at least one).
    void collect(double maxHeight)
    {
        m_lines.clear();
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
        // A layout has at least one line, even for an empty text, so the body can run before the
        // first test.
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            LineBox box;
            box.x = static_cast<double>(logical.x) / PANGO_SCALE;
            box.top = static_cast<double>(logical.y) / PANGO_SCALE;
            box.width = static_cast<double>(logical.width) / PANGO_SCALE;
            box.height = static_cast<double>(logical.height) / PANGO_SCALE;
            box.baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
            box.line = pango_layout_iter_get_line_readonly(iter);
            if (!m_lines.empty() && box.top + box.height > maxHeight + 1e-6)
                break;
            m_lines.push_back(box);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }

    [[nodiscard]] Size size() const
    {
        // This is also the answer before collect() has run.
        if (m_lines.empty())
            return {};
        double width = 0;
        for (auto& line : m_lines)
            width = std::max(width, line.width);
        // Taken from the first top to the last bottom, so any gap between lines is counted: tops
        // 0, 18 and 36 with heights of 18 give 54.
        double height = m_lines.back().top + m_lines.back().height - m_lines.front().top;
        // The margin keeps rounding noise from adding a point: 40.0000004 becomes 40, while 40.2
        // becomes 41.
        return { std::ceil(width - 1e-6), std::ceil(height - 1e-6) };
    }

    [[nodiscard]] const std::vector<LineBox>& lines() const { return m_lines; }

private:
    PangoLayout* m_layout { nullptr };
    std::vector<LineBox> m_lines;
};

// Returns a view into the same text, up to the first CR or LF: "a\r\nb" gives "a". A text that
// starts with a line break gives an empty view, which the callers answer with an empty size.
std::string_view firstLine(std::string_view text)
{
    auto end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

bool truncates(LineBreakMode mode)
{
    return mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation || mode == LineBreakMode::MiddleTruncation;
}

// The callers ask only once truncates() holds, so the default is a fallback for the wrapping and
// clipping modes.
PangoEllipsizeMode ellipsizeFor(LineBreakMode mode)
{
    switch (mode) {
    case LineBreakMode::HeadTruncation:
        return PANGO_ELLIPSIZE_START;
    case LineBreakMode::TailTruncation:
        return PANGO_ELLIPSIZE_END;
    case LineBreakMode::MiddleTruncation:
        return PANGO_ELLIPSIZE_MIDDLE;
    default:
        return PANGO_ELLIPSIZE_NONE;
    }
}

// Clamping comes before scaling, so the result fits an int: 1e6 points are 1,024,000,000 units. A
// negative length becomes 0, as pango reads a width of -1 as no width at all.
int pangoUnits(double points) { return static_cast<int>(std::lround(std::clamp(points, 0.0, kUnlimited) * PANGO_SCALE)); }

// One line, optionally within a width.
void setUpSingleLine(Layout& layout, std::optional<double> width, LineBreakMode mode)
{
    // Modes that do not truncate leave the layout without a width, since pango would wrap at it.
    // The text then keeps its full length, and the caller caps the size or clips the drawing.
    if (width && *width < kUnlimited && truncates(mode)) {
        pango_layout_set_width(layout.get(), pangoUnits(*width));
        pango_layout_set_ellipsize(layout.get(), ellipsizeFor(mode));
        // A negative height counts lines per paragraph, so -1 asks for an ellipsis on the first
        // line.
        pango_layout_set_height(layout.get(), -1);
    }
    layout.collect(kUnlimited);
}

void setUpWrapped(Layout& layout, Size constraint, LineBreakMode mode, TextAlignment alignment)
{
    PangoLayout* l = layout.get();
    bool limitedWidth = constraint.width < kUnlimited;
    // Without a width the layout breaks only where the text itself does.
    if (limitedWidth)
        pango_layout_set_width(l, pangoUnits(std::max(constraint.width, 0.0)));
    pango_layout_set_wrap(l,
        mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR
            : mode == LineBreakMode::Clip    ? PANGO_WRAP_WORD
                                             : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(l,
        alignment == TextAlignment::Center      ? PANGO_ALIGN_CENTER
            : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                : PANGO_ALIGN_LEFT);
    bool limitedHeight = constraint.height < kUnlimited;
    // Pango needs the width to place an ellipsis and the height to know how many lines may stay.
    // With no height limit the text wraps in full, so there is nothing to leave out.
    if (truncates(mode) && limitedWidth && limitedHeight) {
        pango_layout_set_ellipsize(l, ellipsizeFor(mode));
        // Pango keeps at least one line of each paragraph whatever the height, so several
        // paragraphs can still run over it. collect() then drops the lines that end below the
        // limit.
        pango_layout_set_height(l, pangoUnits(std::max(constraint.height, 0.0)));
    }
    layout.collect(limitedHeight ? constraint.height : kUnlimited);
}

// Draws the shown lines with the layout's top-left at `origin`, clipped to `clip` if given.
void drawLines(Context& context, const Layout& layout, Point origin, const Font& font, std::optional<Rect> clip)
{
    if (layout.lines().empty())
        return;
    Size size = layout.size();
    // Slanted or accented glyphs can reach outside their logical boxes, so the bounds get half the
    // font size on each side: at 12 points, 6 more each way.
    double overhang = font.pointSize() * 0.5;
    double left = origin.x, right = origin.x + size.width;
    for (auto& line : layout.lines()) {
        left = std::min(left, origin.x + line.x);
        right = std::max(right, origin.x + line.x + line.width);
    }
    Rect bounds { left - overhang, origin.y - overhang, right - left + 2 * overhang, size.height + 2 * overhang };
    if (clip)
        bounds = bounds.intersection(*clip);
    if (bounds.isNull() || bounds.isEmpty())
        return;
    context.drawWithCairo(bounds, [&](cairo_t* cr) {
        if (clip) {
            cairo_rectangle(cr, clip->x(), clip->y(), clip->width(), clip->height());
            cairo_clip(cr);
        }
        for (auto& line : layout.lines()) {
            // Pango puts the left end of the baseline at the current point, so the baseline is
            // added here and not the line's top.
            cairo_move_to(cr, origin.x + line.x, origin.y + line.baseline);
            pango_cairo_show_layout_line(cr, line.line);
        }
        // Clears the current point, so that it does not become part of the next path drawn on this
        // cairo context.
        cairo_new_path(cr);
    });
}

} // namespace

Size sizeWithFont(std::string_view text, const Font& font)
{
    text = firstLine(text);
    if (text.empty())
        return {};
    Layout layout(text, font);
    setUpSingleLine(layout, std::nullopt, LineBreakMode::WordWrap);
    return layout.size();
}

Size sizeWithFont(std::string_view text, const Font& font, double forWidth, LineBreakMode mode)
{
    text = firstLine(text);
    if (text.empty())
        return {};
    Layout layout(text, font);
    setUpSingleLine(layout, forWidth, mode);
    Size size = layout.size();
    // Text that is clipped and not truncated measures its full length, so the result is capped:
    // 130 within a width of 100.5 gives 101. A negative width counts as 0.
    size.width = std::min(size.width, std::ceil(std::max(forWidth, 0.0)));
    return size;
}

Size sizeWithFont(std::string_view text, const Font& font, double minFontSize, double* actualFontSize, double forWidth, LineBreakMode mode)
{
    double size = font.pointSize();
    // Kept between 1 and the font's own size, so a minimum above the font size does not enlarge
    // the text.
    double smallest = std::min(std::max(minFontSize, 1.0), size);
    // Each round measures the full line at the current size and steps down by one point while that
    // stays at or above the smallest.
    while (size - 1 >= smallest && sizeWithFont(text, font.fontWithSize(size)).width > forWidth)
        size -= 1;
    // A fractional size can stop short of the minimum: 12.5 with a minimum of 10 steps to 11.5 and
    // 10.5, where one more step would give 9.5. If 10.5 is still too wide, 10 itself is taken.
    if (size > smallest && sizeWithFont(text, font.fontWithSize(size)).width > forWidth)
        size = smallest;
    if (actualFontSize)
        *actualFontSize = size;
    return sizeWithFont(text, font.fontWithSize(size), forWidth, mode);
}

Size sizeWithFont(std::string_view text, const Font& font, Size constrainedToSize, LineBreakMode mode)
{
    if (text.empty())
        return {};
    Layout layout(text, font);
    // Alignment moves lines sideways but leaves their widths alone, so measuring with Left also
    // holds for text drawn centred or to the right.
    setUpWrapped(layout, constrainedToSize, mode, TextAlignment::Left);
    Size size = layout.size();
    if (constrainedToSize.width < kUnlimited)
        size.width = std::min(size.width, std::ceil(std::max(constrainedToSize.width, 0.0)));
    return size;
}

Size drawAtPoint(Context& context, std::string_view text, Point point, const Font& font)
{
    text = firstLine(text);
    if (text.empty())
        return {};
    Layout layout(text, font);
    setUpSingleLine(layout, std::nullopt, LineBreakMode::WordWrap);
    drawLines(context, layout, point, font, std::nullopt);
    return layout.size();
}

Size drawAtPoint(Context& context, std::string_view text, Point point, double forWidth, const Font& font, LineBreakMode mode)
{
    text = firstLine(text);
    if (text.empty())
        return {};
    Layout layout(text, font);
    setUpSingleLine(layout, forWidth, mode);
    Size size = layout.size();
    size.width = std::min(size.width, std::ceil(std::max(forWidth, 0.0)));
    Rect clip { point.x, point.y - font.pointSize(), std::max(forWidth, 0.0), size.height + 2 * font.pointSize() };
    drawLines(context, layout, point, font, clip);
    return size;
}

Size drawInRect(Context& context, std::string_view text, const Rect& rect, const Font& font, LineBreakMode mode, TextAlignment alignment)
{
    if (text.empty())
        return {};
    Rect r = rect.standardized();
    Layout layout(text, font);
    setUpWrapped(layout, r.size, mode, alignment);
    std::optional<Rect> clip;
    // Only this mode cuts at the side edges. In the others a first line taller than the rectangle
    // is drawn whole.
    if (mode == LineBreakMode::Clip)
        clip = Rect { r.x(), r.y() - font.pointSize(), r.width(), r.height() + 2 * font.pointSize() };
    // Pango aligns within the layout's width, which is the rectangle's, so its origin serves for
    // every alignment.
    drawLines(context, layout, r.origin, font, clip);
    Size size = layout.size();
    size.width = std::min(size.width, std::ceil(r.width()));
    return size;
}

} // namespace cg
