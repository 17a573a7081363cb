#pragma once

#include <foundation/Value.h>

#include <map>
#include <memory>
#include <string>

class PieChart;
class PieChartView;

// A colour of the pie chart: four components from 0 to 1.
struct PieChartItemColor {
    float red { 0 };
    float green { 0 };
    float blue { 0 };
    float alpha { 0 };
};

inline PieChartItemColor PieChartItemColorMake(float red, float green, float blue, float alpha) { return { red, green, blue, alpha }; }

// One slice of the two-level pie chart. The data source makes it and sets title, value and user
// information; the chart sets its share and colour; the drawing view records the angles it was
// last drawn at. Shared between the chart, its views and its legend, and compared by identity.
class PieChartItem {
public:
    [[nodiscard]] static std::shared_ptr<PieChartItem> create() { return std::make_shared<PieChartItem>(); }

    std::string title;
    float value { 0 };
    // Free for the data source.
    std::map<std::string, ns::Value> userInfo;
    // value / the sum of the values of its level.
    float part { 0 };
    PieChartItemColor color;
    // Where on the colour wheel (radians) the colour was picked; the children's shades use it.
    float colorAngle { 0 };
    // Degrees in view coordinates (0 at 3 o'clock, growing clockwise), as last drawn.
    float startAngle { 0 };
    float endAngle { 0 };
};

// What feeds the chart: the number of items under a parent (null for the top level) and each
// item. Never owned by the chart.
class PieChartDatasource {
public:
    virtual ~PieChartDatasource() = default;
    [[nodiscard]] virtual int numberOfPieChartItems(const std::shared_ptr<PieChartItem>& parent) = 0;
    [[nodiscard]] virtual std::shared_ptr<PieChartItem> pieChartItemForIndex(int index, const std::shared_ptr<PieChartItem>& parent) = 0;
};

// Told which item is under the finger (null when none). Never owned by the chart.
class PieChartDelegate {
public:
    virtual ~PieChartDelegate() = default;
    virtual void pieChartHoverItem(PieChart& chart, const std::shared_ptr<PieChartItem>& item) = 0;
};

// What a drawing view reports to its chart. Never owned by the view.
class PieChartViewDelegate {
public:
    virtual ~PieChartViewDelegate() = default;
    virtual void pieChartViewSelectedItem(PieChartView& view, const std::shared_ptr<PieChartItem>& item) = 0;
    virtual void pieChartViewHoverItem(PieChartView& view, const std::shared_ptr<PieChartItem>& item) = 0;
};
