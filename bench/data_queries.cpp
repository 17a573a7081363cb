// bench-libs: data coredata foundation PkgConfig::SQLITE3
//
// The data layer's queries on a store of 100,000 transactions over ten years (2016-2025), five
// accounts and the default categories: the overview's three totals for one month (income,
// expenses, balance), the chart's category totals for a year, the trend report's period list with
// rollover for all 120 months, a search for a word, the autocomplete of two letters, and ten
// years of a daily recurring transaction generated and saved in one save. ULVENKA_BENCH_KEEP=1
// keeps the store file (its path goes to stderr) for comparing with the sqlite3 shell.
//
// Beside hand-written sqlite3 doing the same work in the same run (the *HandWritten benchmarks,
// on the same file or a copy of it): the newest transaction (also on a store of 1,000,000 that
// the benchmark makes from the 100,000 one), the category totals of every month of the period
// list, and the deletions of a category, an account, a recurring rule and of every transaction,
// each on a fresh copy of the store (and of ones of 10,000 and 1,000,000 made from it). And the texts of a list: a month's section keys, a
// thousand amounts.

#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/Period.h>
#include <data/RecurrenceCalc.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>

#include <foundation/RunLoop.h>

#include "BenchDates.h"
#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"
#include "BenchSQL.h"
#include "BenchStack.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kTransactions = 100000;

using bench::day;
using bench::exec;
using bench::multiplyTransactions;
using bench::openHandWritten;
using bench::queryInteger;
using bench::removeStoreFiles;
using bench::Stack;

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::vector<std::shared_ptr<KxAccount>> accounts;
    std::shared_ptr<ExpenseCategory> food;

    Fixture()
    {
        home = bench::makeHome("data");

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
        accounts = bench::makeLedgerStore(*data, kTransactions);
        food = data->getParentCategories(false).value().front()->subCategories().front();
    }

    ~Fixture()
    {
        data.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        if (std::getenv("ULVENKA_BENCH_KEEP"))
            std::fprintf(stderr, "store kept: %s/Library/Zodozozo.sqlite\n", home.c_str());
        else
            std::filesystem::remove_all(home);
    }
};

// Made and torn down by main, before the platform's own statics go.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() { return *g_fixture; }

void BM_OverviewIncomeForAMonth(benchmark::State& state)
{
    auto& f = fixture();
    const auto from = day(2024, 6, 1), to = day(2024, 6, 30, 23, 59, 59);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getTotals(f.accounts, true, DataAccess::kIncome, nullptr, from, to));
}
BENCHMARK(BM_OverviewIncomeForAMonth)->Unit(benchmark::kMillisecond);

void BM_OverviewExpensesForAMonth(benchmark::State& state)
{
    auto& f = fixture();
    const auto from = day(2024, 6, 1), to = day(2024, 6, 30, 23, 59, 59);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getTotals(f.accounts, true, DataAccess::kExpenses, nullptr, from, to));
}
BENCHMARK(BM_OverviewExpensesForAMonth)->Unit(benchmark::kMillisecond);

// Argument 1: with rollover (everything up to the month's end, plus the initial balances).
void BM_OverviewBalanceForAMonth(benchmark::State& state)
{
    auto& f = fixture();
    const auto from = day(2024, 6, 1), to = day(2024, 6, 30, 23, 59, 59);
    const bool rollover = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getTotalBalance(f.accounts, rollover, from, to));
}
BENCHMARK(BM_OverviewBalanceForAMonth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CategoryTotalsForAYear(benchmark::State& state)
{
    auto& f = fixture();
    const auto from = day(2024, 1, 1), to = day(2024, 12, 31, 23, 59, 59);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getTotals(f.accounts, nullptr, DataAccess::kExpenses, from, to, true));
}
BENCHMARK(BM_CategoryTotalsForAYear)->Unit(benchmark::kMillisecond);

