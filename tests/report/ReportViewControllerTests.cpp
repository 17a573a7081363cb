// The trend report screen over a real store: the quarter turn and the status bar, the no-data
// box, the chart built from the loaded periods (scale, bars, the swap), the detail requests that
// arrive late or for a closed panel, and the report's release while its workers run.

#include "ReportStoreTest.h"
#include "ReportViewTest.h"

#include <data/CommonTools.h>
#include <data/Period.h>
#include <overview/PercentageBarChart.h>
#include <report/BezierLineChart.h>
#include <report/ChartDetailView.h>
#include <report/FigureView.h>
#include <report/PeriodLabel.h>
#include <report/ReportViewController.h>
#include <support/MainLoop.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/PageControl.h>
#include <uikit/ScrollView.h>
#include <uikit/TextView.h>

#include <cmath>

namespace {

using entry_test::local;
using report_test::rect;

// Amount texts with ordinary spaces in place of the formatter's no-break spaces.
std::string plain(std::string text)
{
    for (std::size_t at = text.find("\u00A0"); at != std::string::npos; at = text.find("\u00A0"))
        text.replace(at, 2, " ");
    return text;
}

class ReportViewControllerTest : public report_test::ReportStoreTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        if (report)
            report->view()->removeFromSuperview();
        report.reset();
        ReportStoreTest::TearDown();
    }

    // January to April 2014: rent and pay in January, nothing in February, a transfer and rent in
    // March, rent and pay in April.
    void addFourMonths()
    {
        add(1000, hyra, local(2014, 1, 3));
        add(2000, lon, local(2014, 1, 25));
        add(400, hyra, local(2014, 3, 3));
        add(300, transfer, local(2014, 3, 10), konto, sparkonto);
        add(200, hyra, local(2014, 4, 3));
        add(1000, lon, local(2014, 4, 25));
    }

    // Opens a report as the shell does and waits for its periods.
    void open(int orientation = 4)
    {
        report = ReportViewController::create();
        window->addSubview(report->view());
        report->start(orientation);
        finishWork();
    }

    void finishWork()
    {
        ASSERT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        ui::EventInjector::settle();
    }

    std::vector<std::string> scaleTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& view : report->bezierLabels()->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
                texts.push_back(plain(label->text()));
        return texts;
    }

    std::shared_ptr<ReportViewController> report;
};

TEST_F(ReportViewControllerTest, StartTurnsTheViewAndTheStatusBarAndStopGivesThePortraitBack)
{
    addFourMonths();
    struct Case {
        const char* name;
        int orientation;
        cg::Rect bounds;
        double angle;
        ui::InterfaceOrientation statusBar;
    };
    const double quarter = std::numbers::pi / 2;
    const Case cases[] = {
        { "turned left (4): bounds start at -20", 4, { -20, 0, 500, 320 }, -quarter, ui::InterfaceOrientation::LandscapeLeft },
        { "turned right (3)", 3, { 0, 0, 500, 320 }, quarter, ui::InterfaceOrientation::LandscapeRight },
    };
    auto& application = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.orientation);
        EXPECT_EQ(rect(report->view()->bounds()), rect(c.bounds));
        const auto expected = cg::AffineTransform::makeRotation(c.angle);
        const auto transform = report->view()->transform();
        EXPECT_NEAR(transform.a, expected.a, 1e-9);
        EXPECT_NEAR(transform.b, expected.b, 1e-9);
        EXPECT_EQ(application.statusBarOrientation(), c.statusBar);
        EXPECT_EQ(static_cast<int>(application.statusBarStyle()), 2);
        // The visible 480 x 320: the chart area under the status bar, the panel just off screen.
        EXPECT_EQ(rect(report->chartContainer()->frame()), "(0, 20, 480, 300)");
        EXPECT_EQ(rect(report->periodContainer()->frame()), "(0, 0, 480, 300)");
        EXPECT_EQ(report->infoButton()->frame().x(), 10);
        EXPECT_EQ(report->infoButton()->frame().maxY(), 310);

        report->stop();
        EXPECT_EQ(application.statusBarOrientation(), ui::InterfaceOrientation::Portrait);
        EXPECT_EQ(application.statusBarStyle(), ui::StatusBarStyle::Default);
        EXPECT_FALSE(application.isStatusBarHidden());
        report->view()->removeFromSuperview();
    }
}

TEST_F(ReportViewControllerTest, ResignActiveStopsTheReport)
{
    addFourMonths();
    open();
    ns::NotificationCenter::defaultCenter().post("resignactive");
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(ui::Application::sharedApplication().statusBarStyle(), ui::StatusBarStyle::Default);
}

