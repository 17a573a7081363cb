/*
 * Exercises managed object contexts against a real SQLite store: saving, fetching over unsaved
 * changes, relationship upkeep, deletion, merging, conflict policies and objects that outlive
 * their context. The usual pattern is to change objects in one context, save, and read the same
 * rows through a new context of the same coordinator, since the saving context could answer from
 * the objects it already holds. A context goes on showing its old values after another one saves,
 * until a merge, a refresh or a save of its own takes the row in. The order of saves therefore
 * decides what the conflict and lost-row tests see.
 */
#include "LedgerStore.h"

#include <coredata/FetchedResultsController.h>
#include <coredata/Predicate.h>
#include <coredata/RowsDeletion.h>
#include <coredata/StoreError.h>
#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cd::Predicate;
using ledger::StoreTest;

// The coordinator must stay declared before the context, because the context's initialiser uses
// it. Tests that play a restart or a dying context reset these two members themselves.
class ManagedObjectContextTest : public StoreTest {
protected:
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
};

TEST_F(ManagedObjectContextTest, SaveTurnsTemporaryIDsPermanentAndKeepsOneObjectPerRow)
{
    auto cash = account(*context, "Cash");
    auto food = category(*context, "Food");
    auto lunch = entry(*context, "Lunch", 95, 10, cash, food);
    // Until the save an object has only a temporary ID. The save swaps it for a permanent one
    // without replacing the object, so the pointers taken before the save must still be the ones
    // that the relationships give afterwards.
    EXPECT_TRUE(lunch->objectID().isTemporaryID());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(lunch->isInserted());
    ASSERT_SAVED(context);
    context->assertInvariants();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(lunch->objectID().isTemporaryID());
    EXPECT_FALSE(lunch->isInserted());
    EXPECT_EQ(lunch->objectForKey("account"), cash);
    EXPECT_EQ(lunch->objectForKey("category"), food);

    // Fetches, relationship walks and ID lookups all give the very same object.
    auto fetched = context->executeFetchRequest(cd::FetchRequest("Entry"));
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched.value().size(), 1u);
    // Compares shared pointers, not values: one context holds one object per row, whichever way
    // the row is reached. A second object for the row would let two parts of a program make edits
    // that do not see each other.
    EXPECT_EQ(fetched.value()[0], lunch);
    EXPECT_EQ(food->setForKey("entries").at(0), lunch);
    EXPECT_EQ(context->existingObjectWithID(lunch->objectID()).value(), lunch);

    // Another context has objects of its own for the same rows.
    auto other = newContext(coordinator);
    auto theirs = other->existingObjectWithID(lunch->objectID());
    ASSERT_TRUE(theirs.ok());
    // Same row and same ID, but a different pointer. The key path below then walks from the other
    // context's entry to that context's own category.
    EXPECT_NE(theirs.value(), lunch);
    EXPECT_EQ(theirs.value()->valueForKey("title"), ns::Value("Lunch"));
    EXPECT_EQ(theirs.value()->valueForKeyPath("category.title"), ns::Value("Food"));
}

TEST_F(ManagedObjectContextTest, FetchesSeeUnsavedChanges)
{
    auto cash = account(*context, "Cash");
    entry(*context, "A", 1, 1, cash);
    auto b = entry(*context, "B", 2, 2, cash);
    auto c = entry(*context, "C", 3, 3, cash);
    ASSERT_SAVED(context);

    entry(*context, "D", 4, 4, cash);
    b->setValue(ns::Value(40.0), "amount");
    context->deleteObject(c);
    // The rows hold A=1, B=2 and C=3, while in memory B is 40, D=4 is new and C is deleted. At
    // least 4 therefore matches B and D, and sorting by falling amount gives B 40, D 4, A 1.
    auto big = Predicate::predicateWithFormat("amount >= %@", 4);
    EXPECT_EQ(fetchTitles(*context, "Entry", big), (std::vector<std::string> { "B", "D" }));
    EXPECT_EQ(fetchTitles(*context, "Entry", nullptr, { { "amount", false } }), (std::vector<std::string> { "B", "D", "A" }));
    EXPECT_EQ(context->countForFetchRequest(cd::FetchRequest("Entry")).value(), 3u);

    cd::FetchRequest window("Entry");
    window.setSortDescriptors({ { "amount", false } });
    // Offset and limit have to be applied after the unsaved changes are worked in. The order in
    // memory is B, D, A, so skipping one gives D. Cutting the window out of the stored order C, B,
    // A would have given B instead.
    window.setFetchOffset(1);
    window.setFetchLimit(1);
    EXPECT_EQ(titles(context->executeFetchRequest(window).value()), (std::vector<std::string> { "D" }));

    cd::FetchRequest storeOnly("Entry");
    // Without pending changes the predicate sees just the stored amounts 1, 2 and 3. None reaches
    // 4, so the result is empty although B and D match in memory.
    storeOnly.setIncludesPendingChanges(false);
    storeOnly.setPredicate(big);
    EXPECT_TRUE(context->executeFetchRequest(storeOnly).value().empty());

    // The to-many side sees the unsaved state too.
    EXPECT_EQ(titles(cash->setForKey("entries")), (std::vector<std::string> { "A", "B", "D" }));
    // The aggregate runs over the objects in memory: 1 + 40 + 4 = 45. C no longer counts, and B
    // counts with its unsaved amount.
    EXPECT_DOUBLE_EQ(cash->valueForKeyPath("entries.@sum.amount").toDouble(), 45);
    EXPECT_EQ(cash->valueForKeyPath("entries.@count"), ns::Value(std::int64_t(3)));
    context->assertInvariants();
}

TEST_F(ManagedObjectContextTest, RelationshipsKeepTheirInversesInStep)
{
    auto cash = account(*context, "Cash");
    auto bank = account(*context, "Bank");
    auto rent = entry(*context, "Rent", 500, 1, cash);
    auto food = category(*context, "Food");
    auto lunch = category(*context, "Lunch", food);
    ASSERT_SAVED(context);

    // An entry has one account, so adding it to Bank must also take it out of Cash's set. The test
    // changes just the to-many side and expects both the entry's own account and the old owner's
    // set to follow.
    bank->addObject("entries", rent);
    EXPECT_EQ(rent->objectForKey("account"), bank);
    EXPECT_TRUE(cash->setForKey("entries").empty());
    // Removing from the parent's children clears the child's parent. The save then has to write
    // that null into the child's row, which the second context checks below.
    food->removeObject("children", lunch);
    EXPECT_EQ(lunch->objectForKey("parent"), nullptr);
    ASSERT_SAVED(context);

    auto other = newContext(coordinator);
    auto theirBank = other->existingObjectWithID(bank->objectID()).value();
    EXPECT_EQ(titles(theirBank->setForKey("entries")), (std::vector<std::string> { "Rent" }));
    EXPECT_EQ(other->existingObjectWithID(lunch->objectID()).value()->objectForKey("parent"), nullptr);

    // Many-to-many, from both ends.
    auto tag = context->insertNewObjectForEntityForName("Tag");
    tag->setValue(ns::Value("home"), "title");
    rent->addObject("tags", tag);
    EXPECT_EQ(titles(tag->setForKey("entries")), (std::vector<std::string> { "Rent" }));
    ASSERT_SAVED(context);
    auto third = newContext(coordinator);
    auto theirTag = third->existingObjectWithID(tag->objectID()).value();
    EXPECT_EQ(titles(theirTag->setForKey("entries")), (std::vector<std::string> { "Rent" }));
    // The entry is looked up in the third context first, because a relationship is changed with
    // objects of the same context. Passing rent itself would mix in an object that belongs to
    // another one.
    theirTag->removeObject("entries", third->existingObjectWithID(rent->objectID()).value());
    ASSERT_SAVED(third);
    // The unnamed context lives until the end of this full expression, long enough for the tags to
    // be read through it. Storing the object and reading its relationships in a later statement
    // would find the context gone.
    EXPECT_TRUE(newContext(coordinator)->existingObjectWithID(rent->objectID()).value()->setForKey("tags").empty());
}

