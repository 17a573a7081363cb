/*
 * Checks the stored totals of transactions against sums worked out independently of them. A plan
 * cuts a time range into buckets and short date ranges, and coverage() proves that cut instant by
 * instant. The fixture then turns the stored totals and a plain SQL query into the same kind of
 * text, so one string comparison shows any difference after writes through the data layer. The
 * second fixture closes the store, changes its file with plain SQLite or an older model, and opens
 * it again. The tests of that kind release the data layer first, then deactivate the stack, and
 * only then touch the file.
 */
#include "LedgerTest.h"

#include <data/Period.h>
#include <data/TransactionTotals.h>
#include <foundation/Log.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

using datalayer::local;

// --- How a range is cut into buckets and transactions ---

// How many pieces of the plan hold the instant: buckets hold the whole seconds of their span.
int coverage(const TransactionTotals::Plan& plan, double instant)
{
    int pieces = 0;
    // Rounds down, not towards zero: -0.5 belongs to second -1 and so to the bucket before zero. A
    // plain cast would give second 0 and count it in the bucket after.
    const auto second = static_cast<std::int64_t>(std::floor(instant));
    // A bucket range without a first bucket reaches back without limit; last is included. With
    // hours as width, second -1 gives -1 / 3600 = 0, less 1 for the remainder, so bucket -1;
    // second -3600 divides evenly and is bucket -1 too.
    for (const auto& range : plan.buckets) {
        // floor(second / width), for negative seconds too.
        std::int64_t bucket = second / range.width - (second % range.width != 0 && second < 0);
        if ((!range.first || bucket >= *range.first) && bucket <= range.last)
            ++pieces;
    }
    // Date ranges compare the instant itself, fraction included. Their end is left out unless
    // includesTo is set, so that two pieces can meet at an edge without both holding it.
    for (const auto& range : plan.dates) {
        if (instant >= range.from && (range.includesTo ? instant <= range.to : instant < range.to))
            ++pieces;
    }
    return pieces;
}

// An instant inside the range must be in exactly one piece, since two would sum a transaction
// twice and none would lose it. Outside the range it must be in no piece.
TEST(TransactionTotalsPlanTest, EveryInstantOfTheRangeIsSummedOnceAndNoOtherInstant)
{
    constexpr double kHour = 3600;
    constexpr double kDay = 86400;
    struct Case {
        const char* name;
        std::optional<double> from;
        double to;
    };
    // A month that ends at 23:59:59 does not hold 23:59:59.5, but a bucket with that second would.
    // The last piece of such a month therefore has to be a date range that ends at the exact
    // instant. The last case has no instant inside at all, so nothing may be covered.
    const Case cases[] = {
        { "a Stockholm month", local(2024, 6, 1).timeIntervalSinceReferenceDate(),
            local(2024, 6, 30, 23, 59, 59).timeIntervalSinceReferenceDate() },
        { "from the beginning to a month's end", std::nullopt, local(2024, 6, 30, 23, 59, 59).timeIntervalSinceReferenceDate() },
        { "from the beginning to before the reference date", std::nullopt, -1e7 - 0.5 },
        { "across the reference date", local(1999, 3, 5, 13, 7, 2).timeIntervalSinceReferenceDate(),
            local(2003, 2, 1).timeIntervalSinceReferenceDate() },
        { "fractional ends", -kHour - 0.5, 40 * kDay + 0.5 },
        { "within one second", 100.25, 100.75 },
        { "one instant", 7200, 7200 },
        { "shorter than an hour across an hour's end", 3000, 4000 },
        { "several of the widest buckets", 0, kDay * 512 * 3 + 5 },
        { "a period ending before it begins", 10, 5 },
    };
    // The fixed seed lets a failing instant come back on the next run.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = TransactionTotals::plan(c.from, c.to);
        // The edges of every piece and of the range, and points around them and in between.
        std::vector<double> instants { c.to - 1, c.to - 0.5, c.to, c.to + 0.5, c.to + 1 };
        if (c.from)
            instants.insert(instants.end(), { *c.from - 1, *c.from - 0.5, *c.from, *c.from + 0.5, *c.from + 1 });
        for (const auto& range : plan.buckets) {
            // These are where the last bucket ends and where the first begins. An open range has
            // no beginning to test, so the start of its last bucket stands in, which is an edge
            // between two buckets when more than one is covered.
            for (auto edge : { static_cast<double>(range.last + 1) * range.width,
                     static_cast<double>(range.first.value_or(range.last)) * range.width }) {
                instants.insert(instants.end(), { edge - 1, edge - 0.5, edge, edge + 0.5 });
            }
        }
        for (const auto& range : plan.dates)
            instants.insert(instants.end(), { range.from, range.to, range.from - 0.25, range.to + 0.25 });
        // An open beginning is sampled from four times 512 days before the end, far enough back to
        // pass through several of the widest buckets. The extra day at both ends gives instants
        // that must not be covered.
        const double low = c.from.value_or(c.to - 4 * kDay * 512) - kDay;
        std::uniform_real_distribution<double> anywhere(low, c.to + kDay);
        for (int i = 0; i < 2000; ++i)
            instants.push_back(anywhere(random));
        for (double instant : instants) {
            const bool inside = (!c.from || instant >= *c.from) && instant <= c.to;
            ASSERT_EQ(coverage(plan, instant), inside ? 1 : 0) << "at " << std::fixed << instant;
        }
        // What is read from the transactions themselves stays short: under an hour at each end.
        EXPECT_LE(plan.dates.size(), 2u);
        // A plan with longer date ranges would still give correct sums, but would read more
        // transactions than it needs to, which the coverage check cannot see.
        for (const auto& range : plan.dates)
            EXPECT_LE(range.to - range.from, kHour);
    }
}

