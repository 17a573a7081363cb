// Every writing operation of the data layer is all or nothing: when its save fails on a full
// disk, nothing of it stays pending in the context, so cancelling leaves nothing, a quit writes
// nothing of it, and a retry stores it once.

#include "LedgerTest.h"

#include <data/CommonTools.h>
#include <support/FailingFileSystem.h>

#include <cerrno>
#include <functional>

namespace {

using datalayer::local;

constexpr int kMonthly = 8;

// Public: the table's operations reach into it.
class FailedSaveTest : public datalayer::LedgerTest {
public:
    // A new store holding two accounts, two categories, two transactions and a monthly schedule
    // with the one it made.
    void startOver()
    {
        startWithEmptyStore();
        cash = account("Kassa");
        card = account("Kort");
        food = category("Mat", 0);
        travel = category("Resor", 0);
        lunch = expense("Lunch", 95, food, local(2026, 12, 10), cash);
        expense("Tåg", 300, travel, local(2026, 12, 11), card);
        EXPECT_TRUE(data->addRecurringTransaction("Hyra", 9000.0, food, local(2026, 12, 1), std::nullopt, 1, kMonthly, 25, cash, nullptr));
        rule = data->getRecurringEvents()->front();
        expense("Hyra", 9000, food, local(2026, 12, 1), cash, nullptr, rule);
    }

    // Rows of the entity matching the condition: as the store holds them (read by a context of
    // its own), and as the main context sees them with whatever it has pending.
    std::size_t stored(const std::string& entity, const char* format)
    {
        auto reader = cd::ManagedObjectContext::create();
        reader->setPersistentStoreCoordinator(mainContext()->persistentStoreCoordinator());
        cd::FetchRequest request(entity);
        request.setPredicate(cd::Predicate::predicateWithFormat(format));
        auto result = reader->countForFetchRequest(request);
        EXPECT_TRUE(result.ok());
        return result.ok() ? result.value() : 0;
    }

    std::shared_ptr<KxAccount> cash, card;
    std::shared_ptr<ExpenseCategory> food, travel;
    std::shared_ptr<Expense> lunch;
    std::shared_ptr<RecurringEvent> rule;
};

// Each kind of operation: what it does, and the rows that show it done (an entity and a
// condition; `done` is how many of them there are once it is done, `before` how many before).
struct Operation {
    const char* name;
    std::function<bool(FailedSaveTest&, DataAccess&)> run;
    const char* entity;
    const char* condition;
    std::size_t before;
    std::size_t done;
};

TEST_F(FailedSaveTest, AnOperationWhoseSaveFailsLeavesNothingAndARetryStoresItOnce)
{
    using T = FailedSaveTest;
    const Operation operations[] = {
        { "add a transaction",
            [](T& t, DataAccess& d) { return d.addTransaction("Kaffe", 35, t.food, local(2026, 12, 12), nullptr, t.cash, nullptr); },
            "Expense", "title == 'Kaffe'", 0, 1 },
        { "update a transaction",
            [](T& t, DataAccess& d) {
                return d.updateTransaction(t.lunch, t.card, nullptr, std::string("Brunch"), 120, t.travel, local(2026, 12, 9), nullptr)
                    .ok();
            },
            "Expense", "title == 'Brunch' AND amount == 120", 0, 1 },
        { "delete a transaction", [](T& t, DataAccess& d) { return d.deleteTransaction(t.lunch, true); }, "Expense", "title == 'Lunch'", 1,
            0 },
        { "add an account", [](T&, DataAccess& d) { return d.addAccount("Spar", 0, 100, std::nullopt, false); }, "KxAccount",
            "title == 'Spar'", 0, 1 },
        { "update an account", [](T& t, DataAccess& d) { return d.updateAccount(t.cash, "Plånbok", 0, 250, true); }, "KxAccount",
            "title == 'Plånbok'", 0, 1 },
        { "delete an account with its bookings", [](T& t, DataAccess& d) { return d.deleteAccount(*DataAccess::getObjectURI(t.cash)); },
            "Expense", "fromAccount != nil", 3, 1 },
        { "add a category", [](T&, DataAccess& d) { return d.addCategory(nullptr, "Nöjen", CategoryType::Expense, std::string("tag")); },
            "ExpenseCategory", "title == 'Nöjen' AND displayOrder == 0", 0, 1 },
        { "update a category",
            [](T& t, DataAccess& d) { return d.updateCategory(t.food, "Livsmedel", CategoryType::Expense, std::string("cart")); },
            "ExpenseCategory", "title == 'Livsmedel'", 0, 1 },
        { "delete a category with its transactions", [](T& t, DataAccess& d) { return d.deleteCategory(t.food); }, "Expense",
            "category != nil", 3, 1 },
        { "add a recurring transaction",
            [](T& t, DataAccess& d) {
                return d.addRecurringTransaction("Gym", 300.0, t.travel, local(2026, 12, 1), std::nullopt, 1, kMonthly, 1, t.card, nullptr);
            },
            "RecurringEvent", "title == 'Gym'", 0, 1 },
        { "update a recurring transaction, all of it",
            [](T& t, DataAccess& d) {
                return d
                    .updateRecurringTransaction(t.rule, "Ny hyra", 9500.0, t.food, local(2026, 12, 1), std::nullopt, 1, kMonthly, 25,
                        t.cash, nullptr, true)
                    .ok();
            },
            "RecurringEvent", "title == 'Ny hyra'", 0, 1 },
        { "delete a recurring transaction with what it made",
            [](T& t, DataAccess& d) { return d.deleteRecurringEvent(t.rule, true, true); }, "Expense", "title == 'Hyra'", 1, 0 },
        { "clear every transaction", [](T&, DataAccess& d) { return d.clearAllTransactions(); }, "Expense", "amount > 0", 3, 0 },
        { "reorder a category",
            [](T& t, DataAccess& d) {
                d.updateCategoryDisplayOrder(t.travel, 5, true);
                return t.stored("ExpenseCategory", "displayOrder == 5") == 1;
            },
            "ExpenseCategory", "displayOrder == 5", 0, 1 },
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        startOver();
        ASSERT_EQ(stored(operation.entity, operation.condition), operation.before);

        {
            support::FailingFileSystem full(CommonTools::applicationLibraryDirectory(), ENOSPC);
            ASSERT_FALSE(operation.run(*this, *DataAccess::init()));
        }
        // Nothing of it is pending: the objects read their stored values again.
        EXPECT_FALSE(mainContext()->hasChanges());
        EXPECT_EQ(count(operation.entity, operation.condition), operation.before);
        EXPECT_EQ(lunch->isDeleted(), false);
        EXPECT_EQ(lunch->title(), "Lunch");
        EXPECT_EQ(cash->title(), "Kassa");

        // Cancelled: the next save of something else writes nothing of it.
        EXPECT_TRUE(data->addAccount("Annat", 0, 0, std::nullopt, false));
        EXPECT_EQ(stored(operation.entity, operation.condition), operation.before);
        // Quit: the final save writes nothing of it either.
        delegate->flushUnsavedChanges();
        EXPECT_EQ(stored(operation.entity, operation.condition), operation.before);

        // Retried once there is room: done, once.
        EXPECT_TRUE(operation.run(*this, *DataAccess::init()));
        EXPECT_FALSE(mainContext()->hasChanges());
        EXPECT_EQ(stored(operation.entity, operation.condition), operation.done);
    }
}

} // namespace
