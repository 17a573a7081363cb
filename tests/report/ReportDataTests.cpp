// The report's figures over a real store: the period's totals and breakdown, the per-day averages
// by calendar days, the balance with and without rollover, the detail computed into fresh periods
// and swapped in, and the scale and curve points (including a store without income or expenses).

#include "ReportStoreTest.h"

#include <data/CommonTools.h>
#include <data/Period.h>
#include <foundation/UserDefaults.h>
#include <report/ReportData.h>

#include <cmath>

namespace {

using entry_test::local;

class ReportDataTest : public report_test::ReportStoreTest {
protected:
    static void setFirstDay(int day) { ns::UserDefaults::standardUserDefaults().setInteger("firstDayOfMonth", day); }

    // Finds the accounting month that begins in the given calendar month under the stored first
    // day, and derives the end from the start so that the two agree. With first day 25, January
    // gives 25 January to 24 February.
    static report::PeriodRange month(int year, int month)
    {
        auto from = CommonTools::fromDateWhenMonthBegins(0, local(year, month, 1));
        return { from, CommonTools::toDateWhenMonthBegins(from) };
    }
};

std::vector<std::pair<std::string, double>> subs(std::initializer_list<std::pair<std::string, double>> list) { return list; }

TEST_F(ReportDataTest, PeriodTotalsLeaveOutTransfersAndOtherAccountsAndBreakDownBySubCategory)
{
    add(500, hyra, local(2014, 1, 3));
    add(250, bensin, local(2014, 1, 5));
    add(40, fordon, local(2014, 1, 6)); // filed on the parent: in the total, in no entry
    add(2000, lon, local(2014, 1, 25));
    add(300, transfer, local(2014, 1, 10), konto, sparkonto);
    add(999, hyra, local(2014, 1, 11), sparkonto); // not a selected account
    add(70, hyra, local(2014, 2, 1)); // next month

    auto data = DataAccess::init();
    auto period = report::populatePeriod(*data, month(2014, 1));
    // 500 + 250 + 40 = 790: the transfer, the other account's 999 and February's 70 stay out. The
    // balance is 2000 - 790 = 1210, and the three expenses counted here are the divisor of the
    // average below.
    EXPECT_EQ(period->totalExpenses(), 790);
    EXPECT_EQ(period->totalIncome(), 2000);
    EXPECT_EQ(period->balance(), 1210);
    EXPECT_EQ(period->numExpenseTransactions(), 3);
    EXPECT_EQ(period->numIncomeTransactions(), 1);
    EXPECT_DOUBLE_EQ(*period->averageExpense(), 790.0 / 3);
    EXPECT_DOUBLE_EQ(*period->averageIncomePerDay(), 2000.0 / 31);
    ASSERT_TRUE(period->categoryData());
    const auto& entries = *period->categoryData();
    // The two entries add up to 750, which is 40 less than the total, because the expense filed on
    // the parent Fordon belongs to no sub-category. The size is asserted first since the lines
    // below index into the list.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Bostad");
    EXPECT_EQ(entries[0].sum, 500);
    EXPECT_EQ(entries[0].subCategories, subs({ { "Hyra", 500 } }));
    EXPECT_EQ(entries[1].title, "Fordon");
    EXPECT_EQ(entries[1].sum, 250);
    EXPECT_EQ(entries[1].subCategories, subs({ { "Bensin", 250 } }));
}

TEST_F(ReportDataTest, ParentWithOnlyDirectExpensesHasNoEntryAndAnEmptyMonthHasZeroFigures)
{
    add(40, fordon, local(2014, 3, 6));
    auto data = DataAccess::init();
    auto march = report::populatePeriod(*data, month(2014, 3));
    EXPECT_EQ(march->totalExpenses(), 40);
    // The breakdown is present but empty, unlike that of a period whose detail has not been
    // computed, which has none at all.
    EXPECT_TRUE(march->categoryData() && march->categoryData()->empty());

    auto april = report::populatePeriod(*data, month(2014, 4));
    EXPECT_EQ(april->totalExpenses(), 0);
    EXPECT_EQ(april->balance(), 0);
    // The days of the month are the divisor here, so no expenses still gives 0. The average per
    // expense has nothing to divide by and stays empty. An empty optional does not equal 0, so
    // this line also requires a value.
    EXPECT_EQ(april->averageExpensePerDay(), 0);
    EXPECT_FALSE(april->averageExpense()); // no 0 / 0
}

TEST_F(ReportDataTest, PerDayAveragesCountTheCalendarDaysOfThePeriod)
{
    struct Case {
        const char* name;
        int firstDay;
        int year, month; // a calendar month the accounting month begins in
        int days;
    };
    // Both end days count: 25 January to 24 February is 7 + 24 = 31. With first day 31 a shorter
    // month begins on its last day, so 28 February to 30 March is 1 + 30 = 31. The expected
    // averages run from 3100 / 31 = 100 to 3100 / 28 = 110.71.
    const Case cases[] = {
        { "February", 1, 2014, 2, 28 },
        { "leap February", 1, 2016, 2, 29 },
        { "January", 1, 2014, 1, 31 },
        { "25 January to 24 February", 25, 2014, 1, 31 },
        { "28 February to 30 March with first day 31", 31, 2014, 2, 31 },
        { "30 April to 30 May with first day 31", 31, 2014, 4, 31 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setFirstDay(c.firstDay);
        auto from = CommonTools::fromDateWhenMonthBegins(0, local(c.year, c.month, 1));
        report::PeriodRange range { from, CommonTools::toDateWhenMonthBegins(from) };
        auto data = DataAccess::init();
        // The cases share one store and their ranges overlap: the first case's expense on 1
        // February 2014 falls within 25 January to 24 February. Left there, it would double that
        // average to 6200 / 31 = 200. The save in add() below writes these deletions together with
        // the new expense.
        for (const auto& expense :
            data->getTransactions(range.fromDate, range.toDate, false).value_or(std::vector<std::shared_ptr<Expense>> {}))
            context()->deleteObject(expense);
        add(3100, hyra, range.fromDate);
        auto period = report::populatePeriod(*data, range);
        EXPECT_DOUBLE_EQ(*period->averageExpensePerDay(), 3100.0 / c.days);
    }
}

TEST_F(ReportDataTest, RolloverBalanceRunsFromTheStartWithInitialBalances)
{
    add(500, hyra, local(2014, 1, 3));
    add(2000, lon, local(2014, 1, 25));
    // Left out of the single month's balance but counted by the rollover, as the money leaves the
    // one selected account.
    add(300, transfer, local(2014, 3, 10), konto, sparkonto);
    add(100, hyra, local(2014, 3, 12));
    auto data = DataAccess::init();

    EXPECT_EQ(report::populatePeriod(*data, month(2014, 3))->balance(), -100);
    // The same DataAccess serves the calls before and after, so the setting must take effect when
    // a period is filled, not when that object is made.
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(true));
    // 1000 initial + 2000 - 500 - 100 - 300 transferred out.
    EXPECT_EQ(report::populatePeriod(*data, month(2014, 3))->balance(), 2100);
}

TEST_F(ReportDataTest, DetailFillsFreshPeriodsThatReplaceTheListsOnes)
{
    add(500, hyra, local(2014, 1, 3));
    add(200, hyra, local(2014, 3, 3));
    auto data = DataAccess::init();
    // There is a period for each month from the first transaction to the last, so February, which
    // is empty, takes index 1.
    auto periods = *report::collectPeriods(*data);
    ASSERT_EQ(periods.size(), 3u);
    const auto heldFebruary = periods[1];
    const auto heldMarch = periods[2];

    auto request = report::detailRequest(periods, 2);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->previous);
    auto result = report::computeDetail(*data, *request);
    EXPECT_NE(result.period, heldMarch);
    EXPECT_FALSE(heldMarch->categoryData()); // the held period was not written
    ASSERT_TRUE(report::applyDetail(periods, result));
    EXPECT_EQ(periods[2], result.period);
    EXPECT_EQ(periods[1], result.previous);
    EXPECT_EQ(periods[1]->totalExpenses(), 0);
    EXPECT_EQ(periods[2]->totalExpenses(), 200);

