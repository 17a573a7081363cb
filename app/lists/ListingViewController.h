#pragma once

#include <coredata/FetchedResultsController.h>
#include <coredata/ObjectID.h>
#include <coredata/Predicate.h>
#include <entry/AccountSelectorViewController.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Date.h>
#include <foundation/NotificationCenter.h>
#include <foundation/NumberFormatter.h>
#include <uikit/SearchBar.h>
#include <uikit/SearchDisplayController.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Expense;
class ExpenseCategory;
class KxAccount;
namespace cd {
class ManagedObjectContext;
}
namespace cg {
class Image;
}
namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class Button;
class Label;
class SegmentedControl;
class Toolbar;
} // namespace ui

// The screen that lists transactions, newest first, in month sections with a sum under each,
// with a search over every transaction above the list.
//
// Modes, fixed when the view loads: month mode (the transactions tab's root: a period bar steps
// through accounting months relative to today, an add button, a momentary edit/accounts
// control) and detail mode (selectedCategory, fromDate and toDate set by the opener before the
// view loads: that category and its sub-categories within the dates, an "Ändra" button, no bar).
// Both list the selected accounts' transactions.
//
// The list follows the store through its fetched-results controller, except during a batch of
// the recurring worker, for the first change after load, and in editing mode; it refetches in
// full every time it comes on screen. A deletion removes the transaction the row shows and
// rewrites its section's sum; a failed save rolls the main context back and says so.
//
// Search runs on the search key only, as the background task "search" on a thread of its own with
// its own context; only the text goes out and only object IDs come back. Its task slot keeps only
// the newest search's answer: a new search, an edited text or the search's end cancels the one
// under way, whose answer is then dropped. The answer's transactions are followed by a
// fetched-results controller of their own, as the list's are: a transaction deleted anywhere (one
// by one, or all by a reset merged from another context) leaves the results, an edit shows at once.
//
// ListingViewController.cpp holds the screen (views, period bar, buttons, account filter,
// appearing); ListingViewControllerTable.cpp the list table (fetch, sections, sums, deleting,
// following changes); ListingViewControllerSearch.cpp the search. Main thread.
class ListingViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public cd::FetchedResultsControllerDelegate,
                              public ui::SearchDisplayDelegate,
                              public ui::SearchBarDelegate,
                              public AccountSelectorDelegate {
public:
    static constexpr int kTableTag = 10;
    static constexpr int kFooterSumTagBase = 40000;
    static constexpr double kRowHeight = 40;
    static constexpr double kHeaderHeight = 31;
    static constexpr double kFooterHeight = 65;
    static constexpr double kBarHeight = 44;

    [[nodiscard]] static std::shared_ptr<ListingViewController> create();
    ListingViewController() = default;
    ~ListingViewController() override;

    // Installs a month-mode list as the transactions tab's screen.
    static void installTabScreen();

    // Detail mode: set before the view loads.
    void setSelectedCategory(std::shared_ptr<ExpenseCategory> category) { m_selectedCategory = std::move(category); }
    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& selectedCategory() const { return m_selectedCategory; }
    void setFromDate(std::optional<ns::Date> date) { m_fromDate = date; }
    void setToDate(std::optional<ns::Date> date) { m_toDate = date; }
    [[nodiscard]] std::optional<ns::Date> fromDate() const { return m_fromDate; }
    [[nodiscard]] std::optional<ns::Date> toDate() const { return m_toDate; }

    [[nodiscard]] bool isDetailMode() const { return m_isDetailMode; }
    [[nodiscard]] int monthIndex() const { return m_monthIndex; }
    [[nodiscard]] bool isSearchActive() const { return m_isSearchActive; }
    [[nodiscard]] const std::optional<std::vector<std::shared_ptr<Expense>>>& searchResults() const { return m_searchResults; }
    [[nodiscard]] const std::vector<std::shared_ptr<KxAccount>>& currentAccounts() const { return m_currentAccounts; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& regularTableView() const { return m_regularTableView; }
    [[nodiscard]] const std::shared_ptr<ui::SearchDisplayController>& searchDisplayController() const { return m_searchDisplayController; }
    [[nodiscard]] const std::shared_ptr<ui::SearchBar>& searchBar() const { return m_searchBar; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    [[nodiscard]] const std::shared_ptr<ui::SegmentedControl>& editFilter() const { return m_editFilter; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& editButton() const { return m_editButton; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& addButton() const { return m_addButton; }
    [[nodiscard]] const std::shared_ptr<ui::Toolbar>& periodBar() const { return m_periodBar; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& periodLabel() const { return m_periodLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Button>& prevPeriod() const { return m_prevPeriod; }
    [[nodiscard]] const std::shared_ptr<ui::Button>& nextPeriod() const { return m_nextPeriod; }

    // --- The screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setupGUI();
    void showPeriodBar();
    void prevMonth();
    void nextMonth();
    void addTransactionButton();
    void editFilterPressed(int segment);
    void editButtonPressed();
    void didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& accounts) override;
    void resignTextFieldResponders();
    void transactionRefresh();
    void reloadFetchedResults();
    // A new controller for new dates or accounts, fetched.
    void refetchWithNewController();
    void updateTable();
    // The month-mode period text for the current dates ("Juni 2026", "28 Maj - 27 Juni 2026").
    [[nodiscard]] std::string periodText() const;

    // --- The list table ---
    [[nodiscard]] const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    void setFetchedResultsController(std::shared_ptr<cd::FetchedResultsController> controller);
    // Income minus expenses of the section as the account selection sees it.
    [[nodiscard]] double calcSubtotal(const std::vector<std::shared_ptr<cd::ManagedObject>>& transactions) const;
    [[nodiscard]] std::string sumText(double subtotal) const;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
        const ui::IndexPath& indexPath) override;
    [[nodiscard]] bool respondsToCommitEditingStyle() const override { return true; }
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> tableViewHeightForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView& tableView,
        const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void controllerDidChangeContent(cd::FetchedResultsController& controller) override;

    // --- Search ---
    void searchDisplayControllerWillBeginSearch(ui::SearchDisplayController& controller) override;
    bool searchDisplayControllerShouldReloadTableForSearchString(ui::SearchDisplayController&, const std::string&) override
    {
        return false;
    }
    bool searchDisplayControllerShouldReloadTableForSearchScope(ui::SearchDisplayController&, int) override { return false; }
    void searchDisplayControllerWillShowSearchResultsTableView(ui::SearchDisplayController& controller, ui::TableView& tableView) override;
    // A result is its transaction, wherever an edit moves it in the results.
    std::optional<std::string> searchDisplayControllerIdentityOfResult(ui::SearchDisplayController& controller,
        const ui::IndexPath& indexPath) override;
    void searchDisplayControllerWillEndSearch(ui::SearchDisplayController& controller) override;
    void searchDisplayControllerDidEndSearch(ui::SearchDisplayController& controller) override;
    void searchBarTextDidChange(ui::SearchBar& searchBar, const std::string& searchText) override;
    void searchBarSearchButtonClicked(ui::SearchBar& searchBar) override;
    void doTimedSearch();
    // The main thread's half of a search: shows its answer while the search is active (the task
    // slot delivers only the newest search's answer).
    void searchDone(const std::optional<std::vector<cd::ObjectID>>& objectIDs);
    // The results' totals into views tagged 200 (income) and 201 (expenses), where such exist.
    void refreshSearchFooter();

private:
    [[nodiscard]] bool isResultsTable(const ui::TableView& tableView) const;
    [[nodiscard]] std::shared_ptr<ListingViewController> self();
    // The month-mode dates for monthIndex and today.
    void computeMonthDates();
    // Shows the accounting month that holds today (monthIndex 0 or -1), for the stored first day
    // of the month, which it notes.
    void gotoMonthHoldingToday();
    void refreshEditFilter();
    // The deletions of both tables.
    void deleteListRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    void deleteSearchResult(ui::TableView& tableView, const ui::IndexPath& indexPath);
    // A deletion whose save failed: the context goes back to what is stored, and the user hears.
    void deletionFailed();
    void rewriteSectionSum(ui::TableView& tableView, int section);
    void openTransaction(const std::shared_ptr<Expense>& expense);
    // The search's results: followed from the answer's object IDs, read from their controller
    // after every change of the store, dropped with the search or its text.
    void followSearchResults(const std::vector<cd::ObjectID>& objectIDs);
    void readSearchResults();
    void searchResultsChanged();
    void dropSearchResults();

    std::shared_ptr<cd::ManagedObjectContext> m_managedContextObject;
    std::shared_ptr<cd::FetchedResultsController> m_fetchedResultsController;
    bool m_isSearchActive { false };
    std::optional<std::vector<std::shared_ptr<Expense>>> m_searchResults;
    std::shared_ptr<cd::FetchedResultsController> m_searchResultsController;
    ns::TaskSlot<ListingViewController> m_searchTask;
    std::vector<std::shared_ptr<KxAccount>> m_currentAccounts;
    std::shared_ptr<ui::TableView> m_regularTableView;
    std::shared_ptr<ui::SearchBar> m_searchBar;
    std::shared_ptr<ui::SearchDisplayController> m_searchDisplayController;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<ui::SegmentedControl> m_editFilter;
    std::shared_ptr<ui::BarButtonItem> m_editButton;
    std::shared_ptr<ui::BarButtonItem> m_addButton;
    std::shared_ptr<const cg::Image> m_sectionHeader;
    std::shared_ptr<const cg::Image> m_sectionFooter;
    std::shared_ptr<ui::Button> m_prevPeriod;
    std::shared_ptr<ui::Button> m_nextPeriod;
    std::shared_ptr<ui::Toolbar> m_periodBar;
    std::shared_ptr<ui::Label> m_periodLabel;
    ns::NumberFormatter m_currencyFormatter;
    int m_monthIndex { 0 };
    // The first day of the month that m_monthIndex counts in.
    int m_firstDayOfMonth { 1 };
    std::optional<ns::Date> m_fromDate;
    std::optional<ns::Date> m_toDate;
    cd::Predicate::Pointer m_filter;
    bool m_isFirstRun { true };
    bool m_isDetailMode { false };
    std::shared_ptr<ExpenseCategory> m_selectedCategory;
    ns::NotificationCenter::Token m_cloudRefresh;
    ns::NotificationCenter::Token m_transactionRefresh;
    ns::NotificationCenter::Token m_resignActive;
};
