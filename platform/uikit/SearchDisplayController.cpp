/*
 * Runs a search mode over a contents view, moving between off, dimmed and showing results.
 * setActive switches m_active, and updateResultsVisibility then picks the dim layer or the results
 * table by whether the bar holds text. The search bar reports editing, text changes and Cancel;
 * the contents controller reports will-disappear, will-appear and did-appear, and m_left carries
 * what has to be restored from the first of these to the last. m_alive ends with the controller,
 * and weak copies of it tell late callbacks whether the controller is still there.
 */
#include <uikit/SearchDisplayController.h>

#include <algorithm>
#include <utility>

#include <uikit/NavigationController.h>
#include <uikit/ViewController.h>

namespace ui {

namespace {

// The dark layer over the contents while the search text is empty; a tap on it ends the search.
class DimmingView final : public View {
public:
    DimmingView(SearchDisplayController& controller, std::weak_ptr<bool> alive)
        : m_controller(controller)
        , m_alive(std::move(alive))
    {
        setBackgroundColor(cg::Color::colorWithWhite(0, 0.8));
    }
    void touchesBegan(const TouchSet&, const Event&) override { }
    void touchesEnded(const TouchSet&, const Event&) override
    {
        // The fade-out animation and the contents can keep this view longer than the controller,
        // so the reference is used only while the token lives.
        if (m_alive.lock())
            m_controller.setActive(false, true);
    }
    [[nodiscard]] std::string className() const override { return "SearchDimmingView"; }

private:
    SearchDisplayController& m_controller;
    std::weak_ptr<bool> m_alive;
};

} // namespace

std::shared_ptr<SearchDisplayController> SearchDisplayController::create(std::shared_ptr<SearchBar> searchBar,
    ViewController* contentsController)
{
    return std::make_shared<SearchDisplayController>(std::move(searchBar), contentsController);
}

// Both links are raw pointers; a newer controller on the same bar or contents takes them over,
// which is why the destructor clears a link only if it still points here.
SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar, ViewController* contentsController)
    : m_searchBar(std::move(searchBar))
    , m_contentsController(contentsController)
    , m_alive(std::make_shared<bool>(true))
{
    if (m_searchBar)
        m_searchBar->m_displayController = this;
    if (m_contentsController)
        m_contentsController->m_searchDisplayController = this;
}

SearchDisplayController::~SearchDisplayController()
{
    if (m_searchBar && m_searchBar->m_displayController == this)
        m_searchBar->m_displayController = nullptr;
    if (m_contentsController && m_contentsController->m_searchDisplayController == this) {
        // Cleared before updateNavigationBar, as m_active is still true here and the navigation
        // controller must no longer find this search.
        m_contentsController->m_searchDisplayController = nullptr;
        // A search dropped while under way no longer hides the bar.
        if (m_active)
            updateNavigationBar(false);
    }
    if (m_dimmingView)
        m_dimmingView->removeFromSuperview();
    if (m_resultsTable) {
        m_resultsTable->removeFromSuperview();
        m_resultsTable->setDataSource(nullptr);
        m_resultsTable->setDelegate(nullptr);
    }
}

void SearchDisplayController::searchBarWillGo() { m_searchBar.reset(); }

void SearchDisplayController::contentsControllerGone() { m_contentsController = nullptr; }

void SearchDisplayController::updateNavigationBar(bool animated)
{
    if (!m_contentsController)
        return;
    if (auto* navigation = m_contentsController->navigationController())
        navigation->updateNavigationBarHidden(animated);
}

void SearchDisplayController::setSearchResultsDataSource(TableViewDataSource* dataSource)
{
    m_resultsDataSource = dataSource;
    if (m_resultsTable)
        m_resultsTable->setDataSource(dataSource);
}

void SearchDisplayController::setSearchResultsDelegate(TableViewDelegate* delegate)
{
    m_resultsDelegate = delegate;
    if (m_resultsTable)
        m_resultsTable->setDelegate(delegate);
}

const std::shared_ptr<TableView>& SearchDisplayController::searchResultsTableView()
{
    if (!m_resultsTable) {
        m_resultsTable = TableView::create(areaBelowBar(), TableViewStyle::Plain);
        m_resultsTable->setDataSource(m_resultsDataSource);
        m_resultsTable->setDelegate(m_resultsDelegate);
        if (m_delegate)
            m_delegate->searchDisplayControllerDidLoadSearchResultsTableView(*this, *m_resultsTable);
    }
    return m_resultsTable;
}

