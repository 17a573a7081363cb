/*
 * Keeps a text with its style and turns both into measured, vertically centred drawing. A setter
 * returns early on an equal value, so repeated calls cost no redraw. Measuring and drawing share
 * two helpers: fittedFont picks the font for a width, then textSize measures the text in it. A
 * change of text or font also tells the observer, through contentSizeDidChange.
 */
#include <uikit/Label.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <graphics/Context.h>

namespace ui {

namespace {

// Stands for "no limit": sizeThatFits passes it, and textSize tests for it on single lines.
constexpr double kUnlimited = 1e7;
constexpr double kSmallestFontSize = 4;

} // namespace

std::shared_ptr<Label> Label::create(const cg::Rect& frame) { return std::make_shared<Label>(frame); }

Label::Label(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
    setOpaque(true);
    setUserInteractionEnabled(false);
    // A label's text is laid out for its bounds, so a new size draws anew.
    setContentMode(ContentMode::Redraw);
}

void Label::setText(std::string text)
{
    if (m_text == text)
        return;
    m_text = std::move(text);
    setNeedsDisplay();
    // Comes last, with the new text already stored, so an observer that measures the label gets
    // the new size.
    contentSizeDidChange();
}

void Label::contentSizeDidChange()
{
    if (m_contentSizeObserver)
        m_contentSizeObserver();
}

void Label::setFont(const cg::Font& font)
{
    if (m_font == font)
        return;
    m_font = font;
    setNeedsDisplay();
    contentSizeDidChange();
}

void Label::setTextColor(const cg::Color& color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<cg::Color> color)
{
    if (m_highlightedTextColor == color)
        return;
    m_highlightedTextColor = std::move(color);
    // The colour is used only while highlighted, so at other times nothing on screen changes.
    if (m_highlighted)
        setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(cg::TextAlignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    // Negative counts become 0 (unlimited) before the comparison, so setting -1 on a label at 0
    // does nothing.
    lines = std::max(0, lines);
    if (m_numberOfLines == lines)
        return;
    m_numberOfLines = lines;
    setNeedsDisplay();
}

void Label::setLineBreakMode(cg::LineBreakMode mode)
{
    if (m_lineBreakMode == mode)
        return;
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    if (m_adjustsFontSize == adjusts)
        return;
    m_adjustsFontSize = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size)
{
    if (m_minimumFontSize == size)
        return;
    m_minimumFontSize = size;
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<cg::Color> color)
{
    if (m_shadowColor == color)
        return;
    m_shadowColor = std::move(color);
    setNeedsDisplay();
}

void Label::setShadowOffset(cg::Size offset)
{
    if (m_shadowOffset == offset)
        return;
    m_shadowOffset = offset;
    setNeedsDisplay();
}

// Shrinks only a one-line label that asks for it. The minimum is capped at the font's own size: a
// 3 point font gets a minimum of 3, not the floor of 4.
cg::Font Label::fittedFont(double width) const
{
    if (!m_adjustsFontSize || m_numberOfLines != 1 || m_text.empty() || width <= 0)
        return m_font;
    // Without a minimum the text shrinks as far as it must (to a floor that stays legible to
    // the measuring code).
    double minimum = std::min(m_minimumFontSize > 0 ? m_minimumFontSize : kSmallestFontSize, m_font.pointSize());
    // Goes in as the full size and comes back as the size that was settled on.
    double actual = m_font.pointSize();
    (void)cg::sizeWithFont(m_text, m_font, minimum, &actual, width, m_lineBreakMode);
    return actual == m_font.pointSize() ? m_font : m_font.fontWithSize(actual);
}

cg::Size Label::textSize(const cg::Font& font, cg::Size limit, int lines) const
{
    if (m_text.empty())
        return {};
    if (lines == 1) {
        if (limit.width >= kUnlimited)
            return cg::sizeWithFont(m_text, font);
        return cg::sizeWithFont(m_text, font, limit.width, m_lineBreakMode);
    }
    // Three lines at a line height of 20 allow at most 60.01 points; the extra hundredth keeps
    // rounding from costing the last line.
    double height = limit.height;
    if (lines > 0)
        height = std::min(height, lines * font.lineHeight() + 0.01);
    return cg::sizeWithFont(m_text, font, cg::Size { limit.width, height }, m_lineBreakMode);
}

cg::Rect Label::textRectForBounds(const cg::Rect& bounds, int lines) const
{
    cg::Font font = fittedFont(bounds.width());
    cg::Size size = textSize(font, bounds.size, lines);
    size.width = std::min(size.width, bounds.width());
    return { bounds.origin, size };
}

cg::Size Label::sizeThatFits(cg::Size size) const
{
    if (m_text.empty())
        return {};
    // The offered height is never a limit, and the width is one only for labels not set to one
    // line. A one-line label answers the full width of its unshrunk font.
    cg::Size limit { kUnlimited, kUnlimited };
    if (m_numberOfLines != 1 && size.width > 0)
        limit.width = size.width;
    return textSize(m_font, limit, m_numberOfLines);
}

void Label::drawTextInRect(cg::Context& context, const cg::Rect& rect)
{
    if (m_text.empty())
        return;
    // The font comes first because the size measured in it sets the offset: a 20 point block in a
    // 45 point rectangle starts floor(12.5) = 12 points down.
    cg::Font font = fittedFont(rect.width());
    cg::Size size = textSize(font, rect.size, m_numberOfLines);
    if (size.height <= 0)
        return;
    // The platform centres the text block vertically, on whole points.
    double y = rect.y() + std::floor((rect.height() - size.height) / 2);
    cg::Color color = m_textColor;
    if (m_highlighted && m_highlightedTextColor)
        color = *m_highlightedTextColor;
    // Applied after the highlight choice, so either colour is dimmed: alpha 0.8 becomes 0.4.
    if (!m_enabled)
        color = color.colorWithAlphaComponent(color.alpha() * 0.5);
    // Fill colour and shadow are context state; the save and restore keep them from reaching later
    // drawing.
    context.saveGState();
    context.setFillColor(color);
    if (m_shadowColor)
        context.setShadowWithColor(m_shadowOffset, 0, *m_shadowColor);
    cg::drawInRect(context, m_text, { rect.x(), y, rect.width(), size.height }, font, m_lineBreakMode, m_alignment);
    context.restoreGState();
}

void Label::drawRect(cg::Context& context, const cg::Rect&) { drawTextInRect(context, bounds()); }

std::string Label::describeExtra() const { return "\"" + m_text + "\""; }

} // namespace ui
