#include "ReportViewTest.h"

#include <report/ChartDetailView.h>

#include <uikit/ActivityIndicatorView.h>
#include <uikit/Label.h>
#include <uikit/PageControl.h>
#include <uikit/ScrollView.h>

#include <gtest/gtest.h>

namespace {

using namespace report_test;

// Amount texts with ordinary spaces in place of the formatter's no-break spaces.
std::string plain(std::string text)
{
    for (const char* space : { "\u00A0", "\u202F" })
        for (std::size_t at = text.find(space); at != std::string::npos; at = text.find(space))
            text.replace(at, std::string(space).size(), " ");
    return text;
}

std::shared_ptr<Period> period(std::optional<double> expenses, std::optional<double> income, std::optional<double> balance, int days,
    std::vector<Period::CategoryData> categories = {})
{
    auto p = Period::create();
    p->setTotalExpenses(expenses);
    p->setTotalIncome(income);
    p->setBalance(balance);
    if (expenses)
        p->setAverageExpensePerDay(*expenses / days);
    if (income)
        p->setAverageIncomePerDay(*income / days);
    p->setCategoryData(std::move(categories));
    return p;
}

// The March and April of the report's walk: March had groceries for 400 and a transfer,
// April groceries for 200 and a salary of 1000.
std::shared_ptr<Period> march() { return period(400, 0, -400, 31, { { "Hushåll", 400, { { "Livsmedel", 400 } } } }); }
std::shared_ptr<Period> april() { return period(200, 1000, 800, 30, { { "Hushåll", 200, { { "Livsmedel", 200 } } } }); }

class ChartDetailViewTest : public ReportViewTest {
protected:
    void SetUp() override
    {
        ReportViewTest::SetUp();
        CommonTools::setCurrencyCode("SEK");
        panel = ChartDetailView::initWithFrame({ 480, 20, 250, 300 });
    }

    std::string tiles() const
    {
        std::string out;
        for (const auto& tile :
            { panel->figExpense(), panel->figIncome(), panel->figBalance(), panel->figAvgExpensePerDay(), panel->figAvgIncomePerDay() })
            out += plain(tile->describeExtra()) + "\n";
        return out;
    }

    std::string pieTitles() const
    {
        std::string out;
        if (panel->pieChart()->pieChartItems())
            for (const auto& item : *panel->pieChart()->pieChartItems())
                out += item->title + " ";
        return out;
    }

