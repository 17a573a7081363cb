// bench-libs: coredata foundation PkgConfig::SQLITE3
//
// The object store against the same work written by hand with sqlite3 statements, on 100,000
// transactions: inserting them in one save, fetching one month sorted by date, fetching by a
// case- and accent-insensitive text search, and summing amounts per category. Both sides use the
// same journal (WAL, synchronous FULL) and the same indexes, and both turn rows into objects
// (the store into managed objects, the hand-written side into plain structs).

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/Predicate.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fills one database through the object store and one through plain SQL, both from the same row
// formulas, so that each pair of benchmarks works on equal data. The fetch and sum benchmarks
// share two filled files, each made on first use and kept for the rest of the run; the insert
// benchmarks build a new file per iteration. Everything follows from the row number i, with no
// randomness, so results can be compared between runs.
constexpr int kRows = 100000;
constexpr int kCategories = 40;
constexpr double kDay = 86400.0;
// Days repeat after 1,095 rows, so 100,000 rows put 91 or 92 transactions on each day.
constexpr int kDays = 3 * 365;

// The index on date has its counterpart in expense_date of openHand; a change to the indexes or
// attributes here has to be made there too, or the two sides no longer do the same work.
const char* kModel = R"(
entity Category
    attribute title string
    relationship expenses to-many Expense inverse category
entity Expense
    attribute title string
    attribute amount double required default 0
    attribute date date indexed
    relationship category to-one Category inverse expenses
)";

// The text searches look for the fourth title. It falls on every i with i % 10 == 3, which makes
// 10,000 matching rows.
const char* kTitles[] = { "Matbutik", "Bensin", "Hyra", "Café Lyktan", "Lunch", "Apotek", "Hemmat", "Kläder", "Biljett", "Elräkning" };

// title(1003) is "Café Lyktan 6". 10 and 997 share no factor, so 9,970 different titles come up
// before they repeat.
std::string title(int i) { return std::string(kTitles[i % 10]) + " " + std::to_string(i % 997); }
// The remainder is taken in integers and only then divided: i = 200 gives 7400 % 5000 = 2400, and
// 10 + 2400 / 7.0 is about 352.86. The largest product, 99,999 * 37, fits an int.
double amount(int i) { return 10.0 + (i * 37) % 5000 / 7.0; }
// Seconds, at a full hour from 0 to 12 of the day, so the hour never moves a row into the next
// day. i = 1500 gives day 405, hour 5: 35,010,000.
double date(int i) { return (i % kDays) * kDay + (i % 13) * 3600.0; }
// The month is half open, days 400 to 430. Each of these 31 days has 91 rows, so both month
// fetches should report 2,821 rows.
constexpr double kMonthStart = 400 * kDay;
constexpr double kMonthEnd = 431 * kDay;

