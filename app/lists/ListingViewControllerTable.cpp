// The list table of ListingViewController: the fetch, the month sections with their sums, the
// rows, deleting and following the store.

#include "ExpenseCell.h"
#include "FetchedList.h"
#include "ListStyle.h"
#include "ListingViewController.h"
#include "SearchResultCell.h"

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/SortDescriptor.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/FormatterCache.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/AlertView.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>
#include <unordered_map>

namespace {

// The section key: the transaction's periodLabel (its date in the pattern of
// "LISTINGEXPENSEDATEFORMAT"). The label depends on the date alone, so one fetch formats each
// distinct date once: a month of transactions shares a few dozen dates, and formatting is the
// costly part of sectioning.
cd::FetchedResultsController::SectionKey periodLabelKey()
{
    struct Memo {
        std::string pattern;
        std::unordered_map<double, std::string> labels;
    };
    auto memo = std::make_shared<Memo>(Memo { ns::localized("LISTINGEXPENSEDATEFORMAT"), {} });
    return [memo](const cd::ManagedObject& object) -> std::string {
        const auto* expense = dynamic_cast<const Expense*>(&object);
        auto date = expense ? expense->date() : std::nullopt;
        if (!date)
            return {};
        auto [label, added] = memo->labels.try_emplace(date->timeIntervalSinceReferenceDate());
        if (added)
            label->second = FormatterCache::current().formatDate(memo->pattern, *date);
        return label->second;
    };
}

} // namespace

const std::shared_ptr<cd::FetchedResultsController>& ListingViewController::fetchedResultsController()
{
    if (m_fetchedResultsController || !m_managedContextObject)
        return m_fetchedResultsController;
    cd::FetchRequest request(Expense::kEntityName);
    request.setSortDescriptors({ cd::SortDescriptor("date", false) });
    auto data = DataAccess::init();
    auto accounts = DataAccess::predicateFromAccounts(data->getSelectedAccounts());
    if (!m_isDetailMode)
        computeMonthDates();
    std::vector<cd::Predicate::Pointer> parts { accounts };
    if (m_fromDate && m_toDate)
        parts.push_back(cd::Predicate::predicateWithFormat("date >= %@ AND date <= %@", *m_fromDate, *m_toDate));
    else
        parts.push_back(cd::Predicate::falsePredicate());
    if (m_isDetailMode) {
        parts.push_back(
            cd::Predicate::predicateWithFormat("category == %@ OR category.parentCategory == %@", m_selectedCategory, m_selectedCategory));
    }
    m_filter = cd::Predicate::andPredicate(std::move(parts));
    request.setPredicate(m_filter);
    request.setFetchBatchSize(10);
    // What the rows and the sums read of each transaction; the controller keeps these while it
    // lists the month, so a step reads each category and account once, not once per row.
    request.setRelationshipKeyPathsForPrefetching({ "category", "category.parentCategory", "fromAccount", "toAccount", "recurringEvent" });
    auto controller = cd::FetchedResultsController::create(request, m_managedContextObject, periodLabelKey());
    controller->setDelegate(self());
    setFetchedResultsController(std::move(controller));
    return m_fetchedResultsController;
}

void ListingViewController::setFetchedResultsController(std::shared_ptr<cd::FetchedResultsController> controller)
{
    m_fetchedResultsController = std::move(controller);
}

void ListingViewController::reloadFetchedResults() { FetchedList::performFetch(fetchedResultsController().get()); }

void ListingViewController::refetchWithNewController()
{
    // The old controller lives until the new one has fetched: the categories and accounts its
    // rows reached stay in memory, so the new rows find them there rather than reading them again.
    auto previous = std::move(m_fetchedResultsController);
    reloadFetchedResults();
    previous.reset();
}

