#pragma once

#include <graphics/Geometry.h>
#include <uikit/View.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Period;

// A small drawing view that plots one value per period (expenses, income or balance) as a line
// with round markers or as a filled area, over a fixed 270-point scale. No screen places it
// yet. Setting a property does not redraw. Main thread.
class LineChart : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<LineChart> initWithFrame(const cg::Rect& frame);
    explicit LineChart(const cg::Rect& frame);

    [[nodiscard]] const std::vector<std::shared_ptr<Period>>& data() const { return m_data; }
    void setData(std::vector<std::shared_ptr<Period>> data) { m_data = std::move(data); }
    [[nodiscard]] std::optional<double> pointDistance() const { return m_pointDistance; }
    void setPointDistance(std::optional<double> distance) { m_pointDistance = distance; }
    // 0 line with markers, 1 filled area.
    [[nodiscard]] int lineChartType() const { return m_lineChartType; }
    void setLineChartType(int type) { m_lineChartType = type; }
    // 0 totalExpenses, 1 totalIncome, 2 balance.
    [[nodiscard]] int lineChartVariable() const { return m_lineChartVariable; }
    void setLineChartVariable(int variable) { m_lineChartVariable = variable; }
    // 0 red, 1 green, 2 yellow.
    [[nodiscard]] int lineChartColor() const { return m_lineChartColor; }
    void setLineChartColor(int color) { m_lineChartColor = color; }
    [[nodiscard]] bool doShowExpenses() const { return m_doShowExpenses; }
    void setDoShowExpenses(bool show) { m_doShowExpenses = show; }
    [[nodiscard]] bool needsRefresh() const { return m_needsRefresh; }

    // The axis maximum: the largest expense or income total rounded up to a multiple of its
    // digit count (1234 gives 1236); 0 when every total is 0.
    [[nodiscard]] double axisTop() const;
    // The plotted points, left to right; none when the axis maximum is 0 (nothing to scale by).
    [[nodiscard]] std::vector<cg::Point> points() const;

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "LineChart"; }

private:
    std::vector<std::shared_ptr<Period>> m_data;
    std::optional<double> m_pointDistance;
    int m_lineChartType { 0 };
    int m_lineChartVariable { 0 };
    int m_lineChartColor { 0 };
    bool m_doShowExpenses { true };
    bool m_needsRefresh { true };
};
