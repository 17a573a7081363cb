#include <data/TransactionTotals.h>

#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/RowsDeletion.h>
#include <coredata/StoreError.h>
#include <foundation/Log.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// The version is part of every name, so that totals of another layout are never read; a new
// layout takes the next number and ensure() replaces the old one.
constexpr const char* kVersionPrefix = "totals_v";
constexpr const char* kTable = "totals_v1";
constexpr const char* kTriggers[] = {
    "totals_v1_expense_insert",
    "totals_v1_expense_delete",
    "totals_v1_expense_update",
    "totals_v1_category_insert",
    "totals_v1_category_delete",
    "totals_v1_category_update",
};

constexpr const char* kUpsert = " ON CONFLICT (width, bucket, fromAccount, toAccount, kind) DO UPDATE SET"
                                " transactions = transactions + excluded.transactions,"
                                // An emptied bucket holds exactly nothing, not what rounding left.
                                " amount = CASE WHEN transactions + excluded.transactions = 0 THEN 0.0"
                                " ELSE amount + excluded.amount END";

std::string str(std::int64_t value) { return std::to_string(value); }

// floor(a / b) of SQL integers, for negative ones too (SQLite's / and % truncate toward zero).
std::string floorDivSQL(const std::string& a, const std::string& b)
{
    return "((" + a + ") - (((" + a + ") % (" + b + ")) + (" + b + ")) % (" + b + ")) / (" + b + ")";
}

// The whole seconds of a date (floor, also before the reference date) as an SQL integer, so that
// "date in bucket b" and "b * w <= date < (b + 1) * w" agree exactly.
std::string secondsSQL(const std::string& date)
{
    return "(CAST(" + date + " AS INTEGER) - (" + date + " < CAST(" + date + " AS INTEGER)))";
}

std::string bucketSQL(const std::string& date, const std::string& width) { return floorDivSQL(secondsSQL(date), width); }

std::string widthsSQL()
{
    std::string sql;
    for (auto width : TransactionTotals::kWidths)
        sql += (sql.empty() ? "SELECT " : " UNION ALL SELECT ") + str(width) + " AS width";
    return "(" + sql + ")";
}

constexpr const char* kNumericDate = " IN ('integer', 'real')";

// Adds (sign 1) or takes away (sign -1) one transaction row (NEW or OLD in a trigger).
std::string applyRowSQL(const std::string& row, int sign)
{
    const std::string s = sign > 0 ? "" : "-";
    return std::string("INSERT INTO ") + kTable + " (width, bucket, fromAccount, toAccount, kind, amount, transactions) SELECT w.width, "
        + bucketSQL(row + ".date", "w.width") + ", ifnull(" + row + ".fromAccount, 0), ifnull(" + row + ".toAccount, 0), "
        + "ifnull((SELECT categoryType FROM ExpenseCategory WHERE Z_PK = " + row + ".category), 0), " + s + "ifnull(" + row
        + ".amount, 0.0), " + s + "1 FROM " + widthsSQL() + " w WHERE typeof(" + row + ".date)" + kNumericDate + kUpsert + ";";
}

// Moves the transactions of one category between kind 0 (where a transaction without a
// category, or of a category without a type, counts) and the category's own kind: in when the
// category comes into being or gets its type, out when it goes or loses it. Nothing moves when
// the category's kind is 0 itself.
enum class Move { In, Out };
std::string moveCategorySQL(const std::string& categoryKey, const std::string& categoryKind, Move move)
{
    auto part = [&](const std::string& kind, bool adds) {
        const std::string s = adds ? "" : "-";
        return std::string("INSERT INTO ") + kTable
            + " (width, bucket, fromAccount, toAccount, kind, amount, transactions) SELECT w.width, " + bucketSQL("e.date", "w.width")
            + " AS b, ifnull(e.fromAccount, 0) AS f, ifnull(e.toAccount, 0) AS t, " + kind + ", " + s + "total(e.amount), " + s
            + "count(*) FROM Expense e, " + widthsSQL() + " w WHERE e.category = " + categoryKey + " AND typeof(e.date)" + kNumericDate
            + " AND (" + categoryKind + ") <> 0 GROUP BY w.width, b, f, t" + kUpsert + ";";
    };
    const bool in = move == Move::In;
    return part("0", !in) + " " + part(categoryKind, in);
}

