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

#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/SaveChanges.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/Period.h>
#include <data/TransactionTotals.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Calendar.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

using data_access_detail::fetchTyped;
using data_access_detail::sumsByType;
using data_access_detail::TypeSums;

namespace {

// The period list gives up beyond this many months after the first.
constexpr int kMaximumPeriods = 1000;

enum class Side { Expense, Income, Transfer, Other };

Side sideOfType(std::optional<CategoryType> categoryType)
{
    switch (categoryType.value_or(CategoryType::Expense)) {
    case CategoryType::Expense:
        return Side::Expense;
    case CategoryType::Income:
        return Side::Income;
    case CategoryType::Transfer:
        return Side::Transfer;
    default:
        return Side::Other;
    }
}

void add(TypeSums& sums, std::optional<CategoryType> categoryType, double amount, int count)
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

std::optional<CategoryType> categoryTypeOf(const Expense& expense)
{
    auto category = expense.category();
    return category ? category->categoryType() : std::nullopt;
}

// Whether a category's own type takes part for a type code of the category totals.
bool qualifies(std::optional<CategoryType> categoryType, int transactionType)
{
    switch (transactionType) {
    case DataAccess::kExpenses:
        return !categoryType || *categoryType == CategoryType::Expense;
    case DataAccess::kIncome:
        return categoryType == CategoryType::Income;
    case DataAccess::kAllButTransfers:
        return !categoryType || *categoryType != CategoryType::Transfer;
    case DataAccess::kTransfers:
        return categoryType == CategoryType::Transfer;
    default:
        return true;
    }
}

// One category of the two-level tree as plain values, which any thread may read.
struct CategoryNode {
    cd::ObjectID id;
    std::string uri;
    std::optional<CategoryType> type;
    int displayOrder { 0 };
};

// The two-level category tree from one fetch: the top level as getParentCategories(false)
// orders it (the transfer category left out), and each category's sub-categories in the order
// subCategories() gives them (object ID order, unsaved ones last).
struct CategoryTree {
    std::vector<CategoryNode> parents;
    std::unordered_map<cd::ObjectID, std::vector<CategoryNode>, cd::ObjectIDHash> children;

    [[nodiscard]] const std::vector<CategoryNode>& subCategoriesOf(const cd::ObjectID& category) const
    {
        static const std::vector<CategoryNode> kNone;
        auto found = children.find(category);
        return found == children.end() ? kNone : found->second;
    }
};

std::shared_ptr<const CategoryTree> readCategoryTree(cd::ManagedObjectContext* context)
{
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true }, { "title", false } });
    auto all = fetchTyped<ExpenseCategory>(context, request);
    if (!all)
        return nullptr;
    auto tree = std::make_shared<CategoryTree>();
    for (const auto& category : *all) {
        CategoryNode node { category->objectID(), category->objectID().URIRepresentation(), category->categoryType(),
            category->displayOrder().value_or(0) };
        // Every category is registered by the fetch above: reading the parent reads no row.
        if (auto parent = category->parentCategory())
            tree->children[parent->objectID()].push_back(std::move(node));
        else if (node.type != CategoryType::Transfer)
            tree->parents.push_back(std::move(node));
    }
    for (auto& [parent, subs] : tree->children)
        std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return tree;
}

// The tree as the committed store holds it, shared by the contexts of that store: the overview
// asks for it at every load (on two fresh worker contexts), and categories rarely change. Every
// save that inserts, changes or deletes a category, from whatever context, advances the
// generation and so retires the shared tree; a context with unsaved changes reads its own.
class SharedCategoryTree {
public:
    static std::shared_ptr<const CategoryTree> forContext(cd::ManagedObjectContext* context)
    {
        if (!context || !context->persistentStoreCoordinator() || context->hasChanges())
            return readCategoryTree(context);
        watchSaves();
        const auto& coordinator = context->persistentStoreCoordinator();
        // Taken before the read: a save committed meanwhile leaves the tree read stale.
        const auto generation = s_generation.load();
        {
            std::lock_guard lock(s_mutex);
            if (s_tree && s_treeGeneration == generation && sameCoordinator(coordinator))
                return s_tree;
        }
        auto tree = readCategoryTree(context);
        if (tree) {
            std::lock_guard lock(s_mutex);
            s_tree = tree;
            s_treeGeneration = generation;
            s_coordinator = coordinator;
        }
        return tree;
    }

private:
    static bool sameCoordinator(const std::shared_ptr<cd::PersistentStoreCoordinator>& coordinator)
    {
        // A coordinator that is gone may leave its address to another one.
        auto cached = s_coordinator.lock();
        return cached && cached == coordinator;
    }

