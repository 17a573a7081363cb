#include "PercentageBarChart.h"

#include <graphics/Context.h>

#include <algorithm>

namespace {

// A block shorter than this would hide its faces; it is raised to it.
constexpr double kMinimumBlockHeight = 23;
// The box's depth offset as a share of its width.
constexpr double kDepthRatio = 0.16;

// Entries are read by position; a short entry reads its missing values as 0.
double valueAt(const PercentageBarChart::Entry& entry, std::size_t index) { return index < entry.size() ? entry[index] : 0; }

cg::Color rgb(int red, int green, int blue) { return cg::Color::fromRGB255(red, green, blue); }

} // namespace

std::shared_ptr<PercentageBarChart> PercentageBarChart::initWithFrame(const cg::Rect& frame)
{
    return std::make_shared<PercentageBarChart>(frame);
}

PercentageBarChart::PercentageBarChart(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    setUserInteractionEnabled(false);
}

PercentageBarChart::Extremes PercentageBarChart::extremes() const
{
    Extremes result;
    for (const auto& entry : m_bars) {
        if (entry.empty())
            continue;
        double total = valueAt(entry, 0) + valueAt(entry, 1);
        result.highest = std::max(result.highest, total);
        result.lowest = std::min(result.lowest, total);
    }
    return result;
}

std::vector<PercentageBarChart::BarRect> PercentageBarChart::barRects(double height) const
{
    const double highest = extremes().highest;
    std::vector<BarRect> result;
    if (highest <= 0)
        return result;
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        double first = valueAt(m_bars[i], 0);
        double second = valueAt(m_bars[i], 1);
        if ((first + second) / highest * (height - 4) <= 0)
            continue;
        double x = static_cast<double>(static_cast<int>(i) * m_barSpacing + m_barSpacing / 2) - m_barThickness / 2;
        result.push_back({ static_cast<int>(i), { x, 2, m_barThickness, height - 4 }, first, second });
    }
    return result;
}

void PercentageBarChart::drawRect(cg::Context& context, const cg::Rect&)
{
    // The whole view's height, whatever part of it is being redrawn: a partial redraw must not
    // rescale the bars.
    auto plan = barRects(bounds().height());
    auto [highest, lowest] = extremes();
    for (const auto& bar : plan)
        threeDBar(context, bar.firstValue, bar.secondValue, highest, lowest, bar.rect);
}

std::vector<PercentageBarChart::Face> PercentageBarChart::threeDBarFaces(double firstValue, double secondValue, double highest,
    double /*lowest*/, const cg::Rect& rect)
{
    const double x0 = rect.minX();
    const double xm = rect.midX();
    const double x1 = rect.maxX();
    const double d = kDepthRatio * rect.width();
    const double h = rect.height();
    const double sum = firstValue + secondValue;
    const double total = sum / highest * h;
    double a = static_cast<float>(firstValue / sum * total);
    double b = static_cast<float>(secondValue / sum * total);
    if (firstValue > 0 && a < kMinimumBlockHeight)
        a = kMinimumBlockHeight;
    if (secondValue > 0 && b < kMinimumBlockHeight)
        b = kMinimumBlockHeight;
    const double T = h - (a + b);

    std::vector<Face> faces;
    auto face = [&faces](std::vector<cg::Point> points, cg::Color color) { faces.push_back({ std::move(points), color }); };
    auto topFace = [&](cg::Color color) { face({ { xm, T }, { x1, T + d }, { xm, T + 2 * d }, { x0, T + d } }, color); };
    // The two triangles that fill a block's bottom notch down to its front corner at `bottom`.
    auto notch = [&](double bottom, cg::Color left, cg::Color right) {
        face({ { x0, bottom - d }, { xm, bottom - 2 * d }, { xm, bottom } }, left);
        face({ { xm, bottom - 2 * d }, { x1, bottom - d }, { xm, bottom } }, right);
    };

    if (secondValue > 0) {
        topFace(rgb(255, 102, 102));
        face({ { x0, T + d }, { xm, T + 2 * d }, { xm, T + b - 2 * d }, { x0, T + b - d } }, rgb(245, 0, 0));
        face({ { xm, T + 2 * d }, { x1, T + d }, { x1, T + b - d }, { xm, T + b - 2 * d } }, rgb(255, 0, 0));
        if (firstValue == 0) {
            notch(T + b, rgb(223, 0, 0), rgb(233, 0, 0));
            return faces;
        }
        notch(T + b, rgb(203, 79, 0), rgb(203, 70, 0));
        face({ { x0, T + b - d }, { xm, T + b }, { xm, T + a + b - 2 * d }, { x0, T + a + b - d } }, rgb(137, 162, 0));
        face({ { xm, T + b }, { x1, T + b - d }, { x1, T + a + b - d }, { xm, T + a + b - 2 * d } }, rgb(158, 182, 0));
        notch(T + a + b, rgb(127, 152, 0), rgb(148, 172, 0));
        return faces;
    }
    topFace(rgb(147, 172, 0));
    face({ { x0, T + d }, { xm, T + 2 * d }, { xm, T + a - 2 * d }, { x0, T + a - d } }, rgb(137, 162, 0));
    face({ { xm, T + 2 * d }, { x1, T + d }, { x1, T + a - d }, { xm, T + a - 2 * d } }, rgb(158, 182, 0));
    notch(T + a, rgb(127, 152, 0), rgb(148, 172, 0));
    return faces;
}

void PercentageBarChart::threeDBar(cg::Context& context, double firstValue, double secondValue, double highest, double lowest,
    const cg::Rect& rect)
{
    auto faces = threeDBarFaces(firstValue, secondValue, highest, lowest, rect);
    double top = rect.height();
    for (const auto& face : faces) {
        for (auto point : face.points)
            top = std::min(top, point.y);
    }
    // The faces tile the box, sharing their edges: added up in a layer of their own, they meet
    // without the light line that faces painted one over the other leave where an edge falls
    // inside a pixel. The layer is kept to the box and a point around it for its smoothed edges.
    context.saveGState();
    context.clipToRect(cg::Rect { rect.minX(), top, rect.width(), rect.height() - top }.insetBy(-1, -1));
    context.beginTransparencyLayer();
    context.setBlendMode(cg::BlendMode::PlusLighter);
    for (const auto& face : faces) {
        context.beginPath();
        context.addLines(face.points);
        context.closePath();
        context.setFillColor(face.color);
        context.fillPath();
    }
    context.endTransparencyLayer();
    context.restoreGState();
}

void PercentageBarChart::roundedRectangle(cg::Context& context, const cg::Rect& rect, const cg::Color& color)
{
    constexpr double radius = 10;
    context.beginPath();
    context.moveToPoint(rect.minX(), rect.midY());
    context.addArcToPoint(rect.minX(), rect.minY(), rect.midX(), rect.minY(), radius);
    context.addArcToPoint(rect.maxX(), rect.minY(), rect.maxX(), rect.midY(), radius);
    context.addArcToPoint(rect.maxX(), rect.maxY(), rect.midX(), rect.maxY(), radius);
    context.addArcToPoint(rect.minX(), rect.maxY(), rect.minX(), rect.midY(), radius);
    context.closePath();
    context.setFillColor(color);
    context.setStrokeColor(cg::Color::whiteColor());
    context.drawPath(cg::PathDrawingMode::FillStroke);
}