// The transactions' delete trigger: what a deleted row takes away from the totals.
std::string deleteTriggerSQL()
{
    return std::string("CREATE TRIGGER ") + kTriggers[1] + " AFTER DELETE ON Expense BEGIN " + applyRowSQL("OLD", -1) + " END";
}

std::vector<std::string> createSQL()
{
    const std::string table = kTable;
    const std::string oldKind = "ifnull(OLD.categoryType, 0)";
    const std::string newKind = "ifnull(NEW.categoryType, 0)";
    std::vector<std::string> statements = {
        "CREATE TABLE " + table
            + " (width INTEGER NOT NULL, bucket INTEGER NOT NULL, fromAccount INTEGER NOT NULL, toAccount INTEGER NOT NULL,"
              " kind INTEGER NOT NULL, amount REAL NOT NULL, transactions INTEGER NOT NULL,"
              " PRIMARY KEY (width, bucket, fromAccount, toAccount, kind)) WITHOUT ROWID",
        std::string("CREATE TRIGGER ") + kTriggers[0] + " AFTER INSERT ON Expense BEGIN " + applyRowSQL("NEW", 1) + " END",
        deleteTriggerSQL(),
        std::string("CREATE TRIGGER ") + kTriggers[2] + " AFTER UPDATE OF date, amount, category, fromAccount, toAccount ON Expense"
            + " WHEN OLD.date IS NOT NEW.date OR OLD.amount IS NOT NEW.amount OR OLD.category IS NOT NEW.category"
              " OR OLD.fromAccount IS NOT NEW.fromAccount OR OLD.toAccount IS NOT NEW.toAccount BEGIN "
            + applyRowSQL("OLD", -1) + " " + applyRowSQL("NEW", 1) + " END",
        // A transaction whose category row is not there (yet) counts under kind 0.
        std::string("CREATE TRIGGER ") + kTriggers[3] + " AFTER INSERT ON ExpenseCategory BEGIN "
            + moveCategorySQL("NEW.Z_PK", newKind, Move::In) + " END",
        std::string("CREATE TRIGGER ") + kTriggers[4] + " AFTER DELETE ON ExpenseCategory BEGIN "
            + moveCategorySQL("OLD.Z_PK", oldKind, Move::Out) + " END",
        std::string("CREATE TRIGGER ") + kTriggers[5]
            + " AFTER UPDATE OF categoryType, Z_PK ON ExpenseCategory WHEN OLD.Z_PK IS NOT NEW.Z_PK OR " + oldKind + " IS NOT " + newKind
            + " BEGIN " + moveCategorySQL("OLD.Z_PK", oldKind, Move::Out) + " " + moveCategorySQL("NEW.Z_PK", newKind, Move::In) + " END",
        // The finest width from the transactions, each wider one from the one below it.
        "INSERT INTO " + table + " (width, bucket, fromAccount, toAccount, kind, amount, transactions) SELECT "
            + str(TransactionTotals::kWidths[0]) + ", " + bucketSQL("e.date", str(TransactionTotals::kWidths[0]))
            + " AS b, ifnull(e.fromAccount, 0) AS f, ifnull(e.toAccount, 0) AS t, ifnull(c.categoryType, 0) AS k,"
              " total(e.amount), count(*) FROM Expense e LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category"
              " WHERE typeof(e.date)"
            + kNumericDate + " GROUP BY b, f, t, k",
    };
    for (std::size_t i = 1; i < std::size(TransactionTotals::kWidths); ++i) {
        const auto narrow = str(TransactionTotals::kWidths[i - 1]);
        const auto wide = str(TransactionTotals::kWidths[i]);
        statements.push_back("INSERT INTO " + table + " (width, bucket, fromAccount, toAccount, kind, amount, transactions) SELECT " + wide
            + ", " + floorDivSQL("bucket * " + narrow, wide) + " AS b, fromAccount, toAccount, kind, total(amount), sum(transactions) FROM "
            + table + " WHERE width = " + narrow + " GROUP BY b, fromAccount, toAccount, kind");
    }
    return statements;
}

