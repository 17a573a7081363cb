/*
 * Draws the pictures of keys, row icons and backgrounds in code and serves them by name. A table
 * built by drawings() maps each name to a size and a painter; imageNamed gives that table to one
 * DrawnArtwork and asks it for the picture. Painters use coordinates within their own picture's
 * size, so a size in the table and the numbers in its painter must change together. Key and icon
 * painters come from functions that bind colours or a glyph to a shared routine.
 */
#include "EntryArtwork.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <shell/DrawnArtwork.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Painter = DrawnArtwork::Painter;

// Key faces: 73 x 45 points, a rounded body with a vertical sheen and a darker rim.
Painter key(cg::Color top, cg::Color bottom, cg::Color rim)
{
    // Captures by value, since the painter is kept in the table and runs after the colours passed
    // here are gone.
    return [=](cg::Context& c) {
        cg::Rect body { 0.5, 0.5, 72, 44 };
        // The rim is the whole body, filled first; the sheen then covers all but a border 1 point
        // wide. The corner radius drops from 6 to 5 with that inset, so the border keeps its width
        // round the corners.
        c.setFillColor(rim);
        c.addRoundedRect(body, 6);
        c.fillPath();
        // The clip confines the gradient to the inner shape; saving and restoring the state keeps
        // it from affecting later drawing.
        c.saveGState();
        c.addRoundedRect(body.insetBy(1, 1), 5);
        c.clip();
        auto gradient = cg::Gradient::create({ top, bottom }, { 0, 1 });
        c.drawLinearGradient(*gradient, { 0, 1 }, { 0, 44 }, {});
        c.restoreGState();
    };
}

// The two diagonals of `box`: the cross of the delete key and of the clear button.
void strokeCross(cg::Context& c, const cg::Rect& box)
{
    // Starts a new path so that no earlier one is stroked along. The box 13, 6, 8, 8 gives lines
    // from (13, 6) to (21, 14) and from (21, 6) to (13, 14).
    c.beginPath();
    c.moveToPoint(box.minX(), box.minY());
    c.addLineToPoint(box.maxX(), box.maxY());
    c.moveToPoint(box.maxX(), box.minY());
    c.addLineToPoint(box.minX(), box.maxY());
    c.strokePath();
}

void keypadBackground(cg::Context& c)
{
    // The first colour fills the 8 x 8 picture and the second two opposite quarters, so that
    // repeating it gives a checkerboard of 4-point squares.
    c.setFillColor(cg::Color::colorWithRed(0.16, 0.17, 0.19));
    c.fillRect({ 0, 0, 8, 8 });
    c.setFillColor(cg::Color::colorWithRed(0.19, 0.20, 0.22));
    c.fillRect({ 0, 0, 4, 4 });
    c.fillRect({ 4, 4, 4, 4 });
}

void deleteGlyph(cg::Context& c)
{
    // A left-pointing tag with a cross: "remove the last character".
    c.setFillColor(cg::Color::whiteColor());
    DrawnArtwork::fillPolygon(c, { { 0, 10 }, { 9, 1 }, { 27, 1 }, { 27, 19 }, { 9, 19 } });
    c.setStrokeColor(cg::Color::colorWithWhite(0.25));
    c.setLineWidth(2);
    strokeCross(c, { 13, 6, 8, 8 });
}

void plusMinusGlyph(cg::Context& c)
{
    c.setFillColor(cg::Color::whiteColor());
    // The bars of the plus share the centre (7, 8.5): 0 to 14 across, 1.5 to 15.5 down. The minus
    // ends at (31, 20), the corner of the picture.
    c.fillRect({ 0, 7, 14, 3 });
    c.fillRect({ 5.5, 1.5, 3, 14 });
    c.fillRect({ 17, 17, 14, 3 });
}

// Row icons, 22 x 22: grey glyphs, and on the green selected column white ones ("_on").
using Glyph = std::function<void(cg::Context&)>;

Painter icon(const Glyph& glyph, bool on)
{
    // Copies the glyph, so the painter does not depend on the caller's list. Fill and stroke get
    // the same colour because glyphs use either or both; a colour that a glyph sets itself is the
    // same in both states.
    return [=](cg::Context& c) {
        auto colour = on ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.45);
        c.setFillColor(colour);
        c.setStrokeColor(colour);
        c.setLineWidth(2);
        glyph(c);
    };
}

void glyphCategory(cg::Context& c)
{
    c.fillRect({ 2, 2, 8, 8 });
    c.fillEllipseInRect({ 12, 2, 8, 8 });
    c.fillRect({ 2, 12, 8, 8 });
    // Unlike fillRect, this only adds to the path, so fillPath must follow.
    c.addRoundedRect({ 12, 12, 8, 8 }, 2);
    c.fillPath();
}