    // The first month has none before it, so neither the request nor its answer carries a previous
    // period. Index 3 is past the end of three periods and yields no request.
    auto first = report::detailRequest(periods, 0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->previous);
    EXPECT_FALSE(report::computeDetail(*data, *first).previous);
    EXPECT_FALSE(report::detailRequest(periods, 3));

    // An answer for a list that no longer holds those months is not applied.
    std::vector<std::shared_ptr<Period>> other { periods[0] };
    // The answer is for February and March while this list holds January alone, so it is refused
    // and the list stays as it was.
    EXPECT_FALSE(report::applyDetail(other, result));
    EXPECT_EQ(other[0], periods[0]);
}

// The figures come from sums in the store when the context has nothing unsaved, else from the
// transaction objects; both roads must give the same period.
TEST_F(ReportDataTest, StoreSumsAndLoadedTransactionsGiveTheSameFigures)
{
    add(500, hyra, local(2014, 1, 3));
    add(250, bensin, local(2014, 1, 5));
    add(40, fordon, local(2014, 1, 6));
    add(2000, lon, local(2014, 1, 25));
    add(300, transfer, local(2014, 1, 10), konto, sparkonto);
    add(999, hyra, local(2014, 1, 11), sparkonto);
    add(60, nullptr, local(2014, 1, 12)); // no category: an expense in no entry
    // Writes a period as one line so that two can be compared whole. A missing figure prints as
    // -1, which keeps it apart from a computed 0, whereas a missing breakdown prints like an empty
    // one.
    auto describe = [](const Period& p) {
        std::string text = std::to_string(p.totalExpenses().value_or(-1)) + " " + std::to_string(p.totalIncome().value_or(-1)) + " "
            + std::to_string(p.balance().value_or(-1)) + " " + std::to_string(p.numExpenseTransactions().value_or(-1)) + " "
            + std::to_string(p.numIncomeTransactions().value_or(-1)) + " " + std::to_string(p.averageExpensePerDay().value_or(-1));
        for (const auto& entry : p.categoryData().value_or(std::vector<Period::CategoryData> {})) {
            text += " | " + entry.title + " " + std::to_string(entry.sum);
            for (const auto& [title, sum] : entry.subCategories)
                text += " " + title + " " + std::to_string(sum);
        }
        return text;
    };
    auto data = DataAccess::init();
    const auto fromStore = describe(*report::populatePeriod(*data, month(2014, 1)));
    // 500 + 250 + 40 + 60 = 850 over 4 expenses, 2000 - 850 = 1150 and 850 / 31 = 27.419355. The
    // entries cover 750, without the 40 on the parent and the 60 that has no category.
    EXPECT_EQ(fromStore,
        "850.000000 2000.000000 1150.000000 4 1 27.419355 | Bostad 500.000000 Hyra 500.000000 | Fordon 250.000000 Bensin 250.000000");
    // One change the store does not see yet: the figures come from the objects.
    auto unsaved = std::dynamic_pointer_cast<ExpenseCategory>(context()->insertNewObjectForEntityForName("ExpenseCategory"));
    unsaved->setTitle("Osparad 2");
    // The new category has no expenses and so cannot alter a figure. Without a pending change the
    // next call would take the first road again and the comparison would prove nothing.
    ASSERT_TRUE(context()->hasChanges());
    EXPECT_EQ(describe(*report::populatePeriod(*data, month(2014, 1))), fromStore);
    // Drops the unsaved category, which a later save of this context would otherwise write.
    context()->rollback();
}