    std::shared_ptr<ChartDetailView> panel;
};

TEST_F(ChartDetailViewTest, TilesShowThePeriodAndItsChangeFromThePreviousOne)
{
    panel->setSelectedPeriod(april());
    panel->setPreviousPeriod(march());
    panel->refreshData();
    EXPECT_EQ(tiles(),
        "Utgifter: 200 kr down 50.0 %\n"
        "Inkomster: 1 000 kr\n" // no income in March: no ratio, no indicator
        "Balans: 800 kr up 300.0 %\n"
        "Genomsnittliga utgifter per dag: 7 kr down 48.3 %\n"
        "Genomsnittliga inkomster per dag: 33 kr\n");

    // The first period has nothing to compare with; a month without totals shows empty amounts.
    panel->setSelectedPeriod(period(std::nullopt, 2000.5, 1500, 31));
    panel->setPreviousPeriod(nullptr);
    panel->refreshData();
    EXPECT_EQ(tiles(),
        "Utgifter: \n"
        "Inkomster: 2 001 kr\n" // half up
        "Balans: 1 500 kr\n"
        "Genomsnittliga utgifter per dag: \n"
        "Genomsnittliga inkomster per dag: 65 kr\n");
}

TEST_F(ChartDetailViewTest, PieChartShowsTheBreakdownAndReturnsToTheParentsOnRefresh)
{
    panel->setSelectedPeriod(period(750, 0, -750, 31,
        { { "Bostad", 500, { { "Hyra", 500 } } }, { "Fordon", 250, { { "Bensin", 200 }, { "Parkering", 50 } } } }));
    panel->refreshData();
    EXPECT_EQ(pieTitles(), "Bostad Fordon ");

    auto fordon = panel->pieChart()->pieChartItems()->at(1);
    panel->pieChart()->populatePieChart(fordon, false);
    ASSERT_TRUE(panel->pieChart()->pieChartDetailItems());
    std::string children;
    for (const auto& item : *panel->pieChart()->pieChartDetailItems())
        children += item->title + "=" + std::to_string(static_cast<int>(item->value)) + " ";
    EXPECT_EQ(children, "Bensin=200 Parkering=50 ");

    // A period without breakdown (only expenses filed on parents) gives an empty chart.
    panel->setSelectedPeriod(period(40, 0, -40, 31));
    panel->refreshData();
    EXPECT_EQ(pieTitles(), "");
}

TEST_F(ChartDetailViewTest, TheLoadingStateEndsWithTheFiguresOrWhenThePanelCloses)
{
    // Which answer is the newest is the report's task slot's business (its test); the panel only
    // shows the state, and whatever the order of the calls the dots and pages end in place.
    struct Case {
        const char* name;
        std::vector<std::string> steps; // "begin", "show A", "end"
        const char* shown; // the selected period after all steps
        bool loading;
    };
    const Case cases[] = {
        { "a load shows its figures", { "begin", "show A" }, "A", false },
        { "two taps, the second's answer", { "begin", "begin", "show B" }, "B", false },
        { "still loading", { "begin" }, "-", true },
        { "closed while loading", { "begin", "end" }, "-", false },
        { "an end without a load", { "end", "end" }, "-", false },
        { "a tap after closing", { "begin", "end", "begin", "show B" }, "B", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel = ChartDetailView::initWithFrame({ 230, 20, 250, 300 });
        const auto a = period(100, 0, -100, 31);
        const auto b = period(200, 0, -200, 31);
        for (const auto& step : c.steps) {
            if (step == "begin")
                panel->beginLoading();
            else if (step == "end")
                panel->endLoading();
            else
                panel->showLoadedPeriods(step.ends_with("A") ? a : b, nullptr);
        }
        time.advance(0.5);
        const auto selected = panel->selectedPeriod();
        EXPECT_EQ(selected == a ? "A" : selected == b ? "B" : "-", std::string(c.shown));
        EXPECT_EQ(panel->isLoading(), c.loading);
        EXPECT_EQ(panel->progressView()->isAnimating(), c.loading);
        // The dots are back in place (or 20 points lower while loading), the pages shown.
        EXPECT_EQ(panel->detailPageControl()->frame().y(), c.loading ? 300 : 280);
        EXPECT_DOUBLE_EQ(panel->detailContentContainer()->layer().presentation().opacity, c.loading ? 0 : 1);
    }
}

TEST_F(ChartDetailViewTest, PagesAndDots)
{
    auto pages = panel->detailContentContainer();
    auto dots = panel->detailPageControl();
    EXPECT_EQ(rect(dots->frame()), "(0, 280, 250, 15)");
    EXPECT_EQ(pages->contentSize(), (cg::Size { 500, 300 }));

    // A swipe moves the dots with the pages: past the middle the second dot lights.
    for (auto [x, page] : { std::pair { 100.0, 0 }, { 130.0, 1 }, { 250.0, 1 }, { 0.0, 0 } }) {
        pages->setContentOffset({ x, 0 });
        EXPECT_EQ(dots->currentPage(), page) << x;
    }

    // The dots choose the page; while the pages scroll there the dots stay put. Once there, a
    // swipe back moves the dots again, whether the scroll came to rest first or the finger took
    // the pages over in the middle of it.
    dots->setCurrentPage(1);
    panel->changePage();
    time.advance(0.05);
    EXPECT_GT(pages->contentOffset().x, 0);
    EXPECT_LT(pages->contentOffset().x, 125) << "still on the first page's side";
    EXPECT_EQ(dots->currentPage(), 1);
    time.advance(0.5);
    EXPECT_EQ(pages->contentOffset().x, 250);
    pages->setContentOffset({ 0, 0 });
    EXPECT_EQ(dots->currentPage(), 0);

    dots->setCurrentPage(1);
    panel->changePage();
    panel->scrollViewWillBeginDragging(*pages);
    pages->setContentOffset({ 5, 0 });
    EXPECT_EQ(dots->currentPage(), 0);

    // A slice under the finger holds the paging.
    panel->pieChartHoverItem(*panel->pieChart(), PieChartItem::create());
    EXPECT_FALSE(pages->isScrollEnabled());
    panel->pieChartHoverItem(*panel->pieChart(), nullptr);
    EXPECT_TRUE(pages->isScrollEnabled());
}

struct CloseRecorder : ChartDetailDelegate {
    void chartDetailViewClose() override { ++closes; }
    int closes = 0;
};

TEST_F(ChartDetailViewTest, CloseGoesToALiveDelegateOnly)
{
    auto delegate = std::make_shared<CloseRecorder>();
    panel->setDelegate(delegate);
    panel->closeDetailView();
    EXPECT_EQ(delegate->closes, 1);
    std::weak_ptr<CloseRecorder> gone = delegate;
    delegate.reset();
    EXPECT_TRUE(gone.expired()); // the panel does not keep its delegate alive
    panel->closeDetailView();
}

} // namespace
