#include "OverviewArtwork.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <shell/DrawnArtwork.h>

namespace {

void fillGradient(cg::Context& c, const cg::Rect& rect, double radius, const cg::Color& top, const cg::Color& bottom)
{
    c.saveGState();
    c.beginPath();
    c.addRoundedRect(rect, radius);
    c.clip();
    auto gradient = cg::Gradient::create({ top, bottom });
    c.drawLinearGradient(*gradient, { 0, rect.minY() }, { 0, rect.maxY() }, cg::GradientDrawingOptions::None);
    c.restoreGState();
}

// A 16-point tile of fine diagonal lines on a light grey: the screen's background pattern.
void paintBackground(cg::Context& c)
{
    c.setFillColor(cg::Color::fromRGB255(226, 228, 224));
    c.fillRect({ 0, 0, 16, 16 });
    c.setStrokeColor(cg::Color::colorWithWhite(1, 0.35));
    c.setLineWidth(1);
    c.beginPath();
    c.moveToPoint(0, 16);
    c.addLineToPoint(16, 0);
    c.strokePath();
}

// The header band: a light gradient with a darker line at its foot. It changes only from top to
// bottom, so it is drawn one point wide and stretched across the header.
void paintHeader(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(250, 250, 248), cg::Color::fromRGB255(222, 224, 220) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 91 }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::colorWithWhite(0, 0.08));
    c.fillRect({ 0, 44, 320, 1 });
    c.setFillColor(cg::Color::colorWithWhite(1, 0.9));
    c.fillRect({ 0, 45, 320, 1 });
    c.setFillColor(cg::Color::colorWithWhite(0, 0.25));
    c.fillRect({ 0, 90, 320, 1 });
}

// A chevron pointing left (or right) in the middle of a 44-point square.
void paintArrow(cg::Context& c, bool right)
{
    double tip = right ? 27 : 17;
    double back = right ? 19 : 25;
    c.setStrokeColor(cg::Color::colorWithWhite(0.45));
    c.setLineWidth(3);
    c.setLineCap(cg::LineCap::Round);
    c.setLineJoin(cg::LineJoin::Round);
    c.beginPath();
    c.moveToPoint(back, 14);
    c.addLineToPoint(tip, 22);
    c.addLineToPoint(back, 30);
    c.strokePath();
}

void paintSelectionArrow(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithWhite(0.2));
    DrawnArtwork::fillPolygon(c, { { 0, 6 }, { 7, 0 }, { 14, 6 } });
}

// The row's strip: a white rounded band with a soft edge.
void paintRowStrip(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithWhite(0, 0.12));
    c.beginPath();
    c.addRoundedRect({ 0, 1, 306, 45 }, 6);
    c.fillPath();
    fillGradient(c, { 0.5, 0.5, 305, 44.5 }, 6, cg::Color::colorWithWhite(1), cg::Color::fromRGB255(240, 241, 238));
    c.setFillColor(cg::Color::colorWithWhite(0, 0.06));
    c.fillRect({ 46, 6, 1, 34 });
}

// Dark enough from top to bottom for the white share drawn inside to read 4.5:1.
void paintBar(cg::Context& c, bool red)
{
    if (red)
        fillGradient(c, { 0, 0, 9, 18 }, 4, cg::Color::fromRGB255(200, 58, 48), cg::Color::fromRGB255(150, 26, 22));
    else
        fillGradient(c, { 0, 0, 9, 18 }, 4, cg::Color::fromRGB255(56, 124, 40), cg::Color::fromRGB255(30, 92, 26));
}

// Two stacked cards: the accounts button.
void paintAccounts(cg::Context& c)
{
    c.setStrokeColor(cg::Color::whiteColor());
    c.setLineWidth(1.6);
    c.beginPath();
    c.addRoundedRect({ 5, 3, 14, 10 }, 2);
    c.strokePath();
    c.setFillColor(cg::Color::whiteColor());
    c.beginPath();
    c.addRoundedRect({ 1, 7, 14, 10 }, 2);
    c.fillPath();
}

void paintAdd(cg::Context& c)
{
    c.setFillColor(cg::Color::whiteColor());
    c.fillRect({ 8, 2, 4, 16 });
    c.fillRect({ 2, 8, 16, 4 });
}

void paintDoneButton(cg::Context& c)
{
    fillGradient(c, { 0.5, 0.5, 29, 29 }, 4, cg::Color::fromRGB255(110, 180, 30), cg::Color::fromRGB255(60, 122, 6));
}

DrawnArtwork::Drawings drawings()
{
    return {
        { "background_portrait.png", { { 16, 16 }, paintBackground } },
        { "account_background.png", { { 1, 91 }, paintHeader } },
        { "leftarrow.png", { { 44, 44 }, [](cg::Context& c) { paintArrow(c, false); } } },
        { "rightarrow.png", { { 44, 44 }, [](cg::Context& c) { paintArrow(c, true); } } },
        { "arrow_selection.png", { { 14, 6 }, paintSelectionArrow } },
        { "account_bar.png", { { 306, 46 }, paintRowStrip } },
        { "barchartredbar.png", { { 9, 18 }, [](cg::Context& c) { paintBar(c, true); } } },
        { "barchartgreenbar.png", { { 9, 18 }, [](cg::Context& c) { paintBar(c, false); } } },
        { "accounts.png", { { 20, 20 }, paintAccounts } },
        { "addbutton", { { 20, 20 }, paintAdd } },
        { "barbutton_done.png", { { 30, 30 }, paintDoneButton } },
    };
}

} // namespace

std::shared_ptr<const cg::Image> OverviewArtwork::imageNamed(const std::string& name)
{
    static DrawnArtwork s_artwork(drawings(), DrawnArtwork::BundleImages::Replace);
    return s_artwork.imageNamed(name);
}