View* SearchDisplayController::contentsView() const
{
    if (!m_contentsController)
        return m_searchBar ? m_searchBar->superview() : nullptr;
    return m_contentsController->view().get();
}

cg::Rect SearchDisplayController::areaBelowBar() const
{
    View* contents = contentsView();
    if (!contents)
        return { 0, SearchBar::kHeight, 320, 480 - SearchBar::kHeight };
    cg::Rect bounds = contents->bounds();
    double top = bounds.origin.y + SearchBar::kHeight;
    if (m_searchBar && m_searchBar->window() && contents->window()) {
        cg::Rect bar = m_searchBar->convertRectToView(m_searchBar->bounds(), contents);
        // The lower bound matters when the contents are scrolled: with bounds starting at 100 and
        // a bar ending at 44, top is 100 and the area is the whole visible part. With bounds { 0,
        // 0, 320, 416 } and the bar ending at 44, the area is { 0, 44, 320, 372 }.
        top = std::max(bounds.origin.y, bar.origin.y + bar.size.height);
    }
    return { bounds.origin.x, top, bounds.size.width, std::max(0.0, bounds.origin.y + bounds.size.height - top) };
}

bool SearchDisplayController::isShowingResults() const
{
    return m_resultsTable && m_resultsTable->superview() && !m_resultsTable->isHidden();
}

void SearchDisplayController::setActive(bool active, bool animated)
{
    // Calls that change nothing end here, as when contentsDidAppear gives the field the keyboard
    // back and the bar reports editing again.
    if (m_active == active)
        return;
    std::weak_ptr<bool> alive = m_alive;
    animated = animated && m_searchBar && m_searchBar->window();
    if (active) {
        if (m_delegate)
            m_delegate->searchDisplayControllerWillBeginSearch(*this);
        // The delegate may have dropped the controller; alive is a local, so it can be tested
        // without touching the object.
        if (!alive.lock())
            return;
        m_active = true;
        updateNavigationBar(animated);
        if (m_searchBar)
            m_searchBar->setShowsCancelButton(true, animated);
        updateResultsVisibility(animated);
        if (m_delegate)
            m_delegate->searchDisplayControllerDidBeginSearch(*this);
        return;
    }

    if (m_delegate)
        m_delegate->searchDisplayControllerWillEndSearch(*this);
    if (!alive.lock())
        return;
    // Cleared before the keyboard is given up, so a delegate that ends the search when editing
    // ends comes straight back from the top of this method.
    m_active = false;
    m_left.reset();
    if (m_searchBar) {
        m_searchBar->setText({});
        m_searchBar->resignFirstResponder();
        m_searchBar->setShowsCancelButton(false, animated);
    }
    updateNavigationBar(animated);
    if (m_resultsTable && m_resultsTable->superview()) {
        m_resultsTable->removeFromSuperview();
        if (m_delegate)
            m_delegate->searchDisplayControllerDidHideSearchResultsTableView(*this, *m_resultsTable);
    }
    auto dimming = m_dimmingView;
    // With the member emptied, a search begun during the fade makes a layer of its own, and the
    // old one still goes away in finish.
    m_dimmingView.reset();
    auto finish = [this, alive, dimming](bool) {
        if (dimming)
            dimming->removeFromSuperview();
        // There is no did-end call if the controller has gone or a new search has begun in the
        // meantime.
        if (alive.lock() && m_delegate && !m_active)
            m_delegate->searchDisplayControllerDidEndSearch(*this);
    };
    if (animated && dimming) {
        View::animateWithDuration(
            kAnimationSeconds, [dimming] { dimming->setAlpha(0); }, finish);
    } else if (animated) {
        View::animateWithDuration(
            kAnimationSeconds, [] {}, finish);
    } else {
        finish(true);
    }
}

