// Deleting every object of an entity set-wise in the store (ManagedObjectContext::deleteEveryObject):
// the contexts learn of it as of a save, without a list of the rows, and one that is stopped,
// refused or fails leaves the store, the context and the other contexts as they were.

#include "LedgerStore.h"

#include <coredata/ChangeScope.h>
#include <coredata/FetchedResultsController.h>
#include <coredata/RowsDeletion.h>
#include <foundation/NotificationCenter.h>
#include <support/FailingFileSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using cd::FetchedResultsChangeType;
using ledger::StoreTest;

// The titles of the objects a list is told were deleted, and whether it was told anything else.
class DeletionRecorder : public cd::FetchedResultsControllerDelegate {
public:
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController&,
        const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath>, FetchedResultsChangeType type,
        std::optional<cd::IndexPath>) override
    {
        if (type == FetchedResultsChangeType::Delete)
            deleted.push_back(object->valueForKey("title").stringValue().value_or("?"));
        else
            ++others;
    }
    std::vector<std::string> deleted;
    int others { 0 };
};

class RowsDeletionTest : public StoreTest {
protected:
    RowsDeletionTest()
    {
        cash = account(*context, "Cash");
        // The tagged entry's key is not the tag's: a join column read for the other would show.
        rent = entry(*context, "Rent", 500, 11, cash);
        lunch = entry(*context, "Lunch", 95, 10, cash);
        work = context->insertNewObjectForEntityForName("Tag");
        work->setValue(ns::Value("work"), "title");
        lunch->addObject("tags", work);
        EXPECT_TRUE(context->save().ok());
    }

    // The did-save notifications of `from` while it lives.
    struct Saves {
        Saves(cd::ManagedObjectContext& from)
            : token(ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, &from,
                [this](const ns::Notification& notification) { seen.push_back(std::any_cast<cd::SaveChanges>(notification.payload)); }))
        { }
        std::vector<cd::SaveChanges> seen;
        ns::NotificationCenter::Token token;
    };

    std::size_t stored(const std::string& entity)
    {
        auto reader = newContext(coordinator);
        return reader->countForFetchRequest(cd::FetchRequest(entity)).value();
    }

    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
    std::shared_ptr<cd::ManagedObject> cash, lunch, rent, work;
};

// The deleting context and another one that merges its notification: the objects of the deleted
// rows are gone in both, the list showing them is told, the tag that lost its entries is
// reported updated, and a row saved after the deletion (merged first) is no part of it.
TEST_F(RowsDeletionTest, ContextsForgetTheDeletedRowsAsAfterAMergeAndKeepLaterOnes)
{
    cd::FetchRequest request("Entry");
    request.setSortDescriptors({ { "title", true } });
    auto list = cd::FetchedResultsController::create(request, context);
    auto recorder = std::make_shared<DeletionRecorder>();
    list->setDelegate(recorder);
    ASSERT_TRUE(list->performFetch().ok());

    auto worker = newContext(coordinator);
    auto workersLunch = worker->existingObjectWithID(lunch->objectID()).value();
    Saves saves(*worker);
    cd::RowsDeletion deletion;
    deletion.entities = { "Entry" };
    auto deleted = worker->deleteEveryObject(deletion);
    ASSERT_TRUE(deleted.ok()) << deleted.error().description();
    EXPECT_TRUE(workersLunch->isDeleted());
    EXPECT_FALSE(worker->hasChanges());
    worker->assertInvariants();
    ASSERT_EQ(saves.seen.size(), 1u);
    EXPECT_TRUE(saves.seen[0].deleted.empty()) << "no list of the deleted rows";
    EXPECT_EQ(saves.seen[0].updated, (std::vector<cd::ObjectID> { work->objectID() }));
    EXPECT_EQ(stored("Entry"), 0u);
    EXPECT_EQ(stored("Tag"), 1u);

    // Saved after the deletion, merged before it.
    auto other = newContext(coordinator);
    Saves later(*other);
    entry(*other, "Late", 7, 12, other->existingObjectWithID(cash->objectID()).value());
    ASSERT_SAVED(other);
    ASSERT_EQ(later.seen.size(), 1u);
    EXPECT_GT(later.seen[0].inserted.at(0).primaryKey(), lunch->objectID().primaryKey()) << "a deleted row's key was given again";
    context->mergeChangesFromContextDidSaveNotification(later.seen[0]);
    recorder->others = 0;

    context->mergeChangesFromContextDidSaveNotification(saves.seen[0]);
    EXPECT_TRUE(lunch->isDeleted());
    EXPECT_TRUE(rent->isDeleted());
    EXPECT_FALSE(cash->isDeleted());
    EXPECT_TRUE(work->setForKey("entries").empty());
    std::sort(recorder->deleted.begin(), recorder->deleted.end());
    EXPECT_EQ(recorder->deleted, (std::vector<std::string> { "Lunch", "Rent" }));
    EXPECT_EQ(recorder->others, 0);
    EXPECT_EQ(titles(list->fetchedObjects()), (std::vector<std::string> { "Late" }));
    context->assertInvariants();
}

