// bench-libs: data coredata foundation PkgConfig::SQLITE3
//
// The whole process for one answer: start, open the store of 100,000 transactions, answer one
// month's expense and income totals of the selected accounts (the overview's header), exit. Run
// as `bench_month_totals --answer HOME` it is that process and prints the two totals; run
// without arguments it makes the store and times that process, started afresh each time, beside
// the sqlite3 shell answering the same two sums from the same file. ULVENKA_BENCH_KEEP=1 keeps
// the home folder (its path goes to stderr).

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>

#include "BenchDates.h"
#include "BenchLedgerStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kTransactions = 100000;
constexpr int kAccounts = bench::kLedgerAccounts;

using bench::day;

// June 2024 in Stockholm: computed after the environment is pinned, never at static
// initialisation (which would read whatever time zone the shell had).
ns::Date monthFrom() { return day(2024, 6, 1); }
ns::Date monthTo() { return day(2024, 6, 30, 23, 59, 59); }

void pinEnvironment(const std::string& home)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    setenv("TZ", "Europe/Stockholm", 1);
    setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
    setenv("ULVENKA_HOME", home.c_str(), 1);
}

// The measured process.
int answer(const std::string& home)
{
    pinEnvironment(home);
    auto delegate = ZerozaviVarIzizirer::create();
    ZerozaviVarIzizirer::setSharedDelegate(delegate);
    double expenses = 0, income = 0;
    {
        auto data = DataAccess::init();
        auto accounts = data->getSelectedAccounts().value_or(std::vector<std::shared_ptr<KxAccount>> {});
        expenses = data->getTotals(accounts, true, DataAccess::kExpenses, nullptr, monthFrom(), monthTo());
        income = data->getTotals(accounts, true, DataAccess::kIncome, nullptr, monthFrom(), monthTo());
    }
    delegate->deactiveCoreDataStack();
    ZerozaviVarIzizirer::setSharedDelegate(nullptr);
    std::printf("%.2f %.2f\n", expenses, income);
    return 0;
}