void BM_PeriodListWithRollover(benchmark::State& state)
{
    auto& f = fixture();
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(true));
    for (auto _ : state) {
        auto periods = f.data->getPeriods();
        if (!periods || periods->size() != 120)
            state.SkipWithError("wrong period list");
        benchmark::DoNotOptimize(periods);
    }
}
BENCHMARK(BM_PeriodListWithRollover)->Unit(benchmark::kMillisecond);

void BM_SearchForAWord(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->searchTransactions("kaffe"));
}
BENCHMARK(BM_SearchForAWord)->Unit(benchmark::kMillisecond);

void BM_AutocompleteTwoLetters(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->geTransactionsStartingWith("ka"));
}
BENCHMARK(BM_AutocompleteTwoLetters)->Unit(benchmark::kMillisecond);

// Ten years of a daily rule, as the recurring worker expands it: windows of a year through the
// generator, one transaction record per date into the context (unsaved). Returns the count.
std::size_t generateTenYears(DataAccess& worker, cd::ManagedObjectContext& context, const std::shared_ptr<RecurringEvent>& rule)
{
    RecurrenceCalc calc;
    std::optional<ns::Date> lastExecution;
    DataAccess::ExpenseRecord record;
    record.title = rule->title();
    record.amount = rule->amount();
    record.category = rule->category();
    record.fromAccount = rule->fromAccount();
    record.recurringEvent = rule;
    std::size_t generated = 0;
    for (int year = 2016; year <= 2025; ++year) {
        auto windowEnd = day(year, 12, 31, 23, 59, 59);
        auto dates = calc.getRecurrences({ rule->startDate(), rule->endDate(), 16, 1, 1 },
            { lastExecution.value_or(*rule->startDate()), windowEnd, RecurrenceCalc::Filter::KeepInsideWindow,
                lastExecution ? RecurrenceCalc::WindowStart::AfterLastExecution : RecurrenceCalc::WindowStart::FirstGeneration });
        for (auto date : dates) {
            record.date = date;
            worker.addExpenseRecordToScratchPad(record, context);
        }
        generated += dates.size();
        lastExecution = windowEnd;
    }
    rule->setLastExecution(lastExecution);
    return generated;
}

// Ten years of a daily rule generated into a worker context and saved in one save.
void BM_GenerateTenYearsDaily(benchmark::State& state)
{
    auto& f = fixture();
    const auto start = day(2016, 1, 1);
    if (!f.data->addRecurringTransaction("Lunch", 85.0, f.food, start, std::nullopt, 1, 16, 1, f.accounts[0], nullptr))
        std::abort();
    auto rules = *f.data->getRecurringEvents();
    auto ruleID = rules.back()->objectID();
    std::size_t generated = 0;
    for (auto _ : state) {
        auto context = cd::ManagedObjectContext::create();
        context->setPersistentStoreCoordinator(f.data->managedObjectContext()->persistentStoreCoordinator());
        auto worker = DataAccess::initWithManagedObjectContext(context);
        auto rule = std::dynamic_pointer_cast<RecurringEvent>(context->existingObjectWithID(ruleID).value());
        generated = generateTenYears(*worker, *context, rule);
        if (!context->save().ok())
            state.SkipWithError("save failed");

        state.PauseTiming();
        worker->deleteAllTransactions(rule);
        rule->setLastExecution(std::nullopt);
        (void)context->save();
        state.ResumeTiming();
    }
    state.counters["dates"] = static_cast<double>(generated);
}
BENCHMARK(BM_GenerateTenYearsDaily)->Unit(benchmark::kMillisecond);

// --- beside hand-written sqlite3 ---

// One row read into plain values, as an application would turn it into a struct.
struct PlainRow {
    std::int64_t key { 0 };
    std::string title;
    double amount { 0 };
    double date { 0 };
};

std::vector<PlainRow> readRows(sqlite3_stmt* statement)
{
    std::vector<PlainRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        PlainRow row;
        row.key = sqlite3_column_int64(statement, 0);
        if (const auto* text = sqlite3_column_text(statement, 1))
            row.title = reinterpret_cast<const char*>(text);
        row.amount = sqlite3_column_double(statement, 2);
        row.date = sqlite3_column_double(statement, 3);
        rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    return rows;
}