TEST_F(ManagedObjectContextTest, EqualSortKeysFallBackToKeysInTheLastKeysDirection)
{
    // Made in this order, so their primary keys run p1 < p2 < p3 < p4.
    entry(*context, "p1", 5, 1);
    entry(*context, "p2", 5, 2);
    entry(*context, "p3", 5, 1);
    entry(*context, "p4", 7, 2);
    ASSERT_SAVED(context);
    struct Case {
        const char* name;
        std::vector<cd::SortDescriptor> sort;
        std::vector<std::string> expected;
    };
    // Ties are broken by primary key, in the direction of the last sort key. For amount falling,
    // then date rising, p4 (7) leads. The fives follow by day, where p1 and p3 tie on day 1 and go
    // p1, p3 before p2. For date rising, then amount falling, the tie on day 1 turns round to p3,
    // p1, and day 2 gives p4 (7) before p2 (5).
    const Case cases[] = {
        { "no sort keys: ascending keys", {}, { "p1", "p2", "p3", "p4" } },
        { "oldest first", { { "date", true } }, { "p1", "p3", "p2", "p4" } },
        { "newest first: ties newest key first too", { { "date", false } }, { "p4", "p2", "p3", "p1" } },
        { "last key ascending", { { "amount", false }, { "date", true } }, { "p4", "p1", "p3", "p2" } },
        { "last key descending", { { "date", true }, { "amount", false } }, { "p3", "p1", "p4", "p2" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A clean context answers from the store's ORDER BY; an unsaved change of an entry makes
        // the context sort in memory. Both must give the same order.
        auto clean = newContext(coordinator);
        EXPECT_EQ(fetchTitles(*clean, "Entry", nullptr, c.sort), c.expected);
        auto changed = newContext(coordinator);
        auto any = changed->executeFetchRequest(cd::FetchRequest("Entry")).value();
        // The note is neither sorted by nor compared, so this edit moves the fetch to the sort in
        // memory without changing the order expected of it. The variable any keeps the edited
        // object alive during the fetch.
        any.front()->setValue(ns::Value("touched"), "note");
        EXPECT_EQ(fetchTitles(*changed, "Entry", nullptr, c.sort), c.expected);
    }
}

TEST_F(ManagedObjectContextTest, DeletingClearsReferencesInMemoryAndInTheStore)
{
    auto cash = account(*context, "Cash");
    auto food = category(*context, "Food");
    auto kept = entry(*context, "Kept in memory", 1, 1, cash, food);
    auto unloaded = entry(*context, "Not loaded", 2, 2, cash, food);
    ASSERT_SAVED(context);
    auto unloadedID = unloaded->objectID();
    // The test keeps just the ID and lets the object go. The save must still clear the category in
    // that row and name the row among the updated ones, even if no object for it is in memory any
    // more.
    unloaded.reset();

    context->deleteObject(food);
    EXPECT_TRUE(food->isDeleted());
    EXPECT_EQ(kept->objectForKey("category"), nullptr);
    ns::NotificationCenter::Token token;
    cd::SaveChanges seen;
    // The observer is tied to this context as sender, so a save by another context would not
    // overwrite what was seen. The payload is copied out because it is used after the notification
    // has been delivered.
    token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, context.get(),
        [&](const ns::Notification& notification) { seen = std::any_cast<cd::SaveChanges>(notification.payload); });
    ASSERT_SAVED(context);
    EXPECT_EQ(seen.deleted, (std::vector<cd::ObjectID> { food->objectID() }));
    // The test never touched this entry itself. It counts as updated because deleting the category
    // changed its row, and listeners that show the entry need to hear of that.
    EXPECT_NE(std::find(seen.updated.begin(), seen.updated.end(), unloadedID), seen.updated.end());

    auto other = newContext(coordinator);
    EXPECT_EQ(other->existingObjectWithID(unloadedID).value()->objectForKey("category"), nullptr);
    EXPECT_FALSE(other->existingObjectWithID(food->objectID()).ok());
    context->assertInvariants();
}

// A model with every kind of reference a deletion must clear: one-to-one (Owner.passport),
// to-many with a to-one inverse (Owner.cars), many-to-many (Owner.clubs), a cascade (Owner.pets)
// and a to-one without inverse (Pet.vet).
constexpr const char* kHouseholdModel = R"(
entity Owner
    attribute title string
    relationship passport to-one Passport inverse holder
    relationship cars to-many Car inverse driver
    relationship clubs to-many Club inverse members
    relationship pets to-many Pet inverse owner delete cascade
entity Passport
    attribute title string
    relationship holder to-one Owner inverse passport
entity Car
    attribute title string
    relationship driver to-one Owner inverse cars
entity Club
    attribute title string
    relationship members to-many Owner inverse clubs
entity Pet
    attribute title string
    relationship owner to-one Owner inverse pets
    relationship vet to-one Owner
)";

// Swaps the Ledger model for the household one in the same storePath, which works because each
// test starts with a fresh home folder. The three members depend on one another in this order: the
// model opens the coordinator, and the coordinator serves the context.
class DeletionTest : public StoreTest {
protected:
    std::shared_ptr<cd::ManagedObjectModel> household = cd::ManagedObjectModel::parse(kHouseholdModel, "Household").value();
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore(household);
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);

    // Inserts into whatever context points to at the time of the call. After a test assigns a new
    // context, the objects made here belong to the new one and can be linked to objects fetched
    // from it.
    std::shared_ptr<cd::ManagedObject> make(const std::string& entity, const std::string& title)
    {
        auto object = context->insertNewObjectForEntityForName(entity);
        object->setValue(ns::Value(title), "title");
        return object;
    }

    // Every object with every relationship, one line each: "Car Volvo: driver=Ann".
    static std::string describe(cd::ManagedObjectContext& in)
    {
        // The text has to be the same for equal graphs, so entities go in a fixed order, objects
        // by title and relationships as the entity lists them. An entity without objects adds no
        // line, and an empty relationship prints nothing after its equals sign.
        std::string out;
        for (const char* entity : { "Owner", "Passport", "Car", "Club", "Pet" }) {
            cd::FetchRequest request(entity);
            request.setSortDescriptors({ { "title", true } });
            auto objects = in.executeFetchRequest(request).value();
            for (const auto& object : objects) {
                out += std::string(entity) + " " + object->valueForKey("title").stringValue().value_or("?") + ":";
                for (const auto& relationship : object->entity().relationships()) {
                    std::vector<std::string> names;
                    if (relationship.toMany) {
                        names = titles(object->setForKey(relationship.name));
                        // The members of a to-many set come in no order the test may rely on, so
                        // their names are sorted before they are joined. Chess with Bo and Ann
                        // always prints as members=Ann,Bo.
                        std::sort(names.begin(), names.end());
                    } else if (auto target = object->objectForKey(relationship.name)) {
                        names.push_back(target->valueForKey("title").stringValue().value_or("?"));
                    }
                    out += " " + relationship.name + "=";
                    for (std::size_t i = 0; i < names.size(); ++i)
                        out += (i ? "," : "") + names[i];
                }
                out += "\n";
            }
        }
        return out;
    }
};