void SearchDisplayController::updateResultsVisibility(bool animated)
{
    View* contents = contentsView();
    if (!m_active || !contents)
        return;
    bool hasText = m_searchBar && !m_searchBar->text().empty();
    if (hasText) {
        auto& table = searchResultsTableView();
        if (!table->superview()) {
            if (m_delegate)
                m_delegate->searchDisplayControllerWillShowSearchResultsTableView(*this, *table);
            contents->addSubview(table);
        }
        if (m_dimmingView)
            m_dimmingView->setHidden(true);
        return;
    }
    if (m_resultsTable && m_resultsTable->superview()) {
        m_resultsTable->removeFromSuperview();
        if (m_delegate)
            m_delegate->searchDisplayControllerDidHideSearchResultsTableView(*this, *m_resultsTable);
    }
    if (!m_dimmingView) {
        m_dimmingView = std::make_shared<DimmingView>(*this, m_alive);
        m_dimmingView->setFrame(areaBelowBar());
        contents->addSubview(m_dimmingView);
        // The fade is for the layer's first appearance alone; after that, typing and deleting swap
        // layer and table at once.
        if (animated) {
            m_dimmingView->setAlpha(0);
            auto dimming = m_dimmingView;
            View::animateWithDuration(kAnimationSeconds, [dimming] { dimming->setAlpha(1); });
        }
    }
    m_dimmingView->setHidden(false);
}

void SearchDisplayController::searchBarDidBeginEditing() { setActive(true, true); }

void SearchDisplayController::searchBarTextDidChange(const std::string& text)
{
    if (!m_active)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Run first, so that the table is in place by the time the delegate is asked. For the text "a"
    // the table is shown and, if the delegate agrees, reloaded; for an empty text it is taken
    // away, the delegate is still asked, and nothing reloads.
    updateResultsVisibility(true);
    bool reload = !m_delegate || m_delegate->searchDisplayControllerShouldReloadTableForSearchString(*this, text);
    if (alive.lock() && reload && m_resultsTable && !text.empty())
        m_resultsTable->reloadData();
}

void SearchDisplayController::searchBarCancelled() { setActive(false, true); }

// Noted before the contents leave the window, which takes the keyboard from the field, and before
// the screen reacts (a row opened by Return is still the keys' selection while its screen is
// pushed).
void SearchDisplayController::contentsWillDisappear()
{
    m_left.reset();
    if (!m_active)
        return;
    Left left;
    left.editing = m_searchBar && m_searchBar->isFirstResponder();
    if (isShowingResults() && m_resultsTable->hasRowMarkedByKeyboard()) {
        left.markedRow = m_resultsTable->indexPathForSelectedRow();
        // Asked now, while the row and the data still agree; after an edit the same row may stand
        // for another result.
        if (left.markedRow && m_delegate)
            left.markedIdentity = m_delegate->searchDisplayControllerIdentityOfResult(*this, *left.markedRow);
    }
    m_left = left;
}

// After the screen's own will-appear, so that the results read what it brought up to date.
void SearchDisplayController::contentsWillAppear()
{
    if (!m_active || !m_left) {
        m_left.reset();
        return;
    }
    // m_left stays set here, since contentsDidAppear still needs its editing flag.
    if (!isShowingResults())
        return;
    m_resultsTable->reloadData();
    // An edit may have moved the marked result, or taken it out: the row now at its old place is
    // another result, which Return would open. So the results' mark is given back here, by the
    // result, and never by the table's own note of its place.
    m_resultsTable->forgetKeysPlace();
    // A result with an identity is looked up: marked at row 2, it is found at row 1 once a row
    // above it is gone, and gets no mark if it is gone itself. Without an identity the old place
    // is used.
    auto marked = m_left->markedIdentity ? rowOfResult(*m_left->markedIdentity) : m_left->markedRow;
    if (marked)
        m_resultsTable->markRowFromKeyboard(*marked);
}

std::optional<IndexPath> SearchDisplayController::rowOfResult(const std::string& identity)
{
    if (!m_delegate)
        return std::nullopt;
    // Rows are asked in order and the first match wins; a row without an identity never matches.
    // The caller has just reloaded the table, so that rows are counted in the new data.
    for (int section = 0; section < m_resultsTable->numberOfSections(); ++section) {
        for (int row = 0; row < m_resultsTable->numberOfRowsInSection(section); ++row) {
            IndexPath path { static_cast<std::size_t>(section), static_cast<std::size_t>(row) };
            if (m_delegate->searchDisplayControllerIdentityOfResult(*this, path) == identity)
                return path;
        }
    }
    return std::nullopt;
}

// Once the contents are in the window again, which the field needs to take the keyboard.
void SearchDisplayController::contentsDidAppear()
{
    // Taken out and cleared in one step, before the keyboard call sets off the bar's editing
    // callbacks, so the note is used once.
    auto left = std::exchange(m_left, std::nullopt);
    if (m_active && left && left->editing && m_searchBar && m_searchBar->window())
        m_searchBar->becomeFirstResponder();
}

} // namespace ui