// --- The totals against plain sums of the transactions ---

class TransactionTotalsTest : public datalayer::LedgerTest {
protected:
    using Selection = TransactionTotals::Selection;
    using Side = TransactionTotals::Side;

    cd::PersistentStoreCoordinator& coordinator() { return *mainContext()->persistentStoreCoordinator(); }

    // The primary key is the number that the fromAccount and toAccount columns hold, so it serves
    // both the selection and the plain SQL.
    static std::int64_t key(const std::shared_ptr<KxAccount>& account) { return account->objectID().primaryKey(); }

    // "kind 0: 12.50 x 3; kind 1: ..." for the kinds with transactions, in cents so that the
    // order of the additions does not show.
    static std::string describe(std::map<int, std::pair<double, std::int64_t>> sums)
    {
        // Kinds with a count of zero are left out because GROUP BY gives no row for them, while
        // the totals may still report one. The map keeps the kinds in order, so equal figures give
        // equal text. A sum of 0.30000000000000004 prints as 0.30.
        std::string text;
        for (const auto& [kind, sum] : sums) {
            if (sum.second == 0)
                continue;
            char line[96];
            std::snprintf(line, sizeof line, "%skind %d: %.2f x %lld", text.empty() ? "" : "; ", kind, std::round(sum.first * 100) / 100,
                static_cast<long long>(sum.second));
            text += line;
        }
        return text;
    }

    // Missing totals give a text that describe() cannot produce. Were they described as no sums,
    // they would look like an empty result and agree with a selection that has no transactions.
    std::string fromTotals(const Selection& selection, std::optional<ns::Date> from, ns::Date to)
    {
        auto sums = TransactionTotals::sums(coordinator(), selection, from, to);
        if (!sums)
            return "<no totals>";
        std::map<int, std::pair<double, std::int64_t>> byKind;
        for (const auto& sum : *sums)
            byKind[sum.kind] = { sum.amount, sum.count };
        return describe(byKind);
    }

    // The same figures, summed by plain SQL over the transactions (which also reads rows the
    // data layer's objects cannot stand for: dangling categories, dates that are text).
    std::string byPlainSQL(const Selection& selection, std::optional<ns::Date> from, ns::Date to)
    {
        // The keys go into the text of the statement, not into parameters, as their number varies.
        // The same key twice in the list still matches a row once.
        std::string keys;
        for (auto accountKey : selection.accountKeys)
            keys += (keys.empty() ? "" : ", ") + std::to_string(accountKey);
        const std::string fromSide = "e.fromAccount IN (" + keys + ")";
        const std::string toSide = "e.toAccount IN (" + keys + ")";
        // The two sides are joined with OR in a single query, so a transfer between two selected
        // accounts counts once. Adding a query for each side would count it twice.
        const std::string side = selection.side == Side::From ? fromSide : selection.side == Side::To ? toSide : fromSide + " OR " + toSide;
        // A transaction without a category, with a dangling one, or with one whose type is null
        // falls under kind 0. total() gives 0.0 where sum() would give null. A null date fails
        // both comparisons, and SQLite orders text after every number, so a date that is text
        // fails the upper one.
        const std::string sql = "SELECT ifnull(c.categoryType, 0), total(e.amount), count(*) FROM Expense e LEFT JOIN ExpenseCategory c"
                                " ON c.Z_PK = e.category WHERE e.date >= ?1 AND e.date <= ?2 AND ("
            + side + ") GROUP BY 1";
        std::map<int, std::pair<double, std::int64_t>> byKind;
        // Taken before the connection's lock: the stack's own lock is always taken first.
        auto& store = coordinator();
        (void)store.performWithConnection([&](sqlite3* db) {
            auto* select = store.cachedStatement(sql);
            EXPECT_TRUE(select) << sqlite3_errmsg(db);
            // -1e300 lies before any date used here and stands for a range without a beginning,
            // which keeps the statement the same for both cases.
            sqlite3_bind_double(select, 1, from ? from->timeIntervalSinceReferenceDate() : -1e300);
            sqlite3_bind_double(select, 2, to.timeIntervalSinceReferenceDate());
            while (sqlite3_step(select) == SQLITE_ROW)
                byKind[sqlite3_column_int(select, 0)] = { sqlite3_column_double(select, 1), sqlite3_column_int64(select, 2) };
            // The statement belongs to the store's cache, so it is reset for its next use and not
            // finalized.
            sqlite3_reset(select);
            return ns::Status::success();
        });
        return describe(byKind);
    }

