#pragma once

#include <piechart/PieChartItem.h>

#include <uikit/Label.h>
#include <uikit/ScrollView.h>
#include <uikit/View.h>

#include <memory>
#include <vector>

// The legend under the ring: one row per item (swatch, title, percentage) in two columns, the
// first holding the extra row of an odd count; it scrolls only when the rows are taller than it.
// A heading with the parent's title stands above the rows while a parent is set. While a finger
// rests on a slice every other row is dimmed.
class PieChartLegendView : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<PieChartLegendView> create(const cg::Rect& frame);
    explicit PieChartLegendView(const cg::Rect& frame);

    void setPieItems(std::vector<std::shared_ptr<PieChartItem>> items);
    [[nodiscard]] const std::vector<std::shared_ptr<PieChartItem>>& pieItems() const { return m_pieItems; }
    void clearPieItems();
    void setParentPieChartItem(std::shared_ptr<PieChartItem> item);
    [[nodiscard]] const std::shared_ptr<PieChartItem>& parentPieChartItem() const { return m_parentPieChartItem; }
    void toggleParentLabel(bool show);
    void generateChart();
    // Dims every row but the item's (scrolled into view); null restores all rows.
    void selectLegendItem(const std::shared_ptr<PieChartItem>& item);

    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& legendScrollView() const { return m_legendScrollView; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& legendParentLabel() const { return m_legendParentLabel; }
    // The rows in item order (row i's tag is i).
    [[nodiscard]] const std::vector<std::shared_ptr<ui::View>>& rows() const { return m_rows; }

    [[nodiscard]] std::string className() const override { return "PieChartLegendView"; }

private:
    std::vector<std::shared_ptr<PieChartItem>> m_pieItems;
    std::shared_ptr<PieChartItem> m_parentPieChartItem;
    std::shared_ptr<ui::ScrollView> m_legendScrollView;
    std::shared_ptr<ui::Label> m_legendParentLabel;
    std::vector<std::shared_ptr<ui::View>> m_rows;
};
