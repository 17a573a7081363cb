// bench-libs: data coredata foundation PkgConfig::SQLITE3
//
// The balance with rollover (five accounts, everything up to a month's end, with the initial
// balances) and the trend report's period list with rollover (120 months), read from the running
// totals the store keeps, beside hand-written sqlite3 statements that give the same figures by
// summing the transactions (prepared once, on their own connection to the same file). Also the
// one-time building of the totals for a store that has none (the first open of an older file).
//
// The store is made by the benchmark: ULVENKA_BENCH_TRANSACTIONS transactions (default
// 1,000,000) over ten years (2016-2025), five accounts, the default categories, every 31st a
// transfer; the same spread as bench_data_queries. The stack makes the schema, the accounts and
// categories; the transactions go in by plain SQL in one transaction (the store's triggers keep
// the totals as they go in). ULVENKA_BENCH_KEEP=1 keeps the file (its path goes to stderr).

#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include "BenchLedger.h"

#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/Period.h>
#include <data/TransactionTotals.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAccounts = bench::kLedgerAccounts;

using bench::day;

int transactionCount()
{
    const char* text = std::getenv("ULVENKA_BENCH_TRANSACTIONS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 1000000;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Finalizes itself.
struct Statement {
    sqlite3_stmt* statement { nullptr };
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot prepare: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
    }
    ~Statement() { sqlite3_finalize(statement); }
};

struct Fixture {
    std::string home;
    std::string storePath;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::vector<std::shared_ptr<KxAccount>> accounts;
    sqlite3* plain { nullptr };

    Fixture()
    {
        home = bench::makeHome("totals");

        openStack();
        data->setSelectedAccounts(bench::seedLedgerAccounts(*data));
        CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(true));
        storePath = CoreDataTools::databaseFilePath();
        auto parents = *data->getParentCategories(false);
        std::vector<std::int64_t> subs;
        for (const auto& parent : parents) {
            for (const auto& sub : parent->subCategories())
                subs.push_back(sub->objectID().primaryKey());
        }
        std::vector<std::int64_t> accountKeys;
        for (const auto& account : data->getAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {}))
            accountKeys.push_back(account->objectID().primaryKey());
        const auto transfer = data->transferCategory()->objectID().primaryKey();
        closeStack();

        auto start = std::chrono::steady_clock::now();
        fill(subs, accountKeys, transfer);
        std::fprintf(stderr, "%d transactions written by plain SQL, totals kept by the triggers: %.1f s\n", transactionCount(),
            secondsSince(start));
        openStack();
        accounts = *data->getAccounts();
        if (sqlite3_open_v2(storePath.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            std::abort();
    }

    ~Fixture()
    {
        sqlite3_close(plain);
        closeStack();
        if (std::getenv("ULVENKA_BENCH_KEEP"))
            std::fprintf(stderr, "store kept: %s\n", storePath.c_str());
        else
            std::filesystem::remove_all(home);
    }

    void openStack()
    {
        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
    }

    void closeStack()
    {
        accounts.clear();
        data.reset();
        if (delegate)
            delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        delegate.reset();
    }

    void fill(const std::vector<std::int64_t>& subs, const std::vector<std::int64_t>& accountKeys, std::int64_t transfer) const
    {
        // Local midnight of each day of the ten years (what entering a transaction stores).
        std::vector<double> midnights;
        for (ns::Date date = day(2016, 1, 1); date < day(2026, 1, 1);) {
            midnights.push_back(date.timeIntervalSinceReferenceDate());
            date = CommonTools::dateWithoutTime(date.addingTimeInterval(36 * 3600));
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(storePath.c_str(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr);
        {
            Statement insert(db,
                "INSERT INTO Expense (title, amount, date, fromAccount, toAccount, category) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            const int count = transactionCount();
            for (int i = 0; i < count; ++i) {
                const std::string title = bench::transactionTitle(i);
                sqlite3_bind_text(insert.statement, 1, title.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(insert.statement, 2, bench::transactionAmount(i));
                sqlite3_bind_double(insert.statement, 3,
                    midnights[static_cast<std::size_t>(static_cast<double>(midnights.size()) * i / count)]);
                sqlite3_bind_int64(insert.statement, 4, accountKeys[static_cast<std::size_t>(i % kAccounts)]);
                if (bench::isTransfer(i)) {
                    sqlite3_bind_int64(insert.statement, 5, accountKeys[static_cast<std::size_t>((i + 1) % kAccounts)]);
                    sqlite3_bind_int64(insert.statement, 6, transfer);
                } else {
                    sqlite3_bind_null(insert.statement, 5);
                    sqlite3_bind_int64(insert.statement, 6, subs[static_cast<std::size_t>(i) % subs.size()]);
                }
                if (sqlite3_step(insert.statement) != SQLITE_DONE)
                    std::abort();
                sqlite3_reset(insert.statement);
            }
        }
        if (sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_close(db);
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() { return *g_fixture; }

// Computed after the environment is pinned, never at static initialisation (which would read
// whatever time zone the shell had).
ns::Date monthEnd() { return day(2024, 6, 30, 23, 59, 59); }

// --- The balance with rollover of the five accounts at a month's end ---

void BM_BalanceWithRollover(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getTotalBalance(f.accounts, true, day(2024, 6, 1), monthEnd()));
}
BENCHMARK(BM_BalanceWithRollover)->Unit(benchmark::kMillisecond);

// The same by hand: each account's initial balance plus its income, minus its expenses and
// transfers out, plus its transfers in, summed over every transaction up to the date.
void BM_BalanceWithRolloverSqlite3(benchmark::State& state)
{
    auto& f = fixture();
    Statement booked(f.plain,
        "SELECT t1.categoryType, TOTAL(t0.amount) FROM Expense t0 LEFT JOIN ExpenseCategory t1 ON t1.Z_PK = t0.category"
        " WHERE t0.date <= ?1 AND t0.fromAccount = ?2 GROUP BY t1.categoryType");
    Statement incoming(f.plain,
        "SELECT TOTAL(t0.amount) FROM Expense t0 JOIN ExpenseCategory t1 ON t1.Z_PK = t0.category"
        " WHERE t0.date <= ?1 AND t0.toAccount = ?2 AND t1.categoryType = 2");
    Statement initial(f.plain, "SELECT Z_PK, ifnull(initialBalance, 0) FROM KxAccount");
    double total = 0;
    for (auto _ : state) {
        total = 0;
        while (sqlite3_step(initial.statement) == SQLITE_ROW) {
            const auto account = sqlite3_column_int64(initial.statement, 0);
            total += sqlite3_column_double(initial.statement, 1);
            sqlite3_bind_double(booked.statement, 1, monthEnd().timeIntervalSinceReferenceDate());
            sqlite3_bind_int64(booked.statement, 2, account);
            while (sqlite3_step(booked.statement) == SQLITE_ROW) {
                const int type = sqlite3_column_type(booked.statement, 0) == SQLITE_NULL ? 0 : sqlite3_column_int(booked.statement, 0);
                const double sum = sqlite3_column_double(booked.statement, 1);
                total += type == 1 ? sum : (type == 0 || type == 2) ? -sum : 0;
            }
            sqlite3_reset(booked.statement);
            sqlite3_bind_double(incoming.statement, 1, monthEnd().timeIntervalSinceReferenceDate());
            sqlite3_bind_int64(incoming.statement, 2, account);
            if (sqlite3_step(incoming.statement) == SQLITE_ROW)
                total += sqlite3_column_double(incoming.statement, 0);
            sqlite3_reset(incoming.statement);
        }
        sqlite3_reset(initial.statement);
        benchmark::DoNotOptimize(total);
    }
    const double ours = f.data->getTotalBalance(f.accounts, true, day(2024, 6, 1), monthEnd());
    if (std::fabs(ours - total) > 1e-6 * std::fabs(total))
        state.SkipWithError("the figures differ");
}
BENCHMARK(BM_BalanceWithRolloverSqlite3)->Unit(benchmark::kMillisecond);

// --- The period list with rollover: 120 months ---

void BM_PeriodListWithRollover(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        auto periods = f.data->getPeriods();
        if (!periods || periods->size() != 120)
            state.SkipWithError("wrong period list");
        benchmark::DoNotOptimize(periods);
    }
}
BENCHMARK(BM_PeriodListWithRollover)->Unit(benchmark::kMillisecond);

// The months' totals of the period list alone, without finding its first and last transaction.
void BM_PeriodTotals120Months(benchmark::State& state)
{
    auto& f = fixture();
    std::vector<std::shared_ptr<Period>> periods;
    for (int year = 2016; year < 2026; ++year) {
        for (int month = 1; month <= 12; ++month) {
            auto period = Period::create();
            period->setFromDate(day(year, month, 1));
            period->setToDate(CommonTools::toDateWhenMonthBegins(day(year, month, 1)));
            periods.push_back(period);
        }
    }
    for (auto _ : state) {
        for (const auto& period : periods)
            f.data->getPeriodData(*period);
        benchmark::DoNotOptimize(periods);
    }
}
BENCHMARK(BM_PeriodTotals120Months)->Unit(benchmark::kMillisecond);

// The same by hand: the first and last transaction, then each month's income and expenses of the
// selected (all) accounts, with the running balance.
void BM_PeriodListWithRolloverSqlite3(benchmark::State& state)
{
    auto& f = fixture();
    Statement first(f.plain, "SELECT date FROM Expense ORDER BY date ASC LIMIT 1");
    Statement last(f.plain, "SELECT date FROM Expense ORDER BY date DESC LIMIT 1");
    Statement month(f.plain,
        "SELECT t1.categoryType, TOTAL(t0.amount), COUNT(*) FROM Expense t0 LEFT JOIN ExpenseCategory t1 ON t1.Z_PK = t0.category"
        " WHERE t0.date >= ?1 AND t0.date <= ?2 GROUP BY t1.categoryType");
    std::vector<std::pair<double, double>> months;
    for (int year = 2016; year < 2026; ++year) {
        for (int m = 1; m <= 12; ++m) {
            const auto from = day(year, m, 1);
            months.emplace_back(from.timeIntervalSinceReferenceDate(),
                CommonTools::toDateWhenMonthBegins(from).timeIntervalSinceReferenceDate());
        }
    }
    double running = 0;
    for (auto _ : state) {
        sqlite3_step(first.statement);
        sqlite3_reset(first.statement);
        sqlite3_step(last.statement);
        sqlite3_reset(last.statement);
        running = 0;
        for (const auto& [from, to] : months) {
            sqlite3_bind_double(month.statement, 1, from);
            sqlite3_bind_double(month.statement, 2, to);
            while (sqlite3_step(month.statement) == SQLITE_ROW) {
                const int type = sqlite3_column_type(month.statement, 0) == SQLITE_NULL ? 0 : sqlite3_column_int(month.statement, 0);
                const double sum = sqlite3_column_double(month.statement, 1);
                running += type == 1 ? sum : type == 0 ? -sum : 0;
            }
            sqlite3_reset(month.statement);
        }
        benchmark::DoNotOptimize(running);
    }
    auto periods = f.data->getPeriods();
    if (!periods || !periods->back()->balance() || std::fabs(*periods->back()->balance() - running) > 1e-6 * std::fabs(running))
        state.SkipWithError("the figures differ");
}
BENCHMARK(BM_PeriodListWithRolloverSqlite3)->Unit(benchmark::kMillisecond);

// --- Building the totals of a store that has none ---

void BM_BuildTotals(benchmark::State& state)
{
    auto& f = fixture();
    auto coordinator = f.data->managedObjectContext()->persistentStoreCoordinator();
    for (auto _ : state) {
        state.PauseTiming();
        if (!TransactionTotals::drop(*coordinator).ok())
            state.SkipWithError("cannot drop the totals");
        state.ResumeTiming();
        if (!TransactionTotals::ensure(*coordinator).ok())
            state.SkipWithError("cannot build the totals");
    }
}
BENCHMARK(BM_BuildTotals)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
