/*
 * Exercises the account operations of the data layer: adding, updating, selecting, clearing and
 * deleting, with what each does to the bookings, the recurring rules and the selection. The tests
 * act through `data` and compare the outcome as short strings from orders() and selection().
 * Deletions also run on worker threads or as background tasks, and then the main loop has to be
 * drained or run before the main context is read. Notification counters are set up after the
 * preparation of a test, so that they count the operation under test alone.
 */
#include "LedgerTest.h"

#include <data/CommonTools.h>
#include <foundation/BackgroundTask.h>
#include <support/MainLoop.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using datalayer::local;
using datalayer::NotificationCounter;

class AccountsTest : public datalayer::LedgerTest {
protected:
    // Lists the accounts as "title=order" in the sequence getAccounts() gives, without sorting
    // them, so a comparison checks the sequence as well as the numbers. A missing order shows as
    // -1, and no accounts give an empty string.
    std::string orders()
    {
        std::string text;
        if (auto accounts = data->getAccounts()) {
            for (const auto& account : *accounts)
                text += (text.empty() ? "" : " ") + account->title().value_or("?") + "="
                    + std::to_string(account->displayOrder().value_or(-1));
        }
        return text;
    }

    // Keeps apart no selection at all ("<nil>") and a selection that holds no accounts (an empty
    // string).
    std::string selection()
    {
        auto selected = data->getSelectedAccounts();
        if (!selected)
            return "<nil>";
        std::string text;
        for (const auto& account : *selected)
            text += (text.empty() ? "" : ",") + account->title().value_or("?");
        return text;
    }

    // Deletes through a worker-bound object on another thread, as the account list does.
    bool deleteOnWorker(const std::shared_ptr<KxAccount>& account)
    {
        // Only the URI goes to the worker, which finds the account again in a context of its own;
        // the object stays with the thread that called.
        auto uri = *DataAccess::getObjectURI(account);
        bool result = false;
        std::thread worker([&] { result = DataAccess::initWithWorkerManagedObjectContext()->deleteAccount(uri); });
        // The join must come before `result` is read: it is a plain bool that the worker writes.
        // Draining the main loop then lets the main context take in the worker's save before the
        // caller checks anything.
        worker.join();
        support::drainMainLoop();
        return result;
    }
};

TEST_F(AccountsTest, NewAccountsGoAfterTheLastWhateverOrderIsAsked)
{
    EXPECT_EQ(data->getNumberOfAccounts(), 0);
    EXPECT_EQ(data->getPrimaryAccount(), nullptr);
    auto first = account("A");
    EXPECT_EQ(first->displayOrder(), 0);
    auto second = account("B");
    second->setDisplayOrder(5);
    ASSERT_TRUE(mainContext()->save().ok());
    // C asks for order 0 and gets 6: one past the highest order, 5, and not the number of
    // accounts, which is 2.
    EXPECT_TRUE(data->addAccount("C", 0, 10, std::string("SEK"), true));
    EXPECT_EQ(orders(), "A=0 B=5 C=6");
    EXPECT_EQ(data->getNumberOfAccounts(), 3);
    // The flag does not make an account primary: the lowest order does.
    EXPECT_EQ(data->getPrimaryAccount(), first);
    // The currency passed for C is not kept: C, at the back of the list, reads none.
    EXPECT_FALSE(data->getAccounts()->back()->currency().has_value());
}

TEST_F(AccountsTest, UpdateClearsTheCachedBalanceAndLookupsResolve)
{
    auto cash = account("Kassa");
    // This value is set without a save. The update drops it and saves, which is why the context
    // has no changes at the end.
    cash->setCachedCurrentBalance(42);
    EXPECT_TRUE(data->updateAccount(cash, "Plånbok", 0, 250, true));
    EXPECT_EQ(cash->title(), "Plånbok");
    EXPECT_EQ(cash->initialBalance(), 250);
    EXPECT_EQ(cash->isPrimary(), true);
    EXPECT_FALSE(cash->cachedCurrentBalance().has_value());
    EXPECT_FALSE(mainContext()->hasChanges());

    EXPECT_EQ(data->getAccountByObjectID(cash->objectID()), cash);
    EXPECT_EQ(data->getAccountByObjectURI(*DataAccess::getObjectURI(cash)), cash);
    // A URI that names no account gives null.
    EXPECT_EQ(data->getAccountByObjectURI("x-coredata://nothing/KxAccount/p99"), nullptr);
}

TEST_F(AccountsTest, SelectionKeepsOrderAndSkipsDeletedAccounts)
{
    auto a = account("A");
    auto b = account("B");
    auto c = account("C");
    EXPECT_EQ(selection(), "<nil>");
    data->setSelectedAccounts(std::vector { c, a });
    EXPECT_EQ(selection(), "C,A");
    mainContext()->deleteObject(c);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(selection(), "A");
    mainContext()->deleteObject(a);
    ASSERT_TRUE(mainContext()->save().ok());
    // Once the last selected account is gone the selection reads as none, although B still exists:
    // reading it does not fall back on the primary account.
    EXPECT_EQ(selection(), "<nil>");
    data->setSelectedAccounts(std::vector<std::shared_ptr<KxAccount>> {});
    EXPECT_EQ(selection(), "<nil>");
    // No value differs from the empty list above: it selects the primary account, here B, the only
    // one left.
    data->setSelectedAccounts(std::nullopt);
    EXPECT_EQ(selection(), "B");
}