void glyphDescription(cg::Context& c)
{
    // The lines start at 3, 8, 13 and 18; the last is 10 wide instead of 18, like the end of a
    // paragraph.
    for (int line = 0; line < 4; ++line)
        c.fillRect({ 2, 3 + line * 5.0, line == 3 ? 10.0 : 18.0, 2 });
}

void glyphAmount(cg::Context& c)
{
    c.strokeEllipseInRect({ 2, 2, 18, 18 });
    c.fillRect({ 10, 5, 2, 12 });
    c.fillRect({ 7, 8, 8, 2 });
    c.fillRect({ 7, 12, 8, 2 });
}

void glyphTag(cg::Context& c) { DrawnArtwork::fillPolygon(c, { { 1, 11 }, { 8, 4 }, { 21, 4 }, { 21, 18 }, { 8, 18 } }); }

void glyphDate(cg::Context& c)
{
    c.strokeRect({ 2, 4, 18, 16 });
    c.fillRect({ 2, 4, 18, 5 });
    c.fillRect({ 6, 1, 2, 5 });
    c.fillRect({ 14, 1, 2, 5 });
    for (int i = 0; i < 3; ++i)
        c.fillRect({ 5 + i * 5.0, 12, 3, 3 });
}

void glyphRepeat(cg::Context& c)
{
    c.beginPath();
    // Runs from -54 to 270 degrees, which leaves a gap of 36 degrees. It ends at (11, 3.5), beside
    // the base of the arrowhead.
    c.addArc(11, 11, 7.5, -std::numbers::pi * 0.3, std::numbers::pi * 1.5, 0);
    c.strokePath();
    DrawnArtwork::fillPolygon(c, { { 12, 0 }, { 18, 4 }, { 12, 8 } });
}

void glyphEndDate(cg::Context& c)
{
    // The calendar comes first, while the icon colour is still set; the dot then covers its corner
    // and is red in both states.
    glyphDate(c);
    c.setFillColor(cg::Color::colorWithRed(0.85, 0.3, 0.3));
    c.fillEllipseInRect({ 13, 13, 9, 9 });
}

void glyphStar(cg::Context& c)
{
    c.beginPath();
    // Ten corners, 36 degrees apart, alternate between radius 10 and 4.2. Corner 0 lies at -90
    // degrees, at (11, 1.5), and corner 5 at 90 degrees, at (11, 15.7).
    for (int i = 0; i < 10; ++i) {
        double radius = i % 2 == 0 ? 10 : 4.2;
        double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        double x = 11 + radius * std::cos(angle);
        double y = 11.5 + radius * std::sin(angle);
        if (i == 0)
            c.moveToPoint(x, y);
        else
            c.addLineToPoint(x, y);
    }
    c.closePath();
    c.fillPath();
}

void glyphAccount(cg::Context& c)
{
    c.addRoundedRect({ 1, 5, 20, 14 }, 3);
    c.fillPath();
    c.setFillColor(cg::Color::colorWithWhite(0.5, 0.6));
    c.fillRect({ 1, 8, 20, 3 });
}

void glyphChecked(cg::Context& c)
{
    // Must come first: it relies on the icon's fill colour, and the badge and tick are painted
    // over it in their own colours.
    glyphAccount(c);
    c.setFillColor(cg::Color::colorWithRed(0.3, 0.7, 0.3));
    c.fillEllipseInRect({ 12, 0, 10, 10 });
    c.setStrokeColor(cg::Color::whiteColor());
    c.setLineWidth(1.5);
    c.beginPath();
    c.moveToPoint(14.5, 5);
    c.addLineToPoint(16.5, 7);
    c.addLineToPoint(19.5, 3);
    c.strokePath();
}

void transfer(cg::Context& c, bool on)
{
    c.setFillColor(on ? cg::Color::colorWithRed(0.47, 0.72, 1.0) : cg::Color::colorWithWhite(0.85));
    c.fillEllipseInRect({ 2, 2, 26, 26 });
    c.setFillColor(on ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.45));
    // Each bar is centred on its arrow's tip: 10 to 12.5 has its middle at 11.25. The second arrow
    // is the first turned half round about (15, 15), so the tip (24, 11.25) becomes (6, 18.75);
    // move one and the other must follow.
    c.fillRect({ 8, 10, 12, 2.5 });
    DrawnArtwork::fillPolygon(c, { { 19, 6.5 }, { 24, 11.25 }, { 19, 16 } });
    c.fillRect({ 10, 17.5, 12, 2.5 });
    DrawnArtwork::fillPolygon(c, { { 11, 14 }, { 6, 18.75 }, { 11, 23.5 } });
}

void clearButton(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithWhite(0.7));
    // Disc and cross share the centre (15, 15), with a clear margin of 7 points round the disc.
    c.fillEllipseInRect({ 7, 7, 16, 16 });
    c.setStrokeColor(cg::Color::whiteColor());
    c.setLineWidth(2);
    strokeCross(c, { 11.5, 11.5, 7, 7 });
}