TEST_F(DeletionTest, ClearsEveryKindOfReferenceInMemoryAndInTheStore)
{
    auto ann = make("Owner", "Ann");
    auto bo = make("Owner", "Bo");
    make("Passport", "P-Ann")->setValue(ann, "holder");
    make("Passport", "P-Bo")->setValue(bo, "holder");
    auto volvo = make("Car", "Volvo");
    volvo->setValue(ann, "driver");
    make("Car", "Fiat")->setValue(ann, "driver");
    auto saab = make("Car", "Saab");
    saab->setValue(bo, "driver");
    auto rex = make("Pet", "Rex");
    rex->setValue(ann, "owner");
    // Bo is the vet of Ann's pet and Ann the vet of Bo's. Deleting Ann must therefore take Rex
    // along as her pet, but leave Tom in place with just his vet cleared.
    rex->setValue(bo, "vet");
    auto tom = make("Pet", "Tom");
    tom->setValue(bo, "owner");
    tom->setValue(ann, "vet");
    auto chess = make("Club", "Chess");
    chess->addObject("members", ann);
    chess->addObject("members", bo);
    make("Club", "Golf")->addObject("members", ann);
    ASSERT_SAVED(context);

    // Everything but Fiat is loaded and clean (Fiat is read only after the deletion); then
    // references change in memory: a new car for Ann, Saab moved to Ann, Volvo moved away from her
    // (its row still names Ann until the save).
    context = newContext(coordinator);
    // Holding these pointers keeps the objects in memory through the deletion, so that clearing
    // loaded objects is really put to the test. Fiat is left out, and its object is let go when
    // the loop's own list ends.
    std::vector<std::shared_ptr<cd::ManagedObject>> loaded;
    for (const char* entity : { "Owner", "Passport", "Car", "Club", "Pet" }) {
        auto objects = context->executeFetchRequest(cd::FetchRequest(entity)).value();
        std::copy_if(objects.begin(), objects.end(), std::back_inserter(loaded),
            [](const auto& object) { return !(object->valueForKey("title") == ns::Value("Fiat")); });
    }
    // The old pointers belong to the context replaced above. Their permanent IDs still name the
    // rows, so ann and bo are looked up again as objects of the new context before they are linked
    // or deleted.
    ann = context->existingObjectWithID(ann->objectID()).value();
    bo = context->existingObjectWithID(bo->objectID()).value();
    make("Car", "Kia")->setValue(ann, "driver");
    context->existingObjectWithID(saab->objectID()).value()->setValue(ann, "driver");
    context->existingObjectWithID(volvo->objectID()).value()->setValue(bo, "driver");

    context->deleteObject(ann);
    context->assertInvariants();
    // Rex is missing because the cascade deleted him with Ann. Volvo keeps Bo, since the change in
    // memory counts and not the row that still names Ann. Saab ends without a driver although its
    // row still names Bo. Tom's vet is cleared too, even though that relationship has no inverse
    // to find him by.
    const std::string expected = "Owner Bo: passport=P-Bo cars=Volvo clubs=Chess pets=Tom\n"
                                 "Passport P-Ann: holder=\n"
                                 "Passport P-Bo: holder=Bo\n"
                                 "Car Fiat: driver=\n"
                                 "Car Kia: driver=\n"
                                 "Car Saab: driver=\n"
                                 "Car Volvo: driver=Bo\n"
                                 "Club Chess: members=Bo\n"
                                 "Club Golf: members=\n"
                                 "Pet Tom: owner=Bo vet=\n";
    EXPECT_EQ(describe(*context), expected);
    ASSERT_SAVED(context);
    context->assertInvariants();
    // The same text is expected three times: before the save, after it in the same context, and
    // from the rows alone. A reference cleared just in memory would show up in the last of these.
    EXPECT_EQ(describe(*context), expected);
    EXPECT_EQ(describe(*newContext(coordinator)), expected);
}

TEST_F(DeletionTest, AnUnsavedObjectLeavesNoReferenceBehind)
{
    auto volvo = make("Car", "Volvo");
    auto golf = make("Club", "Golf");
    ASSERT_SAVED(context);
    struct Case {
        const char* name;
        // Makes the owner (inserted or saved) and gives it its references; returns it.
        std::function<std::shared_ptr<cd::ManagedObject>()> arrange;
    };
    const Case cases[] = {
        { "inserted owner, referenced by a saved car and an inserted passport",
            [&] {
                auto cy = make("Owner", "Cy");
                volvo->setValue(cy, "driver");
                make("Passport", "P-Cy")->setValue(cy, "holder");
                return cy;
            } },
        { "saved owner, referenced only by unsaved changes",
            [&] {
                auto cy = make("Owner", "Cy");
                // This lambda returns a pointer, so an ASSERT macro, which returns void, cannot be
                // used here. After this save the owner has a row, while the references set below
                // still exist just in memory.
                if (!context->save().ok())
                    ADD_FAILURE() << "save";
                volvo->setValue(cy, "driver");
                golf->addObject("members", cy);
                make("Passport", "P-Cy")->setValue(cy, "holder");
                return cy;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cy = c.arrange();
        // In the first case the owner never had a row, in the second it has one that nothing in
        // the store refers to. In both, the references in memory must be gone before the save, or
        // it would have to write a link to an object that is not there.
        context->deleteObject(cy);
        context->assertInvariants();
        EXPECT_EQ(volvo->objectForKey("driver"), nullptr);
        EXPECT_TRUE(golf->setForKey("members").empty());
        ASSERT_SAVED(context);
        // No Owner line appears: the unsaved owner was never written and the saved one is deleted.
        // The passport was inserted in its own right, so it is stored, with an empty holder.
        EXPECT_EQ(describe(*newContext(coordinator)), "Passport P-Cy: holder=\nCar Volvo: driver=\nClub Golf: members=\n");
        // Clears the passport away so that the next case starts again with just Volvo and Golf.
        // Otherwise the second round would print two P-Cy lines and fail the comparison.
        auto passports = context->executeFetchRequest(cd::FetchRequest("Passport")).value();
        for (const auto& passport : passports)
            context->deleteObject(passport);
        ASSERT_SAVED(context);
    }
}

TEST_F(DeletionTest, ASaveDeletingThousandsClearsEveryReferenceToThem)
{
    // More owners than the save deletes at a time, so that the keys go in several chunks and a
    // last short one; each is a car's driver, some hold a passport or a club membership.
    constexpr int kOwners = 1201;
    auto golf = make("Club", "Golf");
    auto kept = make("Owner", "Kept");
    make("Car", "Car of Kept")->setValue(kept, "driver");
    golf->addObject("members", kept);
    // With i running from 0 to 1200, the even numbers give 601 club members and the multiples of
    // three give 401 passports. Together with Kept there are 1202 owners and as many cars, so
    // every deleted owner is named by at least one row.
    for (int i = 0; i < kOwners; ++i) {
        auto owner = make("Owner", "O" + std::to_string(i));
        make("Car", "Car " + std::to_string(i))->setValue(owner, "driver");
        if (i % 2 == 0)
            golf->addObject("members", owner);
        if (i % 3 == 0)
            make("Passport", "P" + std::to_string(i))->setValue(owner, "holder");
    }
    ASSERT_SAVED(context);

    // A fresh context holds the cars, so the save must also clear the references it holds in
    // memory; the owners and every passport go in one save.
    context = newContext(coordinator);
    auto cars = context->executeFetchRequest(cd::FetchRequest("Car")).value();
    cd::FetchRequest others("Owner");
    // Leaves Kept out of the deletion. His car and club membership show that the save clears the
    // references to the deleted owners and no others.
    others.setPredicate(Predicate::predicateWithFormat("title != 'Kept'"));
    // The lists are complete before the first deletion, so the loops below do not walk a result
    // that is changing. Passports and their holders go in the same save, which means both ends of
    // those relationships disappear at once.
    const auto owners = context->executeFetchRequest(others).value();
    const auto passports = context->executeFetchRequest(cd::FetchRequest("Passport")).value();
    for (const auto& owner : owners)
        context->deleteObject(owner);
    for (const auto& passport : passports)
        context->deleteObject(passport);
    ASSERT_SAVED(context);
    context->assertInvariants();

    // Lists just the cars that still have a driver, so a reference that was missed shows up by
    // name in the failure. It is run on the cars held since before the save and on those of a
    // fresh context, which covers both memory and store.
    auto driven = [](const std::vector<std::shared_ptr<cd::ManagedObject>>& all) {
        std::vector<std::string> titles;
        for (const auto& car : all) {
            if (auto driver = car->objectForKey("driver"))
                titles.push_back(car->valueForKey("title").stringValue().value_or("?") + " by "
                    + driver->valueForKey("title").stringValue().value_or("?"));
        }
        return titles;
    };
    const std::vector<std::string> expected { "Car of Kept by Kept" };
    EXPECT_EQ(driven(cars), expected);
    auto fresh = newContext(coordinator);
    EXPECT_EQ(driven(fresh->executeFetchRequest(cd::FetchRequest("Car")).value()), expected);
    // All 1202 cars must survive, because the cars relationship has no cascade. Counting them
    // catches a save that removes the referring rows instead of clearing their driver.
    EXPECT_EQ(fresh->countForFetchRequest(cd::FetchRequest("Car")).value(), static_cast<std::size_t>(kOwners + 1));
    EXPECT_EQ(fresh->countForFetchRequest(cd::FetchRequest("Owner")).value(), 1u);
    EXPECT_EQ(fresh->countForFetchRequest(cd::FetchRequest("Passport")).value(), 0u);
    auto clubs = fresh->executeFetchRequest(cd::FetchRequest("Club")).value();
    ASSERT_EQ(clubs.size(), 1u);
    auto members = clubs[0]->setForKey("members");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->valueForKey("title"), ns::Value("Kept"));
}

// Writes down the titles of the objects a results controller reports as updated.
class UpdateRecorder : public cd::FetchedResultsControllerDelegate {
public:
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController&,
        const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath>, cd::FetchedResultsChangeType type,
        std::optional<cd::IndexPath>) override
    {
        // The title is read while the change is being reported, so the recorder keeps plain
        // strings and not the objects. Inserts and moves fall through both branches and are
        // ignored.
        auto title = object->valueForKey("title").stringValue().value_or("?");
        if (type == cd::FetchedResultsChangeType::Update)
            updated.push_back(title);
        else if (type == cd::FetchedResultsChangeType::Delete)
            deleted.push_back(title);
    }
    std::vector<std::string> updated;
    std::vector<std::string> deleted;
};

