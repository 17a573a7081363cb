#include "BezierLineChart.h"

#include <foundation/Exception.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBubbleCornerRadius = 5;
constexpr double kPointerWidth = 7;
constexpr double kPointerHeight = 5;
constexpr double kGradientTileWidth = 10;

// Half a sum of two single-precision coordinates, the sum rounded to single precision first.
double midpoint(float a, float b)
{
    const float sum = a + b;
    return static_cast<double>(sum) / 2.0;
}

// The distance between two single-precision points: the squares summed in single precision,
// the root taken in double.
double distance(cg::Point a, cg::Point b)
{
    const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
    const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
    const float squares = dx * dx + dy * dy;
    return std::sqrt(static_cast<double>(squares));
}

// a / (a + b), or 0 where both lengths are 0 (neighbouring points on top of each other, which
// only a spacing of 0 gives): the blend point then stays on the first midpoint.
double ratio(double a, double b)
{
    const double sum = a + b;
    return sum > 0 ? a / sum : 0;
}

cg::Point singlePrecision(double x, double y) { return { static_cast<float>(x), static_cast<float>(y) }; }

bool isFinite(cg::Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

} // namespace

std::shared_ptr<BezierLineChart> BezierLineChart::initWithFrame(const cg::Rect& frame) { return std::make_shared<BezierLineChart>(frame); }

BezierLineChart::BezierLineChart(const cg::Rect& frame)
    : View(frame)
    , m_gradientColors { cg::Color::colorWithRed(1.0, 0.8, 0.8, 1), cg::Color::colorWithRed(1.0, 0.0, 0.0, 1) }
{
    setBackgroundColor(cg::Color::clearColor());
    setUserInteractionEnabled(false);
    // A strip of many months is far wider than what shows; drawRect reads the rectangle it is
    // given, so the view can be drawn in columns where it shows.
    setDrawsInTiles(true);
}

void BezierLineChart::setPoints(std::optional<std::vector<double>> points)
{
    m_points = std::move(points);
    setNeedsDisplay();
}

cg::Point BezierLineChart::positionOfValue(std::size_t index, double value, double height) const
{
    // The column offset is a whole number of points, as the columns are.
    const long long x = kFirstX + static_cast<long long>(index) * m_pointSpacing;
    const double y = kBandTop + (height - (kBandTop + kBandBottomInset)) * (1 - value);
    return singlePrecision(static_cast<double>(x), y);
}

std::array<cg::Point, 2> BezierLineChart::controlPoints(cg::Point previous, cg::Point next, cg::Point from, cg::Point to) const
{
    const auto fx = [](cg::Point p) { return static_cast<float>(p.x); };
    const auto fy = [](cg::Point p) { return static_cast<float>(p.y); };
    const double c1x = midpoint(fx(previous), fx(from)), c1y = midpoint(fy(previous), fy(from));
    const double c2x = midpoint(fx(from), fx(to)), c2y = midpoint(fy(from), fy(to));
    const double c3x = midpoint(fx(to), fx(next)), c3y = midpoint(fy(to), fy(next));

    const double l1 = distance(previous, from);
    const double l2 = distance(from, to);
    const double l3 = distance(to, next);
    const double k1 = ratio(l1, l2);
    const double k2 = ratio(l2, l3);

    const double m1x = c1x + (c2x - c1x) * k1, m1y = c1y + (c2y - c1y) * k1;
    const double m2x = c2x + (c3x - c2x) * k2, m2y = c2y + (c3y - c2y) * k2;

    const double s = m_smoothValue;
    const double first_x = m1x + (c2x - m1x) * s + fx(from) - m1x;
    const double first_y = m1y + (c2y - m1y) * s + fy(from) - m1y;
    const double second_x = m2x + (c2x - m2x) * s + fx(to) - m2x;
    const double second_y = m2y + (c2y - m2y) * s + fy(to) - m2y;
    return { singlePrecision(first_x, first_y), singlePrecision(second_x, second_y) };
}