    // The check does not stop the caller on a difference, so a long loop has to look at
    // HasFailure() itself.
    void expectTotalsAgree(const Selection& selection, std::optional<ns::Date> from, ns::Date to)
    {
        EXPECT_EQ(fromTotals(selection, from, to), byPlainSQL(selection, from, to));
    }
};

// Each step makes one random write through the data layer and then compares several selections, so
// a trigger that misses a case shows at the step that caused it.
TEST_F(TransactionTotalsTest, ThousandsOfMixedWritesKeepTheTotalsEqualToPlainSums)
{
    // Thousands of saves: without waiting for the disk at each (durability is not what is tested).
    ASSERT_TRUE(coordinator()
                    .performWithConnection([](sqlite3* db) {
                        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
                        return ns::Status::success();
                    })
                    .ok());
    // The seed repeats the run for one build only: the distributions, and the order in which the
    // arguments of a call draw their numbers, are up to the library and the compiler.
    std::mt19937 random(20240614);
    // Returns a reference to the element itself, which the steps below use to put a new account or
    // category in the place of a deleted one. The list must not be empty.
    auto pick = [&](auto& items) -> auto& { return items[std::uniform_int_distribution<std::size_t>(0, std::size(items) - 1)(random)]; };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

    std::vector<std::shared_ptr<KxAccount>> accounts { account("A", 1000), account("B", 50), account("C") };
    std::vector<std::shared_ptr<ExpenseCategory>> categories { category("Mat", 0), category("Lön", 1), category("", 2),
        category("Utan typ", std::nullopt), category("Annat", 3) };
    int madeCategories = 0;
    auto newCategory = [&] {
        std::optional<int> types[] = { 0, 1, 2, std::nullopt, 3 };
        return category("Ny " + std::to_string(++madeCategories), pick(types));
    };

    // Dates over three years around a summer (daylight saving time included), a few before the
    // reference date, at midnight as entered or at any second as edited.
    auto anyDate = [&] {
        // Up to 1095 days are added to the base. From 20 December 1999 the first 378 of them fall
        // before 2001 and give negative times, where rounding to a bucket is easiest to get wrong.
        const ns::Date base = chance(0.05) ? local(1999, 12, 20) : local(2012, 1, 1);
        auto date = base.addingTimeInterval(86400.0 * std::uniform_int_distribution<int>(0, 3 * 365)(random));
        // The half seconds check that a fraction stays in the bucket of its whole second.
        if (chance(0.3))
            date = date.addingTimeInterval(std::uniform_int_distribution<int>(0, 86399)(random) + (chance(0.2) ? 0.5 : 0.0));
        return date;
    };
    // Whole cents, from 0.00 to 5000.00, so that rounding the sums to cents loses nothing that was
    // entered.
    auto anyAmount = [&] { return std::uniform_int_distribution<int>(0, 500000)(random) / 100.0; };
    auto anyAccount = [&]() -> std::shared_ptr<KxAccount> { return chance(0.05) ? nullptr : pick(accounts); };
    auto anyCategory = [&]() -> std::shared_ptr<ExpenseCategory> { return chance(0.03) ? nullptr : pick(categories); };
    auto transactions = [&] {
        auto fetched = mainContext()->executeFetchRequest(cd::FetchRequest("Expense"));
        std::vector<std::shared_ptr<Expense>> all;
        for (const auto& object : fetched.value())
            all.push_back(std::dynamic_pointer_cast<Expense>(object));
        return all;
    };

    for (int step = 0; step < 2000; ++step) {
        // Out of 1000: 450 inserts, 250 updates, 200 deletions, 60 changes of a category's type,
        // 25 deleted categories, 12 deleted accounts and 3 resets. Inserts outnumber deletions, so
        // the store fills up between resets.
        const int operation = std::uniform_int_distribution<int>(0, 999)(random);
        const bool changesOne = operation >= 450 && operation < 900;
        // Fetching all transactions is left to the steps that pick one of them.
        const auto existing = changesOne ? transactions() : std::vector<std::shared_ptr<Expense>> {};
        std::string what;
        // With nothing to update or delete the step inserts instead, as pick() needs at least one
        // element. The branches below can then count on existing being filled.
        if (operation < 450 || (changesOne && existing.empty())) {
            what = "insert";
            auto category = anyCategory();
            // A transfer gets a destination, which may be its own source account. Now and then
            // another kind gets one as well, so that the to side holds more than transfers.
            auto to = category && category->categoryType() == CategoryType::Transfer ? pick(accounts)
                                                                                     : (chance(0.05) ? pick(accounts) : nullptr);
            ASSERT_TRUE(data->addTransaction("t", anyAmount(), category, anyDate(), nullptr, anyAccount(), to));
        } else if (operation < 700) {
            auto expense = pick(existing);
            // One change at a time, so that each trigger path is taken on its own as well.
            auto from = expense->fromAccount();
            auto to = expense->toAccount();
            auto amount = expense->amount().value_or(0);
            auto date = expense->date().value_or(ns::Date());
            auto category = expense->category();
            // The values read above are passed back unchanged except for the one chosen here. A
            // new value may equal the old one, so an update that changes nothing is covered too.
            switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0:
                what = "amount";
                amount = anyAmount();
                break;
            case 1:
                what = "date";
                date = anyDate();
                break;
            case 2:
                what = "from-account";
                from = pick(accounts);
                break;
            case 3:
                what = "to-account";
                to = anyAccount();
                break;
            default:
                what = "category";
                category = anyCategory();
                break;
            }
            ASSERT_TRUE(data->updateTransaction(expense, from, to, "t", amount, category, date, nullptr));
        } else if (operation < 900) {
            what = "delete";
            ASSERT_TRUE(data->deleteTransaction(pick(existing), true));
        } else if (operation < 960) {
            what = "category type";
            // The type is stored on the category, not on its transactions, so this one write has
            // to move the sums of all of them to another kind.
            auto& category = pick(categories);
            std::optional<int> types[] = { 0, 1, 2, std::nullopt, 3 };
            ASSERT_TRUE(data->updateCategory(category, category->title().value_or(""), categoryTypeFromStored(pick(types)), std::nullopt));
        } else if (operation < 985) {
            what = "category deleted with its transactions";
            auto& category = pick(categories);
            ASSERT_TRUE(data->deleteCategory(category));
            // Writes through the reference into the list, so that later steps cannot pick the
            // deleted category.
            category = newCategory();
        } else if (operation < 997) {
            // The store clears the account of what was booked on it; the rows stay.
            what = "account deleted";
            auto& account = pick(accounts);
            ASSERT_TRUE(data->deleteAccount(account, true));
            account = this->account("Nytt");
        } else {
            what = "reset";
            data->deleteAllTransactions();
        }
        // Both sides of the comparison read the database, so a change left unsaved in the context
        // would be missed by both and the step would test nothing.
        ASSERT_FALSE(mainContext()->hasChanges()) << what;

        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        // Half of the ends lie 86399 seconds later, which turns a midnight into the last second of
        // a day, as a period ends.
        const auto to = anyDate().addingTimeInterval(chance(0.5) ? 86399 : 0);
        for (const auto& account : accounts) {
            expectTotalsAgree({ Side::From, { key(account) } }, std::nullopt, to);
            expectTotalsAgree({ Side::To, { key(account) } }, std::nullopt, to);
        }
        auto from = anyDate();
        // With 0 days the end is one second before the beginning, and both sides must find
        // nothing. With 1 day it is the last second of the first 24 hours.
        auto until = from.addingTimeInterval(86400.0 * std::uniform_int_distribution<int>(0, 60)(random) - 1);
        // The two picks may be the same account, which must not double its sums.
        expectTotalsAgree({ Side::Either, { key(pick(accounts)), key(pick(accounts)) } }, from, until);
        // Once the totals are wrong they stay wrong, and every later step would fail for the same
        // reason. The first one names the write to look at.
        if (HasFailure())
            return;
    }
}