TEST_F(DeletionTest, TheObjectsOnTheOtherSideOfADeletedOnesRelationshipsCountAsUpdated)
{
    auto ann = make("Owner", "Ann");
    auto bo = make("Owner", "Bo");
    make("Passport", "P-Ann")->setValue(ann, "holder");
    make("Car", "Volvo")->setValue(ann, "driver");
    auto rex = make("Pet", "Rex");
    rex->setValue(ann, "owner");
    rex->setValue(bo, "vet");
    auto chess = make("Club", "Chess");
    chess->addObject("members", ann);
    chess->addObject("members", bo);
    ASSERT_SAVED(context);

    struct Case {
        const char* name;
        const char* entity;
        const char* title;
        std::vector<std::string> updatedOwners;
    };
    // The cases share one store and run in order, each taking away one more object. After the
    // last, both owners have nothing left in any relationship, which the check below the loop
    // confirms. Bo is absent for Rex because vet has no inverse, so nothing on Bo's side changes.
    const Case cases[] = {
        { "a car leaves its driver's cars", "Car", "Volvo", { "Ann" } },
        { "a club leaves every member's clubs", "Club", "Chess", { "Ann", "Bo" } },
        { "a pet leaves its owner's pets, not its vet (no inverse)", "Pet", "Rex", { "Ann" } },
        { "a passport leaves its holder", "Passport", "P-Ann", { "Ann" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As a screen listing the owners: a controller of its own context holds them.
        context = newContext(coordinator);
        cd::FetchRequest owners("Owner");
        owners.setSortDescriptors({ { "title", true } });
        auto controller = cd::FetchedResultsController::create(owners, context);
        auto recorder = std::make_shared<UpdateRecorder>();
        controller->setDelegate(recorder);
        ASSERT_TRUE(controller->performFetch().ok());
        std::vector<std::string> saved;
        // Each reported ID must belong to an object registered in this context, since the result
        // is used without a null check. The controller holds the owners, which are the objects
        // expected here.
        auto token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, context.get(),
            [&](const ns::Notification& notification) {
                for (const auto& id : std::any_cast<const cd::SaveChanges&>(notification.payload).updated)
                    saved.push_back(context->objectRegisteredForID(id)->valueForKey("title").stringValue().value_or("?"));
            });

        cd::FetchRequest request(c.entity);
        request.setPredicate(Predicate::predicateWithFormat("title == %@", std::string(c.title)));
        context->deleteObject(context->executeFetchRequest(request).value().at(0));
        context->assertInvariants();
        ASSERT_SAVED(context);
        // The order of IDs in the notification is not part of what is tested, so the titles are
        // sorted before they are compared. The recorder's list is compared as it arrived.
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, c.updatedOwners);
        EXPECT_EQ(recorder->updated, c.updatedOwners);
    }
    EXPECT_EQ(describe(*newContext(coordinator)), "Owner Ann: passport= cars= clubs= pets=\nOwner Bo: passport= cars= clubs= pets=\n");
}

