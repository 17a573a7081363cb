/*
 * Checks the figures that reports and overviews are built from: accounting months, balances, sums
 * by type and by category, sums per day, and the cached account balances. Transactions are stored
 * through the data access object, and its answers are compared with hand-computed amounts, often
 * as short texts so that order and missing values show as well. The first day of the month, the
 * rollover setting and the selected accounts are shared state which the period queries read, so a
 * test sets them before it asks. Some tests add an unsaved transaction, since pending changes must
 * count too. Two go through background work, one cancelling it and one waiting for its
 * notification.
 */
#include "LedgerTest.h"

#include <data/CommonTools.h>
#include <data/Period.h>
#include <foundation/BackgroundTask.h>
#include <support/MainLoop.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using datalayer::describe;
using datalayer::local;

class PeriodsTest : public datalayer::LedgerTest {
protected:
    // Type 0 is an expense, 1 an income and 2 a transfer. A starts with 1000 and B with nothing,
    // and both are selected because the periods are computed from the selected accounts only.
    PeriodsTest()
    {
        a = account("A", 1000);
        b = account("B");
        food = category("Mat", 0);
        salary = category("Lön", 1);
        transfer = category("", 2);
        data->setSelectedAccounts(std::vector { a, b });
    }

    // Both settings go into the stored configuration, not into the data access object, and stay in
    // force until set again, so a loop over cases has to set them each time.
    static void setFirstDay(int day) { CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", day); }
    static void setRollover(bool on) { CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(on)); }

    // "from - to" per period, one a line.
    static std::string ranges(const std::optional<std::vector<std::shared_ptr<Period>>>& periods)
    {
        // Keeps "no answer" apart from an empty list, which would give an empty text.
        if (!periods)
            return "<nil>";
        std::string text;
        for (const auto& period : *periods)
            text += describe(*period->fromDate()) + " - " + describe(*period->toDate()) + "\n";
        return text;
    }

    // Balances separated by spaces, cut to whole numbers; "nil" marks a period without a balance,
    // which is not the same as 0.
    static std::string balances(const std::vector<std::shared_ptr<Period>>& periods)
    {
        std::string text;
        for (const auto& period : periods) {
            auto balance = period->balance();
            text += (text.empty() ? "" : " ") + (balance ? std::to_string(static_cast<int>(*balance)) : std::string("nil"));
        }
        return text;
    }

    std::shared_ptr<KxAccount> a, b;
    std::shared_ptr<ExpenseCategory> food, salary, transfer;
};

TEST_F(PeriodsTest, AccountingMonthsFollowTheFirstDay)
{
    struct Case {
        int firstDay;
        ns::Date first, last;
        const char* expected;
    };
    // With first day 25, 10 January belongs to the month that began on 25 December. A first day of
    // 31 falls back to the last day of a shorter month, and each period ends the day before the
    // next begins: 31 January to 27 February, then 28 February to 30 March. In leap year 2012 the
    // second period starts on 29 February instead.
    const Case cases[] = {
        { 1, local(2013, 1, 15), local(2013, 3, 3),
            "2013-01-01 00:00:00 - 2013-01-31 23:59:59\n"
            "2013-02-01 00:00:00 - 2013-02-28 23:59:59\n"
            "2013-03-01 00:00:00 - 2013-03-31 23:59:59\n" },
        { 25, local(2013, 1, 10), local(2013, 1, 26),
            "2012-12-25 00:00:00 - 2013-01-24 23:59:59\n"
            "2013-01-25 00:00:00 - 2013-02-24 23:59:59\n" },
        { 15, local(2013, 1, 10), local(2013, 2, 20),
            "2012-12-15 00:00:00 - 2013-01-14 23:59:59\n"
            "2013-01-15 00:00:00 - 2013-02-14 23:59:59\n"
            "2013-02-15 00:00:00 - 2013-03-14 23:59:59\n" },
        { 15, local(2013, 1, 15), local(2013, 1, 15), "2013-01-15 00:00:00 - 2013-02-14 23:59:59\n" },
        { 31, local(2013, 1, 31), local(2013, 5, 1),
            "2013-01-31 00:00:00 - 2013-02-27 23:59:59\n"
            "2013-02-28 00:00:00 - 2013-03-30 23:59:59\n"
            "2013-03-31 00:00:00 - 2013-04-29 23:59:59\n"
            "2013-04-30 00:00:00 - 2013-05-30 23:59:59\n" },
        { 31, local(2012, 2, 1), local(2012, 3, 1),
            "2012-01-31 00:00:00 - 2012-02-28 23:59:59\n"
            "2012-02-29 00:00:00 - 2012-03-30 23:59:59\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first day " << c.firstDay << ", " << describe(c.first));
        // The periods reach from the oldest transaction to the newest, so those of the previous
        // case must be gone first.
        data->deleteObjects("Expense");
        setFirstDay(c.firstDay);
        expense("first", 1, food, c.first, a);
        expense("last", 1, food, c.last, a);
        EXPECT_EQ(ranges(data->getPeriods()), c.expected);
    }
}

