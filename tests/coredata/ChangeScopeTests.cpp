#include "LedgerStore.h"

#include <coredata/ChangeScope.h>
#include <support/FailingFileSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace {

using ledger::StoreTest;

// A store with two entries on an account, one tagged, and changes pending in the context before
// any operation begins: an inserted account, a renamed one, a deleted entry, a new tag joined to
// an entry.
class ChangeScopeTest : public StoreTest {
protected:
    ChangeScopeTest()
    {
        cash = account(*context, "Cash");
        lunch = entry(*context, "Lunch", 95, 10, cash);
        dinner = entry(*context, "Dinner", 240, 10, cash);
        work = context->insertNewObjectForEntityForName("Tag");
        work->setValue(ns::Value("work"), "title");
        lunch->addObject("tags", work);
        EXPECT_TRUE(context->save().ok());
        pending = account(*context, "Pending", 1);
        cash->setValue(ns::Value("Wallet"), "title");
        context->deleteObject(dinner);
        homeTag = context->insertNewObjectForEntityForName("Tag");
        homeTag->setValue(ns::Value("home"), "title");
        lunch->addObject("tags", homeTag);
    }

    // What the store holds, read by a context of its own.
    std::vector<std::string> stored(const std::string& entity) { return fetchTitles(*newContext(coordinator), entity); }