// The process id in the name keeps benchmarks running at the same time out of each other's files.
// Calling it again is fine, as an existing directory is no error.
std::string folder()
{
    auto path = std::filesystem::temp_directory_path() / ("ulvenka-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
}

// A database in WAL mode can leave its log and shared-memory files beside it, and an old log must
// not meet a new database of the same name. Removing a file that does not exist does nothing.
void removeStore(const std::string& path)
{
    for (const char* suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
}

// --- the object store ---

struct Store {
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<cd::ManagedObjectContext> context;
};

// The model is parsed once, on the first call, and shared by all stores opened here. A store that
// cannot be opened ends the program, since no timing would mean anything after that.
Store openStore(const std::string& path)
{
    static auto model = cd::ManagedObjectModel::parse(kModel).value();
    Store store;
    store.coordinator = cd::PersistentStoreCoordinator::create(model);
    if (!store.coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path).ok())
        std::abort();
    store.context = cd::ManagedObjectContext::create();
    store.context->setPersistentStoreCoordinator(store.coordinator);
    return store;
}

// The categories come first because each expense is linked to one of them. i % 40 spreads the
// expenses evenly, 2,500 to a category. The single save at the end is the counterpart of the one
// transaction in fillHand.
void fillStore(Store& store)
{
    std::vector<std::shared_ptr<cd::ManagedObject>> categories;
    for (int c = 0; c < kCategories; ++c) {
        auto category = store.context->insertNewObjectForEntityForName("Category");
        category->setValue(ns::Value("Category " + std::to_string(c)), "title");
        categories.push_back(category);
    }
    for (int i = 0; i < kRows; ++i) {
        auto expense = store.context->insertNewObjectForEntityForName("Expense");
        expense->setValue(ns::Value(title(i)), "title");
        expense->setValue(ns::Value(amount(i)), "amount");
        expense->setValue(ns::Value(ns::Date(date(i))), "date");
        expense->setValue(categories[static_cast<std::size_t>(i % kCategories)], "category");
    }
    if (!store.context->save().ok())
        std::abort();
}

// The static's initializer runs on the first call only, so the first benchmark that asks pays for
// the filling, and it must ask before its timing loop. The store object is gone again before the
// path is handed out.
const std::string& filledStorePath()
{
    static std::string path = [] {
        auto p = folder() + "/filled.sqlite";
        removeStore(p);
        auto store = openStore(p);
        fillStore(store);
        return p;
    }();
    return path;
}

// --- hand-written sqlite3 ---

struct Row {
    // The fields stand in the column order that readRows relies on: id, title, amount, date,
    // category.
    std::int64_t id;
    std::string title;
    double amount;
    double date;
    std::int64_t category;
};

sqlite3* openHand(const std::string& path, bool create)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    // WAL mode is remembered by the file, but synchronous and foreign_keys belong to the
    // connection, so they are set on every open and not only when the tables are created.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    if (create) {
        sqlite3_exec(db,
            "CREATE TABLE category (id INTEGER PRIMARY KEY, title TEXT);"
            "CREATE TABLE expense (id INTEGER PRIMARY KEY, title TEXT, amount REAL, date REAL, category INTEGER REFERENCES category(id));"
            "CREATE INDEX expense_date ON expense(date); CREATE INDEX expense_category ON expense(category);",
            nullptr, nullptr, nullptr);
    }
    return db;
}

