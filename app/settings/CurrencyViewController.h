#pragma once

#include <foundation/BackgroundTask.h>
#include <foundation/NumberFormatter.h>
#include <foundation/Timer.h>
#include <uikit/IndexPath.h>
#include <uikit/SearchBar.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The currency chooser: the common ISO currencies by their names in the user's language, each
// with 100 in it, the principal currency checked. A choice stores "principalCurrency" at once
// and posts "refreshoverview". The search field filters the names on a new thread 0.2 s after
// the last keystroke.
//
// States: browsing (full list, no Done button) -> the field gains focus -> searching (full list
// until a search of this search mode returns, then its results) -> the text emptied -> emptied
// (full list, scrolling off) -> Done -> browsing. Results of a search started in an earlier
// search mode are not shown.
//
// Pushed by the settings screen. Main thread, except the searches, which read only the list of
// entries (fixed once loaded) and hold the screen weakly.
class CurrencyViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate {
public:
    // [ISO code, display name].
    struct CurrencyEntry {
        std::string code;
        std::string name;
        bool operator==(const CurrencyEntry&) const = default;
    };
    static constexpr double kSearchDelaySeconds = 0.2;

    [[nodiscard]] static std::shared_ptr<CurrencyViewController> create();
    CurrencyViewController() = default;
    ~CurrencyViewController() override;

    // The currencies with a name in the current locale, ordered by name without regard to case.
    [[nodiscard]] static std::vector<CurrencyEntry> getCurrencies();
    // The entries whose name contains the text, without regard to case, in list order.
    [[nodiscard]] static std::vector<CurrencyEntry> performSearch(const std::vector<CurrencyEntry>& entries, const std::string& text);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void setupGUI();

    void startTimerSearch();
    void reloadTableView(std::vector<CurrencyEntry> results);
    void doneSearching_Clicked();

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidChange(ui::SearchBar&, const std::string& searchText) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }
    [[nodiscard]] const std::shared_ptr<ui::SearchBar>& searchBar() const { return m_searchBar; }
    [[nodiscard]] const std::vector<CurrencyEntry>& currencyCodes() const { return *m_currencyCodes; }
    [[nodiscard]] const std::vector<CurrencyEntry>& listOnScreen() const;
    [[nodiscard]] bool isSearching() const { return m_searching; }
    [[nodiscard]] const std::string& currentCurrency() const { return m_currentCurrency; }

private:
    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<ui::SearchBar> m_searchBar;
    // Shared with the search threads; never changed once loaded.
    std::shared_ptr<const std::vector<CurrencyEntry>> m_currencyCodes = std::make_shared<const std::vector<CurrencyEntry>>();
    std::optional<std::vector<CurrencyEntry>> m_searchCurrencyCodes;
    bool m_searching { false };
    // Whether m_searchCurrencyCodes answers the current search mode.
    bool m_resultsOfThisMode { false };
    // The running search: only the newest one answers; a new search mode cancels it.
    ns::TaskSlot<CurrencyViewController> m_searchTask;
    std::string m_currentCurrency;
    std::optional<ui::IndexPath> m_lastIndexPath;
    ns::ScopedTimer m_searchTimer;
    ns::NumberFormatter m_currencyFormatter;
};
