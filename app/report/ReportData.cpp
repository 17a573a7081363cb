/*
 * Turns stored transactions into the numbers behind the trend report. For a tapped column,
 * detailRequest copies plain dates out of the list, computeDetail has populatePeriod fill new
 * periods from them, and applyDetail swaps these in if the list still matches. populatePeriod
 * prefers sums made by the store and falls back on adding up transaction objects; both ways yield
 * the same PeriodSums, from which the totals, averages and category breakdown follow. The scale
 * and curve functions work on finished periods and need no store.
 */
#include <report/ReportData.h>

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/Predicate.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace report {

namespace {

// A missing category or a category without a type counts as an expense. storedSums applies the
// same rule to its groups, and the two must stay in step.
bool isExpense(const Expense& expense)
{
    auto category = expense.category();
    auto type = category ? category->categoryType() : std::nullopt;
    return !type || *type == CategoryType::Expense;
}

// Needs an explicit income type, as an empty optional never equals a value. A category of some
// other type therefore passes neither this test nor isExpense.
bool isIncome(const Expense& expense)
{
    auto category = expense.category();
    return category && category->categoryType() == CategoryType::Income;
}

double pointValue(const Period& period, PointType type)
{
    const double income = period.totalIncome().value_or(0);
    const double expenses = period.totalExpenses().value_or(0);
    switch (type) {
    case PointType::Income:
        return income;
    case PointType::Balance:
        return income - expenses;
    // Leaves the switch for the shared return, so a value outside the enum would be drawn as
    // expenses too.
    case PointType::Expenses:
        break;
    }
    return expenses;
}

} // namespace

std::optional<std::vector<std::shared_ptr<Period>>> collectPeriods(DataAccess& data) { return data.getPeriods(); }

namespace {

// What one period's figures are made of: the sums and counts of its expenses and income, and the
// expenses by category (object URI) and by parent category.
struct PeriodSums {
    // These start at 0, so a default-made PeriodSums also stands for a period without figures.
    double expenses { 0 };
    double income { 0 };
    int expenseCount { 0 };
    int incomeCount { 0 };
    std::unordered_map<std::string, double> byCategory;
    std::unordered_map<std::string, double> byParent;
};

// The period's transactions of the selected accounts summed by the store, grouped by category:
// a month of a large store in one statement instead of loading every transaction. Nullopt when the
// context holds unsaved changes (the store does not see them) or the statement fails.
std::optional<PeriodSums> storedSums(DataAccess& data, const PeriodRange& range)
{
    auto* context = data.managedObjectContext().get();
    // The store cannot see unsaved edits, so summing there would give figures that differ from
    // what the context holds; the caller then uses loadedSums.
    if (!context || context->hasChanges())
        return std::nullopt;
    // Both ends are included, matching the inclusive day count in populatePeriod.
    auto dates = cd::Predicate::predicateWithFormat("(date => %@) AND (date <= %@)", range.fromDate, range.toDate);
    auto accounts = DataAccess::predicateFromAccounts(data.getSelectedAccounts());
    cd::FetchRequest request(Expense::kEntityName);
    // Without an account predicate the dates alone select the transactions.
    request.setPredicate(accounts ? cd::Predicate::andPredicate({ accounts, dates }) : dates);
    request.setPropertiesToFetch({ "category", "category.categoryType", "category.parentCategory", "@sum.amount", "@count" });
    // A category has one type and one parent, so grouping by all three still gives one row per
    // category, while the row carries what is needed to sort it.
    request.setPropertiesToGroupBy({ "category", "category.categoryType", "category.parentCategory" });
    auto groups = context->executeFetchRequestForDictionaries(request);
    if (!groups.ok()) {
        CommonTools::logError(groups.error());
        return std::nullopt;
    }
    PeriodSums sums;
    // Two expense groups under one parent, 300 from 4 transactions and 200 from 1, give expenses
    // of 500, a count of 5, two entries in byCategory and a single 500 in byParent.
    for (const auto& group : groups.value()) {
        const auto category = group["category"].stringValue().value_or("");
        const auto& type = group["category.categoryType"];
        const double amount = group["@sum.amount"].toDouble();
        const int count = static_cast<int>(group["@count"].toInteger());
        // A transaction without a category, or of a category without a type, is an expense.
        const auto kind = category.empty() || !type.isNumber() ? CategoryType::Expense : static_cast<CategoryType>(type.toInteger());
        if (kind == CategoryType::Expense) {
            sums.expenses += amount;
            sums.expenseCount += count;
            if (!category.empty())
                sums.byCategory[category] += amount;
            if (auto parent = group["category.parentCategory"].stringValue(); parent && !parent->empty())
                sums.byParent[*parent] += amount;
        } else if (kind == CategoryType::Income) {
            // Groups of a type other than expense or income reach neither branch and are left out
            // of sums and counts alike.
            sums.income += amount;
            sums.incomeCount += count;
        }
    }
    return sums;
}

// The same sums from the transaction objects: for a context with unsaved changes. Nullopt when the
// transactions cannot be read.
std::optional<PeriodSums> loadedSums(DataAccess& data, const PeriodRange& range)
{
    auto transactions = data.getTransactions(range.fromDate, range.toDate, true);
    if (!transactions)
        return std::nullopt;
    PeriodSums sums;
    for (const auto& transaction : *transactions) {
        // A transaction without an amount adds 0 but still raises the count, and so lowers the
        // average.
        const double amount = transaction->amount().value_or(0);
        if (isExpense(*transaction)) {
            sums.expenses += amount;
            ++sums.expenseCount;
            if (auto category = transaction->category()) {
                // Keyed by the object's URI, the same key categoryBreakdown looks up.
                sums.byCategory[category->objectID().URIRepresentation()] += amount;
                if (auto parent = category->parentCategory())
                    sums.byParent[parent->objectID().URIRepresentation()] += amount;
            }
        } else if (isIncome(*transaction)) {
            sums.income += amount;
            ++sums.incomeCount;
        }
    }
    return sums;
}

// The expense breakdown: per parent category (in the data layer's order: display order, then
// title descending; the transfer category left out) the sum of the expenses filed on its
// sub-categories, with each sub-category's sum; only sums above 0.
std::vector<Period::CategoryData> categoryBreakdown(DataAccess& data, const PeriodSums& sums)
{
    std::vector<Period::CategoryData> breakdown;
    // Without expenses on sub-categories there is nothing to list, which saves the fetch.
    if (sums.byParent.empty())
        return breakdown;
    auto* context = data.managedObjectContext().get();
    if (!context)
        return breakdown;
    // The sums sit in unordered maps, so the display order has to come from this fetch.
    cd::FetchRequest request(ExpenseCategory::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true }, { "title", false } });
    request.setPredicate(DataAccess::parentCategoriesFilter());
    // Loads the sub-categories along with their parents instead of separately for each parent in
    // the loop below.
    request.setRelationshipKeyPathsForPrefetching({ "subCategories" });
    auto parents = context->executeFetchRequest(request);
    if (!parents.ok()) {
        CommonTools::logError(parents.error());
        return breakdown;
    }
    for (const auto& object : parents.value()) {
        auto parent = std::dynamic_pointer_cast<ExpenseCategory>(object);
        if (!parent)
            continue;
        auto found = sums.byParent.find(parent->objectID().URIRepresentation());
        // Written as a negated comparison so that a sum that is not a number is skipped as well.
        if (found == sums.byParent.end() || !(found->second > 0))
            continue;
        Period::CategoryData entry;
        entry.title = parent->title().value_or("");
        // Taken from the parent's own total, not added up from the entries below. With
        // sub-categories at 100 and -20 the parent shows 80 and lists only the 100.
        entry.sum = found->second;
        for (const auto& sub : parent->subCategories()) {
            auto subSum = sums.byCategory.find(sub->objectID().URIRepresentation());
            if (subSum != sums.byCategory.end() && subSum->second > 0)
                entry.subCategories.emplace_back(sub->title().value_or(""), subSum->second);
        }
        breakdown.push_back(std::move(entry));
    }
    return breakdown;
}

} // namespace

