#pragma once

#include <report/ChartDetailDelegate.h>
#include <report/FigureView.h>

#include <foundation/NumberFormatter.h>
#include <piechart/PieChart.h>
#include <uikit/ScrollViewDelegate.h>
#include <uikit/View.h>

#include <memory>
#include <string>

class Period;

namespace ui {
class ActivityIndicatorView;
class PageControl;
class ScrollView;
} // namespace ui

// The trend report's detail panel of one period (250 x 300): two pages side by side that the
// user swipes or picks with two dots, the first with five figure tiles (expenses, income,
// balance, expenses and income per day, each with its change against the previous period), the
// second with the period's expenses as a two-level pie chart. While the report computes a
// period on a worker the pages fade out and a spinner turns. Main thread. The delegate is not
// owned; the panel is its pie chart's data source and delegate and clears both when it goes.
//
// Loading. The report computes each tapped period on a worker; which answer is the newest is its
// task slot's business, the panel only shows the state: beginLoading() when a column is tapped,
// showLoadedPeriods() with the newest answer, endLoading() when the panel closes first. The
// loading state sets absolute positions (pages at alpha 0 and the dots 20 points lower, or alpha 1
// and the dots at y 280), so no sequence of calls can leave the dots out of place.
class ChartDetailView : public ui::View, public ui::ScrollViewDelegate, public PieChartDatasource, public PieChartDelegate {
public:
    static constexpr double kPageControlY = 280;
    static constexpr double kPageControlHeight = 15;
    // How far the dots drop out of the way while loading.
    static constexpr double kLoadingDrop = 20;

    [[nodiscard]] static std::shared_ptr<ChartDetailView> initWithFrame(const cg::Rect& frame);
    explicit ChartDetailView(const cg::Rect& frame);
    ~ChartDetailView() override;

    [[nodiscard]] const std::shared_ptr<Period>& selectedPeriod() const { return m_selectedPeriod; }
    // Stores the period; nothing is redrawn until refreshData.
    void setSelectedPeriod(std::shared_ptr<Period> period) { m_selectedPeriod = std::move(period); }
    [[nodiscard]] const std::shared_ptr<Period>& previousPeriod() const { return m_previousPeriod; }
    void setPreviousPeriod(std::shared_ptr<Period> period) { m_previousPeriod = std::move(period); }

    [[nodiscard]] std::weak_ptr<ChartDetailDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<ChartDetailDelegate> delegate) { m_delegate = std::move(delegate); }

    // Shows the stored periods: the tiles' amounts and changes, and the pie chart at its parent
    // level. The page in view stays.
    void refreshData();
    // true: the loading state (spinner, pages faded out, dots lowered); false: the pages.
    void toggleProgress(bool loading);
    [[nodiscard]] bool isLoading() const { return m_loading; }

    // See "Loading" above.
    void beginLoading() { toggleProgress(true); }
    // Shows the periods and ends the loading state.
    void showLoadedPeriods(std::shared_ptr<Period> selected, std::shared_ptr<Period> previous);
    // Ends the loading state, if on, without new figures.
    void endLoading();

    // Action of the page control: scrolls to its page.
    void changePage();
    // Asks the delegate to close the panel. No control of the panel is wired to it.
    void closeDetailView();

    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& detailContentContainer() const { return m_detailContentContainer; }
    [[nodiscard]] const std::shared_ptr<ui::PageControl>& detailPageControl() const { return m_detailPageControl; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& progressView() const { return m_progressView; }
    [[nodiscard]] const std::shared_ptr<PieChart>& pieChart() const { return m_pieChart; }
    [[nodiscard]] const std::shared_ptr<FigureView>& figExpense() const { return m_figExpense; }
    [[nodiscard]] const std::shared_ptr<FigureView>& figIncome() const { return m_figIncome; }
    [[nodiscard]] const std::shared_ptr<FigureView>& figBalance() const { return m_figBalance; }
    [[nodiscard]] const std::shared_ptr<FigureView>& figAvgExpensePerDay() const { return m_figAvgExpensePerDay; }
    [[nodiscard]] const std::shared_ptr<FigureView>& figAvgIncomePerDay() const { return m_figAvgIncomePerDay; }

    [[nodiscard]] std::string className() const override { return "ChartDetailView"; }

    // ScrollViewDelegate, for the pages.
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

    // PieChartDatasource: the selected period's category breakdown, parents first.
    int numberOfPieChartItems(const std::shared_ptr<PieChartItem>& parent) override;
    std::shared_ptr<PieChartItem> pieChartItemForIndex(int index, const std::shared_ptr<PieChartItem>& parent) override;
    // PieChartDelegate: no paging while a slice is under the finger.
    void pieChartHoverItem(PieChart& chart, const std::shared_ptr<PieChartItem>& item) override;

private:
    void configureFormatter();
    [[nodiscard]] std::string formatAmount(std::optional<double> value) const;

    std::shared_ptr<ui::ScrollView> m_detailContentContainer;
    std::shared_ptr<ui::PageControl> m_detailPageControl;
    std::shared_ptr<ui::ActivityIndicatorView> m_progressView;
    ns::NumberFormatter m_currencyFormatter;
    std::shared_ptr<Period> m_selectedPeriod;
    std::shared_ptr<Period> m_previousPeriod;
    std::shared_ptr<FigureView> m_figExpense;
    std::shared_ptr<FigureView> m_figIncome;
    std::shared_ptr<FigureView> m_figBalance;
    std::shared_ptr<FigureView> m_figAvgExpensePerDay;
    std::shared_ptr<FigureView> m_figAvgIncomePerDay;
    std::shared_ptr<PieChart> m_pieChart;
    std::weak_ptr<ChartDetailDelegate> m_delegate;
    bool m_pageControlUsed { false };
    bool m_loading { false };
    // The newest ticket handed out, and whether it still waits for its answer.
};
