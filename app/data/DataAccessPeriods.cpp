// Periods, totals and balances: the accounting-month period list of the trend report, sums by
// transaction type, per-category totals for the overview's chart, account balances with and
// without rollover, and the job that caches each account's current balance.
//
// Every figure reads a stored amount as a magnitude whose direction comes from the category
// type. The sums are taken by the store (one aggregate query) when the context has no unsaved
// changes, and over the fetched objects otherwise, so that both give the figures of the context.
// Balances and period totals read the running totals the store keeps (TransactionTotals) when it
// has them, so that a balance from the beginning does not cost every earlier transaction.

#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/Period.h>
#include <data/TransactionTotals.h>
#include <foundation/Calendar.h>
#include <foundation/DispatchQueue.h>
#include <foundation/Log.h>

#include <algorithm>
#include <map>
#include <unordered_map>

using data_access_detail::fetchTyped;
using data_access_detail::sumsByType;
using data_access_detail::TypeSums;

namespace {

// The period list gives up beyond this many months after the first.
constexpr int kMaximumPeriods = 1000;

enum class Side { Expense, Income, Transfer, Other };

Side sideOfType(std::optional<int> categoryType)
{
    switch (categoryType.value_or(0)) {
    case 0:
        return Side::Expense;
    case 1:
        return Side::Income;
    case 2:
        return Side::Transfer;
    default:
        return Side::Other;
    }
}

void add(TypeSums& sums, std::optional<int> categoryType, double amount, int count)
{
    sums.all += amount;
    sums.count += count;
    switch (sideOfType(categoryType)) {
    case Side::Expense:
        sums.expenses += amount;
        sums.expenseCount += count;
        break;
    case Side::Income:
        sums.income += amount;
        sums.incomeCount += count;
        break;
    case Side::Transfer:
        sums.transfers += amount;
        break;
    case Side::Other:
        break;
    }
}

std::optional<int> categoryTypeOf(const Expense& expense)
{
    auto category = expense.category();
    return category ? category->categoryType() : std::nullopt;
}

// Whether a category's own type takes part for a type code of the category totals.
bool qualifies(std::optional<int> categoryType, int transactionType)
{
    switch (transactionType) {
    case DataAccess::kExpenses:
        return !categoryType || *categoryType == 0;
    case DataAccess::kIncome:
        return categoryType == 1;
    case DataAccess::kAllButTransfers:
        return !categoryType || *categoryType != 2;
    case DataAccess::kTransfers:
        return categoryType == 2;
    default:
        return true;
    }
}

// The two-level category tree from one fetch: the top level as getParentCategories(false)
// orders it (the transfer category left out), and each category's sub-categories in the order
// subCategories() gives them (object ID order, unsaved ones last). Unsaved changes count.
struct CategoryTree {
    std::vector<std::shared_ptr<ExpenseCategory>> parents;
    std::unordered_map<cd::ObjectID, std::vector<std::shared_ptr<ExpenseCategory>>, cd::ObjectIDHash> children;

    [[nodiscard]] const std::vector<std::shared_ptr<ExpenseCategory>>& subCategoriesOf(const ExpenseCategory& category) const
    {
        static const std::vector<std::shared_ptr<ExpenseCategory>> kNone;
        auto found = children.find(category.objectID());
        return found == children.end() ? kNone : found->second;
    }
};

std::optional<CategoryTree> readCategoryTree(cd::ManagedObjectContext* context)
{
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true }, { "title", false } });
    auto all = fetchTyped<ExpenseCategory>(context, request);
    if (!all)
        return std::nullopt;
    CategoryTree tree;
    for (const auto& category : *all) {
        // Every category is registered by the fetch above: reading the parent reads no row.
        if (auto parent = category->parentCategory())
            tree.children[parent->objectID()].push_back(category);
        else if (category->categoryType() != 2)
            tree.parents.push_back(category);
    }
    for (auto& [parent, subs] : tree.children)
        std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->objectID() < b->objectID(); });
    return tree;
}