// The same figures are read three times: from the totals, from totals changed on purpose, and with
// the totals dropped. The second reading proves that the totals are used, the third that they are
// not needed.
TEST_F(TransactionTotalsTest, BalancesAndPeriodsReadTheTotalsAndDoWithoutThem)
{
    auto a = account("A", 1000);
    auto b = account("B");
    auto food = category("Mat", 0);
    auto salary = category("Lön", 1);
    auto transfer = category("", 2);
    // The period's figures cover the selected accounts, so b's expense and its side of the
    // transfer stay out of them.
    data->setSelectedAccounts(std::vector { a });
    ASSERT_TRUE(TransactionTotals::isPresent(coordinator()));
    expense("lön", 200, salary, local(2013, 1, 5), a);
    expense("mat", 50, food, local(2013, 1, 6), a);
    expense("flytt", 30, transfer, local(2013, 2, 1), a, b);
    expense("mat", 7, food, local(2013, 3, 1), b);

    // "A rollover, B rollover, A in January from the 6th, January of the selection (income,
    // expenses, count)", each transaction counted `times`, the initial balance once.
    auto figures = [&] {
        auto period = Period::create();
        period->setFromDate(local(2013, 1, 1));
        period->setToDate(local(2013, 1, 31, 23, 59, 59));
        data->getPeriodData(*period);
        char text[160];
        // A figure that the period did not set prints as -1, which none of the expected texts has
        // in its place.
        std::snprintf(text, sizeof text, "%g %g %g (%g %g %d)", data->getBalance(a, true, std::nullopt, local(2013, 2, 28, 23, 59, 59)),
            data->getBalance(b, true, std::nullopt, local(2013, 3, 31, 23, 59, 59)),
            data->getBalance(a, false, local(2013, 1, 6), local(2013, 1, 31, 23, 59, 59)), period->totalIncome().value_or(-1),
            period->totalExpenses().value_or(-1), period->numTransactions().value_or(-1));
        return std::string(text);
    };
    // A: 1000 + 200 - 50 - 30 = 1120. B: 30 received - 7 = 23. From 6 January A has only the
    // expense of 50, and without rollover the initial 1000 is left out.
    EXPECT_EQ(figures(), "1120 23 -50 (200 50 2)");

    // The figures come from the totals: doubled there, they double (the transactions are at
    // midnight, so every one lies in a bucket of these ranges).
    ASSERT_TRUE(coordinator()
                    .performWithConnection([](sqlite3* db) {
                        EXPECT_EQ(sqlite3_exec(db, "UPDATE totals_v1 SET amount = 2 * amount, transactions = 2 * transactions", nullptr,
                                      nullptr, nullptr),
                            SQLITE_OK);
                        return ns::Status::success();
                    })
                    .ok());
    // The initial balance is not part of the totals and stays single: 1000 + 2 * 120 = 1240 for A,
    // and 2 * 23 = 46 for B.
    EXPECT_EQ(figures(), "1240 46 -100 (400 100 4)");

    // Without totals, the data layer sums the transactions: the same figures as at first.
    ASSERT_TRUE(TransactionTotals::drop(coordinator()).ok());
    EXPECT_FALSE(TransactionTotals::isPresent(coordinator()));
    EXPECT_EQ(TransactionTotals::sums(coordinator(), { TransactionTotals::Side::From, { key(a) } }, std::nullopt, local(2014, 1, 1)),
        std::nullopt);
    EXPECT_EQ(figures(), "1120 23 -50 (200 50 2)");
}

