/*
 * Checks that a fetched results controller keeps its sections, rows and delegate calls in step
 * with the store. The fixture saves a small ledger, fetches it in sections, and attaches a
 * recorder that turns delegate calls into text. A test then changes objects and saves or merges,
 * compares the recorded calls with the expected ones, and compares the resulting layout with a
 * one-line description. Other tests use controllers of their own for computed section names and
 * for prefetched relationships.
 */
#include "LedgerStore.h"

#include <coredata/FetchedResultsController.h>
#include <coredata/Predicate.h>
#include <foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using cd::FetchedResultsChangeType;
using cd::Predicate;
using ledger::StoreTest;

// Absent paths print as "-", so an insert shows no old position and a delete no new one.
std::string path(const std::optional<cd::IndexPath>& indexPath)
{
    if (!indexPath)
        return "-";
    return "[" + std::to_string(indexPath->section) + "," + std::to_string(indexPath->row) + "]";
}

// Writes down every delegate call as one line.
class Recorder : public cd::FetchedResultsControllerDelegate {
public:
    void controllerWillChangeContent(cd::FetchedResultsController&) override { log.push_back("will"); }
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController&,
        const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath> from, FetchedResultsChangeType type,
        std::optional<cd::IndexPath> to) override
    {
        // Indexed by the numeric value of the change type, so the order must follow the enum,
        // whose values start at 1; the empty first entry fills slot 0.
        const char* names[] = { "", "insert", "delete", "move", "update" };
        log.push_back(std::string(names[static_cast<int>(type)]) + " " + object->valueForKey("title").stringValue().value_or("?") + " "
            + path(from) + " " + path(to));
    }
    void controllerDidChangeSectionAtIndexForChangeType(cd::FetchedResultsController&, const std::string& name, std::size_t index,
        FetchedResultsChangeType type) override
    {
        log.push_back(std::string(type == FetchedResultsChangeType::Insert ? "section insert " : "section delete ") + std::to_string(index)
            + " '" + name + "'");
    }
    void controllerDidChangeContent(cd::FetchedResultsController&) override { log.push_back("did"); }

    // Empties the log as it returns it, so each comparison sees only the calls made since the
    // previous one.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

class FetchedResultsControllerTest : public StoreTest {
protected:
    void SetUp() override
    {
        cash = account(*context, "Cash");
        food = category(*context, "Food", nullptr, 0);
        salary = category(*context, "Salary", nullptr, 1);
        lunch = entry(*context, "Lunch", 90, 1, cash, food);
        rent = entry(*context, "Rent", 500, 2, cash, food);
        pay = entry(*context, "Pay", 1000, 3, cash, salary);
        // Saved before the controller exists, so the setup leaves nothing in the recorder's log.
        ASSERT_SAVED(context);

        // As the recurring-transactions screen: sections by the category's kind, largest first.
        cd::FetchRequest request("Entry");
        // The first sort key is also the section key. That keeps the rows of a section next to
        // each other; sorting by amount alone could scatter them.
        request.setSortDescriptors({ { "category.kind", true }, { "amount", false } });
        request.setPredicate(Predicate::format("amount > 0"));
        controller = cd::FetchedResultsController::create(request, context, "category.kind");
        controller->setDelegate(recorder);
        ASSERT_TRUE(controller->performFetch().ok());
    }

    std::string describe() const
    {
        std::string out;
        for (const auto& section : controller->sections()) {
            out += "'" + section.name + "':";
            for (std::size_t row = 0; row < section.numberOfObjects; ++row) {
                // The section number is the distance of this element from the start of the array,
                // which works only while sections() returns a reference to the same storage on
                // every call.
                auto object = controller->objectAtIndexPath({ static_cast<std::size_t>(&section - controller->sections().data()), row });
                out += " " + object->valueForKey("title").stringValue().value_or("?");
            }
            out += "; ";
        }
        return out;
    }

    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<cd::FetchedResultsController> controller;
    std::shared_ptr<cd::ManagedObject> cash, food, salary, lunch, rent, pay;
};

