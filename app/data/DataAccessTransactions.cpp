// Transactions: writing, deleting and finding single transactions, the hand-over of search
// results between threads, and the predicate builders the queries and totals share.

#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Log.h>

#include <algorithm>

using data_access_detail::fetchTyped;
using data_access_detail::insert;
using data_access_detail::typeCondition;

namespace {

// Caps searchTransactions; its rows are sorted by date, newest first, so matches beyond the
// hundredth are the oldest ones and drop out.
constexpr std::size_t kSearchLimit = 100;
// Caps the rows fetched before geTransactionsStartingWith groups them, not the suggestions, so
// repeats are counted within these rows alone.
constexpr std::size_t kSuggestionRows = 100;

} // namespace

// A null result means "no restriction" and must be tested before use, as accountQueryPredicate
// does. The nil tests let a missing type count as an expense: such a row passes for kExpenses and
// kAllButTransfers, but not for kIncome or kTransfers.
cd::Predicate::Pointer data_access_detail::typeCondition(int transactionType)
{
    switch (transactionType) {
    case DataAccess::kExpenses:
        return cd::Predicate::predicateWithFormat("category.categoryType == %d OR category.categoryType == nil",
            storedValue(CategoryType::Expense));
    case DataAccess::kIncome:
        return cd::Predicate::predicateWithFormat("category.categoryType == %d", storedValue(CategoryType::Income));
    case DataAccess::kAllButTransfers:
        return cd::Predicate::predicateWithFormat("category.categoryType != %d OR category.categoryType == nil",
            storedValue(CategoryType::Transfer));
    case DataAccess::kTransfers:
        return cd::Predicate::predicateWithFormat("category.categoryType == %d", storedValue(CategoryType::Transfer));
    default:
        return nullptr;
    }
}

// Builds one AND from the parts that apply. With no parent, no start date and a type outside the
// switch of typeCondition, two conditions remain: the upper date bound and the account side. Both
// date bounds are inclusive, and `=>` is the predicate language's other spelling of `>=`.
cd::Predicate::Pointer data_access_detail::accountQueryPredicate(const std::shared_ptr<KxAccount>& account, bool isFrom,
    int transactionType, const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, ns::Date toDate)
{
    std::vector<cd::Predicate::Pointer> conditions;
    // Matches transactions filed under a direct sub-category; one filed under the parent category
    // itself does not pass.
    if (parentCategory)
        conditions.push_back(cd::Predicate::predicateWithFormat("category.parentCategory == %@", parentCategory));
    if (fromDate)
        conditions.push_back(cd::Predicate::predicateWithFormat("(date => %@) AND (date <= %@)", *fromDate, toDate));
    else
        conditions.push_back(cd::Predicate::predicateWithFormat("(date <= %@)", toDate));
    auto side = isFrom ? cd::Predicate::predicateWithFormat("(fromAccount = %@)", account)
                       : cd::Predicate::predicateWithFormat("(toAccount = %@)", account);
    conditions.push_back(std::move(side));
    if (auto type = typeCondition(transactionType))
        conditions.push_back(type);
    return cd::Predicate::andPredicate(std::move(conditions));
}

// Returns false both without a context and when an exception was caught and logged, so callers get
// no reason for the failure.
bool DataAccess::addTransaction(const std::optional<std::string>& title, double amount, const std::shared_ptr<ExpenseCategory>& category,
    ns::Date tdate, const std::shared_ptr<RecurringEvent>& recurringEvent, const std::shared_ptr<KxAccount>& fromAccount,
    const std::shared_ptr<KxAccount>& toAccount)
{
    if (!m_managedObjectContext)
        return false;
    // Opened before the insert, and handed to commit at the end, so that the new object and its
    // field values belong to one operation.
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        auto expense = insert<Expense>(*m_managedObjectContext);
        if (fromAccount)
            expense->setFromAccount(fromAccount);
        expense->setToAccount(toAccount);
        expense->setTitle(title);
        expense->setAmount(amount);
        expense->setCategory(category);
        // The time of day is dropped, so that transactions added for the same day compare equal in
        // the date sort and in the inclusive range filters.
        expense->setDate(CommonTools::dateWithoutTime(tdate));
        if (recurringEvent)
            expense->setRecurringEvent(recurringEvent);
        return commit(operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: adding a transaction raised: %s", exception.what());
        return false;
    }
}

