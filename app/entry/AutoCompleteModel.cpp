/*
 * Turns typed text into the rows of a suggestion table. Each new text restarts a timer; when it
 * fires, a pool task fetches the matching object IDs, and its completion loads those objects and
 * tells the delegate whether there were any. The table callbacks read that same result list, so
 * rows and taps refer to the latest completed search.
 */
#include "AutoCompleteModel.h"

#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <foundation/RunLoop.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Label.h>
#include <uikit/TableViewCell.h>

std::shared_ptr<AutoCompleteModel> AutoCompleteModel::init() { return std::make_shared<AutoCompleteModel>(); }

AutoCompleteModel::AutoCompleteModel() = default;

AutoCompleteModel::~AutoCompleteModel() = default;

void AutoCompleteModel::setSearchString(const std::string& text)
{
    m_searchString = text;
    m_search.cancel();
    // The timer holds only a weak reference, so a pending one does not keep the model alive; if
    // the model is gone when it fires, nothing runs. This and shared_from_this in runSearch need
    // the model to be owned by a shared_ptr, as init() arranges.
    std::weak_ptr<AutoCompleteModel> weak = weak_from_this();
    m_graceTimer = ns::Timer::scheduled(kGraceSeconds, false, [weak](ns::Timer&) {
        if (auto self = weak.lock())
            self->runSearch();
    });
}

void AutoCompleteModel::runSearch()
{
    m_graceTimer.reset();
    // An empty text starts no search: the former result stays and the delegate is not told.
    if (m_searchString.empty())
        return;
    ++m_searchesStarted;
    // The text is copied into the task, so later typing cannot change it while the worker reads
    // it.
    m_search.start(
        "AutoComplete", shared_from_this(),
        [text = m_searchString](const ns::BackgroundTask::Token&) {
            // The worker data access lives and dies on this thread, with its own context.
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            return DataAccess::translateToObjectIDS(data->geTransactionsStartingWith(text)).value_or(std::vector<cd::ObjectID> {});
        },
        [](AutoCompleteModel& self, const std::vector<cd::ObjectID>& ids) { self.searchCompleted(ids); }, ns::BackgroundTask::Where::Pool);
}

void AutoCompleteModel::searchCompleted(const std::vector<cd::ObjectID>& objectIDs)
{
    auto data = DataAccess::init();
    // Stored before the delegate is called, so a table reloaded from that call sees the new rows.
    m_searchResult = data->getExpenseObjectsFromObjectIDs(objectIDs).value_or(std::vector<std::shared_ptr<Expense>> {});
    if (m_delegate)
        m_delegate->autoCompleteSearchCompleted(!m_searchResult.empty());
}

std::shared_ptr<ui::TableViewCell> AutoCompleteModel::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("AutocompleteCell");
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, "AutocompleteCell");
        cell->textLabel()->setFont(cg::Font::fontWithName("HelveticaNeue", 13));
        cell->detailTextLabel()->setFont(cg::Font::fontWithName("HelveticaNeue", 13));
        cell->detailTextLabel()->setTextColor(cg::Color::lightGrayColor());
    }
    // Both texts start empty and are set on every path, since a reused cell still carries those of
    // its former row.
    std::string title;
    std::string detail;
    if (indexPath.row < m_searchResult.size()) {
        const auto& expense = m_searchResult[indexPath.row];
        title = expense->title().value_or("");
        if (auto category = expense->category()) {
            auto parent = category->parentCategory();
            detail = category->title().value_or("") + ":" + (parent ? parent->title().value_or("") : std::string());
        }
    }
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

void AutoCompleteModel::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= m_searchResult.size())
        return;
    if (m_delegate)
        m_delegate->autoCompleteSelectedObject(m_searchResult[indexPath.row]->objectID());
}
