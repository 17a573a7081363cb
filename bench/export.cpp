// bench-libs: settings data coredata foundation PkgConfig::SQLITE3
//
// The export on a store of 100,000 transactions over ten years (2016-2025), five accounts and the
// default categories, every transaction filed under a sub-category or the transfer category:
// fetching the whole range with what the export rows read (accounts, category, parent) on a worker
// context, as the export screen fetches it, against a hand-written sqlite3 JOIN returning the
// same eight columns; each writer over the 100,000 rows; the Windows-1252 conversion of the CSV
// text; and the reset of all transactions against a hand-written sqlite3 program deleting the
// same rows (a prepared DELETE per row, one transaction), with the longest main-thread task of
// the reset's merge beside it.

#include "BenchClock.h"
#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/RunLoop.h>
#include <foundation/StringEncoding.h>
#include <foundation/Thread.h>
#include <foundation/UserDefaults.h>
#include <settings/ExportTools.h>
#include <settings/ExportViewController.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTransactions = 100000;

using bench::day;

// The range's ends are local midnights, so they are made once the fixture has pinned the time
// zone: made at static initialisation they were midnights of the zone the process started in,
// and the first day's rows fell before the range.
ns::Date rangeStart() { return day(2016, 1, 1); }

ns::Date rangeEnd() { return day(2026, 1, 1).addingTimeInterval(-1); }

struct Fixture {
    std::string home;
    std::string filledStore; // a copy of the filled store, for the reset's fresh starts
    std::shared_ptr<ZerozaviVarIzizirer> delegate;

    Fixture()
    {
        home = bench::makeHome("export");
        CommonTools::setCurrencyCode("SEK");

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        fill();
        delegate->deactiveCoreDataStack();
        filledStore = home + "/filled.sqlite";
        std::filesystem::copy_file(CoreDataTools::databaseFilePath(), filledStore);
        (void)delegate->managedObjectContext();
    }

    ~Fixture()
    {
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        std::filesystem::remove_all(home);
    }

    // The export and the reset take every account's transactions; the selection stays as a first
    // start leaves it.
    void fill() { (void)bench::makeLedgerStore(*DataAccess::init(), kTransactions, { .selectAllAccounts = false }); }

    // Puts the filled store back (the stack closed meanwhile) and opens it.
    void restore()
    {
        delegate->deactiveCoreDataStack();
        auto path = CoreDataTools::databaseFilePath();
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(path + suffix);
        std::filesystem::copy_file(filledStore, path);
        (void)delegate->managedObjectContext();
    }
};

std::unique_ptr<Fixture> g_fixture;

// Runs on a thread of its own, as the export and the reset do, so that the data layer hands out
// worker contexts.
template<typename Work>
void onWorker(Work&& work)
{
    auto thread = ns::Thread::spawn("BenchWorker", std::forward<Work>(work));
    thread.join();
}

// What each export row reads, so that faults are paid here and not in a writer.
void touchRows(const std::vector<std::shared_ptr<Expense>>& rows)
{
    for (const auto& expense : rows) {
        benchmark::DoNotOptimize(expense->title());
        benchmark::DoNotOptimize(expense->amount());
        benchmark::DoNotOptimize(expense->date());
        if (auto from = expense->fromAccount())
            benchmark::DoNotOptimize(from->title());
        if (auto to = expense->toAccount())
            benchmark::DoNotOptimize(to->title());
        if (auto category = expense->category()) {
            benchmark::DoNotOptimize(category->title());
            benchmark::DoNotOptimize(category->categoryType());
            if (auto parent = category->parentCategory())
                benchmark::DoNotOptimize(parent->title());
        }
    }
}

