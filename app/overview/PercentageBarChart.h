#pragma once

#include <graphics/Color.h>
#include <graphics/Geometry.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

// The trend report's bar view: one pseudo-3-D box per period standing on the view's bottom line,
// a green lower block for the first value (income) under a red upper block for the second
// (expenses), the whole box as high as the period's total relative to the largest total. No
// interaction and no animation; setting a property does not redraw (the user sets everything
// before the view is first shown). Main thread.
//
// The drawing is planned purely (barRects, threeDBarFaces) and then filled, so the geometry can
// be checked without pixels.
class PercentageBarChart : public ui::View {
public:
    // One period: [first value, second value]; an empty entry counts as [0, 0].
    using Entry = std::vector<double>;

    // One filled face of a box: a closed polygon in the view's coordinates.
    struct Face {
        std::vector<cg::Point> points;
        cg::Color color;
    };

    // Where one bar is drawn: its slot (counting every entry, drawn or not) and its rect.
    struct BarRect {
        int slot { 0 };
        cg::Rect rect;
        double firstValue { 0 };
        double secondValue { 0 };
    };

    [[nodiscard]] static std::shared_ptr<PercentageBarChart> initWithFrame(const cg::Rect& frame);
    explicit PercentageBarChart(const cg::Rect& frame);

    [[nodiscard]] int barSpacing() const { return m_barSpacing; }
    void setBarSpacing(int spacing) { m_barSpacing = spacing; }
    [[nodiscard]] double barThickness() const { return m_barThickness; }
    void setBarThickness(double thickness) { m_barThickness = thickness; }
    [[nodiscard]] const std::vector<Entry>& bars() const { return m_bars; }
    void setBars(std::vector<Entry> bars) { m_bars = std::move(bars); }
    // Kept for the chart's user; the drawing does not read them.
    [[nodiscard]] const std::vector<cg::Color>& barColors() const { return m_barColors; }
    void setBarColors(std::vector<cg::Color> colors) { m_barColors = std::move(colors); }
    [[nodiscard]] int barComponents() const { return m_barComponents; }
    void setBarComponents(int components) { m_barComponents = components; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "PercentageBarChart"; }

    // The bars drawn in a view `height` points high, left to right: totals of 0 or less, and
    // every bar when the largest total is 0, are left out (their slots stay empty).
    [[nodiscard]] std::vector<BarRect> barRects(double height) const;
    // The faces of one box in the order they are filled. The rect's y is not used: every box
    // stands on the line y = the rect's height. `lowest` does not affect the drawing.
    [[nodiscard]] static std::vector<Face> threeDBarFaces(double firstValue, double secondValue, double highest, double lowest,
        const cg::Rect& rect);
    static void threeDBar(cg::Context& context, double firstValue, double secondValue, double highest, double lowest, const cg::Rect& rect);
    // A rounded rectangle of corner radius 10, filled with the colour and stroked in white. No
    // drawing of the chart uses it.
    static void roundedRectangle(cg::Context& context, const cg::Rect& rect, const cg::Color& color);

private:
    // The largest total (or 0) and the smallest total (or 0) of the non-empty entries.
    struct Extremes {
        double highest { 0 };
        double lowest { 0 };
    };
    [[nodiscard]] Extremes extremes() const;

    int m_barSpacing { 70 };
    double m_barThickness { 35.0 };
    std::vector<Entry> m_bars;
    std::vector<cg::Color> m_barColors;
    int m_barComponents { 0 };
};
