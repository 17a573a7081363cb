/*
 * Draws the list's row cards and its shadow in code and hands them out by name. imageNamed looks
 * among these drawings first and passes any other name on to ShellArtwork.
 */
#include "CategoriesArtwork.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <shell/DrawnArtwork.h>
#include <shell/ShellArtwork.h>

namespace {

constexpr double kRowWidth = 320;
constexpr double kRowHeight = 44;

// A row card: a light fill with a highlight along the top and a rule along the bottom.
DrawnArtwork::Drawing rowBackground(const cg::Color& top, const cg::Color& bottom)
{
    // Captures the colours by value, because the drawing can run after rowBackground has returned.
    auto paint = [=](cg::Context& c) {
        auto gradient = cg::Gradient::create({ top, bottom }, { 0, 1 });
        c.drawLinearGradient(*gradient, { 0, 0 }, { 0, kRowHeight }, cg::GradientDrawingOptions::None);
        c.setFillColor(cg::Color::colorWithWhite(1, 0.8));
        c.fillRect({ 0, 0, kRowWidth, 1 });
        c.setFillColor(cg::Color::colorWithWhite(0.78));
        c.fillRect({ 0, kRowHeight - 1, kRowWidth, 1 });
    };
    // Opaque holds because the gradient covers the whole 320 by 44 card before the lines go on
    // top; the bottom line fills y 43 to 44.
    return { .size = { kRowWidth, kRowHeight }, .paint = paint, .opaque = true };
}

// The shadow that the list casts under its last row: dark at the top, fading downwards.
void bottomShadow(cg::Context& c)
{
    // The fade ends at 8, the height given for "tableshadow" below; the two must change together.
    auto gradient = cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.25), cg::Color::colorWithWhite(0, 0) }, { 0, 1 });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 8 }, cg::GradientDrawingOptions::None);
}

DrawnArtwork::Drawings drawings()
{
    return {
        { "categorycellbackground", rowBackground(cg::Color::colorWithWhite(0.98), cg::Color::colorWithWhite(0.93)) },
        { "selectedcategorycellbackground",
            rowBackground(cg::Color::colorWithRed(0.86, 0.93, 0.80), cg::Color::colorWithRed(0.78, 0.88, 0.70)) },
        { "tableshadow", { { 1, 8 }, bottomShadow } },
    };
}

} // namespace

std::shared_ptr<const cg::Image> CategoriesArtwork::imageNamed(const std::string& name)
{
    // Built once, at the first call, and kept for the life of the process.
    static DrawnArtwork s_artwork(drawings(), DrawnArtwork::BundleImages::Ignore);
    if (auto image = s_artwork.imageNamed(name))
        return image;
    return ShellArtwork::imageNamed(name);
}
