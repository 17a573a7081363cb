// bench-libs: data coredata foundation PkgConfig::SQLITE3
//
// The settings' reset of every transaction (DataAccess::clearAllTransactions) on stores of
// 100,000 and 1,000,000 transactions (the ledger of BenchLedgerStore.h, five accounts, a monthly
// rule, ten transactions under a label; the 1,000,000 store is ten of every transaction of the
// 100,000 one), each run on a fresh copy of the store:
//  - BM_Reset: the reset as the application runs it, on a worker context of its own in a task;
//  - BM_ResetHandWritten: the floor, hand-written set-wise sqlite3 on the same schema leaving the
//    same store (the totals emptied with their delete trigger set aside, the label joins, the
//    extra fields' references, the transactions, the rules; one transaction);
//  - BM_ResetPeakResident: each of the two alone in a process of its own (this program run
//    again), its peak resident size (VmHWM);
//  - BM_QuitDuringReset: the quit's sequence (cancel every task, wait at most 5 s, close the
//    store) 2, 4, 6, 8 and 12 s into a reset of the 1,000,000 store, timed from the quit to the store
//    closed; the store afterwards holds every transaction or none, and passes its check.
// The 1,000,000 cases take minutes and run only when asked (--benchmark_filter=.../1000).

#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"
#include "BenchSQL.h"
#include "BenchStack.h"

#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kTransactions = 100000;
// Benchmark arguments: the store's size in thousands of transactions.
constexpr std::int64_t kHundredThousand = 100;
constexpr std::int64_t kMillion = 1000;

using bench::exec;
using bench::openHandWritten;
using bench::queryInteger;
using bench::removeStoreFiles;

struct Fixture {
    std::string home;
    std::string hundredThousand;
    std::string million;

    Fixture()
    {
        home = bench::makeHome("reset");
        {
            auto delegate = ZerozaviVarIzizirer::create();
            ZerozaviVarIzizirer::setSharedDelegate(delegate);
            auto data = DataAccess::init();
            const auto accounts = bench::makeLedgerStore(*data, kTransactions);
            auto food = data->getParentCategories(false).value().front()->subCategories().front();
            if (!data->addRecurringTransaction("Hyra", 9000.0, food, bench::day(2016, 1, 25), std::nullopt, 1, 8, 25, accounts.front(),
                    nullptr))
                std::abort();
            auto context = data->managedObjectContext();
            auto label = context->insertNewObjectForEntityForName("ExpenseLabel");
            label->setValue(ns::Value("Semester"), "title");
            cd::FetchRequest request(Expense::kEntityName);
            request.setFetchLimit(10);
            const auto labelled = context->executeFetchRequest(request).value();
            for (const auto& expense : labelled)
                expense->addObject("labels", label);
            if (!context->save().ok())
                std::abort();
            data.reset();
            delegate->deactiveCoreDataStack();
            ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        }
        std::filesystem::create_directories(home + "/bench");
        hundredThousand = home + "/bench/hundred-thousand.sqlite";
        auto* db = openHandWritten(home + "/Library/Zodozozo.sqlite");
        exec(db, "VACUUM INTO '" + hundredThousand + "'");
        sqlite3_close(db);
    }

    ~Fixture()
    {
        if (std::getenv("ULVENKA_BENCH_KEEP"))
            std::fprintf(stderr, "stores kept in %s/bench\n", home.c_str());
        else
            std::filesystem::remove_all(home);
    }

    // The template of that size; the 1,000,000 one is made on first use.
    const std::string& templateOf(std::int64_t size)
    {
        if (size != kMillion)
            return hundredThousand;
        if (million.empty()) {
            million = home + "/bench/million.sqlite";
            std::filesystem::copy_file(hundredThousand, million);
            bench::multiplyTransactions(million);
        }
        return million;
    }

