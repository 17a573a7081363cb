/*
 * Checks the object that owns the Core Data stack: when it opens the store file, who gets which
 * context, and what closing does. Asking for the context on the main thread opens the store,
 * migrating an older one first; deactivation closes the file so that it can be moved, and the next
 * request opens whatever lies at the path by then. Other threads get contexts of their own and
 * can't open a closed stack. Tests therefore deactivate and ask again when they want to see what
 * really reached the file.
 */
#include "DataLayerTest.h"

#include <coredata/FetchRequest.h>
#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Exception.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/Thread.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ZerozaviVarIzizirerTest : public datalayer::StoreTest {
protected:
    std::string storePath() const { return CoreDataTools::databaseFilePath(); }

    std::size_t count(cd::ManagedObjectContext& context, const std::string& entity)
    {
        auto result = context.countForFetchRequest(cd::FetchRequest(entity));
        EXPECT_TRUE(result.ok()) << result.error().description();
        return result.ok() ? result.value() : 0;
    }

    void addAccount(cd::ManagedObjectContext& context, const std::string& title)
    {
        auto account = context.insertNewObjectForEntityForName("KxAccount");
        account->setValue(ns::Value(title), "title");
        auto saved = context.save();
        ASSERT_TRUE(saved.ok()) << saved.error().description();
    }
};

TEST_F(ZerozaviVarIzizirerTest, MainContextIsMadeOnceWorkersGetNewContexts)
{
    auto main = delegate->managedObjectContext();
    ASSERT_TRUE(main);
    EXPECT_EQ(delegate->managedObjectContext(), main);
    EXPECT_EQ(delegate->workerManagedObjectContext(), main);
    EXPECT_EQ(main->mergePolicy(), cd::MergePolicy::MergeByPropertyStoreTrump);
    EXPECT_TRUE(fs::exists(storePath()));

    // The worker just records what it sees, and the test checks it after the join. Both calls are
    // meant to give a new context on this thread, even managedObjectContext, while the shared
    // coordinator keeps them on the same store.
    bool distinct = false, shareCoordinator = false, workerPolicy = false;
    std::thread worker([&] {
        auto first = delegate->managedObjectContext();
        auto second = delegate->workerManagedObjectContext();
        distinct = first && second && first != second && first != main;
        shareCoordinator = first->persistentStoreCoordinator() == main->persistentStoreCoordinator();
        workerPolicy = second->mergePolicy() == cd::MergePolicy::MergeByPropertyStoreTrump;
    });
    worker.join();
    EXPECT_TRUE(distinct);
    EXPECT_TRUE(shareCoordinator);
    EXPECT_TRUE(workerPolicy);
}

TEST_F(ZerozaviVarIzizirerTest, ANewStoreIsCreatedAndThenFitsTheModel)
{
    // The check answers false for a path with no file and for a file that is no store; after
    // activation it answers true. It has to leave the path untouched, or merely asking would
    // create the store.
    EXPECT_FALSE(delegate->isDatabaseCompatible(storePath()));
    EXPECT_FALSE(fs::exists(storePath())) << "the compatibility check opens no store";
    EXPECT_TRUE(delegate->activateCoreDataStack());
    EXPECT_EQ(count(*mainContext(), "Expense"), 0u);
    EXPECT_TRUE(delegate->isDatabaseCompatible(storePath()));
    home.writeFile("Library/garbage.sqlite", "not a store");
    EXPECT_FALSE(delegate->isDatabaseCompatible((home / "Library/garbage.sqlite").string()));
}

