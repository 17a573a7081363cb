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
    void SetUp() override
    {
        model->setClassForEntity("Entry", [] { return std::make_shared<Entry>(); });
    }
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

#ifndef NDEBUG
TEST_F(ManagedObjectTest, UsingAContextOnAnotherThreadIsCaughtInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { (void)context->executeFetchRequest(cd::FetchRequest("Entry")); }).join(), "one thread");
}
#endif

} // namespace
