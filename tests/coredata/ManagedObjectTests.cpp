#include "LedgerStore.h"

#include <coredata/FetchedResultsController.h>
#include <coredata/Predicate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using ledger::StoreTest;

// A typed class for an entity, as the application writes one per entity: accessors over the
// key-value calls and a computed property.
class Entry : public cd::ManagedObject {
public:
    [[nodiscard]] std::string title() const { return valueForKey("title").stringValue().value_or(""); }
    void setTitle(const std::string& title) { setValue(ns::Value(title), "title"); }
    [[nodiscard]] double amount() const { return valueForKey("amount").toDouble(); }
    void setAmount(double amount) { setValue(ns::Value(amount), "amount"); }
    void setDay(double day) { setValue(ns::Value(ns::Date(day * 86400.0)), "date"); }

    // The label of the entry's week, the kind of value a list groups its sections by.
    [[nodiscard]] std::string periodLabel() const
    {
        auto day = valueForKey("date").asDate().timeIntervalSinceReferenceDate() / 86400.0;
        return "week " + std::to_string(static_cast<int>(std::floor(day / 7)));
    }
    std::optional<ns::Value> computedValueForKey(std::string_view key) const override
    {
        if (key == "periodLabel")
            return ns::Value(periodLabel());
        return std::nullopt;
    }
};

class ManagedObjectTest : public StoreTest {
protected:
    void SetUp() override { model->setClassForEntity<Entry>("Entry"); }
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator = openStore();
    std::shared_ptr<cd::ManagedObjectContext> context = newContext(coordinator);
};

TEST_F(ManagedObjectTest, TypedClassesComeBackFromInsertsFetchesAndRelationships)
{
    auto cash = account(*context, "Cash");
    auto inserted = std::dynamic_pointer_cast<Entry>(context->insertNewObjectForEntityForName("Entry"));
    ASSERT_TRUE(inserted);
    inserted->setTitle("Lunch");
    inserted->setAmount(95);
    inserted->setDay(8);
    inserted->setValue(cash, "account");
    auto second = std::dynamic_pointer_cast<Entry>(context->insertNewObjectForEntityForName("Entry"));
    second->setTitle("Dinner");
    second->setDay(20);
    ASSERT_SAVED(context);

    auto other = newContext(coordinator);
    auto fetched = other->executeFetchRequest(cd::FetchRequest("Entry")).value();
    ASSERT_EQ(fetched.size(), 2u);
    ASSERT_EQ(cd::objectsAs<Entry>(fetched).size(), 2u);
    auto typed = cd::objectsAs<Entry>(fetched)[0];
    EXPECT_EQ(typed->title(), "Lunch");
    EXPECT_EQ(typed->amount(), 95);
    EXPECT_TRUE(std::dynamic_pointer_cast<Entry>(other->existingObjectWithID(cash->objectID()).value()->setForKey("entries").at(0)));

    // Computed properties read through key paths, predicates in memory and section keys.
    EXPECT_EQ(typed->valueForKey("periodLabel"), ns::Value("week 1"));
    EXPECT_TRUE(cd::Predicate::format("periodLabel == 'week 1'")->evaluateWithObject(*typed));
    cd::FetchRequest request("Entry");
    request.setSortDescriptors({ { "date", true } });
    auto controller = cd::FetchedResultsController::create(request, other, "periodLabel");
    ASSERT_TRUE(controller->performFetch().ok());
    ASSERT_EQ(controller->sections().size(), 2u);
    EXPECT_EQ(controller->sections()[1].name, "week 2");
}

