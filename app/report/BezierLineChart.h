#pragma once

#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/View.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A transparent view that strokes one smooth curve through a row of values laid out every
// `pointSpacing` points: 0 is the bottom of the plotting band (11 points above the bottom edge),
// 1 its top (15 points below the top edge); values outside 0..1 are drawn outside the band. The
// trend report lays two over its strip of months. No fill, no axes, no animation, no touches.
//
// Only setPoints marks the view for redisplay: the other properties are set before the points.
// The view draws in full-height tiles (View::setDrawsInTiles): drawRect draws only the segments
// that cross the rectangle it is given and takes the gradient's height from it. Main thread.
class BezierLineChart : public ui::View {
public:
    // The position of the first value: half of the report's 70-point column.
    static constexpr int kFirstX = 35;
    static constexpr double kBandTop = 15;
    static constexpr double kBandBottomInset = 11;
    static constexpr double kMaxGradientSide = 1024;

    [[nodiscard]] static std::shared_ptr<BezierLineChart> initWithFrame(const cg::Rect& frame);
    explicit BezierLineChart(const cg::Rect& frame);

    // The values, one per column; nullopt draws nothing, as do fewer than two values. A value
    // that is not a finite number leaves out the segments that touch it.
    [[nodiscard]] const std::optional<std::vector<double>>& points() const { return m_points; }
    void setPoints(std::optional<std::vector<double>> points);

    // Fill type 1 strokes with a vertical gradient of `gradientColors` (top colour first); any
    // other value strokes with `solidColor`.
    void setFillType(int fillType) { m_fillType = fillType; }
    void setLineThickness(double thickness) { m_lineThickness = thickness; }
    [[nodiscard]] const std::vector<cg::Color>& gradientColors() const { return m_gradientColors; }
    void setGradientColors(std::vector<cg::Color> colors) { m_gradientColors = std::move(colors); }
    [[nodiscard]] const cg::Color& solidColor() const { return m_solidColor; }
    void setSolidColor(const cg::Color& color) { m_solidColor = color; }
    [[nodiscard]] int pointSpacing() const { return m_pointSpacing; }
    void setPointSpacing(int spacing) { m_pointSpacing = spacing; }
    // 0 gives straight segments; larger values bow the curve more.
    [[nodiscard]] double smoothValue() const { return m_smoothValue; }
    void setSmoothValue(double value) { m_smoothValue = value; }

    // Where value number `index` stands in a view `height` points high (single precision, as
    // the curve is built).
    [[nodiscard]] cg::Point positionOfValue(std::size_t index, double value, double height) const;

    // The two control points of the segment from `from` to `to` (the control point next to
    // `from` first), given the points before and after it; at the row's ends `previous` equals
    // `from` or `next` equals `to`. Midpoints and lengths are formed from single-precision
    // coordinates, the blend in double precision, the results stored in single precision.
    [[nodiscard]] std::array<cg::Point, 2> controlPoints(cg::Point previous, cg::Point next, cg::Point from, cg::Point to) const;

    // One cubic segment of the curve as drawn.
    struct Segment {
        cg::Point start;
        cg::Point control1;
        cg::Point control2;
        cg::Point end;
    };
    // The segments a view `height` points high strokes within the x range [minX, maxX] (a
    // segment is kept when any part of it, line width included, falls in the range).
    [[nodiscard]] std::vector<Segment> segments(double height, double minX, double maxX) const;

    // An image of `size` (scale 1) filled with a vertical linear gradient of the colours, spread
    // evenly from top to bottom. A side over 1024 points is a programming error
    // (NSInternalInconsistencyException).
    [[nodiscard]] static std::shared_ptr<cg::Image> gradientImageWithColors(const std::vector<cg::Color>& colors, cg::Size size);

    // Fills, in black at alpha 0.7, a rounded box with a 7-point-wide pointer under the middle of
    // its lower edge, standing above the rectangle's top edge (the pointer's tip touches it).
    static void drawSpeechBubble(cg::Context& context, const cg::Rect& frame);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "BezierLineChart"; }

private:
    std::optional<std::vector<double>> m_points;
    std::vector<cg::Color> m_gradientColors;
    cg::Color m_solidColor { cg::Color::blackColor() };
    int m_pointSpacing { 70 };
    double m_lineThickness { 10.0 };
    int m_fillType { 0 };
    double m_smoothValue { 0.3 };
};