std::string benchFolder() { return fixture().home + "/bench"; }

// A whole copy of the fixture's store (taken through SQLite, so the write-ahead log comes along).
std::string snapshotOfFixture(const std::string& name)
{
    std::filesystem::create_directories(benchFolder());
    auto path = benchFolder() + "/" + name;
    removeStoreFiles(path);
    auto* db = openHandWritten(fixture().home + "/Library/Zodozozo.sqlite");
    exec(db, "VACUUM INTO '" + path + "'");
    sqlite3_close(db);
    return path;
}

// The 100,000 store plus ten years of a daily rule, generated (3,653 transactions); deletions
// start from copies of it.
const std::string& deletionTemplate()
{
    static const std::string path = [] {
        auto template_ = snapshotOfFixture("deletions.sqlite");
        Stack stack(template_);
        auto food = stack.fetch<ExpenseCategory>("title == 'Livsmedel'");
        auto accounts = *stack.data->getAccounts();
        if (!stack.data->addRecurringTransaction("Lunch", 85.0, food.empty() ? nullptr : food.front(), day(2016, 1, 1), std::nullopt, 1, 16,
                1, accounts.front(), nullptr))
            std::abort();
        (void)generateTenYears(*stack.data, *stack.context, stack.fetch<RecurringEvent>().front());
        if (!stack.context->save().ok())
            std::abort();
        return template_;
    }();
    return path;
}

// The same ten times over (1,036,530 transactions, 36,530 of the rule), made once.
const std::string& millionDeletionTemplate()
{
    static const std::string path = [] {
        auto million = benchFolder() + "/deletions-million.sqlite";
        removeStoreFiles(million);
        std::filesystem::copy_file(deletionTemplate(), million);
        multiplyTransactions(million);
        return million;
    }();
    return path;
}

// The join table of the transactions' labels and the column that holds the transaction.
std::pair<std::string, std::string> labelJoin()
{
    static auto model = ZerozaviVarIzizirer::loadManagedObjectModel().value();
    const auto* labels = model->entityNamed("Expense")->relationshipNamed("labels");
    return { labels->joinTable, labels->joinSourceIsA ? "a" : "b" };
}

// The SQL that deletes the transactions a condition selects, with their label joins and the
// references to them.
std::string deleteTransactionsWhere(const std::string& condition)
{
    auto [joinTable, column] = labelJoin();
    const std::string selected = "(SELECT Z_PK FROM Expense WHERE " + condition + ")";
    return "DELETE FROM \"" + joinTable + "\" WHERE " + column + " IN " + selected + ";"
        + "UPDATE ExpenseField SET expense = NULL WHERE expense IN " + selected + ";" + "DELETE FROM Expense WHERE " + condition + ";";
}

// One in ten of the same, made once: every tenth run of five rows kept (the rows take the accounts
// in turn), the running totals following through their triggers.
const std::string& tenThousandDeletionTemplate()
{
    static const std::string path = [] {
        auto small = benchFolder() + "/deletions-ten-thousand.sqlite";
        removeStoreFiles(small);
        std::filesystem::copy_file(deletionTemplate(), small);
        auto* db = openHandWritten(small);
        exec(db, "BEGIN;" + deleteTransactionsWhere("(Z_PK / 5) % 10 != 0") + "COMMIT; ANALYZE");
        sqlite3_close(db);
        return small;
    }();
    return path;
}

// The stores the deletions run on, by their number of transactions.
enum StoreSize : std::int64_t { kTenThousand = 10, kHundredThousand = 100, kMillion = 1000 };

// A copy of the deletion template of that size.
std::string freshCopy(const std::string& name, std::int64_t size)
{
    auto path = benchFolder() + "/" + name;
    removeStoreFiles(path);
    std::filesystem::copy_file(size == kMillion ? millionDeletionTemplate()
            : size == kTenThousand              ? tenThousandDeletionTemplate()
                                                : deletionTemplate(),
        path);
    return path;
}

