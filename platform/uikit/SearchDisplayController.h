#pragma once

#include <memory>
#include <optional>
#include <string>

#include <uikit/SearchBar.h>
#include <uikit/TableView.h>

namespace ui {

class SearchDisplayController;
class ViewController;

// What a search display controller tells and asks its delegate, as the platform's protocol; all
// optional.
class SearchDisplayDelegate {
public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) { }
    virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController&) { }
    virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) { }
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) { }
    virtual void searchDisplayControllerDidLoadSearchResultsTableView(SearchDisplayController&, TableView&) { }
    virtual void searchDisplayControllerWillShowSearchResultsTableView(SearchDisplayController&, TableView&) { }
    virtual void searchDisplayControllerDidHideSearchResultsTableView(SearchDisplayController&, TableView&) { }
    // Whether the results table reloads after the text changed (it is the delegate's job then).
    [[nodiscard]] virtual bool searchDisplayControllerShouldReloadTableForSearchString(SearchDisplayController&,
        const std::string& /*searchString*/)
    {
        return true;
    }
    [[nodiscard]] virtual bool searchDisplayControllerShouldReloadTableForSearchScope(SearchDisplayController&, int /*scope*/)
    {
        return true;
    }
    // What the result at a row stands for (an object's ID, say), so that the row the keys marked
    // is marked again where that result is when the contents come back, or not at all when it is
    // gone; none: the row's place stands for it.
    [[nodiscard]] virtual std::optional<std::string> searchDisplayControllerIdentityOfResult(SearchDisplayController&,
        const IndexPath& /*indexPath*/)
    {
        return std::nullopt;
    }
};

// The search mode of a list, in the manner of the platform's search display controller: when
// its search bar begins editing, the controller becomes active: the contents controller's
// navigation bar slides away, a dark layer dims the contents below the bar and the bar shows its
// Cancel button. While the bar holds text, the controller's own plain results table lies over
// the contents instead of the dim layer; with the text emptied the dim layer is back. Cancel (or a
// tap on the dim layer) ends the search: the text is cleared, the keyboard goes, the results
// table and the dim layer go, the navigation bar comes back, and the did-end call follows the
// animation.
//
// The search belongs to its contents controller's place on screen. The bar is hidden only while
// that controller is the top of its navigation stack (NavigationController asks), so a controller
// pushed from the results has its bar, its way back and its buttons. While the contents are off
// screen (a push, a presentation, another tab) the search stays as it is; when they come back it
// is as the user left it: the results reloaded (showing what was edited meanwhile), the result
// the keys had marked marked again wherever the edit moved it (by the delegate's identity of it),
// and the keyboard back in the search field if it was there.
//
// Made by whoever owns the list and kept by it; the search bar, the contents controller, the
// delegate and the results table's data source and delegate are not owned (the bar's owner and
// the contents controller outlive it, or the controller is dropped first: each unlinks itself from
// the other). Main thread only.
class SearchDisplayController {
public:
    static constexpr double kAnimationSeconds = 0.25;

    [[nodiscard]] static std::shared_ptr<SearchDisplayController> create(std::shared_ptr<SearchBar> searchBar,
        ViewController* contentsController);
    // The platform's initWithSearchBar:contentsController:.
    [[nodiscard]] static std::shared_ptr<SearchDisplayController> initWithSearchBar(std::shared_ptr<SearchBar> searchBar,
        ViewController* contentsController)
    {
        return create(std::move(searchBar), contentsController);
    }
    ~SearchDisplayController();
    SearchDisplayController(const SearchDisplayController&) = delete;
    SearchDisplayController& operator=(const SearchDisplayController&) = delete;

    [[nodiscard]] SearchBar* searchBar() const { return m_searchBar.get(); }
    [[nodiscard]] ViewController* searchContentsController() const { return m_contentsController; }
    // Non-owning: whoever sets the delegate and the results' data source clears them (with
    // nullptr) before they go away, or outlives the controller.
    void setDelegate(SearchDisplayDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] SearchDisplayDelegate* delegate() const { return m_delegate; }
    void setSearchResultsDataSource(TableViewDataSource* dataSource);
    [[nodiscard]] TableViewDataSource* searchResultsDataSource() const { return m_resultsDataSource; }
    void setSearchResultsDelegate(TableViewDelegate* delegate);
    [[nodiscard]] TableViewDelegate* searchResultsDelegate() const { return m_resultsDelegate; }

    // Made on first use (plain style).
    [[nodiscard]] const std::shared_ptr<TableView>& searchResultsTableView();
    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active, bool animated);
    // Whether the results table is on screen now.
    [[nodiscard]] bool isShowingResults() const;
    // The dim layer while it shows, for tests.
    [[nodiscard]] const std::shared_ptr<View>& dimmingView() const { return m_dimmingView; }

    SearchDisplayController(std::shared_ptr<SearchBar> searchBar, ViewController* contentsController);

private:
    friend class SearchBar;
    friend class ViewController;
    // From the search bar.
    void searchBarDidBeginEditing();
    void searchBarTextDidChange(const std::string& text);
    void searchBarCancelled();
    void searchBarWillGo();
    // From the contents controller, as it goes off screen and comes back, and as it goes away.
    void contentsWillDisappear();
    void contentsWillAppear();
    void contentsDidAppear();
    void contentsControllerGone();
    void updateNavigationBar(bool animated);

    void updateResultsVisibility(bool animated);
    [[nodiscard]] View* contentsView() const;
    [[nodiscard]] cg::Rect areaBelowBar() const;

    std::shared_ptr<SearchBar> m_searchBar;
    ViewController* m_contentsController { nullptr };
    SearchDisplayDelegate* m_delegate { nullptr };
    TableViewDataSource* m_resultsDataSource { nullptr };
    TableViewDelegate* m_resultsDelegate { nullptr };
    std::shared_ptr<TableView> m_resultsTable;
    std::shared_ptr<View> m_dimmingView;
    bool m_active { false };
    bool m_resultsFrameSet { false };
    // What the search had when its contents went off screen, to give back when they return.
    struct Left {
        bool editing { false };
        std::optional<IndexPath> markedRow;
        // The delegate's identity of the marked result, when it gives one.
        std::optional<std::string> markedIdentity;
    };
    // The row whose result has the identity, after a reload; none when it is no longer there.
    [[nodiscard]] std::optional<IndexPath> rowOfResult(const std::string& identity);
    std::optional<Left> m_left;
    std::shared_ptr<bool> m_alive;
};

} // namespace ui