ns::Error sqlError(sqlite3* db, const std::string& what)
{
    return cd::storeError(cd::kSQLiteErrorCode, what + ": " + sqlite3_errmsg(db), sqlite3_db_filename(db, "main"));
}

// Finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    [[nodiscard]] sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement { nullptr };
};

// The totals' tables and triggers in the store, of any version: (type, name), triggers first.
using StoredObjects = std::vector<std::pair<std::string, std::string>>;
StoredObjects storedObjects(sqlite3* db)
{
    StoredObjects objects;
    Statement select(db,
        std::string("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger') AND substr(name, 1, ")
            + str(static_cast<std::int64_t>(std::char_traits<char>::length(kVersionPrefix))) + ") = '" + kVersionPrefix
            + "' ORDER BY type = 'table'");
    while (select.get() && sqlite3_step(select.get()) == SQLITE_ROW) {
        objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0)),
            reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1)));
    }
    return objects;
}

bool isComplete(const StoredObjects& objects)
{
    auto has = [&](const std::string& name) {
        return std::any_of(objects.begin(), objects.end(), [&](const auto& object) { return object.second == name; });
    };
    return has(kTable) && std::all_of(std::begin(kTriggers), std::end(kTriggers), [&](const char* name) { return has(name); });
}

bool hasEntityTables(sqlite3* db)
{
    Statement select(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('Expense', 'ExpenseCategory')");
    return select.get() && sqlite3_step(select.get()) == SQLITE_ROW && sqlite3_column_int(select.get(), 0) == 2;
}

// The columns of the store's tables that the totals' statements and triggers name. The store's
// model owns these tables: a model that renames or drops one of them must be met with a new
// layout of the totals, not with triggers that fail on every write.
struct ReliedOnColumns {
    const char* table;
    std::vector<const char*> columns;
};
const ReliedOnColumns kReliedOnColumns[] = {
    { "Expense", { "Z_PK", "date", "amount", "category", "fromAccount", "toAccount" } },
    { "ExpenseCategory", { "Z_PK", "categoryType" } },
};

// "Expense.toAccount" for the first relied-on column the store lacks, or nothing.
std::optional<std::string> missingColumn(sqlite3* db)
{
    for (const auto& [table, columns] : kReliedOnColumns) {
        std::vector<std::string> present;
        Statement select(db, std::string("SELECT name FROM pragma_table_info('") + table + "')");
        while (select.get() && sqlite3_step(select.get()) == SQLITE_ROW)
            present.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0)));
        for (const char* column : columns) {
            if (std::find(present.begin(), present.end(), column) == present.end())
                return std::string(table) + "." + column;
        }
    }
    return std::nullopt;
}