    // A fresh copy of the template of that size.
    std::string freshCopy(std::int64_t size)
    {
        auto path = home + "/bench/reset.sqlite";
        removeStoreFiles(path);
        std::filesystem::copy_file(templateOf(size), path);
        return path;
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() { return *g_fixture; }

// The reset as the settings screen runs it: a task with a worker context of its own.
void startReset(bench::Stack& stack, bool& cleared)
{
    ns::BackgroundTask::run("ProgressTask", [&stack, &cleared] {
        auto context = stack.newContext();
        cleared = DataAccess::initWithManagedObjectContext(context)->clearAllTransactions();
    });
}

// The same end by hand: one transaction of set-wise statements on the same schema.
void resetByHand(sqlite3* db)
{
    static const auto labels = bench::Stack::model()->entityNamed("Expense")->relationshipNamed("labels")->joinTable;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'totals_v1_expense_delete'", -1, &select,
        nullptr);
    if (sqlite3_step(select) != SQLITE_ROW)
        std::abort();
    const std::string trigger = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    sqlite3_finalize(select);
    exec(db,
        "BEGIN IMMEDIATE; DELETE FROM totals_v1; DROP TRIGGER totals_v1_expense_delete; DELETE FROM \"" + labels
            + "\"; UPDATE ExpenseField SET expense = NULL WHERE expense IS NOT NULL; DELETE FROM Expense; DELETE FROM RecurringEvent; "
            + trigger + "; COMMIT");
}

void BM_Reset(benchmark::State& state)
{
    const auto size = state.range(0);
    std::int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = fixture().freshCopy(size);
        {
            bench::Stack stack(path);
            deleted = static_cast<std::int64_t>(stack.context->countForFetchRequest(cd::FetchRequest(Expense::kEntityName)).value());
            bool cleared = false;
            state.ResumeTiming();
            startReset(stack, cleared);
            if (!ns::BackgroundTask::waitForAll(3600) || !cleared)
                state.SkipWithError("the reset failed");
            state.PauseTiming();
            if (stack.context->countForFetchRequest(cd::FetchRequest(Expense::kEntityName)).value() != 0)
                state.SkipWithError("transactions are left");
        }
        ns::RunLoop::main().discardPendingWork();
        state.ResumeTiming();
    }
    state.counters["transactions"] = static_cast<double>(deleted);
}
BENCHMARK(BM_Reset)->Arg(kHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Reset)->Arg(kMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ResetHandWritten(benchmark::State& state)
{
    const auto size = state.range(0);
    std::int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = fixture().freshCopy(size);
        auto* db = openHandWritten(path);
        deleted = queryInteger(db, "SELECT COUNT(*) FROM Expense");
        state.ResumeTiming();
        resetByHand(db);
        state.PauseTiming();
        if (queryInteger(db, "SELECT COUNT(*) FROM Expense") != 0)
            state.SkipWithError("transactions are left");
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["transactions"] = static_cast<double>(deleted);
}
BENCHMARK(BM_ResetHandWritten)->Arg(kHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ResetHandWritten)->Arg(kMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- one reset in a process of its own ---

constexpr const char* kChildReset = "--reset-in-this-process";
constexpr const char* kChildFloor = "--reset-by-hand-in-this-process";

// The peak resident size of this process so far, in KiB (VmHWM: of this program image only, where
// getrusage would count the parent's peak that fork handed down).
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// What the child runs: the store opened, the reset, the store closed; then its peak on stdout.
int resetInThisProcess(const std::string& mode, const std::string& path)
{
    ns::Thread::markMainThread();
    bool done = true;
    if (mode == kChildFloor) {
        auto* db = openHandWritten(path);
        resetByHand(db);
        sqlite3_close(db);
    } else {
        bench::Stack stack(path);
        bool cleared = false;
        startReset(stack, cleared);
        done = ns::BackgroundTask::waitForAll(3600) && cleared;
    }
    std::printf("%ld\n", peakResidentKiB());
    return done ? 0 : 1;
}

// Argument 0: the store's size; argument 1: 1 for the hand-written floor.
void BM_ResetPeakResident(benchmark::State& state)
{
    const auto size = state.range(0);
    const bool byHand = state.range(1) != 0;
    const auto program = std::filesystem::read_symlink("/proc/self/exe").string();
    long peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = fixture().freshCopy(size);
        state.ResumeTiming();
        auto* child = popen(("'" + program + "' " + (byHand ? kChildFloor : kChildReset) + " '" + path + "'").c_str(), "r");
        if (!child || std::fscanf(child, "%ld", &peakKiB) != 1 || pclose(child) != 0)
            state.SkipWithError("the reset's process failed");
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.SetLabel(byHand ? "hand-written" : "the application's reset");
}
BENCHMARK(BM_ResetPeakResident)
    ->Args({ kHundredThousand, 0 })
    ->Args({ kHundredThousand, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ResetPeakResident)->Args({ kMillion, 0 })->Args({ kMillion, 1 })->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- a quit during the reset ---

// Argument: seconds into the reset of the 1,000,000 store. The time measured is the quit's:
// from the cancel to the store closed (the application's bound: 5 s).
void BM_QuitDuringReset(benchmark::State& state)
{
    const auto seconds = state.range(0);
    bool finishedFirst = false;
    bool whole = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = fixture().freshCopy(kMillion);
        const auto before = [&] {
            auto* db = openHandWritten(path);
            auto count = queryInteger(db, "SELECT COUNT(*) FROM Expense");
            sqlite3_close(db);
            return count;
        }();
        {
            auto stack = std::make_unique<bench::Stack>(path);
            bool cleared = false;
            startReset(*stack, cleared);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            finishedFirst = ns::BackgroundTask::waitForAll(0);
            state.ResumeTiming();
            // The quit, as ui::Application::terminate runs it, then the store closed.
            ns::BackgroundTask::cancelAll();
            const bool ended = ns::BackgroundTask::waitForAll(5);
            stack.reset();
            state.PauseTiming();
            if (!ended)
                state.SkipWithError("the reset outlived the quit's bound");
            ns::BackgroundTask::reopen();
        }
        ns::RunLoop::main().discardPendingWork();
        auto* db = openHandWritten(path);
        const auto after = queryInteger(db, "SELECT COUNT(*) FROM Expense");
        const auto totals = queryInteger(db, "SELECT COUNT(*) FROM totals_v1 WHERE transactions <> 0");
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        const bool checked
            = sqlite3_step(check) == SQLITE_ROW && std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        sqlite3_finalize(check);
        sqlite3_close(db);
        whole = checked && ((after == before && totals > 0) || (after == 0 && totals == 0));
        if (!whole)
            state.SkipWithError("the store is not whole after the quit");
        state.ResumeTiming();
    }
    state.counters["reset_done_before_quit"] = finishedFirst ? 1 : 0;
    state.counters["store_whole"] = whole ? 1 : 0;
}
BENCHMARK(BM_QuitDuringReset)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::string(argv[1]) == kChildReset || std::string(argv[1]) == kChildFloor))
        return resetInThisProcess(argv[1], argv[2]);
    return bench::runWithFixture(argc, argv, g_fixture);
}