// The sums of the transactions on one side of the accounts in [from, to] from the store's running
// totals: nullopt when the context's view is not the committed store's (unsaved changes, an
// unsaved account) or the store has no totals; the caller then sums the transactions.
std::optional<TypeSums> storedSums(cd::ManagedObjectContext* context, TransactionTotals::Side side,
    const std::vector<std::shared_ptr<KxAccount>>& accounts, std::optional<ns::Date> fromDate, ns::Date toDate)
{
    if (!context || !context->persistentStoreCoordinator() || context->hasChanges())
        return std::nullopt;
    TransactionTotals::Selection selection { side, {} };
    for (const auto& account : accounts) {
        if (!account)
            continue;
        if (account->objectID().isTemporaryID())
            return std::nullopt;
        selection.accountKeys.push_back(account->objectID().primaryKey());
    }
    auto kinds = TransactionTotals::sums(*context->persistentStoreCoordinator(), selection, fromDate, toDate);
    if (!kinds)
        return std::nullopt;
    TypeSums sums;
    for (const auto& kind : *kinds)
        add(sums, kind.kind, kind.amount, static_cast<int>(kind.count));
    return sums;
}

} // namespace

std::optional<TypeSums> data_access_detail::sumsByType(cd::ManagedObjectContext* context, const cd::Predicate::Pointer& predicate)
{
    if (!context)
        return std::nullopt;
    if (!context->hasChanges()) {
        cd::FetchRequest request(Expense::kEntityName);
        request.setPredicate(predicate);
        request.setPropertiesToFetch({ "category.categoryType", "@sum.amount", "@count" });
        request.setPropertiesToGroupBy({ "category.categoryType" });
        auto groups = context->executeFetchRequestForDictionaries(request);
        if (groups.ok()) {
            TypeSums sums;
            for (const auto& group : groups.value()) {
                const auto& type = group["category.categoryType"];
                add(sums, type.isNumber() ? std::optional(static_cast<int>(type.toInteger())) : std::nullopt,
                    group["@sum.amount"].toDouble(), static_cast<int>(group["@count"].toInteger()));
            }
            return sums;
        }
        CommonTools::logError(groups.error());
    }
    cd::FetchRequest request(Expense::kEntityName);
    request.setPredicate(predicate);
    request.setRelationshipKeyPathsForPrefetching({ "category" });
    auto expenses = fetchTyped<Expense>(context, request);
    if (!expenses)
        return std::nullopt;
    TypeSums sums;
    for (const auto& expense : *expenses)
        add(sums, categoryTypeOf(*expense), expense->amount().value_or(0), 1);
    return sums;
}

// --- First and last transaction ---

namespace {

std::shared_ptr<Expense> edgeTransaction(cd::ManagedObjectContext* context, bool ascending)
{
    cd::FetchRequest request(Expense::kEntityName);
    request.setSortDescriptors({ { "date", ascending } });
    request.setFetchLimit(1);
    auto expenses = fetchTyped<Expense>(context, request);
    return expenses && !expenses->empty() ? expenses->front() : nullptr;
}

} // namespace

std::shared_ptr<Expense> DataAccess::getFirstTransaction() { return edgeTransaction(m_managedObjectContext.get(), true); }

std::shared_ptr<Expense> DataAccess::getLastTransaction() { return edgeTransaction(m_managedObjectContext.get(), false); }

// --- Periods ---

std::optional<std::vector<std::shared_ptr<Period>>> DataAccess::getPeriods()
{
    auto first = getFirstTransaction();
    auto last = getLastTransaction();
    if (!first || !last || !first->date() || !last->date())
        return std::nullopt;
    const ns::Date firstDate = *first->date();
    const ns::Date lastDate = *last->date();

    int counter = 0;
    ns::Date start = CommonTools::fromDateWhenMonthBegins(0, firstDate);
    if (firstDate < start) {
        // The first transaction lies before the accounting month's first day in its month.
        counter = -1;
        start = CommonTools::fromDateWhenMonthBegins(-1, firstDate);
    }
    ns::Date end = CommonTools::toDateWhenMonthBegins(0, start);
    std::vector<std::shared_ptr<Period>> periods;
    auto append = [&periods](ns::Date from, ns::Date to) {
        auto period = Period::create();
        period->setFromDate(from);
        period->setToDate(to);
        periods.push_back(std::move(period));
    };
    append(start, end);
    // With the first day 1 a period ends in the month it starts in, so the next starts a month
    // later; with a later first day it ends in the next month, where the next one starts.
    const int step = CommonTools::firstDayOfMonth() == 1 ? 1 : 0;
    while (end < lastDate && counter < kMaximumPeriods) {
        start = CommonTools::fromDateWhenMonthBegins(step, end);
        end = CommonTools::toDateWhenMonthBegins(step, start);
        append(start, end);
        ++counter;
    }
    if (counter >= kMaximumPeriods)
        return std::nullopt;

    const bool rollover = CommonTools::isRollOverBalance();
    double running = 0;
    for (const auto& period : periods) {
        getPeriodData(*period);
        if (rollover) {
            running += period->totalIncome().value_or(0) - period->totalExpenses().value_or(0);
            period->setBalance(running);
        }
    }
    return periods;
}