bool dropAll(sqlite3* db, const StoredObjects& objects)
{
    for (const auto& [type, name] : objects) {
        std::string sql = (type == "trigger" ? "DROP TRIGGER IF EXISTS \"" : "DROP TABLE IF EXISTS \"") + name + "\"";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

void cover(std::optional<std::int64_t> lo, std::int64_t hi, int level, TransactionTotals::Plan& plan,
    std::vector<TransactionTotals::DateRange>& rest)
{
    if (lo && *lo >= hi)
        return;
    if (level < 0) {
        rest.push_back({ static_cast<double>(*lo), static_cast<double>(hi), false });
        return;
    }
    const std::int64_t width = TransactionTotals::kWidths[level];
    std::optional<std::int64_t> first = lo ? std::optional(ceilDiv(*lo, width)) : std::nullopt;
    const std::int64_t end = floorDiv(hi, width);
    if (first && *first >= end) {
        cover(lo, hi, level - 1, plan, rest);
        return;
    }
    plan.buckets.push_back({ width, first, end - 1 });
    if (first)
        cover(lo, *first * width, level - 1, plan, rest);
    cover(end * width, hi, level - 1, plan, rest);
}

std::string accountCondition(const std::string& alias, const TransactionTotals::Selection& selection)
{
    std::string keys;
    for (auto key : selection.accountKeys)
        keys += (keys.empty() ? "" : ", ") + str(key);
    const std::string from = alias + ".fromAccount IN (" + keys + ")";
    const std::string to = alias + ".toAccount IN (" + keys + ")";
    switch (selection.side) {
    case TransactionTotals::Side::From:
        return from;
    case TransactionTotals::Side::To:
        return to;
    case TransactionTotals::Side::Either:
        break;
    }
    return "(" + from + " OR " + to + ")";
}

} // namespace

TransactionTotals::Plan TransactionTotals::plan(std::optional<double> fromSeconds, double toSeconds)
{
    Plan plan;
    if (fromSeconds && !(*fromSeconds <= toSeconds))
        return plan;
    // Far outside any calendar (or not a number): the transactions themselves.
    constexpr double kLimit = 1e15;
    if (!(std::fabs(toSeconds) < kLimit) || (fromSeconds && !(std::fabs(*fromSeconds) < kLimit))) {
        plan.dates.push_back({ fromSeconds.value_or(-HUGE_VAL), toSeconds, true });
        return plan;
    }
    // Whole seconds [lo, hi) go to buckets; [from, lo) and [hi, to] are read from the transactions.
    const auto hi = static_cast<std::int64_t>(std::floor(toSeconds));
    std::optional<std::int64_t> lo;
    if (fromSeconds)
        lo = static_cast<std::int64_t>(std::ceil(*fromSeconds));
    if (lo && *lo >= hi) {
        plan.dates.push_back({ *fromSeconds, toSeconds, true });
        return plan;
    }
    std::vector<DateRange> rest;
    if (fromSeconds && *fromSeconds < static_cast<double>(*lo))
        rest.push_back({ *fromSeconds, static_cast<double>(*lo), false });
    cover(lo, hi, static_cast<int>(std::size(kWidths)) - 1, plan, rest);
    rest.push_back({ static_cast<double>(hi), toSeconds, true });
    std::sort(rest.begin(), rest.end(), [](const DateRange& a, const DateRange& b) { return a.from < b.from; });
    for (const auto& range : rest) {
        if (!range.includesTo && !(range.from < range.to))
            continue;
        if (!plan.dates.empty() && !plan.dates.back().includesTo && plan.dates.back().to >= range.from) {
            plan.dates.back().to = std::max(plan.dates.back().to, range.to);
            plan.dates.back().includesTo = range.includesTo;
        } else {
            plan.dates.push_back(range);
        }
    }
    return plan;
}

void TransactionTotals::prepareDeletionOfEveryTransaction(cd::RowsDeletion& deletion)
{
    // Whether the hook before the rows set the trigger aside, for the hook after them: the pair
    // decides once, on what the store holds before the rows go.
    auto setAside = std::make_shared<bool>(false);
    deletion.beforeDeleting = [setAside](sqlite3* db) -> ns::Status {
        *setAside = false;
        if (!isComplete(storedObjects(db)))
            return ns::Status::success();
        const std::string sql = std::string("DELETE FROM ") + kTable + "; DROP TRIGGER \"" + kTriggers[1] + "\"";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, "The store's totals could not be emptied");
        *setAside = true;
        return ns::Status::success();
    };
    deletion.afterDeleting = [setAside](sqlite3* db) -> ns::Status {
        if (!*setAside)
            return ns::Status::success();
        if (sqlite3_exec(db, deleteTriggerSQL().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, "The store's totals could not take up their trigger again");
        return ns::Status::success();
    };
}

bool TransactionTotals::isPresent(cd::PersistentStoreCoordinator& coordinator)
{
    bool present = false;
    (void)coordinator.performWithConnection([&](sqlite3* db) {
        present = isComplete(storedObjects(db));
        return ns::Status::success();
    });
    return present;
}

ns::Status TransactionTotals::ensure(cd::PersistentStoreCoordinator& coordinator)
{
    return coordinator.performWithConnection([](sqlite3* db) -> ns::Status {
        auto objects = storedObjects(db);
        if (isComplete(objects) || !hasEntityTables(db))
            return ns::Status::success();
        if (auto missing = missingColumn(db))
            return cd::storeError(cd::kSQLiteErrorCode, "The store's totals cannot be made: the store has no column " + *missing,
                sqlite3_db_filename(db, "main"));
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, "The store's totals cannot be made");
        auto fail = [db]() -> ns::Status {
            auto error = sqlError(db, "The store's totals cannot be made");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        };
        if (!dropAll(db, objects))
            return fail();
        for (const auto& sql : createSQL()) {
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return fail();
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail();
        return ns::Status::success();
    });
}

ns::Status TransactionTotals::drop(cd::PersistentStoreCoordinator& coordinator)
{
    return coordinator.performWithConnection([](sqlite3* db) -> ns::Status {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, "The store's totals cannot be removed");
        if (!dropAll(db, storedObjects(db)) || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            auto error = sqlError(db, "The store's totals cannot be removed");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        }
        return ns::Status::success();
    });
}