void background(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithWhite(0.93));
    c.fillRect({ 0, 0, 4, 4 });
    c.setFillColor(cg::Color::colorWithWhite(0.91));
    c.fillRect({ 0, 0, 2, 2 });
}

DrawnArtwork::Drawings drawings()
{
    DrawnArtwork::Drawings all;
    const cg::Size keySize { 73, 45 };
    all["keypad_background.png"] = { { 8, 8 }, keypadBackground };
    all["normal.png"] = { keySize, key(cg::Color::colorWithWhite(0.99), cg::Color::colorWithWhite(0.86), cg::Color::colorWithWhite(0.35)) };
    // The pressed face turns the sheen round: 0.75 at the top to 0.85 below, where the normal one
    // goes from 0.99 to 0.86.
    all["down.png"] = { keySize, key(cg::Color::colorWithWhite(0.75), cg::Color::colorWithWhite(0.85), cg::Color::colorWithWhite(0.3)) };
    all["alt_normal.png"] = { keySize,
        key(cg::Color::colorWithRed(0.55, 0.57, 0.61), cg::Color::colorWithRed(0.40, 0.42, 0.46), cg::Color::colorWithWhite(0.15)) };
    all["alt_down.png"] = { keySize,
        key(cg::Color::colorWithRed(0.35, 0.37, 0.41), cg::Color::colorWithRed(0.47, 0.49, 0.53), cg::Color::colorWithWhite(0.12)) };
    all["high_normal.png"] = { keySize,
        key(cg::Color::colorWithRed(0.45, 0.62, 0.95), cg::Color::colorWithRed(0.18, 0.40, 0.85),
            cg::Color::colorWithRed(0.08, 0.18, 0.4)) };
    all["high_orange_normal.png"] = { keySize,
        key(cg::Color::colorWithRed(1.0, 0.68, 0.30), cg::Color::colorWithRed(0.92, 0.45, 0.10),
            cg::Color::colorWithRed(0.45, 0.2, 0.02)) };
    all["delete.png"] = { { 28, 20 }, deleteGlyph };
    all["plusminus.png"] = { { 31, 20 }, plusMinusGlyph };
    const std::pair<const char*, Glyph> icons[]
        = { { "cellimage_category", glyphCategory }, { "cellimage_description", glyphDescription }, { "cellimage_amount", glyphAmount },
              { "cellimage_tag", glyphTag }, { "cellimage_date", glyphDate }, { "cellimage_repeat", glyphRepeat },
              { "cellimage_enddate", glyphEndDate }, { "cellimage_star", glyphStar }, { "cellimage_account", glyphAccount } };
    // Each glyph gives two pictures, for example cellimage_tag.png in grey and
    // cellimage_tag_on.png in white.
    for (const auto& [name, glyph] : icons) {
        all[std::string(name) + ".png"] = { { 22, 22 }, icon(glyph, false) };
        all[std::string(name) + "_on.png"] = { { 22, 22 }, icon(glyph, true) };
    }
    // Entered by hand because "_on" stands before "_checked" in the second name, which the loop's
    // suffix would not produce.
    all["cellimage_account_checked.png"] = { { 22, 22 }, icon(glyphChecked, false) };
    all["cellimage_account_on_checked.png"] = { { 22, 22 }, icon(glyphChecked, true) };
    all["cellimage_transfer.png"] = { { 30, 30 }, [](cg::Context& c) { transfer(c, false); } };
    all["cellimage_transfer_on.png"] = { { 30, 30 }, [](cg::Context& c) { transfer(c, true); } };
    all["cellimage_delete.png"] = { { 30, 30 }, clearButton };
    all["background"] = { { 4, 4 }, background };
    all["categorycellbackground"] = { { 4, 44 }, [](cg::Context& c) {
                                         c.setFillColor(cg::Color::colorWithWhite(0.97));
                                         // Stops 1 point short of the height of 44, leaving the
                                         // last point for the darker line.
                                         c.fillRect({ 0, 0, 4, 43 });
                                         c.setFillColor(cg::Color::colorWithWhite(0.88));
                                         c.fillRect({ 0, 43, 4, 1 });
                                     } };
    all["selectedcategorycellbackground"] = { { 4, 44 }, [](cg::Context& c) {
                                                 c.setFillColor(cg::Color::colorWithRed(0.65, 0.85, 0.43));
                                                 c.fillRect({ 0, 0, 4, 44 });
                                             } };
    return all;
}

} // namespace

std::shared_ptr<const cg::Image> EntryArtwork::imageNamed(const std::string& name)
{
    // Built on the first call and kept until the program ends, so the table is made once; the
    // language guarantees this even if several threads make the first call together.
    static DrawnArtwork s_artwork(drawings(), DrawnArtwork::BundleImages::Replace);
    return s_artwork.imageNamed(name);
}
