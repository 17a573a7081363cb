// Categories: the two-level tree's top level, adding a category first among its siblings,
// editing, moving and deleting with what is filed under it; and the deletion of one recurring
// transaction, which category and account deletion share.

#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/RecurringEvent.h>
#include <foundation/Log.h>

using data_access_detail::fetchTyped;
using data_access_detail::insert;

std::optional<std::vector<std::shared_ptr<ExpenseCategory>>> DataAccess::getParentCategories(bool includeTransferCategory)
{
    if (!m_managedObjectContext)
        return std::nullopt;
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true }, { "title", false } });
    if (includeTransferCategory)
        request.setPredicate(cd::Predicate::predicateWithFormat("parentCategory == nil"));
    else
        request.setPredicate(parentCategoriesFilter());
    request.setRelationshipKeyPathsForPrefetching({ "expenses" });
    return fetchTyped<ExpenseCategory>(m_managedObjectContext.get(), request);
}

cd::FetchRequest DataAccess::parentCategoryListRequest()
{
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setPredicate(parentCategoriesFilter());
    request.setSortDescriptors({ cd::SortDescriptor("displayOrder", true), cd::SortDescriptor("title", true) });
    return request;
}

int DataAccess::countTransactionsInSubCategories(const std::shared_ptr<ExpenseCategory>& category)
{
    auto context = category ? category->managedObjectContext() : nullptr;
    if (!context)
        return 0;
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("category.parentCategory == %@", category));
    auto count = context->countForFetchRequest(request);
    return count.ok() ? static_cast<int>(count.value()) : 0;
}

bool DataAccess::addCategory(const std::shared_ptr<ExpenseCategory>& parent, const std::string& title,
    std::optional<CategoryType> categoryType, const std::optional<std::string>& iconName)
{
    if (!m_managedObjectContext)
        return false;
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true } });
    request.setPredicate(parent ? cd::Predicate::predicateWithFormat("parentCategory = %@", parent)
                                : cd::Predicate::predicateWithFormat("parentCategory = nil"));
    // The siblings move down one to make room at the top (at the top level the transfer
    // category moves too; the display-order repair closes the gap that leaves), and the new
    // category takes the top: one operation, saved once, so that a failed save leaves the
    // siblings' order as it was.
    cd::ChangeScope operation(m_managedObjectContext);
    if (auto siblings = fetchTyped<ExpenseCategory>(m_managedObjectContext.get(), request)) {
        int order = 1;
        for (const auto& sibling : *siblings)
            sibling->setDisplayOrder(order++);
    }
    auto category = insert<ExpenseCategory>(*m_managedObjectContext);
    category->setTitle(title);
    category->setCategoryType(categoryType);
    category->setIconName(iconName);
    category->setParentCategory(parent);
    category->setDisplayOrder(0);
    return commit(operation);
}

bool DataAccess::updateCategory(const std::shared_ptr<ExpenseCategory>& category, const std::string& title,
    std::optional<CategoryType> categoryType, const std::optional<std::string>& iconName)
{
    if (!category || !m_managedObjectContext)
        return false;
    cd::ChangeScope operation(m_managedObjectContext);
    category->setTitle(title);
    category->setCategoryType(categoryType);
    category->setIconName(iconName);
    return commit(operation);
}

void DataAccess::updateCategoryDisplayOrder(const std::shared_ptr<ExpenseCategory>& category, int displayOrder, bool saveChanges)
{
    if (!category || category->displayOrder() == displayOrder || !m_managedObjectContext)
        return;
    auto operation = beginOperation(saveChanges);
    category->setDisplayOrder(displayOrder);
    if (operation)
        (void)commit(*operation);
}

namespace {

// Marks a category deleted with what is filed under it: the sub-categories of a top-level one,
// the transactions of each, and the rules booked on each (their transactions stay, without a
// rule). Nothing is saved here.
void markCategoryDeleted(DataAccess& data, cd::ManagedObjectContext& context, const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category->parentCategory()) {
        for (const auto& sub : category->subCategories())
            markCategoryDeleted(data, context, sub);
    }
    for (const auto& expense : category->expenses())
        context.deleteObject(expense);
    cd::FetchRequest request(RecurringEvent::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("(category = %@)", category));
    if (auto events = fetchTyped<RecurringEvent>(&context, request)) {
        for (const auto& event : *events)
            (void)data.deleteRecurringEvent(event, false, false);
    }
    context.deleteObject(category);
}

} // namespace

bool DataAccess::deleteCategory(const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category || !m_managedObjectContext)
        return false;
    // One save for the whole tree: a kill or a failed save leaves all of it or none of it, and
    // the transactions' index pages are written once rather than once per sub-category.
    cd::ChangeScope operation(m_managedObjectContext);
    markCategoryDeleted(*this, *m_managedObjectContext, category);
    return commit(operation);
}

void DataAccess::deleteExpensesWithCategory(const std::shared_ptr<ExpenseCategory>& category)
{
    if (!category || !m_managedObjectContext)
        return;
    if (!category->parentCategory()) {
        for (const auto& sub : category->subCategories())
            deleteExpensesWithCategory(sub);
    }
    for (const auto& expense : category->expenses())
        m_managedObjectContext->deleteObject(expense);
}

bool DataAccess::deleteRecurringEventsWithCategory(const std::shared_ptr<ExpenseCategory>& category)
{
    cd::FetchRequest request(RecurringEvent::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("(category = %@)", category));
    bool saved = true;
    if (auto events = fetchTyped<RecurringEvent>(m_managedObjectContext.get(), request)) {
        for (const auto& event : *events)
            saved = deleteRecurringEvent(event, false, true) && saved;
    }
    return saved;
}

bool DataAccess::deleteRecurringEvent(const std::shared_ptr<RecurringEvent>& event, bool removeTransactions, bool doCommit)
{
    if (!event || !m_managedObjectContext)
        return false;
    auto operation = beginOperation(doCommit);
    for (const auto& expense : event->expenses()) {
        if (removeTransactions)
            m_managedObjectContext->deleteObject(expense);
        else
            expense->setRecurringEvent(nullptr);
    }
    m_managedObjectContext->deleteObject(event);
    return !operation || commit(*operation);
}