std::string describeSize(std::int64_t size)
{
    return size == kMillion ? ", 1,000,000 store" : size == kTenThousand ? ", 10,000 store" : "";
}

enum class Deletion { Category, Account, Rule, Everything };

std::string describeDeletion(Deletion deletion)
{
    switch (deletion) {
    case Deletion::Category:
        return "the category Fordon";
    case Deletion::Account:
        return "the account Konto 1";
    case Deletion::Rule:
        return "the daily rule";
    case Deletion::Everything:
        return "every transaction";
    }
    return {};
}

// Argument 0: the deletion; argument 1: 1 when every transaction is registered in the context
// beforehand (a context that has shown long lists), 0 for a fresh context; argument 2: the
// store's size (StoreSize).
void BM_Delete(benchmark::State& state)
{
    const auto deletion = static_cast<Deletion>(state.range(0));
    const bool loaded = state.range(1) != 0;
    const auto size = state.range(2);
    std::size_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = freshCopy("delete.sqlite", size);
        {
            Stack stack(path);
            std::vector<std::shared_ptr<Expense>> everything;
            if (loaded)
                everything = stack.fetch<Expense>();
            auto before = stack.context->countForFetchRequest(cd::FetchRequest(Expense::kEntityName)).value();
            auto fordon = stack.fetch<ExpenseCategory>("title == 'Fordon' AND parentCategory == nil");
            auto account = stack.fetch<KxAccount>("title == 'Konto 1'");
            auto rule = stack.fetch<RecurringEvent>();
            state.ResumeTiming();
            switch (deletion) {
            case Deletion::Category:
                (void)stack.data->deleteCategory(fordon.at(0));
                break;
            case Deletion::Account:
                (void)stack.data->deleteAccount(*DataAccess::getObjectURI(account.at(0)));
                break;
            case Deletion::Rule:
                (void)stack.data->deleteRecurringEvent(rule.at(0), true, true);
                break;
            case Deletion::Everything:
                stack.data->clearAllTransactions();
                break;
            }
            state.PauseTiming();
            if (stack.context->hasChanges())
                state.SkipWithError("the deletion left unsaved changes");
            deleted = before - stack.context->countForFetchRequest(cd::FetchRequest(Expense::kEntityName)).value();
        }
        ns::RunLoop::main().discardPendingWork();
        removeStoreFiles(path);
        state.ResumeTiming();
    }
    state.SetLabel(describeDeletion(deletion) + (loaded ? ", every transaction registered" : "") + describeSize(size));
    state.counters["transactions"] = static_cast<double>(deleted);
}
BENCHMARK(BM_Delete)
    ->Args({ static_cast<int>(Deletion::Category), 0, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Category), 1, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Account), 0, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Account), 1, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Rule), 0, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Rule), 1, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Everything), 0, kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Everything), 1, kHundredThousand })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// On the store of 10,000, the category and the account.
BENCHMARK(BM_Delete)
    ->Args({ static_cast<int>(Deletion::Category), 0, kTenThousand })
    ->Args({ static_cast<int>(Deletion::Account), 0, kTenThousand })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
// On the store of 1,000,000, once each; with every transaction registered for the rule only
// (its deletion is the small one beside a context that holds a million objects).
BENCHMARK(BM_Delete)
    ->Args({ static_cast<int>(Deletion::Category), 0, kMillion })
    ->Args({ static_cast<int>(Deletion::Account), 0, kMillion })
    ->Args({ static_cast<int>(Deletion::Rule), 0, kMillion })
    ->Args({ static_cast<int>(Deletion::Rule), 1, kMillion })
    ->Args({ static_cast<int>(Deletion::Everything), 0, kMillion })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Argument 0: the deletion; argument 1: the store's size, as for BM_Delete.