TEST_F(ReportViewControllerTest, WithoutTransactionsOnlyAReadOnlyBoxShows)
{
    open();
    EXPECT_TRUE(report->arrPeriods().empty());
    EXPECT_FALSE(report->preloader()->isAnimating());
    EXPECT_TRUE(report->chartContainer()->isHidden());
    ASSERT_FALSE(report->errorView()->isHidden());
    EXPECT_EQ(report->errorView()->center().x, 160);
    EXPECT_EQ(report->errorView()->center().y, 230);
    EXPECT_EQ(report->errorTextView()->text(), "Det finns inte tillräckligt med data för att visa diagrammet");
    EXPECT_FALSE(report->infoButton()->isHidden());

    ui::EventInjector::tap(entry_test::centreOf(*report->errorTextView()));
    ui::EventInjector::settle();
    EXPECT_EQ(window->findFirstResponder(), nullptr) << "a message, not a field: no keyboard";
}

TEST_F(ReportViewControllerTest, TheChartHasOneColumnAMonthAScaleOfRoundedAmountsAndSwapsToBars)
{
    add(1000.5, hyra, local(2014, 1, 3));
    add(2000.5, lon, local(2014, 1, 25));
    add(400, hyra, local(2014, 3, 3));
    open();
    ASSERT_EQ(report->arrPeriods().size(), 3u);
    EXPECT_FALSE(report->preloader()->isAnimating());
    EXPECT_TRUE(report->errorView()->isHidden());
    EXPECT_EQ(report->periodContainer()->alpha(), 1);
    EXPECT_EQ(report->periodContainer()->contentSize().width, 210);
    // The highest, 2000.5, rounds half away from zero.
    EXPECT_EQ(scaleTexts(), (std::vector<std::string> { "2 001,00 kr", "1 000,50 kr", "0,00 kr" }));
    EXPECT_EQ(rect(report->bezierLabels()->frame()), "(370, 41, 100, 240)");
    // The curves use the exact highest: January's income stands at the top of the band.
    ASSERT_TRUE(report->bezierIncomeChart()->points());
    EXPECT_EQ(report->bezierIncomeChart()->points()->front(), 1);
    EXPECT_DOUBLE_EQ(report->bezierExpenseChart()->points()->front(), 1000.5 / 2000.5);
    EXPECT_EQ(rect(report->bezierExpenseChart()->frame()), "(0, 35, 210, 256)");
    EXPECT_EQ(report->periodLabels()->columns().size(), 3u);

    auto bars = report->percentageChart();
    ASSERT_TRUE(bars);
    EXPECT_EQ(rect(bars->frame()), "(0, 45, 210, 247)");
    const std::vector<PercentageBarChart::Entry> expected { { 2000.5, 1000.5 }, {}, { 0, 400 } };
    EXPECT_EQ(bars->bars(), expected) << "a month without transactions has no bar";
    EXPECT_EQ(bars->alpha(), 0);

    ui::EventInjector::tap(entry_test::centreOf(*report->infoButton()));
    ui::EventInjector::settle();
    EXPECT_EQ(bars->alpha(), 1);
    EXPECT_EQ(report->bezierLabels()->alpha(), 0);
    EXPECT_EQ(report->bezierIncomeChart()->alpha(), 0);
    report->toggleCharts();
    ui::EventInjector::settle();
    EXPECT_EQ(bars->alpha(), 0);
    EXPECT_EQ(report->bezierLabels()->alpha(), 1);
}

TEST_F(ReportViewControllerTest, OnlyTransfersGiveAScaleOfZeros)
{
    add(300, transfer, local(2014, 3, 10), konto, sparkonto);
    open();
    ASSERT_EQ(report->arrPeriods().size(), 1u);
    EXPECT_EQ(scaleTexts(), (std::vector<std::string> { "0,00 kr", "0,00 kr", "0,00 kr" }));
    EXPECT_FALSE(report->bezierExpenseChart()->points()) << "no curve rather than 0 / 0";
    EXPECT_FALSE(report->bezierIncomeChart()->points());
}

