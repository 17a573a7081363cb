// The search of ListingViewController: over every transaction of the store, on the search key
// only, as a background task with its own context; object IDs come back to the main thread.

#include "FetchedList.h"
#include "ListingViewController.h"
#include "SearchResultCell.h"

#include <coredata/FetchRequest.h>
#include <coredata/Predicate.h>
#include <coredata/SortDescriptor.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>
#include <graphics/Color.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Label.h>
#include <uikit/Toolbar.h>

#include <algorithm>

void ListingViewController::searchDisplayControllerWillBeginSearch(ui::SearchDisplayController&)
{
    m_isSearchActive = true;
    if (m_periodBar) {
        m_periodBar->setAlpha(0);
        m_periodBar->setFrame({ 0, -kBarHeight, 320, kBarHeight });
    }
    cg::Rect frame = m_regularTableView->frame();
    frame.origin = { 0, 0 };
    m_regularTableView->setFrame(frame);
}

void ListingViewController::searchDisplayControllerWillShowSearchResultsTableView(ui::SearchDisplayController&, ui::TableView& tableView)
{
    // Below the search bar, to the bottom of the view.
    cg::Rect bounds = view()->bounds();
    tableView.setFrame({ 0, kBarHeight, 320, std::max(0.0, bounds.size.height - kBarHeight) });
    tableView.setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    tableView.setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

std::optional<std::string> ListingViewController::searchDisplayControllerIdentityOfResult(ui::SearchDisplayController&,
    const ui::IndexPath& indexPath)
{
    if (!m_searchResults || indexPath.section != 0 || indexPath.row >= m_searchResults->size())
        return std::nullopt;
    return (*m_searchResults)[indexPath.row]->objectID().URIRepresentation();
}

void ListingViewController::searchBarTextDidChange(ui::SearchBar&, const std::string&)
{
    if (!m_searchResults)
        return;
    dropSearchResults();
    // A search still running answers a text that is no longer there.
    m_searchTask.cancel();
    if (m_activityIndicator)
        m_activityIndicator->stopAnimating();
    m_searchDisplayController->searchResultsTableView()->reloadData();
}

void ListingViewController::searchBarSearchButtonClicked(ui::SearchBar&) { doTimedSearch(); }

void ListingViewController::doTimedSearch()
{
    std::string text = m_searchBar->text();
    if (text.empty())
        return;
    if (!m_activityIndicator) {
        m_activityIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
        cg::Rect frame = m_activityIndicator->frame();
        frame.origin = { frame.origin.x + 12, frame.origin.y + 12 };
        m_activityIndicator->setFrame(frame);
        m_activityIndicator->setBackgroundColor(cg::Color::whiteColor());
        m_searchBar->addSubview(m_activityIndicator);
    }
    m_activityIndicator->startAnimating();
    // A newer search replaces the one still running: only the newest answer is shown.
    m_searchTask.start(
        "search", self(),
        [text](const ns::BackgroundTask::Token& token) -> std::optional<std::vector<cd::ObjectID>> {
            // The worker context and its data access object end with this block, on this thread.
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            auto found = data->searchTransactions(text);
            // A newer search or the quit: the answer is dropped, so its IDs need not be taken.
            if (token.isCancelled())
                return std::nullopt;
            return DataAccess::translateToObjectIDS(found);
        },
        [](ListingViewController& self, std::optional<std::vector<cd::ObjectID>> found) { self.searchDone(found); });
}

void ListingViewController::searchDone(const std::optional<std::vector<cd::ObjectID>>& objectIDs)
{
    if (!objectIDs || !m_isSearchActive)
        dropSearchResults();
    else
        followSearchResults(*objectIDs);
    if (m_isSearchActive)
        m_searchDisplayController->searchResultsTableView()->reloadData();
    if (m_activityIndicator)
        m_activityIndicator->stopAnimating();
}

// The IDs that still name transactions, newest first as the search answered (the store breaks
// ties by key, as the controller does); what another context deleted before the answer came is
// missing.
void ListingViewController::followSearchResults(const std::vector<cd::ObjectID>& objectIDs)
{
    m_searchResultsController.reset();
    const auto& controller = FetchedList::controller(m_searchResultsController, *this, [&objectIDs] {
        cd::FetchRequest request(Expense::kEntityName);
        request.setPredicate(cd::Predicate::predicateWithFormat("SELF IN %@", objectIDs));
        request.setSortDescriptors({ cd::SortDescriptor("date", false) });
        request.setRelationshipKeyPathsForPrefetching({ "category", "category.parentCategory", "recurringEvent" });
        return request;
    });
    FetchedList::performFetch(controller.get());
    readSearchResults();
}

void ListingViewController::readSearchResults()
{
    if (!m_searchResultsController) {
        m_searchResults.reset();
        return;
    }
    std::vector<std::shared_ptr<Expense>> results;
    for (const auto& object : m_searchResultsController->fetchedObjects()) {
        if (auto expense = std::dynamic_pointer_cast<Expense>(object))
            results.push_back(std::move(expense));
    }
    m_searchResults = std::move(results);
}

// Unlike the list's, the results follow every change, a batch's too: they are few, and a row that
// stays after its transaction went would open a transaction that is no more.
void ListingViewController::searchResultsChanged()
{
    readSearchResults();
    if (!m_isSearchActive)
        return;
    // A swiped row being deleted is taken out by its deletion, animated (deleteSearchResult).
    const auto& table = m_searchDisplayController->searchResultsTableView();
    if (!table->isEditing())
        table->reloadData();
    refreshSearchFooter();
}

void ListingViewController::dropSearchResults()
{
    m_searchResults.reset();
    m_searchResultsController.reset();
}

// The row deleted is the one the user sees. While the results table shows a delete button it is
// not reloaded (searchResultsChanged), so a result that went meanwhile (another context's
// deletion, merged) may have moved the others up: the row's cell names its transaction, and a
// table that no longer matches the results is reloaded instead of animated.
void ListingViewController::deleteSearchResult(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (!m_searchResults)
        return;
    auto cell = std::dynamic_pointer_cast<SearchResultCell>(tableView.cellForRowAtIndexPath(indexPath));
    auto expense = cell ? cell->expense() : indexPath.row < m_searchResults->size() ? (*m_searchResults)[indexPath.row] : nullptr;
    if (!expense || std::find(m_searchResults->begin(), m_searchResults->end(), expense) == m_searchResults->end()) {
        // Gone already: the table shows what the results hold now.
        tableView.reloadData();
        return;
    }
    bool inStep = tableView.numberOfSections() == 1
        && static_cast<std::size_t>(tableView.numberOfRowsInSection(0)) == m_searchResults->size()
        && indexPath.row < m_searchResults->size() && (*m_searchResults)[indexPath.row] == expense;
    if (!DataAccess::init()->deleteTransaction(expense, true)) {
        deletionFailed();
        return;
    }
    // The results' controller has dropped it with the save (searchResultsChanged).
    if (!inStep) {
        tableView.reloadData();
        refreshSearchFooter();
        return;
    }
    tableView.beginUpdates();
    tableView.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
    tableView.endUpdates();
    refreshSearchFooter();
}

// The results footer is an empty view: nothing carries the tags 200 and 201, so the totals show
// nowhere unless such views exist.
void ListingViewController::refreshSearchFooter()
{
    if (!m_searchResults)
        return;
    const auto& table = m_searchDisplayController->searchResultsTableView();
    auto write = [&](int tag, int type) {
        if (auto* label = dynamic_cast<ui::Label*>(table->viewWithTag(tag)))
            label->setText(m_currencyFormatter.stringFromNumber(DataAccess::getTotals(*m_searchResults, type).value_or(0)));
    };
    write(201, DataAccess::kExpenses);
    write(200, DataAccess::kIncome);
}

void ListingViewController::searchDisplayControllerWillEndSearch(ui::SearchDisplayController&)
{
    m_isSearchActive = false;
    dropSearchResults();
    m_searchTask.cancel();
    if (m_activityIndicator) {
        m_activityIndicator->stopAnimating();
        m_activityIndicator->removeFromSuperview();
        m_activityIndicator.reset();
    }
    updateTable();
    cg::Rect bounds = view()->bounds();
    if (m_periodBar)
        m_periodBar->setFrame({ 0, 0, 320, kBarHeight });
    if (!m_isDetailMode)
        m_regularTableView->setFrame({ 0, kBarHeight, 320, bounds.size.height - kBarHeight });
    else
        m_regularTableView->setFrame({ 0, 0, 320, bounds.size.height });
    if (m_periodBar)
        m_periodBar->setAlpha(1);
}

void ListingViewController::searchDisplayControllerDidEndSearch(ui::SearchDisplayController&)
{
    m_regularTableView->setContentOffset({ 0, kBarHeight }, true);
}