void DataAccess::getPeriodData(Period& period)
{
    if (!period.fromDate() || !period.toDate())
        return;
    auto selected = getSelectedAccounts();
    auto sums = storedSums(m_managedObjectContext.get(), TransactionTotals::Side::Either, selected.value_or(std::vector<std::shared_ptr<KxAccount>> {}),
        *period.fromDate(), *period.toDate());
    if (!sums) {
        auto predicate = cd::Predicate::andPredicate({ cd::Predicate::predicateWithFormat("date => %@", *period.fromDate()),
            cd::Predicate::predicateWithFormat("date <= %@", *period.toDate()), predicateFromAccounts(selected) });
        sums = sumsByType(m_managedObjectContext.get(), predicate);
    }
    if (!sums || sums->count == 0)
        return;
    period.setTotalExpenses(sums->expenses);
    period.setTotalIncome(sums->income);
    period.setBalance(sums->income - sums->expenses);
    period.setNumTransactions(sums->count);
}

std::vector<std::shared_ptr<Period>> DataAccess::getDaySums(const std::vector<std::shared_ptr<Expense>>& transactions, ns::Date fromDate,
    ns::Date toDate)
{
    auto calendar = ns::Calendar::gregorian();
    std::vector<std::shared_ptr<Period>> days;
    ns::Date current = fromDate;
    while (current < toDate) {
        auto next = calendar.dateByAddingUnit(ns::CalendarUnit::Day, 1, current);
        if (!next)
            break;
        current = *next;
        // Each day covers its own calendar day, 00:00:00 to 23:59:59.
        const ns::Date dayStart = CommonTools::dateWithoutTime(current);
        const ns::Date dayEnd = CommonTools::endOfToday(current);
        TypeSums sums;
        for (const auto& expense : transactions) {
            auto date = expense ? expense->date() : std::nullopt;
            if (!date || *date < fromDate || *date > toDate || *date < dayStart || *date > dayEnd || !expense->category())
                continue;
            add(sums, categoryTypeOf(*expense), expense->amount().value_or(0), 1);
        }
        auto period = Period::create();
        period->setFromDate(dayStart);
        period->setToDate(dayEnd);
        period->setNumTransactions(sums.count);
        period->setNumExpenseTransactions(sums.expenseCount);
        period->setNumIncomeTransactions(sums.incomeCount);
        period->setTotalExpenses(sums.expenses);
        period->setTotalIncome(sums.income);
        days.push_back(std::move(period));
    }
    return days;
}

// --- Totals ---

std::optional<double> DataAccess::getTotals(const std::vector<std::shared_ptr<Expense>>& transactions, int transactionType)
{
    if (transactions.empty())
        return std::nullopt;
    double total = 0;
    for (const auto& expense : transactions) {
        if (!expense || !expense->amount())
            continue;
        auto side = sideOfType(categoryTypeOf(*expense));
        bool selected = transactionType == kExpenses ? side == Side::Expense
            : transactionType == kIncome             ? side == Side::Income
            : transactionType == kTransfers          ? side == Side::Transfer
                                                     : true;
        if (selected)
            total += *expense->amount();
    }
    return total;
}

