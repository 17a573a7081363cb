// bench-libs: data coredata foundation
//
// The data layer's queries on a store of 100,000 transactions over ten years (2016-2025), five
// accounts and the default categories: the overview's three totals for one month (income,
// expenses, balance), the chart's category totals for a year, the trend report's period list with
// rollover for all 120 months, a search for a word, the autocomplete of two letters, and ten
// years of a daily recurring transaction generated and saved in one save. ULVENKA_BENCH_KEEP=1
// keeps the store file (its path goes to stderr) for comparing with the sqlite3 shell.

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

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kTransactions = 100000;
constexpr int kAccounts = 5;

const char* kTitles[] = { "Matbutik", "Bensin", "Hyra", "Kaffe", "Lunch", "Apotek", "Hemmat", "Kläder", "Biljett", "Elräkning", "Kakor",
    "Kalas", "Bio", "Parkering", "Försäkring" };

ns::Date day(int year, int month, int dayOfMonth, int hour = 0, int minute = 0, int second = 0)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(dayOfMonth);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(second);
    return *ns::Calendar::gregorian().dateFromComponents(c);
}

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<DataAccess> data;
    std::vector<std::shared_ptr<KxAccount>> accounts;
    std::shared_ptr<ExpenseCategory> food;

    Fixture()
    {
        setenv("LANG", "sv_SE.UTF-8", 1);
        setenv("TZ", "Europe/Stockholm", 1);
        setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
        home = (std::filesystem::temp_directory_path() / ("ulvenka-bench-data-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("ULVENKA_HOME", home.c_str(), 1);
        ns::UserDefaults::resetStandardUserDefaults();

        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        data = DataAccess::init();
        data->createDefaultAccount();
        data->createTransferCategory();
        data->setupCategories();
        for (int i = 1; i < kAccounts; ++i)
            (void)data->addAccount("Konto " + std::to_string(i), 0, 1000.0 * i, std::nullopt, false);
        accounts = *data->getAccounts();
        data->setSelectedAccounts(accounts);
        fill();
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

    void fill()
    {
        auto context = data->managedObjectContext();
        std::vector<std::shared_ptr<ExpenseCategory>> subs;
        auto parents = data->getParentCategories(false);
        for (const auto& parent : parents.value()) {
            for (const auto& sub : parent->subCategories())
                subs.push_back(sub);
        }
        food = subs.front();
        auto transfer = data->transferCategory();
        const ns::Date first = day(2016, 1, 1);
        const double tenYears = day(2026, 1, 1).timeIntervalSinceDate(first);
        for (int i = 0; i < kTransactions; ++i) {
            auto expense = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
            expense->setTitle(std::string(kTitles[(i * 7) % 15]) + " " + std::to_string(i % 211));
            expense->setAmount(5.0 + (i * 37) % 4000 / 3.0);
            expense->setDate(CommonTools::dateWithoutTime(first.addingTimeInterval(tenYears * i / kTransactions)));
            expense->setFromAccount(accounts[static_cast<std::size_t>(i % kAccounts)]);
            if (i % 31 == 0) {
                expense->setCategory(transfer);
                expense->setToAccount(accounts[static_cast<std::size_t>((i + 1) % kAccounts)]);
            } else {
                expense->setCategory(subs[static_cast<std::size_t>(i % subs.size())]);
            }
        }
        if (!context->save().ok())
            std::abort();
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
// generator, one transaction record per date into a worker context, one save.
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
        RecurrenceCalc calc;
        std::optional<ns::Date> lastExecution;
        DataAccess::ExpenseRecord record;
        record.title = rule->title();
        record.amount = rule->amount();
        record.category = rule->category();
        record.fromAccount = rule->fromAccount();
        record.recurringEvent = rule;
        generated = 0;
        for (int year = 2016; year <= 2025; ++year) {
            auto windowEnd = day(year, 12, 31, 23, 59, 59);
            auto dates = calc.getRecurrences(rule->startDate(), rule->endDate(), lastExecution.value_or(*rule->startDate()), windowEnd, 16, 1,
                1, true, lastExecution ? RecurrenceCalc::WindowStart::AfterLastExecution : RecurrenceCalc::WindowStart::FirstGeneration);
            for (auto date : dates) {
                record.date = date;
                worker->addExpenseRecordToScratchPad(record, *context);
            }
            generated += dates.size();
            lastExecution = windowEnd;
        }
        rule->setLastExecution(lastExecution);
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

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_fixture = std::make_unique<Fixture>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