TEST_F(PeriodsTest, NoTransactionsOrTooLongASpanGiveNoPeriods)
{
    EXPECT_EQ(ranges(data->getPeriods()), "<nil>");
    // Ninety years between the two transactions is refused as a whole, giving no list rather than
    // a shortened one.
    expense("first", 1, food, local(1923, 1, 1), a);
    expense("last", 1, food, local(2013, 1, 1), a);
    EXPECT_EQ(ranges(data->getPeriods()), "<nil>");
}

TEST_F(PeriodsTest, BalancesWithAndWithoutRollover)
{
    setFirstDay(1);
    expense("lön", 150, salary, local(2013, 1, 5), a);
    expense("mat", 50, food, local(2013, 1, 6), a);
    expense("flytt", 500, transfer, local(2013, 1, 7), a, b);
    expense("mat", 30, food, local(2013, 3, 6), b);
    struct Case {
        bool rollover;
        const char* expected;
    };
    // January gives 150 - 50 = 100; the 500 moved between two selected accounts and A's initial
    // 1000 do not show. With rollover, empty February carries 100 on and March ends at 100 - 30 =
    // 70. Without it, February has no balance and March stands alone at -30.
    for (const Case& c : { Case { true, "100 100 70" }, Case { false, "100 nil -30" } }) {
        SCOPED_TRACE(c.rollover ? "rollover" : "no rollover");
        setRollover(c.rollover);
        auto periods = data->getPeriods();
        ASSERT_TRUE(periods);
        EXPECT_EQ(balances(*periods), c.expected);
        // The transfer moves no income or expense, but counts as a transaction.
        EXPECT_EQ((*periods)[0]->totalIncome(), 150);
        EXPECT_EQ((*periods)[0]->totalExpenses(), 50);
        EXPECT_EQ((*periods)[0]->numTransactions(), 3);
        // A month without transactions has no count at all, rather than a count of 0.
        EXPECT_FALSE((*periods)[1]->numTransactions().has_value());
        EXPECT_FALSE((*periods)[0]->subPeriods().has_value());
    }
    // Only the selected accounts count.
    setRollover(false);
    data->setSelectedAccounts(std::vector { b });
    // The transfer into B counts as a transaction of zero income and expenses.
    EXPECT_EQ(balances(*data->getPeriods()), "0 nil -30");
    // The salary and the food of January belong to A alone, which leaves just the transfer.
    EXPECT_EQ((*data->getPeriods())[0]->numTransactions(), 1);
}