TEST_F(AccountsTest, SelectingNothingOnAnEmptyStoreMakesTheDefaultAccount)
{
    // There is no account to fall back on, so the call makes one and selects it.
    data->setSelectedAccounts(std::nullopt);
    EXPECT_EQ(data->getNumberOfAccounts(), 1);
    ASSERT_TRUE(data->getSelectedAccounts());
    EXPECT_EQ(data->getSelectedAccounts()->front(), data->getPrimaryAccount());
}

TEST_F(AccountsTest, DeletingAnAccountTakesWhatIsBookedOnIt)
{
    auto a = account("A");
    auto b = account("B");
    auto c = account("C");
    // One category of each type and one without a type: the deletion has to take the bookings on B
    // under all of them.
    auto food = category("Mat", 0);
    auto salary = category("Lön", 1);
    auto untyped = category("Övrigt", std::nullopt);
    auto transfer = category("", 2);
    auto day = local(2013, 3, 1);
    expense("expense on B", 10, food, day, b);
    expense("untyped on B", 10, untyped, day, b);
    expense("income on B", 10, salary, day, b);
    expense("transfer B to C", 10, transfer, day, b, c);
    expense("transfer A to B", 10, transfer, day, a, b);
    expense("expense on A", 10, food, day, a);
    expense("transfer A to C", 10, transfer, day, a, c);
    // A rule naming B as its target account, with a transaction it generated on A.
    ASSERT_TRUE(data->addRecurringTransaction("rule to B", 5.0, transfer, day, std::nullopt, 1, 16, 1, a, b));
    auto rule = (*data->getRecurringEvents())[0];
    expense("generated A to B", 5, transfer, day, a, b, rule);
    // This one touches B only through its rule. The rule names B as target and is deleted with it,
    // and the transactions it generated go too, even those booked on A alone.
    expense("generated on A", 5, food, day, a, nullptr, rule);

    data->setSelectedAccounts(std::vector { a, b });
    NotificationCounter refreshes("refreshoverview");
    NotificationCounter accountsChanged("accountschanged");
    EXPECT_TRUE(deleteOnWorker(b));

    cd::FetchRequest request("Expense");
    // Sorted by title so that the comparison below does not depend on the order in which the store
    // returns the rows.
    request.setSortDescriptors({ { "title", true } });
    std::vector<std::shared_ptr<Expense>> left;
    auto fetched = mainContext()->executeFetchRequest(request);
    for (const auto& object : fetched.value())
        left.push_back(std::dynamic_pointer_cast<Expense>(object));
    EXPECT_EQ(titles(left), "expense on A,transfer A to C");
    EXPECT_EQ(count("RecurringEvent"), 0u);
    // Deleting the second of three leaves a gap where it stood.
    EXPECT_EQ(orders(), "A=0 C=2");
    EXPECT_EQ(selection(), "A");
    // One save (all of it or nothing), merged into the main context.
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_EQ(accountsChanged.count, 1);
}

TEST_F(AccountsTest, DeletingTheOnlySelectedAccountSelectsThePrimaryOne)
{
    auto a = account("A");
    auto b = account("B");
    auto c = account("C");
    data->setSelectedAccounts(std::vector { a });
    NotificationCounter accountsChanged("accountschanged");
    EXPECT_TRUE(deleteOnWorker(a));
    EXPECT_EQ(orders(), "B=1 C=2");
    // Orders are not renumbered, so the primary account is the one with the lowest order left, B
    // at 1, and not the one at 0. The selection, emptied by the deletion, moves to it.
    EXPECT_EQ(data->getPrimaryAccount(), b);
    EXPECT_EQ(selection(), "B");
    EXPECT_EQ(accountsChanged.count, 1);

    // An account outside the selection leaves it alone and announces nothing.
    EXPECT_TRUE(deleteOnWorker(c));
    EXPECT_EQ(selection(), "B");
    EXPECT_EQ(accountsChanged.count, 1);
    // A URI that names nothing any more changes nothing.
    EXPECT_FALSE(data->deleteAccount(std::string("x-coredata://nothing/KxAccount/p1")));
}

TEST_F(AccountsTest, AsyncDeletionAnnouncesItselfOnTheMainThread)
{
    auto a = account("A");
    auto b = account("B");
    expense("on A", 1, category("Mat", 0), local(2013, 3, 1), a);
    data->setSelectedAccounts(std::vector { a });
    NotificationCounter accountsChanged("accountschanged");
    NotificationCounter transactionRefresh("transactionrefresh");
    DataAccess::init()->deleteAccountAsync(a);
    // The announcement arrives on the main loop, so the loop has to run until it is counted. The
    // ASSERT ends the test if it does not come, as the checks below need the finished deletion.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return accountsChanged.count == 1; }));
    EXPECT_EQ(transactionRefresh.count, 1);
    EXPECT_EQ(orders(), "B=1");
    EXPECT_EQ(count("Expense"), 0u);
    EXPECT_EQ(selection(), "B");
}

