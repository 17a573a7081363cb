#pragma once

#include <piechart/PieChartItem.h>

#include <uikit/ImageView.h>
#include <uikit/View.h>

#include <memory>
#include <vector>

// One level of the pie chart as a ring: a dark ring with a soft shadow behind, the slices over it
// clockwise from 12 o'clock, a percentage label beside every slice of 9 degrees or more, and a
// shade darkening the ring's upper part. A finger on a slice darkens it and reports it as hovered;
// lifting the finger reports the hovered slice as selected (a child view reports null, the way
// back to the parents, also for a tap in its hole).
//
// Angles are degrees in view coordinates: 0 at 3 o'clock, -90 at 12 o'clock, growing clockwise.
// The radius, hole and centre are fixed when the view is made.
class PieChartView : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<PieChartView> create(const cg::Rect& frame);
    explicit PieChartView(const cg::Rect& frame);

    void setPieItems(std::vector<std::shared_ptr<PieChartItem>> items);
    void clearPieItems();
    [[nodiscard]] const std::vector<std::shared_ptr<PieChartItem>>& pieItems() const { return m_pieItems; }
    void setGradientFillStart(float start, float end);
    void setShadowColor(PieChartItemColor color);

    [[nodiscard]] bool showShade() const { return m_showShade; }
    void setShowShade(bool show) { m_showShade = show; }
    [[nodiscard]] bool showLegend() const { return m_showLegend; }
    void setShowLegend(bool show) { m_showLegend = show; }
    [[nodiscard]] bool isParent() const { return m_isParent; }
    void setIsParent(bool parent) { m_isParent = parent; }
    // Not owned.
    void setDelegate(PieChartViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] PieChartViewDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] double radius() const { return m_radius; }
    [[nodiscard]] double innerRadius() const { return m_innerRadius; }
    [[nodiscard]] cg::Point centerPoint() const { return m_centerPoint; }
    [[nodiscard]] const std::shared_ptr<PieChartItem>& currentSelectedItem() const { return m_currentSelectedItem; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& selectedSegmentView() const { return m_selectedSegmentView; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

    // The finger at a point: hovers the slice there (within 20 points beyond the rim, not in the
    // hole), or leaves the current one when the point is off the ring.
    void trackTouchAt(cg::Point point);
    // The finger lifted at a point: reports the hovered slice as selected, or (child view) a tap
    // in the hole as null.
    void clearSelectedItem(cg::Point point);

    // The clockwise angle from 12 o'clock of the point around the centre, 0 to 360 degrees.
    [[nodiscard]] static float angle(cg::Point center, cg::Point point);
    [[nodiscard]] static bool isWithinRadius(float minimum, float maximum, cg::Point point, cg::Point center);

    [[nodiscard]] std::string className() const override { return "PieChartView"; }

private:
    void informDelegateOfSelectedItem(const std::shared_ptr<PieChartItem>& item);
    void informDelegateOfHover();
    [[nodiscard]] std::shared_ptr<cg::Image> createSegmentSelection(const PieChartItem& item) const;
    [[nodiscard]] cg::Point truncatedCenter() const;

    std::vector<std::shared_ptr<PieChartItem>> m_pieItems;
    double m_radius { 0 };
    double m_innerRadius { 0 };
    cg::Point m_centerPoint;
    PieChartItemColor m_shadowColor { 0, 0, 0, 1 };
    float m_gradientStart { 0.1f };
    float m_gradientEnd { 1.0f };
    bool m_showShade { true };
    bool m_showLegend { true };
    bool m_isParent { true };
    PieChartViewDelegate* m_delegate { nullptr };
    std::shared_ptr<PieChartItem> m_currentSelectedItem;
    std::shared_ptr<ui::ImageView> m_selectedSegmentView;
};