void BM_DeleteHandWritten(benchmark::State& state)
{
    const auto deletion = static_cast<Deletion>(state.range(0));
    const auto size = state.range(1);
    std::size_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = freshCopy("delete-by-hand.sqlite", size);
        auto* db = openHandWritten(path);
        auto before = queryInteger(db, "SELECT COUNT(*) FROM Expense");
        auto fordon
            = std::to_string(queryInteger(db, "SELECT Z_PK FROM ExpenseCategory WHERE title = 'Fordon' AND parentCategory IS NULL"));
        auto account = std::to_string(queryInteger(db, "SELECT Z_PK FROM KxAccount WHERE title = 'Konto 1'"));
        auto rule = std::to_string(queryInteger(db, "SELECT Z_PK FROM RecurringEvent"));
        state.ResumeTiming();
        std::string sql = "BEGIN;";
        switch (deletion) {
        case Deletion::Category: {
            const std::string categories
                = "(SELECT Z_PK FROM ExpenseCategory WHERE Z_PK = " + fordon + " OR parentCategory = " + fordon + ")";
            const std::string rules = "(SELECT Z_PK FROM RecurringEvent WHERE category IN " + categories + ")";
            sql += deleteTransactionsWhere("category IN " + categories);
            sql += "UPDATE Expense SET recurringEvent = NULL WHERE recurringEvent IN " + rules + ";";
            sql += "DELETE FROM RecurringEvent WHERE category IN " + categories + ";";
            sql += "DELETE FROM ExpenseCategory WHERE parentCategory = " + fordon + ";";
            sql += "DELETE FROM ExpenseCategory WHERE Z_PK = " + fordon + ";";
            break;
        }
        case Deletion::Account: {
            const std::string rules
                = "(SELECT Z_PK FROM RecurringEvent WHERE fromAccount = " + account + " OR toAccount = " + account + ")";
            sql += deleteTransactionsWhere("recurringEvent IN " + rules);
            sql += "DELETE FROM RecurringEvent WHERE fromAccount = " + account + " OR toAccount = " + account + ";";
            sql += deleteTransactionsWhere("fromAccount = " + account + " OR toAccount = " + account);
            sql += "DELETE FROM KxAccount WHERE Z_PK = " + account + ";";
            break;
        }
        case Deletion::Rule:
            sql += deleteTransactionsWhere("recurringEvent = " + rule);
            sql += "DELETE FROM RecurringEvent WHERE Z_PK = " + rule + ";";
            break;
        case Deletion::Everything:
            sql += deleteTransactionsWhere("1");
            sql += "DELETE FROM RecurringEvent;";
            break;
        }
        exec(db, sql + "COMMIT;");
        state.PauseTiming();
        deleted = static_cast<std::size_t>(before - queryInteger(db, "SELECT COUNT(*) FROM Expense"));
        sqlite3_close(db);
        removeStoreFiles(path);
        state.ResumeTiming();
    }
    state.SetLabel(describeDeletion(deletion) + describeSize(size));
    state.counters["transactions"] = static_cast<double>(deleted);
}
BENCHMARK(BM_DeleteHandWritten)
    ->Args({ static_cast<int>(Deletion::Category), kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Account), kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Rule), kHundredThousand })
    ->Args({ static_cast<int>(Deletion::Everything), kHundredThousand })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DeleteHandWritten)
    ->Args({ static_cast<int>(Deletion::Category), kTenThousand })
    ->Args({ static_cast<int>(Deletion::Account), kTenThousand })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_DeleteHandWritten)
    ->Args({ static_cast<int>(Deletion::Category), kMillion })
    ->Args({ static_cast<int>(Deletion::Account), kMillion })
    ->Args({ static_cast<int>(Deletion::Rule), kMillion })
    ->Args({ static_cast<int>(Deletion::Everything), kMillion })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The newest transaction, as the period list asks for it. Argument: the store's size (100,000:
// the fixture's own store; 1,000,000: ten copies of its rows, made once).
const std::string& millionStore()
{
    static const std::string path = [] {
        auto million = snapshotOfFixture("million.sqlite");
        multiplyTransactions(million);
        return million;
    }();
    return path;
}

std::string storeOfSize(std::int64_t size) { return size >= 1000000 ? millionStore() : fixture().home + "/Library/Zodozozo.sqlite"; }