TEST_F(FetchedResultsControllerTest, SectionsAndIndexPaths)
{
    // Rent (500) comes before Lunch (90) because amounts descend, while the kinds 0 and 1 ascend.
    EXPECT_EQ(describe(), "'0': Rent Lunch; '1': Pay; ");
    EXPECT_EQ(controller->sections()[0].numberOfObjects, 2u);
    EXPECT_EQ(path(controller->indexPathForObject(pay)), "[1,0]");
    EXPECT_EQ(controller->objectAtIndexPath({ 0, 1 }), lunch);
    // A row or section past the end yields null, and an object outside the results has no index
    // path, so callers can ask without checking the bounds first.
    EXPECT_EQ(controller->objectAtIndexPath({ 0, 2 }), nullptr);
    EXPECT_EQ(controller->objectAtIndexPath({ 5, 0 }), nullptr);
    EXPECT_FALSE(controller->indexPathForObject(cash));
    EXPECT_EQ(controller->objectsInSection(1), (std::vector { pay }));
    controller->assertInvariants();
}

TEST_F(FetchedResultsControllerTest, SavesOfItsContextCallTheDelegate)
{
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> calls;
        const char* after;
    };
    std::shared_ptr<cd::ManagedObject> gift;
    // The steps build on one another, so their order matters. The first path in a call is the
    // position before the save, the second the position after it. Rent moves from [1,1] to [2,1],
    // for instance, because it lands behind Pay (1000) in the last section. Rows that merely shift
    // get no call: when Pay is deleted, Rent slides from [1,1] to [1,0] silently. A save that
    // touches no row makes no calls at all, not even "will" and "did".
    const Step steps[] = {
        { "an insert into a new section", [&] { gift = entry(*context, "Gift", 50, 4, cash, nullptr); },
            { "will", "section insert 0 ''", "insert Gift - [0,0]", "did" }, "'': Gift; '0': Rent Lunch; '1': Pay; " },
        { "a change outside the sort keys", [&] { lunch->setValue(ns::Value("Lunch!"), "title"); },
            { "will", "update Lunch! [1,1] -", "did" }, "'': Gift; '0': Rent Lunch!; '1': Pay; " },
        { "a change of the sort key", [&] { lunch->setValue(ns::Value(900.0), "amount"); }, { "will", "move Lunch! [1,1] [1,0]", "did" },
            "'': Gift; '0': Lunch! Rent; '1': Pay; " },
        { "a move into another section", [&] { rent->setValue(salary, "category"); }, { "will", "move Rent [1,1] [2,1]", "did" },
            "'': Gift; '0': Lunch!; '1': Pay Rent; " },
        { "a change that leaves the predicate", [&] { gift->setValue(ns::Value(0.0), "amount"); },
            { "will", "section delete 0 ''", "delete Gift [0,0] -", "did" }, "'0': Lunch!; '1': Pay Rent; " },
        { "a deletion", [&] { context->deleteObject(pay); }, { "will", "delete Pay [1,0] -", "did" }, "'0': Lunch!; '1': Rent; " },
        { "a change of another entity", [&] { cash->setValue(ns::Value("Wallet"), "title"); }, {}, "'0': Lunch!; '1': Rent; " },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_SAVED(context);
        EXPECT_EQ(recorder->take(), step.calls);
        EXPECT_EQ(describe(), step.after);
        controller->assertInvariants();
    }
}

TEST_F(FetchedResultsControllerTest, MergesFromAWorkerThreadCallTheDelegate)
{
    std::vector<ns::Notification> saves;
    // The null sender means that saves of any context are heard, including the one the worker
    // creates.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
        [&](const ns::Notification& notification) { saves.push_back(notification); });
    // Only object IDs cross to the worker, which looks them up in its own context; managed objects
    // stay with the context and thread they belong to.
    auto rentID = rent->objectID(), salaryID = salary->objectID(), cashID = cash->objectID();
    std::thread worker([&] {
        auto mine = newContext(coordinator);
        entry(*mine, "Bonus", 300, 5, mine->existingObjectWithID(cashID).value(), mine->existingObjectWithID(salaryID).value());
        mine->deleteObject(mine->existingObjectWithID(rentID).value());
        ASSERT_SAVED(mine);
    });
    // The observer appends to saves during the worker's save, so the vector may be read only after
    // the join.
    worker.join();
    ASSERT_EQ(saves.size(), 1u);
    // A save in another context reaches this controller only through the merge, so nothing has
    // been reported yet.
    EXPECT_TRUE(recorder->take().empty());
    context->mergeChangesFromContextDidSaveNotification(saves[0]);
    // Rent leaves from its old position, and Bonus (300) lands behind Pay (1000).
    EXPECT_EQ(recorder->take(), (std::vector<std::string> { "will", "delete Rent [0,0] -", "insert Bonus - [1,1]", "did" }));
    EXPECT_EQ(describe(), "'0': Lunch; '1': Pay Bonus; ");
    EXPECT_TRUE(rent->isDeleted());
}

