// bench-libs: report overview uikit graphics data coredata foundation PkgConfig::SQLITE3
//
// The trend report's data on a store of 100,000 transactions over ten years (2016-2025), five
// accounts (all selected) and the default categories: the period list of 120 months with
// "rolloverBalance" off and on, beside one hand-written sqlite3 statement giving the same monthly
// sums of the same file (plus the running balance in a loop), and one column tap (the month and
// the one before completed, category breakdown included) with rollover off and on. Then the
// screen: from start to the first drawn chart of 120 months, one frame of the strip while it
// scrolls, and the memory an open report adds.

#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/Period.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/UserDefaults.h>
#include <graphics/ImageContext.h>
#include <report/ReportData.h>
#include <report/ReportViewController.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/Window.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kTransactions = 100000;
using bench::day;

// The titles this program's store has always had, so that its figures compare with earlier ones.
std::string rowTitle(int i) { return "Rad " + std::to_string(i % 211); }

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::vector<std::shared_ptr<KxAccount>> accounts;

    Fixture()
    {
        home = bench::makeHome("report");

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
        accounts = bench::makeLedgerStore(*data, kTransactions, { .title = rowTitle });
    }

    ~Fixture()
    {
        data.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        std::filesystem::remove_all(home);
    }
};

std::unique_ptr<Fixture> g_fixture;

void setRollover(benchmark::State& state) { CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(state.range(0) != 0)); }

// The report's period list: 120 months with the selected accounts' totals.
void BM_ReportPeriodList(benchmark::State& state)
{
    setRollover(state);
    std::size_t count = 0;
    for (auto _ : state) {
        auto periods = report::collectPeriods(*g_fixture->data);
        count = periods ? periods->size() : 0;
        benchmark::DoNotOptimize(periods);
    }
    state.counters["periods"] = static_cast<double>(count);
}
BENCHMARK(BM_ReportPeriodList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same monthly sums from one statement: first and last date, each transaction of the selected
// accounts placed in its calendar month, expenses and income summed per month; with rollover the
// running balance in a loop.
void BM_ReportPeriodListHandWritten(benchmark::State& state)
{
    const bool rollover = state.range(0) != 0;
    std::string accounts;
    for (const auto& account : g_fixture->accounts)
        accounts += (accounts.empty() ? "" : ", ") + std::to_string(account->objectID().primaryKey());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((g_fixture->home + "/Library/Zodozozo.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    // Dates are seconds since 2001-01-01 UTC; the months are those of Stockholm's local time.
    const std::string sql = "SELECT strftime('%Y-%m', e.date + 978307200, 'unixepoch', 'localtime') AS m, "
                            "TOTAL(CASE WHEN c.categoryType = 0 OR c.categoryType IS NULL THEN e.amount END), "
                            "TOTAL(CASE WHEN c.categoryType = 1 THEN e.amount END), COUNT(*) "
                            "FROM Expense e LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category "
                            "WHERE e.fromAccount IN ("
        + accounts + ") OR e.toAccount IN (" + accounts + ") GROUP BY m ORDER BY m";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        std::abort();
    std::size_t count = 0;
    for (auto _ : state) {
        struct Month {
            double expenses, income, balance;
            int count;
        };
        std::vector<Month> months;
        double running = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Month month { sqlite3_column_double(statement, 1), sqlite3_column_double(statement, 2), 0, sqlite3_column_int(statement, 3) };
            running = rollover ? running + month.income - month.expenses : month.income - month.expenses;
            month.balance = running;
            months.push_back(month);
        }
        sqlite3_reset(statement);
        count = months.size();
        benchmark::DoNotOptimize(months);
    }
    state.counters["periods"] = static_cast<double>(count);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_ReportPeriodListHandWritten)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One column tap: a month in the middle and the one before, completed with their breakdown.
void BM_ReportColumnTap(benchmark::State& state)
{
    setRollover(state);
    auto periods = *report::collectPeriods(*g_fixture->data);
    auto request = *report::detailRequest(periods, 60);
    for (auto _ : state) {
        auto result = report::computeDetail(*g_fixture->data, request);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReportColumnTap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The report as the shell opens it: its view in the window, turned, loading on its worker.
struct OpenReport {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ReportViewController> report;

    OpenReport(const OpenReport&) = delete;
    OpenReport& operator=(const OpenReport&) = delete;
    OpenReport()
    {
        window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        report = ReportViewController::create();
        window->addSubview(report->view());
        report->start(4);
        if (!ns::RunLoop::main().runUntil([this] { return !report->arrPeriods().empty(); }, 60))
            std::abort();
    }

    ~OpenReport()
    {
        report->stop();
        report->view()->removeFromSuperview();
        report.reset();
        window.reset();
        ns::RunLoop::main().runPending();
    }
};

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// From start: to the first frame that shows the chart (the periods loaded on the worker, the chart
// built, its fade run to the end in virtual time, one frame composed at scale 2).
void BM_ReportStartToFirstChart(benchmark::State& state)
{
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(false));
    ns::Clock::useVirtual(day(2026, 1, 15).timeIntervalSinceReferenceDate());
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    std::size_t columns = 0;
    for (auto _ : state) {
        std::optional<OpenReport> open;
        open.emplace();
        ns::RunLoop::main().advanceBy(0.5);
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        columns = open->report->arrPeriods().size();
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
    imageContext->end();
    ns::Clock::useReal();
    state.counters["columns"] = static_cast<double>(columns);
}

// One frame of the 120-month strip while it scrolls: the strip moved by 13 points, composed.
void BM_ReportScrollingFrame(benchmark::State& state)
{
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(false));
    ns::Clock::useVirtual(day(2026, 1, 15).timeIntervalSinceReferenceDate());
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    const double before = residentMiB();
    {
        OpenReport open;
        ns::RunLoop::main().advanceBy(0.5);
        auto& application = ui::Application::sharedApplication();
        application.renderFrame(imageContext->context());
        auto strip = open.report->periodContainer();
        const double end = strip->contentSize().width - strip->bounds().width();
        double x = 0;
        for (auto _ : state) {
            x = x + 13 > end ? 0 : x + 13;
            strip->setContentOffset({ x, 0 });
            application.renderFrame(imageContext->context());
            benchmark::ClobberMemory();
        }
        // Once every part of the strip has been shown, the memory the open report holds.
        for (double at = 0; at <= end; at += 240) {
            strip->setContentOffset({ at, 0 });
            application.renderFrame(imageContext->context());
        }
        state.counters["added_MiB"] = residentMiB() - before;
    }
    imageContext->end();
    ns::Clock::useReal();
}

BENCHMARK(BM_ReportStartToFirstChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportScrollingFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