// Fills a new Expense in the caller's context and commits nothing: saving or discarding it is up
// to the caller, and exceptions pass through to it. Category, accounts and recurring event must
// belong to that same context, since Core Data does not relate objects across contexts. Absent
// optional parts are skipped and keep the values of a fresh object.
void DataAccess::addExpenseRecordToScratchPad(const ExpenseRecord& record, cd::ManagedObjectContext& context)
{
    auto expense = insert<Expense>(context);
    expense->setTitle(record.title);
    expense->setAmount(record.amount);
    if (record.category)
        expense->setCategory(record.category);
    if (record.recurringEvent)
        expense->setRecurringEvent(record.recurringEvent);
    if (record.fromAccount)
        expense->setFromAccount(record.fromAccount);
    if (record.toAccount)
        expense->setToAccount(record.toAccount);
    if (record.date)
        expense->setDate(record.date);
}

// Failures come back as a status with a message, including exceptions raised by the setters or the
// commit. A null fromAccount leaves the stored account in place, whereas toAccount, category and
// recurringEvent are passed to their setters even when null.
ns::Status DataAccess::updateTransaction(const std::shared_ptr<Expense>& expense, const std::shared_ptr<KxAccount>& fromAccount,
    const std::shared_ptr<KxAccount>& toAccount, const std::optional<std::string>& title, double amount,
    const std::shared_ptr<ExpenseCategory>& category, ns::Date tdate, const std::shared_ptr<RecurringEvent>& recurringEvent)
{
    if (!expense || !m_managedObjectContext)
        return cd::storeError(cd::kOperationErrorCode, "No transaction to update, or no store");
    // Its setters would write nothing, and the save of nothing would pass for the update's.
    if (expense->isDeleted())
        return goneError(expense);
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        if (fromAccount)
            expense->setFromAccount(fromAccount);
        expense->setToAccount(toAccount);
        expense->setTitle(title);
        expense->setAmount(amount);
        expense->setCategory(category);
        expense->setDate(tdate);
        expense->setRecurringEvent(recurringEvent);
        // The commit runs first, as an argument, so updateOutcome sees the expense in its state
        // after the commit together with the commit's status.
        return updateOutcome(expense, commitReporting(operation));
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: updating a transaction raised: %s", exception.what());
        return cd::storeError(cd::kOperationErrorCode, std::string("Updating a transaction raised: ") + exception.what());
    }
}