std::shared_ptr<Period> totals(std::optional<double> expenses, std::optional<double> income)
{
    auto period = Period::create();
    period->setTotalExpenses(expenses);
    period->setTotalIncome(income);
    return period;
}

TEST(ReportScale, HighestLowestAndPoints)
{
    using Points = std::optional<std::vector<double>>;
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Period>> periods;
        double highest, lowest;
        Points expenses, income, balance;
    };
    // Points are amounts divided by the highest, 2000 in the first case: balances of 1000, -400
    // and 800 give 0.5, -0.2 and 0.4, and the empty month gives 0 so that the later ones keep
    // their place. The lowest is a balance, as in 0 - 300 = -300. A curve that is 0 throughout is
    // left out even when the highest is above 0, as the balance of 100 against 100 shows.
    const Case cases[] = {
        { "the report's four months", { totals(1000, 2000), totals(std::nullopt, std::nullopt), totals(400, 0), totals(200, 1000) }, 2000,
            -400, Points({ 0.5, 0, 0.2, 0.1 }), Points({ 1, 0, 0, 0.5 }), Points({ 0.5, 0, -0.2, 0.4 }) },
        { "only transfers: no curve, no 0 / 0", { totals(0, 0), totals(std::nullopt, std::nullopt) }, 0, 0, std::nullopt, std::nullopt,
            std::nullopt },
        { "balance nowhere off zero", { totals(100, 100) }, 100, 0, Points(std::vector { 1.0 }), Points(std::vector { 1.0 }),
            std::nullopt },
        { "losses only", { totals(300, 0) }, 300, -300, Points(std::vector { 1.0 }), std::nullopt, Points(std::vector { -1.0 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional list = c.periods;
        auto scale = report::getHighestAndLowest(list);
        ASSERT_TRUE(scale);
        EXPECT_EQ(scale->highest, c.highest);
        EXPECT_EQ(scale->lowest, c.lowest);
        EXPECT_EQ(report::generatePointsFromData(list, report::PointType::Expenses), c.expenses);
        EXPECT_EQ(report::generatePointsFromData(list, report::PointType::Income), c.income);
        EXPECT_EQ(report::generatePointsFromData(list, report::PointType::Balance), c.balance);
    }
    EXPECT_FALSE(report::getHighestAndLowest(std::nullopt));
    EXPECT_FALSE(report::generatePointsFromData(std::nullopt, report::PointType::Expenses));
}

} // namespace