double ListingViewController::calcSubtotal(const std::vector<std::shared_ptr<cd::ManagedObject>>& transactions) const
{
    auto selected = [this](const std::shared_ptr<KxAccount>& account) {
        return account && std::find(m_currentAccounts.begin(), m_currentAccounts.end(), account) != m_currentAccounts.end();
    };
    double expenses = 0;
    double income = 0;
    for (const auto& object : transactions) {
        const auto* expense = dynamic_cast<const Expense*>(object.get());
        if (!expense)
            continue;
        double amount = expense->amount().value_or(0);
        auto category = expense->category();
        auto type = category ? category->categoryType() : std::nullopt;
        if (!type || *type == CategoryType::Expense) {
            expenses += amount;
        } else if (*type == CategoryType::Income) {
            income += amount;
        } else if (*type == CategoryType::Transfer) {
            bool from = selected(expense->fromAccount());
            bool to = selected(expense->toAccount());
            if (from && !to)
                expenses += amount;
            else if (to && !from)
                income += amount;
        }
    }
    if (income > 0)
        return income - expenses;
    if (expenses > 0)
        return -expenses;
    return 0;
}

std::string ListingViewController::sumText(double subtotal) const
{
    return ns::localized("Summa") + ": " + m_currencyFormatter.stringFromNumber(subtotal);
}

bool ListingViewController::isResultsTable(const ui::TableView& tableView) const
{
    return m_isSearchActive && &tableView != m_regularTableView.get();
}

int ListingViewController::numberOfSectionsInTableView(ui::TableView& tableView)
{
    if (isResultsTable(tableView))
        return 1;
    return FetchedList::numberOfSections(fetchedResultsController().get());
}

int ListingViewController::tableViewNumberOfRowsInSection(ui::TableView& tableView, int section)
{
    if (isResultsTable(tableView))
        return m_searchResults ? static_cast<int>(m_searchResults->size()) : 0;
    return FetchedList::numberOfRowsInSection(fetchedResultsController().get(), section);
}

std::shared_ptr<ui::TableViewCell> ListingViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    if (isResultsTable(tableView)) {
        auto cell = std::dynamic_pointer_cast<SearchResultCell>(tableView.dequeueReusableCellWithIdentifier("SearchListingCell"));
        if (!cell)
            cell = SearchResultCell::initWithStyle(ui::TableViewCellStyle::Default, "SearchListingCell");
        if (m_searchResults && indexPath.row < m_searchResults->size())
            cell->setExpense((*m_searchResults)[indexPath.row]);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ExpenseCell>(tableView.dequeueReusableCellWithIdentifier("ListingCell"));
    if (!cell)
        cell = ExpenseCell::initWithStyle(ui::TableViewCellStyle::Default, "ListingCell");
    if (const auto& controller = fetchedResultsController())
        cell->setExpense(std::dynamic_pointer_cast<Expense>(controller->objectAtIndexPath(indexPath)));
    return cell;
}

std::optional<double> ListingViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

std::optional<double> ListingViewController::tableViewHeightForHeaderInSection(ui::TableView& tableView, int)
{
    return isResultsTable(tableView) ? 0 : kHeaderHeight;
}

std::optional<double> ListingViewController::tableViewHeightForFooterInSection(ui::TableView& tableView, int)
{
    if (isResultsTable(tableView))
        return m_searchResults && !m_searchResults->empty() ? kFooterHeight : 0;
    return kFooterHeight;
}

std::shared_ptr<ui::View> ListingViewController::tableViewViewForHeaderInSection(ui::TableView& tableView, int section)
{
    if (isResultsTable(tableView))
        return nullptr;
    const auto* info = FetchedList::section(fetchedResultsController().get(), section);
    return info ? ListStyle::sectionHeader(m_sectionHeader, ns::capitalized(info->name)) : nullptr;
}

std::shared_ptr<ui::View> ListingViewController::tableViewViewForFooterInSection(ui::TableView& tableView, int section)
{
    if (isResultsTable(tableView))
        return m_searchResults && !m_searchResults->empty() ? ui::View::create({}) : nullptr;
    const auto& controller = fetchedResultsController();
    if (!FetchedList::section(controller.get(), section))
        return nullptr;
    return ListStyle::sectionFooter(m_sectionFooter, sumText(calcSubtotal(controller->objectsInSection(static_cast<std::size_t>(section)))),
        kFooterSumTagBase + section, kFooterHeight);
}

std::optional<std::string> ListingViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath&)
{
    return ns::localized("Radera");
}

void ListingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    std::shared_ptr<Expense> expense;
    if (isResultsTable(tableView)) {
        if (m_searchResults && indexPath.row < m_searchResults->size())
            expense = (*m_searchResults)[indexPath.row];
    } else if (const auto& controller = fetchedResultsController()) {
        expense = std::dynamic_pointer_cast<Expense>(controller->objectAtIndexPath(indexPath));
    }
    if (expense)
        openTransaction(expense);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void ListingViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
    const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    if (isResultsTable(tableView))
        deleteSearchResult(tableView, indexPath);
    else
        deleteListRow(tableView, indexPath);
}

// The row deleted is the one the user sees. While the table is in editing mode (or shows a
// swiped row) store changes do not reload it, so the fetch may have moved on (the recurring
// worker's merge after a return to the foreground): its object at the index path can then be
// another transaction than the row shows. When the table and the fetch disagree, the table is
// reloaded instead of animated.
void ListingViewController::deleteListRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto protector = self();
    const auto& controller = fetchedResultsController();
    if (!controller || controller->sections().empty())
        return;
    auto cell = std::dynamic_pointer_cast<ExpenseCell>(tableView.cellForRowAtIndexPath(indexPath));
    auto expense = cell ? cell->expense() : std::dynamic_pointer_cast<Expense>(controller->objectAtIndexPath(indexPath));
    if (!expense)
        return;
    auto tableMatchesFetch = [&] {
        if (static_cast<int>(controller->sections().size()) != tableView.numberOfSections())
            return false;
        for (std::size_t s = 0; s < controller->sections().size(); ++s) {
            if (static_cast<int>(controller->sections()[s].numberOfObjects) != tableView.numberOfRowsInSection(static_cast<int>(s)))
                return false;
        }
        return controller->objectAtIndexPath(indexPath) == expense;
    };
    bool inStep = tableMatchesFetch();
    std::size_t sectionsBefore = controller->sections().size();
    if (!DataAccess::init()->deleteTransaction(expense, true)) {
        deletionFailed();
        return;
    }
    if (!inStep) {
        tableView.reloadData();
        return;
    }
    // The fetch reflects the saved deletion already.
    const auto& after = fetchedResultsController();
    int section = static_cast<int>(indexPath.section);
    tableView.beginUpdates();
    if (after->sections().size() < sectionsBefore) {
        tableView.deleteSections({ section }, ui::TableViewRowAnimation::Fade);
    } else {
        tableView.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
        rewriteSectionSum(tableView, section);
    }
    tableView.endUpdates();
}

// Footers keep their views across updates, tags included: after an earlier section went, the tag
// 40000 + section names another section's label or none. The footer shown for the section is
// the one to rewrite.
void ListingViewController::rewriteSectionSum(ui::TableView& tableView, int section)
{
    auto footer = tableView.footerViewForSection(section);
    if (!footer)
        return; // off screen: the footer is made anew, with the new sum, when it shows
    for (const auto& subview : footer->subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview)) {
            label->setText(sumText(calcSubtotal(fetchedResultsController()->objectsInSection(static_cast<std::size_t>(section)))));
            label->setTag(kFooterSumTagBase + section);
        }
    }
}

// A deletion that was not saved: the data layer has undone it (nothing stays pending for a later
// save), the user is told and the rows show what is stored.
void ListingViewController::deletionFailed()
{
    ui::AlertView::create(ns::localized("Fel!"), ns::localized("Transaktionen kunde inte raderas."), {}, ns::localized("Ok"))->show();
    m_regularTableView->reloadData();
    if (m_isSearchActive && m_searchDisplayController)
        m_searchDisplayController->searchResultsTableView()->reloadData();
}

void ListingViewController::controllerDidChangeContent(cd::FetchedResultsController& controller)
{
    if (&controller == m_searchResultsController.get()) {
        searchResultsChanged();
        return;
    }
    auto delegate = ZerozaviVarIzizirer::sharedDelegate();
    if (delegate && delegate->isPerformingBatchOperation())
        return;
    if (m_isFirstRun) {
        m_isFirstRun = false;
        return;
    }
    if (!m_regularTableView->isEditing())
        m_regularTableView->reloadData();
}
