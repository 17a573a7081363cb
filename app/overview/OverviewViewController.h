#pragma once

#include "KxBarChartDelegate.h"
#include "KxOverviewHeaderDelegate.h"

#include <coredata/ObjectID.h>
#include <entry/AccountSelectorViewController.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Date.h>
#include <foundation/NotificationCenter.h>
#include <foundation/NumberFormatter.h>
#include <foundation/Timer.h>
#include <uikit/ViewController.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ExpenseCategory;
class KxBarChart;
class KxOverviewHeader;
class PeriodSegmentedControl;
namespace ui {
class BarButtonItem;
class Button;
class SegmentedControl;
} // namespace ui

// The first tab: one period (a week, an accounting month or a year) of the chosen accounts, the
// totals in the header and the spending or income by category in the drill-down chart below.
// The root of the tab's navigation controller. Main thread, except that a save on another
// thread may mark it stale.
//
// The class is split by area: OverviewViewController.cpp holds the screen (views, bar buttons,
// notifications and the refresh rule, the account filter, amounts); -Period.cpp the period, its
// name and the two background loads; -DrillDown.cpp the answers to the chart and the header.
//
// Design
//  Refresh: notifications only mark the screen stale (m_needsUpdate, atomic: a save on the
//  recurring worker's thread sets it); viewDidAppear reloads a stale screen unless a batch runs.
//  Period: the kind (0 week, 1 month, 2 year) and one offset per kind from the period that holds
//  today. A change renames the period at once and loads 0.3 s after the last of a burst of
//  changes (debounce: one pending load at most).
//  Loads: the totals and one chart level load as background tasks on the pool, each on its own
//  worker context; categories travel as object IDs. Each kind of load has its task slot
//  (m_totalsLoad, m_chartLoad): a new load of that kind, a return from a category and a type
//  press inside one cancel the slot's load, so a late answer never overwrites a newer one; the
//  totals' fade, which outlives the answer, checks the slot's ticket for the same reason.
//  Drill-down state: level L (0 top, 1 inside a category), the category C drilled into and the
//  chart's mode M (0 expenses, 1 income).
class OverviewViewController : public ui::ViewController,
                               public AccountSelectorDelegate,
                               public KxBarChartDelegate,
                               public KxOverviewHeaderDelegate {
public:
    enum Segment { Week = 0, Month = 1, Year = 2 };

    [[nodiscard]] static std::shared_ptr<OverviewViewController> create();
    OverviewViewController();
    ~OverviewViewController() override;

    // Makes this screen the first tab's (RootViewController's screen factory).
    static void installScreenFactory();

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void setupInterface();
    void refreshSettings();
    void refreshAccountSettings();
    void btnAddTransactionPressed();
    void btnSelectAccountsPressed();
    void changeNotification();
    void refreshOverview();
    void accountsChanged();
    void refreshOverviewiCloud();
    void didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& accounts) override;

    // --- Period and loading ---
    // The selector's value-changed action; null re-selects the shown kind and recomputes.
    void changePeriod(ui::SegmentedControl* sender);
    // Returns one kind to the period that holds today; any other value returns every kind.
    void gotoToday(int kind);
    void btnPrevPeriodPressed();
    void btnNextPeriodPressed();
    void updatePeriod(int direction);
    void updatePeriodProcess();
    void updateDisplay();
    void loadTotalsForCategory(const std::shared_ptr<ExpenseCategory>& category, int level);
    void loadChartForCategory(const std::shared_ptr<ExpenseCategory>& category, CategoryType mode, int level);

    // --- Drill-down ---
    void barChartDidPressDrillDownOnCategory(KxBarChart& chart, const std::shared_ptr<ExpenseCategory>& category) override;
    void barChartDidPressTransactionButtonOnCategory(KxBarChart& chart, const std::shared_ptr<ExpenseCategory>& category) override;
    void kxOverviewHeaderDidToggleTransactionTypeInLevel(KxOverviewHeader& header, CategoryType type, int level) override;
    void kxOverviewHeaderDidPressNavigationButtonPrevious(KxOverviewHeader& header, ui::Button& button) override;
    void kxOverviewHeaderDidPressNavigationButtonNext(KxOverviewHeader& header, ui::Button& button) override;

    // --- State, for the owner and tests ---
    [[nodiscard]] const std::shared_ptr<KxBarChart>& kxbarChart() const { return m_kxbarChart; }
    [[nodiscard]] const std::shared_ptr<KxOverviewHeader>& kxHeader() const { return m_kxHeader; }
    [[nodiscard]] const std::shared_ptr<PeriodSegmentedControl>& periodSelector() const { return m_periodSelector; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& accountsButton() const { return m_accountsButton; }
    [[nodiscard]] bool needsUpdate() const { return m_needsUpdate->load(); }
    [[nodiscard]] int intCurrentLevel() const { return m_intCurrentLevel; }
    [[nodiscard]] CategoryType currentTransactionType() const { return m_currentTransactionType; }
    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& currentCategory() const { return m_currentCategory; }
    [[nodiscard]] int currentSegment() const { return m_currentSegment; }
    [[nodiscard]] int weekIndex() const { return m_weekIndex; }
    [[nodiscard]] int monthIndex() const { return m_monthIndex; }
    [[nodiscard]] int yearIndex() const { return m_yearIndex; }
    [[nodiscard]] std::optional<ns::Date> fromDate() const { return m_fromDate; }
    [[nodiscard]] std::optional<ns::Date> toDate() const { return m_toDate; }
    // The totals' (the chart's) load was started and its answer has neither arrived nor been
    // cancelled.
    [[nodiscard]] bool isLoadingTotals() const { return m_totalsLoad.isBusy(); }
    [[nodiscard]] bool isLoadingChart() const { return m_chartLoad.isBusy(); }
    // The loads' tickets (TaskSlot::ticket): each changes when its load starts or is cancelled.
    [[nodiscard]] std::uint64_t totalsTicket() const { return m_totalsLoad.ticket(); }
    [[nodiscard]] std::uint64_t chartTicket() const { return m_chartLoad.ticket(); }

    // The period of a kind at an offset from the one that holds `now`, and its name as the
    // header shows it. Pure: the overview and its tests share it.
    struct ShownPeriod {
        ns::Date fromDate;
        ns::Date toDate;
        std::string name;
    };
    [[nodiscard]] static ShownPeriod periodFor(int kind, int offset, int firstDayOfMonth, ns::Date now);

private:
    // The answers of the two loads, on the main queue.
    struct Totals {
        double expense { 0 };
        double income { 0 };
        double balance { 0 };
    };
    struct ChartRow {
        cd::ObjectID category;
        double income { 0 };
        double expense { 0 };
    };
    // Runs `query` (DataAccess&, accounts, category or null, from, to) -> Answer in the background
    // through `slot` with a worker context, then `apply` (self, answer) on the main thread.
    template<typename Answer, typename Query, typename Apply>
    void startLoad(ns::TaskSlot<OverviewViewController>& slot, const std::shared_ptr<ExpenseCategory>& category, Query query, Apply apply);
    void applyTotals(int level, const Totals& totals);
    void applyChart(CategoryType mode, int level, const std::vector<ChartRow>& rows);
    [[nodiscard]] std::string formatAmount(double amount) const;
    [[nodiscard]] std::shared_ptr<OverviewViewController> sharedOverview();
    void pushTransactionList(const std::shared_ptr<ExpenseCategory>& category);

    std::shared_ptr<KxBarChart> m_kxbarChart;
    std::shared_ptr<KxOverviewHeader> m_kxHeader;
    // Shared with the save observer, which may run on the saving thread after this screen is gone.
    std::shared_ptr<std::atomic<bool>> m_needsUpdate { std::make_shared<std::atomic<bool>>(true) };
    int m_intCurrentLevel { 0 };
    CategoryType m_currentTransactionType { CategoryType::Expense };
    std::shared_ptr<ExpenseCategory> m_currentCategory;
    std::shared_ptr<ui::BarButtonItem> m_accountsButton;
    std::shared_ptr<PeriodSegmentedControl> m_periodSelector;
    int m_weekIndex { 0 };
    int m_monthIndex { 0 };
    int m_yearIndex { 0 };
    int m_currentSegment { Month };
    int m_firstDayOfMonth { 1 };
    int m_intOldDirection { 0 };
    std::optional<ns::Date> m_fromDate;
    std::optional<ns::Date> m_toDate;
    std::optional<ns::NumberFormatter> m_currencyFormatter;
    std::optional<std::string> m_currentCurrency;
    ns::ScopedTimer m_pendingLoad;
    ns::TaskSlot<OverviewViewController> m_totalsLoad;
    ns::TaskSlot<OverviewViewController> m_chartLoad;
    std::vector<ns::NotificationCenter::Token> m_observers;
};