void fillHand(sqlite3* db)
{
    // Without one surrounding transaction every insert would commit by itself, which would be a
    // different and much slower job than the store's single save.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* category = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO category (id, title) VALUES (?, ?)", -1, &category, nullptr);
    for (int c = 0; c < kCategories; ++c) {
        auto text = "Category " + std::to_string(c);
        // Ids run from 1 to 40; the expense insert below refers to them as i % kCategories + 1.
        // With foreign keys on, the categories have to be in place before it.
        sqlite3_bind_int64(category, 1, c + 1);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is destroyed at the end of this
        // iteration.
        sqlite3_bind_text(category, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(category);
        sqlite3_reset(category);
    }
    sqlite3_finalize(category);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO expense (title, amount, date, category) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
        auto text = title(i);
        sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, amount(i));
        sqlite3_bind_double(insert, 3, date(i));
        sqlite3_bind_int64(insert, 4, i % kCategories + 1);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        // A statement that has been stepped must be reset before new values can be bound for the
        // next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

const std::string& filledHandPath()
{
    static std::string path = [] {
        auto p = folder() + "/hand.sqlite";
        removeStore(p);
        auto* db = openHand(p, true);
        fillHand(db);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

// Statements passed in must select five columns in the order of Row. The text pointer is valid
// only until the next step, so the title is copied into a string. It is never null here, because
// fillHand binds a title for every row.
std::vector<Row> readRows(sqlite3_stmt* statement)
{
    std::vector<Row> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({ sqlite3_column_int64(statement, 0), reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
            sqlite3_column_double(statement, 2), sqlite3_column_double(statement, 3), sqlite3_column_int64(statement, 4) });
    }
    return rows;
}

// --- the benchmarks ---

void BM_Insert100k_Store(benchmark::State& state)
{
    auto path = folder() + "/insert.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        {
            // The inner scope destroys the store while the timer is paused, so neither opening nor
            // closing counts. Timing is resumed afterwards because the loop expects a running
            // timer at its end.
            auto store = openStore(path);
            state.ResumeTiming();
            fillStore(store);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    removeStore(path);
}

void BM_Insert100k_SQLite(benchmark::State& state)
{
    auto path = folder() + "/insert-hand.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        auto* db = openHand(path, true);
        state.ResumeTiming();
        fillHand(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    removeStore(path);
}

// The store's side of a fetch: the request on a new context each time, so that every row
// becomes an object again.
void fetchFromStore(benchmark::State& state, const cd::FetchRequest& request)
{
    // Opened, and on first use filled, before the loop, so only the new context and the fetch are
    // timed.
    auto store = openStore(filledStorePath());
    std::size_t count = 0;
    for (auto _ : state) {
        auto context = cd::ManagedObjectContext::create();
        context->setPersistentStoreCoordinator(store.coordinator);
        auto result = context->executeFetchRequest(request);
        count = result.value().size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = static_cast<double>(count);
}

// The hand-written side: the statement prepared, bound by `bind` and read to the end each time.
void fetchHandWritten(benchmark::State& state, const char* sql, const std::function<void(sqlite3_stmt*)>& bind)
{
    auto* db = openHand(filledHandPath(), false);
    std::size_t count = 0;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
        bind(select);
        auto rows = readRows(select);
        sqlite3_finalize(select);
        count = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    // The row count shows whether both sides of a pair found the same rows.
    state.counters["rows"] = static_cast<double>(count);
    sqlite3_close(db);
}

void BM_FetchMonthSortedByDate_Store(benchmark::State& state)
{
    cd::FetchRequest request("Expense");
    request.setPredicate(cd::Predicate::predicateWithFormat("date >= %@ AND date < %@", ns::Date(kMonthStart), ns::Date(kMonthEnd)));
    request.setSortDescriptors({ { "date", true } });
    fetchFromStore(state, request);
}

void BM_FetchMonthSortedByDate_SQLite(benchmark::State& state)
{
    // The id settles ties: 1,095 and 13 share no factor, so the same date comes back every 14,235
    // rows, as for i = 1500 and 15735.
    fetchHandWritten(state, "SELECT id, title, amount, date, category FROM expense WHERE date >= ? AND date < ? ORDER BY date, id",
        [](sqlite3_stmt* select) {
            sqlite3_bind_double(select, 1, kMonthStart);
            sqlite3_bind_double(select, 2, kMonthEnd);
        });
}

void BM_FetchContainsText_Store(benchmark::State& state)
{
    cd::FetchRequest request("Expense");
    request.setPredicate(cd::Predicate::predicateWithFormat("title CONTAINS[cd] %@", "cafe"));
    fetchFromStore(state, request);
}

// The hand-written search uses SQLite's LIKE, which folds ASCII case only; it finds "Café" for
// "caf" but would miss "cafe": the store's search does more for its time.
void BM_FetchContainsText_SQLite(benchmark::State& state)
{
    // The pattern begins with a wildcard, so an index on title could not narrow the search.
    // SQLITE_STATIC is enough for a literal, which outlives the statement.
    fetchHandWritten(state, "SELECT id, title, amount, date, category FROM expense WHERE title LIKE ? ESCAPE '\\' ORDER BY id",
        [](sqlite3_stmt* select) { sqlite3_bind_text(select, 1, "%café%", -1, SQLITE_STATIC); });
}

void BM_SumByCategory_Store(benchmark::State& state)
{
    auto store = openStore(filledStorePath());
    cd::FetchRequest request("Expense");
    request.setPropertiesToFetch({ "category", "@sum.amount" });
    request.setPropertiesToGroupBy({ "category" });
    for (auto _ : state) {
        auto result = store.context->executeFetchRequestForDictionaries(request);
        // Every category has expenses, so exactly 40 groups must come back; another number means
        // the sums are not comparable and ends the run.
        if (result.value().size() != kCategories)
            std::abort();
        benchmark::DoNotOptimize(result);
    }
}

void BM_SumByCategory_SQLite(benchmark::State& state)
{
    auto* db = openHand(filledHandPath(), false);
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT category, TOTAL(amount) FROM expense GROUP BY category", -1, &select, nullptr);
        std::vector<std::pair<std::int64_t, double>> sums;
        while (sqlite3_step(select) == SQLITE_ROW)
            sums.emplace_back(sqlite3_column_int64(select, 0), sqlite3_column_double(select, 1));
        sqlite3_finalize(select);
        if (sums.size() != kCategories)
            std::abort();
        benchmark::DoNotOptimize(sums);
    }
    sqlite3_close(db);
}

} // namespace

// The count is fixed at three because each iteration writes 100,000 rows; the fetches below leave
// the number of iterations to the library.
BENCHMARK(BM_Insert100k_Store)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert100k_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchMonthSortedByDate_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchMonthSortedByDate_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchContainsText_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchContainsText_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumByCategory_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumByCategory_SQLite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