// Stopped while its statements run or just before its commit, refused beside unsaved changes or
// inside an operation, failed on a full disk: nothing changes and nobody is told.
TEST_F(RowsDeletionTest, AStoppedRefusedOrFailedDeletionChangesNothing)
{
    for (int i = 0; i < 1000; ++i)
        entry(*context, "Bulk", i, 20, cash);
    ASSERT_SAVED(context);
    int questions = 0;
    bool rowsGone = false;
    struct Case {
        const char* name;
        std::function<void(cd::RowsDeletion&)> setUp;
        std::optional<cd::StoreErrorCode> code;
    };
    const Case cases[] = {
        // The stop interrupts the statement it comes in: the work after the rows never runs.
        { "stopped while its statements run",
            [&](cd::RowsDeletion& d) {
                d.shouldStop = [&] { return ++questions >= 2; };
                d.afterDeleting = [&](sqlite3*) {
                    ADD_FAILURE() << "the work after the rows ran after the stop, at question " << questions;
                    return ns::Status::success();
                };
            },
            cd::kRowsDeletionStoppedCode },
        { "stopped when every row is gone",
            [&](cd::RowsDeletion& d) {
                d.afterDeleting = [&](sqlite3*) {
                    rowsGone = true;
                    return ns::Status::success();
                };
                d.shouldStop = [&] { return rowsGone; };
            },
            cd::kRowsDeletionStoppedCode },
        { "beside unsaved changes", [&](cd::RowsDeletion&) { cash->setValue(ns::Value("Wallet"), "title"); }, cd::kOperationErrorCode },
        { "a failure of the work before",
            [&](cd::RowsDeletion& d) { d.beforeDeleting = [](sqlite3*) -> ns::Status { return ns::Error::make("test", 1, "no"); }; },
            std::nullopt },
        { "on a full disk", [](cd::RowsDeletion&) {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions = 0;
        rowsGone = false;
        cd::RowsDeletion deletion;
        deletion.entities = { "Entry", "Tag" };
        c.setUp(deletion);
        Saves saves(*context);
        ns::Status status;
        {
            std::optional<support::FailingFileSystem> full;
            if (std::string(c.name) == "on a full disk")
                full.emplace(home.path().string(), ENOSPC);
            status = context->deleteEveryObject(deletion);
        }
        ASSERT_FALSE(status.ok());
        if (c.code) {
            EXPECT_EQ(status.error().code(), *c.code) << status.error().description();
        }
        EXPECT_TRUE(saves.seen.empty());
        EXPECT_EQ(stored("Entry"), 1002u);
        EXPECT_EQ(stored("Tag"), 1u);
        EXPECT_FALSE(lunch->isDeleted());
        EXPECT_EQ(titles(work->setForKey("entries")), (std::vector<std::string> { "Lunch" }));
        context->rollback();
        context->assertInvariants();
    }
    {
        cd::ChangeScope operation(context);
        cd::RowsDeletion deletion;
        deletion.entities = { "Entry" };
        EXPECT_FALSE(context->deleteEveryObject(deletion).ok()) << "inside an operation";
    }
    EXPECT_EQ(stored("Entry"), 1002u);
}

// No key is given out twice: not the newest row's, deleted by a save before the deletion of
// every row (the table's highest key is then below the highest ever given), nor the highest the
// deletion took.
TEST_F(RowsDeletionTest, KeysDeletedBeforeOrByTheDeletionAreNeverGivenAgain)
{
    auto newest = entry(*context, "Newest", 1, 12, cash);
    ASSERT_SAVED(context);
    const auto newestKey = newest->objectID().primaryKey();
    context->deleteObject(newest);
    ASSERT_SAVED(context);
    cd::RowsDeletion deletion;
    deletion.entities = { "Entry" };
    ASSERT_TRUE(context->deleteEveryObject(deletion).ok());
    auto next = entry(*context, "Next", 2, 13, cash);
    ASSERT_SAVED(context);
    EXPECT_GT(next->objectID().primaryKey(), newestKey);
}

// The deleted rows pass through the write-ahead log; once the deletion is committed the log is
// cut to nothing instead of keeping their size until the store closes, and what was stored stays
// stored: another connection reads it, and writing goes on as before.
TEST_F(RowsDeletionTest, TheLogIsCutOnceTheRowsAreGone)
{
    for (int i = 0; i < 5000; ++i)
        entry(*context, "Bulk " + std::to_string(i), i, 20, cash);
    ASSERT_SAVED(context);
    const auto log = storePath + "-wal";
    const auto before = std::filesystem::file_size(log);
    EXPECT_GT(before, 0u);
    cd::RowsDeletion deletion;
    deletion.entities = { "Entry" };
    ASSERT_TRUE(context->deleteEveryObject(deletion).ok());
    EXPECT_EQ(std::filesystem::file_size(log), 0u)
        << "the log kept " << std::filesystem::file_size(log) << " bytes, " << before << " before the deletion";
    EXPECT_EQ(stored("Entry"), 0u);
    EXPECT_EQ(stored("Tag"), 1u);
    entry(*context, "Late", 7, 21, cash);
    ASSERT_SAVED(context);
    EXPECT_EQ(stored("Entry"), 1u);
    EXPECT_GT(std::filesystem::file_size(log), 0u);
}

} // namespace
