// bench-libs: lists entry shell data coredata uikit graphics foundation PkgConfig::SQLITE3
//
// The transaction list and the recurring list on the store of bench_data_queries (100,000
// transactions over 2016-2025, about 830 a month, five accounts, the default categories; or
// ULVENKA_BENCH_TRANSACTIONS of them). The program holds no object of the store itself, so
// the screens read what they read as in the application:
//  - a month step's data part (the fetch, the month sections and every section's sum), beside
//    hand-written sqlite3 reading the same rows with their category type and both accounts;
//  - a month step with the screen laid out and drawn once at scale 2;
//  - the list's update after a saved edit of a listed transaction;
//  - the search key to the results shown;
//  - deleting a rule that generated 3,653 transactions, "Radera" and "Nej", after ten months
//    were listed.

#include "BenchHome.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include <coredata/FetchedResultsController.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Calendar.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <foundation/UserDefaults.h>
#include <graphics/ImageContext.h>
#include <lists/ListingViewController.h>
#include <lists/RecurringEventsViewController.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

int transactionCount()
{
    const char* text = std::getenv("ULVENKA_BENCH_TRANSACTIONS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}

using bench::day;

// Months from today's accounting month back to June 2025 (the data end in December 2025).
int monthsBackToJune2025()
{
    auto calendar = ns::Calendar::gregorian();
    ns::Date now = ns::Date::now();
    int year = calendar.component(ns::CalendarUnit::Year, now);
    int month = calendar.component(ns::CalendarUnit::Month, now);
    return (year - 2025) * 12 + (month - 6);
}

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ListingViewController> list;

    Fixture()
    {
        home = bench::makeHome("lists");
        CommonTools::storeConfigurationIntegerValue("firstDayOfMonth", 1);

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
        // The objects the store was made with go with the returned accounts.
        (void)bench::makeLedgerStore(*data, transactionCount());

        window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }

    ~Fixture()
    {
        list.reset();
        window.reset();
        data.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        std::filesystem::remove_all(home);
    }

    // The transactions tab on screen, showing June 2025.
    ListingViewController& listing()
    {
        if (!list) {
            list = ListingViewController::create();
            ui::ViewController::setRootViewController(*window, list);
            window->layoutIfNeeded();
            for (int i = monthsBackToJune2025(); i > 0; --i)
                list->prevMonth();
        }
        return *list;
    }

    void drawFrame()
    {
        static auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
        window->layoutIfNeeded();
        ui::Application::sharedApplication().renderFrame(imageContext->context());
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() { return *g_fixture; }

// The data part of a step between June and May 2025: the new fetch, its sections and every sum.
void BM_MonthStepData(benchmark::State& state)
{
    auto& list = fixture().listing();
    bool back = true;
    std::size_t rows = 0;
    for (auto _ : state) {
        back ? list.prevMonth() : list.nextMonth();
        back = !back;
        const auto& controller = list.fetchedResultsController();
        double sums = 0;
        for (std::size_t s = 0; s < controller->sections().size(); ++s)
            sums += list.calcSubtotal(controller->objectsInSection(s));
        rows = controller->fetchedObjects().size();
        benchmark::DoNotOptimize(sums);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_MonthStepData)->Unit(benchmark::kMillisecond);

// The same step with the screen laid out and drawn once.
void BM_MonthStepDrawn(benchmark::State& state)
{
    auto& f = fixture();
    auto& list = f.listing();
    f.drawFrame();
    bool back = true;
    for (auto _ : state) {
        back ? list.prevMonth() : list.nextMonth();
        back = !back;
        f.drawFrame();
    }
}
BENCHMARK(BM_MonthStepDrawn)->Unit(benchmark::kMillisecond);

// Hand-written sqlite3 on the same store file: the rows of June 2025 of the selected accounts,
// newest first, with their category type and both accounts.
void BM_MonthHandWrittenSqlite(benchmark::State& state)
{
    auto& f = fixture();
    std::string path = f.home + "/Library/Zodozozo.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store");
        return;
    }
    sqlite3_stmt* select = nullptr;
    const char* sql = "SELECT e.Z_PK, e.title, e.amount, e.date, c.categoryType, e.fromAccount, e.toAccount FROM Expense e "
                      "LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category "
                      "WHERE e.date >= ?1 AND e.date <= ?2 AND (e.fromAccount IN (1, 2, 3, 4, 5) OR e.toAccount IN (1, 2, 3, 4, 5)) "
                      "ORDER BY e.date DESC";
    if (sqlite3_prepare_v2(db, sql, -1, &select, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    bool back = true;
    std::size_t rows = 0;
    for (auto _ : state) {
        ns::Date from = back ? day(2025, 5, 1) : day(2025, 6, 1);
        ns::Date to = (back ? day(2025, 6, 1) : day(2025, 7, 1)).addingTimeInterval(-1);
        back = !back;
        sqlite3_bind_double(select, 1, from.timeIntervalSinceReferenceDate());
        sqlite3_bind_double(select, 2, to.timeIntervalSinceReferenceDate());
        rows = 0;
        double sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            ++rows;
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            sum += sqlite3_column_double(select, 2) + sqlite3_column_double(select, 3) + sqlite3_column_int(select, 4)
                + sqlite3_column_int(select, 5) + sqlite3_column_int(select, 6);
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_finalize(select);
    sqlite3_close(db);
}
BENCHMARK(BM_MonthHandWrittenSqlite)->Unit(benchmark::kMillisecond);

// A listed transaction's amount edited and saved (as the form saves it): the save, the fetch's
// update and the list's reload, laid out and drawn.
void BM_SavedEditWhileListed(benchmark::State& state)
{
    auto& f = fixture();
    auto& list = f.listing();
    f.drawFrame();
    auto expense = std::dynamic_pointer_cast<Expense>(list.fetchedResultsController()->fetchedObjects().at(10));
    auto context = f.data->managedObjectContext();
    double amount = 100;
    for (auto _ : state) {
        amount = amount == 100 ? 101 : 100;
        expense->setAmount(amount);
        if (!context->save().ok())
            state.SkipWithError("save failed");
        f.drawFrame();
    }
}
BENCHMARK(BM_SavedEditWhileListed)->Unit(benchmark::kMillisecond);

// The search key pressed to the answer shown in the results table.
void BM_SearchKeyToResults(benchmark::State& state)
{
    auto& f = fixture();
    auto& list = f.listing();
    list.searchDisplayController()->setActive(true, false);
    list.searchBar()->setText("kaffe");
    for (auto _ : state) {
        list.searchBarSearchButtonClicked(*list.searchBar());
        while (!list.searchResults() || list.activityIndicator()->isAnimating()) {
            ns::RunLoop::main().runPending();
            std::this_thread::yield();
        }
        f.drawFrame();
        state.PauseTiming();
        list.searchBarTextDidChange(*list.searchBar(), "kaffe");
        state.ResumeTiming();
    }
    list.searchDisplayController()->setActive(false, false);
}
BENCHMARK(BM_SearchKeyToResults)->Unit(benchmark::kMillisecond);

// "Radera" (argument 1) or "Nej" (0) on a rule that generated 3,653 transactions, with the
// transaction list having listed ten months and the recurring list on screen.
void BM_DeleteRuleWithTenYearsDaily(benchmark::State& state)
{
    auto& f = fixture();
    auto& list = f.listing();
    auto recurring = RecurringEventsViewController::create();
    (void)recurring->view();
    recurring->viewWillAppear(false);
    for (int i = 0; i < 10; ++i)
        list.prevMonth();
    auto context = f.data->managedObjectContext();
    const bool removeTransactions = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto category = f.data->getParentCategories(false).value().front()->subCategories().front();
        auto account = f.data->getPrimaryAccount();
        auto rule = std::dynamic_pointer_cast<RecurringEvent>(context->insertNewObjectForEntityForName("RecurringEvent"));
        rule->setTitle("Dagligen");
        rule->setAmount(10);
        rule->setCategory(category);
        rule->setStartDate(day(2016, 1, 1));
        rule->setFrequency(1);
        rule->setPeriodType(16);
        rule->setPosition(1);
        rule->setFromAccount(account);
        for (int i = 0; i < 3653; ++i) {
            auto expense = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
            expense->setTitle("Dagligen");
            expense->setAmount(10);
            expense->setCategory(category);
            expense->setDate(day(2016, 1, 1).addingTimeInterval(86400.0 * i));
            expense->setFromAccount(account);
            expense->setRecurringEvent(rule);
        }
        if (!context->save().ok())
            state.SkipWithError("save failed");
        auto index = recurring->fetchedResultsController()->indexPathForObject(rule);
        recurring->tableViewCommitEditingStyleForRowAtIndexPath(*recurring->tableView(), ui::TableViewCellEditingStyle::Delete,
            { index->section, index->row });
        auto alert = ui::AlertView::visibleAlerts().back();
        state.ResumeTiming();
        recurring->alertViewClickedButtonAtIndex(*alert, removeTransactions ? 1 : 0);
        state.PauseTiming();
        alert->dismissWithClickedButtonIndex(-1, false);
        if (!removeTransactions) {
            // The kept transactions go again before the next round, untimed.
            cd::FetchRequest request("Expense");
            request.setPredicate(cd::Predicate::predicateWithFormat("title == %@", std::string("Dagligen")));
            auto kept = context->executeFetchRequest(request);
            for (const auto& object : kept.value())
                context->deleteObject(object);
            (void)context->save();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteRuleWithTenYearsDaily)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