TEST_F(ManagedObjectContextTest, BadValuesMakeSaveFailAndChangeNothing)
{
    auto cash = account(*context, "Cash");
    auto gone = category(*context, "Gone");
    ASSERT_SAVED(context);
    struct Case {
        const char* name;
        std::function<void(cd::ManagedObjectContext&)> change;
    };
    // The first three break a rule of one attribute: its type, a required value set to null, a
    // required value never set. The last two leave a link whose target is gone, once deleted in
    // the same context and once in the store by another.
    const Case cases[] = {
        { "a string in a date attribute", [](cd::ManagedObjectContext& c) { entry(c, "x", 1, 1)->setValue(ns::Value("monday"), "date"); } },
        { "a missing required value", [](cd::ManagedObjectContext& c) { entry(c, "x", 1, 1)->setValue(nullptr, "amount"); } },
        { "a required tag title left out", [](cd::ManagedObjectContext& c) { c.insertNewObjectForEntityForName("Tag"); } },
        { "a relationship to a deleted object",
            [&](cd::ManagedObjectContext& c) {
                c.deleteObject(gone);
                entry(c, "x", 1, 1)->setValue(gone, "category");
            } },
        { "a relationship to a row another context deleted",
            [&](cd::ManagedObjectContext& c) {
                // Unlike the case before it, whose deletion is undone by the rollback, this one
                // removes the category's row for good. That is why it stands last: a case placed
                // after it could no longer count on the row being there.
                auto other = newContext(coordinator);
                other->deleteObject(other->existingObjectWithID(gone->objectID()).value());
                ASSERT_SAVED(other);
                entry(c, "x", 1, 1)->setValue(gone, "category");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good change rides along: it must not be written either.
        cash->setValue(ns::Value("Changed"), "title");
        c.change(*context);
        auto status = context->save();
        EXPECT_FALSE(status.ok());
        // A failed save keeps the unsaved changes, so a caller can correct them and try again. It
        // must not drop them or mark them as stored.
        EXPECT_TRUE(context->hasChanges());
        auto other = newContext(coordinator);
        EXPECT_EQ(fetchTitles(*other, "Account"), (std::vector<std::string> { "Cash" }));
        EXPECT_TRUE(fetchTitles(*other, "Entry").empty());
        // Without the rollback the bad change would stay in the context and make the next case's
        // save fail for the wrong reason. The rollback also has to bring back the stored title of
        // an object that the test already holds.
        context->rollback();
        EXPECT_EQ(cash->valueForKey("title"), ns::Value("Cash"));
        context->assertInvariants();
    }
    // Numbers are taken in the attribute's own type.
    auto e = entry(*context, "typed", 1, 1);
    // The integer 7 is stored as a real number because amount is a real attribute. A string in a
    // date attribute, as above, is not converted and makes the save fail.
    e->setValue(ns::Value(7), "amount");
    EXPECT_TRUE(e->valueForKey("amount").isReal());
    EXPECT_TRUE(context->save().ok());
    // Unknown entity and attribute names throw, whereas bad values come back as an error from the
    // save. A fetch naming an unknown entity returns an error too and does not throw.
    EXPECT_THROW(context->insertNewObjectForEntityForName("Nothing"), ns::Exception);
    EXPECT_THROW(e->valueForKey("nothing"), ns::Exception);
}

TEST_F(ManagedObjectContextTest, URIsSurviveARestartAndStaleOrForeignOnesResolveToNothing)
{
    auto cash = account(*context, "Cash");
    // Taken before the save, while the ID is still temporary. It is tried again further down,
    // where it must lead to nothing.
    auto temporaryURI = cash->objectID().URIRepresentation();
    auto gone = account(*context, "Gone");
    ASSERT_SAVED(context);
    auto uri = cash->objectID().URIRepresentation();
    // Finding the prefix with rfind from position 0 tests that the text starts with it. The form
    // is the store's UUID, the entity name and then p followed by the key.
    EXPECT_EQ(uri.rfind("x-coredata://" + coordinator->storeUUID() + "/Account/p", 0), 0u) << uri;
    auto goneURI = gone->objectID().URIRepresentation();
    context->deleteObject(gone);
    ASSERT_SAVED(context);

    // Both must go before the store is opened again, so that nothing in memory can answer for the
    // file. openStore() then reads the same path, and the old URI resolves because the UUID is
    // kept in the store itself.
    context.reset();
    coordinator.reset();
    auto reopened = openStore();
    auto fresh = newContext(reopened);
    auto id = reopened->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    auto object = fresh->existingObjectWithID(*id);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(object.value()->valueForKey("title"), ns::Value("Cash"));

    // A new account never takes the deleted one's key.
    account(*fresh, "New");
    ASSERT_SAVED(fresh);
    // The URI is well formed and names this store, so it still gives an ID. Just the lookup of the
    // row fails. Had the new account been given the same key, this lookup would have found it.
    auto goneID = reopened->managedObjectIDForURIRepresentation(goneURI);
    ASSERT_TRUE(goneID);
    EXPECT_FALSE(fresh->existingObjectWithID(*goneID).ok());

    // The entries go wrong in one respect each, among them a temporary ID, an unknown entity,
    // another store's UUID, a key without its p, a p without digits, a negative key and trailing
    // text. The key has to be read to its end: p12x must not pass as 12.
    const std::string bad[] = {
        temporaryURI,
        "x-coredata://" + reopened->storeUUID() + "/Nothing/p1",
        "x-coredata://00000000-0000-4000-8000-000000000000/Account/p1",
        "x-coredata://" + reopened->storeUUID() + "/Account/1",
        "x-coredata://" + reopened->storeUUID() + "/Account/p",
        "x-coredata://" + reopened->storeUUID() + "/Account/p-4",
        "x-coredata://" + reopened->storeUUID() + "/Account/p12x",
        "http://example.com/",
        "",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(reopened->managedObjectIDForURIRepresentation(text));
    }
}

TEST_F(ManagedObjectContextTest, MergeFromAWorkerThreadRefreshesKeepsLocalChangesAndDropsDeleted)
{
    auto cash = account(*context, "Cash");
    auto a = entry(*context, "A", 1, 1, cash);
    auto b = entry(*context, "B", 2, 2, cash);
    ASSERT_SAVED(context);
    // Just IDs cross to the worker. The objects belong to the main context and must not be touched
    // from another thread, so the worker looks up its own objects in a context that it creates
    // itself.
    auto aID = a->objectID(), bID = b->objectID(), cashID = cash->objectID();
    cash->setValue(ns::Value(5), "displayOrder"); // unsaved here, untouched by the worker

    std::vector<ns::Notification> received;
    // A null sender receives the saves of every context, which is needed because the worker's
    // context does not exist yet. The list may be filled on the worker's thread, so it is read
    // just after the join.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
        [&](const ns::Notification& notification) { received.push_back(notification); });
    std::thread worker([&] {
        auto mine = newContext(coordinator);
        mine->existingObjectWithID(aID).value()->setValue(ns::Value(10.0), "amount");
        mine->existingObjectWithID(cashID).value()->setValue(ns::Value("Wallet"), "title");
        mine->deleteObject(mine->existingObjectWithID(bID).value());
        entry(*mine, "C", 3, 3, mine->existingObjectWithID(cashID).value());
        ASSERT_SAVED(mine);
    });
    worker.join();
    ASSERT_EQ(received.size(), 1u);
    // The worker inserted C and deleted B, and the notification names both by ID. The amount of A
    // and the title of the account changed as well and are picked up by the merge below.
    const auto& changes = std::any_cast<const cd::SaveChanges&>(received[0].payload);
    EXPECT_EQ(changes.inserted.size(), 1u);
    EXPECT_EQ(changes.deleted, (std::vector<cd::ObjectID> { bID }));

    // Before the merge the main context still shows what it had.
    EXPECT_EQ(a->valueForKey("amount"), ns::Value(1.0));
    // The merge works property by property. The account takes the title Wallet from the store but
    // keeps the unsaved display order 5, and so still counts as changed. Its entries lose B and
    // gain C, an object that this context had never seen.
    context->mergeChangesFromContextDidSaveNotification(received[0]);
    EXPECT_EQ(a->valueForKey("amount"), ns::Value(10.0));
    EXPECT_TRUE(b->isDeleted());
    EXPECT_EQ(cash->valueForKey("title"), ns::Value("Wallet"));
    EXPECT_EQ(cash->valueForKey("displayOrder"), ns::Value(std::int64_t(5)));
    EXPECT_TRUE(cash->hasChanges());
    EXPECT_EQ(titles(cash->setForKey("entries")), (std::vector<std::string> { "A", "C" }));
    context->assertInvariants();
    ASSERT_SAVED(context);
    // The context made here ends with this statement, but attributes already read stay readable on
    // the object. The check shows that the save wrote the order 5 without putting the old title
    // back.
    auto check = newContext(coordinator)->existingObjectWithID(cashID).value();
    EXPECT_EQ(check->valueForKey("title"), ns::Value("Wallet"));
    EXPECT_EQ(check->valueForKey("displayOrder"), ns::Value(std::int64_t(5)));
}

TEST_F(ManagedObjectContextTest, ASavedObjectPointedAtAnObjectOfTheSameSaveReadsItBack)
{
    auto cash = account(*context, "Cash");
    auto lunch = entry(*context, "Lunch", 95, 10, cash);
    ASSERT_SAVED(context);
    auto wallet = account(*context, "Wallet");
    // When this link is set, the new account has just a temporary ID. The save must give the
    // account its key first and write that key into the entry's row, whatever order the two
    // objects were changed in.
    lunch->setValue(wallet, "account");
    ASSERT_SAVED(context);
    EXPECT_EQ(lunch->objectForKey("account"), wallet);

    auto reader = newContext(coordinator);
    auto stored = reader->existingObjectWithID(lunch->objectID());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value()->valueForKeyPath("account.title"), ns::Value("Wallet"));
    // The reader has no unsaved changes, so this match depends on the account key stored in the
    // row. Asking for Cash as well makes sure that the old link was replaced.
    EXPECT_EQ(fetchTitles(*reader, "Entry", Predicate::format("account.title == 'Wallet'")), (std::vector<std::string> { "Lunch" }));
    EXPECT_TRUE(fetchTitles(*reader, "Entry", Predicate::format("account.title == 'Cash'")).empty());
}

TEST_F(ManagedObjectContextTest, AnObjectReadWhileADeletionWaitsSavesWithoutAFalseConflict)
{
    // The strict policy refuses any conflict, so it would reveal one that does not exist. The
    // lenient one would save anyway but could let the store's category win over Rent, which is why
    // the stored title is checked in both rounds.
    for (auto policy : { cd::MergePolicy::Error, cd::MergePolicy::MergeByPropertyStoreTrump }) {
        SCOPED_TRACE(static_cast<int>(policy));
        auto cash = account(*context, "Cash");
        auto food = category(*context, "Food");
        auto rent = category(*context, "Rent");
        auto lunch = entry(*context, "Lunch", 95, 10, cash, food);
        ASSERT_SAVED(context);

        auto writer = newContext(coordinator);
        writer->setMergePolicy(policy);
        writer->deleteObject(writer->existingObjectWithID(food->objectID()).value());
        // Read after the deletion: the row still names the category, the object does not.
        auto theirs = writer->existingObjectWithID(lunch->objectID()).value();
        EXPECT_EQ(theirs->objectForKey("category"), nullptr);
        // The entry goes from no category, as shown here, to Rent, while its row still names Food.
        // The save must put that difference down to its own waiting deletion and not to a change
        // made by someone else.
        theirs->setValue(writer->existingObjectWithID(rent->objectID()).value(), "category");
        auto saved = writer->save();
        ASSERT_TRUE(saved.ok()) << saved.error().description();

        auto reader = newContext(coordinator);
        auto check = reader->existingObjectWithID(lunch->objectID()).value();
        EXPECT_EQ(check->valueForKeyPath("category.title"), ns::Value("Rent"));
    }
}