std::optional<std::vector<TransactionTotals::KindSum>> TransactionTotals::sums(cd::PersistentStoreCoordinator& coordinator,
    const Selection& selection, std::optional<ns::Date> fromDate, ns::Date toDate)
{
    std::vector<KindSum> result;
    const auto pieces = plan(fromDate ? std::optional(fromDate->timeIntervalSinceReferenceDate()) : std::nullopt,
        toDate.timeIntervalSinceReferenceDate());
    if (selection.accountKeys.empty() || (pieces.buckets.empty() && pieces.dates.empty()))
        return result;

    // The text depends on the accounts and the shape of the plan only, so that the months of a
    // period list share a few prepared statements; the bounds are parameters.
    std::string parts;
    int parameter = 0;
    auto next = [&parameter] { return "?" + std::to_string(++parameter); };
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : " UNION ALL ") + part; };
    const std::string totalsAccounts = accountCondition("t", selection);
    for (const auto& range : pieces.buckets) {
        const auto width = next();
        const auto first = range.first ? next() : std::string();
        const auto last = next();
        add("SELECT kind, amount, transactions FROM " + std::string(kTable) + " t WHERE width = " + width + " AND "
            + (range.first ? "bucket BETWEEN " + first + " AND " + last : "bucket <= " + last) + " AND " + totalsAccounts);
    }
    const std::string rowAccounts = accountCondition("e", selection);
    for (const auto& range : pieces.dates) {
        const auto low = next();
        const auto high = next();
        add("SELECT ifnull(c.categoryType, 0), e.amount, 1 FROM Expense e LEFT JOIN ExpenseCategory c ON c.Z_PK = e.category WHERE e.date "
            ">= "
            + low + " AND e.date " + (range.includesTo ? "<= " : "< ") + high + " AND " + rowAccounts);
    }
    const std::string sql = parts;

    bool absent = false;
    auto status = coordinator.performWithConnection([&](sqlite3* db) -> ns::Status {
        // No statement without totals of this version in the store: the caller sums the
        // transactions, as it does until the store gets them.
        auto* select = coordinator.cachedStatement(sql);
        if (!select) {
            auto error = sqlError(db, "The store's totals cannot be read");
            absent = !isComplete(storedObjects(db));
            return error;
        }
        int index = 0;
        for (const auto& range : pieces.buckets) {
            sqlite3_bind_int64(select, ++index, range.width);
            if (range.first)
                sqlite3_bind_int64(select, ++index, *range.first);
            sqlite3_bind_int64(select, ++index, range.last);
        }
        for (const auto& range : pieces.dates) {
            sqlite3_bind_double(select, ++index, range.from);
            sqlite3_bind_double(select, ++index, range.to);
        }
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) {
            const int kind = sqlite3_column_int(select, 0);
            auto found = std::find_if(result.begin(), result.end(), [kind](const KindSum& sum) { return sum.kind == kind; });
            if (found == result.end())
                found = result.insert(result.end(), KindSum { kind, 0, 0 });
            found->amount += sqlite3_column_double(select, 1);
            found->count += sqlite3_column_int64(select, 2);
        }
        auto outcome = step == SQLITE_DONE ? ns::Status::success() : ns::Status(sqlError(db, "The store's totals cannot be read"));
        sqlite3_reset(select);
        // A statement kept from before the totals were removed fails as it steps.
        if (!outcome.ok())
            absent = !isComplete(storedObjects(db));
        return outcome;
    });
    if (!status.ok()) {
        // Totals that are there but cannot be read are a fault of the store or of this code;
        // the figures stay right, but every one of them now costs a walk of the transactions.
        if (!absent)
            ns::log("TransactionTotals: the totals query failed, the transactions are summed instead: %s",
                status.error().description().c_str());
        return std::nullopt;
    }
    return result;
}