// The object is deleted in the context whether or not beginOperation yields an operation. Without
// one nothing is committed here and the result is false, so a caller that passes commitChanges as
// false can't read that result as a failed deletion.
bool DataAccess::deleteTransaction(const std::shared_ptr<Expense>& expense, bool commitChanges)
{
    if (!expense || !m_managedObjectContext)
        return false;
    auto operation = beginOperation(commitChanges);
    try {
        m_managedObjectContext->deleteObject(expense);
        return operation && commit(*operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: deleting a transaction raised: %s", exception.what());
        return false;
    }
}

std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::getAllTransactions()
{
    cd::FetchRequest request(Expense::kEntityName);
    request.setSortDescriptors({ { "date", true } });
    return fetchTyped<Expense>(m_managedObjectContext.get(), request);
}

cd::Predicate::Pointer DataAccess::selectedAccountsPredicate() { return predicateFromAccounts(getSelectedAccounts()); }

namespace {

// Shared by the count, the full list and the paged list, so that all three select the same rows
// for the same arguments. Both ends of the range are inclusive, and a null accounts predicate
// leaves the dates as the sole condition.
cd::FetchRequest dateRangeRequest(ns::Date fromDate, ns::Date toDate, const cd::Predicate::Pointer& accounts)
{
    cd::FetchRequest request(Expense::kEntityName);
    request.setSortDescriptors({ { "date", true } });
    auto dates = cd::Predicate::predicateWithFormat("(date => %@) AND (date <= %@)", fromDate, toDate);
    request.setPredicate(accounts ? cd::Predicate::andPredicate({ accounts, dates }) : dates);
    return request;
}

} // namespace

// Zero stands for a missing date, a missing context and a failed count as well as for an empty
// range; only the failed count is logged.
int DataAccess::countTransactions(std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate, bool filterWithAccounts)
{
    if (!fromDate || !toDate || !m_managedObjectContext)
        return 0;
    auto request = dateRangeRequest(*fromDate, *toDate, filterWithAccounts ? selectedAccountsPredicate() : nullptr);
    auto count = m_managedObjectContext->countForFetchRequest(request);
    if (!count.ok()) {
        CommonTools::logError(count.error());
        return 0;
    }
    return static_cast<int>(count.value());
}

// A missing date gives nullopt rather than an empty list, so callers can tell "not asked properly"
// from "nothing found".
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::getTransactions(std::optional<ns::Date> fromDate,
    std::optional<ns::Date> toDate, bool filterWithAccounts)
{
    if (!fromDate || !toDate)
        return std::nullopt;
    auto request = dateRangeRequest(*fromDate, *toDate, filterWithAccounts ? selectedAccountsPredicate() : nullptr);
    return fetchTyped<Expense>(m_managedObjectContext.get(), request);
}

// The offset counts rows, not pages: with a pageSize of 20, the third page starts at offset 40.
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::getTransactionsPaged(int offset, int pageSize,
    std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate, bool filterWithAccounts)
{
    if (!fromDate || !toDate)
        return std::nullopt;
    auto request = dateRangeRequest(*fromDate, *toDate, filterWithAccounts ? selectedAccountsPredicate() : nullptr);
    // Clamped before the cast, because a negative int turned into std::size_t becomes a huge
    // number; -5 gives 0 here.
    request.setFetchOffset(static_cast<std::size_t>(std::max(offset, 0)));
    request.setFetchLimit(static_cast<std::size_t>(std::max(pageSize, 0)));
    request.setFetchBatchSize(static_cast<std::size_t>(std::max(pageSize, 0)));
    return fetchTyped<Expense>(m_managedObjectContext.get(), request);
}

// Only the end date is required; without a start date the query reaches back to the earliest
// transaction. The conditions come from accountQueryPredicate.
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::getTransactions(const std::shared_ptr<KxAccount>& account, bool isFrom,
    int transactionType, const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate,
    std::optional<ns::Date> toDate)
{
    if (!toDate)
        return std::nullopt;
    cd::FetchRequest request(Expense::kEntityName);
    request.setSortDescriptors({ { "date", true } });
    request.setPredicate(data_access_detail::accountQueryPredicate(account, isFrom, transactionType, parentCategory, fromDate, *toDate));
    return fetchTyped<Expense>(m_managedObjectContext.get(), request);
}

// Empty text gives nullopt without a query. [cd] ignores case and diacritics and CONTAINS matches
// anywhere, so "cafe" finds "My Café".
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::searchTransactions(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // Read once so that the three date tests use the same instant. The arguments below must follow
    // the placeholders in order: text and now three times, then text alone for the recurringEvent
    // branch.
    auto now = ns::Date::now();
    // A match in the description, the category or the parent category counts up to now; a
    // transaction entered by hand is also found in the future by its description, while future
    // rows generated by recurring transactions stay out.
    auto predicate = cd::Predicate::predicateWithFormat("(title CONTAINS[cd] %@ AND date <= %@)"
                                                        " OR (category.title CONTAINS[cd] %@ AND date <= %@)"
                                                        " OR (category.parentCategory.title CONTAINS[cd] %@ AND date <= %@)"
                                                        " OR (title CONTAINS[cd] %@ AND recurringEvent == nil)",
        text, now, text, now, text, now, text);
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(predicate);
    request.setSortDescriptors({ { "date", false } });
    // Loads the categories along with the rows, sparing a separate store access for each row whose
    // category is read later.
    request.setRelationshipKeyPathsForPrefetching({ "category" });
    request.setFetchLimit(kSearchLimit);
    return fetchTyped<Expense>(m_managedObjectContext.get(), request);
}

// An Expense belongs to its context's thread, so a search result crosses threads as object IDs,
// which getExpenseObjectsFromObjectIDs turns back into objects. Null entries are dropped, so the
// result can be shorter than the input; nullopt stays nullopt.
std::optional<std::vector<cd::ObjectID>> DataAccess::translateToObjectIDS(
    const std::optional<std::vector<std::shared_ptr<Expense>>>& objects)
{
    if (!objects)
        return std::nullopt;
    std::vector<cd::ObjectID> ids;
    ids.reserve(objects->size());
    for (const auto& object : *objects) {
        if (object)
            ids.push_back(object->objectID());
    }
    return ids;
}

// Looks the IDs up in this object's own context, keeping their order. IDs that can't be resolved,
// deleted objects and objects of another class are skipped: five IDs with one deleted row give
// four expenses. Callers must not pair the results with the IDs by index.
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::getExpenseObjectsFromObjectIDs(
    const std::optional<std::vector<cd::ObjectID>>& objectIDs)
{
    if (!objectIDs || !m_managedObjectContext)
        return std::nullopt;
    std::vector<std::shared_ptr<Expense>> expenses;
    for (const auto& id : *objectIDs) {
        // Reports a row that no longer exists as an error, where a plain lookup by ID could hand
        // out an object that fails on first use.
        auto object = m_managedObjectContext->existingObjectWithID(id);
        if (!object.ok() || !object.value() || object.value()->isDeleted())
            continue;
        if (auto expense = std::dynamic_pointer_cast<Expense>(object.value()))
            expenses.push_back(std::move(expense));
    }
    return expenses;
}

// Suggests earlier transactions for a typed title, most frequent first. If "Co" fetches three rows
// "Coffee", one "Cola" and one "Cocoa", all in one category, the repeats are 2, 0 and 0 and the
// result is Coffee, Cocoa, Cola. A failed fetch and one without rows both give nullopt.
std::optional<std::vector<std::shared_ptr<Expense>>> DataAccess::geTransactionsStartingWith(const std::string& prefix)
{
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(cd::Predicate::predicateWithFormat("title BEGINSWITH[cd] %@ AND category.categoryType != %d", prefix,
        storedValue(CategoryType::Transfer)));
    request.setRelationshipKeyPathsForPrefetching({ "category" });
    request.setFetchLimit(kSuggestionRows);
    auto expenses = fetchTyped<Expense>(m_managedObjectContext.get(), request);
    if (!expenses || expenses->empty())
        return std::nullopt;

    // One suggestion per title (exact) and category; `repeats` counts the rows after the first.
    struct Suggestion {
        // The first fetched row of its group stands for all of them.
        std::shared_ptr<Expense> expense;
        // Kept for the sort, with an empty string for a missing title; the grouping compares the
        // expense's own title.
        std::string title;
        int repeats { 0 };
    };
    std::vector<Suggestion> suggestions;
    for (const auto& expense : *expenses) {
        auto title = expense->title();
        auto category = expense->category();
        // A row without a title or category never matches and becomes a suggestion of its own.
        // "Coffee" and "coffee" stay apart although the query ignores case. Categories are
        // compared by pointer, which works because a context keeps one object per stored row.
        auto match = std::find_if(suggestions.begin(), suggestions.end(), [&](const Suggestion& suggestion) {
            return category && title && suggestion.expense->title() == title && suggestion.expense->category() == category;
        });
        if (match != suggestions.end())
            ++match->repeats;
        else
            suggestions.push_back({ expense, title.value_or(""), 0 });
    }
    // Stable, so that suggestions with the same count and title but different categories keep
    // their fetch order.
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion& a, const Suggestion& b) {
        if (a.repeats != b.repeats)
            return a.repeats > b.repeats;
        return a.title < b.title;
    });
    std::vector<std::shared_ptr<Expense>> result;
    result.reserve(suggestions.size());
    for (auto& suggestion : suggestions)
        result.push_back(std::move(suggestion.expense));
    return result;
}

