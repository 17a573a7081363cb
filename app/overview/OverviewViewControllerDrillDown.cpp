// OverviewViewController: the answers to the chart (drill-down, transactions) and the header
// (type buttons, period arrows).
//
//   from          event                          actions                                L, C, M after
//   top, M        drill-down on top bar X        load chart 1 and totals 1 of X         1 (on totals), X, M
//   inside X      drill-down on a sub bar        chart clear 1, go to 0; header to 0     0, nil, M
//   top, M        type T != M                    load chart 0 in T                      0, nil, T
//   top, M        type T == M                    nothing                                unchanged
//   inside X, M   type T == M                    primary click; chart go to 0           1, X, M
//   inside X, M   type T != M                    primary click; chart clear 1; load 0 T 1, X, T
//   any           transactions on a bar          push the list of that bar              unchanged
//
// A return from a category and a type press inside one (or while a drill-down is under way)
// also make the answers of loads still under way stale, so a category's bars never come in
// under the top-level header.

#include "OverviewViewController.h"

#include "KxBarChart.h"
#include "KxOverviewHeader.h"

#include <data/ExpenseCategory.h>
#include <lists/ListingViewController.h>
#include <uikit/NavigationController.h>

void OverviewViewController::barChartDidPressDrillDownOnCategory(KxBarChart& chart, const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category)
        return;
    if (!category->parentCategory()) {
        m_currentCategory = category;
        loadChartForCategory(m_currentCategory, m_currentTransactionType, 1);
        loadTotalsForCategory(m_currentCategory, 1);
        return;
    }
    m_totalsLoad.cancel();
    m_chartLoad.cancel();
    chart.clearLevel(1);
    chart.gotoLevel(0);
    if (m_kxHeader)
        m_kxHeader->setHeaderMode(m_currentTransactionType, 0);
    m_intCurrentLevel = 0;
    m_currentCategory = nullptr;
}

void OverviewViewController::barChartDidPressTransactionButtonOnCategory(KxBarChart&, const std::shared_ptr<ExpenseCategory>& category)
{
    pushTransactionList(category);
}

void OverviewViewController::kxOverviewHeaderDidToggleTransactionTypeInLevel(KxOverviewHeader&, CategoryType type, int level)
{
    m_intCurrentLevel = level;
    if (m_intCurrentLevel == 1) {
        m_totalsLoad.cancel();
        m_chartLoad.cancel();
        if (m_kxbarChart) {
            m_kxbarChart->playClick(0);
            if (type == m_currentTransactionType) {
                m_kxbarChart->gotoLevel(0);
            } else {
                m_kxbarChart->clearLevel(1);
                loadChartForCategory(nullptr, type, 0);
                m_currentTransactionType = type;
            }
        }
        return;
    }
    if (type != m_currentTransactionType) {
        // A drill-down still under way is given up for the top level in the new type.
        if (m_currentCategory) {
            m_totalsLoad.cancel();
            m_currentCategory = nullptr;
        }
        loadChartForCategory(nullptr, type, 0);
        m_currentTransactionType = type;
    }
}

void OverviewViewController::kxOverviewHeaderDidPressNavigationButtonPrevious(KxOverviewHeader&, ui::Button&) { btnPrevPeriodPressed(); }

void OverviewViewController::kxOverviewHeaderDidPressNavigationButtonNext(KxOverviewHeader&, ui::Button&) { btnNextPeriodPressed(); }

void OverviewViewController::pushTransactionList(const std::shared_ptr<ExpenseCategory>& category)
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // The list in detail mode: the bar's category (top-level or sub-category, as pressed) over
    // the shown period. The selected accounts are not passed.
    auto list = ListingViewController::create();
    list->setSelectedCategory(category);
    list->setFromDate(m_fromDate);
    list->setToDate(m_toDate);
    navigation->pushViewController(list, true);
}