std::vector<BezierLineChart::Segment> BezierLineChart::segments(double height, double minX, double maxX) const
{
    std::vector<Segment> result;
    if (!m_points || m_points->size() < 2)
        return result;
    const auto& values = *m_points;
    const std::size_t count = values.size();
    const auto at = [&](std::size_t i) { return positionOfValue(i, values[i], height); };
    // The stroke reaches half its width beyond the path, and anti-aliasing one point more.
    const double reach = std::abs(m_lineThickness) / 2 + 1;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const cg::Point previous = at(i > 0 ? i - 1 : 0);
        const cg::Point start = at(i);
        const cg::Point end = at(i + 1);
        const cg::Point next = at(std::min(i + 2, count - 1));
        // The control points lie between the segment's ends in x, so the ends bound it.
        const double left = std::min(start.x, end.x) - reach;
        const double right = std::max(start.x, end.x) + reach;
        if (right < minX || left > maxX)
            continue;
        const auto control = controlPoints(previous, next, start, end);
        const Segment segment { start, control[0], control[1], end };
        // A value that is not a number (0 / 0 upstream) must not reach the drawing: its
        // segments are left out and the rest of the curve stands.
        if (!isFinite(segment.start) || !isFinite(segment.control1) || !isFinite(segment.control2) || !isFinite(segment.end))
            continue;
        result.push_back(segment);
    }
    return result;
}

std::shared_ptr<cg::Image> BezierLineChart::gradientImageWithColors(const std::vector<cg::Color>& colors, cg::Size size)
{
    if (size.width > kMaxGradientSide || size.height > kMaxGradientSide)
        throw ns::Exception(ns::Exception::kInternalInconsistencyException,
            "Label dimensions should not exceed 1024 on any axis. Could work, but results might be unexpected");
    auto imageContext = cg::ImageContext::begin(size, false, 1);
    auto gradient = cg::Gradient::create(colors);
    imageContext->context().drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

void BezierLineChart::drawSpeechBubble(cg::Context& context, const cg::Rect& frame)
{
    const double pointerTipY = frame.minY();
    const double boxBottom = pointerTipY - kPointerHeight;
    const cg::Rect box { frame.minX(), boxBottom - frame.height(), frame.width(), frame.height() };
    const double middle = frame.midX();

    context.saveGState();
    context.setFillColor(cg::Color::colorWithWhite(0, 0.7));
    context.setLineWidth(1);
    context.setLineJoin(cg::LineJoin::Round);
    context.beginPath();
    context.addRoundedRect(box, kBubbleCornerRadius);
    context.moveToPoint(middle - kPointerWidth / 2, boxBottom);
    context.addLineToPoint(middle, pointerTipY);
    context.addLineToPoint(middle + kPointerWidth / 2, boxBottom);
    context.closePath();
    context.fillPath();
    context.restoreGState();
}

void BezierLineChart::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // No curve anywhere: the base tells the layer to keep no image at all.
    if (!m_points || m_points->size() < 2) {
        View::drawRect(context, rect);
        return;
    }
    const auto drawn = segments(frame().height(), rect.minX(), rect.maxX());
    if (drawn.empty())
        return;

    context.setFillColor(cg::Color::blackColor());
    context.setStrokeColor(cg::Color::blackColor());
    if (m_fillType == 1) {
        // The gradient runs over the height of the rectangle being drawn (the whole height when
        // the view is drawn whole or in full-height tiles) and repeats sideways. A rectangle
        // taller than the gradient can be keeps the black stroke.
        const cg::Size tile { kGradientTileWidth, rect.height() };
        if (tile.height > 0 && tile.height <= kMaxGradientSide) {
            const auto pattern = cg::Color::colorWithPatternImage(gradientImageWithColors(m_gradientColors, tile));
            context.setFillColor(pattern);
            context.setStrokeColor(pattern);
        }
    } else {
        context.setFillColor(m_solidColor);
        context.setStrokeColor(m_solidColor);
    }
    context.setLineWidth(static_cast<float>(m_lineThickness));
    context.setLineCap(cg::LineCap::Round);
    context.setShouldAntialias(true);

    context.beginPath();
    for (const auto& segment : drawn) {
        context.moveToPoint(segment.start.x, segment.start.y);
        context.addCurveToPoint(segment.control1.x, segment.control1.y, segment.control2.x, segment.control2.y, segment.end.x,
            segment.end.y);
    }
    context.strokePath();
}
