#pragma once

#include <report/PeriodLabelDelegate.h>

#include <graphics/Color.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

class Period;

namespace ui {
class Button;
}

// The bottom layer of the trend report's scrolling strip: one full-height tappable column per
// period (its start as a small grey label, the year in black on the first column of each year),
// 1-point separators between columns and seven grid lines across the strip on which the report's
// scale lines up. A tap highlights the column (0.2 s) and tells the delegate; a tap on the
// highlighted column asks the delegate to hide the selection and leaves the highlight to it.
// Main thread. The delegate is not owned.
class PeriodLabel : public ui::View {
public:
    static constexpr double kHighlightSeconds = 0.2;

    [[nodiscard]] static std::shared_ptr<PeriodLabel> initWithFrame(const cg::Rect& frame);
    explicit PeriodLabel(const cg::Rect& frame);

    // Sizes of a column in points; set them before the chart data, which builds the columns.
    [[nodiscard]] int barWidth() const { return m_barWidth; }
    void setBarWidth(int width) { m_barWidth = width; }
    [[nodiscard]] int barHeight() const { return m_barHeight; }
    void setBarHeight(int height) { m_barHeight = height; }

    [[nodiscard]] const std::vector<std::shared_ptr<Period>>& chartData() const { return m_chartData; }
    // Stores the periods (one column each, left to right) and rebuilds the strip.
    void setChartData(std::vector<std::shared_ptr<Period>> periods);

    [[nodiscard]] std::weak_ptr<PeriodLabelDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<PeriodLabelDelegate> delegate) { m_delegate = std::move(delegate); }

    // Rebuilds every subview from the chart data. The highlighted column is kept as it was.
    void refreshGrid();
    // Fades the highlight out over 0.2 s; afterwards no column is highlighted.
    void clearSelection();
    // Action of every column on touch-up inside.
    void pressedPeriod(const std::shared_ptr<ui::Button>& button);

    // The highlighted column, or null.
    [[nodiscard]] const std::shared_ptr<ui::Button>& btnCurrentSelected() const { return m_btnCurrentSelected; }
    // The columns, left to right.
    [[nodiscard]] std::vector<std::shared_ptr<ui::Button>> columns() const;

    [[nodiscard]] std::string className() const override { return "PeriodLabel"; }

    static cg::Color highlightColor() { return cg::Color::colorWithWhite(0.9, 1); }
    static cg::Color separatorColor() { return cg::Color::colorWithWhite(0.9, 0.2); }
    static cg::Color strongGridColor() { return cg::Color::colorWithWhite(0.8, 1); }
    static cg::Color lightGridColor() { return cg::Color::colorWithWhite(0.95, 1); }

private:
    std::vector<std::shared_ptr<Period>> m_chartData;
    int m_barWidth { 0 };
    int m_barHeight { 0 };
    std::shared_ptr<ui::Button> m_btnCurrentSelected;
    std::weak_ptr<PeriodLabelDelegate> m_delegate;
};