void BM_LastTransaction(benchmark::State& state)
{
    if (state.range(0) >= 1000000) {
        static Stack stack(millionStore());
        for (auto _ : state)
            benchmark::DoNotOptimize(stack.data->getLastTransaction());
        return;
    }
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.data->getLastTransaction());
}
BENCHMARK(BM_LastTransaction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LastTransactionHandWritten(benchmark::State& state)
{
    auto* db = openHandWritten(storeOfSize(state.range(0)));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT Z_PK, title, amount, date FROM Expense ORDER BY date DESC LIMIT 1", -1, &statement, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(readRows(statement));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_LastTransactionHandWritten)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The chart's category totals (expenses, the top level) for every month of the period list.
void BM_PeriodCategoryTotals(benchmark::State& state)
{
    auto& f = fixture();
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(false));
    auto periods = *f.data->getPeriods();
    std::size_t sums = 0;
    for (auto _ : state) {
        sums = 0;
        for (const auto& period : periods) {
            auto rows = f.data->getTotals(f.accounts, nullptr, DataAccess::kExpenses, *period->fromDate(), *period->toDate(), true);
            sums += rows ? rows->size() : 0;
        }
    }
    state.counters["sums"] = static_cast<double>(sums);
}
BENCHMARK(BM_PeriodCategoryTotals)->Unit(benchmark::kMillisecond);

// The same sums from one statement: each transaction placed in its period, summed per period
// and top-level category.
void BM_PeriodCategoryTotalsHandWritten(benchmark::State& state)
{
    auto& f = fixture();
    auto periods = *f.data->getPeriods();
    std::string values;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        values += (i ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(periods[i]->fromDate()->timeIntervalSinceReferenceDate())
            + ", " + std::to_string(periods[i]->toDate()->timeIntervalSinceReferenceDate()) + ")";
    }
    std::string accounts;
    for (const auto& account : f.accounts)
        accounts += (accounts.empty() ? "" : ", ") + std::to_string(account->objectID().primaryKey());
    const std::string sql = "WITH period(i, f, t) AS (VALUES " + values
        + ") "
          "SELECT period.i, parent.Z_PK, TOTAL(e.amount) FROM period "
          "JOIN Expense e ON e.date >= period.f AND e.date <= period.t "
          "JOIN ExpenseCategory c ON c.Z_PK = e.category "
          "JOIN ExpenseCategory parent ON parent.Z_PK = c.parentCategory "
          "WHERE (+e.fromAccount IN ("
        + accounts + ") OR +e.toAccount IN (" + accounts
        + ")) "
          "AND (c.categoryType = 0 OR c.categoryType IS NULL) AND (parent.categoryType IS NULL OR parent.categoryType != 2) "
          "GROUP BY period.i, parent.Z_PK";
    auto* db = openHandWritten(fixture().home + "/Library/Zodozozo.sqlite");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        std::abort();
    std::size_t sums = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::int64_t, double>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(statement, 1), sqlite3_column_double(statement, 2));
        sqlite3_reset(statement);
        sums = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sums"] = static_cast<double>(sums);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_PeriodCategoryTotalsHandWritten)->Unit(benchmark::kMillisecond);

// The transaction list's section keys ("LLLL yyyy" of each row's date) for one month of rows.
void BM_SectionKeysForAMonth(benchmark::State& state)
{
    auto& f = fixture();
    auto month = *f.data->getTransactions(day(2024, 6, 1), day(2024, 6, 30, 23, 59, 59), false);
    for (auto _ : state) {
        for (const auto& expense : month)
            benchmark::DoNotOptimize(expense->periodLabel());
    }
    state.counters["rows"] = static_cast<double>(month.size());
}
BENCHMARK(BM_SectionKeysForAMonth)->Unit(benchmark::kMillisecond);

void BM_ThousandAmounts(benchmark::State& state)
{
    (void)fixture();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(CommonTools::formatCurrency(12.5 * i));
    }
}
BENCHMARK(BM_ThousandAmounts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