std::optional<std::vector<DataAccess::CategoryTotals>> DataAccess::getTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts,
    const std::shared_ptr<ExpenseCategory>& parentCategory, int transactionType, ns::Date fromDate, ns::Date toDate, bool useURIS)
{
    // The period list asks this for every month: one read of the tree serves the whole call.
    auto tree = readCategoryTree(m_managedObjectContext.get());
    if (!tree)
        return std::nullopt;
    const auto& categories = parentCategory ? tree->subCategoriesOf(*parentCategory) : tree->parents;
    auto bySubCategoryOrder = [](std::vector<std::shared_ptr<ExpenseCategory>> subs) {
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) {
            return a->displayOrder().value_or(0) < b->displayOrder().value_or(0);
        });
        return subs;
    };
    auto filter = cd::Predicate::andPredicate({ dateFilter(fromDate, toDate), predicateFromAccounts(accounts) });

    // The sum of each sub-category's transactions in the range, by category.
    std::map<cd::ObjectID, double> sums;
    bool summedByStore = false;
    if (m_managedObjectContext && !m_managedObjectContext->hasChanges()) {
        cd::FetchRequest request(Expense::kEntityName);
        request.setPredicate(filter);
        request.setPropertiesToFetch({ "category", "@sum.amount" });
        request.setPropertiesToGroupBy({ "category" });
        auto groups = m_managedObjectContext->executeFetchRequestForDictionaries(request);
        if (groups.ok()) {
            std::map<std::string, double> byURI;
            for (const auto& group : groups.value())
                byURI[group["category"].stringValue().value_or("")] = group["@sum.amount"].toDouble();
            auto collect = [&](const std::shared_ptr<ExpenseCategory>& category) {
                if (auto found = byURI.find(category->objectID().URIRepresentation()); found != byURI.end())
                    sums[category->objectID()] = found->second;
            };
            for (const auto& category : categories) {
                if (parentCategory)
                    collect(category);
                else
                    for (const auto& sub : tree->subCategoriesOf(*category))
                        collect(sub);
            }
            summedByStore = true;
        } else {
            CommonTools::logError(groups.error());
        }
    }
    auto sumOf = [&](const std::shared_ptr<ExpenseCategory>& sub) {
        if (summedByStore) {
            auto found = sums.find(sub->objectID());
            return found == sums.end() ? 0.0 : found->second;
        }
        double sum = 0;
        for (const auto& expense : sub->expenses()) {
            if (filter->evaluateWithObject(*expense))
                sum += expense->amount().value_or(0);
        }
        return sum;
    };
    // A sub-category's own type decides which of its two sums its transactions go to.
    auto incomeOf = [&](const std::shared_ptr<ExpenseCategory>& sub) {
        return sideOfType(sub->categoryType()) == Side::Income ? sumOf(sub) : 0.0;
    };
    auto expenseOf = [&](const std::shared_ptr<ExpenseCategory>& sub) {
        return sideOfType(sub->categoryType()) == Side::Expense ? sumOf(sub) : 0.0;
    };
    auto row = [&](const std::shared_ptr<ExpenseCategory>& category, double income, double expense) {
        CategoryTotals totals;
        if (useURIS)
            totals.objectURI = category->objectID().URIRepresentation();
        else
            totals.category = category;
        totals.income = income;
        totals.expense = expense;
        return totals;
    };

    std::vector<CategoryTotals> rows;
    if (!parentCategory) {
        for (const auto& category : categories) {
            double income = 0, expense = 0;
            bool any = false;
            for (const auto& sub : tree->subCategoriesOf(*category)) {
                if (!qualifies(sub->categoryType(), transactionType))
                    continue;
                any = true;
                income += incomeOf(sub);
                expense += expenseOf(sub);
            }
            if (any)
                rows.push_back(row(category, income, expense));
        }
    } else {
        for (const auto& sub : bySubCategoryOrder(categories)) {
            if (qualifies(sub->categoryType(), transactionType))
                rows.push_back(row(sub, incomeOf(sub), expenseOf(sub)));
        }
    }
    return rows;
}

double DataAccess::getTransactionsSum(const std::shared_ptr<KxAccount>& account, bool isFrom, int transactionType,
    const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate)
{
    if (!toDate || !account)
        return 0;
    auto sums = sumsByType(m_managedObjectContext.get(),
        data_access_detail::accountQueryPredicate(account, isFrom, transactionType, parentCategory, fromDate, *toDate));
    return sums ? sums->all : 0;
}

namespace {

// Whether the store's running totals can answer for these accounts as one selection: each a
// saved account, none twice (summed account by account, a repeated account counts twice).
bool isOneSelection(const std::vector<std::shared_ptr<KxAccount>>& accounts)
{
    std::vector<const KxAccount*> seen;
    for (const auto& account : accounts) {
        if (!account || std::find(seen.begin(), seen.end(), account.get()) != seen.end())
            return false;
        seen.push_back(account.get());
    }
    return !seen.empty();
}

double sumOfType(const TypeSums& sums, int transactionType)
{
    switch (transactionType) {
    case DataAccess::kExpenses:
        return sums.expenses;
    case DataAccess::kIncome:
        return sums.income;
    case DataAccess::kTransfers:
        return sums.transfers;
    case DataAccess::kAllButTransfers:
        return sums.all - sums.transfers;
    default:
        return sums.all;
    }
}

} // namespace