TEST_F(ManagedObjectContextTest, AnObjectTheStoreClearedReadsAsItsRowAfterTheSave)
{
    auto cash = account(*context, "Cash");
    auto food = category(*context, "Food");
    auto rent = category(*context, "Rent");
    auto lunch = entry(*context, "Lunch", 95, 10, cash, rent);
    ASSERT_SAVED(context);
    // Another context files the entry under Food; this one has not taken that in and still
    // shows Rent, so deleting Food clears nothing here, and the store clears the row.
    auto other = newContext(coordinator);
    other->existingObjectWithID(lunch->objectID()).value()->setValue(other->existingObjectWithID(food->objectID()).value(), "category");
    ASSERT_SAVED(other);
    context->deleteObject(food);
    ASSERT_SAVED(context);
    // Neither Rent, which this context showed until now, nor Food, which the row named, is right
    // any more. The save cleared the row, so the object has to be brought in line with it.
    EXPECT_EQ(lunch->objectForKey("category"), nullptr);

    // Its next change is measured against the row as it is now: no conflict to refuse.
    context->setMergePolicy(cd::MergePolicy::Error);
    lunch->setValue(ns::Value("Lunch out"), "title");
    auto saved = context->save();
    ASSERT_TRUE(saved.ok()) << saved.error().description();
    auto check = newContext(coordinator)->existingObjectWithID(lunch->objectID()).value();
    EXPECT_EQ(check->valueForKey("title"), ns::Value("Lunch out"));
    EXPECT_EQ(check->objectForKey("category"), nullptr);
}

TEST_F(ManagedObjectContextTest, AChangedObjectWhoseRowWentMeanwhileIsReportedDeletedOnly)
{
    auto cash = account(*context, "Cash");
    auto lunch = entry(*context, "Lunch", 95, 10, cash);
    entry(*context, "Dinner", 200, 10, cash);
    ASSERT_SAVED(context);
    cd::FetchRequest entries("Entry");
    entries.setSortDescriptors({ { "title", true } });
    auto controller = cd::FetchedResultsController::create(entries, context);
    auto recorder = std::make_shared<UpdateRecorder>();
    controller->setDelegate(recorder);
    ASSERT_TRUE(controller->performFetch().ok());
    cd::SaveChanges seen;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, context.get(),
        [&](const ns::Notification& notification) { seen = std::any_cast<cd::SaveChanges>(notification.payload); });

    // Both edits wait while the other context deletes the entry and saves first. This context's
    // save then finds no row for lunch, treats it as deleted and still has to write the account's
    // new title.
    lunch->setValue(ns::Value(120.0), "amount");
    cash->setValue(ns::Value("Wallet"), "title");
    auto other = newContext(coordinator);
    other->deleteObject(other->existingObjectWithID(lunch->objectID()).value());
    ASSERT_SAVED(other);
    ASSERT_SAVED(context);

    EXPECT_TRUE(lunch->isDeleted());
    EXPECT_EQ(recorder->deleted, (std::vector<std::string> { "Lunch" }));
    // The entry must be reported once, as deleted. Reporting it as updated as well would send a
    // listener to a row that no longer exists. Dinner did not change, so nothing else is reported
    // either.
    EXPECT_TRUE(recorder->updated.empty());
    EXPECT_EQ(std::count(seen.updated.begin(), seen.updated.end(), lunch->objectID()), 0);
    EXPECT_EQ(titles(controller->fetchedObjects()), (std::vector<std::string> { "Dinner" }));
    context->assertInvariants();
}

TEST_F(ManagedObjectContextTest, RollbackAndUnsavedDeletionsLeaveNothingBehind)
{
    auto cash = account(*context, "Cash");
    auto lunch = entry(*context, "Lunch", 95, 10, cash);
    auto work = context->insertNewObjectForEntityForName("Tag");
    work->setValue(ns::Value("work"), "title");
    lunch->addObject("tags", work);
    ASSERT_SAVED(context);

    // A removed many-to-many pair comes back with the rollback, and a later save keeps it.
    lunch->removeObject("tags", work);
    EXPECT_TRUE(lunch->setForKey("tags").empty());
    context->rollback();
    EXPECT_EQ(titles(lunch->setForKey("tags")), (std::vector<std::string> { "work" }));
    // This unrelated edit gives the save something to write. If the rollback had left the removal
    // of the tag waiting, it would be written now, and the new reader would find the entry without
    // its tag.
    cash->setValue(ns::Value("Wallet"), "title");
    ASSERT_SAVED(context);
    auto reader = newContext(coordinator);
    EXPECT_EQ(titles(reader->existingObjectWithID(lunch->objectID()).value()->setForKey("tags")), (std::vector<std::string> { "work" }));

    // New rows take keys in the order they were made, also when one of them went unsaved.
    std::vector<std::shared_ptr<cd::ManagedObject>> made;
    for (const char* title : { "a", "b", "c", "d", "e" })
        made.push_back(entry(*context, title, 1, 1, cash));
    // The entry b is deleted before it was ever saved, so it never gets a row. The others must
    // still receive rising keys in the order in which they were made: a, c, d, e.
    context->deleteObject(made[1]);
    ASSERT_SAVED(context);
    EXPECT_EQ(made[1]->managedObjectContext(), nullptr);
    cd::FetchRequest request("Entry");
    request.setPredicate(Predicate::format("title != 'Lunch'"));
    auto stored = reader->executeFetchRequest(request).value();
    // Sorting by primary key in the test itself makes the list of titles show how the keys were
    // handed out, whatever order the fetch came back in.
    std::sort(stored.begin(), stored.end(),
        [](const auto& x, const auto& y) { return x->objectID().primaryKey() < y->objectID().primaryKey(); });
    EXPECT_EQ(titles(stored), (std::vector<std::string> { "a", "c", "d", "e" }));

    // A deleted object, once saved, belongs to no context.
    context->deleteObject(made[0]);
    // Deleting alone does not detach an object, because a rollback could still bring it back. It
    // loses its context when the save has made the deletion final.
    EXPECT_EQ(made[0]->managedObjectContext(), context.get());
    ASSERT_SAVED(context);
    EXPECT_EQ(made[0]->managedObjectContext(), nullptr);
    EXPECT_TRUE(made[0]->isDeleted());
    context->assertInvariants();
}

TEST_F(ManagedObjectContextTest, ConflictingSavesFollowTheMergePolicy)
{
    auto cash = account(*context, "Cash");
    ASSERT_SAVED(context);
    auto other = newContext(coordinator);
    auto theirs = other->existingObjectWithID(cash->objectID()).value();

    // Both sides start from the title Cash. This context changes title and display order, the
    // other just the title, so after the other's save the title is in conflict and the order is
    // not.
    cash->setValue(ns::Value("Mine"), "title");
    cash->setValue(ns::Value(3), "displayOrder");
    theirs->setValue(ns::Value("Theirs"), "title");
    ASSERT_SAVED(other);

    context->setMergePolicy(cd::MergePolicy::Error);
    // The strict policy turns the conflict into an error and leaves the changes in place. The same
    // changes are then saved under the next policy, without setting them again.
    auto refused = context->save();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), cd::kMergeErrorCode);
    EXPECT_TRUE(context->hasChanges());
    context->setMergePolicy(cd::MergePolicy::MergeByPropertyStoreTrump);
    ASSERT_SAVED(context);
    // The store's title wins; our untouched-by-them display order is written.
    EXPECT_EQ(cash->valueForKey("title"), ns::Value("Theirs"));
    auto check = newContext(coordinator)->existingObjectWithID(cash->objectID()).value();
    EXPECT_EQ(check->valueForKey("title"), ns::Value("Theirs"));
    EXPECT_EQ(check->valueForKey("displayOrder"), ns::Value(std::int64_t(3)));

    // Object trump writes ours.
    theirs->setValue(ns::Value("Again"), "title");
    cash->setValue(ns::Value("Ours at last"), "title");
    // The other context saves first so that this one again meets a title that changed after it
    // last read the row. Here Again and Ours at last compete, and the policy decides for the
    // object in memory.
    ASSERT_SAVED(other);
    context->setMergePolicy(cd::MergePolicy::MergeByPropertyObjectTrump);
    ASSERT_SAVED(context);
    EXPECT_EQ(newContext(coordinator)->existingObjectWithID(cash->objectID()).value()->valueForKey("title"), ns::Value("Ours at last"));
}