// Objects keep their values in the block they are allocated in: every kind of value, short and
// long texts (which allocate) included, must come back from the store, survive a change rolled
// back, and stay readable after the context is gone.
TEST_F(ManagedObjectTest, ValuesOfEveryKindComeBackAndOutliveTheirContext)
{
    struct Case {
        const char* name;
        ns::Value title;
        double amount;
        ns::Value date;
        ns::Value note;
        bool recurring;
        bool withAccount;
        bool withCategory;
    };
    const Case cases[] = {
        { "nothing optional set", ns::Value(), 0, ns::Value(), ns::Value(), false, false, false },
        { "empty texts", ns::Value(""), -0.5, ns::Value(ns::Date(0)), ns::Value(""), true, true, false },
        { "texts too long to sit in a string", ns::Value("Månadskort för kollektivtrafiken, hela länet"), 1e9,
            ns::Value(ns::Date(-3650 * 86400.0)), ns::Value(std::string(300, 'x')), false, true, true },
    };
    auto cash = account(*context, "Cash");
    auto food = category(*context, "Food");
    auto lunch = category(*context, "Lunch", food);
    for (const auto& c : cases) {
        auto entry = context->insertNewObjectForEntityForName("Entry");
        entry->setValue(c.title, "title");
        entry->setValue(ns::Value(c.amount), "amount");
        entry->setValue(c.date, "date");
        entry->setValue(c.note, "note");
        entry->setValue(ns::Value(c.recurring), "recurring");
        entry->setValue(c.withAccount ? cash : nullptr, "account");
        entry->setValue(c.withCategory ? lunch : nullptr, "category");
    }
    ASSERT_SAVED(context);

    auto expectCase = [&](const cd::ManagedObject& entry, const Case& c) {
        EXPECT_EQ(entry.valueForKey("title"), c.title);
        EXPECT_EQ(entry.valueForKey("amount"), ns::Value(c.amount));
        EXPECT_EQ(entry.valueForKey("date"), c.date);
        EXPECT_EQ(entry.valueForKey("note"), c.note);
        EXPECT_EQ(entry.valueForKey("recurring"), ns::Value(c.recurring));
        auto account = entry.objectForKey("account");
        EXPECT_EQ(account ? account->objectID() : cd::ObjectID(), c.withAccount ? cash->objectID() : cd::ObjectID());
        EXPECT_EQ(entry.valueForKeyPath("category.parent.title"), c.withCategory ? ns::Value("Food") : ns::Value());
    };
    cd::FetchRequest request("Entry");
    request.setSortDescriptors({ { "amount", true } });
    const std::size_t order[] = { 1, 0, 2 }; // the cases by amount

    auto reader = newContext(coordinator);
    // The categories first, as a screen that shows them would: one fetch of parent and child.
    auto categories = reader->executeFetchRequest(cd::FetchRequest("Category")).value();
    for (const auto& object : categories)
        EXPECT_EQ(reader->objectRegisteredForID(object->objectID()), object);
    auto entries = reader->executeFetchRequest(request).value();
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& c = cases[order[i]];
        SCOPED_TRACE(c.name);
        expectCase(*entries[i], c);
        EXPECT_EQ(reader->objectRegisteredForID(entries[i]->objectID()), entries[i]);
        // A change rolled back gives the stored values again.
        entries[i]->setValue(ns::Value(std::string(100, 'y')), "title");
        entries[i]->setValue(nullptr, "note");
        entries[i]->setValue(c.withAccount ? nullptr : reader->existingObjectWithID(cash->objectID()).value(), "account");
        reader->rollback();
        expectCase(*entries[i], c);
    }
    // Fetched again while held: the same objects.
    auto again = reader->executeFetchRequest(request).value();
    EXPECT_EQ(again, entries);
    reader->assertInvariants();

    reader.reset();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[order[i]].name);
        EXPECT_EQ(entries[i]->managedObjectContext(), nullptr);
        EXPECT_EQ(entries[i]->valueForKey("title"), cases[order[i]].title);
        EXPECT_EQ(entries[i]->valueForKey("note"), cases[order[i]].note);
    }
}

#ifndef NDEBUG
// A large fetch makes most of its objects in chunks of its own, each freed by the last of its
// objects to go. Objects kept from such a fetch (one changed, one let go on another thread) must
// keep their values after the rest, the context and the fetch are gone, and every chunk must go
// with its last object: the sanitizers see a use after free or a leak.
TEST_F(ManagedObjectTest, ObjectsOfALargeFetchLiveAsLongAsTheyAreHeld)
{
    constexpr int kRows = 6000;
    auto longTitle = [](int i) { return "a title too long to be kept inline, number " + std::to_string(i); };
    for (int i = 0; i < kRows; ++i)
        entry(*context, longTitle(i), i, i);
    ASSERT_TRUE(context->save().ok());

    std::vector<std::shared_ptr<Entry>> kept;
    {
        auto reader = newContext(coordinator);
        cd::FetchRequest request("Entry");
        request.setSortDescriptors({ cd::SortDescriptor("amount", true) });
        auto objects = cd::objectsAs<Entry>(reader->executeFetchRequest(request).value());
        ASSERT_EQ(objects.size(), static_cast<std::size_t>(kRows));
        for (int i : { 0, 4096, 5000, kRows - 1 })
            kept.push_back(objects[static_cast<std::size_t>(i)]);
        kept[1]->setTitle("changed");
        EXPECT_EQ(reader->insertedObjects().size() + reader->updatedObjects().size(), 1u);
        objects.clear();
        // A second look at the same rows finds the kept objects, and makes the others anew.
        auto again = cd::objectsAs<Entry>(reader->executeFetchRequest(request).value());
        ASSERT_EQ(again.size(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(again[4096], kept[1]);
        EXPECT_EQ(again[4097]->title(), longTitle(4097));
    }
    EXPECT_EQ(kept[0]->title(), longTitle(0));
    EXPECT_EQ(kept[1]->title(), "changed");
    EXPECT_EQ(kept[2]->amount(), 5000);
    EXPECT_EQ(kept[3]->title(), longTitle(kRows - 1));
    std::thread([last = std::move(kept.back())]() mutable { last.reset(); }).join();
    kept.pop_back();
    kept.clear();
}

TEST_F(ManagedObjectTest, UsingAContextOnAnotherThreadIsCaughtInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { (void)context->executeFetchRequest(cd::FetchRequest("Entry")); }).join(), "one thread");
    // A reference read goes through the context too, even when it only finds a registered object.
    auto owner = entry(*context, "held", 1, 1, account(*context, "Konto"));
    EXPECT_DEATH(std::thread([&] { (void)owner->objectForKey("account"); }).join(), "one thread");
}
#endif

} // namespace