// Run as a task, the report's read asks between its periods whether its answer is still wanted:
// the task cancelled (a closed report, the quit) before it starts or while it reads, it stops at
// the next period and answers nothing, while the same read in a live task answers every period.
TEST_F(PeriodsTest, ACancelledTaskStopsReadingThePeriods)
{
    // Transactions in January and March give three periods, since empty February in between is one
    // as well.
    setFirstDay(1);
    expense("mat", 50, food, local(2013, 1, 6), a);
    expense("mat", 30, food, local(2013, 3, 6), b);
    struct Case {
        const char* name;
        int cancelAtStep; // the period before which the cancel arrives (1: the first); 0: never
        bool bornCancelled;
    };
    const Case cases[] = {
        { "live", 0, false },
        { "cancelled before it starts", 0, true },
        { "cancelled after its first period", 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the task, whose lambda holds its own pointer to the result. It stays empty
        // when the read answers nothing.
        auto read = std::make_shared<std::optional<std::size_t>>();
        {
            // Exists only for the case that cancels midway, so the others run without a step
            // observer. It must be in place before the task starts, or early steps would go
            // uncounted.
            std::optional<datalayer::CancelAtStep> cancel;
            if (c.cancelAtStep > 0)
                cancel.emplace(c.cancelAtStep);
            // The cancelled state lasts until the tasks are reopened, so a task started after this
            // call is cancelled from birth.
            if (c.bornCancelled)
                ns::BackgroundTask::cancelAll();
            ns::BackgroundTask::run("ReportData", [read] {
                // The task reads through a data access object with a worker context of its own;
                // the fixture's object works on the main context.
                auto periods = DataAccess::initWithWorkerManagedObjectContext()->getPeriods();
                if (periods)
                    *read = periods->size();
            });
            // Waits inside this scope, because leaving it removes the observer and reopens the
            // tasks while the read could still be running.
            ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
            if (cancel) {
                // Guards against a hollow pass: if the read reported fewer steps than the cancel
                // waits for, nothing was cancelled and the next check would prove nothing.
                EXPECT_TRUE(cancel->cancelled()) << "the read ended before the cancel arrived";
                EXPECT_EQ(cancel->stepsAfterTheCancel(), 0) << "the read went on after its cancel";
            }
        }
        // The case cancelled before its start has no CancelAtStep to reopen the tasks, and without
        // this the following case would start cancelled too.
        ns::BackgroundTask::reopen();
        const bool cancelled = c.bornCancelled || c.cancelAtStep > 0;
        // A cancelled read must give no answer, not the periods it had finished; the live one
        // finds January to March.
        EXPECT_EQ(*read, cancelled ? std::nullopt : std::optional<std::size_t>(3));
    }
}

TEST_F(PeriodsTest, AccountBalancesAcrossTransfers)
{
    auto rangeStart = local(2013, 3, 1), rangeEnd = local(2013, 3, 31, 23, 59, 59);
    expense("lön", 200, salary, local(2013, 2, 1), a);
    expense("mat", 50, food, local(2013, 2, 2), a);
    struct Case {
        const char* name;
        std::shared_ptr<KxAccount> account;
        bool rollover;
        double expected;
    };
    // Balances are compared at two moments below, so the cases are passed in and checked against
    // the transactions stored by then.
    auto check = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_DOUBLE_EQ(data->getBalance(c.account, c.rollover, rangeStart, rangeEnd), c.expected);
        }
    };
    // With rollover A has 1000 + 200 - 50 = 1150, although nothing happened in March. Without it,
    // neither the initial balance nor February counts, which leaves 0.
    check({ { "A with rollover: initial balance and everything before", a, true, 1150 }, { "A within March", a, false, 0 },
        { "B with rollover", b, true, 0 } });
    expense("flytt", 50, transfer, local(2013, 3, 10), a, b);
    // The transfer takes 50 from A and gives it to B, in both ways of counting.
    check({ { "A after the transfer, rollover", a, true, 1100 }, { "A after the transfer, March", a, false, -50 },
        { "B after the transfer, rollover", b, true, 50 }, { "B after the transfer, March", b, false, 50 } });
    // A transfer between the listed accounts cancels out: 1100 + 50 is still 1150. An empty list
    // of accounts sums to 0.
    EXPECT_DOUBLE_EQ(data->getTotalBalance({ a, b }, true, rangeStart, rangeEnd), 1150);
    EXPECT_DOUBLE_EQ(data->getTotalBalance({}, true, rangeStart, rangeEnd), 0);
    // Without an end date only the initial balance is left.
    EXPECT_DOUBLE_EQ(data->getBalance(a, true, rangeStart, std::nullopt), 1000);

    // An unsaved transaction counts as well.
    auto unsaved = std::dynamic_pointer_cast<Expense>(mainContext()->insertNewObjectForEntityForName("Expense"));
    unsaved->setAmount(25);
    unsaved->setCategory(food);
    unsaved->setFromAccount(a);
    unsaved->setDate(local(2013, 3, 12));
    // The pending 25 lowers both figures: 1100 - 25 = 1075 and -50 - 25 = -75.
    check({ { "A with an unsaved expense, rollover", a, true, 1075 }, { "A with an unsaved expense, March", a, false, -75 } });
    // Code 0 sums expenses only, so the transfer is left out, and February's 50 lies before the
    // range.
    EXPECT_DOUBLE_EQ(data->getTotals({ a, b }, true, 0, nullptr, rangeStart, rangeEnd), 25);
}