void check(int status, sqlite3* db)
{
    if (status != SQLITE_OK && status != SQLITE_DONE) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The store as the application makes it (accounts, categories), then 100,000 transactions over
// ten years written with one statement per row in one transaction.
struct Store {
    std::string home;
    std::string path;
    std::string shellQuery;

    Store()
    {
        home = (std::filesystem::temp_directory_path() / ("ulvenka-bench-month-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        pinEnvironment(home);
        ns::UserDefaults::resetStandardUserDefaults();
        auto delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        {
            auto data = DataAccess::init();
            data->setSelectedAccounts(bench::seedLedgerAccounts(*data));
        }
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        path = home + "/Library/Zodozozo.sqlite";
        fill();
        // The two sums the data layer asks for, as the sqlite3 shell would be given them.
        std::string from = std::to_string(monthFrom().timeIntervalSinceReferenceDate());
        std::string to = std::to_string(monthTo().timeIntervalSinceReferenceDate());
        std::string sum = "SELECT TOTAL(t0.amount) FROM Expense t0 LEFT JOIN ExpenseCategory t1 ON t1.Z_PK = t0.category "
                          "WHERE t0.date >= "
            + from + " AND t0.date <= " + to + " AND t0.fromAccount IN (1, 2, 3, 4, 5) AND ";
        shellQuery = sum + "(t1.categoryType = 0 OR t1.categoryType IS NULL); " + sum + "t1.categoryType = 1;";
    }
    ~Store()
    {
        if (std::getenv("ULVENKA_BENCH_KEEP"))
            std::fprintf(stderr, "home kept: %s\n", home.c_str());
        else
            std::filesystem::remove_all(home);
    }

    void fill()
    {
        sqlite3* db = nullptr;
        check(sqlite3_open(path.c_str(), &db), db);
        std::vector<std::int64_t> categories;
        sqlite3_stmt* select = nullptr;
        check(
            sqlite3_prepare_v2(db, "SELECT Z_PK FROM ExpenseCategory WHERE parentCategory IS NOT NULL ORDER BY Z_PK", -1, &select, nullptr),
            db);
        while (sqlite3_step(select) == SQLITE_ROW)
            categories.push_back(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
        const auto transfer = [&] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT Z_PK FROM ExpenseCategory WHERE categoryType = 2", -1, &statement, nullptr);
            sqlite3_step(statement);
            auto key = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
            return key;
        }();
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db,
                  "INSERT INTO Expense (Z_PK, title, amount, date, fromAccount, toAccount, category) VALUES (?, ?, ?, ?, ?, ?, ?)", -1,
                  &insert, nullptr),
            db);
        const auto calendar = ns::Calendar::gregorian();
        const ns::Date first = day(2016, 1, 1);
        const int days = 3653;
        for (int i = 0; i < kTransactions; ++i) {
            sqlite3_bind_int64(insert, 1, i + 1);
            std::string title = "Köp " + std::to_string(i % 211);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, 5.0 + (i * 37) % 4000 / 3.0);
            // Midnight of the day, as the application stores dates.
            auto date
                = calendar.dateByAddingUnit(ns::CalendarUnit::Day, static_cast<int>(static_cast<long>(i) * days / kTransactions), first);
            sqlite3_bind_double(insert, 4, date->timeIntervalSinceReferenceDate());
            sqlite3_bind_int64(insert, 5, i % kAccounts + 1);
            if (i % 31 == 0) {
                sqlite3_bind_int64(insert, 6, (i + 1) % kAccounts + 1);
                sqlite3_bind_int64(insert, 7, transfer);
            } else {
                sqlite3_bind_null(insert, 6);
                sqlite3_bind_int64(insert, 7, categories[static_cast<std::size_t>(i) % categories.size()]);
            }
            check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENT, Z_MAX) VALUES ('Expense', 100000); COMMIT", nullptr, nullptr,
                  nullptr),
            db);
        sqlite3_close(db);
    }
};

std::unique_ptr<Store> g_store;

// Starts a process and waits for it; its output goes to `output` when given, else nowhere.
void run(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        if (output)
            output->append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
}

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void BM_MonthTotalsProcess(benchmark::State& state)
{
    const std::vector<std::string> command { self(), "--answer", g_store->home };
    for (auto _ : state)
        run(command);
}
BENCHMARK(BM_MonthTotalsProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthTotalsSqlite3Shell(benchmark::State& state)
{
    const std::vector<std::string> command { "sqlite3", g_store->path, g_store->shellQuery };
    for (auto _ : state)
        run(command);
}
BENCHMARK(BM_MonthTotalsSqlite3Shell)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--answer") == 0)
        return answer(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_store = std::make_unique<Store>();
    // Both must give the same two sums, or the comparison means nothing.
    std::string ours, theirs;
    run({ self(), "--answer", g_store->home }, &ours);
    run({ "sqlite3", g_store->path, g_store->shellQuery }, &theirs);
    auto numbers = [](const std::string& text) {
        std::vector<double> values;
        const char* cursor = text.c_str();
        char* end = nullptr;
        for (double value = std::strtod(cursor, &end); end != cursor; value = std::strtod(cursor, &end)) {
            values.push_back(value);
            cursor = end;
        }
        return values;
    };
    auto a = numbers(ours), b = numbers(theirs);
    if (a.size() != 2 || b.size() != 2 || std::abs(a[0] - b[0]) > 0.01 || std::abs(a[1] - b[1]) > 0.01) {
        std::fprintf(stderr, "the answers differ:\n%s%s", ours.c_str(), theirs.c_str());
        return 1;
    }
    std::fprintf(stderr, "expenses %.2f, income %.2f\n", a[0], a[1]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store.reset();
    return 0;
}