// Fills a new period and never touches one from the list, which is what lets it run on a worker
// while the main thread draws.
std::shared_ptr<Period> populatePeriod(DataAccess& data, const PeriodRange& range)
{
    auto period = Period::create();
    period->setFromDate(range.fromDate);
    period->setToDate(range.toDate);

    auto sums = storedSums(data, range);
    if (!sums)
        sums = loadedSums(data, range);
    // Zeros stand in when both ways of summing fail, so the code below needs no second case; only
    // the totals stay unset, which tells "unknown" from "nothing spent".
    const PeriodSums figures = sums.value_or(PeriodSums {});
    if (sums) {
        period->setTotalExpenses(figures.expenses);
        period->setTotalIncome(figures.income);
    }

    if (CommonTools::isRollOverBalance()) {
        // No selection is handed on as an empty account list.
        auto accounts = data.getSelectedAccounts();
        period->setBalance(
            data.getTotalBalance(accounts.value_or(std::vector<std::shared_ptr<KxAccount>> {}), true, range.fromDate, range.toDate));
    } else {
        period->setBalance(figures.income - figures.expenses);
    }

    period->setNumIncomeTransactions(figures.incomeCount);
    period->setNumExpenseTransactions(figures.expenseCount);
    // A kind without transactions has no per-transaction average (rather than 0 / 0).
    period->setAverageIncome(figures.incomeCount ? std::optional(figures.income / figures.incomeCount) : std::nullopt);
    period->setAverageExpense(figures.expenseCount ? std::optional(figures.expenses / figures.expenseCount) : std::nullopt);

    // Whole calendar days, both ends included: 25 January to 24 February counts 31.
    const int days = std::max(1, CommonTools::daysBetweenDates(range.fromDate, range.toDate) + 1);
    period->setAverageExpensePerDay(figures.expenses / days);
    period->setAverageIncomePerDay(figures.income / days);

    period->setCategoryData(categoryBreakdown(data, figures));
    return period;
}

