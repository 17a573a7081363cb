/*
 * Checks how DataAccess binds to a context, when it saves on release, how object URIs are resolved
 * and how a worker's save reaches the main context. The fixture counts two notifications: did-save
 * and the refresh posted after a merge. Worker tests join their thread first and then run the main
 * loop, because the merge arrives there later. Where it matters that something reached the file,
 * the stack is closed and the rows are counted in the reopened store.
 */
#include "DataLayerTest.h"

#include <coredata/ChangeScope.h>
#include <coredata/FetchRequest.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>
#include <support/MainLoop.h>

#include <thread>

namespace {

// Both counters start at zero for each test, but fill() itself saves once, so a test that calls it
// must allow for that in the save count.
class DataAccessTest : public datalayer::StoreTest {
protected:
    DataAccessTest()
    {
        m_refreshObserver = ns::NotificationCenter::defaultCenter().addObserver("refreshoverview", nullptr,
            [this](const ns::Notification&) { ++refreshes; });
        m_saveObserver = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
            [this](const ns::Notification&) { ++saves; });
    }

    // A failed count is recorded as a test failure and then reported as 0, so the caller can go
    // on.
    std::size_t count(const std::string& entity)
    {
        auto result = mainContext()->countForFetchRequest(cd::FetchRequest(entity));
        EXPECT_TRUE(result.ok());
        return result.ok() ? result.value() : 0;
    }

    // Accounts, a category and transactions with a recurring rule, saved on the main context.
    void fill()
    {
        auto context = mainContext();
        auto account = std::dynamic_pointer_cast<KxAccount>(context->insertNewObjectForEntityForName("KxAccount"));
        account->setTitle("Konto");
        auto category = std::dynamic_pointer_cast<ExpenseCategory>(context->insertNewObjectForEntityForName("ExpenseCategory"));
        category->setTitle("Mat");
        auto rule = std::dynamic_pointer_cast<RecurringEvent>(context->insertNewObjectForEntityForName("RecurringEvent"));
        rule->setTitle("Hyra");
        // The amounts are 10, 20 and 30. Just the first expense has the recurring rule, so both
        // plain and recurring transactions are present.
        for (int i = 0; i < 3; ++i) {
            auto expense = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
            expense->setAmount(10.0 * (i + 1));
            expense->setCategory(category);
            expense->setFromAccount(account);
            if (i == 0)
                expense->setRecurringEvent(rule);
        }
        ASSERT_TRUE(context->save().ok());
    }

    int refreshes { 0 };
    int saves { 0 };

private:
    ns::NotificationCenter::Token m_refreshObserver;
    ns::NotificationCenter::Token m_saveObserver;
};

TEST_F(DataAccessTest, ReleaseSavesWhatWasLeftUnsavedAndNothingElse)
{
    (void)mainContext();
    {
        // Neither object leaves anything to save: the first has no context at all, the second has
        // one without changes.
        auto clean = DataAccess::initClean();
    }
    {
        auto idle = DataAccess::init();
    }
    EXPECT_EQ(saves, 0);

    {
        auto dataAccess = DataAccess::init();
        ASSERT_EQ(dataAccess->managedObjectContext(), mainContext());
        // Nobody saves this insertion explicitly; the release at the end of the block does it and
        // raises the count to 1.
        dataAccess->managedObjectContext()->insertNewObjectForEntityForName("KxAccount");
    }
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(mainContext()->hasChanges());

    {
        auto clean = DataAccess::initClean();
        EXPECT_FALSE(clean->managedObjectContext());
        // Binding a context afterwards does not turn a clean object into one that saves.
        clean->setManagedObjectContext(mainContext());
        mainContext()->insertNewObjectForEntityForName("KxAccount");
    }
    EXPECT_EQ(saves, 1) << "a clean object never saves on release";
    EXPECT_TRUE(mainContext()->hasChanges());
    // Closing the stack drops the second, unsaved account. The reopened store holds the one saved
    // by the earlier release.
    delegate->deactiveCoreDataStack();
    EXPECT_EQ(count("KxAccount"), 1u);
}

