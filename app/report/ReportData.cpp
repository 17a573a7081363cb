#include <report/ReportData.h>

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>

#include <algorithm>
#include <unordered_map>

namespace report {

namespace {

bool isExpense(const Expense& expense)
{
    auto category = expense.category();
    auto type = category ? category->categoryType() : std::nullopt;
    return !type || *type == 0;
}

bool isIncome(const Expense& expense)
{
    auto category = expense.category();
    return category && category->categoryType() == 1;
}

// The expense breakdown: per parent category (in the data layer's order) the sum of the expenses
// filed on its sub-categories, with each sub-category's sum; only sums above 0.
std::vector<Period::CategoryData> categoryBreakdown(DataAccess& data, const std::vector<std::shared_ptr<Expense>>& expenses)
{
    std::unordered_map<cd::ObjectID, double, cd::ObjectIDHash> byParent;
    std::unordered_map<cd::ObjectID, double, cd::ObjectIDHash> byCategory;
    for (const auto& expense : expenses) {
        auto category = expense->category();
        if (!category)
            continue;
        const double amount = expense->amount().value_or(0);
        byCategory[category->objectID()] += amount;
        if (auto parent = category->parentCategory())
            byParent[parent->objectID()] += amount;
    }
    std::vector<Period::CategoryData> breakdown;
    auto parents = data.getParentCategories(false);
    if (!parents)
        return breakdown;
    for (const auto& parent : *parents) {
        auto found = byParent.find(parent->objectID());
        if (found == byParent.end() || !(found->second > 0))
            continue;
        Period::CategoryData entry;
        entry.title = parent->title().value_or("");
        entry.sum = found->second;
        for (const auto& sub : parent->subCategories()) {
            auto subSum = byCategory.find(sub->objectID());
            if (subSum != byCategory.end() && subSum->second > 0)
                entry.subCategories.emplace_back(sub->title().value_or(""), subSum->second);
        }
        breakdown.push_back(std::move(entry));
    }
    return breakdown;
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
    case PointType::Expenses:
        break;
    }
    return expenses;
}

} // namespace

std::optional<std::vector<std::shared_ptr<Period>>> collectPeriods(DataAccess& data) { return data.getPeriods(); }

std::shared_ptr<Period> populatePeriod(DataAccess& data, const PeriodRange& range)
{
    auto period = Period::create();
    period->setFromDate(range.fromDate);
    period->setToDate(range.toDate);

    auto accounts = data.getSelectedAccounts();
    auto transactions = data.getTransactions(range.fromDate, range.toDate, true);
    std::vector<std::shared_ptr<Expense>> expenses;
    double expenseSum = 0;
    double incomeSum = 0;
    int incomeCount = 0;
    if (transactions) {
        for (const auto& transaction : *transactions) {
            if (isExpense(*transaction)) {
                expenseSum += transaction->amount().value_or(0);
                expenses.push_back(transaction);
            } else if (isIncome(*transaction)) {
                incomeSum += transaction->amount().value_or(0);
                ++incomeCount;
            }
        }
        period->setTotalExpenses(expenseSum);
        period->setTotalIncome(incomeSum);
    }
    const int expenseCount = static_cast<int>(expenses.size());

    if (CommonTools::isRollOverBalance())
        period->setBalance(data.getTotalBalance(accounts.value_or(std::vector<std::shared_ptr<KxAccount>> {}), true, range.fromDate, range.toDate));
    else
        period->setBalance(incomeSum - expenseSum);

    period->setNumIncomeTransactions(incomeCount);
    period->setNumExpenseTransactions(expenseCount);
    // A kind without transactions has no per-transaction average (rather than 0 / 0).
    period->setAverageIncome(incomeCount ? std::optional(incomeSum / incomeCount) : std::nullopt);
    period->setAverageExpense(expenseCount ? std::optional(expenseSum / expenseCount) : std::nullopt);

    // Whole calendar days, both ends included: 25 January to 24 February counts 31.
    const int days = std::max(1, CommonTools::daysBetweenDates(range.fromDate, range.toDate) + 1);
    period->setAverageExpensePerDay(expenseSum / days);
    period->setAverageIncomePerDay(incomeSum / days);

    period->setCategoryData(categoryBreakdown(data, expenses));
    return period;
}

std::optional<DetailRequest> detailRequest(const std::vector<std::shared_ptr<Period>>& periods, std::size_t index)
{
    if (index >= periods.size() || !periods[index] || !periods[index]->fromDate() || !periods[index]->toDate())
        return std::nullopt;
    DetailRequest request;
    request.index = index;
    request.period = { *periods[index]->fromDate(), *periods[index]->toDate() };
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
    result.index = request.index;
    result.period = populatePeriod(data, request.period);
    if (request.previous)
        result.previous = populatePeriod(data, *request.previous);
    return result;
}

bool applyDetail(std::vector<std::shared_ptr<Period>>& periods, const DetailResult& result)
{
    auto sameDates = [](const std::shared_ptr<Period>& held, const std::shared_ptr<Period>& fresh) {
        return held && fresh && held->fromDate() == fresh->fromDate() && held->toDate() == fresh->toDate();
    };
    if (result.index >= periods.size() || !sameDates(periods[result.index], result.period))
        return false;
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
    if (!scale || !(scale->highest > 0))
        return std::nullopt;
    std::vector<double> points;
    points.reserve(periods->size());
    bool anyNonZero = false;
    for (const auto& period : *periods) {
        const double point = period ? pointValue(*period, type) / scale->highest : 0;
        anyNonZero = anyNonZero || point != 0;
        points.push_back(point);
    }
    if (!anyNonZero)
        return std::nullopt;
    return points;
}

} // namespace report
