#pragma once

// The fixture of the overview screen's tests: a key window in virtual time over a fresh home
// whose store has the default account and category tree, the overview inside a navigation
// controller as the window's root, and helpers that enter transactions and wait for loads.

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/UserDefaults.h>
#include <overview/KxBarChart.h>
#include <overview/KxBarChartItem.h>
#include <overview/KxOverviewHeader.h>
#include <overview/OverviewViewController.h>
#include <support/LocalDates.h>
#include <support/MainLoop.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/SystemSound.h>

#include <cstdlib>
#include <gtest/gtest.h>

namespace overview_test {

// Amount texts with ordinary spaces in place of the formatter's no-break spaces.
inline std::string plain(std::string text)
{
    for (std::size_t at = text.find("\u00A0"); at != std::string::npos; at = text.find("\u00A0"))
        text.replace(at, 2, " ");
    return text;
}

using support::local;

// The window point at the middle of a segment of the period selector (three 70-point segments).
inline cg::Point centreOfSegment(const ui::View& selector, int segment)
{
    const double width = selector.bounds().width() / 3;
    return selector.convertPointToView({ width * (segment + 0.5), selector.bounds().height() / 2 }, nullptr);
}

class OverviewTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ns::UserDefaults::resetStandardUserDefaults();
        uitest::KeyWindowTest::SetUp();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        auto data = DataAccess::init();
        data->createDefaultAccount();
        data->createTransferCategory();
        data->setupCategories();
        ns::Clock::setVirtual(local(2026, 3, 18, 12).timeIntervalSinceReferenceDate());
    }

    void TearDown() override
    {
        EXPECT_TRUE(support::waitForBackgroundWork());
        overview.reset();
        navigation.reset();
        uitest::KeyWindowTest::TearDown();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // Shows the overview (its first appearance loads) and waits for its answers.
    void show()
    {
        overview = OverviewViewController::create();
        navigation = ui::NavigationController::create(overview);
        ui::ViewController::setRootViewController(*window, navigation);
        ns::RunLoop::main().runPending();
        finishLoads();
    }

    // Lets the debounce fire, waits for the background answers and the animations.
    void finishLoads()
    {
        time.advance(0.3);
        ASSERT_TRUE(support::waitForBackgroundWork());
        // The answers are queued by the time the work is over.
        support::drainMainLoop();
        ui::EventInjector::settle();
    }

    // Tells which loads the last action started, letting a pending debounce fire: "none",
    // "totals", "chart" or "both". Their answers are left to finishLoads(). A load started at once
    // is still busy (its answer needs the main loop, which has not run); one started by the
    // debounce moves its slot's ticket while the clock moves (the timer only starts loads).
    [[nodiscard]] std::string loadsStarted()
    {
        bool totals = overview->isLoadingTotals();
        bool chart = overview->isLoadingChart();
        const auto totalsTicket = overview->totalsTicket();
        const auto chartTicket = overview->chartTicket();
        time.advance(0.3);
        totals = totals || overview->totalsTicket() != totalsTicket;
        chart = chart || overview->chartTicket() != chartTicket;
        return totals && chart ? "both" : totals ? "totals" : chart ? "chart" : "none";
    }

    std::shared_ptr<ExpenseCategory> category(const std::string& title)
    {
        cd::FetchRequest request(ExpenseCategory::kEntityName);
        auto found = delegate->managedObjectContext()->executeFetchRequest(request);
        if (found.ok())
            for (const auto& object : *found)
                if (auto c = std::dynamic_pointer_cast<ExpenseCategory>(object); c && c->title() == title)
                    return c;
        return nullptr;
    }

    void spend(const std::string& title, double amount, ns::Date date)
    {
        auto data = DataAccess::init();
        ASSERT_TRUE(data->addTransaction(title, amount, category(title), date, nullptr, data->getPrimaryAccount(), nullptr));
    }

    // The rows of the chart's shown level: "title amount text bar-width percent".
    std::string bars() const
    {
        std::string out;
        auto chart = overview->kxbarChart();
        for (const auto& row : chart->rows(chart->intCurrentLevel())) {
            char width[32];
            std::snprintf(width, sizeof width, "%.3f", row->imgBar()->frame().width());
            out += (out.empty() ? "" : " | ") + row->category()->title().value_or("") + " " + row->amountLabel() + " " + width + " "
                + row->lblPercent()->text();
        }
        return plain(out);
    }

    // The header's shown title, period and the totals of its level.
    std::string headerText() const
    {
        auto header = overview->kxHeader();
        const bool top = header->intCurrentLevel() == 0;
        return plain((top ? header->accountLabel() : header->subcategoryLabel())->text() + " / " + header->shownDateLabel()->text() + " / "
            + (top ? header->expenseValueLabel() : header->expenseDetailValueLabel())->text() + " / "
            + (top ? header->incomeValueLabel() : header->incomeDetailValueLabel())->text() + " / "
            + (top ? header->balanceValueLabel() : header->balanceDetailValueLabel())->text());
    }

    // Presses a row of the shown level by its category's title (0 drill-down, 1 transactions).
    void press(const std::string& title, int command)
    {
        auto chart = overview->kxbarChart();
        for (const auto& row : chart->rows(chart->intCurrentLevel()))
            if (row->category()->title() == title) {
                chart->barChartItemDidPressItemCommand(*row, command);
                return;
            }
        ADD_FAILURE() << "no row " << title;
    }

    std::vector<std::string> sounds() const
    {
        std::vector<std::string> names;
        for (const auto& play : ui::SystemSound::playLog())
            names.push_back(play.fileName);
        return names;
    }

    std::shared_ptr<ZerozaviVarIzizirer> delegate = ZerozaviVarIzizirer::create();
    std::shared_ptr<OverviewViewController> overview;
    std::shared_ptr<ui::NavigationController> navigation;
};

} // namespace overview_test
