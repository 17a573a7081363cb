/*
 * Paints one bar in passes over the same rounded outline: clip to it, fill it with a vertical
 * gradient and, for a coloured bar, stroke its edge. The gray and red flags choose the gradient at
 * draw time, gray winning when both are set. Their setters ask for no redraw, so set them before
 * the button is drawn.
 */
#include "BarChartButton.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>

#include <numbers>

namespace {

constexpr double kRadius = 4;

// Starts a new path and joins four corner arcs by straight lines, beginning at the top edge's left
// end. The rect must measure at least 8 points each way, twice kRadius, or the arc centres cross.
void addRoundedBar(cg::Context& context, const cg::Rect& rect)
{
    constexpr double pi = std::numbers::pi;
    context.beginPath();
    context.moveToPoint(rect.minX() + kRadius, rect.minY());
    context.addArc(rect.maxX() - kRadius, rect.minY() + kRadius, kRadius, 3 * pi / 2, 0, 0);
    context.addArc(rect.maxX() - kRadius, rect.maxY() - kRadius, kRadius, 0, pi / 2, 0);
    context.addArc(rect.minX() + kRadius, rect.maxY() - kRadius, kRadius, pi / 2, pi, 0);
    context.addArc(rect.minX() + kRadius, rect.minY() + kRadius, kRadius, pi, 3 * pi / 2, 0);
    context.closePath();
}

} // namespace

std::shared_ptr<BarChartButton> BarChartButton::initWithFrame(const cg::Rect& frame) { return std::make_shared<BarChartButton>(frame); }

BarChartButton::BarChartButton(const cg::Rect& frame)
    : Button(ui::ButtonType::Custom, frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

void BarChartButton::drawRect(cg::Context& context, const cg::Rect& rect)
{
    addRoundedBar(context, rect);
    context.clip();
    // Saved after the clip, so the restore below leaves the clip in force for the stroke.
    context.saveGState();
    std::vector<double> components;
    std::vector<double> locations;
    if (m_gray) {
        // Red, green, blue and alpha for each location: 16 numbers for 4 stops.
        components = { 0.2, 0.2, 0.2, 0.3, 0.2, 0.2, 0.2, 0.1, 0.2, 0.2, 0.2, 0.1, 0.5, 0.5, 0.5, 0.2 };
        locations = { 0, 0.3, 0.7, 1.0 };
    } else if (m_red) {
        components = { 0.892, 0.475, 0.418, 1, 0.767, 0.176, 0.155, 1, 0.688, 0.106, 0.088, 1, 0.767, 0.176, 0.155, 1 };
        locations = { 0, 0.4, 0.6, 1.0 };
    } else {
        components = { 0.475, 0.792, 0.518, 1, 0.176, 0.667, 0.255, 1, 0.106, 0.588, 0.188, 1, 0.176, 0.667, 0.255, 1 };
        locations = { 0, 0.4, 0.6, 1.0 };
    }
    auto gradient = cg::Gradient::createWithComponents(components, locations);
    const auto area = bounds();
    context.drawLinearGradient(*gradient, { area.midX(), 0 }, { area.midX(), area.maxY() }, cg::GradientDrawingOptions::None);
    context.restoreGState();
    if (m_gray)
        return;
    // The clip keeps the inner half of the stroke: a soft edge inside the bar.
    context.setShadowWithColor({ 0, 0 }, 1, cg::Color::colorWithWhite(0, 0.3));
    context.setLineWidth(1.1);
    context.setStrokeColor(cg::Color::colorWithRed(0.1, 0.1, 0.1, 0.5));
    // Clipping used up the first path, so the stroke needs it built again.
    addRoundedBar(context, rect);
    context.strokePath();
}
