#pragma once

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

// One slice of the labelled pie chart.
class PCPieComponent {
public:
    [[nodiscard]] static std::shared_ptr<PCPieComponent> pieComponentWithTitle(std::string title, float value);
    PCPieComponent(std::string title, float value);

    // "title: <title>\nvalue: <value>\n".
    [[nodiscard]] std::string description() const;

    std::string title;
    float value { 0 };
    cg::Color colour { cg::Color::colorWithRed(0.5, 0.5, 0.5, 1) };
    // Degrees clockwise from 12 o'clock, written when drawn.
    float startDeg { 0 };
    float endDeg { 0 };
};

// A full pie on a white disc with a soft shadow, and beside it in two columns the percentage and
// title of every slice, each joined to its slice by a small arrow. No touches, no animation.
class PCPieChart : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<PCPieChart> create(const cg::Rect& frame);
    explicit PCPieChart(const cg::Rect& frame);

    std::vector<std::shared_ptr<PCPieComponent>> components;
    // 0 lets the chart take the smaller side less two margins on its first drawing.
    int diameter { 0 };
    cg::Font titleFont;
    cg::Font percentageFont;
    bool showArrow { true };
    bool sameColorLabel { false };

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "PCPieChart"; }
};