// The counter process_ms is the processor time of all threads per fetch.
void BM_FetchRangeWithRowData(benchmark::State& state)
{
    double process = 0;
    for (auto _ : state) {
        const double start = bench::processSeconds();
        onWorker([&] {
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            auto rows = ExportViewController::fetchRows(*data, rangeStart(), rangeEnd());
            if (!rows || rows->transactions.size() != kTransactions) {
                state.SkipWithError("wrong row count");
                return;
            }
            touchRows(rows->transactions);
        });
        process += bench::processSeconds() - start;
    }
    state.counters["process_ms"] = benchmark::Counter(process * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FetchRangeWithRowData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchRangeHandWrittenJoin(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(CoreDataTools::databaseFilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store");
        return;
    }
    const char* sql = "SELECT fa.title, ta.title, c.categoryType, e.date, p.title, c.title, e.title, e.amount FROM Expense e "
                      "LEFT JOIN KxAccount fa ON fa.Z_PK = e.fromAccount LEFT JOIN KxAccount ta ON ta.Z_PK = e.toAccount "
                      "LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category LEFT JOIN ExpenseCategory p ON p.Z_PK = c.parentCategory "
                      "WHERE e.date >= ? AND e.date <= ? ORDER BY e.date";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        sqlite3_bind_double(statement, 1, rangeStart().timeIntervalSinceReferenceDate());
        sqlite3_bind_double(statement, 2, rangeEnd().timeIntervalSinceReferenceDate());
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column : { 0, 1, 4, 5, 6 }) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                benchmark::DoNotOptimize(text ? std::string(reinterpret_cast<const char*>(text)) : std::string());
            }
            benchmark::DoNotOptimize(sqlite3_column_int(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 3));
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 7));
            ++rows;
        }
        sqlite3_reset(statement);
        if (rows != kTransactions)
            state.SkipWithError("wrong row count");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_FetchRangeHandWrittenJoin)->Unit(benchmark::kMillisecond);

// Argument: the export format number (0 spreadsheet, 2 CSV, 3 HTML, 4 XML backup).
void BM_Writer(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    onWorker([&] {
        auto data = DataAccess::initWithWorkerManagedObjectContext();
        auto fetched = ExportViewController::fetchRows(*data, rangeStart(), rangeEnd()).value();
        const auto& rows = fetched.transactions;
        auto categories = data->getParentCategories(false).value();
        auto recurring = data->getRecurringEvents().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});
        touchRows(rows);
        std::size_t bytes = 0;
        for (auto _ : state) {
            switch (format) {
            case 0:
                bytes = ExportTools::createExcel(rows).value_or("").size();
                break;
            case 2:
                bytes = ExportTools::createCSV(rows).value_or("").size();
                break;
            case 3:
                bytes = ExportTools::createHTML(rows).value_or("").size();
                break;
            default:
                bytes = ExportTools::createKxXML(&rows, &categories, &recurring).size();
                break;
            }
        }
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    });
}
BENCHMARK(BM_Writer)->Arg(2)->Arg(3)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Windows1252OfTheCSV(benchmark::State& state)
{
    std::string csv;
    onWorker([&] {
        auto data = DataAccess::initWithWorkerManagedObjectContext();
        csv = ExportTools::createCSV(data->getTransactions(rangeStart(), rangeEnd(), false).value()).value_or("");
    });
    for (auto _ : state) {
        auto encoded = ns::encodeText(csv, ns::StringEncoding::WindowsCP1252);
        if (!encoded.isLossless())
            state.SkipWithError("the CSV should be representable");
        benchmark::DoNotOptimize(encoded.bytes.data());
    }
    state.counters["MB"] = static_cast<double>(csv.size()) / 1e6;
}
BENCHMARK(BM_Windows1252OfTheCSV)->Unit(benchmark::kMillisecond);

// The reset as the settings screen runs it: on a worker thread, then the main thread's merges
// (timed apart: the longest one is the longest frame gap the reset causes).
void BM_ResetAllTransactions(benchmark::State& state)
{
    auto& f = *g_fixture;
    double longestMainTaskMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
        onWorker([] { DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        ns::RunLoop::main().runPending();
        longestMainTaskMs
            = std::max(longestMainTaskMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        auto left = DataAccess::init()->countTransactions(rangeStart(), rangeEnd(), false);
        if (left != 0)
            state.SkipWithError("transactions left after the reset");
        state.ResumeTiming();
    }
    state.counters["main_ms"] = longestMainTaskMs;
}
BENCHMARK(BM_ResetAllTransactions)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResetHandWritten(benchmark::State& state)
{
    auto& f = *g_fixture;
    for (auto _ : state) {
        state.PauseTiming();
        f.restore();
        f.delegate->deactiveCoreDataStack();
        sqlite3* db = nullptr;
        sqlite3_open(CoreDataTools::databaseFilePath().c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        std::vector<sqlite3_int64> keys;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT Z_PK FROM Expense", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            keys.push_back(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* remove = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM Expense WHERE Z_PK = ?", -1, &remove, nullptr);
        for (auto key : keys) {
            sqlite3_bind_int64(remove, 1, key);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        (void)f.delegate->managedObjectContext();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResetHandWritten)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