// A DataAccess released in the middle of an operation on its context must not save the
// operation's first half: the operation saves it whole or throws it away.
TEST_F(DataAccessTest, ReleasedInsideAnOperationItLeavesTheChangesToIt)
{
    auto context = mainContext();
    {
        cd::ChangeScope operation(context);
        context->insertNewObjectForEntityForName("KxAccount");
        {
            // The context has changes at this moment, and outside an operation this release would
            // save them. The open ChangeScope is what holds it back.
            auto dataAccess = DataAccess::init();
        }
        EXPECT_EQ(saves, 0);
    }
    EXPECT_FALSE(context->hasChanges()) << "the operation, never saved, took its change with it";
    delegate->deactiveCoreDataStack();
    EXPECT_EQ(count("KxAccount"), 0u);
}

// On the main thread both initialisers give the main context. On another thread each call gives a
// context of its own, so two objects there do not share changes.
TEST_F(DataAccessTest, InitialisersBindTheDelegatesContexts)
{
    EXPECT_EQ(DataAccess::init()->managedObjectContext(), mainContext());
    EXPECT_EQ(DataAccess::initWithWorkerManagedObjectContext()->managedObjectContext(), mainContext());
    EXPECT_EQ(DataAccess::getManagedObjectContext(true), mainContext());
    auto own = cd::ManagedObjectContext::create();
    EXPECT_EQ(DataAccess::initWithManagedObjectContext(own)->managedObjectContext(), own);
    // The thread gathers its comparisons in one flag, which is read after the join.
    bool worker = false;
    std::thread thread([&] {
        auto a = DataAccess::init();
        auto b = DataAccess::initWithWorkerManagedObjectContext();
        worker = a->managedObjectContext() && b->managedObjectContext() && a->managedObjectContext() != b->managedObjectContext()
            && a->managedObjectContext() != mainContext();
    });
    thread.join();
    EXPECT_TRUE(worker);
}

TEST_F(DataAccessTest, ObjectURIsRoundTripAcrossContextsAndRestarts)
{
    fill();
    auto dataAccess = DataAccess::init();
    // fill() marks no account as primary, yet the lookup still finds the single account there is.
    auto account = dataAccess->getPrimaryAccount();
    ASSERT_TRUE(account);
    auto uri = DataAccess::getObjectURI(account);
    ASSERT_TRUE(uri);
    EXPECT_TRUE(uri->starts_with("x-coredata://"));
    EXPECT_EQ(dataAccess->getObjectByObjectURI(*uri), account);

    // The title is copied out instead of the object, which belongs to the worker's context and
    // should not outlive it here.
    std::optional<std::string> titleOnWorker;
    std::thread worker([&] {
        auto workerAccess = DataAccess::initWithWorkerManagedObjectContext();
        if (auto object = std::dynamic_pointer_cast<KxAccount>(workerAccess->getObjectByObjectURI(*uri)))
            titleOnWorker = object->title();
    });
    worker.join();
    EXPECT_EQ(titleOnWorker, "Konto");

    // The old DataAccess and account are let go before the stack closes, so the lookup after the
    // restart cannot lean on an object from the old context.
    dataAccess.reset();
    account.reset();
    delegate->deactiveCoreDataStack();
    auto afterRestart = DataAccess::init();
    auto again = std::dynamic_pointer_cast<KxAccount>(afterRestart->getObjectByObjectURI(*uri));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), "Konto");

    // Unknown and malformed URIs are dropped without an error, while a repeated one is kept: four
    // inputs give two objects, both the same account. A caller cannot match results to inputs by
    // position.
    auto objects = afterRestart->URISToObjects({ *uri, "x-coredata://nowhere/KxAccount/p1", "junk", *uri });
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(DataAccess::objectsToURI(objects), (std::vector<std::string> { *uri, *uri }));

    afterRestart->managedObjectContext()->deleteObject(again);
    ASSERT_TRUE(afterRestart->managedObjectContext()->save().ok());
    EXPECT_FALSE(afterRestart->getObjectByObjectURI(*uri)) << "deleted since";
}

// Null, empty and unbound cases give an empty answer instead of throwing, including a lookup on a
// clean object that has no context.
TEST_F(DataAccessTest, NilAndEmptyReferences)
{
    auto dataAccess = DataAccess::init();
    EXPECT_EQ(DataAccess::getObjectURI(nullptr), std::nullopt);
    EXPECT_TRUE(DataAccess::objectsToURI({}).empty());
    EXPECT_TRUE(dataAccess->URISToObjects({}).empty());
    EXPECT_FALSE(dataAccess->getObjectByObjectURI(""));
    EXPECT_FALSE(DataAccess::initClean()->getObjectByObjectURI("x-coredata://a/KxAccount/p1"));
}