TEST_F(ReportViewControllerTest, OnlyTheNewestTapsAnswerIsShownAndOnlyWhileThePanelIsOpen)
{
    addFourMonths();
    open();
    const auto held = report->arrPeriods();
    ASSERT_EQ(held.size(), 4u);

    // Two taps before any answer: whichever worker ends first, only the second tap's month is
    // taken, and the loading state is left once.
    report->showDetail(1);
    report->showDetail(3);
    EXPECT_TRUE(report->isDetailVisible());
    EXPECT_TRUE(report->isDetailLoading());
    finishWork();
    EXPECT_FALSE(report->isDetailLoading());
    EXPECT_EQ(report->chartDetailView()->selectedPeriod(), report->arrPeriods()[3]);
    EXPECT_EQ(report->chartDetailView()->detailPageControl()->frame().origin.y, 280);
    EXPECT_EQ(report->arrPeriods()[0], held[0]);
    EXPECT_EQ(report->arrPeriods()[1], held[1]) << "the first tap's answer was dropped";
    EXPECT_NE(report->arrPeriods()[3], held[3]);
    EXPECT_NE(report->arrPeriods()[2], held[2]) << "the month before, completed with it";
    EXPECT_EQ(report->arrPeriods()[3]->totalExpenses(), 200);
    EXPECT_EQ(report->arrPeriods()[2]->balance(), -400);
    EXPECT_FALSE(held[3]->categoryData()) << "a period the main thread held was not written";

    // Closed before the answer: nothing is taken, and the closed panel does not stay loading.
    report->showDetail(1);
    report->chartDetailViewClose();
    finishWork();
    EXPECT_FALSE(report->isDetailVisible());
    EXPECT_EQ(report->arrPeriods()[1], held[1]);
    EXPECT_FALSE(report->isDetailLoading());
    report->showDetail(1);
    finishWork();
    EXPECT_FALSE(report->isDetailLoading());
    EXPECT_NE(report->arrPeriods()[1], held[1]);
}

// As the user does it: a tap on a column opens the panel over 0.5 s with that month's figures and
// no change indicators for the first month; a tap on another column keeps the panel and shows it;
// a tap on the highlighted column closes it.
TEST_F(ReportViewControllerTest, TappingColumnsOpensFillsAndClosesThePanel)
{
    addFourMonths();
    open();
    auto& panel = *report->chartDetailView();
    auto column = [&](int index) { return report->periodLabels()->columns().at(static_cast<std::size_t>(index)); };
    ui::EventInjector::tap(entry_test::centreOf(*column(0)));
    ui::EventInjector::wait(0.25);
    // Half way through the ease-in-out: half way from 480 to 230.
    EXPECT_NEAR(panel.layer().presentation().position.x - 125, 355, 0.5);
    finishWork();
    EXPECT_EQ(rect(panel.frame()), "(230, 20, 250, 300)");
    EXPECT_EQ(plain(panel.figExpense()->bigNumber()), "1 000 kr");
    EXPECT_EQ(plain(panel.figIncome()->bigNumber()), "2 000 kr");
    EXPECT_FALSE(panel.figExpense()->showChangeIndicator()) << "the first month has none before it";

    // April's column, left of the open panel (the strip is 230 wide now).
    auto april = [&] { return column(3)->convertPointToView({ 9, 150 }, nullptr); };
    ui::EventInjector::tap(april());
    finishWork();
    EXPECT_EQ(report->periodLabels()->btnCurrentSelected(), column(3));
    EXPECT_EQ(plain(panel.figExpense()->bigNumber()), "200 kr");
    EXPECT_TRUE(panel.figExpense()->showChangeIndicator());

    ui::EventInjector::tap(april());
    finishWork();
    EXPECT_FALSE(report->isDetailVisible());
    EXPECT_EQ(rect(panel.frame()), "(480, 20, 250, 300)");
    EXPECT_FALSE(report->periodLabels()->btnCurrentSelected());
}

TEST_F(ReportViewControllerTest, ThePanelNarrowsTheStripAndMovesTheScale)
{
    addFourMonths();
    open();
    report->showDetail(3);
    finishWork();
    EXPECT_EQ(rect(report->periodContainer()->frame()), "(0, 0, 230, 300)");
    EXPECT_EQ(rect(report->bezierLabels()->frame()), "(120, 41, 100, 240)");
    EXPECT_EQ(rect(report->chartDetailView()->frame()), "(230, 20, 250, 300)");
    report->chartDetailViewClose();
    finishWork();
    EXPECT_EQ(rect(report->periodContainer()->frame()), "(0, 0, 480, 300)");
    EXPECT_EQ(rect(report->bezierLabels()->frame()), "(370, 41, 100, 240)");
    EXPECT_EQ(rect(report->chartDetailView()->frame()), "(480, 20, 250, 300)");
}

TEST_F(ReportViewControllerTest, TheReportGoesWhenLetGoEvenWithWorkersRunning)
{
    addFourMonths();
    report = ReportViewController::create();
    window->addSubview(report->view());
    report->start(4);
    std::weak_ptr<ReportViewController> weak = report;
    report->view()->removeFromSuperview();
    report.reset();
    finishWork();
    EXPECT_TRUE(weak.expired()) << "the loading worker let it go after its answer";

    open();
    weak = report;
    report->showDetail(2);
    report->view()->removeFromSuperview();
    report.reset();
    finishWork();
    EXPECT_TRUE(weak.expired()) << "the detail worker let it go after its answer";
}

} // namespace
