// bench-libs: data coredata foundation PkgConfig::SQLITE3
//
// Opening the application's store stack (the bundle's model, the coordinator with its store, the
// main context) on stores of 100,000 and 1,000,000 transactions, beside hand-written sqlite3
// opening the same file and reading its metadata. The stack is timed twice: after a clean close
// (the common start) and after a crash (no clean-close marker: the whole file is checked); the
// hand-written side likewise without and with PRAGMA quick_check. The stores are generated here
// (the stack makes the store with its default accounts and categories; the transactions go in
// with plain INSERTs) and removed at the end.

#include "BenchLedgerStore.h"

#include <coredata/PersistentStoreCoordinator.h>
#include <data/DataAccess.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/UserDefaults.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 2016-01-01 and ten years on, in seconds since 2001-01-01.
constexpr double kFirstDate = 473385600.0;
constexpr double kTenYears = 3653 * 86400.0;

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
}

std::vector<std::int64_t> keys(sqlite3* db, const char* sql)
{
    std::vector<std::int64_t> result;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
        result.push_back(sqlite3_column_int64(select, 0));
    sqlite3_finalize(select);
    return result;
}

// A home folder with a store of `transactions` transactions over ten years.
class StoreHome {
public:
    explicit StoreHome(int transactions)
    {
        m_home = (std::filesystem::temp_directory_path()
            / ("ulvenka-bench-open-" + std::to_string(getpid()) + "-" + std::to_string(transactions)))
                     .string();
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        use();
        {
            auto delegate = ZerozaviVarIzizirer::create();
            ZerozaviVarIzizirer::setSharedDelegate(delegate);
            auto data = DataAccess::init();
            (void)bench::seedLedgerAccounts(*data);
            data.reset();
            delegate->deactiveCoreDataStack();
            ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        }
        fill(transactions);
        // The first open after the bulk insert checks the file and makes the planner's statistics;
        // the starts measured are the ones after it.
        openStack()->deactiveCoreDataStack();
    }

    ~StoreHome() { std::filesystem::remove_all(m_home); }

    void use() const
    {
        setenv("ULVENKA_HOME", m_home.c_str(), 1);
        ns::UserDefaults::resetStandardUserDefaults();
    }

    [[nodiscard]] std::string storePath() const { return m_home + "/Library/Zodozozo.sqlite"; }

    static std::shared_ptr<ZerozaviVarIzizirer> openStack()
    {
        auto delegate = ZerozaviVarIzizirer::create();
        if (!delegate->managedObjectContext() || !delegate->persistentStoreCoordinator()->hasPersistentStore())
            std::abort();
        return delegate;
    }

private:
    void fill(int transactions) const
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(storePath().c_str(), &db) != SQLITE_OK)
            std::abort();
        auto accounts = keys(db, "SELECT Z_PK FROM KxAccount ORDER BY Z_PK");
        auto categories = keys(db, "SELECT Z_PK FROM ExpenseCategory WHERE parentCategory IS NOT NULL ORDER BY Z_PK");
        exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Expense (amount, title, date, fromAccount, category) VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert,
            nullptr);
        const char* titles[] = { "Matbutik", "Bensin", "Hyra", "Kaffe", "Lunch", "Apotek", "Hemmat", "Kläder", "Biljett", "Elräkning" };
        for (int i = 0; i < transactions; ++i) {
            std::string title = std::string(titles[(i * 7) % 10]) + " " + std::to_string(i % 211);
            sqlite3_bind_double(insert, 1, 5.0 + (i * 37) % 4000 / 3.0);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, kFirstDate + kTenYears * i / transactions);
            sqlite3_bind_int64(insert, 4, accounts[static_cast<std::size_t>(i) % accounts.size()]);
            sqlite3_bind_int64(insert, 5, categories[static_cast<std::size_t>(i) % categories.size()]);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "UPDATE Z_PRIMARYKEY SET Z_MAX = (SELECT max(Z_PK) FROM Expense) WHERE Z_ENT = 'Expense'");
        exec(db, "COMMIT");
        sqlite3_close(db);
    }

    std::string m_home;
};

std::map<int, std::unique_ptr<StoreHome>>& homes()
{
    static std::map<int, std::unique_ptr<StoreHome>> s_homes;
    return s_homes;
}

StoreHome& home(int transactions)
{
    auto& slot = homes()[transactions];
    if (!slot)
        slot = std::make_unique<StoreHome>(transactions);
    slot->use();
    return *slot;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void openTheStack(benchmark::State& state, bool afterCrash)
{
    auto& store = home(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (afterCrash)
            std::filesystem::remove(store.storePath() + cd::kClosedMarkerSuffix);
        auto start = Clock::now();
        auto delegate = StoreHome::openStack();
        state.SetIterationTime(seconds(start));
        delegate->deactiveCoreDataStack();
    }
}

void BM_OpenStackAfterCleanClose(benchmark::State& state) { openTheStack(state, false); }
BENCHMARK(BM_OpenStackAfterCleanClose)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenStackAfterCrash(benchmark::State& state) { openTheStack(state, true); }
BENCHMARK(BM_OpenStackAfterCrash)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void openBySqlite3(benchmark::State& state, bool quickCheck)
{
    auto& store = home(static_cast<int>(state.range(0)));
    const auto path = store.storePath();
    for (auto _ : state) {
        auto start = Clock::now();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        exec(db, "PRAGMA journal_mode = WAL");
        if (quickCheck)
            exec(db, "PRAGMA quick_check");
        auto metadata = keys(db, "SELECT length(Z_VALUE) FROM Z_METADATA");
        benchmark::DoNotOptimize(metadata);
        state.SetIterationTime(seconds(start));
        sqlite3_close(db);
    }
}

void BM_Sqlite3Open(benchmark::State& state) { openBySqlite3(state, false); }
BENCHMARK(BM_Sqlite3Open)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Sqlite3OpenWithQuickCheck(benchmark::State& state) { openBySqlite3(state, true); }
BENCHMARK(BM_Sqlite3OpenWithQuickCheck)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    setenv("TZ", "Europe/Stockholm", 1);
    setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The stores go before the platform's own statics.
    homes().clear();
    return 0;
}