TEST_F(TransactionTotalsTest, AnEmptiedBucketSumsToExactlyZero)
{
    // 0.1 + 0.2 - 0.1 - 0.2 is not 0 in double arithmetic.
    auto z = account("Z");
    auto food = category("Mat", 0);
    // Both fall between 10:00 and 11:00, so they share a bucket even at the width of one hour.
    auto first = expense("a", 0.1, food, local(2013, 6, 1, 10), z);
    auto second = expense("b", 0.2, food, local(2013, 6, 1, 10, 30), z);
    // One save for each deletion, so that the bucket first goes down to a single transaction and
    // then to none. Plain subtraction would leave about 2.8e-17 here.
    for (const auto& gone : { first, second }) {
        mainContext()->deleteObject(gone);
        ASSERT_TRUE(mainContext()->save().ok());
    }
    auto sums = TransactionTotals::sums(coordinator(), { Side::Either, { key(z) } }, std::nullopt, local(2014, 1, 1));
    ASSERT_TRUE(sums);
    // Compared exactly, without a tolerance. Whether an emptied bucket keeps a row or loses it is
    // left open, as no rows pass as well.
    for (const auto& sum : *sums) {
        SCOPED_TRACE(sum.kind);
        EXPECT_EQ(sum.amount, 0.0);
        EXPECT_EQ(sum.count, 0);
    }
}

