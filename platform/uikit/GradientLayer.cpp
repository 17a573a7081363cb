/*
 * Paints a linear gradient over whatever the base layer draws. The setters only store their value
 * and ask the application for a new frame; renderContent reads the stored values afresh each time,
 * so setters may be called in any order.
 */
#include <uikit/GradientLayer.h>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <uikit/Application.h>

namespace ui {

std::shared_ptr<GradientLayer> GradientLayer::create() { return std::make_shared<GradientLayer>(); }

void GradientLayer::setColors(std::vector<cg::Color> colors)
{
    m_colors = std::move(colors);
    Application::sharedApplication().setNeedsFrame();
}

void GradientLayer::setLocations(std::vector<double> locations)
{
    m_locations = std::move(locations);
    Application::sharedApplication().setNeedsFrame();
}

void GradientLayer::setStartPoint(cg::Point point)
{
    m_startPoint = point;
    Application::sharedApplication().setNeedsFrame();
}

void GradientLayer::setEndPoint(cg::Point point)
{
    m_endPoint = point;
    Application::sharedApplication().setNeedsFrame();
}

void GradientLayer::renderContent(cg::Context& context, const cg::Rect& bounds) const
{
    Layer::renderContent(context, bounds);
    if (m_colors.empty())
        return;
    std::vector<cg::Color> colors = m_colors;
    // A gradient needs two stops, so a single colour is doubled and fills evenly.
    if (colors.size() == 1)
        colors.push_back(colors.front());
    // Locations that do not match the colours one to one are ignored, and the colours spread
    // evenly.
    std::vector<double> locations = m_locations.size() == colors.size() ? m_locations : std::vector<double> {};
    auto gradient = cg::Gradient::create(colors, locations);
    // With bounds at (10, 20) of size 100 x 40, the unit point (0.5, 0) lands on (60, 20).
    cg::Point start { bounds.x() + m_startPoint.x * bounds.width(), bounds.y() + m_startPoint.y * bounds.height() };
    cg::Point end { bounds.x() + m_endPoint.x * bounds.width(), bounds.y() + m_endPoint.y * bounds.height() };
    context.saveGState();
    // The end colours are drawn on beyond both points, so the clip keeps them inside the layer.
    context.clipToRect(bounds);
    context.drawLinearGradient(*gradient, start, end, cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    context.restoreGState();
}

} // namespace ui