TEST_F(ZerozaviVarIzizirerTest, AStoreOfTheOlderVersionIsMigratedWhenOpened)
{
    {
        // The old file is written with the former model and closed again before the delegate looks
        // at it. The inner scope drops the context, so the file has no second user while it is
        // migrated.
        auto old = openStore(modelVersion("Zodozozo 1.model"), storePath());
        auto rule = old->insertNewObjectForEntityForName("RecurringEvent");
        rule->setValue(ns::Value("Hyra"), "title");
        rule->setValue(ns::Value(8), "periodType");
        auto expense = old->insertNewObjectForEntityForName("Expense");
        expense->setValue(ns::Value(120.5), "amount");
        expense->setValue(rule, "recurringEvent");
        ASSERT_TRUE(old->save().ok());
        (void)old->persistentStoreCoordinator()->removePersistentStore();
    }
    EXPECT_FALSE(delegate->isDatabaseCompatible(storePath())) << "the start decision migrates it on a thread of its own";

    // Asking for the main context opens the store and so migrates it: the rule and its link to the
    // expense survive, and a flag the old model lacked reads as set.
    auto context = mainContext();
    ASSERT_TRUE(context->persistentStoreCoordinator()->hasPersistentStore());
    auto rules = context->executeFetchRequest(cd::FetchRequest("RecurringEvent"));
    ASSERT_TRUE(rules.ok());
    ASSERT_EQ(rules->size(), 1u);
    auto rule = std::dynamic_pointer_cast<RecurringEvent>(rules->front());
    ASSERT_TRUE(rule) << "objects are made of the entity classes";
    EXPECT_TRUE(rule->activated()) << "a rule from before the flag existed is active";
    EXPECT_EQ(rule->title(), "Hyra");
    EXPECT_EQ(rule->expenses().size(), 1u);
    // What the new version adds is usable.
    auto label = context->insertNewObjectForEntityForName("ExpenseLabel");
    label->setValue(ns::Value("Semester"), "title");
    rule->expenses().front()->addObject("labels", label);
    EXPECT_TRUE(context->save().ok());
    EXPECT_TRUE(delegate->isDatabaseCompatible(storePath()));
}

TEST_F(ZerozaviVarIzizirerTest, AStoreThatCannotBeOpenedRaisesTheAlertAndIsLeftAlone)
{
    home.writeFile("Library/Zodozozo.sqlite", std::string(4096, 'x'));
    std::vector<std::string> alert;
    // The presenter must be in place before the first context is asked for, since that call opens
    // the store and raises the alert.
    delegate->setAlertPresenter([&](const std::string& title, const std::string& message, const std::string& button) {
        alert = { title, message, button };
    });
    ns::Log::Capture log;
    auto context = mainContext();
    ASSERT_TRUE(context) << "the main context exists without a store";
    EXPECT_EQ(alert, (std::vector<std::string> { "Fel", ZerozaviVarIzizirer::kDamagedStoreMessage, "OK" }));
    EXPECT_FALSE(log.lines().empty()) << "the store's error is logged";
    // Without a store the context still takes new objects, but fetching and saving report an
    // error, and the bytes of the damaged file stay as they were.
    EXPECT_FALSE(context->executeFetchRequest(cd::FetchRequest("Expense")).ok());
    context->insertNewObjectForEntityForName("KxAccount");
    EXPECT_FALSE(context->save().ok());
    EXPECT_EQ(home.readFile("Library/Zodozozo.sqlite"), std::string(4096, 'x'));
    // Asking again neither rebuilds the stack nor alerts twice.
    alert.clear();
    EXPECT_EQ(mainContext(), context);
    EXPECT_TRUE(alert.empty());
}

TEST_F(ZerozaviVarIzizirerTest, FlushSavesAnOpenMainContextAndNeverOpensTheStack)
{
    delegate->flushUnsavedChanges();
    EXPECT_FALSE(fs::exists(storePath()));
    EXPECT_FALSE(delegate->existingManagedObjectContext());

    auto context = mainContext();
    context->insertNewObjectForEntityForName("KxAccount");
    delegate->flushUnsavedChanges();
    EXPECT_FALSE(context->hasChanges());
    // Closing and reopening makes the count come from the file, not from objects still in the
    // first context.
    delegate->deactiveCoreDataStack();
    EXPECT_EQ(count(*mainContext(), "KxAccount"), 1u);
}

TEST_F(ZerozaviVarIzizirerTest, DeactivationClosesTheFileAndTheNextContextOpensWhatLiesThere)
{
    addAccount(*mainContext(), "Lön");
    delegate->deactiveCoreDataStack();
    EXPECT_FALSE(fs::exists(storePath() + "-wal")) << "a closed store is one file";
    // Moving one file is enough because closing leaves no -wal beside it. The new store has to be
    // closed and its files removed before the first is moved back, or files of two stores could
    // lie side by side under one name.
    fs::rename(storePath(), home / "Library/aside.sqlite");
    EXPECT_EQ(count(*mainContext(), "KxAccount"), 0u) << "a new, empty store";
    delegate->deactiveCoreDataStack();
    CoreDataTools::removeStoreFiles(storePath());
    fs::rename(home / "Library/aside.sqlite", storePath());
    EXPECT_EQ(count(*mainContext(), "KxAccount"), 1u);
}

