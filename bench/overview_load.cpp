// bench-libs: overview shell data coredata uikit graphics foundation PkgConfig::SQLITE3
//
// The overview's load on the store of bench_data_queries (100,000 transactions over 2016-2025,
// five accounts, all selected, the default categories): from the debounced load firing
// (OverviewViewController::updatePeriodProcess, what the debounce runs) to both answers (the
// header's totals and the chart's categories) applied on the main queue, for June 2024 and for
// 2024, with rollover off and on. The two loads run as the screen runs them: two jobs on the
// global high-priority queue, each with its own worker context, answering on the main queue.
//
// Beside it, hand-written sqlite3 asking the same of the same file in the same run: the period's
// sums by category type booked on the accounts and the transfers into them, the initial
// balances and the sums up to the period's end when rolling over, and the expenses by top-level
// category, with statements prepared once.

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/UserDefaults.h>
#include <overview/OverviewViewController.h>
#include <overview/PeriodSegmentedControl.h>
#include <uikit/NavigationController.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

#include "BenchClock.h"
#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kTransactions = 100000;
// A bound on one wait for the answers (real seconds): a load that never answers fails the run
// instead of hanging it.
constexpr double kAnswerBoundSeconds = 30.0;

using bench::day;

struct Fixture {
    std::string home;
    std::string storePath;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OverviewViewController> overview;
    std::shared_ptr<ui::NavigationController> navigation;

    Fixture()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        home = bench::makeHome("overview");
        CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", 1);
        // Today is in June 2024: the overview opens on June 2024, its year on 2024.
        ns::Clock::useVirtual(day(2024, 6, 15, 12).timeIntervalSinceReferenceDate());

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        bench::makeLedgerStore(*DataAccess::init(), kTransactions);
        storePath = home + "/Library/Zodozozo.sqlite";

        window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        overview = OverviewViewController::create();
        navigation = ui::NavigationController::create(overview);
        ui::ViewController::setRootViewController(*window, navigation);
        ns::RunLoop::main().runPending();
        settle();
    }

    ~Fixture()
    {
        (void)answered();
        overview.reset();
        navigation.reset();
        window.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ns::Clock::useReal();
        std::filesystem::remove_all(home);
    }

    // Waits until the loads' work is over (the count of background work every waiter shares),
    // then applies the answers they posted.
    static bool answered()
    {
        if (!ns::RunLoop::main().runUntil([] { return ns::BackgroundTask::runningCount() == 0; }, kAnswerBoundSeconds))
            return false;
        ns::RunLoop::main().runPending();
        return true;
    }

    // Lets a pending debounce fire, waits for its answers and lets the header's fades finish,
    // so that every measured load starts from a screen at rest.
    void settle()
    {
        ns::RunLoop::main().advanceBy(0.3);
        if (!answered())
            std::abort();
        ns::RunLoop::main().advanceBy(2.0);
    }

    // Shows the month (segment 1) or the year (segment 2) that holds today.
    void showPeriod(int segment)
    {
        if (overview->currentSegment() != segment) {
            overview->periodSelector()->setSelectedSegmentIndex(segment);
            overview->changePeriod(overview->periodSelector().get());
            settle();
        }
    }
};

std::unique_ptr<Fixture> g_fixture;

// Argument 0: 1 month, 2 year; argument 1: rollover. The counter process_ms is the processor
// time of all threads per load.
void BM_OverviewLoad(benchmark::State& state)
{
    auto& f = *g_fixture;
    const int segment = static_cast<int>(state.range(0));
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(state.range(1) != 0));
    f.showPeriod(segment);
    double process = 0;
    for (auto _ : state) {
        const double start = bench::processSeconds();
        f.overview->updatePeriodProcess();
        if (!Fixture::answered()) {
            state.SkipWithError("the answers never came");
            break;
        }
        process += bench::processSeconds() - start;
        state.PauseTiming();
        f.settle();
        state.ResumeTiming();
    }
    state.counters["process_ms"] = benchmark::Counter(process * 1e3 / static_cast<double>(state.iterations()));
    state.SetLabel(std::string(segment == 1 ? "June 2024" : "2024") + (state.range(1) ? ", rollover" : ""));
}
BENCHMARK(BM_OverviewLoad)->Args({ 1, 0 })->Args({ 2, 0 })->Args({ 1, 1 })->Args({ 2, 1 })->Unit(benchmark::kMillisecond);

// --- beside hand-written sqlite3 ---

struct HandWritten {
    sqlite3* db { nullptr };
    sqlite3_stmt* bookedByType { nullptr };
    sqlite3_stmt* transfersIn { nullptr };
    sqlite3_stmt* initialBalances { nullptr };
    sqlite3_stmt* byParent { nullptr };

