#include "CategoriesArtwork.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <lists/ListsArtwork.h>
#include <shell/ShellArtwork.h>

#include <map>

namespace {

constexpr double kRowWidth = 320;
constexpr double kRowHeight = 44;

// A row card: a light fill with a highlight along the top and a rule along the bottom.
std::shared_ptr<const cg::Image> rowBackground(const cg::Color& top, const cg::Color& bottom)
{
    auto image = cg::ImageContext::begin({ kRowWidth, kRowHeight }, true, 2);
    auto& c = image->context();
    auto gradient = cg::Gradient::create({ top, bottom }, { 0, 1 });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, kRowHeight }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::colorWithWhite(1, 0.8));
    c.fillRect({ 0, 0, kRowWidth, 1 });
    c.setFillColor(cg::Color::colorWithWhite(0.78));
    c.fillRect({ 0, kRowHeight - 1, kRowWidth, 1 });
    return image->image();
}

// The shadow that the list casts under its last row: dark at the top, fading downwards.
std::shared_ptr<const cg::Image> bottomShadow()
{
    auto image = cg::ImageContext::begin({ 1, 8 }, false, 2);
    auto gradient = cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.25), cg::Color::colorWithWhite(0, 0) }, { 0, 1 });
    image->context().drawLinearGradient(*gradient, { 0, 0 }, { 0, 8 }, cg::GradientDrawingOptions::None);
    return image->image();
}

std::shared_ptr<const cg::Image> drawNamed(const std::string& name)
{
    if (name == "categorycellbackground")
        return rowBackground(cg::Color::colorWithWhite(0.98), cg::Color::colorWithWhite(0.93));
    if (name == "selectedcategorycellbackground")
        return rowBackground(cg::Color::colorWithRed(0.86, 0.93, 0.80), cg::Color::colorWithRed(0.78, 0.88, 0.70));
    if (name == "tableshadow")
        return bottomShadow();
    if (name == "addbutton" || name == "barbutton_done.png")
        return ListsArtwork::imageNamed(name);
    return ShellArtwork::imageNamed(name);
}

} // namespace

std::shared_ptr<const cg::Image> CategoriesArtwork::imageNamed(const std::string& name)
{
    static std::map<std::string, std::shared_ptr<const cg::Image>> s_cache;
    if (auto found = s_cache.find(name); found != s_cache.end())
        return found->second;
    auto image = drawNamed(name);
    s_cache[name] = image;
    return image;
}
