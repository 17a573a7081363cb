/*
 * Plots one value per period as a line with markers or as a filled area. Each draw computes
 * everything anew from the stored periods: axisTop finds the scale, points turns the values into
 * view coordinates, and drawRect paints them in the colours coloursFor picks. Nothing is cached,
 * so new data or settings take effect at the next draw.
 */
#include "LineChart.h"

#include <data/Period.h>
#include <graphics/Color.h>
#include <graphics/Context.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A value equal to the axis top lands at y 5 (275 - 270) and a value of 0 at y 275.
constexpr double kScaleHeight = 270;
constexpr double kBaseline = 275;
constexpr double kLeft = 25;

struct Colours {
    cg::Color stroke;
    cg::Color fill;
    cg::Color marker;
};

// An unknown index gives no colours, and drawRect then leaves the context's current ones in place.
std::optional<Colours> coloursFor(int lineChartColor)
{
    switch (lineChartColor) {
    case 0:
        return Colours { cg::Color::fromRGB255(203, 72, 82), cg::Color::colorWithRed(1, 0.2, 0.2, 0.5),
            cg::Color::fromRGB255(203, 72, 82) };
    case 1:
        return Colours { cg::Color::fromRGB255(127, 203, 128), cg::Color::fromRGB255(127, 203, 128), cg::Color::fromRGB255(127, 203, 128) };
    case 2:
        return Colours { cg::Color::fromRGB255(227, 253, 128), cg::Color::fromRGB255(227, 253, 128), cg::Color::fromRGB255(227, 253, 128) };
    default:
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<LineChart> LineChart::initWithFrame(const cg::Rect& frame) { return std::make_shared<LineChart>(frame); }

LineChart::LineChart(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

// Takes both totals whichever variable is plotted, so switching the variable keeps the scale. Null
// periods are skipped and missing totals count as 0.
double LineChart::axisTop() const
{
    float highest = 0;
    for (const auto& period : m_data) {
        if (!period)
            continue;
        highest = std::max(
            { highest, static_cast<float>(period->totalExpenses().value_or(0)), static_cast<float>(period->totalIncome().value_or(0)) });
    }
    char digits[64];
    // The digits are those of the rounded number: 9.6 prints as "10", so count is 2 and the top
    // becomes ceil(4.8) * 2 = 10.
    const int count = std::snprintf(digits, sizeof digits, "%0.0f", static_cast<double>(highest));
    return std::trunc(std::ceil(highest / count) * count);
}

std::vector<cg::Point> LineChart::points() const
{
    const double top = axisTop();
    std::vector<cg::Point> result;
    // Every total 0: there is no scale, so nothing is plotted.
    if (top <= 0)
        return result;
    const double scale = kScaleHeight / top;
    const double distance = m_pointDistance.value_or(0);
    for (std::size_t i = 0; i < m_data.size(); ++i) {
        double value = 0;
        const auto& period = m_data[i];
        bool known = true;
        if (!period)
            value = 0;
        else if (m_lineChartVariable == 0)
            value = period->totalExpenses().value_or(0);
        else if (m_lineChartVariable == 1)
            value = period->totalIncome().value_or(0);
        else if (m_lineChartVariable == 2)
            value = period->balance().value_or(0);
        else
            known = false;
        const double x = kLeft + static_cast<double>(i) * distance;
        // With a top of 1236, a value of 618 gives 275 - 135 = 140. A negative balance falls below
        // the baseline.
        result.push_back({ x, known ? kBaseline - scale * value : 0 });
    }
    return result;
}

void LineChart::drawRect(cg::Context& context, const cg::Rect& rect)
{
    if (!m_needsRefresh)
        View::drawRect(context, rect);
    m_needsRefresh = false;
    const auto plotted = points();
    if (plotted.empty())
        return;
    const auto colours = coloursFor(m_lineChartColor);
    if (colours) {
        context.setStrokeColor(colours->stroke);
        context.setFillColor(colours->fill);
    }
    context.setLineWidth(4);
    context.beginPath();
    context.moveToPoint(plotted.front().x, plotted.front().y);
    for (const auto& point : plotted)
        context.addLineToPoint(point.x, point.y);
    if (m_lineChartType == 1) {
        const double distance = m_pointDistance.value_or(0);
        // With three points 70 apart this corner is at x 165, right under the last point (25 + 2 *
        // 70).
        context.addLineToPoint(static_cast<double>(plotted.size()) * distance - 45, 280);
        context.addLineToPoint(kLeft, 280);
        context.addLineToPoint(kLeft, plotted.front().y);
        context.closePath();
        context.fillPath();
        return;
    }
    context.strokePath();
    if (m_lineChartType != 0)
        return;
    for (const auto& point : plotted) {
        const cg::Rect marker { point.x - 5, point.y - 5, 10, 10 };
        // Set again for each point, because the white centre drawn below replaces the fill colour.
        if (colours)
            context.setFillColor(colours->marker);
        context.fillEllipseInRect(marker);
        context.setFillColor(cg::Color::whiteColor());
        context.fillEllipseInRect({ marker.x() + 3, marker.y() + 3, 4, 4 });
    }
}
