#pragma once

#include <report/ChartDetailDelegate.h>
#include <report/PeriodLabelDelegate.h>
#include <report/ReportData.h>
#include <shell/LandscapeReport.h>

#include <foundation/BackgroundTask.h>
#include <foundation/NotificationCenter.h>
#include <graphics/Color.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class BezierLineChart;
class ChartDetailView;
class Period;
class PercentageBarChart;
class PeriodLabel;
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class ScrollView;
class TextView;
class View;
} // namespace ui

// The landscape trend report: made by the application delegate each time the phone is turned to
// landscape and let go when it is turned back. It turns its own view by a quarter turn, loads the
// accounting-month periods on a worker thread, then shows a horizontally scrolling strip of
// 70-point month columns with the income and expense curves (or the bars), a fixed scale of
// three amounts, and a panel with one month's figures that slides in from the right. Main
// thread; the period list and each tapped month are computed on threads of their own.
//
// Coordinates below are those of the turned view: 500 x 320 bounds, of which x 0..480 shows (the
// status bar covers the top 20 points).
//
// Design
//  States: Loading (spinner, empty strip) -> Charted (curves or bars; periods held) or NoData
//  (only the box saying there is too little data). In Charted the panel is Closed, Loading (a
//  column is highlighted and its figures are being computed) or Shown.
//  Detail requests: each tap on a column takes a load ticket from the panel (which supersedes the
//  earlier ones; closing the panel voids them all) and computes the month on a worker. Only the
//  answer of the newest ticket is shown and taken into the list, so answers that come late or out
//  of order never overwrite the highlighted column's figures, and the loading state ends once. A
//  worker computes fresh Period objects; the main thread swaps them into the list by the column's
//  index (report::applyDetail), so no Period that the main thread holds is written by a worker.
//  Lifetime: the shell owns the report. A worker keeps the report alive only until its answer has
//  been delivered on the main thread; the views' delegates point back without owning.
class ReportViewController : public LandscapeReport, public PeriodLabelDelegate, public ChartDetailDelegate {
public:
    [[nodiscard]] static std::shared_ptr<ReportViewController> create();
    ReportViewController();
    ~ReportViewController() override;

    // Makes this class the shell's landscape report.
    static void installReportFactory();

    // LandscapeReport
    void start(int orientation) override;
    void stop() override;

    void viewDidLoad() override;
    void resignActive();
    void insufficientData();

    // The chart (main thread). `periods` is nullopt or empty when there is nothing to show.
    void generateChart(std::optional<std::vector<std::shared_ptr<Period>>> periods);
    // The info button: swaps the curves and the bars.
    void toggleCharts();
    // Moves the strip, the right shade, the scale and the panel for an open or closed panel; the
    // caller wraps it in an animation.
    void toggleDetail(bool show);

    // The detail of the column at `index`: opens the panel when closed and computes the month and
    // the one before on a worker thread.
    void showDetail(std::size_t index);

    // PeriodLabelDelegate: a column chosen (the column's tag is its index), the highlighted one
    // tapped again.
    void periodLabelSelected(const std::shared_ptr<Period>& period, const std::shared_ptr<ui::Button>& button) override;
    void periodLabelHideSelection() override;
    // ChartDetailDelegate: closes the panel.
    void chartDetailViewClose() override;

    // For tests and the driver.
    [[nodiscard]] const std::vector<std::shared_ptr<Period>>& arrPeriods() const { return m_arrPeriods; }
    [[nodiscard]] bool isDetailVisible() const { return m_isDetailVisible; }
    [[nodiscard]] bool isDetailLoading() const;
    [[nodiscard]] const std::shared_ptr<ui::View>& chartContainer() const { return m_chartContainer; }
    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& periodContainer() const { return m_periodContainer; }
    [[nodiscard]] const std::shared_ptr<PercentageBarChart>& percentageChart() const { return m_percentageChart; }
    [[nodiscard]] const std::shared_ptr<PeriodLabel>& periodLabels() const { return m_periodLabels; }
    [[nodiscard]] const std::shared_ptr<BezierLineChart>& bezierExpenseChart() const { return m_bezierExpenseChart; }
    [[nodiscard]] const std::shared_ptr<BezierLineChart>& bezierIncomeChart() const { return m_bezierIncomeChart; }
    [[nodiscard]] const std::shared_ptr<ChartDetailView>& chartDetailView() const { return m_chartDetailView; }
    [[nodiscard]] const std::shared_ptr<ui::View>& bezierLabels() const { return m_bezierLabels; }
    [[nodiscard]] const std::shared_ptr<ui::View>& errorView() const { return m_errorView; }
    [[nodiscard]] const std::shared_ptr<ui::TextView>& errorTextView() const { return m_errorTextView; }
    [[nodiscard]] const std::shared_ptr<ui::Button>& infoButton() const { return m_infoButton; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& preloader() const { return m_preloader; }

private:
    [[nodiscard]] std::shared_ptr<ReportViewController> self();
    void turnView(int orientation);
    void layoutChartArea(double height);
    void makeErrorView(double width, double height);
    void collectData();
    void addScale(double highest);
    [[nodiscard]] std::shared_ptr<BezierLineChart> makeCurve(report::PointType type, const cg::Color& color, double width) const;
    void collectDataForPeriod(const report::DetailRequest& request);
    void displayDetail(const report::DetailResult& result);

    std::shared_ptr<ui::ActivityIndicatorView> m_preloader;
    std::shared_ptr<PercentageBarChart> m_percentageChart;
    std::shared_ptr<PeriodLabel> m_periodLabels;
    std::shared_ptr<BezierLineChart> m_bezierIncomeChart;
    std::shared_ptr<BezierLineChart> m_bezierExpenseChart;
    std::shared_ptr<ui::View> m_bezierLabels;
    std::vector<std::shared_ptr<Period>> m_arrPeriods;
    std::shared_ptr<ui::View> m_chartContainer;
    std::shared_ptr<ui::ScrollView> m_periodContainer;
    std::shared_ptr<ui::ImageView> m_shadeLeftView;
    std::shared_ptr<ui::ImageView> m_shadeRightView;
    std::shared_ptr<ChartDetailView> m_chartDetailView;
    std::shared_ptr<ui::Button> m_infoButton;
    std::shared_ptr<ui::View> m_errorView;
    std::shared_ptr<ui::TextView> m_errorTextView;
    bool m_isDetailVisible { false };
    bool m_loading { false };
    ns::NotificationCenter::Token m_resignActiveToken;
    // The newest tapped column's figures (see ChartDetailView's "Loading").
    ns::TaskSlot<ReportViewController> m_detailLoad;
};