TEST_F(ManagedObjectContextTest, RefreshObjectWithAndWithoutMerging)
{
    auto cash = account(*context, "Cash");
    ASSERT_SAVED(context);
    auto other = newContext(coordinator);
    other->existingObjectWithID(cash->objectID()).value()->setValue(ns::Value("Wallet"), "title");
    ASSERT_SAVED(other);

    cash->setValue(ns::Value(9), "displayOrder");
    // Refreshing with merging takes the stored title and lays the unsaved order 9 over it again.
    // Without merging, further down, the unsaved order is dropped and reads as 0, the value that
    // account() had written.
    context->refreshObject(cash, true);
    EXPECT_EQ(cash->valueForKey("title"), ns::Value("Wallet"));
    EXPECT_EQ(cash->valueForKey("displayOrder"), ns::Value(std::int64_t(9)));
    context->refreshObject(cash, false);
    EXPECT_EQ(cash->valueForKey("displayOrder"), ns::Value(std::int64_t(0)));
    EXPECT_FALSE(context->hasChanges());

    other->deleteObject(other->existingObjectWithID(cash->objectID()).value());
    ASSERT_SAVED(other);
    // The refresh finds no row and marks the object as deleted, even though it was asked to keep
    // local changes. There is nothing left to merge them into.
    context->refreshObject(cash, true);
    EXPECT_TRUE(cash->isDeleted());
    context->assertInvariants();
}

TEST_F(ManagedObjectContextTest, AnObjectOutlivesItsContextHarmlessly)
{
    auto cash = account(*context, "Cash");
    ASSERT_SAVED(context);
    // The object does not keep its context alive, so this ends it. Attributes already loaded
    // remain readable, while relationships, which need the context, read as empty.
    context.reset();
    EXPECT_EQ(cash->managedObjectContext(), nullptr);
    EXPECT_EQ(cash->valueForKey("title"), ns::Value("Cash"));
    cash->setValue(ns::Value("ignored"), "title");
    EXPECT_TRUE(cash->setForKey("entries").empty());
}

