// The reset of every transaction, done set-wise in the store: it leaves the store exactly as
// deleting every transaction and rule as objects did (the running totals and their triggers,
// the label joins, the extra fields' references, the key counters), and stopped in the middle
// of its statements (the quit), it leaves the store as it was.

#include "LedgerTest.h"

#include <coredata/ChangeScope.h>
#include <data/NotificationNames.h>
#include <data/TransactionTotals.h>
#include <foundation/BackgroundTask.h>
#include <foundation/NotificationCenter.h>
#include <support/MainLoop.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using datalayer::local;

constexpr int kMonthly = 8;

class ClearAllTransactionsTest : public datalayer::LedgerTest {
protected:
    // A new store: two accounts, an expense and an income category, a monthly rule with the
    // transaction it made, a transfer, `bulk` more purchases, two of the transactions under a
    // label and one with an extra field.
    void fill(int bulk = 0)
    {
        auto cash = account("Kassa", 100);
        auto card = account("Kort");
        auto food = category("Mat", 0);
        auto salary = category("Lön", 1);
        auto transfer = data->transferCategory();
        ASSERT_TRUE(data->addRecurringTransaction("Hyra", 9000.0, food, local(2026, 1, 25), std::nullopt, 1, kMonthly, 25, cash, nullptr));
        auto rule = data->getRecurringEvents()->front();
        expense("Hyra", 9000, food, local(2026, 1, 25), cash, nullptr, rule);
        auto lunch = expense("Lunch", 95.5, food, local(2026, 2, 3), cash);
        auto pay = expense("Lön", 25000, salary, local(2026, 2, 25), card);
        expense("Uttag", 500, transfer, local(2026, 2, 26), card, cash);
        for (int i = 0; i < bulk; ++i)
            data->addExpenseRecordToScratchPad({ "köp", 1.0 + i, food, nullptr, i % 2 ? cash : card, nullptr, local(2026, 3, 1 + i % 28) },
                *mainContext());
        auto holiday = mainContext()->insertNewObjectForEntityForName("ExpenseLabel");
        holiday->setValue(ns::Value("Semester"), "title");
        lunch->addObject("labels", holiday);
        pay->addObject("labels", holiday);
        auto field = mainContext()->insertNewObjectForEntityForName("ExpenseField");
        field->setValue(ns::Value("kvitto"), "title");
        field->setValue(lunch, "expense");
        ASSERT_TRUE(mainContext()->save().ok());
    }

    // Writes after the reset, which go through the totals' triggers: a new transaction, and one
    // added and deleted again.
    void writeAfterwards()
    {
        auto food = category("Fika", 0);
        auto cash = data->getAccounts()->front();
        expense("Kaffe", 35, food, local(2026, 4, 2), cash);
        auto gone = expense("Bulle", 25, food, local(2026, 4, 2), cash);
        ASSERT_TRUE(data->deleteTransaction(gone, true));
    }