    explicit HandWritten(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            std::abort();
        std::string accounts;
        sqlite3_stmt* select = prepare("SELECT Z_PK FROM KxAccount");
        while (sqlite3_step(select) == SQLITE_ROW)
            accounts += (accounts.empty() ? "" : ",") + std::to_string(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
        const std::string in = "(" + accounts + ")";
        bookedByType = prepare("SELECT c.categoryType, TOTAL(e.amount) FROM Expense e LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category "
                               "WHERE e.date >= ?1 AND e.date <= ?2 AND e.fromAccount IN "
            + in + " GROUP BY c.categoryType");
        transfersIn = prepare("SELECT TOTAL(e.amount) FROM Expense e JOIN ExpenseCategory c ON c.Z_PK = e.category "
                              "WHERE e.date >= ?1 AND e.date <= ?2 AND e.toAccount IN "
            + in + " AND c.categoryType = 2");
        initialBalances = prepare("SELECT TOTAL(initialBalance) FROM KxAccount WHERE Z_PK IN " + in);
        byParent = prepare("SELECT p.Z_PK, TOTAL(e.amount) FROM Expense e JOIN ExpenseCategory c ON c.Z_PK = e.category "
                           "JOIN ExpenseCategory p ON p.Z_PK = c.parentCategory WHERE e.date >= ?1 AND e.date <= ?2 "
                           "AND (e.fromAccount IN "
            + in + " OR e.toAccount IN " + in + ") AND c.categoryType = 0 GROUP BY p.Z_PK");
    }
    ~HandWritten()
    {
        for (auto* statement : { bookedByType, transfersIn, initialBalances, byParent })
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        return statement;
    }

    static void bind(sqlite3_stmt* statement, double from, double to)
    {
        sqlite3_reset(statement);
        sqlite3_bind_double(statement, 1, from);
        sqlite3_bind_double(statement, 2, to);
    }

    struct Booked {
        double income { 0 };
        double expense { 0 };
        double transfersOut { 0 };
        double transfersIn { 0 };
    };
    Booked booked(double from, double to)
    {
        Booked sums;
        bind(bookedByType, from, to);
        while (sqlite3_step(bookedByType) == SQLITE_ROW) {
            const double total = sqlite3_column_double(bookedByType, 1);
            switch (sqlite3_column_type(bookedByType, 0) == SQLITE_NULL ? 0 : sqlite3_column_int(bookedByType, 0)) {
            case 1:
                sums.income += total;
                break;
            case 2:
                sums.transfersOut += total;
                break;
            default:
                sums.expense += total;
                break;
            }
        }
        bind(transfersIn, from, to);
        if (sqlite3_step(transfersIn) == SQLITE_ROW)
            sums.transfersIn = sqlite3_column_double(transfersIn, 0);
        return sums;
    }

    // The header's three totals and the chart's rows, as the overview shows them.
    std::pair<double, std::map<std::int64_t, double>> answer(double from, double to, bool rollover)
    {
        const Booked period = booked(from, to);
        double balance = period.income - period.expense + period.transfersIn - period.transfersOut;
        if (rollover) {
            const Booked all = booked(-1e12, to);
            sqlite3_reset(initialBalances);
            const double initial = sqlite3_step(initialBalances) == SQLITE_ROW ? sqlite3_column_double(initialBalances, 0) : 0;
            balance = initial + all.income - all.expense + all.transfersIn - all.transfersOut;
        }
        std::map<std::int64_t, double> chart;
        bind(byParent, from, to);
        while (sqlite3_step(byParent) == SQLITE_ROW)
            chart[sqlite3_column_int64(byParent, 0)] = sqlite3_column_double(byParent, 1);
        return { balance, chart };
    }
};

void BM_OverviewLoadHandWritten(benchmark::State& state)
{
    HandWritten hand(g_fixture->storePath);
    const bool year = state.range(0) == 2;
    const bool rollover = state.range(1) != 0;
    const double from = (year ? day(2024, 1, 1) : day(2024, 6, 1)).timeIntervalSinceReferenceDate();
    const double to = (year ? day(2024, 12, 31, 23, 59, 59) : day(2024, 6, 30, 23, 59, 59)).timeIntervalSinceReferenceDate();
    for (auto _ : state)
        benchmark::DoNotOptimize(hand.answer(from, to, rollover));
    state.SetLabel(std::string(year ? "2024" : "June 2024") + (rollover ? ", rollover" : ""));
}
BENCHMARK(BM_OverviewLoadHandWritten)->Args({ 1, 0 })->Args({ 2, 0 })->Args({ 1, 1 })->Args({ 2, 1 })->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