    static void watchSaves()
    {
        static const ns::NotificationCenter::Token token = ns::NotificationCenter::defaultCenter().addObserver(
            cd::ManagedObjectContext::kDidSaveNotification, nullptr, [](const ns::Notification& notification) {
                const auto* changes = std::any_cast<cd::SaveChanges>(&notification.payload);
                if (!changes || touchesCategories(*changes))
                    ++s_generation;
            });
    }

    static bool touchesCategories(const cd::SaveChanges& changes)
    {
        auto isCategory = [](const cd::ObjectID& id) { return id.entityName() == ExpenseCategory::kEntityName; };
        return std::any_of(changes.inserted.begin(), changes.inserted.end(), isCategory)
            || std::any_of(changes.updated.begin(), changes.updated.end(), isCategory)
            || std::any_of(changes.deleted.begin(), changes.deleted.end(), isCategory);
    }

    static inline std::atomic<std::uint64_t> s_generation { 0 };
    static inline std::mutex s_mutex;
    static inline std::shared_ptr<const CategoryTree> s_tree;
    static inline std::uint64_t s_treeGeneration { 0 };
    static inline std::weak_ptr<cd::PersistentStoreCoordinator> s_coordinator;
};

// The sums of the committed transactions with a category dated in [from, to] and booked on or
// going to one of the accounts, by category key: what the chart shows, as the store holds it.
// nullopt when the context's view is not the committed store's (unsaved changes, an unsaved or
// missing account) or the statement fails; the caller then sums in memory. One statement per
// set of accounts, prepared once; its rows are summed here, which costs the store less than
// sorting them for a GROUP BY.
std::optional<std::unordered_map<std::int64_t, double>> committedSumsByCategory(cd::ManagedObjectContext* context,
    const std::vector<std::shared_ptr<KxAccount>>& accounts, ns::Date fromDate, ns::Date toDate)
{
    if (!context || !context->persistentStoreCoordinator() || context->hasChanges())
        return std::nullopt;
    std::string keys;
    for (const auto& account : accounts) {
        if (!account || account->objectID().isTemporaryID())
            return std::nullopt;
        keys += (keys.empty() ? "" : ", ") + std::to_string(account->objectID().primaryKey());
    }
    std::unordered_map<std::int64_t, double> sums;
    // No accounts match no transaction.
    if (keys.empty())
        return sums;
    const std::string sql = "SELECT category, amount FROM Expense WHERE date >= ?1 AND date <= ?2 AND category IS NOT NULL AND "
                            "(fromAccount IN ("
        + keys + ") OR toAccount IN (" + keys + "))";
    auto& coordinator = *context->persistentStoreCoordinator();
    auto status = coordinator.performWithConnection([&](sqlite3* db) -> ns::Status {
        auto* select = coordinator.cachedStatement(sql);
        if (!select)
            return cd::storeError(cd::kSQLiteErrorCode, std::string("The category sums cannot be read: ") + sqlite3_errmsg(db));
        sqlite3_bind_double(select, 1, fromDate.timeIntervalSinceReferenceDate());
        sqlite3_bind_double(select, 2, toDate.timeIntervalSinceReferenceDate());
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW)
            sums[sqlite3_column_int64(select, 0)] += sqlite3_column_double(select, 1);
        auto outcome = step == SQLITE_DONE
            ? ns::Status::success()
            : ns::Status(cd::storeError(cd::kSQLiteErrorCode, std::string("The category sums cannot be read: ") + sqlite3_errmsg(db)));
        sqlite3_reset(select);
        return outcome;
    });
    if (!status.ok()) {
        CommonTools::logError(status.error());
        return std::nullopt;
    }
    return sums;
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
        add(sums, static_cast<CategoryType>(kind.kind), kind.amount, static_cast<int>(kind.count));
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
                add(sums, categoryTypeFromStored(type.isNumber() ? std::optional(static_cast<int>(type.toInteger())) : std::nullopt),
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
    ns::Date end = CommonTools::toDateWhenMonthBegins(start);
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
        end = CommonTools::toDateWhenMonthBegins(start);
        append(start, end);
        ++counter;
    }
    if (counter >= kMaximumPeriods)
        return std::nullopt;

    const bool rollover = CommonTools::isRollOverBalance();
    double running = 0;
    for (const auto& period : periods) {
        // Run as a task, the report's read stops when the task is cancelled (a closed report,
        // the quit): a query per period, and its answer is no longer wanted.
        reportStep();
        if (ns::BackgroundTask::currentTaskCancelled())
            return std::nullopt;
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
    auto sums = storedSums(m_managedObjectContext.get(), TransactionTotals::Side::Either,
        selected.value_or(std::vector<std::shared_ptr<KxAccount>> {}), *period.fromDate(), *period.toDate());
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
    auto* context = m_managedObjectContext.get();
    auto tree = SharedCategoryTree::forContext(context);
    if (!tree)
        return std::nullopt;
    const auto& categories = parentCategory ? tree->subCategoriesOf(parentCategory->objectID()) : tree->parents;
    auto bySubCategoryOrder = [](std::vector<CategoryNode> subs) {
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.displayOrder < b.displayOrder; });
        return subs;
    };
    auto objectOf = [context](const CategoryNode& node) {
        auto object = context->existingObjectWithID(node.id);
        return object.ok() ? std::dynamic_pointer_cast<ExpenseCategory>(object.value()) : nullptr;
    };
    // The sum of each sub-category's transactions in the range, by category key.
    auto committed = committedSumsByCategory(context, accounts, fromDate, toDate);
    auto filter = committed ? nullptr : cd::Predicate::andPredicate({ dateFilter(fromDate, toDate), predicateFromAccounts(accounts) });
    auto sumOf = [&](const CategoryNode& sub) {
        if (committed) {
            auto found = committed->find(sub.id.primaryKey());
            return found == committed->end() ? 0.0 : found->second;
        }
        double sum = 0;
        if (auto category = objectOf(sub)) {
            for (const auto& expense : category->expenses()) {
                if (filter->evaluateWithObject(*expense))
                    sum += expense->amount().value_or(0);
            }
        }
        return sum;
    };
    // A sub-category's own type decides which of its two sums its transactions go to.
    auto incomeOf = [&](const CategoryNode& sub) { return sideOfType(sub.type) == Side::Income ? sumOf(sub) : 0.0; };
    auto expenseOf = [&](const CategoryNode& sub) { return sideOfType(sub.type) == Side::Expense ? sumOf(sub) : 0.0; };
    auto row = [&](const CategoryNode& category, double income, double expense) {
        CategoryTotals totals;
        totals.objectID = category.id;
        if (useURIS)
            totals.objectURI = category.uri;
        else
            totals.category = objectOf(category);
        totals.income = income;
        totals.expense = expense;
        return totals;
    };

    std::vector<CategoryTotals> rows;
    if (!parentCategory) {
        for (const auto& category : categories) {
            double income = 0, expense = 0;
            bool any = false;
            for (const auto& sub : tree->subCategoriesOf(category.id)) {
                if (!qualifies(sub.type, transactionType))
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
            if (qualifies(sub.type, transactionType))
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

DataAccess::HeaderTotals DataAccess::getHeaderTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts,
    const std::shared_ptr<ExpenseCategory>& category, bool isRollover, ns::Date fromDate, ns::Date toDate)
{
    HeaderTotals totals;
    if (!category && isOneSelection(accounts)) {
        // Income and expenses are the booked side of the range; without rollover the balance is
        // the same range with the transfers in beside it, so two reads answer all three.
        auto* context = m_managedObjectContext.get();
        if (auto booked = storedSums(context, TransactionTotals::Side::From, accounts, fromDate, toDate)) {
            totals.income = booked->income;
            totals.expense = booked->expenses;
            if (isRollover) {
                totals.balance = getTotalBalance(accounts, true, fromDate, toDate);
                return totals;
            }
            if (auto incoming = storedSums(context, TransactionTotals::Side::To, accounts, fromDate, toDate)) {
                totals.balance = (booked->income - booked->expenses) + incoming->transfers - booked->transfers;
                return totals;
            }
        }
    }
    totals.income = getTotals(accounts, true, kIncome, category, fromDate, toDate);
    totals.expense = getTotals(accounts, true, kExpenses, category, fromDate, toDate);
    totals.balance = category ? totals.income - totals.expense : getTotalBalance(accounts, isRollover, fromDate, toDate);
    return totals;
}

// --- Balance job ---

void DataAccess::calculateAccountBalance()
{
    // A task of its own with its own worker context: it captures nothing of this object, whose
    // context belongs to the caller's thread.
    ns::BackgroundTask::run(
        "AccountBalance",
        [] {
            auto data = initWithWorkerManagedObjectContext();
            if (!data->managedObjectContext())
                return;
            auto observation = data->observeSaves();
            const bool rollover = CommonTools::isRollOverBalance();
            const ns::Date now = ns::Date::now();
            if (auto accounts = data->getAccounts()) {
                // Every balance is read before any is written, so that all are taken by the store.
                std::vector<double> balances;
                for (const auto& account : *accounts)
                    balances.push_back(data->getBalance(account, rollover, std::nullopt, now));
                for (std::size_t i = 0; i < accounts->size(); ++i)
                    (*accounts)[i]->setCachedCurrentBalance(balances[i]);
            }
            data->flushUnsavedChanges();
        },
        ns::BackgroundTask::Where::Pool);
}