    // Every table of the store but its metadata (which holds the store's own UUID), row by row,
    // and its triggers by name. The totals' rows that hold no transaction are left out: a bucket
    // emptied one transaction at a time keeps its row, one emptied at once has none.
    std::string dump()
    {
        std::string text;
        auto& store = *mainContext()->persistentStoreCoordinator();
        (void)store.performWithConnection([&](sqlite3* db) {
            auto rows = [&](const std::string& sql) {
                std::vector<std::string> lines;
                sqlite3_stmt* select = nullptr;
                EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sql;
                while (sqlite3_step(select) == SQLITE_ROW) {
                    std::string line;
                    for (int column = 0; column < sqlite3_column_count(select); ++column) {
                        const auto* value = sqlite3_column_text(select, column);
                        line += std::string(column ? "|" : "") + (value ? reinterpret_cast<const char*>(value) : "NULL");
                    }
                    lines.push_back(line);
                }
                sqlite3_finalize(select);
                std::sort(lines.begin(), lines.end());
                return lines;
            };
            for (const auto& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                          " AND name <> 'Z_METADATA'")) {
                text += "== " + table + "\n";
                const bool totals = table.rfind("totals_", 0) == 0;
                for (const auto& line : rows("SELECT * FROM \"" + table + "\"" + (totals ? " WHERE transactions <> 0" : "")))
                    text += line + "\n";
            }
            text += "== triggers\n";
            for (const auto& line : rows("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
                text += line + "\n";
            return ns::Status::success();
        });
        return text;
    }
};

TEST_F(ClearAllTransactionsTest, TheResetStoresWhatDeletingEveryObjectStored)
{
    fill();
    ASSERT_TRUE(TransactionTotals::isPresent(*mainContext()->persistentStoreCoordinator()));
    {
        cd::ChangeScope operation(mainContext());
        data->deleteAllTransactions();
        data->deleteAllRecurringEvents();
        ASSERT_TRUE(operation.save().ok());
    }
    writeAfterwards();
    const auto objectWise = dump();
    ASSERT_NE(objectWise.find("Semester"), std::string::npos) << "the label stays";
    ASSERT_NE(objectWise.find("|kvitto|NULL|NULL\n"), std::string::npos) << "the extra field stays, pointing at nothing";

    startWithEmptyStore();
    fill();
    bool cleared = false;
    std::thread worker([&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
    worker.join();
    EXPECT_TRUE(cleared);
    support::drainMainLoop();
    EXPECT_FALSE(mainContext()->hasChanges());
    writeAfterwards();
    EXPECT_EQ(dump(), objectWise);
}

// Stopped by the quit at each of several moments while its statements run: rolled back whole,
// the totals and their triggers with it.
TEST_F(ClearAllTransactionsTest, StoppedWhileItsStatementsRunTheResetLeavesTheStoreAsItWas)
{
    fill(2000);
    const auto before = dump();
    for (int step : { 1, 3, 10 }) {
        SCOPED_TRACE("stopped at step " + std::to_string(step));
        bool cleared = true;
        {
            datalayer::CancelAtStep cancel(step);
            ns::BackgroundTask::run("ProgressTask",
                [&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
            ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
            EXPECT_TRUE(cancel.cancelled()) << "the reset ended before that step";
            EXPECT_EQ(cancel.stepsAfterTheCancel(), 0) << "the reset went on after its cancel";
        }
        EXPECT_FALSE(cleared);
        support::drainMainLoop();
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(count("Expense"), 2004u);
    }
}

// The reset as the main context learns of it while it holds what the reset deletes and what
// pointed there: the transactions are gone, the extra field points at nothing (in memory too,
// where a list or a predicate reads it), the label keeps no transaction, and the context, left
// without changes, saves the next one.
TEST_F(ClearAllTransactionsTest, TheMainContextMergesTheResetAndLetsGoOfWhatItDeleted)
{
    fill();
    auto only = [&](const char* entity) {
        auto objects = mainContext()->executeFetchRequest(cd::FetchRequest(entity));
        EXPECT_TRUE(objects.ok() && objects->size() == 1u) << entity;
        return objects.ok() && !objects->empty() ? objects->front() : nullptr;
    };
    auto field = only("ExpenseField");
    auto label = only("ExpenseLabel");
    ASSERT_TRUE(field && label);
    auto lunch = field->objectForKey("expense");
    ASSERT_TRUE(lunch);
    auto pointsAtNothing = cd::Predicate::predicateWithFormat("expense == nil");
    ASSERT_FALSE(pointsAtNothing->evaluateWithObject(field));

    bool cleared = false;
    std::thread worker([&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
    worker.join();
    ASSERT_TRUE(cleared);
    support::drainMainLoop();
    EXPECT_TRUE(lunch->isDeleted());
    EXPECT_TRUE(pointsAtNothing->evaluateWithObject(field)) << "the field still points at the deleted transaction";
    EXPECT_EQ(field->objectForKey("expense"), nullptr);
    EXPECT_TRUE(label->setForKey("expenses").empty());
    EXPECT_FALSE(mainContext()->hasChanges());
    mainContext()->assertInvariants();
    field->setValue(ns::Value("kvitto 2"), "title");
    EXPECT_TRUE(mainContext()->save().ok());
}

// A store whose totals are missing, or lack the trigger the reset sets aside (a migration
// dropped it): the reset neither empties nor completes them, it leaves them to the rebuild,
// and the writes after it go through. Before, the hook after the rows made the trigger again on
// its own, over a missing table (every later deletion failed) or over totals that still held
// the deleted transactions, which then passed for whole.
TEST_F(ClearAllTransactionsTest, AResetLeavesTotalsThatAreNotWholeToTheRebuild)
{
    struct Case {
        const char* name;
        const char* damage;
    };
    const Case cases[] = {
        { "no totals", nullptr },
        { "totals without their delete trigger", "DROP TRIGGER totals_v1_expense_delete" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithEmptyStore();
        fill();
        auto& store = *mainContext()->persistentStoreCoordinator();
        if (c.damage) {
            ASSERT_TRUE(store
                            .performWithConnection([&](sqlite3* db) {
                                return sqlite3_exec(db, c.damage, nullptr, nullptr, nullptr) == SQLITE_OK
                                    ? ns::Status::success()
                                    : ns::Status(ns::Error::make("test", 1, sqlite3_errmsg(db)));
                            })
                            .ok());
        } else {
            ASSERT_TRUE(TransactionTotals::drop(store).ok());
        }
        ASSERT_FALSE(TransactionTotals::isPresent(store));

        bool cleared = false;
        std::thread worker([&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
        worker.join();
        ASSERT_TRUE(cleared);
        support::drainMainLoop();
        EXPECT_FALSE(TransactionTotals::isPresent(store)) << "the reset made partial totals pass for whole";
        writeAfterwards();
        ASSERT_TRUE(TransactionTotals::ensure(store).ok());
        auto cash = data->getAccounts()->front();
        auto sums = TransactionTotals::sums(store, { TransactionTotals::Side::Either, { cash->objectID().primaryKey() } }, std::nullopt,
            local(2030, 1, 1));
        ASSERT_TRUE(sums.has_value());
        ASSERT_EQ(sums->size(), 1u);
        EXPECT_EQ(sums->front().amount, 35);
        EXPECT_EQ(sums->front().count, 1);
    }
}

// A form left open on a transaction or a rule that the reset deleted: its update is told that
// the object no longer exists (not passed off as saved), whether the main context has merged the
// reset yet or the save finds the row gone, and it stores nothing and leaves nothing pending.
TEST_F(ClearAllTransactionsTest, AnUpdateOfWhatTheResetDeletedIsToldItNoLongerExists)
{
    // What the form holds: the transaction, the rule, and the category and account it shows.
    struct Shown {
        std::shared_ptr<Expense> lunch;
        std::shared_ptr<RecurringEvent> rule;
        std::shared_ptr<ExpenseCategory> food;
        std::shared_ptr<KxAccount> cash;
    };
    struct Case {
        const char* name;
        bool merged;
        std::function<ns::Status(DataAccess&, const Shown&)> update;
    };
    auto updateLunch = [](DataAccess& d, const Shown& s) {
        return d.updateTransaction(s.lunch, nullptr, nullptr, std::string("Brunch"), 120, s.food, local(2026, 2, 4), nullptr);
    };
    auto updateRule = [](ns::Date start, bool all) {
        return [start, all](DataAccess& d, const Shown& s) {
            return d.updateRecurringTransaction(s.rule, "Ny hyra", 9500.0, s.food, start, std::nullopt, 1, kMonthly, 25, s.cash, nullptr,
                all);
        };
    };
    const Case cases[] = {
        { "a transaction, the reset merged", true, updateLunch },
        { "a transaction, the reset not merged yet", false, updateLunch },
        { "every row of a rule, the reset merged", true, updateRule(local(2026, 1, 25), true) },
        { "every row of a rule, the reset not merged yet", false, updateRule(local(2026, 1, 25), true) },
        { "a rule back-filled from an earlier start, the reset not merged yet", false, updateRule(local(2025, 10, 25), false) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithEmptyStore();
        fill();
        Shown shown;
        shown.rule = data->getRecurringEvents()->front();
        auto all = data->getAllTransactions();
        ASSERT_TRUE(all);
        for (const auto& expense : *all) {
            if (expense->title() == "Lunch")
                shown.lunch = expense;
        }
        ASSERT_TRUE(shown.rule && shown.lunch);
        shown.food = shown.lunch->category();
        shown.cash = shown.lunch->fromAccount();
        bool cleared = false;
        std::thread worker([&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
        worker.join();
        ASSERT_TRUE(cleared);
        if (c.merged)
            support::drainMainLoop();

        // An update that finds its object gone stops there: it asks for no generation either.
        int generationsAsked = 0;
        auto asked = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kPerformRecurring, nullptr,
            [&generationsAsked](const ns::Notification&) { ++generationsAsked; });
        auto updated = c.update(*data, shown);
        asked.reset();
        EXPECT_EQ(generationsAsked, 0);
        EXPECT_FALSE(updated.ok()) << "passed off as saved";
        if (!updated.ok()) {
            EXPECT_TRUE(DataAccess::isObjectGone(updated)) << updated.error().description();
        }
        EXPECT_FALSE(mainContext()->hasChanges());
        support::drainMainLoop();
        EXPECT_EQ(count("Expense"), 0u);
        EXPECT_EQ(count("RecurringEvent"), 0u);
    }
}

} // namespace