// --- Predicate builders ---

cd::Predicate::Pointer DataAccess::incomeFilter()
{
    return cd::Predicate::predicateWithFormat("category.categoryType == %d", storedValue(CategoryType::Income));
}

cd::Predicate::Pointer DataAccess::transferFilter()
{
    return cd::Predicate::predicateWithFormat("category.categoryType == %d", storedValue(CategoryType::Transfer));
}

// A missing type counts as an expense, as in the kExpenses case of typeCondition; keep the two in
// step.
cd::Predicate::Pointer DataAccess::expenseFilter()
{
    return cd::Predicate::predicateWithFormat("category.categoryType == nil OR category.categoryType == %d",
        storedValue(CategoryType::Expense));
}

// Meant for fetches of categories, not transactions: the keys start at the category itself.
// Top-level categories without a type pass.
cd::Predicate::Pointer DataAccess::parentCategoriesFilter()
{
    return cd::Predicate::predicateWithFormat("parentCategory == nil AND (categoryType != %d OR categoryType == nil)",
        storedValue(CategoryType::Transfer));
}

cd::Predicate::Pointer DataAccess::accountFilter(const std::shared_ptr<KxAccount>& account, bool isFrom)
{
    return isFrom ? cd::Predicate::predicateWithFormat("fromAccount == %@", account)
                  : cd::Predicate::predicateWithFormat("toAccount == %@", account);
}

// An account counts on either side, so a transfer between two listed accounts matches for both but
// is still one row. An absent list and an empty one are treated alike: orPredicate receives no
// sides.
cd::Predicate::Pointer DataAccess::predicateFromAccounts(const std::optional<std::vector<std::shared_ptr<KxAccount>>>& accounts)
{
    std::vector<cd::Predicate::Pointer> sides;
    if (accounts) {
        for (const auto& account : *accounts)
            sides.push_back(cd::Predicate::predicateWithFormat("fromAccount == %@ OR toAccount == %@", account, account));
    }
    return cd::Predicate::orPredicate(std::move(sides));
}

// Also leaves out transactions without a category, which the range in dateRangeRequest keeps.
cd::Predicate::Pointer DataAccess::dateFilter(ns::Date fromDate, ns::Date toDate)
{
    return cd::Predicate::predicateWithFormat("date => %@ AND date <= %@ AND category != nil", fromDate, toDate);
}