TEST_F(FetchedResultsControllerTest, AChangeSavedToARowDeletedElsewhereTakesTheRowAway)
{
    // Another context deletes the row; its save has not been merged here when this one saves.
    auto other = newContext(coordinator);
    other->deleteObject(other->existingObjectWithID(lunch->objectID()).value());
    ASSERT_SAVED(other);
    lunch->setValue(ns::Value("Lunch!"), "title");
    // The save succeeds even though the row is gone from the store. The object is then treated as
    // deleted, and the delegate's call still shows the title set here.
    ASSERT_SAVED(context);
    EXPECT_EQ(context->objectRegisteredForID(lunch->objectID()), nullptr);
    EXPECT_TRUE(lunch->isDeleted());
    EXPECT_EQ(recorder->take(), (std::vector<std::string> { "will", "delete Lunch! [0,1] -", "did" }));
    EXPECT_EQ(describe(), "'0': Rent; '1': Pay; ");
    controller->assertInvariants();
    context->assertInvariants();
}

TEST_F(FetchedResultsControllerTest, ComputedSectionKeys)
{
    // As the transaction list: newest first, one section per formatted period (here: per pair of days).
    cd::FetchRequest request("Entry");
    request.setSortDescriptors({ { "date", false } });
    // The entries fall on days 1, 2 and 3, and halving and rounding down gives periods 0, 1 and 1.
    // Sorted by falling date, equal periods are neighbours, as sections require. The floor matters
    // for dates before the reference: day -1 gives period -1, where a plain cast would give 0.
    auto byPeriod = cd::FetchedResultsController::create(request, context, [](const cd::ManagedObject& object) {
        auto day = object.valueForKey("date").asDate().timeIntervalSinceReferenceDate() / 86400.0;
        return "period " + std::to_string(static_cast<int>(std::floor(day / 2)));
    });
    ASSERT_TRUE(byPeriod->performFetch().ok());
    std::vector<std::string> names;
    for (const auto& section : byPeriod->sections())
        names.push_back(section.name + " x" + std::to_string(section.numberOfObjects));
    EXPECT_EQ(names, (std::vector<std::string> { "period 1 x2", "period 0 x1" }));
    byPeriod->assertInvariants();
}

TEST_F(FetchedResultsControllerTest, KeepsWhatThePrefetchedKeyPathsLeadToWhileItListsItsResults)
{
    // A category with a parent gives "category.parent" a second step to follow; the other
    // categories have none.
    auto snacks = category(*context, "Snacks", food, 0);
    entry(*context, "Chips", 20, 4, cash, snacks);
    ASSERT_SAVED(context);
    const std::vector<std::shared_ptr<cd::ManagedObject>> related { cash, food, salary, snacks };
    struct Case {
        const char* name;
        std::vector<std::string> keyPaths;
        std::vector<std::string> held;
    };
    // Objects along the path are kept, not just those at its end: Salary has no parent and is
    // still held under "category.parent".
    const Case cases[] = {
        { "nothing asked, nothing kept", {}, {} },
        { "the category of each row", { "category" }, { "Food", "Salary", "Snacks" } },
        { "through the category to its parent, and the account", { "category.parent", "account" }, { "Cash", "Food", "Salary", "Snacks" } },
        { "a to-many or unknown key path leads nowhere", { "tags", "nothing.parent" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A context of its own, as a screen's: only the rows' controller holds anything in it.
        auto fresh = newContext(coordinator);
        cd::FetchRequest request("Entry");
        request.setSortDescriptors({ { "amount", true } });
        request.setRelationshipKeyPathsForPrefetching(c.keyPaths);
        auto rows = cd::FetchedResultsController::create(request, fresh);
        ASSERT_TRUE(rows->performFetch().ok());
        EXPECT_EQ(rows->fetchedObjects().size(), 4u);
        std::vector<std::string> held;
        // The lookup by ID finds an object only if it is already registered, and nothing but the
        // controller could keep it alive in this context. The names come out in the order of
        // related, which the expected lists follow.
        for (const auto& object : related) {
            if (auto registered = fresh->objectRegisteredForID(object->objectID()))
                held.push_back(registered->valueForKey("title").stringValue().value_or("?"));
        }
        EXPECT_EQ(held, c.held);
    }
}

} // namespace
