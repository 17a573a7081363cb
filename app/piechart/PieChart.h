#pragma once

#include <piechart/ColorPicker.h>
#include <piechart/PieChartItem.h>
#include <piechart/PieChartLegendView.h>
#include <piechart/PieChartView.h>

#include <uikit/View.h>

#include <memory>
#include <optional>
#include <vector>

// A two-level breakdown as a ring of slices with a legend below: the top level first; a tap on a
// parent slice zooms into its children (the parent ring grows by 2.7 and fades, the child ring
// grows from 0.3 and appears, over 0.5 s), a tap on the child ring or in its hole zooms back. The
// items come from a data source; the chart shares them out (largest first, clockwise from 12
// o'clock) and colours them: harmonising colours for the parents, shades of the parent's hue for
// the children. Laid out at fixed positions for a 250 x 300 frame.
class PieChart : public ui::View, private PieChartViewDelegate {
public:
    static constexpr int kParentViewTag = 101;
    static constexpr int kDetailViewTag = 102;

    [[nodiscard]] static std::shared_ptr<PieChart> create(const cg::Rect& frame);
    explicit PieChart(const cg::Rect& frame);

    // Not owned; setting it fills the chart with the top level at once.
    void setDatasource(PieChartDatasource* datasource);
    [[nodiscard]] PieChartDatasource* datasource() const { return m_datasource; }
    // Not owned.
    void setDelegate(PieChartDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] PieChartDelegate* delegate() const { return m_delegate; }

    // Empties both rings and the legend and fetches the top level again.
    void refreshPieChart();
    // Fetches the items under `parent` (null: the top level), shares and colours them and shows them.
    void populatePieChart(const std::shared_ptr<PieChartItem>& parent, bool isParent);
    // Shows the fetched level with the zoom.
    void toggleParentChild(bool showParents, const std::shared_ptr<PieChartItem>& parent);

    [[nodiscard]] const std::shared_ptr<PieChartView>& pieChartParentView() const { return m_parentView; }
    [[nodiscard]] const std::shared_ptr<PieChartView>& pieChartDetailView() const { return m_detailView; }
    [[nodiscard]] const std::shared_ptr<PieChartLegendView>& pieChartLegendView() const { return m_legendView; }
    [[nodiscard]] const std::optional<std::vector<std::shared_ptr<PieChartItem>>>& pieChartItems() const { return m_items; }
    [[nodiscard]] const std::optional<std::vector<std::shared_ptr<PieChartItem>>>& pieChartDetailItems() const { return m_detailItems; }

    [[nodiscard]] std::string className() const override { return "PieChart"; }

private:
    void pieChartViewSelectedItem(PieChartView& view, const std::shared_ptr<PieChartItem>& item) override;
    void pieChartViewHoverItem(PieChartView& view, const std::shared_ptr<PieChartItem>& item) override;

    std::shared_ptr<PieChartView> m_parentView;
    std::shared_ptr<PieChartView> m_detailView;
    std::shared_ptr<PieChartLegendView> m_legendView;
    ColorPicker m_colorPicker;
    std::optional<std::vector<std::shared_ptr<PieChartItem>>> m_items;
    std::optional<std::vector<std::shared_ptr<PieChartItem>>> m_detailItems;
    PieChartDatasource* m_datasource { nullptr };
    PieChartDelegate* m_delegate { nullptr };
};