// One save for both kinds (all or nothing), merged into the main context.
TEST_F(DataAccessTest, ClearingAllTransactionsOnAWorkerMergesItsSaveIntoTheMainContext)
{
    fill();
    auto main = mainContext();
    // These objects are held on the main context from before the deletion, so their state can show
    // whether the merge arrived.
    auto expenses = main->executeFetchRequest(cd::FetchRequest("Expense"));
    ASSERT_TRUE(expenses.ok());
    ASSERT_EQ(expenses->size(), 3u);

    std::thread worker([] { DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
    worker.join();
    // Waiting stops at the first refresh; draining the loop afterwards gives a second one the
    // chance to show up. Expenses and rules go in one save, hence one refresh.
    ASSERT_TRUE(support::runMainLoopUntil([&] { return refreshes == 1; }));
    support::drainMainLoop();
    EXPECT_EQ(refreshes, 1);
    for (const auto& expense : expenses.value())
        EXPECT_TRUE(expense->isDeleted()) << "the main context learned of the deletion through the merge";
    EXPECT_EQ(count("Expense"), 0u);
    EXPECT_EQ(count("RecurringEvent"), 0u);
    EXPECT_EQ(count("KxAccount"), 1u);
    EXPECT_EQ(count("ExpenseCategory"), 1u);
}

TEST_F(DataAccessTest, OnlyTheBoundContextsSavesAreHandedOver)
{
    fill();
    (void)mainContext();
    std::thread worker([] {
        auto job = DataAccess::initWithWorkerManagedObjectContext();
        // The observation has to stay alive until the job has saved, or its own save would not be
        // handed over either.
        auto observation = job->observeSaves();
        // Another worker's save, while the job observes its own context.
        auto other = DataAccess::initWithWorkerManagedObjectContext();
        other->managedObjectContext()->insertNewObjectForEntityForName("KxAccount");
        // Nothing observes this context, so its save must not lead to a merge. If it did, the
        // count below would be 2.
        other->flushUnsavedChanges();
        job->managedObjectContext()->insertNewObjectForEntityForName("KxAccount");
        job->flushUnsavedChanges();
    });
    worker.join();
    ASSERT_TRUE(support::runMainLoopUntil([&] { return refreshes >= 1; }));
    support::drainMainLoop();
    EXPECT_EQ(refreshes, 1);
}

// The model file brings no entity classes, so the stored row is not a KxAccount. getAccounts()
// must throw then, since an empty list would look like a store without accounts.
TEST_F(DataAccessTest, AModelWithoutTheEntityClassesIsRefusedLoudly)
{
    auto model = modelVersion("Zodozozo 2.model");
    auto context = openStore(model, CommonTools::applicationLibraryDirectory() + "/other.sqlite");
    context->insertNewObjectForEntityForName("KxAccount");
    ASSERT_TRUE(context->save().ok());
    auto dataAccess = DataAccess::initWithManagedObjectContext(context);
    EXPECT_THROW((void)dataAccess->getAccounts(), ns::Exception);

    // The classes are registered before the next store is opened with this model. The same
    // DataAccess is then bound to the new context and works normally.
    ZerozaviVarIzizirer::registerEntityClasses(*model);
    auto registered = openStore(model, CommonTools::applicationLibraryDirectory() + "/third.sqlite");
    dataAccess->setManagedObjectContext(registered);
    dataAccess->createDefaultAccount();
    ASSERT_TRUE(dataAccess->getPrimaryAccount());
    EXPECT_EQ(dataAccess->getPrimaryAccount()->title(), "Konto");
}

// An empty set of changes still posts the refresh. The check asks for the existing context because
// managedObjectContext() would open the stack itself and hide the result.
TEST_F(DataAccessTest, AMergeArrivingWhileTheStackIsClosedDoesNotOpenIt)
{
    DataAccess::mergeToMainContext(cd::SaveChanges {});
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(delegate->existingManagedObjectContext());
}

} // namespace