// An object whose row another context deleted ("gone") is cut loose from its context however it
// learns of it, so that it may outlive the context: no reference, read or write reaches the
// context afterwards (the address sanitizer would see the read of a freed context).
TEST_F(ManagedObjectContextTest, AnObjectWhoseRowWentOutlivesItsContextHarmlessly)
{
    struct Way {
        const char* name;
        std::function<void(cd::ManagedObjectContext&, const std::shared_ptr<cd::ManagedObject>&)> learn;
    };
    // The first two build the change list by hand, so the context is told of nothing else. In the
    // second the row is called updated but can no longer be read, and that has to count as deleted
    // too.
    const Way ways[] = {
        { "a merge of the deletion",
            [](cd::ManagedObjectContext& context, const std::shared_ptr<cd::ManagedObject>& lunch) {
                cd::SaveChanges changes;
                changes.deleted.push_back(lunch->objectID());
                context.mergeChangesFromContextDidSaveNotification(changes);
            } },
        { "a merge of an update of the row",
            [](cd::ManagedObjectContext& context, const std::shared_ptr<cd::ManagedObject>& lunch) {
                cd::SaveChanges changes;
                changes.updated.push_back(lunch->objectID());
                context.mergeChangesFromContextDidSaveNotification(changes);
            } },
        { "a refresh",
            [](cd::ManagedObjectContext& context, const std::shared_ptr<cd::ManagedObject>& lunch) {
                context.refreshObject(lunch, true);
            } },
        { "a save of a change to it",
            [](cd::ManagedObjectContext& context, const std::shared_ptr<cd::ManagedObject>& lunch) {
                lunch->setValue(ns::Value(120.0), "amount");
                // The macro calls save() through a pointer, so the address of the reference is
                // passed. The save itself succeeds: the lost row turns the edit into a deletion
                // and not into an error.
                ASSERT_SAVED(&context);
            } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each round makes a context of its own, because it is ended further down. The fixture's
        // context stays out of it and could not have taken its place for the next round.
        auto mine = newContext(coordinator);
        auto cash = account(*mine, "Cash");
        auto lunch = entry(*mine, "Lunch", 95, 10, cash);
        ASSERT_SAVED(mine);
        auto other = newContext(coordinator);
        other->deleteObject(other->existingObjectWithID(lunch->objectID()).value());
        ASSERT_SAVED(other);

        way.learn(*mine, lunch);
        EXPECT_TRUE(lunch->isDeleted());
        EXPECT_EQ(lunch->managedObjectContext(), nullptr);
        mine->assertInvariants();
        mine.reset();
        EXPECT_EQ(lunch->objectForKey("account"), nullptr);
        // Just the type is checked, because the ways differ in what they do before the object is
        // cut loose. A later write must leave no trace, so the title may be any string except the
        // one written.
        EXPECT_TRUE(lunch->valueForKey("title").isString());
        lunch->setValue(ns::Value("ignored"), "title");
        EXPECT_NE(lunch->valueForKey("title"), ns::Value("ignored"));
    }
}

// A row another context deleted takes this context's unsaved links to it along, however this
// context learns of it, and whether or not it holds the row's object: the next save stores the
// rest of its changes (before, the store refused the links, and so every save after).
TEST_F(ManagedObjectContextTest, ARowThatWentTakesTheUnsavedLinksToItAlong)
{
    // A merge is given the IDs of the deleted rows, a set-wise merge reports a deletion made for
    // whole entities, and a refresh finds the row missing when it reads it.
    enum class Learned { Merge, SetWiseMerge, Refresh };
    struct Objects {
        std::shared_ptr<cd::ManagedObject> cash, bank, lunch, work, dinner;
    };
    struct Case {
        const char* name;
        const char* goneEntity; // Entry: lunch goes; Account: bank goes (a set-wise deletion takes cash too)
        Learned learned;
        std::function<void(Objects&)> link;
        const char* stored;
    };
    auto tagLunch = [](Objects& o) { o.work->addObject("entries", o.lunch); };
    // After setting the link the test drops its own pointer to the account. The context then has
    // to find the unsaved link by the ID of the lost row, without relying on an object for it.
    auto transferToBankAndLetGo = [](Objects& o) {
        o.dinner->setValue(o.bank, "transferAccount");
        o.bank.reset();
    };
    // Where the lunch was moved to Bank it ends with no account and does not go back to Cash.
    // Where just the dinner's transfer pointed at Bank, the lunch keeps Cash. The set-wise
    // deletion of accounts takes Cash too, so both entries end with no account at all.
    const Case cases[] = {
        { "a tag given the entry, the deletion merged", "Entry", Learned::Merge, tagLunch, "Dinner on Cash to -\nwork:\n" },
        { "a tag given the entry, found gone by a refresh", "Entry", Learned::Refresh, tagLunch, "Dinner on Cash to -\nwork:\n" },
        { "a tag given the entry, a set-wise deletion merged", "Entry", Learned::SetWiseMerge, tagLunch, "Dinner on Cash to -\nwork:\n" },
        { "entries moved to the account, the deletion merged", "Account", Learned::Merge,
            [](Objects& o) {
                o.lunch->setValue(o.bank, "account");
                o.dinner->setValue(o.bank, "transferAccount");
            },
            "Dinner on Cash to -\nLunch on - to -\nwork:\n" },
        { "a transfer to the account, which nothing here holds, the deletion merged", "Account", Learned::Merge, transferToBankAndLetGo,
            "Dinner on Cash to -\nLunch on Cash to -\nwork:\n" },
        { "a transfer to the account, which nothing here holds, a set-wise deletion merged", "Account", Learned::SetWiseMerge,
            transferToBankAndLetGo, "Dinner on - to -\nLunch on - to -\nwork:\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, named after the entity and the case's index: the first
        // one is Entry0.sqlite. A set-wise deletion in one case therefore cannot reach the rows of
        // another.
        auto store = openStore(nullptr, (home / (std::string(c.goneEntity) + std::to_string(&c - cases) + ".sqlite")).string());
        auto mine = newContext(store);
        Objects o;
        o.cash = account(*mine, "Cash");
        o.bank = account(*mine, "Bank");
        o.lunch = entry(*mine, "Lunch", 95, 10, o.cash);
        o.work = mine->insertNewObjectForEntityForName("Tag");
        o.work->setValue(ns::Value("work"), "title");
        ASSERT_SAVED(mine);
        const bool entryGoes = std::string(c.goneEntity) == "Entry";
        // The ID has to be read before the link is made, because two of the links let go of the
        // account and leave this pointer null.
        const auto goneID = (entryGoes ? o.lunch : o.bank)->objectID();
        // The dinner is made after the save, so it and the link exist just in this context. A
        // set-wise deletion of entries by the other context removes the stored lunch and leaves
        // the dinner to be saved later.
        o.dinner = entry(*mine, "Dinner", 30, 11, o.cash);
        c.link(o);

        auto other = newContext(store);
        std::vector<cd::SaveChanges> saves;
        auto token = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, other.get(),
            [&](const ns::Notification& notification) { saves.push_back(std::any_cast<cd::SaveChanges>(notification.payload)); });
        if (c.learned == Learned::SetWiseMerge) {
            cd::RowsDeletion deletion;
            deletion.entities = { c.goneEntity };
            // This deletion goes straight to the store and posts its own notification, so no save
            // follows it. The count below expects one notification either way.
            ASSERT_TRUE(other->deleteEveryObject(deletion).ok());
        } else {
            other->deleteObject(other->existingObjectWithID(goneID).value());
            ASSERT_SAVED(other);
        }
        ASSERT_EQ(saves.size(), 1u);
        if (c.learned == Learned::Refresh)
            mine->refreshObject(entryGoes ? o.lunch : o.bank, true);
        else
            mine->mergeChangesFromContextDidSaveNotification(saves[0]);
        mine->assertInvariants();

        auto saved = mine->save();
        // A failed save is recorded and the loop goes on, so that the remaining cases still run.
        // An ASSERT would leave the test at the first failing case.
        EXPECT_TRUE(saved.ok()) << saved.error().description();
        if (!saved.ok())
            continue;
        EXPECT_FALSE(mine->hasChanges());
        auto reader = newContext(store);
        std::string stored;
        cd::FetchRequest byTitle("Entry");
        byTitle.setSortDescriptors({ { "title", true } });
        auto entries = reader->executeFetchRequest(byTitle).value();
        for (const auto& e : entries) {
            auto title = [&](const std::shared_ptr<cd::ManagedObject>& object) {
                return object ? object->valueForKey("title").stringValue().value_or("?") : std::string("-");
            };
            // Writes one line for each entry, for example Dinner on Cash to -, where the dash
            // stands for a missing account. The tag's entries follow on the last line, so each
            // case compares every link it could have touched.
            stored += title(e) + " on " + title(e->objectForKey("account")) + " to " + title(e->objectForKey("transferAccount")) + "\n";
        }
        stored += "work:";
        auto work = reader->existingObjectWithID(o.work->objectID()).value();
        for (const auto& t : titles(work->setForKey("entries")))
            stored += " " + t;
        EXPECT_EQ(stored + "\n", c.stored);
    }
}

TEST_F(ManagedObjectContextTest, DictionaryFetchesGroupAndSumInTheStore)
{
    auto cash = account(*context, "Cash");
    auto food = category(*context, "Food");
    auto rent = category(*context, "Rent");
    entry(*context, "a", 10, 1, cash, food);
    entry(*context, "b", 15.5, 5, cash, food);
    entry(*context, "c", 700, 3, cash, rent);
    entry(*context, "d", 1, 2, cash, nullptr);
    ASSERT_SAVED(context);

    cd::FetchRequest request("Entry");
    // The predicate drops d with its amount of 1, and with it the group without a category. Food
    // has 10 + 15.5 = 25.5 from two entries, the later one on day 5, and Rent has 700. Sorting by
    // category title puts Food first.
    request.setPropertiesToFetch({ "category", "category.title", "@sum.amount", "@count", "@max.date" });
    request.setPropertiesToGroupBy({ "category" });
    request.setSortDescriptors({ { "category.title", true } });
    request.setPredicate(Predicate::format("amount > 2"));
    auto groups = context->executeFetchRequestForDictionaries(request);
    ASSERT_TRUE(groups.ok()) << groups.error().description();
    ASSERT_EQ(groups.value().size(), 2u);
    const auto& first = groups.value()[0];
    // A relationship comes back as the URI of its object, because a dictionary result holds values
    // and no managed objects.
    EXPECT_EQ(first["category"], ns::Value(food->objectID().URIRepresentation()));
    EXPECT_EQ(first["category.title"], ns::Value("Food"));
    EXPECT_EQ(first["@sum.amount"], ns::Value(25.5));
    EXPECT_EQ(first["@count"], ns::Value(std::int64_t(2)));
    EXPECT_EQ(first["@max.date"], ns::Value(ns::Date(5 * 86400.0)));
    EXPECT_EQ(groups.value()[1]["@sum.amount"], ns::Value(700.0));
    // The same sum worked out over the objects in memory. Both ways must agree on the stored rows.
    EXPECT_DOUBLE_EQ(food->valueForKeyPath("entries.@sum.amount").toDouble(), 25.5);

    // The rest of the request stays as it was, so the failure comes from this property alone. It
    // is returned as an error and not thrown.
    request.setPropertiesToFetch({ "entries" });
    EXPECT_FALSE(context->executeFetchRequestForDictionaries(request).ok());
}

TEST_F(ManagedObjectContextTest, WithoutAStoreEverythingFailsWithAnError)
{
    // The coordinator knows the model but no store was added to it. Inserting still works, since
    // it needs just the entity, and the lack of a store shows up at the first fetch, count or
    // save.
    auto bare = cd::PersistentStoreCoordinator::create(model);
    auto orphan = newContext(bare);
    EXPECT_FALSE(orphan->executeFetchRequest(cd::FetchRequest("Entry")).ok());
    EXPECT_FALSE(orphan->countForFetchRequest(cd::FetchRequest("Entry")).ok());
    account(*orphan, "x");
    EXPECT_FALSE(orphan->save().ok());
    EXPECT_FALSE(context->executeFetchRequest(cd::FetchRequest("Nothing")).ok());
    cd::FetchRequest typo("Entry");
    // The misspelt attribute is deliberate. Parsing accepts it, because the text alone does not
    // say which entity it is for, and the fetch and the count must each report it as an error.
    typo.setPredicate(Predicate::format("titel == 'x'"));
    EXPECT_FALSE(context->executeFetchRequest(typo).ok());
    EXPECT_FALSE(context->countForFetchRequest(typo).ok());
    cd::FetchRequest badSort("Entry");
    // Here the first part of the path exists and the second does not, so checking just the
    // relationship's name would let the mistake through.
    badSort.setSortDescriptors({ { "category.titel", true } });
    EXPECT_FALSE(context->executeFetchRequest(badSort).ok());
}

} // namespace