TEST_F(ZerozaviVarIzizirerTest, AContextHeldOverDeactivationCanNoLongerWrite)
{
    auto old = mainContext();
    delegate->deactiveCoreDataStack();
    old->insertNewObjectForEntityForName("KxAccount");
    EXPECT_FALSE(old->save().ok()) << "the file may be moved by now";
    EXPECT_EQ(count(*mainContext(), "KxAccount"), 0u);
}

TEST_F(ZerozaviVarIzizirerTest, AWorkerNeverOpensAClosedStack)
{
    bool failed = false;
    std::thread worker([&] {
        // The worker does get a context, but one with no store behind it: the fetch fails, and
        // neither a file nor a main context comes into being.
        auto context = delegate->workerManagedObjectContext();
        failed = context && !context->executeFetchRequest(cd::FetchRequest("Expense")).ok();
    });
    worker.join();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(fs::exists(storePath()));
    EXPECT_FALSE(delegate->existingManagedObjectContext());
}

TEST_F(ZerozaviVarIzizirerTest, WorkersAskingWhileTheMainThreadOpensAndClosesTheStack)
{
    addAccount(*mainContext(), "Konto");
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread worker([&] {
        while (!stop) {
            auto context = delegate->workerManagedObjectContext();
            auto result = context->countForFetchRequest(cd::FetchRequest("KxAccount"));
            // Either the open store with its one account, or a closed stack that reads nothing.
            if (result.ok()) {
                EXPECT_EQ(result.value(), 1u);
                ++reads;
            }
        }
    });
    // Each round closes and reopens the stack under the reading worker, so its contexts can lose
    // their store at any moment; a failed read is fine, a wrong count is not.
    for (int round = 0; round < 40; ++round) {
        delegate->deactiveCoreDataStack();
        (void)delegate->managedObjectContext();
        delegate->assertInvariants();
    }
    // The worker leaves its loop on this flag alone, so it must be set before the join.
    stop = true;
    worker.join();
    EXPECT_EQ(count(*mainContext(), "KxAccount"), 1u);
}

TEST_F(ZerozaviVarIzizirerTest, ActivationMakesTheDailyCopyBeforeOpening)
{
    addAccount(*mainContext(), "Konto");
    delegate->deactiveCoreDataStack();
    // The daily copy needs a store file to copy, hence the first opening and closing; after this
    // activation the list holds one backup.
    EXPECT_TRUE(delegate->activateCoreDataStack());
    auto backups = CoreDataTools::getListOfBackupsInDocumentsDirectory(true);
    ASSERT_TRUE(backups);
    EXPECT_EQ(backups->size(), 1u);
}

TEST_F(ZerozaviVarIzizirerTest, CleanUpAfterFailedRestoreRemovesTheRestoreFile)
{
    home.writeFile("Library/Expenses_restore.sqlite", "x");
    home.writeFile("Library/Expenses_restore.sqlite-wal", "x");
    delegate->cleanUpAfterFailedRestore();
    EXPECT_FALSE(fs::exists(home / "Library/Expenses_restore.sqlite"));
    EXPECT_FALSE(fs::exists(home / "Library/Expenses_restore.sqlite-wal"));
    // A second call, with nothing left to remove, must do no harm.
    delegate->cleanUpAfterFailedRestore();
}

TEST_F(ZerozaviVarIzizirerTest, IntegrityCheckSavesItsRepairs)
{
    {
        auto context = mainContext();
        addAccount(*context, "Konto");
        context->insertNewObjectForEntityForName("Expense");
        ASSERT_TRUE(context->save().ok());
    }
    // The expense was saved without a from-account. The check gives it the one account there is
    // and saves, so the link is still found after the stack is closed and reopened.
    delegate->runIntegrityCheck();
    delegate->deactiveCoreDataStack();
    auto expenses = mainContext()->executeFetchRequest(cd::FetchRequest("Expense"));
    ASSERT_TRUE(expenses.ok());
    ASSERT_EQ(expenses->size(), 1u);
    ASSERT_TRUE(expenses->front()->objectForKey("fromAccount"));
    EXPECT_EQ(expenses->front()->objectForKey("fromAccount")->valueForKey("title"), ns::Value("Konto"));
}

} // namespace