std::optional<DetailRequest> detailRequest(const std::vector<std::shared_ptr<Period>>& periods, std::size_t index)
{
    if (index >= periods.size() || !periods[index] || !periods[index]->fromDate() || !periods[index]->toDate())
        return std::nullopt;
    DetailRequest request;
    request.index = index;
    request.period = { *periods[index]->fromDate(), *periods[index]->toDate() };
    // Guards the index - 1 below, which would wrap around for 0. A neighbour without dates is
    // simply left out; the tapped period can still be shown without it.
    if (index > 0) {
        const auto& before = periods[index - 1];
        if (before && before->fromDate() && before->toDate())
            request.previous = PeriodRange { *before->fromDate(), *before->toDate() };
    }
    return request;
}

DetailResult computeDetail(DataAccess& data, const DetailRequest& request)
{
    DetailResult result;
    // The index travels with the answer so that applyDetail can find the place again.
    result.index = request.index;
    result.period = populatePeriod(data, request.period);
    if (request.previous)
        result.previous = populatePeriod(data, *request.previous);
    return result;
}

// Every check comes before the first write, so the list is either fully updated or left untouched.
bool applyDetail(std::vector<std::shared_ptr<Period>>& periods, const DetailResult& result)
{
    auto sameDates = [](const std::shared_ptr<Period>& held, const std::shared_ptr<Period>& fresh) {
        return held && fresh && held->fromDate() == fresh->fromDate() && held->toDate() == fresh->toDate();
    };
    if (result.index >= periods.size() || !sameDates(periods[result.index], result.period))
        return false;
    // A previous period cannot belong to index 0; testing that first keeps index - 1 within the
    // list.
    if (result.previous && (result.index == 0 || !sameDates(periods[result.index - 1], result.previous)))
        return false;
    periods[result.index] = result.period;
    if (result.previous)
        periods[result.index - 1] = result.previous;
    return true;
}

std::optional<Scale> getHighestAndLowest(const std::optional<std::vector<std::shared_ptr<Period>>>& periods)
{
    if (!periods)
        return std::nullopt;
    Scale scale;
    // The else is enough because highest never drops below 0 and lowest never rises above it, so
    // no value can pass both tests. Expenses of 500 and income of 300 give a highest of 500 and,
    // from the balance, a lowest of -200.
    auto take = [&scale](double value) {
        if (value > scale.highest)
            scale.highest = value;
        else if (value < scale.lowest)
            scale.lowest = value;
    };
    for (const auto& period : *periods) {
        if (!period)
            continue;
        const double expenses = period->totalExpenses().value_or(0);
        const double income = period->totalIncome().value_or(0);
        take(expenses);
        take(income);
        take(income - expenses);
    }
    return scale;
}

std::optional<std::vector<double>> generatePointsFromData(const std::optional<std::vector<std::shared_ptr<Period>>>& periods,
    PointType type)
{
    auto scale = getHighestAndLowest(periods);
    // A scale exists only when the list does, so the list may be dereferenced from here on.
    if (!scale || !(scale->highest > 0))
        return std::nullopt;
    std::vector<double> points;
    points.reserve(periods->size());
    bool anyNonZero = false;
    for (const auto& period : *periods) {
        // All curves share one divisor, so they can be compared. With a highest of 500, expenses
        // of 500 give 1, income of 300 gives 0.6 and their balance gives -0.4. A null period
        // becomes 0, which keeps points and columns aligned.
        const double point = period ? pointValue(*period, type) / scale->highest : 0;
        anyNonZero = anyNonZero || point != 0;
        points.push_back(point);
    }
    // The highest amount can be above 0 while this curve is flat, for example the income curve
    // when there are only expenses.
    if (!anyNonZero)
        return std::nullopt;
    return points;
}

} // namespace report