// A deletion run as a task stops when the task is cancelled (the quit) and saves nothing: the
// store keeps the account, what is booked on it and its place in the selection. Cancelled before
// it starts, or while it runs: then it stops at the end of the batch under way, not at the end of
// the work. Each way a deletion runs: behind the progress overlay (the account, every
// transaction) and as the account removal task.
TEST_F(AccountsTest, ADeletionInACancelledTaskLeavesTheStoreAsItWas)
{
    auto a = account("A");
    auto b = account("B");
    auto food = category("Mat", 0);
    auto day = local(2013, 3, 1);
    // Enough bookings for three batches of the deletion.
    constexpr std::size_t kBookings = 700;
    // The bookings are added without saving and stored together by the one save below.
    for (std::size_t i = 0; i < kBookings; ++i)
        data->addExpenseRecordToScratchPad({ "köp", 1.0, food, nullptr, a, nullptr, day }, *mainContext());
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(data->addRecurringTransaction("regel", 5.0, food, day, std::nullopt, 1, 16, 1, a, nullptr));
    data->setSelectedAccounts(std::vector { a, b });
    // The overlay's task holds a copy of this string, so its worker looks the account up in its
    // own context instead of using the main context's object.
    const std::string uri = *DataAccess::getObjectURI(a);
    using Deletion = std::function<void()>;
    const std::pair<const char*, Deletion> kinds[] = {
        { "account behind the overlay",
            [uri] {
                ns::BackgroundTask::run("ProgressTask",
                    [uri] { (void)DataAccess::initWithWorkerManagedObjectContext()->deleteAccount(uri); });
            } },
        { "account removal", [a] { DataAccess::init()->deleteAccountAsync(a); } },
        { "every transaction",
            [] {
                ns::BackgroundTask::run("ProgressTask", [] { DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
            } },
    };
    // All six runs, three kinds times two moments of cancelling, share one store. That works
    // because a cancelled deletion must change nothing: a run that removed something would also
    // fail the runs after it.
    for (const auto& [name, deletion] : kinds) {
        for (bool whileItRuns : { false, true }) {
            SCOPED_TRACE(std::string(name) + (whileItRuns ? ", cancelled at its first batch's end" : ", cancelled before it starts"));
            {
                std::optional<datalayer::CancelAtStep> cancel;
                // Either the cancel is armed to strike at the first step, or everything is
                // cancelled before the task is even started. In the second case `cancel` stays
                // empty and its checks are skipped.
                if (whileItRuns)
                    cancel.emplace(1);
                else
                    ns::BackgroundTask::cancelAll();
                deletion();
                ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
                if (cancel) {
                    EXPECT_TRUE(cancel->cancelled()) << "the deletion never ended a batch";
                    EXPECT_EQ(cancel->stepsAfterTheCancel(), 0) << "the deletion went on after its cancel";
                }
            }
            // A cancel made beforehand also stops a task started after it, so tasks have to be let
            // in again before the next run, whose deletion must get as far as its first batch.
            ns::BackgroundTask::reopen();
            support::drainMainLoop();
            EXPECT_EQ(count("Expense"), kBookings);
            EXPECT_EQ(count("RecurringEvent"), 1u);
            EXPECT_EQ(orders(), "A=0 B=1");
            EXPECT_EQ(selection(), "A,B");
        }
    }
}

TEST_F(AccountsTest, ClearingKeepsTheAccountAndReportsItsSave)
{
    auto a = account("A");
    auto b = account("B");
    expense("on A", 1, category("Mat", 0), local(2013, 3, 1), a);
    // With a second account given and no save asked for, the call returns false and clears
    // nothing: the booking is still there.
    EXPECT_FALSE(data->clearAccount(a, b, false));
    EXPECT_EQ(count("Expense"), 1u);
    // False here does not mean that nothing was done: the clearing is pending in the context, as
    // the next check shows. The result tells whether a save was made.
    EXPECT_FALSE(data->clearAccount(a, nullptr, false));
    EXPECT_TRUE(mainContext()->hasChanges());
    EXPECT_TRUE(data->clearAccount(a, nullptr, true));
    EXPECT_EQ(count("Expense"), 0u);
    EXPECT_EQ(data->getNumberOfAccounts(), 2);
    // Again false because no save was asked for, yet the account no longer counts. The deletion of
    // B below is the call that saves.
    EXPECT_FALSE(data->deleteAccount(a, false));
    EXPECT_EQ(data->getNumberOfAccounts(), 1);
    EXPECT_TRUE(data->deleteAccount(b, true));
    EXPECT_EQ(count("KxAccount"), 0u);
}

} // namespace