TEST_F(PeriodsTest, SumsByTypeCode)
{
    auto day = local(2013, 3, 10);
    expense("lön", 200, salary, day, a);
    expense("mat", 50, food, day, a);
    expense("mat", 20, food, day, b);
    expense("flytt", 70, transfer, day, a, b);
    expense("utan kategori", 5, nullptr, day, a);
    struct Case {
        int code;
        double fromA;
        double bothAccounts;
    };
    // A transaction without a category counts as an expense, so code 0 gives 50 + 5 = 55 from A,
    // and 75 with B's 20. Code 1 is income. Code 2 takes everything, 55 + 200 + 70 = 325, and code
    // 3 the same without transfers, 255. Code 4 is transfers alone, and the unknown code 9 acts
    // like 2. For both accounts together the transfer is still counted once: 345, not 415.
    const Case cases[] = { { 0, 55, 75 }, { 1, 200, 200 }, { 2, 325, 345 }, { 3, 255, 275 }, { 4, 70, 70 }, { 9, 325, 345 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        EXPECT_DOUBLE_EQ(data->getTransactionsSum(a, true, c.code, nullptr, std::nullopt, day), c.fromA);
        EXPECT_DOUBLE_EQ(data->getTotals({ a, b }, true, c.code, nullptr, day, day), c.bothAccounts);
    }
    // Leaving out the start alone is accepted above, but with neither date the sum is 0.
    EXPECT_DOUBLE_EQ(data->getTransactionsSum(a, true, 2, nullptr, std::nullopt, std::nullopt), 0);
    // The flag picks the direction: false sums what came into B, here the transfer of 70.
    EXPECT_DOUBLE_EQ(data->getTransactionsSum(b, false, 4, nullptr, day, day), 70);

    auto all = data->getAllTransactions();
    EXPECT_EQ(DataAccess::getTotals(*all, 0), 75);
    EXPECT_EQ(DataAccess::getTotals(*all, 1), 200);
    EXPECT_EQ(DataAccess::getTotals(*all, 4), 70);
    EXPECT_EQ(DataAccess::getTotals(*all, 2), 345);
    // An empty list has no total, which is distinct from a total of 0.
    EXPECT_FALSE(DataAccess::getTotals(std::vector<std::shared_ptr<Expense>> {}, 0).has_value());
    auto noAmount = expense("utan belopp", 0, food, day, a);
    noAmount->setAmount(std::nullopt);
    // The two food transactions give 50 + 20, and the one without an amount adds nothing. The list
    // was read before that one was stored, so the indexes still hold.
    EXPECT_EQ(DataAccess::getTotals({ (*all)[1], (*all)[2], noAmount }, 0), 70);
}

TEST_F(PeriodsTest, CategoryTotalsPerParentAndPerSubCategory)
{
    auto home = category("Bostad", 0);
    // The helper numbers sub-categories in the order they are made, so the expected rows run Hyra,
    // El, Försäkring. Top-level categories all get display order 0 and are told apart by title.
    auto rent = category("Hyra", 0, home);
    auto power = category("El", 0, home);
    category("Försäkring", 0, home);
    auto income = category("Inkomster", 1);
    auto pay = category("Lön", 1, income);
    category("Tom", 0);
    auto from = local(2013, 3, 1), to = local(2013, 3, 31, 23, 59, 59);
    // The first and last day of March are inside the range. The 999 of February, the 77 booked on
    // the parent itself and the 1 from another account must stay out, leaving 5000 + 300 = 5300
    // for Bostad.
    expense("hyra", 5000, rent, local(2013, 3, 1), a);
    expense("el", 300, power, local(2013, 3, 31), b);
    expense("el före", 999, power, local(2013, 2, 28), a);
    expense("på föräldern", 77, home, local(2013, 3, 2), a);
    expense("lön", 20000, pay, local(2013, 3, 25), a);
    auto other = account("Annat");
    expense("annat konto", 1, rent, local(2013, 3, 3), other);

    // The last argument of getTotals decides how a row names its category: by object URI when
    // true, by the object itself when false. Each row is read the matching way.
    auto describeRows = [&](const std::optional<std::vector<DataAccess::CategoryTotals>>& rows, bool uris) {
        std::string text;
        for (const auto& row : *rows) {
            auto category = uris ? std::dynamic_pointer_cast<ExpenseCategory>(data->getObjectByObjectURI(row.objectURI)) : row.category;
            text += category->title().value_or("?") + " " + std::to_string(static_cast<int>(row.income)) + "/"
                + std::to_string(static_cast<int>(row.expense)) + "\n";
        }
        return text;
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // Parents in display order, then title descending; "Tom" has no sub-category and no row.
        EXPECT_EQ(describeRows(data->getTotals({ a, b }, nullptr, 2, from, to, true), true), "Inkomster 20000/0\nBostad 0/5300\n");
        EXPECT_EQ(describeRows(data->getTotals({ a, b }, nullptr, 1, from, to, false), false), "Inkomster 20000/0\n");
        // Asked for one parent, the answer has a row for each sub-category, even Försäkring, which
        // has no transactions.
        EXPECT_EQ(describeRows(data->getTotals({ a, b }, home, 2, from, to, false), false), "Hyra 0/5000\nEl 0/300\nFörsäkring 0/0\n");
        EXPECT_EQ(describeRows(data->getTotals({}, home, 0, from, to, false), false), "Hyra 0/0\nEl 0/0\nFörsäkring 0/0\n");
        // Bostad's sub-categories are all expenses, so asking for income leaves no rows, not rows
        // of zeros.
        EXPECT_EQ(describeRows(data->getTotals({ a, b }, home, 1, from, to, false), false), "");
    };
    check("summed by the store");
    // A pending transaction moves the summing from the store to memory. Its amount is 0, so the
    // same expected rows hold and the two ways must agree.
    auto unsaved = std::dynamic_pointer_cast<Expense>(mainContext()->insertNewObjectForEntityForName("Expense"));
    unsaved->setAmount(0);
    unsaved->setCategory(rent);
    unsaved->setFromAccount(a);
    unsaved->setDate(local(2013, 3, 4));
    check("summed in memory");
}

TEST_F(PeriodsTest, CategoryTotalsFollowEverySavedChangeOfTheCategories)
{
    // The tree of categories is kept between calls; each saved change must show in the next one.
    auto home = category("Bostad", 0);
    auto rent = category("Hyra", 0, home);
    auto power = category("El", 0, home);
    auto from = local(2013, 3, 1), to = local(2013, 3, 31, 23, 59, 59);
    expense("hyra", 5000, rent, local(2013, 3, 1), a);
    expense("el", 300, power, local(2013, 3, 2), a);
    auto rows = [&] {
        std::string text;
        // The result is kept in a variable because the loop runs over a reference into it; a
        // temporary could be destroyed before the first row is read.
        const auto totals = data->getTotals({ a, b }, nullptr, 0, from, to, true);
        for (const auto& row : *totals) {
            auto category = std::dynamic_pointer_cast<ExpenseCategory>(data->getObjectByObjectURI(row.objectURI));
            text += category->title().value_or("?") + " " + std::to_string(static_cast<int>(row.expense)) + "\n";
        }
        return text;
    };
    EXPECT_EQ(rows(), "Bostad 5300\n");
    // Assigned by the first step and used by later ones, so it has to outlive the table and be
    // captured by reference.
    std::shared_ptr<ExpenseCategory> energy;
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* expected;
    };
    // The steps build on each other and their order matters. A new parent without sub-categories
    // gives no row. Moving El takes its 300 from Bostad to Energi. Once Hyra is an income, Bostad
    // has no expense sub-category left and drops out, and deleting El empties the parent now
    // called Alfa.
    const Step steps[] = {
        { "a parent added", [&] { energy = category("Energi", 0); }, "Bostad 5300\n" },
        { "a sub-category moved", [&] { power->setParentCategory(energy); }, "Energi 300\nBostad 5000\n" },
        // Parents of one display order stand by title, descending.
        { "a parent renamed", [&] { energy->setTitle("Alfa"); }, "Bostad 5000\nAlfa 300\n" },
        { "a sub-category's type changed", [&] { rent->setCategoryType(CategoryType::Income); }, "Alfa 300\n" },
        { "a sub-category deleted", [&] { mainContext()->deleteObject(power); }, "" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Most steps only change objects in the context, and the rows are expected to follow once
        // the change is saved.
        ASSERT_TRUE(mainContext()->save().ok());
        EXPECT_EQ(rows(), step.expected);
    }
}

TEST_F(PeriodsTest, DaySumsCoverEachDayAfterTheStart)
{
    auto from = local(2013, 3, 1), to = local(2013, 3, 3);
    expense("mat", 10, food, local(2013, 3, 2), a);
    expense("lön", 100, salary, local(2013, 3, 2), a);
    expense("mat", 5, food, local(2013, 3, 3), a);
    auto days = data->getDaySums(*data->getAllTransactions(), from, to);
    // The start day itself is left out: from 1 to 3 March there are two entries, for the 2nd and
    // the 3rd.
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(describe(*days[0]->fromDate()), "2013-03-02 00:00:00");
    EXPECT_EQ(describe(*days[0]->toDate()), "2013-03-02 23:59:59");
    // The count covers both kinds, here one expense and one income, which are also counted apart.
    EXPECT_EQ(days[0]->numTransactions(), 2);
    EXPECT_EQ(days[0]->numExpenseTransactions(), 1);
    EXPECT_EQ(days[0]->numIncomeTransactions(), 1);
    EXPECT_EQ(days[0]->totalIncome(), 100);
    EXPECT_EQ(days[1]->totalExpenses(), 5);
}

TEST_F(PeriodsTest, BalanceJobCachesEveryAccountsBalance)
{
    expense("mat", 50, food, local(2013, 3, 2), a);
    expense("flytt", 20, transfer, local(2013, 3, 3), a, b);
    expense("framtid", 1, food, local(2027, 3, 3), b);
    setRollover(true);
    // The counter must be listening before the job starts, or its notification could be missed.
    datalayer::NotificationCounter refreshes("refreshoverview");
    DataAccess::initClean()->calculateAccountBalance();
    // The balances are read only after the notification, which arrives while the main loop runs.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return refreshes.count == 1; }));
    // A has 1000 - 50 - 20 = 930. B has the 20 moved to it, and the expense dated 2027 is not
    // taken off.
    EXPECT_EQ(a->cachedCurrentBalance(), 930);
    EXPECT_EQ(b->cachedCurrentBalance(), 20);
    // The transfer cancels out between the selected accounts and the initial 1000 is not part of
    // this figure, so only the food's -50 remains.
    EXPECT_EQ(data->getRolloverBalance(local(2013, 3, 3), std::nullopt), -50);
}

} // namespace
