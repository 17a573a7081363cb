/*
 * Draws a button shaped like a price tag, pointed on the left, with a hole and a title. setTitle
 * shortens the text and sizes the frame around it, keeping the origin; drawRect then measures the
 * stored title again and places outline, hole and text from its height. The margins in the two
 * methods therefore belong together.
 */
#include "TagButton.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/StringDrawing.h>

#include <unicode/unistr.h>

namespace {

// The first n characters (code points) of a UTF-8 text.
std::string prefix(const std::string& text, std::size_t n, bool& shortened)
{
    // Counted in code points, while moveIndex32 turns the count into a UTF-16 index, so a
    // character stored as a surrogate pair is not cut in half.
    auto unicode = icu::UnicodeString::fromUTF8(text);
    shortened = static_cast<std::size_t>(unicode.countChar32()) > n;
    if (!shortened)
        return text;
    std::string out;
    unicode.tempSubString(0, unicode.moveIndex32(0, static_cast<int32_t>(n))).toUTF8String(out);
    return out;
}

// The text height h sets the length of the point: with h 18 the slanted edges end at x 10.
void tagPath(cg::Context& c, const cg::Rect& r, double h)
{
    c.beginPath();
    c.moveToPoint(r.minX(), r.midY());
    c.addLineToPoint(h / 2 + 1, r.minY());
    c.addLineToPoint(r.maxX() - 1, r.minY());
    c.addLineToPoint(r.maxX(), 1);
    c.addLineToPoint(r.maxX(), r.maxY() - 1);
    c.addLineToPoint(r.maxX() - 1, r.maxY());
    c.addLineToPoint(h / 2 + 1, r.maxY());
    c.closePath();
}

} // namespace

std::shared_ptr<TagButton> TagButton::create(const cg::Rect& frame) { return std::make_shared<TagButton>(frame); }

TagButton::TagButton(const cg::Rect& frame)
    : ui::Button(ui::ButtonType::Custom, frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

void TagButton::setTitle(const std::string& title)
{
    bool shortened = false;
    auto shown = prefix(title, kMaxTitleCharacters, shortened);
    // The dots come on top of the character limit.
    m_title = shortened ? shown + "..." : shown;
    auto size = cg::sizeWithFont(m_title, m_font, cg::Size { 1000, 1000 });
    auto origin = frame().origin;
    // A text of 60 x 18 gives a frame of 85 x 26: drawRect starts the text at x 18, which leaves 7
    // to its right, and centring leaves 4 above and below.
    setFrame({ origin.x, origin.y, size.width + 25, size.height + 8 });
    setNeedsDisplay();
}

void TagButton::touchesBegan(const ui::TouchSet&, const ui::Event&)
{
    setHighlighted(!isHighlighted());
    setNeedsDisplay();
}

void TagButton::drawRect(cg::Context& c, const cg::Rect& r)
{
    double h = cg::sizeWithFont(m_title, m_font, frame().size, cg::LineBreakMode::TailTruncation).height;
    bool lit = isLit();
    c.setFillColor(lit ? cg::Color::fromRGB255(205, 149, 40) : cg::Color::fromRGB255(137, 137, 136));
    c.setLineWidth(1);
    tagPath(c, r, h);
    c.fillPath();
    c.saveGState();
    // Half a point smaller on each side, so the fill beneath stays visible as a rim around the
    // gradient.
    cg::Rect body { r.origin.x + 0.5, r.origin.y + 0.5, r.size.width - 1, r.size.height - 1 };
    tagPath(c, body, h);
    c.clip();
    auto gradient = lit ? cg::Gradient::create({ cg::Color::fromRGB255(254, 237, 133), cg::Color::fromRGB255(251, 208, 97) }, { 0, 1 })
                        : cg::Gradient::create({ cg::Color::fromRGB255(168, 206, 106), cg::Color::fromRGB255(127, 181, 78) }, { 0, 1 });
    c.drawLinearGradient(*gradient, { body.midX(), body.minY() }, { body.midX(), body.maxY() },
        cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    // Ends the clipping to the body before the hole and title are drawn.
    c.restoreGState();
    c.setFillColor(cg::Color::fromRGB255(20, 72, 17));
    c.fillEllipseInRect({ h / 2 + 1, h / 2 + 2, 5, 5 });
    c.setFillColor(lit ? cg::Color::fromRGB255(255, 255, 0) : cg::Color::whiteColor());
    c.fillEllipseInRect({ h / 2 + 2, h / 2 + 3, 3, 3 });
    double y = frame().size.height / 2 - h / 2;
    // A pale copy one point lower goes first, and the dark text over it then looks embossed.
    c.setFillColor(lit ? cg::Color::fromRGB255(253, 237, 160) : cg::Color::fromRGB255(197, 222, 167));
    (void)cg::drawAtPoint(c, m_title, { 18, y + 1 }, m_font);
    c.setFillColor(lit ? cg::Color::fromRGB255(48, 1, 0) : cg::Color::fromRGB255(20, 72, 17));
    (void)cg::drawAtPoint(c, m_title, { 18, y }, m_font);
}