    static std::vector<std::string> sortedTags(const std::shared_ptr<cd::ManagedObject>& object)
    {
        auto names = titles(object->setForKey("tags"));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The work pending before the operation is as it was.
    void expectPendingWorkKept()
    {
        EXPECT_TRUE(pending->isInserted());
        EXPECT_EQ(pending->managedObjectContext(), context.get());
        EXPECT_EQ(context->objectRegisteredForID(pending->objectID()), pending);
        EXPECT_EQ(cash->valueForKey("title"), ns::Value("Wallet"));
        EXPECT_TRUE(cash->isUpdated());
        EXPECT_TRUE(dinner->isDeleted());
        EXPECT_TRUE(homeTag->isInserted());
        context->assertInvariants();
    }

    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
    std::shared_ptr<cd::ManagedObject> cash, lunch, dinner, work, pending, homeTag;
};

// The operation inserts, changes, deletes, unjoins, and changes again what was already pending;
// its save fails on a full disk. Exactly its changes go; the work pending before it stays, and
// the next save writes that work and nothing of the operation.
TEST_F(ChangeScopeTest, AFailedSaveUndoesTheOperationAndKeepsWorkPendingBeforeIt)
{
    std::shared_ptr<cd::ManagedObject> snack, spare;
    {
        cd::ChangeScope operation(context);
        snack = entry(*context, "Snack", 30, 11, cash);
        lunch->setValue(ns::Value("Brunch"), "title");
        lunch->removeObject("tags", work);
        cash->setValue(ns::Value("Purse"), "title");
        pending->setValue(ns::Value(7), "displayOrder");
        spare = account(*context, "Spare", 2);
        context->deleteObject(spare);
        context->deleteObject(lunch);
        support::FailingFileSystem full(home.path().string(), ENOSPC);
        ASSERT_FALSE(operation.save().ok());
    }
    EXPECT_TRUE(snack->isDeleted());
    EXPECT_EQ(snack->managedObjectContext(), nullptr);
    EXPECT_FALSE(lunch->isDeleted());
    EXPECT_EQ(lunch->valueForKey("title"), ns::Value("Lunch"));
    EXPECT_EQ(sortedTags(lunch), (std::vector<std::string> { "home", "work" }));
    EXPECT_EQ(pending->valueForKey("displayOrder"), ns::Value(1));
    expectPendingWorkKept();

    ASSERT_SAVED(context);
    EXPECT_EQ(stored("Account"), (std::vector<std::string> { "Pending", "Wallet" }));
    EXPECT_EQ(stored("Entry"), (std::vector<std::string> { "Lunch" }));
    auto reader = newContext(coordinator);
    EXPECT_EQ(sortedTags(reader->existingObjectWithID(lunch->objectID()).value()), (std::vector<std::string> { "home", "work" }));
}

// Scopes opened inside an open one join it: only the outermost writes, all of it or nothing. An
// outermost scope left without a save (an early return, an exception) undoes its changes too.
TEST_F(ChangeScopeTest, InnerScopesJoinTheOutermostAndAnUnsavedScopeLeavesNothing)
{
    {
        cd::ChangeScope outer(context);
        EXPECT_TRUE(outer.isOutermost());
        entry(*context, "Snack", 30, 11, cash);
        {
            cd::ChangeScope inner(context);
            EXPECT_FALSE(inner.isOutermost());
            entry(*context, "Tea", 20, 11, cash);
            EXPECT_TRUE(inner.save().ok());
        }
        EXPECT_EQ(stored("Entry"), (std::vector<std::string> { "Dinner", "Lunch" }));
        lunch->setValue(ns::Value("Brunch"), "title");
        support::FailingFileSystem full(home.path().string(), ENOSPC);
        ASSERT_FALSE(outer.save().ok());
    }
    expectPendingWorkKept();
    EXPECT_EQ(fetchTitles(*context, "Entry"), (std::vector<std::string> { "Lunch" }));

    {
        cd::ChangeScope left(context);
        entry(*context, "Snack", 30, 11, cash);
        lunch->setValue(ns::Value("Brunch"), "title");
    }
    expectPendingWorkKept();
    EXPECT_EQ(fetchTitles(*context, "Entry"), (std::vector<std::string> { "Lunch" }));

    {
        cd::ChangeScope operation(context);
        entry(*context, "Snack", 30, 11, cash);
        ASSERT_TRUE(operation.save().ok());
    }
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(stored("Entry"), (std::vector<std::string> { "Lunch", "Snack" }));
    EXPECT_EQ(stored("Account"), (std::vector<std::string> { "Pending", "Wallet" }));
}

// Inside an operation only its scope writes: a plain save of the context would store the part
// done so far, and a merge would change objects under the operation's checkpoint. Both are
// programming errors, stopped by a check in every build.
TEST_F(ChangeScopeTest, APlainSaveOrAMergeInsideAnOpenScopeIsStopped)
{
    cd::ChangeScope operation(context);
    entry(*context, "Snack", 30, 11, cash);
    EXPECT_DEATH((void)context->save(), "plain save inside an open change scope");
    {
        cd::ChangeScope joined(context);
        EXPECT_DEATH((void)context->save(), "plain save inside an open change scope");
    }
    cd::SaveChanges changes;
    changes.updated.push_back(cash->objectID());
    EXPECT_DEATH(context->mergeChangesFromContextDidSaveNotification(changes), "merge into a context with an open change scope");
    EXPECT_EQ(stored("Entry"), (std::vector<std::string> { "Dinner", "Lunch" }));
}

// A checkpoint taken before a save has nothing left to bring back once the save stored what was
// pending: rolling back to it after more changes leaves the context clean, and the next save
// writes nothing of the earlier work a second time.
TEST_F(ChangeScopeTest, ACheckpointFromBeforeASaveBringsNothingBackToStoreTwice)
{
    auto mark = context->checkpoint();
    ASSERT_SAVED(context);
    entry(*context, "Snack", 30, 11, cash);
    cash->setValue(ns::Value("Purse"), "title");
    context->rollbackToCheckpoint(mark);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(pending->isInserted());
    context->assertInvariants();
    ASSERT_SAVED(context);
    EXPECT_EQ(stored("Account"), (std::vector<std::string> { "Pending", "Wallet" }));
    EXPECT_EQ(stored("Entry"), (std::vector<std::string> { "Lunch" }));
    EXPECT_EQ(stored("Tag"), (std::vector<std::string> { "home", "work" }));
}

} // namespace