// Runs SQL on the open store's connection.
static void onTheConnection(cd::PersistentStoreCoordinator& coordinator, const std::string& sql)
{
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(coordinator
                    .performWithConnection([&](sqlite3* db) {
                        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
                        return ns::Status::success();
                    })
                    .ok());
}

TEST_F(TransactionTotalsTest, AStoreWithoutAColumnTheTotalsReadGetsNoneAndTheErrorNamesIt)
{
    struct Case {
        const char* column;
        const char* table;
        const char* renamed;
    };
    const Case cases[] = {
        { "Expense.toAccount", "Expense", "destination" },
        { "Expense.date", "Expense", "booked" },
        { "ExpenseCategory.categoryType", "ExpenseCategory", "kind" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // The part after the dot, "toAccount" from "Expense.toAccount". Each name in the cases
        // must have a dot.
        const std::string column = std::strchr(c.column, '.') + 1;
        // The totals go first because SQLite rewrites the triggers when a column is renamed. They
        // would follow the new name, and ensure() would not have to make anything.
        ASSERT_TRUE(TransactionTotals::drop(coordinator()).ok());
        onTheConnection(coordinator(), std::string("ALTER TABLE ") + c.table + " RENAME COLUMN " + column + " TO " + c.renamed);
        auto made = TransactionTotals::ensure(coordinator());
        ASSERT_FALSE(made.ok());
        EXPECT_NE(made.error().description().find(std::string("no column ") + c.column), std::string::npos) << made.error().description();
        EXPECT_FALSE(TransactionTotals::isPresent(coordinator()));
        // Restoring the name shows that the failed attempt left nothing in the way of a new one,
        // and gives the next case a complete store.
        onTheConnection(coordinator(), std::string("ALTER TABLE ") + c.table + " RENAME COLUMN " + c.renamed + " TO " + column);
        EXPECT_TRUE(TransactionTotals::ensure(coordinator()).ok());
        EXPECT_TRUE(TransactionTotals::isPresent(coordinator()));
    }
}

TEST_F(TransactionTotalsTest, AFailedTotalsQueryIsLoggedAndTheTransactionsAreSummedInstead)
{
    auto a = account("A", 1000);
    auto food = category("Mat", 0);
    expense("mat", 50, food, local(2013, 1, 6), a);
    // The totals are there, but their statement cannot be made.
    onTheConnection(coordinator(), "ALTER TABLE totals_v1 RENAME COLUMN transactions TO n");
    // A renamed column does not make the totals count as absent, so the query is tried and fails,
    // which is a different path from having no totals.
    ASSERT_TRUE(TransactionTotals::isPresent(coordinator()));

    ns::Log::Capture log;
    EXPECT_EQ(TransactionTotals::sums(coordinator(), { Side::From, { key(a) } }, std::nullopt, local(2014, 1, 1)), std::nullopt);
    EXPECT_TRUE(log.contains("the totals query failed")) << ::testing::PrintToString(log.lines());
    // 1000 - 50, from the transactions, so the failure does not reach the balance.
    EXPECT_EQ(data->getBalance(a, true, std::nullopt, local(2014, 1, 1)), 950);

    // Totals that are simply not there are no fault: nothing is logged.
    log.clear();
    ASSERT_TRUE(TransactionTotals::drop(coordinator()).ok());
    EXPECT_EQ(TransactionTotals::sums(coordinator(), { Side::From, { key(a) } }, std::nullopt, local(2014, 1, 1)), std::nullopt);
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

// --- Stores that come without complete totals ---

class StoreWithoutTotalsTest : public TransactionTotalsTest {
protected:
    // Changes the closed store file the way another program would, with plain SQLite.
    static void onTheFile(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CoreDataTools::databaseFilePath().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        // The statements run in order and stop at the first that fails, leaving the earlier ones
        // in effect. SQLite allocates the message, so it is freed with sqlite3_free(), which
        // accepts null.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    std::vector<std::string> totalsObjects()
    {
        std::vector<std::string> names;
        (void)coordinator().performWithConnection([&](sqlite3* db) {
            sqlite3_stmt* select = nullptr;
            // The pattern takes in tables and triggers of any layout, so leftovers such as
            // totals_v0 show up in the list and fail the comparison.
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE name LIKE 'totals%' ORDER BY name", -1, &select, nullptr);
            while (sqlite3_step(select) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
            sqlite3_finalize(select);
            return ns::Status::success();
        });
        return names;
    }
};

TEST_F(StoreWithoutTotalsTest, OpeningMakesThemFromTheTransactions)
{
    // A transaction that another program adds to the file while it has no triggers, at 10:00 on
    // 3 January 2013 (Stockholm), 75 on the first account under the first category (expense).
    const std::string addedElsewhere = "INSERT INTO Expense (title, amount, date, fromAccount, category) VALUES ('elsewhere', 75, "
        + std::to_string(local(2013, 1, 3, 10).timeIntervalSinceReferenceDate()) + ", (SELECT min(Z_PK) FROM KxAccount), "
        + "(SELECT min(Z_PK) FROM ExpenseCategory));";
    struct Case {
        const char* name;
        std::string sql;
    };
    // In each case the insert trigger is gone before the row is added, so no bucket holds the 75
    // and restoring the triggers alone is not enough: the sums must be made anew. In the last case
    // SQLite points the remaining five triggers at totals_v0, although their names still say v1.
    const Case cases[] = {
        { "a file of the previous version, without totals",
            "DROP TRIGGER totals_v1_expense_insert; DROP TRIGGER totals_v1_expense_delete; DROP TRIGGER totals_v1_expense_update;"
            "DROP TRIGGER totals_v1_category_insert; DROP TRIGGER totals_v1_category_delete; DROP TRIGGER totals_v1_category_update;"
            "DROP TABLE totals_v1;"
                + addedElsewhere },
        { "triggers dropped by a migration, the table left behind",
            "DROP TRIGGER totals_v1_expense_insert; DROP TRIGGER totals_v1_category_update;" + addedElsewhere },
        { "totals of another layout",
            "DROP TRIGGER totals_v1_expense_insert; ALTER TABLE totals_v1 RENAME TO totals_v0;"
            "CREATE TRIGGER totals_v0_expense_insert AFTER INSERT ON Expense BEGIN SELECT 1; END;"
                + addedElsewhere },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Accounts and categories of the earlier cases stay in the store, so the first account may
        // be an older one than this. That is why all accounts are compared below.
        auto a = account("A");
        auto food = category("Mat", 0);
        expense("mat", 20, food, local(2013, 1, 2), a);
        expense("utan kategori", 7, nullptr, local(2013, 1, 2, 9), a);
        // The data layer is released before the stack, so that the store is closed when another
        // connection changes its file.
        data.reset();
        delegate->deactiveCoreDataStack();

        onTheFile(c.sql);

        data = DataAccess::init();
        // One table and six triggers, and nothing else: the totals of another layout must be gone
        // as well.
        EXPECT_EQ(totalsObjects(),
            (std::vector<std::string> { "totals_v1", "totals_v1_category_delete", "totals_v1_category_insert", "totals_v1_category_update",
                "totals_v1_expense_delete", "totals_v1_expense_insert", "totals_v1_expense_update" }));
        auto accounts = data->getAccounts().value();
        for (const auto& account : accounts)
            expectTotalsAgree({ TransactionTotals::Side::Either, { key(account) } }, std::nullopt, local(2014, 1, 1));
        // And they are kept from then on.
        auto reopenedFood = std::dynamic_pointer_cast<ExpenseCategory>(mainContext()->existingObjectWithID(food->objectID()).value());
        expense("mat", 5, reopenedFood, local(2013, 1, 4), accounts.front());
        expectTotalsAgree({ TransactionTotals::Side::From, { key(accounts.front()) } }, std::nullopt, local(2014, 1, 1));
        // The next case begins without transactions, so its figures do not depend on this one.
        data->deleteAllTransactions();
    }
}

TEST_F(StoreWithoutTotalsTest, WritesOfAnotherProgramKeepThem)
{
    // Another program writing the file fires the store's triggers too, also for what the data
    // layer never writes: a category row deleted under its transactions, a transaction whose
    // category row comes later, dates that are not numbers.
    auto a = account("A");
    auto b = account("B");
    auto food = category("Mat", 0);
    auto salary = category("Lön", 1);
    expense("mat", 20, food, local(2013, 1, 2), a);
    expense("lön", 300, salary, local(2013, 1, 2, 13, 30), a);
    // The last second before January 2013: it counts in the range without a beginning and must
    // stay out of the January range.
    expense("mat", 4.5, food, local(2012, 12, 31, 23, 59, 59), b);
    const std::string foodKey = std::to_string(food->objectID().primaryKey());
    const std::string salaryKey = std::to_string(salary->objectID().primaryKey());
    const std::string aKey = std::to_string(key(a));
    data.reset();
    delegate->deactiveCoreDataStack();

    struct Case {
        const char* name;
        std::string sql;
    };
    // The cases build on each other in this order: the key change needs the row 9001 from the case
    // before, and the date set again needs the text date. Deleting the salary row moves 300 from
    // kind 1 to kind 0. The 8 begins as kind 0, becomes kind 2 with its category row and returns
    // to 0 when the key changes. With its amount missing, the former 20 still counts as one
    // transaction of 0.00.
    const Case cases[] = {
        { "a category's type changed", "UPDATE ExpenseCategory SET categoryType = 1 WHERE Z_PK = " + foodKey },
        { "a category row deleted under its transactions", "DELETE FROM ExpenseCategory WHERE Z_PK = " + salaryKey },
        { "a transaction before its category row",
            "INSERT INTO Expense (amount, date, fromAccount, category) VALUES (8, 400000000, " + aKey
                + ", 9001);"
                  "INSERT INTO ExpenseCategory (Z_PK, categoryType) VALUES (9001, 2)" },
        { "a category's key changed", "UPDATE ExpenseCategory SET Z_PK = 9002 WHERE Z_PK = 9001" },
        { "dates that are not numbers",
            "UPDATE Expense SET date = 'igår' WHERE amount = 20; INSERT INTO Expense (amount, fromAccount) VALUES (3, " + aKey + ")" },
        { "a date set again, and amounts missing", "UPDATE Expense SET date = 410000000.25, amount = NULL WHERE date = 'igår'" },
        { "several rows at once", "UPDATE Expense SET fromAccount = NULL WHERE fromAccount = " + aKey },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onTheFile(c.sql);
        data = DataAccess::init();
        const auto accounts = data->getAccounts().value();
        for (const auto& account : accounts) {
            // Either is not simply the sum of From and To, since a transaction with the account on
            // both sides counts once, so it is compared by itself.
            for (auto side : { Side::From, Side::To, Side::Either }) {
                const Selection selection { side, { key(account) } };
                EXPECT_EQ(fromTotals(selection, std::nullopt, local(2014, 1, 1)), byPlainSQL(selection, std::nullopt, local(2014, 1, 1)));
                EXPECT_EQ(fromTotals(selection, local(2013, 1, 1), local(2013, 1, 31, 23, 59, 59)),
                    byPlainSQL(selection, local(2013, 1, 1), local(2013, 1, 31, 23, 59, 59)));
            }
        }
        // Closed again, so that the next case can change the file.
        data.reset();
        delegate->deactiveCoreDataStack();
    }
}

TEST_F(StoreWithoutTotalsTest, AStoreOfTheFirstModelVersionIsMigratedAndGetsThem)
{
    data.reset();
    delegate->deactiveCoreDataStack();
    // The fixture has already made a store with the current model. Its files must go, or the old
    // model would be opened on them.
    CoreDataTools::removeStoreFiles(CoreDataTools::databaseFilePath());
    {
        // The block limits the life of the context and its objects, and the store is removed from
        // its coordinator at the end, so that the migration finds a file that this context no
        // longer uses.
        auto context = openStore(modelVersion("Zodozozo 1.model"), CoreDataTools::databaseFilePath());
        auto account = context->insertNewObjectForEntityForName("KxAccount");
        auto category = context->insertNewObjectForEntityForName("ExpenseCategory");
        category->setValue(ns::Value(std::int64_t { 1 }), "categoryType");
        auto income = context->insertNewObjectForEntityForName("Expense");
        income->setValue(ns::Value(120.5), "amount");
        income->setValue(ns::Value(local(2010, 5, 1)), "date");
        income->setValue(account, "fromAccount");
        income->setValue(category, "category");
        ASSERT_TRUE(context->save().ok());
        ASSERT_TRUE(context->persistentStoreCoordinator()->removePersistentStore().ok());
    }
    data = DataAccess::init();
    ASSERT_TRUE(TransactionTotals::isPresent(coordinator()));
    auto account = data->getAccounts().value().front();
    // Compared with a written figure: one transaction of 120.50 under a category of type 1. Plain
    // SQL would agree even if the migration had lost the row.
    EXPECT_EQ(fromTotals({ TransactionTotals::Side::From, { key(account) } }, std::nullopt, local(2011, 1, 1)), "kind 1: 120.50 x 1");
}

} // namespace
