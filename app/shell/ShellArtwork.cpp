#include "ShellArtwork.h"

#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace {

using Painter = std::function<void(cg::Context&)>;

std::shared_ptr<const cg::Image> draw(cg::Size size, const Painter& painter)
{
    auto image = cg::ImageContext::begin(size, false, 2);
    painter(image->context());
    return image->image();
}

// Tab icons are alpha masks (the tab bar tints them), 30 x 30 points.
constexpr cg::Size kTabIconSize { 30, 30 };

void paintOverview(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    const double bars[][2] = { { 4, 14 }, { 11, 8 }, { 18, 18 }, { 25, 4 } };
    for (const auto& bar : bars)
        c.fillRect({ bar[0] - 2.5, 26 - bar[1] - 6, 5, bar[1] + 6 });
    c.fillRect({ 1, 26, 28, 2 });
}

void paintTransactions(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    for (int row = 0; row < 4; ++row) {
        double y = 5 + row * 6;
        c.fillEllipseInRect({ 3, y, 4, 4 });
        c.fillRect({ 10, y + 0.5, 17, 3 });
    }
}

void paintRecurring(cg::Context& c)
{
    c.setStrokeColor(cg::Color::blackColor());
    c.setLineWidth(3);
    c.beginPath();
    c.addArc(15, 15, 9, -std::numbers::pi * 0.35, std::numbers::pi * 1.45, 0);
    c.strokePath();
    c.setFillColor(cg::Color::blackColor());
    // The arrow head at the arc's end.
    double angle = -std::numbers::pi * 0.35;
    double x = 15 + 9 * std::cos(angle);
    double y = 15 + 9 * std::sin(angle);
    c.beginPath();
    c.moveToPoint(x - 5, y - 3);
    c.addLineToPoint(x + 4, y - 4);
    c.addLineToPoint(x + 1, y + 5);
    c.closePath();
    c.fillPath();
}

void paintCategories(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    c.fillRect({ 3, 3, 10, 10 });
    c.fillEllipseInRect({ 17, 3, 10, 10 });
    c.beginPath();
    c.moveToPoint(8, 16);
    c.addLineToPoint(13, 27);
    c.addLineToPoint(3, 27);
    c.closePath();
    c.fillPath();
    c.addRoundedRect({ 17, 17, 10, 10 }, 3);
    c.fillPath();
}

void paintSettings(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        double angle = 2 * std::numbers::pi * i / teeth;
        c.saveGState();
        c.beginPath();
        double cx = 15 + 10.5 * std::cos(angle);
        double cy = 15 + 10.5 * std::sin(angle);
        c.addEllipseInRect({ cx - 3, cy - 3, 6, 6 });
        c.fillPath();
        c.restoreGState();
    }
    c.beginPath();
    c.addEllipseInRect({ 5, 5, 20, 20 });
    c.addEllipseInRect({ 11, 11, 8, 8 });
    c.eoFillPath();
}

void paintBackground(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(46, 52, 58), cg::Color::fromRGB255(22, 25, 29) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 480 }, cg::GradientDrawingOptions::None);
}

void paintHeader(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(77, 144, 3), cg::Color::fromRGB255(40, 90, 0) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 60 }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::colorWithWhite(1, 0.25));
    c.fillRect({ 0, 0, 320, 1 });
}

void paintUpperBar(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(60, 66, 72), cg::Color::fromRGB255(28, 31, 35) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 44 }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::fromRGB255(77, 144, 3));
    c.fillRect({ 0, 42, 320, 2 });
}

void paintBarButton(cg::Context& c, cg::Size size, bool back)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(80, 86, 92), cg::Color::fromRGB255(40, 44, 48) });
    c.beginPath();
    if (back) {
        double r = 4;
        c.moveToPoint(0, size.height / 2);
        c.addLineToPoint(12, 0.5);
        c.addLineToPoint(size.width - r, 0.5);
        c.addArcToPoint(size.width - 0.5, 0.5, size.width - 0.5, r, r);
        c.addLineToPoint(size.width - 0.5, size.height - r);
        c.addArcToPoint(size.width - 0.5, size.height - 0.5, size.width - r, size.height - 0.5, r);
        c.addLineToPoint(12, size.height - 0.5);
        c.closePath();
    } else {
        c.addRoundedRect({ 0.5, 0.5, size.width - 1, size.height - 1 }, 4);
    }
    c.saveGState();
    c.clip();
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    c.restoreGState();
}

void paintSegment(cg::Context& c, cg::Size size, bool selected)
{
    auto gradient = selected
        ? cg::Gradient::create({ cg::Color::fromRGB255(100, 170, 20), cg::Color::fromRGB255(60, 120, 0) })
        : cg::Gradient::create({ cg::Color::fromRGB255(80, 86, 92), cg::Color::fromRGB255(40, 44, 48) });
    c.beginPath();
    c.addRoundedRect({ 0.5, 0.5, size.width - 1, size.height - 1 }, 5);
    c.saveGState();
    c.clip();
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    c.restoreGState();
}

std::shared_ptr<const cg::Image> drawNamed(const std::string& name)
{
    if (name == "tab_overview.png")
        return draw(kTabIconSize, paintOverview);
    if (name == "tab_transactions.png")
        return draw(kTabIconSize, paintTransactions);
    if (name == "tab_recurring.png")
        return draw(kTabIconSize, paintRecurring);
    if (name == "tab_categories.png")
        return draw(kTabIconSize, paintCategories);
    if (name == "tab_settings.png")
        return draw(kTabIconSize, paintSettings);
    if (name == "background")
        return draw({ 320, 480 }, paintBackground);
    if (name == "overview_header.png")
        return draw({ 320, 60 }, paintHeader);
    if (name == "upper_bar.png")
        return draw({ 320, 44 }, paintUpperBar);
    if (name == "barbutton.png")
        return draw({ 30, 30 }, [](cg::Context& c) { paintBarButton(c, { 30, 30 }, false); });
    if (name == "backbutton.png")
        return draw({ 30, 30 }, [](cg::Context& c) { paintBarButton(c, { 30, 30 }, true); });
    if (name == "segment_bar_selected.png")
        return draw({ 20, 30 }, [](cg::Context& c) { paintSegment(c, { 20, 30 }, true); });
    if (name == "segment_bar_unselected.png")
        return draw({ 20, 30 }, [](cg::Context& c) { paintSegment(c, { 20, 30 }, false); });
    if (name == "segment_bar_divider.png")
        return draw({ 1, 30 }, [](cg::Context& c) {
            c.setFillColor(cg::Color::colorWithWhite(0, 0.6));
            c.fillRect({ 0, 0, 1, 30 });
        });
    return nullptr;
}

std::shared_ptr<const cg::Image> loadFromBundle(const std::string& name)
{
    std::string base = name;
    std::string type = "png";
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    const auto& bundle = ns::Bundle::mainBundle();
    for (const auto& candidate : { base + "@2x", base }) {
        if (auto path = bundle.pathForResource(candidate, type)) {
            auto image = cg::Image::imageWithContentsOfFile(*path);
            if (image.ok())
                return image.value();
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const cg::Image> ShellArtwork::imageNamed(const std::string& name)
{
    static std::map<std::string, std::shared_ptr<const cg::Image>> s_cache;
    if (auto found = s_cache.find(name); found != s_cache.end())
        return found->second;
    auto image = loadFromBundle(name);
    if (!image)
        image = drawNamed(name);
    s_cache[name] = image;
    return image;
}
