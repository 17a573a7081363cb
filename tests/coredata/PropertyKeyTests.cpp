#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/PropertyKey.h>
#include <foundation/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The accessors' keys, as an entity class declares them: one constant per property, shared by
// every model, context and thread that reads it.
constinit const cd::PropertyKey kTitle("title");
constinit const cd::PropertyKey kAmount("amount");
constinit const cd::PropertyKey kOwner("owner");
constinit const cd::PropertyKey kLabel("label");

// Entity "Item" in layouts that put the same names at other positions, or give a name another
// kind, so that a position remembered for one entity is wrong for the next.
const char* const kLayouts[] = {
    "entity Owner\n attribute name string\n relationship items to-many Item inverse owner\n"
    "entity Item\n attribute title string\n attribute amount double\n relationship owner to-one Owner inverse items\n",

    "entity Owner\n attribute name string\n relationship items to-many Item inverse owner\n"
    "entity Item\n attribute note string\n attribute amount double\n attribute title string\n"
    " relationship owner to-one Owner inverse items\n",

    "entity Owner\n attribute name string\n relationship items to-many Item inverse owner\n"
    "entity Item\n relationship owner to-one Owner inverse items\n attribute amount double\n attribute title string\n",

    // "owner" is an attribute here and "title" is missing.
    "entity Item\n attribute owner string\n attribute amount double\n",
};

// A computed property beside the stored ones.
class Item : public cd::ManagedObject {
public:
    std::optional<ns::Value> computedValueForKey(std::string_view key) const override
    {
        if (key == "label")
            return ns::Value("item of " + std::to_string(primitiveValueForKey(kAmount)->toDouble()));
        return std::nullopt;
    }
};

// One model of a layout with an Item (and its Owner, where the layout has one) in a context of
// its own, no store needed: the objects only read.
struct Fixture {
    std::shared_ptr<cd::ManagedObjectModel> model;
    std::shared_ptr<cd::ManagedObjectContext> context;
    std::shared_ptr<cd::ManagedObject> item;
    std::shared_ptr<cd::ManagedObject> owner;

    explicit Fixture(int layout)
    {
        model = cd::ManagedObjectModel::parse(kLayouts[layout], "Layout " + std::to_string(layout)).value();
        model->setClassForEntity<Item>("Item");
        context = cd::ManagedObjectContext::create();
        context->setPersistentStoreCoordinator(cd::PersistentStoreCoordinator::create(model));
        item = context->insertNewObjectForEntityForName("Item");
        item->setValue(ns::Value(10.0 * (layout + 1)), "amount");
        if (model->entityNamed("Owner")) {
            item->setValue(ns::Value("item " + std::to_string(layout)), "title");
            owner = context->insertNewObjectForEntityForName("Owner");
            item->setValue(owner, "owner");
        } else {
            item->setValue(ns::Value("text"), "owner");
        }
    }
};

// Checks every key on the layout's item against what reading by name says.
void expectReadsOf(const Fixture& fixture, int layout)
{
    SCOPED_TRACE("layout " + std::to_string(layout));
    const auto& item = *fixture.item;
    const auto* amount = item.primitiveValueForKey(kAmount);
    ASSERT_TRUE(amount);
    EXPECT_EQ(*amount, ns::Value(10.0 * (layout + 1)));
    EXPECT_EQ(item.primitiveValueForKey(kLabel), nullptr) << "a computed key has no stored value";
    if (fixture.owner) {
        const auto* title = item.primitiveValueForKey(kTitle);
        ASSERT_TRUE(title);
        EXPECT_EQ(*title, ns::Value("item " + std::to_string(layout)));
        EXPECT_EQ(item.primitiveValueForKey(kOwner), nullptr) << "a relationship is no attribute";
        EXPECT_EQ(item.objectForKey(kOwner), fixture.owner);
        EXPECT_THROW((void)item.objectForKey(kTitle), ns::Exception) << "an attribute is no relationship";
    } else {
        EXPECT_EQ(item.primitiveValueForKey(kTitle), nullptr);
        EXPECT_THROW((void)item.objectForKey(kTitle), ns::Exception) << "unknown key";
        EXPECT_EQ(*item.primitiveValueForKey(kOwner), ns::Value("text"));
        EXPECT_THROW((void)item.objectForKey(kOwner), ns::Exception) << "an attribute is no relationship";
    }
    // Reading by name still answers computed keys and refuses unknown ones.
    EXPECT_EQ(item.valueForKey(kLabel.name()), item.computedValueForKey("label"));
    EXPECT_THROW((void)item.valueForKey("nothing"), ns::Exception);
}

// More models at once than a key remembers entities, read in turn: every read must find the
// property of its own model's layout, whatever the key remembered last.
TEST(PropertyKeyTest, KeysReadEachModelsOwnLayout)
{
    std::vector<Fixture> fixtures;
    for (int i = 0; i < 6; ++i)
        fixtures.emplace_back(i % 4);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i)
            expectReadsOf(fixtures[static_cast<std::size_t>(i)], i % 4);
    }
}

// A model loaded, read, dropped and loaded again in another layout may get its entity at the
// address of the old one: the key must not take it for the entity it remembered.
TEST(PropertyKeyTest, AModelLoadedAgainIsNotMistakenForAnEarlierOne)
{
    for (int i = 0; i < 12; ++i) {
        Fixture fixture(i % 3);
        expectReadsOf(fixture, i % 3);
    }
}

// Two threads, each with its own models and context, read through the same keys at once and
// make the keys remember and forget entities all the time; each must read its own values.
TEST(PropertyKeyTest, ThreadsShareKeysWithoutMixingTheirModels)
{
    std::atomic<int> wrong { 0 };
    auto reader = [&](int firstLayout) {
        std::vector<Fixture> fixtures;
        for (int i = 0; i < 3; ++i)
            fixtures.emplace_back((firstLayout + i) % 3);
        for (int round = 0; round < 2000; ++round) {
            for (int i = 0; i < 3; ++i) {
                const auto& fixture = fixtures[static_cast<std::size_t>(i)];
                const int layout = (firstLayout + i) % 3;
                const auto* amount = fixture.item->primitiveValueForKey(kAmount);
                const auto* title = fixture.item->primitiveValueForKey(kTitle);
                if (!amount || *amount != ns::Value(10.0 * (layout + 1)) || !title || *title != ns::Value("item " + std::to_string(layout))
                    || fixture.item->objectForKey(kOwner) != fixture.owner)
                    ++wrong;
            }
        }
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