double DataAccess::getTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts, bool isFrom, int transactionType,
    const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate)
{
    // Without a category, the running totals answer for all the accounts in one read (the
    // overview's header asks this for every period shown).
    if (!parentCategory && toDate && isOneSelection(accounts)) {
        if (auto sums = storedSums(m_managedObjectContext.get(), isFrom ? TransactionTotals::Side::From : TransactionTotals::Side::To,
                accounts, fromDate, *toDate))
            return sumOfType(*sums, transactionType);
    }
    double total = 0;
    for (const auto& account : accounts)
        total += getTransactionsSum(account, isFrom, transactionType, parentCategory, fromDate, toDate);
    return total;
}

double DataAccess::getBalance(const std::shared_ptr<KxAccount>& account, bool isRollover, std::optional<ns::Date> fromDate,
    std::optional<ns::Date> toDate)
{
    if (!account)
        return 0;
    const double initial = isRollover ? account->initialBalance().value_or(0) : 0;
    if (!toDate)
        return initial;
    auto from = isRollover ? std::nullopt : fromDate;
    // Booked on the account (income, expenses, transfers out) in one query, transfers in in another.
    auto* context = m_managedObjectContext.get();
    auto booked = storedSums(context, TransactionTotals::Side::From, { account }, from, *toDate);
    auto incoming = booked ? storedSums(context, TransactionTotals::Side::To, { account }, from, *toDate) : std::nullopt;
    if (!booked || !incoming) {
        booked = sumsByType(context, data_access_detail::accountQueryPredicate(account, true, kEverything, nullptr, from, *toDate));
        incoming = sumsByType(context, data_access_detail::accountQueryPredicate(account, false, kTransfers, nullptr, from, *toDate));
    }
    double income = booked ? booked->income : 0;
    double expenses = booked ? booked->expenses : 0;
    double transfersOut = booked ? booked->transfers : 0;
    double transfersIn = incoming ? incoming->transfers : 0;
    return initial + (income - expenses) + transfersIn - transfersOut;
}

double DataAccess::getTotalBalance(const std::vector<std::shared_ptr<KxAccount>>& accounts, bool isRollover,
    std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate)
{
    // All the accounts in two reads of the running totals: a transfer between two of them
    // leaves one and enters the other, as when the balances are added account by account.
    if (toDate && isOneSelection(accounts)) {
        auto* context = m_managedObjectContext.get();
        auto from = isRollover ? std::nullopt : fromDate;
        auto booked = storedSums(context, TransactionTotals::Side::From, accounts, from, *toDate);
        auto incoming = booked ? storedSums(context, TransactionTotals::Side::To, accounts, from, *toDate) : std::nullopt;
        if (booked && incoming) {
            double initial = 0;
            if (isRollover) {
                for (const auto& account : accounts)
                    initial += account->initialBalance().value_or(0);
            }
            return initial + (booked->income - booked->expenses) + incoming->transfers - booked->transfers;
        }
    }
    double total = 0;
    for (const auto& account : accounts)
        total += getBalance(account, isRollover, fromDate, toDate);
    return total;
}

// --- Balance job ---

namespace {

void runBalanceJob(const std::shared_ptr<DataAccess>& self, const char* label)
{
    // The block keeps the object alive until the job is done.
    ns::DispatchQueue::serial(label)->async([self] {
        self->setManagedObjectContext(DataAccess::getManagedObjectContext(false));
        if (!self->managedObjectContext())
            return;
        auto observation = self->observeSaves();
        const bool rollover = CommonTools::isRollOverBalance();
        const ns::Date now = ns::Date::now();
        if (auto accounts = self->getAccounts()) {
            // Every balance is read before any is written, so that all are taken by the store.
            std::vector<double> balances;
            for (const auto& account : *accounts)
                balances.push_back(self->getBalance(account, rollover, std::nullopt, now));
            for (std::size_t i = 0; i < accounts->size(); ++i)
                (*accounts)[i]->setCachedCurrentBalance(balances[i]);
        }
        self->flushUnsavedChanges();
    });
}

} // namespace

void DataAccess::calculateAccountBalance() { runBalanceJob(shared_from_this(), "com.velmara.ulvenka.calcbalance"); }

void DataAccess::calculateAccountBalance(const std::vector<std::string>&)
{
    runBalanceJob(shared_from_this(), "com.velmara.ulvenka.calcaccountsbalance");
}
