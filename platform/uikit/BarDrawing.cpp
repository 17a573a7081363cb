/*
 * Paints the bars' backgrounds, button outlines, text and template images, and translates the
 * platform's own words. Gradients and edges are derived from a single tint through shade and mix,
 * so changing a factor there alters every bar and button. Button painting goes through
 * addButtonPath, which only builds an outline; the caller then fills, clips or strokes it, and has
 * to build it again for each of these.
 */
#include <uikit/BarDrawing.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <foundation/Bundle.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>

namespace ui {

namespace {

// Two components are read as grey and alpha, four as red, green, blue and alpha; { 0.09, 1 }
// becomes { 0.09, 0.09, 0.09, 1 }. Any other count gives transparent black.
std::array<double, 4> rgba(const cg::Color& color)
{
    auto c = color.components();
    if (c.size() == 2)
        return { c[0], c[0], c[0], c[1] };
    if (c.size() == 4)
        return { c[0], c[1], c[2], c[3] };
    return { 0, 0, 0, 0 };
}

// Linear blend including alpha: t 0 gives a, t 1 gives b. t is not limited here, so shade caps it
// before calling.
cg::Color mix(const cg::Color& a, const cg::Color& b, double t)
{
    auto x = rgba(a);
    auto y = rgba(b);
    return cg::Color::colorWithRed(x[0] + (y[0] - x[0]) * t, x[1] + (y[1] - x[1]) * t, x[2] + (y[2] - x[2]) * t, x[3] + (y[3] - x[3]) * t);
}

void fillGradient(cg::Context& context, const cg::Rect& rect, const std::vector<cg::Color>& colors,
    const std::vector<double>& locations = {})
{
    context.saveGState();
    // A linear gradient has no limit across its axis, so the clip keeps it inside the rectangle.
    // It narrows a clip the caller has already set, which drawButton relies on for its rounded
    // shape.
    context.clipToRect(rect);
    auto gradient = cg::Gradient::create(colors, locations);
    context.drawLinearGradient(*gradient, { rect.origin.x, rect.origin.y }, { rect.origin.x, rect.origin.y + rect.size.height },
        cg::GradientDrawingOptions::None);
    context.restoreGState();
}

void addButtonPath(cg::Context& context, const cg::Rect& r, BarButtonShape shape)
{
    const double radius = 5;
    context.beginPath();
    if (shape != BarButtonShape::Back) {
        context.addRoundedRect(r, radius);
        return;
    }
    // The back button's left end is a point 10 points deep, rounded slightly.
    const double tip = 10;
    double midY = r.origin.y + r.size.height / 2;
    double right = r.origin.x + r.size.width;
    double bottom = r.origin.y + r.size.height;
    // Starts at the tip and runs over the top, down the right end and back along the bottom. For a
    // 60 by 30 rectangle at the origin the tip is at (0, 15), the slope ends near (10, 1), and the
    // straight top edge begins near (13, 0).
    context.moveToPoint(r.origin.x, midY);
    context.addLineToPoint(r.origin.x + tip, r.origin.y + 1);
    context.addArcToPoint(r.origin.x + tip + 1, r.origin.y, r.origin.x + tip + 3, r.origin.y, 2);
    context.addArcToPoint(right, r.origin.y, right, r.origin.y + radius, radius);
    context.addArcToPoint(right, bottom, right - radius, bottom, radius);
    context.addLineToPoint(r.origin.x + tip + 3, bottom);
    context.addArcToPoint(r.origin.x + tip + 1, bottom, r.origin.x + tip, bottom - 1, 2);
    context.closePath();
}

} // namespace

cg::Color BarDrawing::baseColor(BarStyle style)
{
    if (style == BarStyle::Default)
        return cg::Color::colorWithRed(0.427, 0.518, 0.635);
    // Both black styles share this colour; translucency is a separate argument of drawBar.
    return cg::Color::colorWithWhite(0.09);
}

cg::Color BarDrawing::shade(const cg::Color& color, double factor)
{
    // The part above 1 is the share of white: 1.45 moves 45% of the way, so 0.518 becomes about
    // 0.735, and 2 or more is plain white. White takes the colour's own alpha, so that lightening
    // does not change transparency.
    if (factor >= 1)
        return mix(color, cg::Color::whiteColor().colorWithAlphaComponent(rgba(color)[3]), std::min(1.0, factor - 1));
    auto c = rgba(color);
    return cg::Color::colorWithRed(c[0] * factor, c[1] * factor, c[2] * factor, c[3]);
}

void BarDrawing::drawBar(cg::Context& context, const cg::Rect& rect, const cg::Color& tint, bool translucent)
{
    double alpha = translucent ? 0.75 : 1;
    // Alpha is set after shading because shade keeps the alpha of the tint, which has to give way
    // to the bar's.
    auto top = shade(tint, 1.45).colorWithAlphaComponent(alpha);
    auto middle = shade(tint, 1.12).colorWithAlphaComponent(alpha);
    auto lower = tint.colorWithAlphaComponent(alpha);
    auto bottom = shade(tint, 0.92).colorWithAlphaComponent(alpha);
    // The location 0.5 appears twice to make a hard step at mid-height: the upper half fades from
    // top to middle, then the colour jumps to the tint and darkens slightly.
    fillGradient(context, rect, { top, middle, lower, bottom }, { 0, 0.5, 0.5, 1 });
    context.setFillColor(shade(tint, 1.6).colorWithAlphaComponent(alpha * 0.8));
    context.fillRect({ rect.origin.x, rect.origin.y, rect.size.width, 1 });
    context.setFillColor(shade(tint, 0.45).colorWithAlphaComponent(alpha));
    context.fillRect({ rect.origin.x, rect.origin.y + rect.size.height - 1, rect.size.width, 1 });
}

void BarDrawing::drawButton(cg::Context& context, const cg::Rect& rect, BarButtonShape shape, const cg::Color& tint, bool highlighted)
{
    if (shape == BarButtonShape::Plain) {
        if (highlighted) {
            context.setFillColor(cg::Color::colorWithWhite(1, 0.35));
            // The insets leave a circle 28 points across in the middle: in a 40 by 30 rectangle
            // they are 6 and 1.
            context.fillEllipseInRect(rect.insetBy(rect.size.width / 2 - 14, rect.size.height / 2 - 14));
        }
        return;
    }
    // Done buttons ignore the tint. The bordered and back shapes are darkened from it so that they
    // stand out from the bar.
    cg::Color base = shape == BarButtonShape::Done ? cg::Color::colorWithRed(0.18, 0.40, 0.85) : shade(tint, 0.82);
    if (highlighted)
        base = shade(base, 0.7);
    // A light edge below the button, as if pressed into the bar.
    context.saveGState();
    // The outline is filled one point lower and the body is painted over it, so only a thin strip
    // below the button stays visible.
    addButtonPath(context, rect.offsetBy(0, 1), shape);
    context.setFillColor(cg::Color::colorWithWhite(1, 0.2));
    context.fillPath();
    context.restoreGState();

    context.saveGState();
    addButtonPath(context, rect, shape);
    context.clip();
    fillGradient(context, rect, { shade(base, 1.35), shade(base, 1.08), base, shade(base, 0.95) }, { 0, 0.5, 0.5, 1 });
    context.restoreGState();

    context.saveGState();
    // The half-point inset centres the one-point line inside the button's edge, so the border does
    // not spill outside.
    addButtonPath(context, rect.insetBy(0.5, 0.5), shape);
    context.setStrokeColor(cg::Color::colorWithWhite(0, 0.55));
    context.setLineWidth(1);
    context.strokePath();
    context.restoreGState();
}

void BarDrawing::drawCenteredText(cg::Context& context, const std::string& text, const cg::Rect& rect, const TextAttributes& attributes,
    const cg::Font& defaultFont, double alpha)
{
    if (text.empty())
        return;
    cg::Font font = attributes.font.value_or(defaultFont);
    cg::Color color = attributes.textColor.value_or(cg::Color::whiteColor());
    cg::Color shadow = attributes.textShadowColor.value_or(cg::Color::colorWithWhite(0, 0.5));
    cg::Size offset = attributes.textShadowOffset.value_or(cg::Size { 0, -1 });
    // The measured width is limited to the rectangle, so long text is cut at the tail. Text
    // measuring 40 by 18 in a 100 by 44 rectangle starts 30 points in and 13 down.
    cg::Size size = cg::sizeWithFont(text, font, rect.size.width, cg::LineBreakMode::TailTruncation);
    cg::Point origin { rect.origin.x + (rect.size.width - size.width) / 2, rect.origin.y + (rect.size.height - size.height) / 2 };
    context.saveGState();
    context.setAlpha(alpha);
    // The shadow goes first so that the text covers it. The default offset of -1 puts it one point
    // above the letters.
    context.setFillColor(shadow);
    cg::drawAtPoint(context, text, { origin.x + offset.width, origin.y + offset.height }, rect.size.width, font,
        cg::LineBreakMode::TailTruncation);
    context.setFillColor(color);
    cg::drawAtPoint(context, text, origin, rect.size.width, font, cg::LineBreakMode::TailTruncation);
    context.restoreGState();
}

void BarDrawing::drawTemplate(cg::Context& context, const cg::Image& image, const cg::Rect& rect, const cg::Color& color, double alpha)
{
    cg::Size size = image.size();
    // The image keeps its own size and is never scaled; one larger than the rectangle sticks out
    // equally on opposite sides.
    cg::Rect target { rect.origin.x + (rect.size.width - size.width) / 2, rect.origin.y + (rect.size.height - size.height) / 2, size.width,
        size.height };
    context.saveGState();
    context.setAlpha(alpha);
    context.clipToMask(target, image);
    context.setFillColor(color);
    context.fillRect(target);
    context.restoreGState();
}

// The test looks only at the start of the localisation, so "sv-SE" counts as Swedish too. Words
// are matched exactly, including case, and one that is not in the table comes back in English.
std::string BarDrawing::systemText(const std::string& english)
{
    // The platform speaks the application's language, the localisation its bundle is shown in,
    // whatever the desktop's locale: a Swedish application has Swedish system buttons.
    if (ns::Bundle::mainBundle().localization().rfind("sv", 0) != 0)
        return english;
    static const std::pair<const char*, const char*> kSwedish[] = {
        { "Done", "Klar" },
        { "Cancel", "Avbryt" },
        { "Edit", "Ändra" },
        { "Delete", "Radera" },
        { "Save", "Spara" },
        { "Back", "Tillbaka" },
        { "OK", "OK" },
        { "More", "Mer" },
    };
    for (const auto& [from, to] : kSwedish) {
        if (english == from)
            return to;
    }
    return english;
}

} // namespace ui
